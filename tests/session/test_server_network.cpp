// A register on a server whose connection drops: at each step of a save
// (a proxy between the program and the server cuts it, or the network goes
// quiet), and a server that fails over to its standby. Every save the
// program reported as done is on the server, once; every edit of a save
// that was not is still in memory and goes with the next save.
#include "CutProxy.h"
#include "ServerRegisterTest.h"
#include "SessionFixture.h"

#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"

#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QUrl>

namespace {
const QString Exchange = QStringLiteral("Зарвелица");


std::unique_ptr<RegisterSession> openAt(const QString& address)
{
    auto s = std::make_unique<RegisterSession>();
    s->load([&](RecordStore& records) { return std::make_unique<ServerRegisterStore>(records, address); });
    return s;
}

QString withRegister(const QString& connection, const QString& name = Exchange)
{
    return connection + "&register=" + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// The limit of a call for one test, put back after.
struct CallLimit {
    explicit CallLimit(std::chrono::milliseconds ms) : was(ServerConnection::callLimit())
    {
        ServerConnection::setCallLimit(ms);
    }
    ~CallLimit() { ServerConnection::setCallLimit(was); }
    std::chrono::milliseconds was;
};

class DroppedNetworkTest : public ServerRegisterTest {
protected:
    void SetUp() override
    {
        ServerRegisterTest::SetUp();
        if (IsSkipped())
            return;
        upload(Exchange, {lines({"A1", "A2"}), {}, {}, {}});
        proxy_ = std::make_unique<CutProxy>(server().socketDir(), server().port());
    }
    // The register as the program reaches it: through the proxy, over TCP.
    QString viaProxy(const QString& name = Exchange) const
    {
        return withRegister(QStringLiteral("postgresql:///%1?host=127.0.0.1&port=%2&user=%3")
                                .arg(database())
                                .arg(proxy_->port())
                                .arg(server().adminUser()),
                            name);
    }
    std::unique_ptr<CutProxy> proxy_;
};

struct DropCase {
    const char* step; // what the program sends when the connection goes
    CutProxy::Cut how;
    bool answered;       // the save is done all the same (a new connection at once)
    const char* said;    // in the failed save's message
    const char* notice;  // told when the fate of a save without an answer is found out
};

const DropCase DropCases[] = {
    {"BEGIN", CutProxy::Cut::Before, true, "", ""},
    {"pg_advisory_xact_lock", CutProxy::Cut::Before, false, "не може да бъде достигнат", ""},
    {"INSERT INTO kalvenor.records", CutProxy::Cut::Before, false, "не може да бъде достигнат", ""},
    {"INSERT INTO kalvenor.history", CutProxy::Cut::After, false, "не може да бъде достигнат", ""},
    {"INSERT INTO kalvenor.saves", CutProxy::Cut::Before, false, "не може да бъде достигнат", ""},
    {"COMMIT", CutProxy::Cut::Before, false, "не отговори на записването", "не е стигнало"},
    {"COMMIT", CutProxy::Cut::After, false, "не отговори на записването", "е стигнало до него"},
    // The network goes quiet: the call's time limit ends the wait.
    {"INSERT INTO kalvenor.records", CutProxy::Cut::Swallow, false, "не отговори за", ""},
    {"COMMIT", CutProxy::Cut::Swallow, false, "не отговори на записването", "не е стигнало"},
};
} // namespace

TEST_F(DroppedNetworkTest, EveryStepOfASaveCutKeepsTheEditsAndTheNextSaveWritesThemOnce)
{
    int n = 0;
    for (const DropCase& c : DropCases) {
        SCOPED_TRACE(std::string(c.step) + (c.how == CutProxy::Cut::After     ? " (after)"
                                            : c.how == CutProxy::Cut::Swallow ? " (quiet)"
                                                                              : " (before)"));
        // A register of each case's own.
        const QString name = Exchange + QString::number(++n);
        upload(name, {lines({"A1", "A2"}), {}, {}, {}});
        std::optional<CallLimit> quick;
        if (c.how == CutProxy::Cut::Swallow)
            quick.emplace(std::chrono::milliseconds(2000));
        auto s = openAt(viaProxy(name));
        addRecord(*s, "A3");
        const int cutsBefore = proxy_->cuts();
        proxy_->cutAt(c.step, c.how);
        if (c.answered) {
            EXPECT_EQ(s->save().outcome, RegisterSession::Outcome::Done);
            EXPECT_EQ(proxy_->cuts(), cutsBefore + 1);
            EXPECT_EQ(onServer(name), lines({"A1", "A2", "A3"}));
            continue;
        }
        try {
            s->save();
            ADD_FAILURE() << "a save over a cut connection was reported done";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.said))) << e.message().toStdString();
        }
        ASSERT_EQ(proxy_->cuts(), cutsBefore + 1) << "the step was never sent";
        quick.reset();
        // Nothing was lost: the register is open, the edit in memory and undoable.
        EXPECT_TRUE(s->dirty());
        ASSERT_EQ(s->records().size(), 3u);
        EXPECT_TRUE(s->undoStack()->canUndo());
        addRecord(*s, "A4"); // and work goes on
        EXPECT_EQ(s->save().outcome, RegisterSession::Outcome::Done);
        EXPECT_FALSE(s->dirty());
        EXPECT_EQ(onServer(name), lines({"A1", "A2", "A3", "A4"}));
        const QStringList notices = s->takeNotices();
        if (*c.notice)
            EXPECT_TRUE(notices.join(' ').contains(QString::fromUtf8(c.notice))) << notices.join(' ').toStdString();
        else
            EXPECT_TRUE(notices.isEmpty()) << notices.join(' ').toStdString();
    }
}

