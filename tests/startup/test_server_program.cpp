// The built program's server options run as an administrator and a
// technician run them, against the tests' own PostgreSQL server: what lands
// on the server and back on disk, what is printed, and the exit codes.
#include "PostgresTest.h"

#include "RegisterGenerator.h"
#include "TempTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <string>

namespace {
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

class ServerProgramTest : public PostgresTest, protected TempTree {
protected:
    QByteArray bytesOf(const QString& rel) const
    {
        QFile f(at(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    QStringList filesIn(const QString& rel) const
    {
        return QDir(at(rel)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // This test's database as `user`, naming the register when given.
    QString url(const QString& registerName = {}, const QString& user = {}) const
    {
        QString u = server().uri(user.isEmpty() ? server().adminUser() : user, database());
        if (!registerName.isEmpty())
            u += QStringLiteral("&register=") + QString::fromLatin1(QUrl::toPercentEncoding(registerName));
        return u;
    }

    // The program without a terminal; a password only where given.
    // No display, and no password but the one given.
    QProcessEnvironment environment(const QString& password = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PGPASSWORD", "PGPASSFILE",
                                 "PGSERVICEFILE", "PGSERVICE"})
            env.remove(name);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("PGPASSFILE", at("no-pgpass")); // never the machine's own
        if (!password.isEmpty())
            env.insert("PGPASSWORD", password);
        if (!libpq.isEmpty())
            env.insert("KALVENOR_LIBPQ", libpq);
        return env;
    }
    Finished run(const QStringList& args, const QString& password = {}) const
    {
        QProcess p;
        p.setProcessEnvironment(environment(password));
        p.setWorkingDirectory(tmp.path());
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(KALVENOR_PROGRAM, args);
        EXPECT_TRUE(p.waitForFinished(600000)) << "the program did not exit";
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // The PostgreSQL client library the program is to load, when not the system's.
    QString libpq;

    void initServer()
    {
        const Finished init = run({"--init-server", url()});
        ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    }
    std::string sql(const char* query) const
    {
        PgConnection c = admin();
        PGresult* r = PQexec(c.get(), query);
        const ExecStatusType s = PQresultStatus(r);
        std::string value = s == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK)
            value = std::string("error: ") + PQerrorMessage(c.get());
        PQclear(r);
        return value;
    }
};

// Every byte a record line may hold: all 256 but CR, LF and 0, 0x98 (which
// Windows-1251 leaves undefined) among them.
QByteArray everyByte()
{
    QByteArray line;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            line += char(b);
    return line;
}
} // namespace

// Without its PostgreSQL client library the program still starts and reads a
// register file; reaching a server says which library it could not load.
TEST_F(ServerProgramTest, WithoutLibpqAFileIsReadAndAServerNamesTheLibrary)
{
    initServer();
    put("reg/Kalvenor.dat", "ISDN^1^r1~1|^|^^^\r\n");
    ASSERT_EQ(run({"--upload", at("reg"), url("Проба")}).exitCode, 0);

    libpq = at("no-such-libpq.so.5");
    const Finished file = run({"--check", at("reg")});
    EXPECT_EQ(file.exitCode, 0) << file.err.toStdString();
    EXPECT_TRUE(file.err.startsWith(QString::fromUtf8("Проверка на регистъра: "))) << file.err.toStdString();
    for (const QStringList& args : {QStringList{"--download", url("Проба"), at("back")},
                                    QStringList{"--check", url("Проба")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Finished server = run(args);
        EXPECT_EQ(server.exitCode, 3);
        EXPECT_TRUE(server.err.contains(QString::fromUtf8("не може да зареди библиотеката на PostgreSQL „%1“")
                                            .arg(libpq)))
            << server.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(at("back")));
}

// Up and down again gives the very bytes of each of the register's files,
// and exactly the files that were there.
TEST_F(ServerProgramTest, AnUploadedRegisterDownloadsAsTheSameBytes)
{
    initServer();
    const QByteArray cyrillic = QByteArray("ISDN^104^r12~5|\x8a\x98~3|^\xc7\xe0\xf0\xe2\xe5\xeb\xe8\xf6\xe0|^^^\r\n");
    const struct Case {
        const char* name;
        QByteArray records;
        QByteArray types, names, journal; // "-": no such file
    } cases[] = {
        {"every byte, pick lists and a journal", "ISDN^1^^|^^^\r\n" + everyByte() + "\r\n" + cyrillic,
         "ISDN\r\n\x98\xc0\r\n", "\xd0\xe5\xe3\r\n\r\n",
         "{\"kind\":\"save\",\"text\":\"\\u0417\"}\n{\"kind\":\"outside\"}\n"},
        {"an empty register", "", "", "", "-"},
        {"without pick lists", cyrillic + "LL^7^^|^^^\r\n", "-", "-", "-"},
        {"one pick list, an empty line in it", cyrillic, "-", "\r\n\x98\r\n", "-"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString up = QStringLiteral("up%1").arg(n), down = QStringLiteral("down%1").arg(n);
        const QString name = QStringLiteral("Зарвелица %1").arg(n++);
        put(up + "/Kalvenor.dat", c.records);
        const std::pair<const char*, QByteArray> others[] = {
            {"Type.ini", c.types}, {"RegCab.ini", c.names}, {"Kalvenor.dat.history", c.journal}};
        for (const auto& [file, bytes] : others)
            if (bytes != "-")
                put(up + '/' + file, bytes);
        const Finished upload = run({"--upload", at(up), url(name)});
        ASSERT_EQ(upload.exitCode, 0) << upload.err.toStdString();
        EXPECT_EQ(upload.err, "");
        const Finished download = run({"--download", url(name), at(down)});
        ASSERT_EQ(download.exitCode, 0) << download.err.toStdString();
        EXPECT_EQ(filesIn(down), filesIn(up));
        for (const QString& file : filesIn(up))
            EXPECT_EQ(bytesOf(down + '/' + file), bytesOf(up + '/' + file)) << file.toStdString();
    }
}

// A register of a million lines goes up and comes down whole.
TEST_F(ServerProgramTest, AMillionLinesGoUpAndComeDownTheSame)
{
    initServer();
    ASSERT_TRUE(QDir().mkpath(at("big")));
    GenerateRegister(1000000, at("big"));
    const Finished upload = run({"--upload", at("big/Kalvenor.dat"), url("Голям")});
    ASSERT_EQ(upload.exitCode, 0) << upload.err.toStdString();
    EXPECT_TRUE(upload.out.contains("1000000")) << upload.out.toStdString();
    const Finished download = run({"--download", url("Голям"), at("back")});
    ASSERT_EQ(download.exitCode, 0) << download.err.toStdString();
    EXPECT_EQ(filesIn("back"), filesIn("big"));
    for (const QString& file : filesIn("big"))
        EXPECT_TRUE(bytesOf("back/" + file) == bytesOf("big/" + file)) << file.toStdString();
}

// The register's name is the file's when the address names none; a name
// taken already, a folder without a register and a folder that already
// holds a register's files are refused, writing nothing.
TEST_F(ServerProgramTest, UploadAndDownloadRefuseWhatTheyMayNotDo)
{
    initServer();
    put("reg/Kalvenor-2024.dat", "ISDN^1^^|^^^\r\n");
    const Finished first = run({"--upload", at("reg/Kalvenor-2024.dat"), url()});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(sql("SELECT string_agg(name, ',') FROM kalvenor.registers"), "Kalvenor-2024");
    const Finished again = run({"--upload", at("reg/Kalvenor-2024.dat"), url("Kalvenor-2024")});
    EXPECT_EQ(again.exitCode, 4);
    EXPECT_TRUE(again.err.contains(QString::fromUtf8("вече има регистър „Kalvenor-2024“"))) << again.err.toStdString();

    put("empty/.keep", "");
    const Finished none = run({"--upload", at("empty"), url("Нов")});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_TRUE(none.err.contains(at("empty/Kalvenor.dat"))) << none.err.toStdString();
    EXPECT_EQ(sql("SELECT count(*) FROM kalvenor.registers"), "1");

    put("taken/RegCab.ini", "old\r\n");
    const Finished over = run({"--download", url("Kalvenor-2024"), at("taken")});
    EXPECT_EQ(over.exitCode, 4);
    EXPECT_TRUE(over.err.contains(at("taken/RegCab.ini"))) << over.err.toStdString();
    EXPECT_EQ(filesIn("taken"), QStringList{"RegCab.ini"});
    EXPECT_EQ(bytesOf("taken/RegCab.ini"), "old\r\n");

    const Finished missing = run({"--download", url("Няма го"), at("new")});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(missing.err.contains(QString::fromUtf8("няма регистър „Няма го“"))) << missing.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("new")));
}

// A byte 0 hides the rest of a file from the program: what it reads goes up,
// and it says so on the standard error, as a load says it.
TEST_F(ServerProgramTest, AByteZeroUploadsWhatIsReadAndSaysSo)
{
    initServer();
    put("reg/Kalvenor.dat",
        QByteArray("ISDN^1^r1~1|^|^^^\r\nISDN^2^r1~1|^") + QByteArray(1, '\0') + "|^^^\r\nISDN^3^r1~1|^|^^^\r\n");
    put("reg/Type.ini", QByteArray("ISDN\r\nLL") + QByteArray(1, '\0') + "hidden\r\n");
    const Finished upload = run({"--upload", at("reg"), url("Нули")});
    ASSERT_EQ(upload.exitCode, 0) << upload.err.toStdString();
    EXPECT_TRUE(upload.err.contains(QString::fromUtf8("„%1“ на ред 2 има байт 0").arg(at("reg/Kalvenor.dat"))))
        << upload.err.toStdString();
    EXPECT_TRUE(upload.err.contains(QString::fromUtf8("„%1“ на ред 2 има байт 0").arg(at("reg/Type.ini"))));
    const Finished download = run({"--download", url("Нули"), at("back")});
    ASSERT_EQ(download.exitCode, 0) << download.err.toStdString();
    EXPECT_EQ(bytesOf("back/Kalvenor.dat"), "ISDN^1^r1~1|^|^^^\r\nISDN^2^r1~1|^\r\n");
    EXPECT_EQ(bytesOf("back/Type.ini"), "ISDN\r\nLL");
}

// --init-server again changes nothing; tables of a newer program are refused
// with the reason, and nothing is changed then either.
TEST_F(ServerProgramTest, InitServerTwiceIsFineAndANewerSchemaIsRefused)
{
    const Finished first = run({"--init-server", url()});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, QString::fromUtf8("Таблиците на сървъра са обновени до версия 1.\n"));
    const Finished second = run({"--init-server", url()});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QString::fromUtf8("Таблиците на сървъра са от версия 1; нищо не е променено.\n"));

    ASSERT_EQ(sql("UPDATE kalvenor.schema_version SET version = 7"), "");
    const Finished newer = run({"--init-server", url()});
    EXPECT_EQ(newer.exitCode, 4);
    EXPECT_EQ(newer.err, QString::fromUtf8("kalvenor: Таблиците на сървъра са от по-нова версия на програмата (7, "
                                           "а тази познава до 1). Обновете програмата.\n"));
    EXPECT_EQ(sql("SELECT version FROM kalvenor.schema_version"), "7");
    put("reg/Kalvenor.dat", "ISDN^1^^|^^^\r\n");
    const Finished upload = run({"--upload", at("reg"), url("Проба")});
    EXPECT_EQ(upload.exitCode, 4);
    EXPECT_TRUE(upload.err.contains(QString::fromUtf8("по-нова версия"))) << upload.err.toStdString();
}

// A user given rights to one register reads that one and no other; "none"
// takes them back. A password the server wants is taken from PGPASSWORD
// and, with no terminal to ask on, its absence is told with where to put it.
TEST_F(ServerProgramTest, GrantGivesAUserOneRegisterOnly)
{
    initServer();
    put("a/Kalvenor.dat", "ISDN^1^r1~1|^|^^^\r\n");
    put("b/Kalvenor.dat", "LL^2^r2~2|^|^^^\r\n");
    ASSERT_EQ(run({"--upload", at("a"), url("А")}).exitCode, 0);
    ASSERT_EQ(run({"--upload", at("b"), url("Б")}).exitCode, 0);
    const QString password = QStringLiteral("тайна-42");
    const QString tech = user(password);

    const Finished grant = run({"--grant", url("А"), tech, "read"});
    ASSERT_EQ(grant.exitCode, 0) << grant.err.toStdString();
    const Finished mine = run({"--export", at("a.csv"), url("А", tech)}, password);
    EXPECT_EQ(mine.exitCode, 0) << mine.err.toStdString();
    EXPECT_TRUE(bytesOf("a.csv").contains("ISDN;1;")) << bytesOf("a.csv").toStdString();
    const Finished other = run({"--check", url("Б", tech)}, password);
    EXPECT_EQ(other.exitCode, 3);
    EXPECT_TRUE(other.err.contains(QString::fromUtf8("няма регистър „Б“ или нямате права"))) << other.err.toStdString();
    const Finished write = run({"--grant", url("А", tech), tech, "write"}, password);
    EXPECT_EQ(write.exitCode, 4); // only the administrator gives rights

    const Finished noPassword = run({"--check", url("А", tech)});
    EXPECT_EQ(noPassword.exitCode, 3);
    for (const char* named : {"PGPASSWORD", ".pgpass", "PGSERVICEFILE"})
        EXPECT_TRUE(noPassword.err.contains(named)) << noPassword.err.toStdString();
    EXPECT_FALSE(noPassword.err.contains(password));

    ASSERT_EQ(run({"--grant", url("А"), tech, "none"}).exitCode, 0);
    const Finished gone = run({"--check", url("А", tech)}, password);
    EXPECT_EQ(gone.exitCode, 3);
    const Finished nobody = run({"--grant", url("А"), "никой_такъв", "read"});
    EXPECT_EQ(nobody.exitCode, 4);
    EXPECT_TRUE(nobody.err.contains(QString::fromUtf8("няма потребител „никой_такъв“"))) << nobody.err.toStdString();
}

// --export and --check of a register on the server give what they give of
// the same register in its file, and leave the server as it was.
TEST_F(ServerProgramTest, ExportAndCheckOfAnAddressEqualThoseOfTheFile)
{
    initServer();
    put("reg/Kalvenor.dat", "ISDN^104^r12~5|^\xc7\xe0\xf0\xe2\xe5\xeb\xe8\xf6\xe0|^^^\r\n"
                            "ISDN^105^r12~05|^|^^^\r\n"
                            "LL^0123^^|^=HYPERLINK(1)|^^^\r\n"
                            "LL^7^r1~1|x2~2|^|^^^\r\n");
    ASSERT_EQ(run({"--upload", at("reg"), url("Проверка")}).exitCode, 0);
    const std::string revision = sql("SELECT string_agg(revision::text, ',') FROM kalvenor.registers");

    const Finished fromFile = run({"--export", at("file.csv"), at("reg")});
    const Finished fromServer = run({"--export", at("server.csv"), url("Проверка")});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    ASSERT_EQ(fromServer.exitCode, 0) << fromServer.err.toStdString();
    EXPECT_EQ(bytesOf("server.csv"), bytesOf("file.csv"));
    const Finished checkFile = run({"--check", at("reg")});
    const Finished checkServer = run({"--check", url("Проверка")});
    EXPECT_EQ(checkServer.exitCode, 1);
    EXPECT_EQ(checkServer.out, QString(checkFile.out).replace("Kalvenor.dat:", QString::fromUtf8("Проверка:")));
    EXPECT_EQ(checkServer.err, checkFile.err);
    EXPECT_EQ(sql("SELECT string_agg(revision::text, ',') FROM kalvenor.registers"), revision);
    EXPECT_EQ(sql("SELECT count(*) FROM kalvenor.saves"), "0");
}

// On a terminal the password is asked for in Bulgarian, and what is typed
// is not shown; a wrong one is asked for again. The terminal is a
// pseudo-terminal of util-linux's `script`.
TEST_F(ServerProgramTest, APasswordIsAskedOnTheTerminalWithoutShowingIt)
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        GTEST_SKIP() << "no `script` to give the program a terminal";
    initServer();
    put("a/Kalvenor.dat", "ISDN^1^r1~1|^|^^^\r\n");
    ASSERT_EQ(run({"--upload", at("a"), url("А")}).exitCode, 0);
    const QString password = QStringLiteral("тайна-42");
    const QString tech = user(password);
    ASSERT_EQ(run({"--grant", url("А"), tech, "read"}).exitCode, 0);

    QProcess p;
    p.setProcessEnvironment(environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString command = QStringLiteral("'%1' --check '%2'").arg(KALVENOR_PROGRAM, url("А", tech));
    p.start("script", {"-qec", command, "/dev/null"});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray seen;
    // Each answer only once its question is on the terminal: typed earlier,
    // the terminal would echo it before the program could turn that off.
    const auto answer = [&](const QByteArray& asked, const QString& typed) {
        while (!seen.contains(asked) && p.waitForReadyRead(60000))
            seen += p.readAll();
        ASSERT_TRUE(seen.contains(asked)) << seen.toStdString();
        p.write((typed + "\n").toUtf8());
    };
    answer(QStringLiteral("Парола за „%1“").arg(tech).toUtf8(), QStringLiteral("грешна"));
    answer("Паролата не е приета.", password);
    ASSERT_TRUE(p.waitForFinished(60000));
    seen += p.readAll();
    EXPECT_EQ(p.exitCode(), 0) << seen.toStdString();
    EXPECT_FALSE(seen.contains(password.toUtf8())) << seen.toStdString();
    EXPECT_FALSE(seen.contains("грешна")) << seen.toStdString();
}
