// The search panel's criteria over every register a user may read on the
// server: the server's rights decide which registers, and the server's
// narrowing never loses a connection the window's own search would find.
#include "PostgresTest.h"

#include "register/record/Cp1251.h"
#include "register/record/Record.h"
#include "register/search/Matching.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"
#include "session/RegisterSession.h"

#include <QUrl>

namespace {
// Source literals are UTF-8 while register lines are Windows-1251 bytes, so texts meant for a line
// or a criterion pass through here; otherwise Cyrillic would not compare equal.
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// Office and unit are the same in each line built here, so the lines differ only by the three
// arguments. The line end is not part of the result; joined adds it.
std::string line(const char* type, const char* link, const char* path)
{
    RecordValues v;
    v.type = cp(type);
    v.link = cp(link);
    v.path = cp(path);
    v.office = cp("Склад");
    v.unit = cp("Отдел 1");
    return BuildRecordLine(v);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

// Fills only the hop part of the criteria and leaves type and link at their defaults. An empty
// name or pair does not narrow the search: a cable with both empty finds the lines that have a c
// hop.
SearchCriteria byHop(KindSought kind, const char* name, const char* pair, bool matchCase = true)
{
    SearchCriteria c;
    c.byHop = true;
    c.kind = kind;
    c.name = cp(name);
    c.pair = cp(pair);
    c.matchCase = matchCase;
    return c;
}

class ServerSearchTest : public PostgresTest {
protected:
    QString reader;
    const QString Password = QStringLiteral("парола");

    void SetUp() override
    {
        PostgresTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be asked about
        // here, before a user is made on a server that may not be there.
        if (IsSkipped())
            return;
        reader = user(Password);
    }
    QString adminUri() const { return server().uri(server().adminUser(), database()); }
    // Works as the administrator. RegisterRights::None makes no grant at all, which leaves the
    // reader without access to the register.
    void put(const QString& name, const std::vector<std::string>& lines, RegisterRights rights)
    {
        ServerConnection db(adminUri(), adminUri());
        // Zero stands for a database with no schema yet, so a second put in the same test adds to
        // the tables the first one made.
        if (ServerSchemaOf(db) == 0)
            InitServer(db);
        UploadRegister(db, name, {joined(lines), {}, {}, {}});
        if (rights != RegisterRights::None)
            GrantRegisterRights(db, name, reader, rights);
    }
    // Connects as the reader and not as the administrator, so what the session finds is bounded by
    // the rights put has granted.
    std::unique_ptr<RegisterSession> open(const QString& name)
    {
        // Percent-encoding makes the Cyrillic name plain ASCII, so fromLatin1 loses nothing and an
        // & in a name could not start another parameter.
        const QString address =
            server().uri(reader, database()) + "&register=" + QString::fromLatin1(QUrl::toPercentEncoding(name));
        auto s = std::make_unique<RegisterSession>();
        s->load([&](RecordStore& records) {
            return std::make_unique<ServerRegisterStore>(
                records, address, [this](const QString&, const QString&, bool) { return std::optional<QString>(Password); });
        });
        return s;
    }
};

TEST_F(ServerSearchTest, FindsInEveryRegisterTheUserMayReadAndNamesEachOnesRegister)
{
    // The second line is a near miss: its pair 15 ends in 5 but is not 5.
    put(QStringLiteral("Зарвелица"), {line("ISDN", "101", "r12~5|c7~1|"), line("ISDN", "102", "r12~15|")},
        RegisterRights::Write);
    put(QStringLiteral("Бистрица"), {line("ADSL", "201", "c3~2|r12~5|")}, RegisterRights::Read);
    put(QStringLiteral("Трета"), {line("ISDN", "301", "r12~5|")}, RegisterRights::None);

    const auto s = open(QStringLiteral("Зарвелица"));
    const RegisterFindings f = s->searchReadableRegisters(byHop(KindSought::Strip, "12", "5"), 100);
    // Трета has a matching line too, but without a grant it is neither searched nor counted.
    EXPECT_EQ(f.registers, 2);
    EXPECT_FALSE(f.cut);
    ASSERT_EQ(f.found.size(), 2u);
    // By register name, in the server's text order.
    EXPECT_EQ(f.found[0].registerName, QStringLiteral("Бистрица"));
    EXPECT_EQ(f.found[0].line, line("ADSL", "201", "c3~2|r12~5|"));
    // Hops count from 1: r12~5 comes after c3~2 in this line, and first in the other register's.
    EXPECT_EQ(f.found[0].hop, 2);
    EXPECT_EQ(f.found[1].registerName, QStringLiteral("Зарвелица"));
    EXPECT_EQ(f.found[1].line, line("ISDN", "101", "r12~5|c7~1|"));
    EXPECT_EQ(f.found[1].hop, 1);

    // The most asked for, and the rest said to be there.
    const RegisterFindings one = s->searchReadableRegisters(byHop(KindSought::Strip, "12", "5"), 1);
    EXPECT_EQ(one.found.size(), 1u);
    EXPECT_TRUE(one.cut);

    // The other register's address keeps the server and the user.
    EXPECT_EQ(open(QStringLiteral("Бистрица"))->records().size(), 1u);
    const QString other = s->serverAddressOf(QStringLiteral("Бистрица"));
    EXPECT_TRUE(other.contains(reader)) << other.toStdString();
}

// Each search finds in the server's register exactly the connections the
// window's own matcher finds in the same lines, with the same hop.
TEST_F(ServerSearchTest, TheServersNarrowingLosesNoConnectionTheWindowsSearchFinds)
{
    // The r that opens a hop is Latin, the Р or р after it Cyrillic. The near misses are
    // deliberate: pairs 15 and 51 beside 5, u12~5 before r12~5, a last hop without its closing
    // bar, a strip with neither name nor pair.
    const std::vector<std::string> lines = {
        line("ISDN", "ТФ-101", "r12~5|c7~1|"),   line("isdn", "тф-102", "rР12~5|"),
        line("Наета линия", "Р12", "cР12~15|"), line("ADSL", "2001", "c7~5|r1~51|"),
        line("ADSL", "2002", "r|c7~3|"),          line("Охрана", "5", "u12~5|r12~5"),
        line("ISDN", "103", "rр12~2|rР12~2|"),
    };
    put(QStringLiteral("Зарвелица"), lines, RegisterRights::Read);
    const auto s = open(QStringLiteral("Зарвелица"));

    SearchCriteria typeFolded;
    typeFolded.byType = true;
    typeFolded.type = cp("isdn");
    typeFolded.matchCase = false;
    SearchCriteria linkFolded;
    linkFolded.byLink = true;
    linkFolded.link = cp("тф-1");
    linkFolded.matchCase = false;
    // Only matchCase differs from the copy: тф-1 finds ТФ-101 and тф-102 when folded, and тф-102
    // alone in its own case.
    SearchCriteria linkExact = linkFolded;
    linkExact.matchCase = true;
    SearchCriteria emptyLink;
    // Unlike a hop search with nothing typed, a ticked link without text finds nothing.
    emptyLink.byLink = true;
    SearchCriteria foreign = byHop(KindSought::Any, "12", "");
    // The 12 by itself would match r12~5; the flag has to override that.
    foreign.unmatchable = true;

    // The expected count is checked against the window's matcher, so the two searches cannot pass
    // by both finding nothing. For example, |c7 gives 3: two hops that follow a bar, and the c7~5
    // that opens its path with no bar before it.
    const struct {
        const char* what;
        SearchCriteria criteria;
        size_t expected;
    } cases[] = {
        {"a strip and its pair", byHop(KindSought::Strip, "12", "5"), 2},
        {"a pair alone, not within another", byHop(KindSought::Any, "", "5"), 4},
        {"a Cyrillic name, either case", byHop(KindSought::Any, "р12", "", false), 3},
        {"a Cyrillic name, its own case", byHop(KindSought::Any, "Р12", "", true), 3},
        {"a name from the hop's start", byHop(KindSought::Any, "|c7", ""), 3},
        {"a cable, nothing typed", byHop(KindSought::Cable, "", ""), 4},
        {"a type, either case", typeFolded, 3},
        {"a link, either case", linkFolded, 2},
        {"a link, its own case", linkExact, 1},
        {"a link ticked with nothing typed", emptyLink, 0},
        {"a text no line can hold", foreign, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordMatcher matcher(c.criteria);
        std::vector<std::pair<std::string, int>> window;
        for (const std::string& l : lines)
            if (const MatchResult m = matcher.match(l); m.matches)
                window.emplace_back(l, m.hop);
        EXPECT_EQ(window.size(), c.expected);
        std::vector<std::pair<std::string, int>> everywhere;
        for (const RegisterFinding& f : s->searchReadableRegisters(c.criteria, 100).found)
            everywhere.emplace_back(f.line, f.hop);
        // Vector equality covers order and hop as well as lines. The hop matters for
        // rр12~2|rР12~2|, where Р12 in its own case fits only the second hop.
        EXPECT_EQ(everywhere, window);
    }
}
} // namespace
