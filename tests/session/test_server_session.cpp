// A register on a server as its users see it: rights the server enforces,
// another copy's save seen at once, the password asked for, the history
// kept in the server.
#include "ServerRegisterTest.h"
#include "SessionFixture.h"

#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"

#include <QSignalSpy>
#include <QUndoStack>
#include <QUrl>

#include <chrono>
#include <thread>

namespace {
// Each record, the last one included, ends in CR LF, so the result can be both uploaded and
// compared byte for byte with what DownloadRegister returns.
std::string recordsOf(std::initializer_list<const char*> links)
{
    std::string out;
    for (const char* l : links)
        out += record(l) + "\r\n";
    return out;
}

// Each test starts with two registers on the server, Зарвелица with A1 and A2 and Бистрица with
// B1, and no rights granted on either. Tests then open sessions as the administrator, or as a user
// they create and grant rights to.
class ServerSessionTest : public ServerRegisterTest {
protected:
    void SetUp() override
    {
        ServerRegisterTest::SetUp();
        // The base SetUp may have skipped the test, and that does not stop this function by
        // itself; uploading without a server would fail.
        if (IsSkipped())
            return;
        // Зарвелица goes first, and the straight SQL test relies on it: it takes the id after this
        // register's to be Бистрица's.
        upload(QStringLiteral("Зарвелица"), {recordsOf({"A1", "A2"}), std::string("Тип\r\n"), {}, {}});
        upload(QStringLiteral("Бистрица"), {recordsOf({"B1"}), {}, {}, {}});
    }
    // The address carries the user but no password, so the store has to ask for one through its
    // callback when the server wants it.
    QString address(const QString& user, const QString& reg) const
    {
        return server().uri(user, database()) + "&register=" + QString::fromLatin1(QUrl::toPercentEncoding(reg));
    }
    // A copy of the program on a register, the password given when asked.
    std::unique_ptr<RegisterSession> open(const QString& user, const QString& reg, const QString& password = {})
    {
        auto s = std::make_unique<RegisterSession>();
        s->load([&](RecordStore& records) {
            // The password is captured by value, so the callback does not depend on open's
            // argument after open has returned. It gives the same answer however often it is
            // asked.
            return std::make_unique<ServerRegisterStore>(records, address(user, reg),
                                                         [password](const QString&, const QString&, bool) {
                                                             return std::optional<QString>(password);
                                                         });
        });
        return s;
    }
    // Rights are given over an administrator's connection that lasts for this call only, apart
    // from the sessions under test.
    void grant(const QString& user, const QString& reg, RegisterRights rights)
    {
        ServerConnection db(adminUri(), adminUri());
        GrantRegisterRights(db, reg, user, rights);
    }
};

} // namespace

TEST_F(ServerSessionTest, AUserSeesAndChangesOnlyTheRegistersGrantedWhateverTheClient)
{
    const QString ivan = user(QStringLiteral("s3cret"));
    // This is the one grant made to the user; Бистрица is left without any, so whatever is seen of
    // it below would be a leak.
    grant(ivan, QStringLiteral("Зарвелица"), RegisterRights::Write);

    // Through the program: the list and the register refused alike.
    ServerConnection asIvan(server().uri(ivan, database()) + "&password=s3cret", QStringLiteral("сървъра"));
    EXPECT_EQ(ReadableRegisters(asIvan), QStringList{QStringLiteral("Зарвелица")});
    try {
        open(ivan, QStringLiteral("Бистрица"), QStringLiteral("s3cret"));
        // Reached only if open did not throw. ADD_FAILURE records the failure and lets the checks
        // below still run.
        ADD_FAILURE() << "another exchange's register opened";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("нямате права"))) << e.message().toStdString();
    }
    // Straight SQL, as psql would send it: no rows of the other register
    // can be read or changed.
    const SqlResult seen = asIvan.exec(
        "SELECT count(*) FROM kalvenor.records r JOIN kalvenor.registers g ON g.id = r.register_id");
    // The join would count 3 with Бистрица's B1 in it.
    EXPECT_EQ(seen.number(0, 0), 2) << "only Зарвелица's two records";
    // The inner query also runs as this user, so min gives Зарвелица's id and + 1 aims at
    // Бистрица. RETURNING 1 yields a row per changed record, so no rows means nothing was changed;
    // the server hides the records and raises no error.
    const SqlResult changed = asIvan.exec("UPDATE kalvenor.records SET line = 'x' WHERE register_id = "
                                          "(SELECT min(register_id) FROM kalvenor.records) + 1 RETURNING 1");
    EXPECT_EQ(changed.rows(), 0);
    ServerConnection admin(adminUri(), adminUri());
    // Read back as the administrator, because the user's own empty result could not tell untouched
    // records from hidden ones.
    EXPECT_EQ(DownloadRegister(admin, QStringLiteral("Бистрица")).records, recordsOf({"B1"}));

    // The granted register is open for writing.
    auto s = open(ivan, QStringLiteral("Зарвелица"), QStringLiteral("s3cret"));
    EXPECT_FALSE(s->store().readOnly());
    addRecord(*s, "A3");
    EXPECT_EQ(s->save().outcome, RegisterSession::Outcome::Done);
    EXPECT_EQ(DownloadRegister(admin, QStringLiteral("Зарвелица")).records, recordsOf({"A1", "A2", "A3"}));
}

