// The register's history through real saves: whatever happened to the
// register (saves, changes made by another program, merges, steps taken
// back), the journal replayed backwards from the file as it is now gives
// every earlier version byte for byte; a torn last entry and a journal that
// cannot be written never cost the register anything.
#include "../FileBytes.h"
#include "../Unprivileged.h"
#include "register/record/Cp1251.h"
#include "register/document/RegisterDocument.h"
#include "register/history/RegisterHistory.h"
#include "register/files/RegisterLock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#ifndef Q_OS_WIN
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Every byte a line may hold: Cyrillic, 0x98, the other bytes Windows-1251
// leaves odd, and a control character.
std::string line(const std::string& link, const char* office = "АТЦ")
{
    return ToCp1251(QStringLiteral("Тел^")) + link + "^r1~5|c\x98\x81~7|^" + ToCp1251(QString::fromUtf8(office)) +
           "|\x98\xA0\xFF\x01^" + ToCp1251(QStringLiteral("бел~^^"));
}

// A register in a temporary folder, with every version its file had.
struct JournaledRegister {
    QTemporaryDir dir;
    RecordStore records;
    RegisterDocument doc{records};
    std::vector<std::string> versions; // every version the file had, oldest first

    QString path() const { return dir.filePath(QStringLiteral("Kalvenor.dat")); }
    QString journal() const { return HistoryPath(path()); }

    void start(const std::vector<std::string>& lines)
    {
        std::string bytes;
        for (const std::string& l : lines)
            bytes += l + "\r\n";
        ASSERT_TRUE(PutFile(path(), bytes));
        open(doc);
        versions = {bytes};
    }
    // The register opened as a copy of the program opens it.
    void open(RegisterDocument& d) const
    {
        d.setFiles(path(), dir.filePath(QStringLiteral("Type.ini")), dir.filePath(QStringLiteral("RegCab.ini")));
        d.load([](RegisterDocument::Part, std::shared_ptr<PackedLines>) {});
        d.catchUpHistory(); // as a start of the program does, its turn held
    }
    void save()
    {
        EXPECT_EQ(doc.save({}, {}).toStdString(), "");
        EXPECT_TRUE(doc.takeNotices().isEmpty());
        if (GetFile(path()) != versions.back())
            versions.push_back(GetFile(path()));
    }
    // Another program writes the file; the next check merges it in.
    void outside(const std::function<void(std::vector<std::string>&)>& change)
    {
        std::vector<std::string> lines;
        const std::string was = GetFile(path());
        for (std::string_view l : LinesOf(was))
            lines.emplace_back(l);
        change(lines);
        std::string bytes;
        for (const std::string& l : lines)
            bytes += l + "\r\n";
        ASSERT_NE(bytes.size(), versions.back().size()) << "a change of size is seen without a clock tick";
        ASSERT_TRUE(PutFile(path(), bytes));
        versions.push_back(bytes);
        std::unique_ptr<OutsideChange> change2 = doc.checkOutside();
        ASSERT_TRUE(change2);
        ASSERT_TRUE(change2->conflicts().empty());
        change2->edit().apply(records);
        doc.mergedIn(*change2);
    }
    void edit(const std::function<void(RecordEdit&)>& make)
    {
        RecordEdit e;
        make(e);
        e.apply(records);
    }
    std::vector<HistoryEntry> entries() const
    {
        const HistoryRead r = ReadHistory(journal());
        EXPECT_EQ(r.error.toStdString(), "");
        EXPECT_EQ(r.unreadable, 0u);
        return r.entries;
    }
    // Every earlier version from the file as it is now, byte for byte.
    void expectReplays()
    {
        const std::vector<HistoryEntry> all = entries();
        ASSERT_EQ(all.size() + 1, versions.size());
        const std::string now = GetFile(path());
        ASSERT_EQ(now, versions.back());
        const LineViews current = LinesOf(now);
        for (size_t k = 0; k <= all.size(); ++k) {
            const std::string rebuilt = FileBytesOf(ReplayBack(current, all, k));
            EXPECT_EQ(rebuilt, versions[k]) << "version " << k;
            if (k > 0) {
                EXPECT_EQ(all[k - 1].after, SumOf(rebuilt));
                EXPECT_EQ(all[k - 1].before, SumOf(versions[k - 1]));
            }
        }
    }
};

