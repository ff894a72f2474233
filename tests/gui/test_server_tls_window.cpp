// The window on a register of a server on another computer: the title says
// when the connection is not protected, and a server whose certificate is
// not trusted is refused in the error box before the password is asked.
// The tests' own server on 127.0.0.1 is reached as another computer by a
// name of its certificate with hostaddr=127.0.0.1.
#include "Fixture.h"

#include "TestCertificates.h"
#include "TestPostgres.h"
#include "Unit1/FormControls.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"

#include <QLineEdit>
#include <QSettings>
#include <QUrl>

namespace {
const QString ServerName = QStringLiteral("registers.kalvenor.test");
const QString Password = QStringLiteral("парола-1");
} // namespace

TEST_F(FormTest, AServerElsewhereIsCheckedAndTheTitleSaysWhenTheConnectionIsNotProtected)
{
    QString why;
    if (!TestPostgres::available(&why) || !TestCertificates::available(&why))
        GTEST_SKIP() << why.toStdString();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    FormControls::ProgramSettings().clear();
    const TestCertificates certificates({ServerName});
    TestPostgres own;
    own.listenWithTls(certificates.certificateFile(), certificates.keyFile());
    const QString database = own.createDatabase();
    const QString technician = own.createUser(QStringLiteral("tech"), Password);
    {
        const QString uri = own.uri(own.adminUser(), database);
        ServerConnection admin(uri, uri);
        InitServer(admin);
        UploadRegister(admin, QStringLiteral("Зарвелица"), {cp("ISDN^101^r1~1|^Склад|Отдел 1^^^\r\n"), {}, {}, {}});
        GrantRegisterRights(admin, QStringLiteral("Зарвелица"), technician, RegisterRights::Write);
    }
    const auto address = [&](const QString& options) {
        return QStringLiteral("postgresql:///%1?host=%2&hostaddr=127.0.0.1&port=%3&user=%4%5&register=%6")
            .arg(database, ServerName)
            .arg(own.port())
            .arg(technician, options, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Зарвелица"))));
    };
    const auto open = [&](const QString& options, bool password) -> TForm1& {
        if (password)
            Dialogs::queueDialog([](QDialog& d) {
                d.findChild<QLineEdit*>(QStringLiteral("password"))->setText(Password);
                return true;
            });
        form.reset();
        form = std::make_unique<TForm1>(nullptr, address(options));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    };
    const QString title = QStringLiteral("Калвенор АТЦ Зарвелица — %1 на %2").arg(database, ServerName);

    // Checked against the test's authority: the plain title.
    TForm1& checked = open(QStringLiteral("&sslrootcert=") + certificates.authorityFile(), true);
    EXPECT_TRUE(Dialogs::takeBoxesShown().isEmpty());
    EXPECT_EQ(checked.windowTitle(), title);
    ASSERT_EQ(checked.Records.size(), 1u);

    // The address asks for no TLS: it connects, and the title says so.
    TForm1& plain = open(QStringLiteral("&sslmode=disable"), true);
    EXPECT_TRUE(Dialogs::takeBoxesShown().isEmpty());
    EXPECT_EQ(plain.windowTitle(), title + QStringLiteral(" (връзката не е защитена)"));
    ASSERT_EQ(plain.Records.size(), 1u);

    // No authority named: the system's do not know this one. Refused with
    // the host named, no password asked, and the folder's register opens.
    Dialogs::takeShown();
    TForm1& refused = open({}, false);
    const QStringList boxes = Dialogs::takeBoxesShown();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Грешка: Връзката със сървъра"))) << boxes[0].toStdString();
    EXPECT_TRUE(
        boxes[0].contains(QStringLiteral("удостоверението на „%1“ не е издадено от удостоверител").arg(ServerName)))
        << boxes[0].toStdString();
    EXPECT_FALSE(Dialogs::takeShown().join('\n').contains(QStringLiteral("Парола")));
    EXPECT_EQ(refused.windowTitle(), QStringLiteral("Калвенор АТЦ Зарвелица"));
    EXPECT_EQ(refused.Records.size(), 0u);
    form.reset();
}