TEST_F(ServerSessionTest, AReadOnlyUsersSaveIsRefusedByTheServerAndNothingIsLost)
{
    const QString maria = user(QStringLiteral("pw"));
    grant(maria, QStringLiteral("Зарвелица"), RegisterRights::Read);
    auto s = open(maria, QStringLiteral("Зарвелица"), QStringLiteral("pw"));
    EXPECT_TRUE(s->store().readOnly());
    EXPECT_EQ(s->records().size(), 2u);
    // A read-only register can still be edited in the session's memory; the refusal comes at save.
    addRecord(*s, "A3");
    try {
        s->save();
        ADD_FAILURE() << "a read-only user saved";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("само за четене"))) << e.message().toStdString();
    }
    // The failed save must leave the session as it was: still marked as changed and still holding
    // A3 as its third record, while the server keeps its two.
    EXPECT_TRUE(s->dirty());
    EXPECT_EQ(s->records().size(), 3u);
    ServerConnection admin(adminUri(), adminUri());
    EXPECT_EQ(DownloadRegister(admin, QStringLiteral("Зарвелица")).records, recordsOf({"A1", "A2"}));
}

TEST_F(ServerSessionTest, APasswordIsAskedForUntilTheServerTakesIt)
{
    const QString ivan = user(QStringLiteral("right"));
    grant(ivan, QStringLiteral("Зарвелица"), RegisterRights::Write);
    // One answer is used up per question, so the list allows exactly two: the wrong password, then
    // the right one. A third question would call takeFirst on an empty list.
    QStringList answers{QStringLiteral("wrong"), QStringLiteral("right")};
    std::vector<bool> again;
    RegisterSession s;
    s.load([&](RecordStore& records) {
        return std::make_unique<ServerRegisterStore>(records, address(ivan, QStringLiteral("Зарвелица")),
                                                     [&](const QString&, const QString& who, bool retry) {
                                                         EXPECT_EQ(who, ivan);
                                                         again.push_back(retry);
                                                         return std::optional<QString>(answers.takeFirst());
                                                     });
    });
    // The flag is false at the first question and true once an answer has been turned down, which
    // lets the asker say that the last password was wrong.
    EXPECT_EQ(again, (std::vector<bool>{false, true}));
    EXPECT_EQ(s.records().size(), 2u);
    // The accepted password must not end up in the path the session gives for its register.
    EXPECT_FALSE(s.path(RegisterStore::RegisterFile).contains(QStringLiteral("right")));

    // No answer: not connected, said so.
    RegisterSession refused;
    // An empty optional means that no answer was given, which differs from an empty password: the
    // load ends in a FileError and the question is not repeated.
    EXPECT_THROW(refused.load([&](RecordStore& records) {
        return std::make_unique<ServerRegisterStore>(records, address(ivan, QStringLiteral("Зарвелица")),
                                                     [](const QString&, const QString&, bool) {
                                                         return std::optional<QString>();
                                                     });
    }),
                 FileError);
}

