// The window on a register kept on the tests' PostgreSQL server: opened by
// its address and from "Отвори", the password asked (and asked again when
// wrong), the title naming the register and its server, a reader's window
// that may not save, another copy's save told by the bar and merged in, and
// switching between a server's register and a file, and a server that
// cannot be reached: the bar, the retries, the save and the close.
#include "Fixture.h"

#ifndef Q_OS_WIN
#include "CutProxy.h"
#endif
#include "TestPostgres.h"
#include "Unit1/FormControls.h"
#include "Unit1/RegisterChangedBar.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

namespace {
const QString Register = QStringLiteral("Зарвелица");
const QString Password = QStringLiteral("парола-1");

std::string line(const char* link, const char* office = "Склад")
{
    return cp("ISDN^") + cp(link) + cp("^r1~1|^") + cp(office) + cp("|Отдел 1^^^");
}

std::string lines(std::initializer_list<const char*> links)
{
    std::string out;
    for (const char* l : links)
        out += line(l) + "\r\n";
    return out;
}

class ServerWindow : public FormTest {
protected:
    QString database, technician, reader;

    void SetUp() override
    {
        FormTest::SetUp();
        QString why;
        if (!TestPostgres::available(&why))
            GTEST_SKIP() << why.toStdString();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
        FormControls::ProgramSettings().clear();
        database = pg().createDatabase();
        ServerConnection admin = adminConnection();
        InitServer(admin);
        UploadRegister(admin, Register, {lines({"101", "102", "103"}), cp("ISDN\r\n"), cp("К4\r\n"), {}});
        UploadRegister(admin, QStringLiteral("Склад"), {lines({"201"}), {}, {}, {}});
        technician = pg().createUser(QStringLiteral("tech"), Password);
        reader = pg().createUser(QStringLiteral("reader"), Password);
        GrantRegisterRights(admin, Register, technician, RegisterRights::Write);
        GrantRegisterRights(admin, Register, reader, RegisterRights::Read);
    }
    void TearDown() override
    {
        form.reset();
        if (!database.isEmpty()) {
            pg().dropDatabase(database);
            pg().dropUser(technician);
            pg().dropUser(reader);
        }
        FormTest::TearDown();
    }

    static TestPostgres& pg() { return TestPostgres::shared(); }
    ServerConnection adminConnection() const
    {
        const QString uri = pg().uri(pg().adminUser(), database);
        return ServerConnection(uri, uri);
    }
    QString address(const QString& user, const QString& name = Register) const
    {
        return pg().uri(user, database) + QStringLiteral("&register=") +
               QString::fromLatin1(QUrl::toPercentEncoding(name));
    }
    // The register's lines as the server has them now.
    std::string onServer()
    {
        ServerConnection admin = adminConnection();
        return DownloadRegister(admin, Register).records;
    }

    // The password dialog's next answer: the text typed, or cancelled.
    static void answerPassword(const std::optional<QString>& typed, QString* asked = nullptr)
    {
        Dialogs::queueDialog([typed, asked](QDialog& d) {
            if (asked)
                *asked = d.findChild<QLabel*>()->text();
            if (!typed)
                return false;
            d.findChild<QLineEdit*>(QStringLiteral("password"))->setText(*typed);
            return true;
        });
    }

    TForm1& startOn(const QString& startRegister)
    {
        form.reset();
        form = std::make_unique<TForm1>(nullptr, startRegister);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }

    QString serverTitle(bool readOnly = false) const
    {
        return QStringLiteral("Калвенор АТЦ Зарвелица — %1 на този компютър").arg(database) +
               (readOnly ? QStringLiteral(" (само за четене)") : QString());
    }

