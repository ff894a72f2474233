#include "../FileBytes.h"
#include "register/files/Files.h"
#include "register/store/PackedLines.h"
#include "register/store/RecordEdit.h"
#include "register/store/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
class FilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void put(const QString& p, std::string_view bytes) const { ASSERT_TRUE(PutFile(p, bytes)); }
    std::string get(const QString& p) const { return GetFile(p); }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

template <class LineList> std::vector<std::string> storeLines(const LineList& s)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); ++i)
        out.emplace_back(s.at(i));
    return out;
}
} // namespace

using Lines = std::vector<std::string>;

TEST_F(FilesTest, ReadingSplitsLikeOlderCopies)
{
    struct Case {
        std::string bytes;
        Lines want;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},             // no final break
        {"a\nb\n", {"a", "b"}},             // LF only
        {"a\rb\r", {"a", "b"}},             // CR only
        {"a\r\nb\r\n\r\n", {"a", "b", ""}}, // two final breaks: one more, empty line
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\r\r\nb", {"a", "", "b"}},                   // a lone CR, then CR LF
        {"a\n\rb", {"a", "", "b"}},                     // LF then a lone CR
        {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}}, // a byte 0 ends the text
        {"", {}},
        {"\xD0\xE5\x98\xFF^|~\t\f", {"\xD0\xE5\x98\xFF^|~\t\f"}}, // bytes are never converted
    };
    for (const Case& c : cases) {
        put(path("f.txt"), c.bytes);
        RecordStore store;
        store.loadFile(path("f.txt"));
        EXPECT_EQ(storeLines(store), c.want);
        // Packed in the buffer read, the lines move over the breaks.
        EXPECT_EQ(storeLines(PackedLines(ReadFileRaw(path("f.txt")))), c.want);
    }
}

// A file of many megabytes is read in pieces at once as far as the system
// holds it in memory, the rest in order: each byte lands where it stands in
// the file, whatever the size's remainder over the pieces.
TEST_F(FilesTest, ALargeFileIsReadByteForByte)
{
    for (const size_t size : {size_t(8) << 20, (size_t(8) << 20) + 3, (size_t(9) << 20) + 4093}) {
        std::string bytes(size, '\0');
        for (size_t k = 0; k < size; ++k)
            bytes[k] = static_cast<char>((k * 2654435761u) >> 13); // no piece repeats another
        put(path("big.dat"), bytes);
        for (const bool dropped : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (dropped ? ", not in memory" : ", in memory"));
#ifdef Q_OS_LINUX
            if (dropped) {
                // Written to disk and let go, as after a restart: read from the disk.
                const int fd = ::open(path("big.dat").toLocal8Bit().constData(), O_RDONLY);
                ASSERT_GE(fd, 0);
                ::fdatasync(fd);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
#endif
            const FileBytes read = ReadFileRaw(path("big.dat"));
            ASSERT_EQ(read.size, size);
            EXPECT_TRUE(read.view() == bytes);
        }
    }
}

TEST_F(FilesTest, PackedLinesEditedAndCopiedKeepTheirBytes)
{
    PackedLines lines = PackedLines::copyOf("one\r\n\r\nthree\nfour");
    lines.append("");
    lines.append(std::string(1000, 'x')); // grows the buffer
    const PackedLines copy(lines);
    lines.erase(0);
    lines.erase(1);
    EXPECT_EQ(storeLines(lines), (Lines{"", "four", "", std::string(1000, 'x')}));
    EXPECT_EQ(storeLines(copy), (Lines{"one", "", "three", "four", "", std::string(1000, 'x')}));
    EXPECT_EQ(lines.byteCount(), 1004u);
}

TEST_F(FilesTest, WritingEndsEveryLineWithCrLf)
{
    WriteLinesFile(path("t.ini"), {"a", "", "\xC0\xE1"});
    EXPECT_EQ(get(path("t.ini")), "a\r\n\r\n\xC0\xE1\r\n");
    WriteLinesFile(path("e.ini"), {});
    EXPECT_TRUE(FileExists(path("e.ini")));
    EXPECT_EQ(get(path("e.ini")), "");

    RecordStore store;
    store.saveFile(path("empty.dat"));
    EXPECT_EQ(get(path("empty.dat")), "");
}

TEST_F(FilesTest, RegisterComesBackByteForByte)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += "\xCD\xE0\xE5\xF2\xE0^" + std::to_string(i) + "^r12~5|c3~105|^\xD1|\xD1^\x0C\x09^^\r\n";
    bytes += std::string(200000, 'x') + "\r\n"; // a line longer than the write buffer
    put(path("in.dat"), bytes);
    RecordStore store;
    store.loadFile(path("in.dat"));
    EXPECT_EQ(store.size(), 3001u);
    store.saveFile(path("out.dat"));
    EXPECT_EQ(get(path("out.dat")), bytes);

    // LF-only input is written back with CR LF.
    put(path("lf.dat"), "a\nb");
    store.loadFile(path("lf.dat"));
    store.saveFile(path("lf.dat"));
    EXPECT_EQ(get(path("lf.dat")), "a\r\nb\r\n");
}

