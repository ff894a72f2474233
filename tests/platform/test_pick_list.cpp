// The pick list behind the combo boxes: lookup and completion must pick the
// item a plain walk through the list picks (first in list order, letter case
// ignored as Qt ignores it), before and after edits; the files come back
// byte for byte; the drop-down shows long items cut.
#include "platform/PickList.h"

#include "register/record/Cp1251.h"
#include "register/files/Files.h"
#include "register/document/RegisterDocument.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// A pick list's file as the program reads it at start-up, and written as
// its saves write it.
void readPickList(const QString& file, PickList& list)
{
    list.setLines(std::make_shared<PackedLines>(ReadFileRaw(file)));
}
void writePickList(const QString& file, const PickList& list) { WriteLinesFile(file, PickListLines(list.texts())); }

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
        if (!text.isEmpty()) {
            EXPECT_EQ(list.firstStartingWith(text), walkStartingWith(items, text)) << t;
        }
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

// Edits made after a one-letter lookup, before any longer lookup looked
// further into the items: the later lookups still pick as a walk does.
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

void expectWalkFor(const PickList& list, const QString& text)
{
    const QStringList items = list.texts();
    ASSERT_EQ(list.firstStartingWith(text), walkStartingWith(items, text)) << text.toStdString();
    ASSERT_EQ(list.indexOf(text), walkEqual(items, text)) << text.toStdString();
}

// Hundreds of names that all begin with one cable's name, in both letter
// cases, as a script numbering its pairs writes them: every beginning of
// the names finds what a walk finds while names come and go between the
// lookups, including every name under a beginning already looked up.
TEST(PickList, NamesSharingALongBeginningStayRightThroughEdits)
{
    uint32_t seed = 11;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    const QString cable[] = {u("Кабел ТФ-"), u("кабел тф-"), u("КАБЕЛ ТФ-")};
    auto name = [&] { return cable[next() % 3] + QString::number(next() % 3000); };
    QStringList items{u("Кабел"), u("кабел тф-"), ""};
    for (int i = 0; i < 500; ++i)
        items << name();
    PickList list;
    list.setTexts(items);
    for (int round = 0; round < 30; ++round) {
        const QString probe = list.text(static_cast<int>(next() % static_cast<uint32_t>(list.size())));
        for (int len = 0; len <= probe.size(); ++len) {
            ASSERT_NO_FATAL_FAILURE(expectWalkFor(list, probe.left(len)));
            if (next() % 2)
                list.remove(static_cast<int>(next() % static_cast<uint32_t>(list.size())));
            else
                list.append(next() % 4 ? name() : probe.left(len));
        }
    }

    const QString gone = u("кабел тф-1");
    for (const QString& text : {gone, gone + "2", gone + "23"})
        ASSERT_NO_FATAL_FAILURE(expectWalkFor(list, text));
    for (int i = list.size() - 1; i >= 0; --i)
        if (list.text(i).startsWith(gone, Qt::CaseInsensitive))
            list.remove(i);
    for (const QString& text : {gone, gone + "2", gone + "23", u("кабел тф-")})
        ASSERT_NO_FATAL_FAILURE(expectWalkFor(list, text));
    list.append(u("КАБЕЛ ТФ-123"));
    list.append(gone);
    list.append(u("Кабел ТФ-12"));
    for (const QString& text : {gone, gone + "2", gone + "23", gone + "234", u("кабел тф-"), u("кабел тф-12")})
        ASSERT_NO_FATAL_FAILURE(expectWalkFor(list, text));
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
    readPickList(file, list);
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.bytes(i), items[i]);
    writePickList(file, list);
    EXPECT_EQ(ReadFileBytes(file), bytes);

    // Other line breaks are read as breaks and written as CR LF.
    WriteBytesFile(file, "a\nb\rc");
    readPickList(file, list);
    writePickList(file, list);
    EXPECT_EQ(ReadFileBytes(file), "a\r\nb\r\nc\r\n");
}