    static int passwordDialogs(const QStringList& shown)
    {
        return int(shown.count(QStringLiteral("Парола за сървъра")));
    }
};

TEST_F(ServerWindow, OpensByAddressWithThePasswordAskedAndSavesToTheServer)
{
    answerPassword(Password);
    TForm1& f = startOn(address(technician));
    EXPECT_EQ(passwordDialogs(Dialogs::takeShown()), 1);
    ASSERT_EQ(f.Records.size(), 3u);
    EXPECT_EQ(cell(2, 1), QStringLiteral("101"));
    EXPECT_EQ(cell(2, 3), QStringLiteral("103"));
    EXPECT_EQ(f.CBtype->Items(), QStringList{QStringLiteral("ISDN")});
    EXPECT_EQ(f.windowTitle(), serverTitle());
    // The password is shown nowhere, not even in the address the window gives.
    EXPECT_FALSE(f.DataFile().contains(Password));

    RecordEdit e;
    e.replace(1, std::string(f.Records[1]), line("102", "Поща"));
    f.ChangeRecords(std::move(e));
    f.Bsave->click();
    EXPECT_EQ(f.Dirty(), 0);
    const std::string saved = line("101") + "\r\n" + line("102", "Поща") + "\r\n" + line("103") + "\r\n";
    EXPECT_EQ(onServer(), saved);

    // "Запази като..." writes a file of it; the register stays the server's.
    Dialogs::queueFileName(path("copy.dat"));
    f.btn_saveas->click();
    EXPECT_EQ(get("copy.dat"), saved);
    EXPECT_EQ(f.windowTitle(), serverTitle());
}

TEST_F(ServerWindow, AWrongPasswordIsAskedAgainAndACancelledOneLeavesTheFolderRegister)
{
    put("Kalvenor.dat", lines({"папка"}));
    QString first, second;
    answerPassword(QStringLiteral("грешна"), &first);
    answerPassword(Password, &second);
    TForm1& f = startOn(address(technician));
    EXPECT_EQ(passwordDialogs(Dialogs::takeShown()), 2);
    EXPECT_TRUE(first.contains(technician)) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("не е приета")));
    EXPECT_TRUE(second.contains(QStringLiteral("Паролата не е приета"))) << second.toStdString();
    EXPECT_EQ(f.Records.size(), 3u);

    // Cancelled: said in the error box, and the folder's register opens.
    answerPassword(std::nullopt);
    TForm1& g = startOn(address(technician));
    const QStringList boxes = Dialogs::takeBoxesShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Грешка: Връзката със сървъра"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("не е дадена парола")));
    EXPECT_EQ(g.windowTitle(), QStringLiteral("Калвенор АТЦ Зарвелица"));
    ASSERT_EQ(g.Records.size(), 1u);
    EXPECT_EQ(cell(2, 1), QStringLiteral("папка"));
}

TEST_F(ServerWindow, AReaderSeesItReadOnlyAndTheServerRefusesItsSaveKeepingTheEdits)
{
    answerPassword(Password);
    TForm1& f = startOn(address(reader));
    for (const QString& box : Dialogs::takeBoxesShown())
        ADD_FAILURE() << box.toStdString();
    EXPECT_EQ(f.windowTitle(), serverTitle(true));
    EXPECT_TRUE(f.Bsave->toolTip().contains(QStringLiteral("само за четене")));
    Dialogs::takeBoxesShown();

    const std::string before = onServer();
    RecordEdit e;
    e.insert(3, line("104"));
    f.ChangeRecords(std::move(e));
    f.Bsave->click();
    const QStringList boxes = Dialogs::takeBoxesShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Грешка: Регистърът „Зарвелица“ на сървъра е само за четене за потребителя %1: "
                                       "сървърът не разрешава промени в него. Нищо не е записано.")
                            .arg(reader));
    // Nothing reached the server; memory keeps the edit and the mark.
    EXPECT_EQ(onServer(), before);
    EXPECT_EQ(f.Dirty(), 1);
    ASSERT_EQ(f.Records.size(), 4u);
    EXPECT_EQ(std::string(f.Records[3]), line("104"));
}

