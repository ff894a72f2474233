// What a save asks of the system and what it leaves on disk: which folder is
// flushed and when, a flush that fails, a register that is a symbolic link,
// and the reason each common failure gives, as the user who meets it.
#include "../FileBytes.h"
#include "register/files/Files.h"
#include "register/document/RegisterDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iostream>

#ifndef Q_OS_WIN
#include <csignal>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {
using Part = RegisterDocument::Part;

// Puts the system's flushes back when the test ends.
class FlushSeam {
public:
    FlushSeam() : saved_(SaveFlushes()) {}
    ~FlushSeam() { SaveFlushes() = saved_; }
    const DiskFlushes& real() const { return saved_; }

private:
    DiskFlushes saved_;
};

class SavePathTest : public ::testing::Test {
public:
    QTemporaryDir dir;
    RecordStore records;
    RegisterDocument doc{records};

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    void put(const QString& name, std::string_view bytes) const
    {
        QDir(dir.path()).mkpath(QFileInfo(path(name)).path());
        ASSERT_TRUE(PutFile(path(name), bytes));
    }
    std::string get(const QString& name) const { return GetFile(path(name)); }
    QStringList entries(const QString& folder = {}) const
    {
        return QDir(folder.isEmpty() ? dir.path() : path(folder))
            .entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    void useFiles(const QString& reg, const QString& types, const QString& names)
    {
        doc.setFiles(path(reg), path(types), path(names));
        doc.load([](Part, std::shared_ptr<PackedLines>) {});
    }
};
} // namespace

// Every save flushes the folder the file was renamed in, once, after the
// rename: a power cut then cannot take the new name back.
TEST_F(SavePathTest, EachSaveFlushesTheFoldersItRenamedIn)
{
    FlushSeam seam;
    QStringList flushed;
    std::vector<std::string> registerAtFlush;
    QString watched;
    SaveFlushes().folder = [&](const QString& folder) {
        flushed << folder;
        registerAtFlush.push_back(GetFile(watched));
        seam.real().folder(folder);
    };

    // The three files in one folder: one flush, of that folder, once the
    // register has its new bytes.
    put("Kalvenor.dat", "old\r\n");
    watched = path("Kalvenor.dat");
    useFiles("Kalvenor.dat", "Type.ini", "RegCab.ini");
    records.replace(0, "new");
    EXPECT_EQ(doc.save({"T"}, {"N"}), "");
    EXPECT_EQ(flushed, QStringList{dir.path()});
    EXPECT_EQ(registerAtFlush, std::vector<std::string>{"new\r\n"});

    // The register in one folder, the pick lists in another: each once.
    flushed.clear();
    registerAtFlush.clear();
    put("a/Kalvenor.dat", "old\r\n");
    watched = path("a/Kalvenor.dat");
    QDir(dir.path()).mkpath("b");
    useFiles("a/Kalvenor.dat", "b/Type.ini", "b/RegCab.ini");
    records.replace(0, "newer");
    EXPECT_EQ(doc.save({"T"}, {"N"}), "");
    ASSERT_EQ(flushed, (QStringList{path("a"), path("b")}));
    EXPECT_EQ(registerAtFlush.front(), "newer\r\n");

    // A file written on its own (the pick-lists panel) flushes its folder at once.
    flushed.clear();
    watched = path("b/Type.ini");
    EXPECT_EQ(doc.savePickListBytes(RegisterDocument::TypesFile, "X\r\n"), "");
    ASSERT_EQ(flushed, QStringList{path("b")});
    EXPECT_EQ(registerAtFlush.back(), "X\r\n");
}

// A disk that refuses the bytes only at the flush: the save fails with the
// system's reason, and the register, its backup and the folder are as they were.
TEST_F(SavePathTest, AFailedFlushFailsTheSaveAndLeavesTheOldFile)
{
    const std::string old = "a^1^^|^^^\r\nb^2^^|^^^\r\n";
    put("Kalvenor.dat", old);
    put("Kalvenor.dat.bak", "older\r\n");
    useFiles("Kalvenor.dat", "Type.ini", "RegCab.ini");
    records.replace(1, "changed");

    // An error the program has no words of its own for: an I/O error, or on
    // Windows (whose codes the flush reports) error 23, a data error.
#ifdef Q_OS_WIN
    constexpr int Unexplained = 23;
#else
    constexpr int Unexplained = EIO;
#endif
    FlushSeam seam;
    int flushes = 0;
    SaveFlushes().file = [&](QFileDevice&) {
        ++flushes;
        return Unexplained;
    };
    try {
        doc.save({}, {});
        ADD_FAILURE() << "the save reported success";
    } catch (const FileError& e) {
        EXPECT_TRUE(
            e.message().startsWith(QString::fromUtf8("Файлът „%1“ не може да бъде записан.").arg(path("Kalvenor.dat"))))
            << e.what();
        EXPECT_TRUE(e.message().contains(qt_error_string(Unexplained))) << e.what();
    }
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(get("Kalvenor.dat"), old);
    EXPECT_EQ(get("Kalvenor.dat.bak"), "older\r\n");
    EXPECT_EQ(entries(), (QStringList{"Kalvenor.dat", "Kalvenor.dat.bak"}));

    // With the disk taking the bytes again, the same save goes through.
    SaveFlushes() = seam.real();
    EXPECT_EQ(doc.save({}, {}), "");
    EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\nchanged\r\n");
    EXPECT_EQ(get("Kalvenor.dat.bak"), old);
}

