// The pick list behind the combo boxes: lookup and completion must pick the
// item a plain walk through the list picks (first in list order, letter case
// ignored as Qt ignores it), before and after edits; the files come back
// byte for byte; the drop-down shows long items cut.
#include "platform/PickList.h"

#include "Unit1/Unit1.h"
#include "register/Cp1251.h"
#include "register/Files.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// The rule as a walk through the items.
int walkStartingWith(const QStringList& items, const QString& text)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].startsWith(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

int walkEqual(const QStringList& items, const QString& text)
{
    for (int i = 0; i < items.size(); ++i)
        if (items[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const char* const Typed[] = {"",        "a",         "A",     "ab",      "AB", "abc", "b", "z", "Р", "р", "рег",
                             "РЕГЛЕТА", "Реглета 1", "Кабел", "кабел 1", "ё",  "Ё",   "і", "І", "ў", "ґ", "Ґ",
                             "µ",       "Μ",         "μ",     "1",       "12", " ",   "Ω", "ъ", "Ъ", "я", "Я"};

void expectSameAsWalk(const PickList& list)
{
    const QStringList items = list.texts();
    for (const char* t : Typed) {
        const QString text = u(t);
        if (!text.isEmpty())
            EXPECT_EQ(list.firstStartingWith(text), walkStartingWith(items, text)) << t;
        EXPECT_EQ(list.indexOf(text), walkEqual(items, text)) << t;
    }
}
} // namespace

TEST(PickList, LookupAndCompletionPickTheFirstItemInListOrder)
{
    PickList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
    list.setTexts({u("Реглета 12"), "abc", u("реглета 1"), "ABD", "", u("Кабел 1"), u("КАБЕЛ 1"), "ab", u("ЁЖ"),
                   u("ёж"), u("Ігрек"), u("ўу"), u("Ґ"), u("µm"), "12", "1", " x", u("ЪЯ"), FromCp1251("\x98z")});
    expectSameAsWalk(list);

    // Edits keep the index right: appended items are last of their equals,
    // removals shift the items after them.
    list.append(u("реглета 0"));
    list.append("AB");
    list.append("a");
    expectSameAsWalk(list);
    list.remove(0);
    list.remove(list.indexOf("ab"));
    list.remove(list.size() - 1);
    expectSameAsWalk(list);
    EXPECT_EQ(list.firstStartingWith(u("РЕГ")), list.texts().indexOf(u("реглета 1")));
    EXPECT_EQ(list.indexOf(u("кабел 1")), list.texts().indexOf(u("Кабел 1")));

    list.clear();
    EXPECT_EQ(list.firstStartingWith("a"), -1);
    list.append("A");
    EXPECT_EQ(list.firstStartingWith("a"), 0);
}

// Edits made while the index has only grouped the items, before any
// longer lookup sorted a group: the later lookups still pick as a walk does.
TEST(PickList, EditsBeforeALongerLookupKeepTheOrder)
{
    PickList list;
    list.setTexts({u("Реглета 2"), u("реглета 1"), "ab", u("Кабел"), "AB", u("РЕГЛЕТА 1")});
    EXPECT_EQ(list.firstStartingWith(u("р")), 0); // the items grouped, no group sorted
    list.append(u("реглета 0"));
    list.append("Ab");
    list.remove(1);
    expectSameAsWalk(list);
    EXPECT_EQ(list.indexOf(u("реглета 1")), list.texts().indexOf(u("РЕГЛЕТА 1")));
    EXPECT_EQ(list.firstStartingWith(u("реглета 0")), list.size() - 2);
}

// Many items sharing long beginnings in both letter cases, as a script
// writes them: every beginning of every item finds what a walk finds.
TEST(PickList, LongSharedBeginningsFindTheFirstItem)
{
    const QString letters = u("aAбБ 1");
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    QStringList items;
    for (int i = 0; i < 600; ++i) {
        QString item = i % 3 ? u("Абонатна линия ") : QString();
        for (int k = static_cast<int>(next() % 12); k > 0; --k)
            item += letters[static_cast<int>(next() % static_cast<uint32_t>(letters.size()))];
        items << item;
    }
    PickList list;
    list.setTexts(items);
    for (int i = 0; i < items.size(); i += 7)
        for (int len = 1; len <= items[i].size(); ++len) {
            const QString text = items[i].left(len);
            ASSERT_EQ(list.firstStartingWith(text), walkStartingWith(items, text)) << text.toStdString();
            ASSERT_EQ(list.indexOf(text), walkEqual(items, text)) << text.toStdString();
        }
}

TEST(PickList, ACopySharesTheItemsUntilEitherChanges)
{
    PickList types, copy;
    types.setTexts({"ISDN", "VoIP"});
    EXPECT_EQ(types.indexOf("voip"), 1); // the index is built before the copy
    copy.assign(types);
    types.append("ADSL");
    copy.remove(0);
    EXPECT_EQ(types.texts(), (QStringList{"ISDN", "VoIP", "ADSL"}));
    EXPECT_EQ(copy.texts(), QStringList{"VoIP"});
    EXPECT_EQ(types.firstStartingWith("a"), 2);
    EXPECT_EQ(copy.firstStartingWith("i"), -1);
    EXPECT_EQ(copy.indexOf("VOIP"), 0);
}

TEST(PickList, TheDropDownShowsALongItemCutWhileTheBoxGetsItWhole)
{
    PickList list;
    const QString whole = QString(100000, QChar(0x0436)); // "ж"
    list.setTexts({whole, "ISDN"});
    const QString shown = list.data(list.index(0), Qt::DisplayRole).toString();
    EXPECT_EQ(shown, whole.left(PickList::ShownLength) + QChar(0x2026));
    EXPECT_EQ(list.data(list.index(0), Qt::EditRole).toString(), whole);
    EXPECT_EQ(list.data(list.index(1), Qt::DisplayRole).toString(), "ISDN");
}

TEST(PickList, FilesComeBackByteForByte)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("RegCab.ini");
    // Every byte value but the line breaks and 0, an empty item, a long one.
    std::string items[3];
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            items[0] += static_cast<char>(b);
    items[2] = std::string(70000, '\xe0');
    const std::string bytes = items[0] + "\r\n" + items[1] + "\r\n" + items[2] + "\r\n";
    WriteBytesFile(file, bytes);

    PickList list;
    ReadPickList(file, list);
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.bytes(i), items[i]);
    WritePickList(file, list);
    EXPECT_EQ(ReadFileBytes(file), bytes);

    // Other line breaks are read as breaks and written as CR LF.
    WriteBytesFile(file, "a\nb\rc");
    ReadPickList(file, list);
    WritePickList(file, list);
    EXPECT_EQ(ReadFileBytes(file), "a\r\nb\r\nc\r\n");
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