class HistoryTest : public ::testing::Test, public JournaledRegister {};

struct SaveSequence {
    const char* name;
    std::function<void(JournaledRegister&)> run;
    std::vector<HistoryKind> kinds; // of the entries, oldest first
};

TEST(History, EveryEarlierVersionComesBackByteForByte)
{
    using K = HistoryKind;
    const SaveSequence cases[] = {
        {"add, change, delete",
         [](JournaledRegister& t) {
             t.edit([](RecordEdit& e) { e.insert(1, line("150")); });
             t.save();
             t.edit([](RecordEdit& e) { e.replace(0, line("101"), line("101", "Поща")); });
             t.save();
             t.edit([](RecordEdit& e) { e.erase(3, line("303")); });
             t.save();
         },
         {K::Save, K::Save, K::Save}},
        {"several connections in one save, at both ends",
         [](JournaledRegister& t) {
             t.edit([](RecordEdit& e) {
                 e.insert(0, line("001"));
                 e.replace(2, line("202"), line("202", "Гара"));
                 e.erase(3, line("303"));
                 e.insert(3, line("999"));
                 e.insert(4, line("998"));
             });
             t.save();
         },
         {K::Save}},
        {"delete every connection, then add again",
         [](JournaledRegister& t) {
             t.edit([&t](RecordEdit& e) {
                 for (int i = 2; i >= 0; --i)
                     e.erase(static_cast<size_t>(i), std::string(t.records[static_cast<size_t>(i)]));
             });
             t.save();
             t.edit([](RecordEdit& e) { e.insert(0, line("404")); });
             t.save();
         },
         {K::Save, K::Save}},
        {"changed by another program, then saved",
         [](JournaledRegister& t) {
             t.outside([](std::vector<std::string>& l) { l.push_back(line("505", "отвън")); });
             t.save(); // nothing of ours to write: the file stays as merged
             t.edit([](RecordEdit& e) { e.replace(0, line("101"), line("101", "наша")); });
             t.save();
         },
         {K::Outside, K::Save}},
        {"merge: both sides changed different connections",
         [](JournaledRegister& t) {
             t.edit([](RecordEdit& e) { e.replace(2, line("303"), line("303", "наша")); });
             t.outside([](std::vector<std::string>& l) { l.erase(l.begin()); });
             t.save();
         },
         {K::Outside, K::Save}},
        {"a step taken back, then saved",
         [](JournaledRegister& t) {
             RecordEdit e;
             e.erase(1, line("202"));
             e.apply(t.records);
             e.revert(t.records);
             t.edit([](RecordEdit& e2) { e2.replace(1, line("202"), line("202", "след отмяна")); });
             t.save();
             t.save(); // nothing changed: no entry
         },
         {K::Save}},
    };
    for (const SaveSequence& c : cases) {
        SCOPED_TRACE(c.name);
        JournaledRegister t;
        ASSERT_TRUE(t.dir.isValid());
        t.start({line("101"), line("202"), line("303")});
        EXPECT_NO_THROW(c.run(t));
        t.expectReplays();
        std::vector<HistoryKind> kinds;
        for (const HistoryEntry& e : t.entries())
            kinds.push_back(e.kind);
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST_F(HistoryTest, TheJournalIsReadableTextWithWhoAndWhen)
{
    start({line("101")});
    edit([](RecordEdit& e) { e.replace(0, line("101"), line("101", "Поща")); });
    save();
    const std::string text = GetFile(journal());
    // The entry as written before the file was replaced, then as the save's own.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("\"kind\":\"pending\""), std::string::npos) << text;
    EXPECT_GT(text.find("\"kind\":\"save\""), text.find('\n')) << text;
    // The Cyrillic reads as Cyrillic; 0x98 is U+0098 (C2 98 in UTF-8).
    EXPECT_NE(text.find("\"Тел^101^r1~5|c\xC2\x98\xD0\x83~7|^Поща|"), std::string::npos) << text;
    const std::vector<HistoryEntry> all = entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].user, RegisterLock::currentUser());
    EXPECT_EQ(all[0].computer, RegisterLock::currentComputer());
    EXPECT_FALSE(all[0].program.isEmpty());
    EXPECT_LE(std::abs(all[0].time.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_EQ(all[0].counts().changed, 1u);
}

TEST_F(HistoryTest, ATornLastEntryIsIgnoredAndTheNextOneStandsAlone)
{
    start({line("101"), line("202")});
    edit([](RecordEdit& e) { e.insert(2, line("303")); });
    save();
    const std::string whole = GetFile(journal());
    // A power cut in the middle of the next entry.
    edit([](RecordEdit& e) { e.erase(0, line("101")); });
    save();
    const std::string second = GetFile(journal()).substr(whole.size());
    ASSERT_TRUE(PutFile(journal(), whole + second.substr(0, second.size() / 2)));
    HistoryRead r = ReadHistory(journal());
    EXPECT_TRUE(r.tornTail);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].counts().added, 1u);
    ASSERT_TRUE(LastHistoryEntry(journal()));
    EXPECT_EQ(LastHistoryEntry(journal())->after, r.entries[0].after);

    // The next save's entry is whole; the torn one is passed over.
    edit([](RecordEdit& e) { e.insert(0, line("404")); });
    save();
    r = ReadHistory(journal());
    EXPECT_FALSE(r.tornTail);
    EXPECT_EQ(r.unreadable, 1u);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[1].counts().added, 1u);
    EXPECT_EQ(LastHistoryEntry(journal())->after, SumOf(GetFile(path())));
}

