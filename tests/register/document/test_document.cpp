// The register's files through their life: reading, the checks before a
// file is replaced, the backup, and saves that fail part-way. Faults are
// real where the system can make them: a file-size limit in a child process,
// a file the user may not read, a folder without room for a new file.
#include "../FileBytes.h"
#include "../Unprivileged.h"
#include "register/record/Cp1251.h"
#include "register/document/RegisterDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
using Lines = std::vector<std::string>;
using Part = RegisterDocument::Part;

class DocumentTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    RecordStore records;
    RegisterDocument doc{records};

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        doc.setFiles(path("Kalvenor.dat"), path("Type.ini"), path("RegCab.ini"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void put(const QString& name, std::string_view bytes) const { ASSERT_TRUE(PutFile(path(name), bytes)); }
    // Moves the file's modification time on, as a later write would.
    void laterTime(const QString& name) const
    {
        static int step = 0;
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(60 + ++step), QFileDevice::FileModificationTime));
    }
    std::string get(const QString& name) const { return GetFile(path(name)); }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    void load(QStringList* types = nullptr, QStringList* names = nullptr)
    {
        doc.load([&](Part p, std::shared_ptr<PackedLines> lines) {
            if (QStringList* target = p == RegisterDocument::TypesFile ? types : names) {
                target->clear();
                for (size_t i = 0; i < lines->size(); ++i)
                    *target << FromCp1251(lines->at(i));
            }
        });
    }
#ifndef Q_OS_WIN
    // Loads the folder's files in a child process whose writes stop at
    // limit bytes a file, and saves there. Returns the error or "saved".
    std::string saveUnderLimit(rlim_t limit, const std::function<void(RegisterDocument&, RecordStore&)>& save) const;
#endif
    Lines storeLines() const
    {
        Lines out;
        for (size_t i = 0; i < records.size(); ++i)
            out.emplace_back(records.at(i));
        return out;
    }
};

std::string manyLines(int n, size_t width)
{
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += std::to_string(i) + "^" + std::string(width, static_cast<char>('a' + i % 26)) + "^^\r\n";
    return bytes;
}

QStringList itemsOf(int n, size_t width)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << QString::number(i) + QString(static_cast<qsizetype>(width), QLatin1Char('x'));
    return items;
}

// File-size limits, permissions, other users and killed processes are made
// with POSIX calls: those tests run where the system has them.
#ifndef Q_OS_WIN
// Runs work() in a child process whose writes stop at limit bytes a file
// (the size-limit signal ignored, so a write just fails). Returns what the
// child wrote to its pipe.
std::string inChildWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<no pipe>";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        const std::string out = work();
        [[maybe_unused]] const ssize_t w = write(fds[1], out.data(), out.size());
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}
std::string DocumentTest::saveUnderLimit(rlim_t limit,
                                         const std::function<void(RegisterDocument&, RecordStore&)>& save) const
{
    return inChildWithFileSizeLimit(limit, [&]() -> std::string {
        RecordStore store;
        RegisterDocument d(store);
        d.setFiles(path("Kalvenor.dat"), path("Type.ini"), path("RegCab.ini"));
        d.load([](Part, std::shared_ptr<PackedLines>) {});
        try {
            save(d, store);
        } catch (const FileError& e) {
            return e.message().toStdString();
        }
        return "saved";
    });
}
#endif
} // namespace

