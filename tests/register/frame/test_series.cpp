// A series of connections: the record lines it makes, what it refuses, and
// the pairs of it that are taken already.
#include "register/record/Cp1251.h"
#include "register/frame/PairIndex.h"
#include "register/store/RecordStore.h"
#include "register/frame/Series.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

const QString Strip = u("Реглета");
const QString Cable = u("Кабел");

SeriesInput input(const char* pattern, const char* start, std::vector<SeriesHop> hops)
{
    SeriesInput in;
    in.type = u("Наета линия");
    in.linkPattern = u(pattern);
    in.linkStart = u(start);
    in.hops = std::move(hops);
    return in;
}

struct LinesCase {
    const char* what;
    SeriesInput in;
    std::vector<const char*> expected; // UTF-8; the bytes compared are Windows-1251
};

class SeriesLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SeriesLines, ByteForByte)
{
    const Series s = MakeSeries(GetParam().in);
    ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    std::vector<std::string> expected;
    for (const char* e : GetParam().expected)
        expected.push_back(cp(e));
    EXPECT_EQ(s.lines, expected);
}

SeriesInput everyField()
{
    SeriesInput in = input("{n}", "1", {{Strip, u("12"), u("5"), u("6")}});
    in.office = u("Счетоводство");
    in.unit = u("Склад");
    in.notes = u("ред 1\nред 2");
    return in;
}

const LinesCase LinesCases[] = {
    {"leading zeros kept, in the link and in the pairs",
     input("ТФ-{n}", "001", {{Strip, u("12"), u("01"), u("03")}}),
     {"Наета линия^ТФ-001^r12~01|^|^^^", "Наета линия^ТФ-002^r12~02|^|^^^", "Наета линия^ТФ-003^r12~03|^|^^^"}},
    {"two ranges advance together, a fixed hop stays",
     input("{n}/А", "7", {{Strip, u("r12"), u("1"), u("3")}, {u("Друг"), u("Х"), u("9"), {}},
                          {Cable, u("К3"), u("201"), u("203")}}),
     {"Наета линия^7/А^rr12~1|uХ~9|cК3~201|^|^^^", "Наета линия^8/А^rr12~2|uХ~9|cК3~202|^|^^^",
      "Наета линия^9/А^rr12~3|uХ~9|cК3~203|^|^^^"}},
    {"a range crossing 99 to 100, the link crossing 9 to 10",
     input("Л{n}", "9", {{Cable, u("3"), u("99"), u("100")}}),
     {"Наета линия^Л9^c3~99|^|^^^", "Наета линия^Л10^c3~100|^|^^^"}},
    {"zeros as typed: 098 goes on to 100, never 0100",
     input("{n}", "98", {{Strip, u("1"), u("098"), u("100")}}),
     {"Наета линия^98^r1~098|^|^^^", "Наета линия^99^r1~099|^|^^^", "Наета линия^100^r1~100|^|^^^"}},
    {"every field, notes with their line break stored as bytes 12 and 9",
     everyField(),
     {"Наета линия^1^r12~5|^Счетоводство|Склад^ред 1\x0C\x09ред 2^^",
      "Наета линия^2^r12~6|^Счетоводство|Склад^ред 1\x0C\x09ред 2^^"}},
    {"rows after the first without a kind are not read",
     input("{n}", "1", {{Strip, u("1"), u("1"), u("1")}, {{}, u("2"), u("5"), u("9")}, {Cable, u("3"), u("1"), u("9")}}),
     {"Наета линия^1^r1~1|^|^^^"}},
};