// Another copy reads the journal while an entry is still being written:
// once the entry is whole, the next read finds it.
TEST_F(HistoryTest, AnEntryReadHalfWrittenIsReadWholeOnceComplete)
{
    start({line("101"), line("202")});
    edit([](RecordEdit& e) { e.insert(2, line("303")); });
    save();
    const std::string first = GetFile(journal());
    edit([](RecordEdit& e) { e.erase(0, line("101")); });
    save();
    const std::string second = GetFile(journal()).substr(first.size());

    ASSERT_TRUE(PutFile(journal(), first + second.substr(0, second.size() / 2)));
    JournalReader index(journal());
    EXPECT_EQ(index.refresh().toStdString(), "");
    ASSERT_EQ(index.entries().size(), 1u);
    ASSERT_TRUE(PutFile(journal(), first + second));
    EXPECT_EQ(index.refresh().toStdString(), "");
    ASSERT_EQ(index.entries().size(), 2u);
    EXPECT_EQ(index.entries()[1].counts().deleted, 1u);
    EXPECT_EQ(index.entries()[1].after, SumOf(GetFile(path())));
}

#ifndef Q_OS_WIN
TEST_F(HistoryTest, AJournalThatCannotBeWrittenNeverStopsTheSave)
{
    start({line("101")});
    ASSERT_TRUE(PutFile(journal(), ""));
    chmod(QFile::encodeName(dir.path()).constData(), 0777);
    chmod(QFile::encodeName(path()).constData(), 0666);
    chmod(QFile::encodeName(journal()).constData(), 0444);
    edit([](RecordEdit& e) { e.insert(1, line("202")); });
    QString leftAlone;
    QStringList notices;
    {
        Unprivileged user;
        leftAlone = doc.save({}, {});
        notices = doc.takeNotices();
    }
    EXPECT_EQ(leftAlone.toStdString(), "");
    EXPECT_EQ(GetFile(path()), line("101") + "\r\n" + line("202") + "\r\n");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Базата данни е записана. Историята на промените не е записана във файла")));
    EXPECT_TRUE(notices[0].contains(journal())) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("Permission denied"))) << notices[0].toStdString();
    EXPECT_EQ(GetFile(journal()), "");
}
#endif