#ifndef Q_OS_WIN
// Kalvenor.dat is a link to a register kept elsewhere: the save writes the
// file it names and keeps that file's previous version beside it; the link
// stays a link.
TEST_F(SavePathTest, ARegisterThatIsALinkStaysALinkAndKeepsItsPreviousVersion)
{
    put("shared/Reg.dat", "v1\r\n");
    ASSERT_EQ(::symlink("shared/Reg.dat", QFile::encodeName(path("Kalvenor.dat")).constData()), 0);
    FlushSeam seam;
    QStringList flushed;
    SaveFlushes().folder = [&](const QString& folder) { flushed << folder; };

    useFiles("Kalvenor.dat", "Type.ini", "RegCab.ini");
    for (const char* next : {"v2", "v3"}) {
        records.replace(0, next);
        EXPECT_EQ(doc.save({}, {}), "");
    }
    const QFileInfo link(path("Kalvenor.dat"));
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(link.symLinkTarget(), path("shared/Reg.dat"));
    EXPECT_EQ(get("shared/Reg.dat"), "v3\r\n");
    EXPECT_EQ(get("shared/Reg.dat.bak"), "v2\r\n");
    EXPECT_FALSE(QFileInfo(path("shared/Reg.dat.bak")).isSymbolicLink());
    EXPECT_EQ(BackupName(path("Kalvenor.dat")), path("shared/Reg.dat.bak"));
    EXPECT_EQ(entries(), (QStringList{"Kalvenor.dat", "RegCab.ini", "Type.ini"})); // no second link
    // The history lives beside the backup, next to the file the link names.
    EXPECT_EQ(entries("shared"), (QStringList{"Reg.dat", "Reg.dat.bak", "Reg.dat.history"}));
    // The rename happened in the folder of the file named: that one is
    // flushed (the second time alone: the pick lists were written already).
    EXPECT_EQ(flushed, (QStringList{path("shared"), dir.path(), path("shared")}));
}