// A register read, edited, then written: the lines still lying as read go
// out from the bytes read, the rest from where the edits put them, and the
// file holds every line as the store has it, each with its CR LF.
TEST_F(FilesTest, AnEditedRegisterIsWrittenAsItsLines)
{
    std::string bytes; // more than the pieces a write takes
    for (int i = 0; i < 40000; ++i)
        bytes += "\xCD\xE0^" + std::to_string(i) + "^r12~5|c3~105|^\xD1|\xD1^^\r\n";
    struct Case {
        const char* what;
        std::string file;
        std::function<void(RecordStore&)> edit;
    };
    const Case cases[] = {
        {"nothing changed", bytes, [](RecordStore&) {}},
        {"one line changed in the middle", bytes, [](RecordStore& s) { s.replace(20000, "changed"); }},
        {"a line longer by one byte", bytes, [](RecordStore& s) { s.replace(10, std::string(s.at(10)) + "x"); }},
        {"lines added first and last, the ends erased", bytes,
         [](RecordStore& s) {
             s.erase(0);
             s.erase(s.size() - 1);
             s.insert(0, "first");
             s.append("last");
             s.append("");
         }},
        {"every other line changed", bytes,
         [](RecordStore& s) {
             for (size_t i = 0; i < s.size(); i += 2)
                 s.replace(i, "e" + std::to_string(i));
         }},
        {"lone LF and CR, empty lines and no last line end", bytes + "a\nb\rc\r\n\r\n\r\n" + bytes + "end",
         [](RecordStore& s) { s.replace(40001, "B"); }},
        {"an empty line between two lone LFs erased", bytes + "x\n\n" + bytes, [](RecordStore& s) { s.erase(40001); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(path("in.dat"), c.file);
        RecordStore store;
        store.loadFile(path("in.dat"));
        c.edit(store);
        std::string want;
        for (const std::string& l : storeLines(store))
            want += l + "\r\n";
        const FileFingerprint written = store.saveFile(path("out.dat"));
        // Compared whole, told by the first byte that differs (a diff of
        // this many lines would take more memory than the test).
        const std::string got = get(path("out.dat"));
        const size_t same =
            static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
        EXPECT_TRUE(got == want) << "the first difference at byte " << same << " of " << want.size() << ": \""
                                 << got.substr(same, 20) << "\" where \"" << want.substr(same, 20) << "\"";
        EXPECT_EQ(written.size, static_cast<qint64>(want.size()));
        EXPECT_EQ(written.hash, HashBytes(want));
    }
}

TEST_F(FilesTest, StoreEditsKeepOrderAndSurviveCompaction)
{
    RecordStore store;
    for (int i = 0; i < 100; ++i)
        store.append("line" + std::to_string(i));
    store.insert(0, "first");
    store.insert(store.size(), "last");
    store.erase(1);
    store.replace(1, "one");
    store.replace(2, store.at(2)); // a line replaced by a view of itself
    EXPECT_EQ(store.at(0), "first");
    EXPECT_EQ(store.at(1), "one");
    EXPECT_EQ(store.at(2), "line2");
    EXPECT_EQ(store.at(store.size() - 1), "last");
    EXPECT_EQ(store.size(), 101u);

    // Many replacements of long lines force the store to compact its blocks.
    const std::string big(50000, 'b');
    for (int round = 0; round < 60; ++round)
        store.replace(50, big + std::to_string(round));
    EXPECT_LT(store.deadBytes(), 2u << 20);
    EXPECT_EQ(store.at(50), big + "59");
    EXPECT_EQ(store.at(49), "line49");
    EXPECT_EQ(store.at(51), "line51");

    // Lines stored after a compaction land in fresh room, not in a block it let go.
    for (int i = 0; i < 3000; ++i)
        store.append("after" + std::to_string(i));
    store.insert(0, "front");
    EXPECT_EQ(store.at(0), "front");
    EXPECT_EQ(store.at(51), big + "59");
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(store.at(store.size() - 3000 + static_cast<size_t>(i)), "after" + std::to_string(i));
}

// A store numbers its lines' bytes in 32 bits. Eight pages of 64 KiB stand
// here for the program's 4 GiB: once the pages run out the live lines are
// packed together to go on, and what would not fit even then is refused
// with the reason, the lines left as they were (a snapshot's too).
TEST_F(FilesTest, StoreRefusesMoreBytesThanItNumbers)
{
    constexpr size_t Most = 7 * RecordStore::PageSize; // page 0 is the empty lines'
    const auto refusal = [](const std::function<void()>& act) -> std::string {
        try {
            act();
        } catch (const std::length_error& e) {
            return e.what();
        }
        return "not refused";
    };
    const auto tooLarge = [](size_t bytes) {
        return "Регистърът е твърде голям за паметта на програмата: " + std::to_string(bytes) +
               " байта, а най-много 458752.";
    };

    RecordStore store(8);
    store.append("kept");
    FileBytes fake; // its size alone is looked at
    fake.data = std::make_unique<char[]>(1);
    fake.size = Most + 1;
    EXPECT_EQ(refusal([&] { store.loadRaw(std::move(fake)); }), tooLarge(Most + 1));
    EXPECT_EQ(refusal([&] { store.loadBytes(std::string(Most + 1, '\n')); }), tooLarge(Most + 1));
    EXPECT_EQ(storeLines(store), Lines{"kept"});

    // A file that takes every page, in lines of 1000 bytes.
    Lines lines;
    std::string bytes;
    for (char c = 0; bytes.size() + 1002 <= Most; ++c) {
        lines.push_back(std::string(1000, char('a' + c % 26)));
        bytes += lines.back() + "\r\n";
    }
    lines.push_back("");
    bytes += "\r\n";
    const size_t live = lines.size() * 1000 - 1000;
    store.loadBytes(bytes);
    const RecordStore::Snapshot asRead = store.snapshot();

    // A line more needs a page: the lines packed together leave room for
    // it, and then for as many bytes as the pages hold.
    lines[0] = std::string(1000, '0');
    store.replace(0, lines[0]);
    lines.insert(lines.begin() + 1, std::string(Most - live, '1'));
    store.insert(1, lines[1]);
    EXPECT_EQ(storeLines(store), lines);
    EXPECT_EQ(storeLines(asRead).front(), std::string(1000, 'a'));

    // Full: one byte more is refused, by each way in.
    const Lines full = storeLines(store);
    const size_t held = Most;
    EXPECT_EQ(refusal([&] { store.append("x"); }), tooLarge(held + 1));
    EXPECT_EQ(refusal([&] { store.replace(2, std::string(1001, 'x')); }), tooLarge(held + 1001));
    EXPECT_EQ(refusal([&] { store.insert(0, std::string(Most + 5, 'x')); }), tooLarge(held + Most + 5));
    EXPECT_EQ(refusal([&] { store.rearrange({{0, full.size(), 1}}, {{0, "x"}}, full.size() + 1); }),
              tooLarge(held + 1));
    RecordEdit step; // its first line is done, then taken back
    step.erase(2, full[2]);
    step.insert(0, std::string(2000, 'x'));
    EXPECT_EQ(refusal([&] { step.apply(store); }), tooLarge(held + 1000));
    EXPECT_EQ(storeLines(store), full);
    EXPECT_EQ(storeLines(asRead).size(), lines.size() - 1);

    // A line gone makes room for one as long.
    store.erase(2);
    store.append(std::string(1000, 'z'));
    EXPECT_EQ(store.at(store.size() - 1), std::string(1000, 'z'));
    EXPECT_EQ(store.at(1), lines[1]);
}

TEST_F(FilesTest, MissingAndUnreadableFiles)
{
    EXPECT_FALSE(FileExists(path("none.dat")));
    QDir(dir.path()).mkdir("folder.dat");
    EXPECT_FALSE(FileExists(path("folder.dat"))); // a folder is not a file

    RecordStore store;
    store.append("kept");
    try {
        store.loadFile(path("none.dat"));
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(path("none.dat"))) << e.what();
        EXPECT_TRUE(e.message().startsWith(
            QString::fromUtf8("Файлът „%1“ не може да бъде отворен. Файлът не съществува.").arg(path("none.dat"))))
            << e.what();
    }
    EXPECT_EQ(storeLines(store), Lines{"kept"}); // a failed load changes nothing
}

TEST_F(FilesTest, FailedSaveLeavesTheOldFileWhole)
{
    put(path("Kalvenor.dat"), "old\r\n");
    RecordStore store;
    store.append("new");

    // The target's folder is gone.
    EXPECT_THROW(store.saveFile(path("gone/Kalvenor.dat")), FileError);

#ifndef Q_OS_WIN
    // No permission to create files in the folder (root ignores modes, so
    // only check where permissions hold).
    if (geteuid() != 0) {
        chmod(dir.path().toLocal8Bit().constData(), 0555);
        EXPECT_THROW(store.saveFile(path("Kalvenor.dat")), FileError);
        chmod(dir.path().toLocal8Bit().constData(), 0755);
    }
#endif

    // A write that fails part-way through the producer leaves no trace.
    EXPECT_THROW(WriteFileSafely(path("Kalvenor.dat"),
                                 [](const auto& sink) {
                                     sink("partial");
                                     throw FileError("disk gone", "x");
                                 }),
                 FileError);
    EXPECT_EQ(get(path("Kalvenor.dat")), "old\r\n");
    EXPECT_EQ(entries(), QStringList{"Kalvenor.dat"});
}