#ifndef Q_OS_WIN
TEST_F(DocumentTest, AFailedWriteLeavesEveryFileAsItWas)
{
    // The last bytes of a file sit in a write buffer until the end: a limit
    // that falls there must fail the save as surely as one at the start.
    const std::string bigRegister = manyLines(40000, 70); // about 3 MB: beyond the store's 1 MiB buffer
    const std::string smallRegister = manyLines(20, 40);  // under every buffer
    const std::string tinyRegister = "r\r\n";
    struct Case {
        const char* what;
        const std::string* registerBytes;
        int typeItems; // items of about 100 bytes
        rlim_t limit;
        const char* failing;
        bool registerWritten;
    };
    const Case cases[] = {
        {"no write passes", &smallRegister, 3, 0, "Kalvenor.dat", false},
        {"the register's last bytes", &bigRegister, 3, bigRegister.size() - 10, "Kalvenor.dat", false},
        {"the register's first buffer", &bigRegister, 3, 1000, "Kalvenor.dat", false},
        {"a pick list's last bytes", &smallRegister, 2000, 2000 * 102 - 5, "Type.ini", true},
        {"a small pick list", &tinyRegister, 3, 200, "Type.ini", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : entries())
            QFile::remove(path(name));
        put("Kalvenor.dat", "old register\r\n");
        put("Type.ini", "old type\r\n");
        put("RegCab.ini", "old name\r\n");
        const std::string result = saveUnderLimit(c.limit, [&](RegisterDocument& d, RecordStore& store) {
            store.loadBytes(*c.registerBytes);
            d.save(itemsOf(c.typeItems, 100), {"N"});
        });
        EXPECT_NE(
            result.find(QString::fromUtf8("Файлът „%1“ не може да бъде записан.").arg(path(c.failing)).toStdString()),
            std::string::npos)
            << result;
        EXPECT_NE(result.find("по-голям, отколкото системата позволява"), std::string::npos) << result;
        EXPECT_EQ(get("Type.ini"), "old type\r\n");
        EXPECT_EQ(get("RegCab.ini"), "old name\r\n");
        if (c.registerWritten) {
            EXPECT_EQ(get("Kalvenor.dat"), *c.registerBytes);
            EXPECT_EQ(get("Kalvenor.dat.bak"), "old register\r\n");
        } else {
            EXPECT_EQ(get("Kalvenor.dat"), "old register\r\n");
            EXPECT_EQ(entries(), (QStringList{"Kalvenor.dat", "RegCab.ini", "Type.ini"})); // no temporary, no backup
        }
    }

    // The pick-lists panel writes its bytes through the same checks.
    put("Type.ini", "old type\r\n");
    const std::string result = saveUnderLimit(70000, [&](RegisterDocument& d, RecordStore&) {
        d.savePickListBytes(RegisterDocument::TypesFile, std::string(70010, 'x'));
    });
    EXPECT_NE(result.find("по-голям, отколкото системата позволява"), std::string::npos) << result;
    EXPECT_EQ(get("Type.ini"), "old type\r\n");
}
#endif

TEST_F(DocumentTest, WritersPassEveryBufferWithTheExactBytes)
{
    // Files that pass the store's 1 MiB buffer and a pick list's 64 KiB one
    // several times: many short lines with one longer than the buffer, and a
    // few lines that fill it in two or three.
    std::string many = manyLines(30000, 60) + std::string((1 << 20) + 300, 'L') + "\r\n" + manyLines(5000, 10);
    std::string few;
    for (int i = 0; i < 5; ++i)
        few += std::string(600000, static_cast<char>('a' + i)) + "\r\n";
    struct Case {
        const std::string* reg;
        QStringList types;
    };
    const Case cases[] = {{&few, itemsOf(4, 40000)}, {&many, itemsOf(3000, 60)}};
    std::string typeBytes;
    for (const Case& c : cases) {
        put("Kalvenor.dat", *c.reg);
        load();
        EXPECT_EQ(doc.save(c.types, {QString::fromUtf8("Р1"), ""}), "");
        EXPECT_EQ(get("Kalvenor.dat"), *c.reg);
        typeBytes.clear();
        for (const QString& t : c.types)
            typeBytes += t.toStdString() + "\r\n";
        EXPECT_GT(typeBytes.size(), 2u << 16);
        EXPECT_EQ(get("Type.ini"), typeBytes);
    }
    EXPECT_EQ(get("RegCab.ini"), "\xD0\x31\r\n\r\n");
    EXPECT_EQ(doc.savePickListBytes(RegisterDocument::NamesFile, typeBytes + "tail"), "");
    EXPECT_EQ(get("RegCab.ini"), typeBytes + "tail");

    // What the document remembers is what is on disk.
    for (Part p : {RegisterDocument::RegisterFile, RegisterDocument::TypesFile, RegisterDocument::NamesFile})
        EXPECT_EQ(doc.file(p).fingerprint, ReadFingerprint(doc.path(p))) << p;
    const auto& names = doc.file(RegisterDocument::NamesFile).items;
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 3001u);
    EXPECT_EQ(names->at(3000), "tail");
}