TEST_F(HistoryTest, AConnectionsVersionsDeletionsAndWhereTheyStandNow)
{
    start({line("101"), line("202"), line("303")});
    edit([](RecordEdit& e) { e.replace(1, line("202"), line("202", "едно")); });
    save(); // 0
    edit([](RecordEdit& e) { e.insert(0, line("000")); });
    save(); // 1: 202 moves down one line
    edit([](RecordEdit& e) { e.replace(2, line("202", "едно"), line("202", "две")); });
    save(); // 2
    edit([](RecordEdit& e) { e.erase(3, line("303")); });
    save(); // 3
    const std::vector<HistoryEntry> all = entries();

    const std::vector<ConnectionVersion> v = ConnectionVersions(all, all.size(), 2, records[2]);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].line, line("202", "две"));
    EXPECT_EQ(v[0].entry, 2u);
    EXPECT_EQ(v[1].line, line("202", "едно"));
    EXPECT_EQ(v[1].entry, 0u);
    EXPECT_EQ(v[2].line, line("202"));
    EXPECT_FALSE(v[2].entry); // as it was before the journal began
    EXPECT_EQ(v[2].position, 1u);

    // A connection added by a save ends its versions there.
    const std::vector<ConnectionVersion> added = ConnectionVersions(all, all.size(), 0, records[0]);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].entry, 1u);

    const std::vector<DeletedConnection> gone = DeletedConnections(all);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].entry, 3u);
    EXPECT_EQ(gone[0].line, line("303"));
    EXPECT_EQ(gone[0].position, 3u);
    // Its earlier versions, followed from the save that deleted it.
    EXPECT_EQ(ConnectionVersions(all, 3, gone[0].position, gone[0].line).size(), 1u);

    // The line 202 stood on after the first save is line 2 now; 303 is gone.
    const HistoryEntries span(all);
    EXPECT_EQ(PositionAfter(span.subspan(1), 1), std::nullopt); // changed again by save 2
    EXPECT_EQ(PositionAfter(span.subspan(3), 2), 2u);
    EXPECT_EQ(PositionAfter(span.subspan(2), 3), std::nullopt);
    EXPECT_EQ(PositionAfter(span.subspan(1), 0), 1u);

    // Brought back: no longer among the deleted.
    edit([](RecordEdit& e) { e.insert(3, line("303")); });
    save();
    EXPECT_TRUE(DeletedConnections(entries()).empty());
}

TEST_F(HistoryTest, AChangeMadeWhileNoCopyWatchedIsRecordedAtTheNextLoad)
{
    start({line("101"), line("202")});
    edit([](RecordEdit& e) { e.insert(2, line("303")); });
    save();
    // Another program, while nobody had the register open.
    const std::string later = GetFile(path()) + line("404") + "\r\n";
    ASSERT_TRUE(PutFile(path(), later));
    versions.push_back(later);
    RecordStore again;
    RegisterDocument reopened(again);
    open(reopened);
    const std::vector<HistoryEntry> all = entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].kind, HistoryKind::Gap);
    EXPECT_TRUE(all[1].linesKnown); // rebuilt from the backup
    EXPECT_EQ(all[1].counts().added, 1u);
    expectReplays();

    // Without the backup only the sums are known, and replaying stops there.
    QFile::remove(BackupName(path()));
    ASSERT_TRUE(PutFile(path(), later + line("505") + "\r\n"));
    RecordStore third;
    RegisterDocument once(third);
    open(once);
    const std::vector<HistoryEntry> now = entries();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_FALSE(now[2].linesKnown);
    EXPECT_THROW(ReplayBack(LinesOf(GetFile(path())), now, 2), std::runtime_error);
}