TEST_F(ServerWindow, AnotherCopysSaveShowsTheBarAndMergeBringsTheChangeIn)
{
    answerPassword(Password);
    TForm1& f = startOn(address(technician));
    ASSERT_EQ(f.Records.size(), 3u);
    RecordEdit ours;
    ours.replace(0, std::string(f.Records[0]), line("101", "Поща"));
    f.ChangeRecords(std::move(ours));
    EXPECT_FALSE(f.ChangedBar->isVisible());

    RegisterSession other;
    other.load(other.serverStoreMaker(address(pg().adminUser())));
    RecordEdit theirs;
    theirs.replace(2, std::string(other.records()[2]), line("103", "Болница"));
    other.applyEdit(std::move(theirs));
    ASSERT_EQ(other.save().outcome, RegisterSession::Outcome::Done);

    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ChangedBar->isVisible(); }, 10000));
    EXPECT_EQ(f.ChangedBar->text()->text(), QStringLiteral("Регистърът е променен от друга програма"));
    EXPECT_EQ(std::string(f.Records[2]), line("103"));
    f.ChangedBar->mergeButton()->click();
    EXPECT_FALSE(f.ChangedBar->isVisible());
    EXPECT_EQ(std::string(f.Records[0]), line("101", "Поща"));
    EXPECT_EQ(std::string(f.Records[2]), line("103", "Болница"));
    // Merged in memory, not saved; the save sends ours beside theirs.
    EXPECT_EQ(f.Dirty(), 1);
    f.Bsave->click();
    EXPECT_EQ(f.Dirty(), 0);
    EXPECT_EQ(onServer(), line("101", "Поща") + "\r\n" + line("102") + "\r\n" + line("103", "Болница") + "\r\n");
}

TEST_F(ServerWindow, TheDialogListsWhatTheUserMayReadAndRemembersNoPassword)
{
    put("Kalvenor.dat", lines({"папка"}));
    put("Type.ini", cp("Факс\r\n"));
    TForm1& f = start();
    QStringList listed;
    Dialogs::queueMenuChoice(1);
    Dialogs::queueDialog([&](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("host"))->setText(pg().host());
        d.findChild<QLineEdit*>(QStringLiteral("port"))->setText(QString::number(pg().port()));
        d.findChild<QLineEdit*>(QStringLiteral("database"))->setText(database);
        d.findChild<QLineEdit*>(QStringLiteral("user"))->setText(reader);
        auto* open = d.findChild<QPushButton*>(QStringLiteral("open"));
        EXPECT_FALSE(open->isEnabled());
        d.findChild<QPushButton*>(QStringLiteral("connect"))->click(); // the password dialog, answered below
        auto* list = d.findChild<QListWidget*>(QStringLiteral("registers"));
        for (int i = 0; i < list->count(); ++i)
            listed << list->item(i)->text();
        EXPECT_TRUE(open->isEnabled());
        return true;
    });
    answerPassword(Password);
    f.btn_open->click();
    // The register the reader has rights to, not the other; the password
    // typed while connecting opens it without a second question.
    EXPECT_EQ(listed, QStringList{Register});
    EXPECT_EQ(passwordDialogs(Dialogs::takeShown()), 1);
    EXPECT_EQ(f.windowTitle(), serverTitle(true));
    EXPECT_EQ(f.Records.size(), 3u);

    // The fields come back the next time; no password is in the settings.
    QSettings settings = FormControls::ProgramSettings();
    settings.sync();
    QFile ini(settings.fileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString kept = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(kept.contains(reader)) << kept.toStdString();
    EXPECT_FALSE(kept.contains(Password)) << kept.toStdString();
    QString host;
    Dialogs::queueMenuChoice(1);
    Dialogs::queueDialog([&](QDialog& d) {
        host = d.findChild<QLineEdit*>(QStringLiteral("host"))->text();
        return false;
    });
    f.btn_open->click();
    EXPECT_EQ(host, pg().host());
}