TEST_F(ServerSessionTest, AnotherCopysSaveIsSeenAtOnceAndMergedRecordByRecord)
{
    const QString admin = server().adminUser();
    auto a = open(admin, QStringLiteral("Зарвелица"));
    auto b = open(admin, QStringLiteral("Зарвелица"));
    // The spy is set up before the other copy saves, so the signal of that save cannot come before
    // anyone is counting.
    QSignalSpy told(b.get(), &RegisterSession::changedOutside);
    addRecord(*a, "A3");
    ASSERT_EQ(a->save().outcome, RegisterSession::Outcome::Done);
    // The wait runs the event loop, which the notice from the server needs in order to arrive, and
    // ends at the first signal or after 10 seconds.
    EXPECT_TRUE(told.wait(10000)) << "no word of the other copy's save";
    EXPECT_EQ(told.size(), 1);

    // This copy now has a change of its own that is not saved, so the merge has to bring in A3
    // without dropping B-new.
    addRecord(*b, "B-new");
    EXPECT_EQ(b->mergeOutside(), RegisterSession::Outcome::Done);
    // The merge goes on the undo stack as a step with its own name, so the user can take it back.
    EXPECT_EQ(b->undoStack()->undoText(), QStringLiteral("обединяване с промените от сървъра"));
    EXPECT_EQ(b->save().outcome, RegisterSession::Outcome::Done);
    ServerConnection db(adminUri(), adminUri());
    const std::string both = DownloadRegister(db, QStringLiteral("Зарвелица")).records;
    // Both copies added their record after A2, so either order is right; what counts is that none
    // of the four is lost or doubled.
    EXPECT_TRUE(both == recordsOf({"A1", "A2", "A3", "B-new"}) || both == recordsOf({"A1", "A2", "B-new", "A3"}))
        << both;

    // The history is the server's: two saves, by the database user.
    QString error;
    const HistoryView h = b->history(error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // The upload in SetUp is not counted as a save; the two entries are the saves made by a and by
    // b.
    ASSERT_EQ(h.saved().size(), 2u);
    EXPECT_EQ(h.saved()[1].user, admin);
    // The absolute value allows the server's clock to be ahead of this one as well as behind it,
    // by less than a minute.
    EXPECT_LT(std::abs(h.saved()[1].time.secsTo(QDateTime::currentDateTimeUtc())), 60);
    // Entry 0 is the older save: after it the register held A1, A2 and A3, and B-new came only
    // with entry 1.
    EXPECT_EQ(h.registerAfter(0).size(), 3u);
}

TEST_F(ServerSessionTest, ARecordGivenALineBreakOnTheServerIsRefusedNotSplit)
{
    // Written there by hand: as one line of the register it would become two.
    ServerConnection db(adminUri(), adminUri());
    // Places go up in steps of ServerPlaceGap starting at one step, so this place is the first
    // record, A1. The length 12 counts the bytes of the text: 4 for T^A1, 2 for the line break and
    // 6 for T^X^^^.
    db.exec("UPDATE kalvenor.records SET line = $1 "
            "WHERE register_id = (SELECT id FROM kalvenor.registers WHERE name = $2) AND place = $3",
            {SqlValue::bytea(std::string_view("T^A1\r\nT^X^^^", 12)), SqlValue::text(QStringLiteral("Зарвелица")),
             SqlValue::number(ServerPlaceGap)});
    // The broken record shuts only its own register; the other one on the same server still opens.
    EXPECT_EQ(open(server().adminUser(), QStringLiteral("Бистрица"))->records().size(), 1u);
    try {
        open(server().adminUser(), QStringLiteral("Зарвелица"));
        ADD_FAILURE() << "a record with a line break was read";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("нов ред"))) << e.message().toStdString();
    }
}