// Why a save or a read failed, as the user meets it: the one real cause,
// in Bulgarian. Each case runs in a child process as a user without
// privileges (root would be let through where the user is not); the child
// takes on that user as setpriv --reuid=nobody --regid=nogroup --clear-groups
// does.
TEST_F(SavePathTest, EachFailureNamesItsRealCause)
{
    const bool root = geteuid() == 0;
    const QString tmpfs = path("small-disk");
    struct Case {
        const char* what;
        std::function<void(SavePathTest&)> arrange;
        std::function<void(SavePathTest&)> act; // in the child
        const char* says;
        const char* neverSays;
        bool needsRoot;
    };
    const std::string old = "old\r\n";
    auto save = [](const QString& file) {
        return [file](SavePathTest&) { WriteBytesFile(file, std::string(200000, 'x'), Backup::Keep); };
    };
    const Case cases[] = {
        {"a read-only file in a writable folder",
         [&](SavePathTest& t) {
             t.put("f.dat", old);
             chmod(QFile::encodeName(t.path("f.dat")).constData(), 0444);
         },
         save(path("f.dat")), "Файлът „%1“ не може да бъде създаден. Файлът е само за четене.", "Папката", false},
        {"a writable file in a read-only folder",
         [&](SavePathTest& t) {
             t.put("ro/f.dat", old);
             chmod(QFile::encodeName(t.path("ro/f.dat")).constData(), 0666);
             chmod(QFile::encodeName(t.path("ro")).constData(), 0555);
         },
         save(path("ro/f.dat")),
         "Файлът „%1“ не може да бъде създаден. Папката „%2“ не позволява да се направи нов файл в нея.",
         "само за четене", false},
        {"a folder that is not there", [](SavePathTest&) {}, save(path("gone/f.dat")),
         "Файлът „%1“ не може да бъде създаден. Папката „%2“ не съществува.", "Системата", false},
        {"a file this user may not read",
         [&](SavePathTest& t) {
             t.put("f.dat", old);
             chmod(QFile::encodeName(t.path("f.dat")).constData(), 0);
         },
         [&](SavePathTest& t) { ReadFileRaw(t.path("f.dat")); },
         "Файлът „%1“ не може да бъде отворен. Нямате права за достъп до него.", "Системата", false},
        {"a file that is not there", [](SavePathTest&) {}, [&](SavePathTest& t) { ReadFileRaw(t.path("f.dat")); },
         "Файлът „%1“ не може да бъде отворен. Файлът не съществува.", "Системата", false},
        {"a file of another user, not to be written by this one",
         [&](SavePathTest& t) {
             t.put("f.dat", old);
             chmod(QFile::encodeName(t.path("f.dat")).constData(), 0644);
         },
         save(path("f.dat")), "Файлът „%1“ не може да бъде създаден. Нямате права за достъп до него.", "само за четене",
         false},
        {"a size limit",
         [&](SavePathTest& t) {
             t.put("f.dat", old);
             chmod(QFile::encodeName(t.path("f.dat")).constData(), 0666);
         },
         [&](SavePathTest& t) {
             const rlimit limit{100000, 100000};
             setrlimit(RLIMIT_FSIZE, &limit);
             signal(SIGXFSZ, SIG_IGN);
             save(t.path("f.dat"))(t);
         },
         "Файлът „%1“ не може да бъде записан. Файлът става по-голям, отколкото системата позволява.", "Системата",
         false},
        {"a full disk",
         [&](SavePathTest& t) {
             ASSERT_TRUE(QDir().mkpath(tmpfs));
             ASSERT_EQ(mount("tmpfs", QFile::encodeName(tmpfs).constData(), "tmpfs", 0, "size=64k,mode=0777"), 0);
             ASSERT_TRUE(PutFile(tmpfs + "/f.dat", old));
             chmod(QFile::encodeName(tmpfs + "/f.dat").constData(), 0666);
             (void)t;
         },
         save(tmpfs + "/f.dat"), "Файлът „%1“ не може да бъде записан. На диска няма свободно място.", "Системата",
         true},
    };
    const QString files[] = {path("f.dat"), path("ro/f.dat"), path("gone/f.dat"), path("f.dat"),
                             path("f.dat"), path("f.dat"),    path("f.dat"),      tmpfs + "/f.dat"};
    chmod(QFile::encodeName(dir.path()).constData(), 0777); // the child's user works in the test's folder
    int n = 0;
    for (const Case& c : cases) {
        const QString file = files[n++];
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            std::cout << "skipped, needs root to make a small disk: " << c.what << "\n";
            continue;
        }
        c.arrange(*this);
        if (HasFatalFailure())
            return;
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            const gid_t nogroup = 65534;
            if (root && (setgroups(0, nullptr) != 0 || setresgid(nogroup, nogroup, nogroup) != 0 ||
                         setresuid(65534, 65534, 65534) != 0))
                _exit(3);
            std::string message = "no error";
            try {
                c.act(*this);
            } catch (const FileError& e) {
                message = e.message().toStdString();
            }
            (void)!write(out[1], message.data(), message.size());
            _exit(0);
        }
        close(out[1]);
        std::string got;
        char buffer[4096];
        for (ssize_t k; (k = read(out[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, size_t(k));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not become nobody";
        const QString message = QString::fromStdString(got);
        const QString want = QString::fromUtf8(c.says)
                                 .replace(QLatin1String("%1"), file)
                                 .replace(QLatin1String("%2"), QFileInfo(file).absolutePath());
        EXPECT_EQ(got, want.toStdString());
        EXPECT_FALSE(message.contains(QString::fromUtf8(c.neverSays))) << got;
        if (FileExists(file)) {
            EXPECT_EQ(GetFile(file), old) << "the old file stays whole";
        }
        EXPECT_FALSE(FileExists(file + ".bak"));
        // Put things back for the next case.
        chmod(QFile::encodeName(path("ro")).constData(), 0755);
        QFile::remove(path("f.dat"));
        if (c.needsRoot) {
            EXPECT_EQ(umount(QFile::encodeName(tmpfs).constData()), 0);
        }
    }

    // A cause the program has no words of its own for keeps the system's text.
    EXPECT_EQ(FileErrorReason(EIO), QString::fromUtf8("Системата съобщи: ") + qt_error_string(EIO));
    EXPECT_EQ(FileErrorReason(qt_error_string(EBUSY)), QString::fromUtf8("Файлът е зает от друга програма."));
    EXPECT_EQ(FileErrorReason(qt_error_string(ENOMEM)), QString::fromUtf8("Няма достатъчно памет."));
}
#endif