TEST_F(DocumentTest, AFileThatWasNotReadIsNeverReplaced)
{
    struct Case {
        const char* what;
        Part failing;
        std::function<void(DocumentTest&)> arrange;
        const char* reason;
    };
    const QString reg = path("Kalvenor.dat"), type = path("Type.ini");
    const Case cases[] = {
        {"the register cannot be opened", RegisterDocument::RegisterFile,
         [reg](DocumentTest& t) {
             t.doc.setReader([reg](const QString& p) -> FileBytes {
                 if (p == reg)
                     throw FileError(FileErrorMessage(FileAct::Open, p, "Permission denied"), p);
                 return ReadFileRaw(p);
             });
         },
         "Permission denied"},
        {"the register is too large for memory", RegisterDocument::RegisterFile,
         [reg](DocumentTest& t) {
             t.doc.setReader([reg](const QString& p) -> FileBytes {
                 if (p == reg)
                     throw std::bad_alloc();
                 return ReadFileRaw(p);
             });
         },
         "Няма достатъчно памет."},
        {"the register is more than the program can hold", RegisterDocument::RegisterFile,
         [reg](DocumentTest& t) {
             t.doc.setReader([reg](const QString& p) -> FileBytes {
                 if (p != reg)
                     return ReadFileRaw(p);
                 FileBytes fake; // refused by its size, before a byte is read
                 fake.data = std::make_unique<char[]>(1);
                 fake.size = RecordStore::MostBytes + 1;
                 return fake;
             });
         },
         "Регистърът е твърде голям за паметта на програмата: 4294901761 байта, а най-много 4294901760."},
#ifndef Q_OS_WIN
        {"a pick list may not be read by this user", RegisterDocument::TypesFile,
         [](DocumentTest& t) { chmod(t.path("Type.ini").toLocal8Bit().constData(), 0); }, "Нямате права"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : entries())
            QFile::remove(path(name));
        put("Kalvenor.dat", "a^1^^|^^^\r\nb^2^^|^^^\r\n");
        put("Type.ini", "T1\r\nT2\r\n");
        put("RegCab.ini", "R1\r\n");
#ifndef Q_OS_WIN
        // Open to everyone, so that only what the case takes away is missing.
        chmod(dir.path().toLocal8Bit().constData(), 0777);
        for (const QString& name : entries())
            chmod(QFile::encodeName(path(name)).constData(), 0666);
#endif
        doc.setFiles(reg, type, path("RegCab.ini"));
        doc.setReader(ReadFileRaw);
        records.clear();
        c.arrange(*this);

        QStringList types;
        QString message;
        {
            Unprivileged user;
            try {
                load(&types);
                ADD_FAILURE() << "no error";
            } catch (const FileError& e) {
                EXPECT_TRUE(e.message().contains(doc.path(c.failing))) << e.what();
                EXPECT_TRUE(e.message().contains(c.reason)) << e.what();
            }
            records.append("new^3^^|^^^");
            message = doc.save({"new type"}, {"new name"});
        }
        // Nothing from the failing file on is replaced; what was read before it is written.
        EXPECT_TRUE(message.contains(doc.path(c.failing))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
        EXPECT_TRUE(message.contains(path("RegCab.ini"))) << message.toStdString();
        EXPECT_EQ(get("Type.ini"), "T1\r\nT2\r\n");
        EXPECT_EQ(get("RegCab.ini"), "R1\r\n");
        if (c.failing == RegisterDocument::RegisterFile) {
            EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\nb^2^^|^^^\r\n");
            EXPECT_TRUE(message.contains(QString::fromUtf8("„Запази като...“"))) << message.toStdString();
            EXPECT_EQ(doc.savePickListBytes(RegisterDocument::NamesFile, "x"),
                      QString::fromUtf8("Файлът „%1“ не е записан, защото не беше прочетен и данните в него биха "
                                        "се загубили. Четенето спря преди него, при грешката във файла „%2“.")
                          .arg(path("RegCab.ini"), doc.path(c.failing)));
            EXPECT_EQ(get("RegCab.ini"), "R1\r\n");

            // Save as puts the register in a new file, which Save then uses.
            EXPECT_EQ(doc.saveAs(path("saved.dat")), "");
            EXPECT_EQ(doc.path(RegisterDocument::RegisterFile), path("saved.dat"));
            records.append("more^4^^|^^^");
            doc.save({}, {});
            EXPECT_EQ(get("saved.dat"), "new^3^^|^^^\r\nmore^4^^|^^^\r\n");
            EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\nb^2^^|^^^\r\n");
        } else {
            EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\nb^2^^|^^^\r\nnew^3^^|^^^\r\n");
            EXPECT_TRUE(types.isEmpty());
        }
    }
}

TEST_F(DocumentTest, OpeningAnotherRegisterMakesItTheOneSaved)
{
    put("Kalvenor.dat", "a\r\n");
    doc.setReader([](const QString& p) -> FileBytes {
        throw FileError(FileErrorMessage(FileAct::Open, p, "Permission denied"), p);
    });
    EXPECT_THROW(load(), FileError);
    doc.setReader(ReadFileRaw);
    put("other.dat", "b\nc");
    doc.open(path("other.dat"));
    EXPECT_EQ(storeLines(), (Lines{"b", "c"}));
    EXPECT_EQ(doc.path(RegisterDocument::RegisterFile), path("other.dat"));
    EXPECT_EQ(doc.save({}, {}), ""); // the pick lists that were never read do not exist: made new
    EXPECT_EQ(get("other.dat"), "b\r\nc\r\n");
    EXPECT_EQ(get("other.dat.bak"), "b\nc");
    EXPECT_EQ(get("Kalvenor.dat"), "a\r\n");

    // A failed open changes nothing.
    EXPECT_THROW(doc.open(path("none.dat")), FileError);
    EXPECT_EQ(doc.path(RegisterDocument::RegisterFile), path("other.dat"));
    EXPECT_EQ(storeLines(), (Lines{"b", "c"}));
}

TEST_F(DocumentTest, AByteZeroIsReportedAndTheWholeFileKeptForGood)
{
    std::string bytes = manyLines(10, 5);
    bytes += "line11";
    bytes += '\0';
    const std::string tail = "rest of 11\r\n" + manyLines(1989, 5);
    bytes += tail;
    put("Kalvenor.dat", bytes);
    load();
    EXPECT_EQ(records.size(), 11u);
    EXPECT_EQ(records.at(10), "line11");
    const QStringList notices = doc.takeNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(path("Kalvenor.dat"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QString::fromUtf8("ред 11"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QString::number(tail.size()) + QString::fromUtf8(" байта")))
        << notices[0].toStdString();
    EXPECT_TRUE(doc.takeNotices().isEmpty());
    EXPECT_EQ(entries(), QStringList{"Kalvenor.dat"}); // reading alone makes no file

    // The first save keeps the whole file under the name the notice gave.
    EXPECT_EQ(doc.save({}, {}), "");
    const QStringList kept = QDir(dir.path()).entryList({"Kalvenor.dat.original-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(notices[0].contains(QString::fromUtf8("„%1“").arg(path(kept[0])))) << notices[0].toStdString();
    EXPECT_EQ(get(kept[0]), bytes);

    // Quit and start again: the register now ends where the byte 0 stood,
    // and neither this run's saves nor its backups replace the kept file.
    // Saves that change nothing leave the backup alone.
    RecordStore again;
    RegisterDocument restarted{again};
    restarted.setFiles(path("Kalvenor.dat"), path("Type.ini"), path("RegCab.ini"));
    restarted.load([](Part, const auto&) {});
    EXPECT_TRUE(restarted.takeNotices().isEmpty());
    for (int save = 0; save < 2; ++save)
        EXPECT_EQ(restarted.save({}, {}), "");
    EXPECT_EQ(get("Kalvenor.dat.bak"), bytes);
    again.append("line12");
    EXPECT_EQ(restarted.save({}, {}), "");
    EXPECT_EQ(get("Kalvenor.dat.bak"), manyLines(10, 5) + "line11\r\n");
    EXPECT_EQ(get(kept[0]), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList({"Kalvenor.dat.original-*"}, QDir::Files), kept);

    // Where the byte 0 stands.
    struct Case {
        std::string text;
        size_t line, after;
    };
    const Case cases[] = {{std::string("\0", 1), 1, 0},
                          {std::string("a\r\n\0bc", 6), 2, 2},
                          {std::string("a\rb\0", 4), 2, 0},
                          {"no zero", 0, 0}};
    for (const Case& c : cases) {
        const HiddenTail t = FindHiddenTail(c.text);
        EXPECT_EQ(t.line, c.line) << c.text;
        EXPECT_EQ(t.bytes, c.after) << c.text;
    }
}

TEST_F(DocumentTest, EachSaveKeepsTheFileItReplaces)
{
    put("Kalvenor.dat", "v1\r\n");
    load();
    records.replace(0, "v2");
    EXPECT_EQ(doc.save({}, {}), "");
    EXPECT_EQ(get("Kalvenor.dat.bak"), "v1\r\n");
    records.replace(0, "v3");
    EXPECT_EQ(doc.save({}, {}), "");
    EXPECT_EQ(get("Kalvenor.dat"), "v3\r\n");
    EXPECT_EQ(get("Kalvenor.dat.bak"), "v2\r\n");
    EXPECT_FALSE(QFile::exists(path("Type.ini.bak"))); // only the register keeps one

    // Where no backup can be made the save goes on without it, and leaves no trace.
    QFile::remove(path("Kalvenor.dat.bak"));
    QDir(dir.path()).mkdir("Kalvenor.dat.bak");
    records.replace(0, "v4");
    EXPECT_EQ(doc.save({}, {}), "");
    EXPECT_EQ(get("Kalvenor.dat"), "v4\r\n");
    EXPECT_EQ(entries(),
              (QStringList{"Kalvenor.dat", "Kalvenor.dat.bak", "Kalvenor.dat.history", "RegCab.ini", "Type.ini"}));
}

#ifndef Q_OS_WIN
// A save that would write the bytes a file already holds leaves that file,
// and so the previous version in its backup, alone: a second "Запази" with
// nothing changed, and the retry after a pick list's file could not be written.
TEST_F(DocumentTest, ASaveOfUnchangedBytesKeepsThePreviousVersion)
{
    const auto inode = [this](const QString& name) {
        struct stat st {};
        return ::stat(QFile::encodeName(path(name)).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    for (const bool listFails : {false, true}) {
        SCOPED_TRACE(listFails ? "a pick list failed, then retried" : "saved twice");
        QDir(path("lists")).removeRecursively();
        for (const QString& name : entries())
            QFile::remove(path(name));
        put("Kalvenor.dat", "a^1^^\r\nb^2^^\r\nc^3^^\r\n");
        put("Type.ini", "T\r\n");
        doc.setFiles(path("Kalvenor.dat"), path("Type.ini"), path("lists/RegCab.ini"));
        if (!listFails)
            QDir(dir.path()).mkdir("lists");
        load();
        records.erase(1);
        if (listFails) {
            EXPECT_THROW(doc.save({"T", "U"}, {"N"}), FileError); // no folder for RegCab.ini yet
            QDir(dir.path()).mkdir("lists");
        } else {
            EXPECT_EQ(doc.save({"T", "U"}, {"N"}), "");
        }
        EXPECT_EQ(get("Kalvenor.dat.bak"), "a^1^^\r\nb^2^^\r\nc^3^^\r\n");
        const ino_t registerFile = inode("Kalvenor.dat"), typesFile = inode("Type.ini");
        const std::string journal = get("Kalvenor.dat.history");

        EXPECT_EQ(doc.save({"T", "U"}, {"N"}), "");
        EXPECT_EQ(get("Kalvenor.dat"), "a^1^^\r\nc^3^^\r\n");
        EXPECT_EQ(get("Kalvenor.dat.bak"), "a^1^^\r\nb^2^^\r\nc^3^^\r\n");
        EXPECT_EQ(get("Type.ini"), "T\r\nU\r\n");
        EXPECT_EQ(get("lists/RegCab.ini"), "N\r\n");
        EXPECT_EQ(inode("Kalvenor.dat"), registerFile) << "the register was written again";
        EXPECT_EQ(inode("Type.ini"), typesFile) << "Type.ini was written again";
        EXPECT_EQ(get("Kalvenor.dat.history"), journal) << "a save that wrote nothing has no history entry";
        // What is known is still what is on disk: the next change saves as usual.
        records.erase(0);
        EXPECT_EQ(doc.save({"T", "U"}, {"N"}), "");
        EXPECT_EQ(get("Kalvenor.dat"), "c^3^^\r\n");
        EXPECT_EQ(get("Kalvenor.dat.bak"), "a^1^^\r\nc^3^^\r\n");
    }
}
#endif

TEST_F(DocumentTest, FoldersThatRefuseTheSave)
{
    records.append("r");
    try {
        records.saveFile(path("gone/Kalvenor.dat"));
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(path("gone"))) << e.what();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("не съществува"))) << e.what();
    }

#ifndef Q_OS_WIN
    // A folder that takes no new file, holding a register that may be written.
    const QString ro = path("ro");
    QDir(dir.path()).mkdir("ro");
    put("ro/Kalvenor.dat", "old\r\n");
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    chmod(QFile::encodeName(ro + "/Kalvenor.dat").constData(), 0666);
    chmod(QFile::encodeName(ro).constData(), 0555);
    {
        Unprivileged user;
        try {
            records.saveFile(ro + "/Kalvenor.dat", Backup::Keep);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8("не позволява да се направи нов файл"))) << e.what();
            EXPECT_TRUE(e.message().contains(ro)) << e.what();
        }
    }
    chmod(QFile::encodeName(ro).constData(), 0755);
    EXPECT_EQ(get("ro/Kalvenor.dat"), "old\r\n");
    EXPECT_EQ(QDir(ro).entryList(QDir::Files | QDir::Hidden), QStringList{"Kalvenor.dat"});
#endif
}

TEST_F(DocumentTest, AFileThatGrowsWhileReadIsReadToItsEnd)
{
    put("Kalvenor.dat", manyLines(1000, 50));
    QFile file(path("Kalvenor.dat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 sizeAtOpen = file.size();
    // Another program appends meanwhile.
    {
        QFile writer(path("Kalvenor.dat"));
        ASSERT_TRUE(writer.open(QIODevice::Append));
        writer.write(QByteArray::fromStdString(manyLines(3000, 50)));
    }
    const FileBytes got = ReadToEnd(file, sizeAtOpen, path("Kalvenor.dat"));
    EXPECT_EQ(got.view(), get("Kalvenor.dat"));
    EXPECT_GT(got.size, static_cast<size_t>(sizeAtOpen));
}

#ifndef Q_OS_WIN
TEST_F(DocumentTest, AKilledSaveLeavesTheOldFileOrTheNew)
{
    const std::string a = manyLines(60000, 40), b = manyLines(50000, 55);
    put("Kalvenor.dat", a);
    for (int round = 0; round < 6; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            RecordStore store;
            for (int i = 0;; ++i) {
                store.loadBytes(i % 2 ? a : b);
                store.saveFile(path("Kalvenor.dat"), Backup::Keep);
            }
        }
        usleep(static_cast<useconds_t>(20000 + round * 37000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string now = get("Kalvenor.dat");
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}
#endif

// The check before a save: the register file as another program left it,
// merged with the register in memory. Each case: the file as read, an edit
// made in memory, the file as written meanwhile by someone else; then what
// memory holds after the merge and how many conflicts were asked about.
TEST_F(DocumentTest, ChangesOnDiskAreMergedIntoMemory)
{
    struct Case {
        const char* name;
        std::string read, disk;
        std::function<void(RecordStore&)> ours;
        size_t conflicts;
        Lines merged; // with "mine" for each conflict
        bool theirsEmpty = false;
    };
    const std::string abc = "a^1^^\r\nb^2^^\r\nc^3^^\r\n";
    const std::vector<Case> cases = {
        {"appended on disk, deleted here",
         abc,
         abc + "x^^^\r\ny^^^\r\n",
         [](RecordStore& r) { r.erase(1); },
         0,
         {"a^1^^", "c^3^^", "x^^^", "y^^^"}},
        {"changed at different places",
         abc,
         "A^1^^\r\nb^2^^\r\nc^3^^\r\n",
         [](RecordStore& r) { r.replace(2, "C^3^^"); },
         0,
         {"A^1^^", "b^2^^", "C^3^^"}},
        // One side untouched: the other is taken as it stands, with the runs the merge found.
        {"changed on disk only",
         abc,
         "a^1^^\r\nB^2^^\r\nx^^^\r\n",
         [](RecordStore&) {},
         0,
         {"a^1^^", "B^2^^", "x^^^"}},
        {"changed here only, the file's line ends rewritten",
         abc,
         "a^1^^\nb^2^^\nc^3^^\n",
         [](RecordStore& r) { r.erase(0); },
         0,
         {"b^2^^", "c^3^^"}},
        {"same change both sides",
         abc,
         "a^1^^\r\nB^2^^\r\nc^3^^\r\n",
         [](RecordStore& r) { r.replace(1, "B^2^^"); },
         0,
         {"a^1^^", "B^2^^", "c^3^^"}},
        {"changed here, deleted on disk",
         abc,
         "a^1^^\r\nc^3^^\r\n",
         [](RecordStore& r) { r.replace(1, "B^2^^"); },
         1,
         {"a^1^^", "B^2^^", "c^3^^"}},
        {"file emptied", abc, "", [](RecordStore& r) { r.append("d^4^^"); }, 0, {"d^4^^"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("Kalvenor.dat", c.read);
        load();
        c.ours(records);
        const Lines before = storeLines();
        put("Kalvenor.dat", c.disk);
        laterTime("Kalvenor.dat"); // a write of the same size within the same millisecond is not seen
        std::unique_ptr<OutsideChange> change = doc.checkOutside();
        ASSERT_TRUE(change);
        EXPECT_EQ(change->conflicts().size(), c.conflicts);
        EXPECT_EQ(change->theirsEmpty(), c.theirsEmpty);
        const RecordEdit edit = change->edit(std::vector<MergeChoice>(c.conflicts, MergeChoice::Mine));
        edit.apply(records);
        EXPECT_EQ(storeLines(), c.merged);
        edit.revert(records); // one step that undoes cleanly
        EXPECT_EQ(storeLines(), before);
        edit.apply(records);
        doc.mergedIn(*change);
        EXPECT_FALSE(doc.checkOutside()) << "the file as merged is now what was read";
        doc.save({}, {});
        EXPECT_EQ(get("Kalvenor.dat"), [&] {
            std::string s;
            for (const std::string& l : c.merged)
                s += l + "\r\n";
            return s;
        }());
        EXPECT_FALSE(doc.checkOutside()) << "our own save is no outside change";
    }
}

TEST_F(DocumentTest, AnUnchangedFileIsNotReadAgain)
{
    put("Kalvenor.dat", "a^^^\r\n");
    load();
    records.append("b^^^");
    EXPECT_FALSE(doc.checkOutside());
    // The same bytes written again with a new time: read once, no change.
    laterTime("Kalvenor.dat");
    EXPECT_FALSE(doc.checkOutside());
    // A file that cannot be read now throws, and nothing is merged. Its time
    // is set apart from the last one, so that the size and time tell the
    // change however fast the test runs.
    put("Kalvenor.dat", "z^^^\r\n");
    laterTime("Kalvenor.dat");
    doc.setReader([](const QString& p) -> FileBytes { throw FileError(QStringLiteral("no"), p); });
    EXPECT_THROW(doc.checkOutside(), FileError);
}

TEST_F(DocumentTest, PickListsChangedOnDiskMergeAsLists)
{
    put("Type.ini", "A\r\nB\r\nC\r\n");
    QStringList types;
    load(&types);
    EXPECT_EQ(doc.pickListWithOutside(Part::TypesFile, {"A", "B", "C", "Mine"}), (QStringList{"A", "B", "C", "Mine"}));
    put("Type.ini", "A\r\nC\r\nTheirs\r\n");
    laterTime("Type.ini");
    const QStringList merged = doc.pickListWithOutside(Part::TypesFile, {"A", "B", "C", "Mine"});
    EXPECT_TRUE(merged.contains("Mine") && merged.contains("Theirs") && !merged.contains("B"))
        << merged.join(",").toStdString();
    EXPECT_EQ(merged.size(), 4);

    // What was saved is what later changes are merged against: an item
    // deleted here stays deleted, one added outside arrives.
    ASSERT_EQ(doc.save(merged, {}), "");
    put("Type.ini", get("Type.ini") + "New\r\n");
    laterTime("Type.ini");
    QStringList mine = merged;
    mine.removeAll("Mine");
    const QStringList again = doc.pickListWithOutside(Part::TypesFile, mine);
    EXPECT_EQ(again, mine + QStringList{"New"});
}
