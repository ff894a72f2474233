// What only Windows does to the register's files: a program that holds the
// file open and will not let it be replaced, the backup made in the same
// step that puts the new file in place,
// the lock beside the register, names in Cyrillic, and CR LF line ends.
#include "../HeldFile.h"
#include "../register/FileBytes.h"
#include "register/files/Files.h"
#include "register/store/RecordStore.h"
#include "register/document/RegisterDocument.h"
#include "register/files/RegisterLock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

class WindowsFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordStore records;
    RegisterDocument doc{records};

    QString path(const QString& name) const { return dir.filePath(name); }
    void useFolder(const QString& folder)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        const QString base = dir.filePath(folder) + QLatin1Char('/');
        doc.setFiles(base + QStringLiteral("Kalvenor.dat"), base + QStringLiteral("Type.ini"),
                     base + QStringLiteral("RegCab.ini"));
    }
};

TEST_F(WindowsFiles, AFileHeldOpenElsewhereIsLeftWholeAndTheMessageSaysWhy)
{
    const QString file = path(QStringLiteral("Kalvenor.dat"));
    ASSERT_TRUE(PutFile(file, "old^1^^|^^^\r\n"));
    {
        HeldFile other(file, HeldFile::Sharing::ReadOnly);
        ASSERT_TRUE(other.held());
        try {
            WriteBytesFile(file, "new^2^^|^^^\r\n", Backup::Keep);
            ADD_FAILURE() << "the save reported success";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Друга програма държи файла отворен"))) << e.message().toStdString();
        }
        EXPECT_EQ(GetFile(file), "old^1^^|^^^\r\n");
        EXPECT_FALSE(QFileInfo::exists(BackupName(file))) << "no backup of a save that did not happen";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Kalvenor.dat")})
            << "no temporary file left behind";
    }
    // Closed there, the same save goes through, and the old file becomes the backup.
    WriteBytesFile(file, "new^2^^|^^^\r\n", Backup::Keep);
    EXPECT_EQ(GetFile(file), "new^2^^|^^^\r\n");
    EXPECT_EQ(GetFile(BackupName(file)), "old^1^^|^^^\r\n");
}

TEST_F(WindowsFiles, TheBackupIsTheFileAsItWasBeforeEachSave)
{
    const QString file = path(QStringLiteral("Kalvenor.dat"));
    ASSERT_TRUE(PutFile(file, "first\r\n"));
    WriteBytesFile(file, "second\r\n", Backup::Keep);
    WriteBytesFile(file, "third\r\n", Backup::Keep);
    EXPECT_EQ(GetFile(file), "third\r\n");
    EXPECT_EQ(GetFile(BackupName(file)), "second\r\n");
    // A backup that is itself held open only costs the backup, never the save.
    HeldFile other(BackupName(file), HeldFile::Sharing::ReadOnly);
    ASSERT_TRUE(other.held());
    WriteBytesFile(file, "fourth\r\n", Backup::Keep);
    EXPECT_EQ(GetFile(file), "fourth\r\n");
}

TEST_F(WindowsFiles, CyrillicNamesAndCrLfRoundTripByteForByte)
{
    useFolder(QStringLiteral("Регистри на централа"));
    const QString folder = dir.filePath(QStringLiteral("Регистри на централа"));
    // Lines ending in CR LF, one in LF only, and a last line without an end.
    const std::string text = "\xca\xf0\xee\xf1^1^^|^^^\r\n"
                             "b^2^^|^^^\n"
                             "c^3^^|^^^";
    ASSERT_TRUE(PutFile(folder + QStringLiteral("/Kalvenor.dat"), text));
    ASSERT_TRUE(PutFile(folder + QStringLiteral("/Type.ini"), "\xd2\xe8\xef\r\n"));
    ASSERT_TRUE(PutFile(folder + QStringLiteral("/RegCab.ini"), ""));
    doc.load([](RegisterDocument::Part, const auto&) {});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records.at(0), "\xca\xf0\xee\xf1^1^^|^^^");
    EXPECT_EQ(records.at(2), "c^3^^|^^^");

    const QString other = folder + QStringLiteral("/Кросове 2026.dat");
    EXPECT_TRUE(doc.saveAs(other).isEmpty());
    EXPECT_EQ(GetFile(other), "\xca\xf0\xee\xf1^1^^|^^^\r\nb^2^^|^^^\r\nc^3^^|^^^\r\n");

    RecordStore again;
    RegisterDocument reopened{again};
    reopened.setFiles(other, folder + QStringLiteral("/Type.ini"), folder + QStringLiteral("/RegCab.ini"));
    reopened.load([](RegisterDocument::Part, const auto&) {});
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again.at(0), records.at(0));
}

TEST_F(WindowsFiles, TheLockNamesWhoHasTheRegisterOpen)
{
    const QString file = path(QStringLiteral("Регистър.dat"));
    ASSERT_TRUE(PutFile(file, ""));
    RegisterLock first(file);
    EXPECT_FALSE(first.take().has_value());
    EXPECT_TRUE(first.held());

    RegisterLock second(file);
    const std::optional<LockHolder> holder = second.take();
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->user, RegisterLock::currentUser());
    EXPECT_FALSE(holder->user.isEmpty());
    EXPECT_EQ(holder->computer, RegisterLock::currentComputer());

    first.release();
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".lock")));
    EXPECT_FALSE(second.take().has_value()) << "free again once the first copy let go";
}

} // namespace