TEST_F(DroppedNetworkTest, WhileTheServerCannotBeReachedTheCopyIsOfflineAndComesBackByItself)
{
    auto s = openAt(viaProxy());
    QSignalSpy reachable(s.get(), &RegisterSession::serverReachable);
    EXPECT_FALSE(s->serverOffline());
    proxy_->cutAll();
    // An idle connection: found broken by itself, without a save.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->serverOffline(); }, 20000));
    ASSERT_GE(reachable.size(), 1);
    EXPECT_EQ(reachable.last().at(0).toBool(), false);
    addRecord(*s, "A3");
    try {
        s->save();
        ADD_FAILURE() << "a save without a server was reported done";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("не може да бъде достигнат"))) << e.message().toStdString();
    }
    EXPECT_FALSE(s->reconnectServer());
    EXPECT_TRUE(s->serverOffline());

    proxy_->letThrough();
    EXPECT_TRUE(s->reconnectServer());
    EXPECT_FALSE(s->serverOffline());
    EXPECT_EQ(reachable.last().at(0).toBool(), true);
    EXPECT_EQ(s->save().outcome, RegisterSession::Outcome::Done);
    EXPECT_EQ(onServer(Exchange), lines({"A1", "A2", "A3"}));
}

TEST_F(DroppedNetworkTest, AWaitStoppedWithCancelEndsTheSaveAtOnceAndLosesNothing)
{
    // Only "Отказ" can end this wait.
    const CallLimit untilCancelled(std::chrono::minutes(30));
    auto s = openAt(viaProxy());
    addRecord(*s, "A3");
    proxy_->cutAt("INSERT INTO kalvenor.records", CutProxy::Cut::Swallow);
    int waits = 0;
    s->setServerWaiting([&](int, int limit) {
        EXPECT_EQ(limit, 30 * 60 * 1000);
        ++waits;
        return proxy_->cuts() == 0;
    });
    try {
        s->save();
        ADD_FAILURE() << "a save stopped with Отказ was reported done";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("спряно с „Отказ“"))) << e.message().toStdString();
    }
    EXPECT_GT(waits, 0);
    EXPECT_FALSE(s->serverOffline()) << "stopping a wait is no word that the server is gone";
    EXPECT_TRUE(s->dirty());

    s->setServerWaiting({});
    EXPECT_EQ(s->save().outcome, RegisterSession::Outcome::Done);
    EXPECT_EQ(onServer(Exchange), lines({"A1", "A2", "A3"}));
}

TEST_F(DroppedNetworkTest, ConnectingAgainToAServerThatDoesNotAnswerCanBeStopped)
{
    // Only "Отказ" ends this connect.
    const CallLimit untilCancelled(std::chrono::minutes(30));
    auto s = openAt(viaProxy());
    proxy_->cutAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->serverOffline(); }, 20000));
    proxy_->holdNew();
    int waits = 0;
    s->setServerWaiting([&](int, int) { return ++waits < 3; });
    EXPECT_FALSE(s->reconnectServer());
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(s->serverOffline());

    // Made aside again, with the same options, and taken.
    proxy_->letThrough();
    s->setServerWaiting([](int, int) { return true; });
    EXPECT_TRUE(s->reconnectServer());
    EXPECT_FALSE(s->serverOffline());
    addRecord(*s, "A3");
    EXPECT_EQ(s->save().outcome, RegisterSession::Outcome::Done);
    EXPECT_EQ(onServer(Exchange), lines({"A1", "A2", "A3"}));
}

TEST(ServerFailOver, ASaveAfterTheStandbyIsPromotedGoesToItAndNoAcknowledgedSaveIsLost)
{
    QString why;
    if (!TestPostgres::available(&why))
        GTEST_SKIP() << why.toStdString();
    TestPostgres primary;
    const QString admin = primary.adminUser();
    {
        ServerConnection db(primary.uri(admin, "postgres"), "primary");
        InitServer(db);
        UploadRegister(db, Exchange, {lines({"A1", "A2"}), {}, {}, {}});
    }
    const std::unique_ptr<TestPostgres> standby = primary.startStandby(true);
    const auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s, "/")); };
    // Both servers named; the one that takes writes is the register's.
    const QString address = withRegister(
        QStringLiteral("postgresql:///postgres?host=%1,%2&port=%3,%4&user=%5&target_session_attrs=read-write")
            .arg(enc(primary.socketDir()), enc(standby->socketDir()))
            .arg(primary.port())
            .arg(standby->port())
            .arg(admin));
    auto s = openAt(address);
    addRecord(*s, "A3");
    ASSERT_EQ(s->save().outcome, RegisterSession::Outcome::Done);
    addRecord(*s, "A4");
    ASSERT_EQ(s->save().outcome, RegisterSession::Outcome::Done);

    primary.killServer();
    standby->promote();
    addRecord(*s, "A5");
    EXPECT_EQ(s->save().outcome, RegisterSession::Outcome::Done);
    EXPECT_FALSE(s->serverOffline());

    ServerConnection db(standby->uri(admin, "postgres"), "standby");
    EXPECT_EQ(DownloadRegister(db, Exchange).records, lines({"A1", "A2", "A3", "A4", "A5"}));
    // The history has every save, each once.
    QString error;
    EXPECT_EQ(s->history(error).saved().size(), 3u) << error.toStdString();
}