TEST_F(ServerWindow, SwitchesBetweenAServersRegisterAndAFileEitherWayAndAFailedOpenLosesNothing)
{
    put("Kalvenor.dat", lines({"папка"}));
    put("other.dat", lines({"друг", "файл"}));
    put("Type.ini", cp("Факс\r\n"));
    answerPassword(Password);
    TForm1& f = startOn(address(technician));
    ASSERT_EQ(f.Records.size(), 3u);

    // To a file: its records, the start folder's pick lists, the plain title.
    Dialogs::queueMenuChoice(0);
    Dialogs::queueFileName(path("other.dat"));
    f.btn_open->click();
    ASSERT_EQ(f.Records.size(), 2u);
    EXPECT_EQ(cell(2, 1), QStringLiteral("друг"));
    EXPECT_EQ(f.CBtype->Items(), QStringList{QStringLiteral("Факс")});
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Калвенор АТЦ Зарвелица"));
    EXPECT_EQ(f.DataFile(), path("other.dat"));

    // A register the server does not have: said, and the file stays with
    // its unsaved edit.
    RecordEdit e;
    e.insert(2, line("нов"));
    f.ChangeRecords(std::move(e));
    answerPassword(Password);
    EXPECT_FALSE(f.OpenServerRegister(address(technician, QStringLiteral("Няма такъв"))));
    const QStringList boxes = Dialogs::takeBoxesShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("няма регистър „Няма такъв“"))) << boxes[0].toStdString();
    ASSERT_EQ(f.Records.size(), 3u);
    EXPECT_EQ(std::string(f.Records[2]), line("нов"));
    EXPECT_EQ(f.Dirty(), 1);
    EXPECT_EQ(f.DataFile(), path("other.dat"));
    f.Bsave->click();
    EXPECT_EQ(get("other.dat"), lines({"друг", "файл", "нов"}));

    // And back to the server, then to a file again.
    answerPassword(Password);
    ASSERT_TRUE(f.OpenServerRegister(address(technician)));
    EXPECT_EQ(f.Records.size(), 3u);
    EXPECT_EQ(f.CBtype->Items(), QStringList{QStringLiteral("ISDN")});
    EXPECT_EQ(f.windowTitle(), serverTitle());
    EXPECT_EQ(f.Undo->count(), 0);
    ASSERT_TRUE(f.OpenRegisterFile(path("Kalvenor.dat")));
    EXPECT_EQ(f.Records.size(), 1u);
    EXPECT_EQ(cell(2, 1), QStringLiteral("папка"));
}

#ifndef Q_OS_WIN // the proxy forwards to the server's Unix socket
// The register reached through a proxy that the test cuts: the server
// "cannot be reached" until it lets connections through again.
class OfflineWindow : public ServerWindow {
protected:
    void SetUp() override
    {
        ServerWindow::SetUp();
        if (IsSkipped())
            return;
        proxy = std::make_unique<CutProxy>(pg().socketDir(), pg().port());
    }
    QString viaProxy(const QString& name = Register) const
    {
        return QStringLiteral("postgresql:///%1?host=127.0.0.1&port=%2&user=%3&register=%4")
            .arg(database)
            .arg(proxy->port())
            .arg(pg().adminUser(), QString::fromLatin1(QUrl::toPercentEncoding(name)));
    }
    // The window on the register through the proxy, with one record added.
    TForm1& startEdited()
    {
        TForm1& f = startOn(viaProxy());
        RecordEdit e;
        e.insert(3, line("104"));
        f.ChangeRecords(std::move(e));
        return f;
    }
    TForm1& startOffline()
    {
        TForm1& f = startEdited();
        proxy->cutAll();
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.ChangedBar->isVisible() && f.ChangedBar->offline(); }, 20000))
            << "no word that the server is gone";
        return f;
    }
    std::unique_ptr<CutProxy> proxy;
};

// Presses "Отказ" of the progress window as soon as one is shown, with no
// call ending its wait but that (the time limit put off meanwhile).
class PressOtkaz {
public:
    PressOtkaz() : limit_(ServerConnection::callLimit())
    {
        ServerConnection::setCallLimit(std::chrono::minutes(30));
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) {
                    shown = true;
                    p->cancel();
                }
        });
        timer_.start(20);
    }
    ~PressOtkaz() { ServerConnection::setCallLimit(limit_); }
    bool shown = false;

private:
    std::chrono::milliseconds limit_;
    QTimer timer_;
};

