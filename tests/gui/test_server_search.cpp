// "Търси във всички регистри" on a register kept on the tests' PostgreSQL
// server: offered only there, lists what the user may read with the
// register beside each connection, and a double-click opens that register at
// that connection (asking first about unsaved changes).
#include "Fixture.h"

#include "TestPostgres.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace {
// Used both to create the user and to answer the password dialog, so the two must stay the same.
const QString Password = QStringLiteral("парола-1");

// One register line in the program's code page. The path brings its own closing "|", as in
// "r12~5|".
std::string line(const char* link, const char* path)
{
    return cp("ISDN^") + cp(link) + "^" + cp(path) + cp("^Склад|Отдел 1^^^");
}

// Gives each test a database of its own with three registers, and a user who may write one, read
// another and not see into the third.
class ServerSearchWindow : public FormTest {
protected:
    // Kept for TearDown; an empty database name means SetUp skipped before creating anything.
    QString database, technician;

    void SetUp() override
    {
        FormTest::SetUp();
        QString why;
        if (!TestPostgres::available(&why))
            GTEST_SKIP() << why.toStdString();
        database = pg().createDatabase();
        const QString uri = pg().uri(pg().adminUser(), database);
        ServerConnection admin(uri, uri);
        InitServer(admin);
        // Strip 12 pair 5 is in all three registers: in 101, in 202 as its second hop, and in 301.
        // A search for it therefore shows both the matching of later hops and the effect of
        // rights.
        upload(admin, QStringLiteral("Зарвелица"), {line("101", "r12~5|"), line("102", "r12~6|")});
        upload(admin, QStringLiteral("Бистрица"), {line("201", "c3~1|"), line("202", "c3~2|r12~5|")});
        upload(admin, QStringLiteral("Трета"), {line("301", "r12~5|")});
        technician = pg().createUser(QStringLiteral("tech"), Password);
        // "Трета" gets no grant on purpose: its connection 301 matches the search and must still
        // stay out of the results.
        GrantRegisterRights(admin, QStringLiteral("Зарвелица"), technician, RegisterRights::Write);
        GrantRegisterRights(admin, QStringLiteral("Бистрица"), technician, RegisterRights::Read);
    }
    // Runs after a skipped SetUp too, hence the check. The window goes first so that its
    // connection does not hold the database, and the database goes before the user, since
    // PostgreSQL refuses to drop a role that grants still name.
    void TearDown() override
    {
        form.reset();
        if (!database.isEmpty()) {
            pg().dropDatabase(database);
            pg().dropUser(technician);
        }
        FormTest::TearDown();
    }
    static void upload(ServerConnection& admin, const QString& name, std::initializer_list<std::string> lines)
    {
        std::string bytes;
        for (const std::string& l : lines)
            bytes += l + "\r\n";
        UploadRegister(admin, name, {bytes, {}, {}, {}});
    }
    // The password asked when another register is opened.
    static void answerPassword()
    {
        // Answers one dialog, so it is called again before each opening that asks for the
        // password.
        Dialogs::queueDialog([](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("password"))->setText(Password);
            return true;
        });
    }
    static TestPostgres& pg() { return TestPostgres::shared(); }

    TForm1& startOnServer()
    {
        // The Cyrillic name has to be percent-encoded to stand in the address; the result is plain
        // ASCII, so fromLatin1 loses nothing.
        const QString address = pg().uri(technician, database) + QStringLiteral("&register=") +
                                QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Зарвелица")));
        // Queued first, because the password is asked while the window is being constructed.
        answerPassword();
        form = std::make_unique<TForm1>(nullptr, address);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Drops what was shown during the start, so later checks see just their own dialogs.
        Dialogs::takeShown();
        return *form;
    }
    // The search panel filled with a strip and a pair, then searched everywhere.
    void searchEverywhere(TForm1& f, const char* strip, const char* pair)
    {
        f.Bfind->click();
        ASSERT_TRUE(f.allRegistersButton->isVisible());
        f.CBregCab->SetItemIndex(0);
        f.CBregCab1->SetText(QString::fromUtf8(strip));
        f.Epair->setText(QString::fromUtf8(pair));
        f.allRegistersButton->click();
    }
    // Columns 1 to 4: register, type, link and the hop that matched.
    QStringList foundRow(int row) const
    {
        QStringList l;
        for (int c = 1; c < 5; ++c)
            l << form->allRegistersGrid->CellText(c, row);
        return l;
    }
    void doubleClickFound(int row)
    {
        TSortGrid& g = *form->allRegistersGrid;
        // A real double-click begins with a plain click, so both are sent.
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(3, row).center());
        QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(3, row).center());
    }
};