INSTANTIATE_TEST_SUITE_P(Table, SeriesLines, ::testing::ValuesIn(LinesCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Numbers are written with the Bulgarian thousands separator, a no-break space.
struct RefusalCase {
    const char* what;
    SeriesInput in;
    std::vector<const char*> said; // parts of the message
};

class SeriesRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SeriesRefused, SaysWhyAndMakesNothing)
{
    const Series s = MakeSeries(GetParam().in);
    EXPECT_TRUE(s.lines.empty());
    ASSERT_FALSE(s.error.isEmpty());
    for (const char* part : GetParam().said)
        EXPECT_TRUE(s.error.contains(u(part))) << s.error.toStdString() << "\nshould say: " << part;
}

SeriesInput withNotes(const char* notes)
{
    SeriesInput in = input("{n}", "1", {{Strip, u("1"), u("1"), u("2")}});
    in.notes = u(notes);
    return in;
}

const RefusalCase RefusalCases[] = {
    {"unequal ranges", input("{n}", "1", {{Strip, u("12"), u("1"), u("100")}, {Cable, u("К3"), u("201"), u("299")}}),
     {"различна дължина", "ред 1", "100 чифта (1 – 100)", "ред 2", "99 чифта (201 – 299)"}},
    {"no range at all", input("{n}", "1", {{Strip, u("12"), u("5"), {}}}), {"обхват"}},
    {"a range that runs backwards", input("{n}", "1", {{Strip, u("12"), u("10"), u("1")}}),
     {"ред 1", "10 – 1", "преди началото"}},
    {"a range that is no number", input("{n}", "1", {{Strip, u("12"), u("1a"), u("9")}}), {"ред 1", "две числа"}},
    {"too many", input("{n}", "1", {{Strip, u("12"), u("1"), u("10001")}}), {"10\u00A0001", "10\u00A0000"}},
    {"a pattern without its counter", input("ТФ", "1", {{Strip, u("12"), u("1"), u("2")}}), {"{n}"}},
    {"a start that is no number", input("{n}", "x", {{Strip, u("12"), u("1"), u("2")}}), {"„x“"}},
    {"a separator in a name", input("{n}", "1", {{Strip, u("1~2"), u("1"), u("2")}}),
     {"Кабел/Реглета, ред 1", "„~“"}},
    {"a character Windows-1251 lacks", withNotes("€ ok ✓"), {"Бележки", "U+2713"}},
};

INSTANTIATE_TEST_SUITE_P(Table, SeriesRefused, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Series, TenThousandIsTheMost)
{
    const Series s = MakeSeries(input("{n}", "1", {{Strip, u("12"), u("1"), u("10000")}}));
    ASSERT_TRUE(s.error.isEmpty());
    ASSERT_EQ(s.lines.size(), MostInSeries);
    EXPECT_EQ(s.lines.back(), cp("Наета линия^10000^r12~10000|^|^^^"));
}

TEST(Series, PairsInUseNamedAsTheWarningNamesThem)
{
    RecordStore records;
    records.append(cp("Т^104^c7~1|rР12~2|^|^^^")); // strip Р12 pair 2 at its hop 2
    records.append(cp("Т^105^rр12~3|^|^^^"));       // another letter case: the same strip
    records.append(cp("Т^106^rР12~01|^|^^^"));      // "01" is the pair "1"
    PairIndex index;
    index.rebuild(records);

    // Strip Р12 pairs 1 to 3, every one onto cable 9 pair 5: the cable pair
    // is taken by the first connection of the series for the other two.
    const Series s =
        MakeSeries(input("ТФ-{n}", "1", {{Strip, u("Р12"), u("1"), u("3")}, {Cable, u("9"), u("5"), {}}}));
    ASSERT_TRUE(s.error.isEmpty());
    const std::vector<SeriesPairInUse> uses = SeriesPairsInUse(s.lines, index, records);

    QStringList said;
    for (const SeriesPairInUse& use : uses)
        said << QString::number(use.item) + QLatin1Char(':') + SeriesPairInUseText(use, s.lines, records);
    EXPECT_EQ(said, QStringList({
                        u("0:рег. Р12-01 вече се използва от: Т, 106, рег. Р12-01"),
                        u("1:рег. Р12-02 вече се използва от: Т, 104, рег. Р12-02"),
                        u("1:каб. 9-05 вече се използва от: връзка ТФ-1 от серията"),
                        u("2:рег. Р12-03 вече се използва от: Т, 105, рег. р12-03"),
                        u("2:каб. 9-05 вече се използва от: връзка ТФ-1 от серията"),
                    }));
}

TEST(Series, PairTwiceInItsOwnPathAndManyUsers)
{
    RecordStore records;
    for (int i = 0; i < 5; ++i)
        records.append("t^" + std::to_string(i) + "^r1~1|^|^^^");
    PairIndex index;
    index.rebuild(records);
    const Series s = MakeSeries(input("{n}", "1", {{Strip, u("1"), u("1"), u("1")}, {Strip, u("1"), u("1"), {}}}));
    ASSERT_TRUE(s.error.isEmpty());
    const std::vector<SeriesPairInUse> uses = SeriesPairsInUse(s.lines, index, records);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0].hop, 1);
    EXPECT_EQ(uses[0].samePath, std::vector<int>{2});
    EXPECT_EQ(SeriesPairInUseText(uses[0], s.lines, records),
              u("рег. 1-01 вече се използва от: t, 0, рег. 1-01; t, 1, рег. 1-01; t, 2, рег. 1-01; и още 2; "
                "втори път в същия път"));
}
} // namespace
