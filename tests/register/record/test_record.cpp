#include "register/record/Cp1251.h"
#include "register/record/Record.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {
// Test texts are written in UTF-8 and turned into the Windows-1251 bytes the
// register works on: through Qt's own converter where it has one (ICU), so
// the check does not rest on the program's table; Windows builds of Qt have
// none, and there the program's table stands in.
std::string cp(const char* utf8)
{
#ifdef Q_OS_WIN
    return ToCp1251(QString::fromUtf8(utf8));
#else
    QStringEncoder enc("windows-1251");
    const QByteArray b = enc.encode(QString::fromUtf8(utf8));
    return std::string(b.constData(), static_cast<size_t>(b.size()));
#endif
}
std::string utf8(std::string_view bytes)
{
#ifdef Q_OS_WIN
    return FromCp1251(bytes).toStdString();
#else
    QStringDecoder dec("windows-1251");
    return QString(dec.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))).toStdString();
#endif
}
} // namespace

TEST(Record, KindTextsAreWindows1251)
{
    EXPECT_EQ(utf8(cp1251::Strip), "Реглета");
    EXPECT_EQ(utf8(cp1251::Cable), "Кабел");
    EXPECT_EQ(utf8(cp1251::Unknown), "Непознат");
    EXPECT_EQ(utf8(cp1251::StripPrefix), "рег. ");
    EXPECT_EQ(utf8(cp1251::CablePrefix), "каб. ");
    EXPECT_EQ(utf8(cp1251::UnknownPrefix), "неп. ");
}

TEST(Record, WholeLineRoundTrip)
{
    RecordValues v;
    v.type = cp("Наета линия");
    v.link = "104";
    v.path = "r12~5|c3~105|";
    v.office = cp("Счетоводство");
    v.unit = cp("Склад");
    v.notes = cp("ред 1\r\nред 2");
    const std::string line = BuildRecordLine(v);
    EXPECT_EQ(line, cp("Наета линия^104^r12~5|c3~105|^Счетоводство|Склад^ред 1") + "\x0C\x09" + cp("ред 2^^"));
    EXPECT_EQ(ReadRecordLine(line), v);
    EXPECT_EQ(utf8(HopText(v.path, 1)), "рег. 12-05");
    EXPECT_EQ(utf8(HopText(v.path, 2)), "каб. 3-105");
    EXPECT_EQ(HopText(v.path, 3), "");

    HopRows rows{};
    EXPECT_EQ(DecodePath(v.path, rows), 2);
    EXPECT_EQ(rows[0], (HopRow{"1", std::string(cp1251::Strip), "12", "5"}));
    EXPECT_EQ(rows[1], (HopRow{"2", std::string(cp1251::Cable), "3", "105"}));
    EXPECT_EQ(rows[2], HopRow{});
}

TEST(Record, AllEmptyValues)
{
    const std::string line = BuildRecordLine(RecordValues{});
    EXPECT_EQ(line, "^^^|^^^");
    EXPECT_EQ(ReadRecordLine(line), RecordValues{});
}