TEST_F(ServerSearchWindow, ListsTheReadableRegistersConnectionsAndOpensOneAtItsConnection)
{
    TForm1& f = startOnServer();
    searchEverywhere(f, "12", "5");
    ASSERT_TRUE(f.allRegistersPanel->isVisible());
    EXPECT_FALSE(f.Pfind->isVisible());
    // "Трета" holds one too, but the user may not read it.
    EXPECT_EQ(f.allRegistersGrid->RowCount(), 3);
    // The hop that matched in the first hop's column, as the window's own search shows it.
    EXPECT_EQ(foundRow(1), (QStringList{QStringLiteral("Бистрица"), QStringLiteral("ISDN"), QStringLiteral("202"),
                                        QStringLiteral("рег. 12-05")}));
    EXPECT_EQ(foundRow(2), (QStringList{QStringLiteral("Зарвелица"), QStringLiteral("ISDN"), QStringLiteral("101"),
                                        QStringLiteral("рег. 12-05")}));
    // Both counts of registers leave out "Трета", so nothing hints at a match the user may not
    // read.
    EXPECT_EQ(f.allRegistersStatus->text(),
              QStringLiteral("Намерени връзки: 2 в 2 от 2 регистъра. Щракнете два пъти връзка, за да отворите "
                             "регистъра ѝ."));

    // An unsaved change is asked about first; Cancel stays where it was.
    addRecord(f, line("103", "r1~1|"));
    // No password is queued here: Cancel must stop the opening before one is asked.
    Dialogs::queueAnswer(Dialogs::Answer::Cancel);
    doubleClickFound(1);
    EXPECT_EQ(Dialogs::takeBoxesShown().size(), 1);
    EXPECT_EQ(f.Session.serverRegisterName(), QStringLiteral("Зарвелица"));
    // The two uploaded records and the unsaved 103.
    EXPECT_EQ(f.Records.size(), 3u);

    // Answers are queued in the order the dialogs come: first the unsaved change is dropped, then
    // the password is asked.
    Dialogs::queueAnswer(Dialogs::Answer::No);
    answerPassword();
    doubleClickFound(1);
    EXPECT_EQ(f.Session.serverRegisterName(), QStringLiteral("Бистрица"));
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Калвенор АТЦ Бистрица — "))) << f.windowTitle().toStdString();
    ASSERT_EQ(f.Records.size(), 2u);
    // 202 is the second record of its register, so the window has moved to the connection found
    // and not just to the top.
    EXPECT_EQ(cell(2, grid().Row()), QStringLiteral("202"));

    // And back to a connection of the first register, its change not kept.
    answerPassword();
    doubleClickFound(2);
    EXPECT_EQ(Dialogs::unansweredCount(), 0);
    EXPECT_EQ(f.Session.serverRegisterName(), QStringLiteral("Зарвелица"));
    // Two again: 103 was dropped and never reached the server.
    EXPECT_EQ(f.Records.size(), 2u);
    EXPECT_EQ(cell(2, grid().Row()), QStringLiteral("101"));
}

TEST_F(ServerSearchWindow, NothingFoundIsSaidAndAFileRegisterIsNotOffered)
{
    TForm1& f = startOnServer();
    // No register has a strip 99, and the pair is left empty.
    searchEverywhere(f, "99", "");
    // Row 1 is there under the heading but stands for no connection.
    EXPECT_EQ(f.allRegistersGrid->RecordOf(1), GridCells::NoRecord);
    EXPECT_EQ(f.allRegistersStatus->text(), QStringLiteral("Няма намерени връзки (претърсени регистри: 2)."));

    put("Kalvenor.dat", line("1", "r12~5|") + "\r\n");
    ASSERT_TRUE(f.OpenRegisterFile(path("Kalvenor.dat")));
    EXPECT_FALSE(f.allRegistersPanel->isVisible());
    // The search panel must be open for the next check to mean anything: a button on a hidden
    // panel counts as not visible anyway.
    f.Bfind->click();
    EXPECT_FALSE(f.allRegistersButton->isVisible());
}
} // namespace
