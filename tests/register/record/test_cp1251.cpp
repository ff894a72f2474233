// The Windows-1251 conversion: the program's own table, the same on every
// system whatever converters its Qt was built with.
#include "register/record/Cp1251.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string everyByte()
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    return all;
}

} // namespace

TEST(Cp1251, EveryByteComesBackAsItselfAndReadsAsUtf8Alike)
{
    const std::string all = everyByte();
    const QString text = FromCp1251(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToCp1251(text), all);
    EXPECT_TRUE(FirstNonCp1251(text).isEmpty());
    std::string utf8;
    AppendUtf8(utf8, all);
    EXPECT_EQ(utf8, text.toUtf8().toStdString());
    EXPECT_EQ(FromCp1251(ToCp1251(QStringLiteral("Кросова връзка № 5 – «ТКЗС»"))),
              QStringLiteral("Кросова връзка № 5 – «ТКЗС»"));
}

// Files written before read as they did when the conversion came from the
// system's converter.
TEST(Cp1251, MatchesTheSystemsWindows1251Converter)
{
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        GTEST_SKIP() << "this Qt has no windows-1251 converter to compare with";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(FromCp1251(std::string_view(&c, 1)), QString(decoder.decode(QByteArrayView(&c, 1)))) << "byte " << b;
    }
}