TEST_F(OfflineWindow, TheBarSaysOfflineSaveKeepsEverythingAndTheCopyComesBackByItself)
{
    TForm1& f = startOffline();
    EXPECT_TRUE(f.ChangedBar->text()->text().contains(QStringLiteral("Няма връзка със сървъра"))) <<
        f.ChangedBar->text()->text().toStdString();
    EXPECT_TRUE(f.ChangedBar->retryButton()->isVisible());
    EXPECT_FALSE(f.ChangedBar->mergeButton()->isVisible());

    f.Bsave->click();
    const QStringList boxes = Dialogs::takeBoxesShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("не може да бъде достигнат"))) << boxes[0].toStdString();
    ASSERT_EQ(f.Records.size(), 4u);
    EXPECT_EQ(f.Dirty(), 1);
    EXPECT_EQ(f.Undo->count(), 1);
    EXPECT_EQ(onServer(), lines({"101", "102", "103"}));

    // A file, at any time.
    Dialogs::queueFileName(path("offline.dat"));
    f.btn_saveas->click();
    EXPECT_EQ(get("offline.dat"), lines({"101", "102", "103", "104"}));

    // The server back: found by the window's own retries, and saved to.
    f.findChild<QTimer*>(QStringLiteral("serverRetry"))->setInterval(50);
    proxy->letThrough();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.ChangedBar->isVisible(); }, 20000)) << "never back online";
    f.Bsave->click();
    EXPECT_EQ(f.Dirty(), 0);
    EXPECT_EQ(onServer(), lines({"101", "102", "103", "104"}));
}

TEST_F(OfflineWindow, ClosingWhileOfflineAsksAndOffersSaveAs)
{
    TForm1& f = startOffline();
    // Cancel: the window stays, with the edit.
    Dialogs::queueAnswer(Dialogs::Answer::Cancel);
    EXPECT_FALSE(f.close());
    const QStringList asked = Dialogs::takeBoxesShown();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("Запази като"))) << asked[0].toStdString();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.Records.size(), 4u);

    // A cancelled file name is no leave to throw the edit away either.
    Dialogs::queueAnswer(Dialogs::Answer::Yes);
    Dialogs::queueFileName(QString());
    EXPECT_FALSE(f.close());

    Dialogs::queueAnswer(Dialogs::Answer::Yes);
    Dialogs::queueFileName(path("kept.dat"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(get("kept.dat"), lines({"101", "102", "103", "104"}));
    EXPECT_EQ(onServer(), lines({"101", "102", "103"}));
}

TEST_F(OfflineWindow, ASaveTheServerDoesNotAnswerShowsProgressAndOtkazStopsIt)
{
    std::optional<PressOtkaz> otkaz(std::in_place);
    TForm1& f = startEdited();
    proxy->cutAt("INSERT INTO kalvenor.records", CutProxy::Cut::Swallow);
    f.Bsave->click();
    const bool shown = otkaz->shown;
    otkaz.reset();
    EXPECT_TRUE(shown) << "no progress window while the save waited";
    const QStringList boxes = Dialogs::takeBoxesShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("спряно с „Отказ“"))) << boxes[0].toStdString();
    EXPECT_EQ(f.Dirty(), 1);
    EXPECT_FALSE(f.ChangedBar->isVisible());

    f.Bsave->click();
    EXPECT_EQ(f.Dirty(), 0);
    EXPECT_EQ(onServer(), lines({"101", "102", "103", "104"}));
}

TEST_F(OfflineWindow, OpeningAServerThatDoesNotAnswerShowsProgressAndOtkazStopsIt)
{
    TForm1& f = startEdited();
    proxy->holdNew();
    const PressOtkaz otkaz;
    EXPECT_FALSE(f.OpenServerRegister(viaProxy(QStringLiteral("Склад"))));
    EXPECT_TRUE(otkaz.shown) << "no progress window while connecting";
    const QStringList boxes = Dialogs::takeBoxesShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("спряно с „Отказ“"))) << boxes[0].toStdString();
    // The register open before stays, with its edit.
    EXPECT_EQ(f.Records.size(), 4u);
    EXPECT_EQ(f.Dirty(), 1);
}
#endif
} // namespace