// A journal edited by hand (still valid JSON) gives no wrong register: the
// version rebuilt is checked against the size and hash each entry keeps,
// and the entry whose lines do not fit is named.
TEST_F(HistoryTest, AnEntryChangedByHandIsNamedAndNothingWrongIsRebuilt)
{
    struct Case {
        const char* what;
        size_t entry;         // whose text is changed
        const char* list;     // "removed" or "added"
        std::string was, now; // the text changed, within that list
        size_t firstWrong;    // the oldest version kept that comes back right is after this entry
    };
    const Case cases[] = {
        {"a removed text of the first save", 0, "removed", "^202^", "^209^", 0},
        {"a removed text of the second save", 1, "removed", "^303^", "^309^", 1},
        {"an added text of the last save", 2, "added", "^404^", "^405^", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JournaledRegister t;
        ASSERT_TRUE(t.dir.isValid());
        t.start({line("101"), line("202"), line("303")});
        t.edit([](RecordEdit& e) { e.replace(1, line("202"), line("202", "едно")); });
        t.save();
        t.edit([](RecordEdit& e) { e.erase(2, line("303")); });
        t.save();
        t.edit([](RecordEdit& e) { e.insert(2, line("404")); });
        t.save();
        // The text changed in the save's line of the journal (the pending one before it is passed over).
        std::string journal = GetFile(t.journal());
        size_t at = 0;
        for (size_t saves = 0;; at = journal.find('\n', at) + 1) {
            ASSERT_LT(at, journal.size());
            if (journal.find("\"kind\":\"save\"", at) < journal.find('\n', at) && saves++ == c.entry)
                break;
        }
        const size_t list = journal.find("\"" + std::string(c.list) + "\":[", at);
        const size_t text = journal.find(c.was, list);
        ASSERT_LT(text, journal.find('\n', at));
        journal.replace(text, c.was.size(), c.now);
        ASSERT_TRUE(PutFile(t.journal(), journal));

        const std::vector<HistoryEntry> all = t.entries();
        ASSERT_EQ(all.size(), 3u);
        const LineViews now = LinesOf(t.versions.back());
        for (size_t keep = 0; keep <= all.size(); ++keep) {
            SCOPED_TRACE("back to the version before entry " + std::to_string(keep));
            if (keep > c.firstWrong) {
                EXPECT_EQ(FileBytesOf(ReplayBack(now, all, keep)), t.versions[keep]);
                continue;
            }
            try {
                ReplayBack(now, all, keep);
                ADD_FAILURE() << "a wrong version was rebuilt";
            } catch (const DamagedHistory& d) {
                EXPECT_EQ(d.entry, c.entry);
            }
        }
    }
}

#ifndef Q_OS_WIN
// The program killed at any moment of its saves: at the next load every
// version the file had has its entry, as a save, and the replay reaches the
// first version.
TEST_F(HistoryTest, ASaveKilledAtAnyMomentLeavesNoHoleInTheHistory)
{
    // Each save changes every line, so that making its entry takes a while.
    std::vector<std::string> a, b;
    for (int i = 0; i < 300; ++i) {
        a.push_back(line("A" + std::to_string(i)));
        b.push_back(line("B" + std::to_string(i)));
    }
    start(a);
    const std::string first = GetFile(path());
    for (int round = 0; round < 30; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            RecordStore store;
            RegisterDocument copy(store);
            open(copy);
            for (;;) {
                const std::vector<std::string>& next = store.size() && store.at(0) == a[0] ? b : a;
                store.clear();
                for (const std::string& l : next)
                    store.append(l);
                copy.save({}, {});
            }
        }
        usleep(static_cast<useconds_t>(30000 + round * 7919 % 100000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    RecordStore store;
    RegisterDocument reopened(store);
    open(reopened);
    const HistoryRead r = ReadHistory(journal());
    ASSERT_FALSE(r.entries.empty());
    for (size_t i = 0; i < r.entries.size(); ++i)
        EXPECT_EQ(r.entries[i].kind, HistoryKind::Save) << "entry " << i << " of " << r.entries.size();
    const std::string now = GetFile(path());
    EXPECT_EQ(r.entries.back().after, SumOf(now));
    EXPECT_EQ(FileBytesOf(ReplayBack(LinesOf(now), r.entries, 0)), first);
}
#endif

#ifndef Q_OS_WIN
// A power cut just after two saves: the journal keeps only what had been
// flushed by then (the register's new name was, with its folder). At the
// next load every version still has its entry, as a save, with its user.
TEST_F(HistoryTest, APowerCutAfterSavesLeavesNoHoleInTheHistory)
{
    start({line("101"), line("202")});
    struct PutBack {
        DiskFlushes real = SaveFlushes();
        ~PutBack() { SaveFlushes() = real; }
    } seam;
    qint64 onDisk = 0; // the journal as its last flush left it
    SaveFlushes().file = [&](QFileDevice& f) {
        const int code = seam.real.file(f);
        if (f.fileName() == journal())
            onDisk = f.size();
        return code;
    };
    edit([](RecordEdit& e) { e.insert(2, line("303")); });
    save();
    edit([](RecordEdit& e) { e.replace(0, line("101"), line("101", "Поща")); });
    save();
    SaveFlushes() = seam.real;
    ASSERT_TRUE(QFile::resize(journal(), onDisk));

    RecordStore store;
    RegisterDocument reopened(store);
    open(reopened);
    EXPECT_TRUE(reopened.takeNotices().isEmpty());
    const std::vector<HistoryEntry> all = entries();
    ASSERT_EQ(all.size(), 2u);
    for (const HistoryEntry& e : all) {
        EXPECT_EQ(e.kind, HistoryKind::Save);
        EXPECT_EQ(e.user, RegisterLock::currentUser());
    }
    expectReplays();
}
#endif

// Two copies of the program on one register, saving in turns: one journal,
// every save once, and the replay still reaches the first version.
TEST_F(HistoryTest, TwoCopiesSavingInTurnsKeepOneJournal)
{
    start({line("101")});
    RecordStore other;
    RegisterDocument second(other);
    open(second);
    for (int round = 0; round < 4; ++round) {
        edit([&](RecordEdit& e) { e.insert(records.size(), line("A" + std::to_string(round))); });
        save();
        // The other copy merges what the first saved, then saves its own.
        std::unique_ptr<OutsideChange> c = second.checkOutside();
        ASSERT_TRUE(c);
        c->edit().apply(other);
        second.mergedIn(*c);
        RecordEdit mine;
        mine.insert(0, line("B" + std::to_string(round)));
        mine.apply(other);
        EXPECT_EQ(second.save({}, {}).toStdString(), "");
        versions.push_back(GetFile(path()));
        std::unique_ptr<OutsideChange> back = doc.checkOutside();
        ASSERT_TRUE(back);
        back->edit().apply(records);
        doc.mergedIn(*back);
    }
    for (const HistoryEntry& e : entries())
        EXPECT_EQ(e.kind, HistoryKind::Save); // each copy saw the other's saves in the journal
    expectReplays();
}

} // namespace

// Two copies appending to one journal as fast as they can: every entry is
// there whole, none mixed with another.
TEST(History, TwoCopiesAppendingAtOnceNeverMixTheirEntries)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("Kalvenor.dat.history"));
    constexpr int Each = 200;
    auto copy = [&](char name) {
        for (int i = 0; i < Each; ++i) {
            HistoryRun r;
            r.from = r.to = static_cast<size_t>(i);
            // Entries of many sizes, some far larger than a pipe's atomic write.
            r.added.push_back(std::string(1 + static_cast<size_t>(i * 97 % 20000), name) + std::to_string(i));
            HistoryEntry e = MakeHistoryEntry(HistoryKind::Save, {r}, {}, {});
            e.user = QString(QLatin1Char(name));
            EXPECT_EQ(AppendHistory(journal, e).toStdString(), "");
        }
    };
    std::thread a(copy, 'a'), b(copy, 'b');
    a.join();
    b.join();
    const HistoryRead r = ReadHistory(journal);
    EXPECT_EQ(r.unreadable, 0u);
    EXPECT_FALSE(r.tornTail);
    ASSERT_EQ(r.entries.size(), 2u * Each);
    std::map<QString, int> next;
    for (const HistoryEntry& e : r.entries) {
        const int i = next[e.user]++;
        ASSERT_EQ(e.runs.size(), 1u);
        EXPECT_EQ(e.runs[0].added[0],
                  std::string(1 + static_cast<size_t>(i * 97 % 20000), e.user.toLatin1()[0]) + std::to_string(i));
    }
    EXPECT_EQ(next[QStringLiteral("a")], Each);
    EXPECT_EQ(next[QStringLiteral("b")], Each);
}

// One copy appends entries as fast as it can while another keeps reading
// the journal: the reader ends with every entry, each once, in order.
TEST(History, ACopyReadingWhileAnotherAppendsMissesNoEntry)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("Kalvenor.dat.history"));
    constexpr int Entries = 300;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < Entries; ++i) {
            HistoryRun r;
            r.added.push_back(std::string(1 + static_cast<size_t>(i * 131 % 30000), 'x') + std::to_string(i));
            EXPECT_EQ(AppendHistory(journal, MakeHistoryEntry(HistoryKind::Save, {r}, {}, {})).toStdString(), "");
        }
        done = true;
    });
    JournalReader index(journal);
    for (bool last = false; !last;) {
        last = done;
        EXPECT_EQ(index.refresh().toStdString(), "");
    }
    writer.join();
    ASSERT_EQ(index.entries().size(), static_cast<size_t>(Entries));
    for (int i = 0; i < Entries; ++i)
        EXPECT_EQ(index.entries()[static_cast<size_t>(i)].runs.at(0).added.at(0),
                  std::string(1 + static_cast<size_t>(i * 131 % 30000), 'x') + std::to_string(i));
}