TEST(Record, ReadIrregularLines)
{
    struct Case {
        std::string line;
        RecordValues want;
    };
    const Case cases[] = {
        // field 4 without "|": office empty, the whole field is the unit
        {"t^l^^abc^^^", {"t", "l", "", "", "abc", ""}},
        // "|" inside the office moves the rest into the unit; "|" in the unit stays
        {"t^l^^a|b|c^^^", {"t", "l", "", "a", "b|c", ""}},
        // "^" inside the link shifts every later field
        {"t^l1^l2^p|^o|u^n^^", {"t", "l1", "l2", "p", "", "o|u"}},
        // fewer than five "^": missing fields empty, the unclosed last field loses a byte
        {"t^link", {"t", "lin", "", "", "", ""}},
        {"", {}},
        // tab and form feed typed into the notes come back as line breaks
        {"^^^|^a\tb\fc^^", {"", "", "", "", "", "a\nb\rc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadRecordLine(c.line), c.want) << c.line;
}

TEST(Record, ExtractFields)
{
    struct Case {
        std::string text;
        int first, count;
        std::string want;
    };
    const Case cases[] = {
        {"a^^c^", 1, 1, "a"},    {"a^^c^", 2, 1, ""},     {"a^^c^", 3, 1, "c"}, {"a^^c^", 4, 1, ""},
        {"a^bc", 2, 1, "b"},     {"a^b", 2, 1, ""},       {"", 1, 1, ""},       {"", 3, 1, ""},
        {"a^b^c^", 1, 2, "a^b"}, {"a^b^cd", 2, 2, "b^c"}, {"abc", 1, 1, "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFields(c.text, c.first, c.count, '^'), c.want) << c.text << " " << c.first;
        if (c.count == 1) {
            EXPECT_EQ(FieldView(c.text, c.first, '^'), c.want) << c.text << " " << c.first;
        }
    }
}

TEST(Record, HopText)
{
    struct Case {
        std::string path;
        int n;
        const char* want; // UTF-8
    };
    const Case cases[] = {
        {"r12~5|c3~105|u~|", 1, "рег. 12-05"},
        {"r12~5|c3~105|u~|", 2, "каб. 3-105"},
        {"r12~5|c3~105|u~|", 3, "неп. -0"},
        {"r12~5|c3~105|u~|", 4, ""},
        {"r12~5|c3~105|u~|", 0, ""},
        {"r12~15|", 1, "рег. 12-15"},
        {"r12~|", 1, "рег. 12-0"},
        {"r|", 1, "рег. "},
        {"x1~2|", 1, ""},
        {"r12|", 1, "рег. 12"},    // no "~": name only
        {"r12~5", 1, "рег. 12-0"}, // unclosed last hop shown less its last byte
        {"r1~2|c3~4", 2, "каб. 3-0"},
        {"||r1~2|", 1, ""}, // empty hop
        {"||r1~2|", 3, "рег. 1-02"},
        {"ra~b~cd|", 1, "рег. a-b-cd"}, // every "~" shows as a hyphen
        {"r", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(HopText(c.path, c.n)), c.want) << c.path << " hop " << c.n;
}

TEST(Record, NotesCodecKeepsLength)
{
    const std::string text = "a\r\nb\nc\rd\te\ff";
    EXPECT_EQ(EncodeNotes(text), "a\x0C\x09"
                                 "b\x09"
                                 "c\x0C"
                                 "d\te\ff");
    EXPECT_EQ(DecodeNotes(EncodeNotes("x\ny")), "x\ny");
    EXPECT_EQ(DecodeNotes("a\tb"), "a\nb"); // a typed tab comes back as LF
    EXPECT_EQ(EncodeNotes(text).size(), text.size());
}

TEST(Record, EncodePath)
{
    HopRows rows{};
    rows[0] = {"", std::string(cp1251::Strip), "12", "5"};
    rows[1] = {"", std::string(cp1251::Cable), "3", "105"};
    rows[3] = {"", std::string(cp1251::Strip), "9", "9"}; // below the first empty kind: not read
    EXPECT_EQ(EncodePath(rows), "r12~5|c3~105|");

    rows[1].kind = cp("кабел"); // another letter case is a third-kind hop
    EXPECT_EQ(EncodePath(rows), "r12~5|u3~105|");
    rows[1].kind = std::string(cp1251::Unknown);
    EXPECT_EQ(EncodePath(rows), "r12~5|u3~105|");
    EXPECT_EQ(EncodePath(HopRows{}), "");
}

TEST(Record, DecodePathStopsAndLeavesCells)
{
    const HopRow untouched{"x", "y", "z", "w"};
    struct Case {
        std::string path;
        int hops;
        std::vector<HopRow> want; // rows after decoding (rest stay untouched)
    };
    const Case cases[] = {
        {"r12~5|x9~1|c3~2|", 1, {{"1", std::string(cp1251::Strip), "12", "5"}, untouched}},
        {"r12|", 1, {{"1", std::string(cp1251::Strip), "", "r12"}}},
        {"ra~b~c|", 1, {{"1", std::string(cp1251::Strip), "a", "b~c"}}},
        {"u~|c1~2", 1, {{"1", std::string(cp1251::Unknown), "", ""}, untouched}}, // unclosed last hop ignored
        {"|r1~2|", 0, {untouched}},
        {"", 0, {untouched}},
    };
    for (const Case& c : cases) {
        HopRows rows;
        rows.fill(untouched);
        EXPECT_EQ(DecodePath(c.path, rows), c.hops) << c.path;
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(rows[i], c.want[i]) << c.path << " row " << i + 1;
    }
}

TEST(Record, DecodePathKeepsHopsBeyondSix)
{
    const std::string path = "r1~1|r2~2|r3~3|r4~4|r5~5|r6~6|c7~7|x8~8|";
    HopRows rows{};
    std::string tail;
    EXPECT_EQ(DecodePath(path, rows, &tail), 6);
    EXPECT_EQ(tail, "c7~7|x8~8|");
    EXPECT_EQ(EncodePath(rows) + tail, path);
}