TEST_F(ServerSessionTest, ALargeRegisterReadInPartsIsTheWholeRegisterInOrder)
{
    // Large enough to be read over several connections at once.
    std::string file;
    // The running number appears in both the link and the subscriber, so no two lines are alike
    // and a part lost, repeated or out of place would show. For i = 50000 the line begins
    // T^50000^r50~0|.
    for (int i = 0; i < 60000; ++i)
        file += "T^" + std::to_string(i) + "^r" + std::to_string(i % 90) + "~" + std::to_string(i % 100) +
                "|^Офис на абоната|Абонат " + std::to_string(i) + "^^^\r\n";
    ServerConnection db(adminUri(), adminUri());
    UploadRegister(db, QStringLiteral("Голям"), {file, {}, {}, {}});
    {
        // The session lives only in this block, so it is closed before a record is spoiled below.
        auto s = open(server().adminUser(), QStringLiteral("Голям"));
        std::string read;
        for (size_t i = 0; i < s->records().size(); ++i)
            read.append(s->records()[i]).append("\r\n");
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both registers of 60,000 lines
        // on a failure.
        EXPECT_TRUE(read == file) << "the register read in parts differs from the one uploaded";
    }
    // A line break in record 50,001, in a part read beside the first: the
    // record is named by its number in the whole register.
    db.exec("UPDATE kalvenor.records SET line = convert_to('T^x' || chr(10) || 'y', 'UTF8') "
            "WHERE register_id = (SELECT id FROM kalvenor.registers WHERE name = $1) AND place = $2",
            {SqlValue::text(QStringLiteral("Голям")), SqlValue::number(50001 * ServerPlaceGap)});
    try {
        open(server().adminUser(), QStringLiteral("Голям"));
        ADD_FAILURE() << "a record with a line break was read";
    } catch (const FileError& e) {
        // The space after the number keeps a longer one, such as 500010, from passing. Records
        // count from 1, so number 50001 is the one at place 50001 * ServerPlaceGap.
        EXPECT_TRUE(e.message().contains(QStringLiteral("Запис 50001 "))) << e.message().toStdString();
    }
}

// The group roles belong to the whole cluster: a database made ready while
// another one's --init-server is creating them finds them made, and gets
// its tables all the same.
TEST(ServerSchemaTest, TwoDatabasesMadeReadyAtOnceBothGetTheirTables)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a cluster of its own is started on Linux only";
#else
    QString why;
    if (!TestPostgres::available(&why))
        GTEST_SKIP() << why.toStdString();
    TestPostgres own; // fresh: the group roles are not there yet
    const QString first = own.createDatabase(), second = own.createDatabase();
    // This connection plays the other --init-server: it creates a group role and keeps the
    // transaction open, so the role is taken but not yet visible to anyone else.
    PgConnection holder = own.connectAdmin(first);
    for (const char* sql : {"BEGIN", "CREATE ROLE kalvenor_technician NOLOGIN"})
        PQclear(PQexec(holder.get(), sql));

    // The text starts as a failure and is cleared only after InitServer returns. The thread writes
    // it and the test reads it after join, so no lock is needed.
    std::string error = "not finished";
    std::thread other([&] {
        // An exception leaving the thread's function would end the whole test program, so it is
        // turned into text here.
        try {
            const QString uri = own.uri(own.adminUser(), second);
            ServerConnection db(uri, uri);
            InitServer(db);
            error.clear();
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    // The other waits on the role the first has made and not yet committed.
    PgConnection look = own.connectAdmin();
    // The wait has a limit, so that if no lock ever shows the test goes on to the commit and does
    // not hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // The view covers all sessions of the cluster, and this cluster belongs to the test alone,
        // so a session waiting for a lock is the one running InitServer.
        PGresult* r = PQexec(look.get(), "SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
        const bool waiting = PQntuples(r) > 0;
        PQclear(r);
        if (waiting || std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The commit has to come before join: the other thread waits for this transaction to end, and
    // joining first would block both for good. Once it is committed, the waiting creation finds
    // the role already there, and InitServer has to carry on from that.
    PQclear(PQexec(holder.get(), "COMMIT"));
    other.join();
    EXPECT_EQ(error, "");
    const QString uri = own.uri(own.adminUser(), second);
    ServerConnection db(uri, uri);
    // The version is read over a new connection to the second database, which shows that its
    // schema was committed and not merely that InitServer returned.
    EXPECT_EQ(ServerSchemaOf(db), ServerSchemaVersion);
#endif
}
