// The register session as two technicians use it, one row per way a save
// could lose or duplicate what the other side wrote.
#include "SessionFixture.h"

#include "register/files/Fingerprint.h"
#include "register/files/RegisterLock.h"

#include <QDir>
#include <QFileInfo>
#include <QUndoStack>

#include <cerrno>
#include <functional>
#include <thread>

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {
void erase(RegisterSession& s, size_t i)
{
    RecordEdit e;
    e.erase(i, std::string(s.records()[i]));
    s.applyEdit(std::move(e));
}

void change(RegisterSession& s, size_t i, const char* link)
{
    RecordEdit e;
    e.replace(i, std::string(s.records()[i]), record(link));
    s.applyEdit(std::move(e));
}

void append(RegisterSession& s, const char* link)
{
    RecordEdit e;
    e.insert(s.records().size(), record(link));
    s.applyEdit(std::move(e));
}

using Outcome = RegisterSession::Outcome;
} // namespace

// Another program writes the register at the last moment before the
// replace (after the look at the file, with the save lock held): the save
// starts over, merges it in, and both sides' edits are in the file.
TEST_P(StoreTableTest, AWriteJustBeforeTheReplaceIsMergedNotOverwritten)
{
    put("Kalvenor.dat", lines({"L1", "L2", "L3", "L4", "L5"}));
    Copy a = start();
    erase(*a.session, 0); // A deletes record 1
    int looks = 0;
    if (othersWaitForTheTurn()) {
        // B's write waits for A's commit, then lands on what A saved.
        std::thread b;
        a->beforeReplace = [&](const QString& p) {
            if (p == reg() && looks++ == 0)
                b = std::thread([&] { put("Kalvenor.dat", lines({"L2", "L3", "L4", "B"})); });
        };
        EXPECT_EQ(a->save().outcome, Outcome::Done);
        b.join();
        EXPECT_EQ(looks, 1) << "nobody wrote between the last look and the commit";
        EXPECT_TRUE(a->changedOnDisk());
        EXPECT_EQ(a->mergeOutside(), Outcome::Done);
        EXPECT_EQ(a->save().outcome, Outcome::Done);
        EXPECT_EQ(get("Kalvenor.dat"), lines({"L2", "L3", "L4", "B"}));
        return;
    }
    a->beforeReplace = [&](const QString& p) {
        if (p == reg() && looks++ == 0)
            put("Kalvenor.dat", lines({"L1", "L2", "L3", "L4"})); // B's save: record 5 deleted
    };
    EXPECT_EQ(a->save().outcome, Outcome::Done);
    EXPECT_EQ(get("Kalvenor.dat"), lines({"L2", "L3", "L4"}));
    EXPECT_EQ(looks, 2);
    EXPECT_FALSE(a->dirty());
    EXPECT_FALSE(a->changedOnDisk()) << "what was written is what is known";
}

// The file changes while a question is open (the conflict dialog, the
// empty-file question): the answer is not applied to the file as it was;
// the file is looked at again and the question asked anew.
TEST_P(StoreTableTest, AWriteWhileAQuestionIsOpenIsNotOverwritten)
{
    struct Row {
        const char* what;
        std::string onDisk;    // what the other side saved before our save
        std::string meanwhile; // what it wrote while our question was open
        QString firstQuestion;
    };
    const Row rows[] = {
        {"conflict", lines({"L1", "L2", "B3"}), lines({"X", "L1", "L2", "B3"}), "conflicts 1"},
        {"empty file", "", lines({"L1", "L2", "L3", "X"}), "empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        put("Kalvenor.dat", lines({"L1", "L2", "L3"}));
        Copy a = start();
        change(*a.session, 2, "A3");
        put("Kalvenor.dat", row.onDisk);
        a.questions->keepOurs = true;
        a.questions->conflicts = {ConflictAnswer::Merge, {MergeChoice::Mine}};
        a.questions->whileAsking = [&] { put("Kalvenor.dat", row.meanwhile); };
        EXPECT_EQ(a->save().outcome, Outcome::Done);
        ASSERT_GE(a.questions->asked.size(), 1);
        EXPECT_EQ(a.questions->asked[0], row.firstQuestion);
        // The record written while the question was open is in the file.
        EXPECT_NE(get("Kalvenor.dat").find(record("X")), std::string::npos) << get("Kalvenor.dat");
        EXPECT_NE(get("Kalvenor.dat").find(record("A3")), std::string::npos) << get("Kalvenor.dat");
    }
}

// Undoing a merge (saved or not) and then saving never deletes what the
// other program wrote: the undo puts back what the file was known to hold,
// and the save merges those lines in again.
TEST_P(StoreTableTest, UndoingAMergeThenSavingKeepsTheOtherProgramsRecords)
{
    for (const bool savedBeforeUndo : {false, true}) {
        SCOPED_TRACE(savedBeforeUndo ? "merge saved, then undone" : "merge undone");
        put("Kalvenor.dat", lines({"L1", "L2"}));
        Copy a = start();
        change(*a.session, 0, "A1");
        put("Kalvenor.dat", lines({"L1", "L2", "O1", "O2", "O3", "O4", "O5"}));
        ASSERT_EQ(a->mergeOutside(), Outcome::Done);
        EXPECT_EQ(a->records().size(), 7u);
        if (savedBeforeUndo) {
            ASSERT_EQ(a->save().outcome, Outcome::Done);
        }
        a->undoStack()->undo(); // the merge
        EXPECT_EQ(a->records().size(), 2u);
        ASSERT_EQ(a->save().outcome, Outcome::Done);
        EXPECT_EQ(get("Kalvenor.dat"), lines({"A1", "L2", "O1", "O2", "O3", "O4", "O5"}));
        // Redone, the merge is there once.
        a->undoStack()->undo();
        a->undoStack()->redo();
        ASSERT_EQ(a->save().outcome, Outcome::Done);
        EXPECT_EQ(get("Kalvenor.dat"), lines({"A1", "L2", "O1", "O2", "O3", "O4", "O5"}));
    }
}

// A file cut short or replaced by another program is asked about, naming how
// many records would go; "no" leaves memory and the file as they are.
TEST_P(StoreTableTest, AFileCutShortOrReplacedIsAskedAboutFirst)
{
    struct Row {
        const char* what;
        std::string onDisk;
        bool merge;
        QString question;
        size_t recordsAfter;
    };
    const std::string pdf = "%PDF-1.4\r\n1 0 obj\r\n<< /Type /Catalog >>\r\nendobj\r\n";
    const Row rows[] = {
        {"cut to its first line, no", lines({"L1"}), false, "cut 3 4", 4},
        {"cut to half, no", lines({"L1", "L2"}), false, "cut 2 4", 4},
        {"a PDF over it, no", pdf, false, "cut 4 4", 4},
        {"cut to its first line, yes", lines({"L1"}), true, "cut 3 4", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        put("Kalvenor.dat", lines({"L1", "L2", "L3", "L4"}));
        Copy a = start();
        put("Kalvenor.dat", row.onDisk);
        a.questions->mergeCut = row.merge;
        const Outcome o = a->save().outcome;
        EXPECT_EQ(a.questions->asked, QStringList{row.question});
        EXPECT_EQ(a->records().size(), row.recordsAfter);
        if (!row.merge) {
            EXPECT_EQ(o, Outcome::Stopped);
            EXPECT_EQ(get("Kalvenor.dat"), row.onDisk) << "nothing written";
        } else {
            EXPECT_EQ(o, Outcome::Done);
        }
    }
    // One record deleted by the other side is an everyday change: no question.
    put("Kalvenor.dat", lines({"L1", "L2", "L3", "L4"}));
    Copy b = start();
    put("Kalvenor.dat", lines({"L1", "L2", "L3"}));
    EXPECT_EQ(b->save().outcome, Outcome::Done);
    EXPECT_TRUE(b.questions->asked.isEmpty());
}

// "Запази като..." onto the register itself merges first; onto a pick list's
// file it is refused; onto another file it writes there.
TEST_F(SessionTest, SaveAsMergesIntoTheRegisterAndRefusesThePickLists)
{
    put("Kalvenor.dat", lines({"L1"}));
    put("Type.ini", "T\r\n");
    Copy a = start();
    append(*a.session, "A");
    put("Kalvenor.dat", lines({"L1", "O1", "O2", "O3"}));

    const RegisterSession::Result toList = a->saveAs(path("Type.ini"));
    EXPECT_EQ(toList.outcome, Outcome::PartlyWritten);
    EXPECT_TRUE(toList.message.contains(QStringLiteral("списък за избор"))) << toList.message.toStdString();
    EXPECT_EQ(get("Type.ini"), "T\r\n");

    EXPECT_EQ(a->saveAs(QDir(dir.path()).filePath(QStringLiteral("sub/../Kalvenor.dat"))).outcome, Outcome::Done);
    EXPECT_EQ(get("Kalvenor.dat"), lines({"L1", "A", "O1", "O2", "O3"}));
    EXPECT_FALSE(a->changedOnDisk());

    EXPECT_EQ(a->saveAs(path("Copy.dat")).outcome, Outcome::Done);
    EXPECT_EQ(get("Copy.dat"), lines({"L1", "A", "O1", "O2", "O3"}));
}

#ifdef Q_OS_UNIX
// A change of the same size within the file system's time resolution: the
// file's time is set back to that of our last save, and the change is still
// seen, and merged.
TEST_F(SessionTest, ASameSizeChangeWithTheOldFileTimeIsSeen)
{
    put("Kalvenor.dat", lines({"L1", "L2"}));
    Copy a = start();
    change(*a.session, 0, "A1");
    ASSERT_EQ(a->save().outcome, Outcome::Done);
    struct stat before {};
    ASSERT_EQ(::stat(reg().toLocal8Bit().constData(), &before), 0);

    put("Kalvenor.dat", lines({"A1", "B2"})); // the same size as ours
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, reg().toLocal8Bit().constData(), times, 0), 0);

    EXPECT_TRUE(a->changedOnDisk());
    change(*a.session, 0, "C1");
    ASSERT_EQ(a->save().outcome, Outcome::Done);
    EXPECT_EQ(get("Kalvenor.dat"), lines({"C1", "B2"}));
}
#endif

// Another copy is saving (it holds the save lock longer than we wait): we
// say who, and write nothing.
TEST_F(SessionTest, ASaveWaitsForAnotherCopysSaveAndSaysWhoHoldsIt)
{
    put("Kalvenor.dat", lines({"L1"}));
    Copy a = start();
    append(*a.session, "A");
    RegisterLock other(reg(), RegisterLock::Save);
    ASSERT_FALSE(other.take().has_value());
    a->setSaveLockWait(50);
    EXPECT_EQ(a->save().outcome, Outcome::Stopped);
    ASSERT_EQ(a.questions->asked.size(), 1);
    EXPECT_TRUE(a.questions->asked[0].startsWith("busy ")) << a.questions->asked[0].toStdString();
    EXPECT_EQ(get("Kalvenor.dat"), lines({"L1"}));
    other.release();
    EXPECT_EQ(a->save().outcome, Outcome::Done);
    EXPECT_EQ(get("Kalvenor.dat"), lines({"L1", "A"}));
}

// Pick lists: a file emptied by another program is asked about as the
// register is; lines neither side changed stay as the file has them, twice
// where it has them twice.
TEST_P(StoreTableTest, PickListsEmptiedAreAskedAboutAndDuplicatesStay)
{
    struct Row {
        const char* what;
        std::string onDisk;
        bool keepOurs;
        Outcome outcome;
        QStringList asked;
        std::string fileAfter;
    };
    const Row rows[] = {
        {"emptied, keep ours", "", true, Outcome::Done, {"empty list"}, "A\r\nB\r\nA\r\n"},
        {"emptied, stop", "", false, Outcome::Stopped, {"empty list"}, ""},
        {"an item added", "A\r\nB\r\nA\r\nC\r\n", true, Outcome::Done, {}, "A\r\nB\r\nA\r\nC\r\n"},
        {"one of two deleted", "A\r\nB\r\n", true, Outcome::Done, {}, "A\r\nB\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        put("Kalvenor.dat", lines({"L1"}));
        put("Type.ini", "A\r\nB\r\nA\r\n");
        Copy a = start();
        append(*a.session, "X"); // something to save
        put("Type.ini", row.onDisk);
        a.questions->keepOurs = row.keepOurs;
        EXPECT_EQ(a->save().outcome, row.outcome);
        EXPECT_EQ(a.questions->asked, row.asked);
        EXPECT_EQ(get("Type.ini"), row.fileAfter);
    }
}

// Undoing a pick-list merge made by a save, then saving, keeps the items
// the other program added.
TEST_P(StoreTableTest, UndoingAPickListMergeThenSavingKeepsTheOtherProgramsItems)
{
    put("Kalvenor.dat", lines({"L1"}));
    put("Type.ini", "A\r\n");
    Copy a = start();
    append(*a.session, "X");
    put("Type.ini", "A\r\nO\r\n");
    ASSERT_EQ(a->save().outcome, Outcome::Done);
    EXPECT_EQ(a->pickList(RegisterStore::TypesFile), (QStringList{"A", "O"}));
    a->undoStack()->undo(); // the pick lists merged in
    EXPECT_EQ(a->pickList(RegisterStore::TypesFile), (QStringList{"A"}));
    ASSERT_EQ(a->save().outcome, Outcome::Done);
    EXPECT_EQ(get("Type.ini"), "A\r\nO\r\n");
}

// A third copy is told of both copies that have the register open, the
// first and the second.
TEST_F(SessionTest, AThirdCopyIsToldOfBothOthers)
{
    put("Kalvenor.dat", lines({"L1"}));
    std::vector<Copy> copies;
    for (int k = 0; k < 3; ++k)
        copies.push_back(start()); // opening says it has the register open
    EXPECT_TRUE(copies[0].questions->asked.isEmpty());
    EXPECT_EQ(copies[1].questions->asked, QStringList{"open 1"});
    EXPECT_EQ(copies[2].questions->asked, QStringList{"open 2"});
    // The second closes: a fourth copy is told of the first and the third.
    copies[1].session.reset();
    copies.push_back(start());
    EXPECT_EQ(copies[3].questions->asked, QStringList{"open 2"});
}

#ifdef Q_OS_UNIX
// (Windows makes shortcuts where Unix makes links.)
// A register reached through a symbolic link is the file the link names:
// copies reaching it through links of their own or directly take turns and
// are told of each other, and its lock, backup and history lie beside it.
// The link is followed once, when the register is opened.
TEST_F(SessionTest, ARegisterReachedThroughALinkIsTheFileTheLinkNames)
{
    for (const char* folder : {"shared", "ln", "other"})
        ASSERT_TRUE(QDir().mkpath(path(folder)));
    const QString target = path("shared/Reg.dat"), link = path("ln/Kalvenor.dat");
    WriteBytesFile(target, lines({"L1"}));
    WriteBytesFile(path("shared/Other.dat"), lines({"O1"}));
    ASSERT_TRUE(QFile::link("../shared/Reg.dat", link));
    ASSERT_TRUE(QFile::link(target, path("other/Kalvenor.dat")));

    Copy direct = start(target), viaLink = start(link), viaOther = start(path("other/Kalvenor.dat"));
    EXPECT_EQ(viaLink->registerPath(), target);
    EXPECT_EQ(viaLink.questions->asked, QStringList{"open 1"});
    EXPECT_EQ(viaOther.questions->asked, QStringList{"open 2"});

    // The direct copy is saving: the others wait for it, through either link.
    append(*viaLink.session, "A");
    append(*viaOther.session, "B");
    {
        RegisterLock saving(target, RegisterLock::Save);
        ASSERT_FALSE(saving.take().has_value());
        for (Copy* c : {&viaLink, &viaOther}) {
            (*c)->setSaveLockWait(50);
            EXPECT_EQ((*c)->save().outcome, Outcome::Stopped);
            ASSERT_FALSE(c->questions->asked.isEmpty());
            EXPECT_TRUE(c->questions->asked.last().startsWith("busy ")) << c->questions->asked.last().toStdString();
        }
    }
    EXPECT_EQ(get("shared/Reg.dat"), lines({"L1"}));
    EXPECT_EQ(viaLink->save().outcome, Outcome::Done);
    EXPECT_EQ(viaOther->save().outcome, Outcome::Done);
    EXPECT_EQ(get("shared/Reg.dat"), lines({"L1", "B", "A"}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(path("shared/Reg.dat.bak")));
    EXPECT_TRUE(QFileInfo::exists(path("shared/Reg.dat.history")));
    EXPECT_TRUE(QFileInfo::exists(path("shared/Reg.dat.lock.2")));
    for (const char* folder : {"ln", "other"})
        EXPECT_EQ(QDir(path(folder)).entryList({"Kalvenor.dat*"}, QDir::Files | QDir::System),
                  QStringList{"Kalvenor.dat"})
            << folder;

    // The link now names another file: the open register stays the one opened.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link("../shared/Other.dat", link));
    append(*viaLink.session, "C");
    EXPECT_EQ(viaLink->save().outcome, Outcome::Done);
    EXPECT_EQ(get("shared/Reg.dat"), lines({"L1", "B", "A", "C"}));
    EXPECT_EQ(get("shared/Other.dat"), lines({"O1"}));
}

// A link to a register not made yet: the first save makes the file it
// names, the lock beside that file, and the link stays a link.
TEST_F(SessionTest, ALinkToARegisterNotMadeYetIsWrittenThrough)
{
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    ASSERT_TRUE(QFile::link(path("shared/Reg.dat"), reg()));
    Copy a = start();
    append(*a.session, "A");
    a->beforeReplace = [&](const QString&) { EXPECT_TRUE(QFileInfo::exists(path("shared/Reg.dat.saving"))); };
    EXPECT_EQ(a->save().outcome, Outcome::Done);
    EXPECT_EQ(get("shared/Reg.dat"), lines({"A"}));
    EXPECT_TRUE(QFileInfo(reg()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(reg() + ".saving"));
}
#endif

// The save lock's file cannot be made, for no reason the folder explains
// (a network folder refusing it): the save says so, with the system's
// reason, and writes nothing.
TEST_F(SessionTest, ASaveLockThatCannotBeMadeStopsTheSave)
{
    put("Kalvenor.dat", lines({"L1"}));
    Copy a = start();
    append(*a.session, "A");
    const LockFileCalls saved = LockCalls();
    LockCalls().create = [](const QString&, int& error) {
        error = EPERM;
        return LockFileCalls::NoHandle;
    };
    a->setSaveLockWait(50);
    const Outcome outcome = a->save().outcome;
    LockCalls() = saved;
    EXPECT_EQ(outcome, Outcome::Stopped);
    EXPECT_EQ(a.questions->asked, QStringList{"no lock " + FileErrorReason(EPERM)});
    EXPECT_EQ(get("Kalvenor.dat"), lines({"L1"}));
    EXPECT_TRUE(a->dirty());
}

// Every question lets the save's turn go while it is open; the turn is
// taken back before anything more is done: another copy that began saving
// meanwhile is waited for, and the rest of the save runs with the turn held.
TEST_F(SessionTest, TheTurnIsTakenBackAfterEveryQuestion)
{
    struct Row {
        const char* question;
        std::function<void(Copy&)> setUp; // a register and an outside change that asks it
    };
    const Row rows[] = {
        {"empty",
         [this](Copy& a) {
             change(*a.session, 0, "A1");
             put("Kalvenor.dat", "");
         }},
        {"cut 3 5",
         [this](Copy& a) {
             append(*a.session, "A");
             put("Kalvenor.dat", lines({"L1"}));
         }},
        {"conflicts 1",
         [this](Copy& a) {
             change(*a.session, 3, "A4");
             put("Kalvenor.dat", lines({"L1", "L2", "L3", "B4"}));
         }},
        {"empty list",
         [this](Copy& a) {
             append(*a.session, "A");
             put("Type.ini", "");
         }},
    };
    for (const Row& row : rows) {
        for (const bool otherSavesMeanwhile : {false, true}) {
            SCOPED_TRACE(std::string(row.question) + (otherSavesMeanwhile ? ", another copy saving" : ""));
            put("Kalvenor.dat", lines({"L1", "L2", "L3", "L4"}));
            put("Type.ini", "T\r\n");
            Copy a = start();
            row.setUp(a);
            const std::string before = get("Kalvenor.dat");
            a.questions->keepOurs = a.questions->mergeCut = true;
            a.questions->conflicts = {ConflictAnswer::Merge, {MergeChoice::Mine}};
            RegisterLock other(reg(), RegisterLock::Save);
            if (otherSavesMeanwhile)
                a.questions->whileAsking = [&] { ASSERT_FALSE(other.take().has_value()); };
            bool turnHeld = true;
            a->beforeReplace = [&](const QString&) {
                RegisterLock probe(reg(), RegisterLock::Save);
                turnHeld = turnHeld && probe.take().has_value();
            };
            a->setSaveLockWait(50);
            const Outcome outcome = a->save().outcome;
            ASSERT_FALSE(a.questions->asked.isEmpty());
            EXPECT_EQ(a.questions->asked.first(), row.question);
            if (otherSavesMeanwhile) {
                EXPECT_EQ(outcome, Outcome::Stopped);
                EXPECT_TRUE(a.questions->asked.last().startsWith("busy ")) << a.questions->asked.last().toStdString();
                EXPECT_EQ(get("Kalvenor.dat"), before) << "nothing written";
            } else {
                EXPECT_EQ(outcome, Outcome::Done);
                EXPECT_TRUE(turnHeld);
            }
        }
    }
}

// The file changes back while the conflict dialog is open (the other copy
// undid its change): the answer given to the file as it was is not applied;
// what the file holds then is merged, and our change stays.
TEST_P(StoreTableTest, AConflictAnswerIsNotAppliedToAFileChangedSince)
{
    put("Kalvenor.dat", lines({"L1", "L2", "L3"}));
    Copy a = start();
    change(*a.session, 2, "A3");
    put("Kalvenor.dat", lines({"L1", "L2", "B3"}));
    a.questions->conflicts = {ConflictAnswer::Merge, {MergeChoice::Theirs}};
    a.questions->whileAsking = [&] { put("Kalvenor.dat", lines({"L1", "L2", "L3"})); };
    EXPECT_EQ(a->save().outcome, Outcome::Done);
    EXPECT_EQ(a.questions->asked, QStringList{"conflicts 1"});
    EXPECT_EQ(get("Kalvenor.dat"), lines({"L1", "L2", "A3"}));
}

// The register file emptied or cut short by another program, and the merge
// asked about: whatever the answer, memory now differs from the file, so it
// is unsaved (closing asks) until a save writes it.
TEST_P(StoreTableTest, AFileEmptiedOrCutOutsideLeavesMemoryUnsavedWhateverTheAnswer)
{
    struct Case {
        const char* name;
        std::string outside;
        bool answer;
        const char* asked;
    };
    const Case cases[] = {
        {"emptied, ours kept", "", true, "empty"},
        {"emptied, left as it is", "", false, "empty"},
        {"cut short, not merged", lines({"L1"}), false, "cut 3 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("Kalvenor.dat", lines({"L1", "L2", "L3", "L4"}));
        Copy a = start();
        ASSERT_FALSE(a->dirty());
        put("Kalvenor.dat", c.outside);
        a.questions->keepOurs = a.questions->mergeCut = c.answer;
        a->mergeOutside();
        EXPECT_EQ(a.questions->asked, QStringList{c.asked});
        EXPECT_EQ(a->records().size(), 4u);
        EXPECT_EQ(get("Kalvenor.dat"), c.outside);
        EXPECT_TRUE(a->dirty()) << "the file on disk no longer holds what memory holds";
        a.questions->keepOurs = a.questions->mergeCut = true;
        a->save();
        if (c.outside.empty()) {
            EXPECT_EQ(get("Kalvenor.dat"), lines({"L1", "L2", "L3", "L4"}));
            EXPECT_FALSE(a->dirty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTableTest,
                         ::testing::Values(StoreKind::Files, StoreKind::Memory, StoreKind::Server),
                         [](const auto& info) {
                             return info.param == StoreKind::Files    ? "Files"
                                    : info.param == StoreKind::Memory ? "Memory"
                                                                      : "Server";
                         });

namespace {
// A store that reads everything it holds into the session's records and
// pick lists, then fails, as a connection that breaks at the end of a load.
class FailingLateStore : public MemoryRegisterStore {
public:
    using MemoryRegisterStore::MemoryRegisterStore;
    void load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList) override
    {
        MemoryRegisterStore::load(pickList);
        throw FileError(QStringLiteral("прекъснато"), path(RegisterFile));
    }
};

std::string linesOf(const RegisterSession& s)
{
    std::string out;
    for (size_t i = 0; i < s.records().size(); ++i)
        out.append(s.records()[i]).append("\r\n");
    return out;
}
} // namespace

// Another kind of store in place of the files (a server's), and the files
// again: the register shown stays whole, edits and all, until the other
// one is read.
TEST_F(SessionTest, AnotherKindOfStoreTakesThePlaceOnlyOnceItIsRead)
{
    put("Kalvenor.dat", lines({"a", "b"}));
    put("Type.ini", "T1\r\n");
    shelf->put(RegisterParts::RegisterFile, lines({"m"}));
    shelf->put(RegisterParts::TypesFile, "M1\r\n");
    Copy c = start();
    append(*c.session, "c");
    int opened = 0;
    QObject::connect(c.session.get(), &RegisterSession::registerOpened, [&] { ++opened; });

    EXPECT_THROW(c->open([this](RecordStore& r) {
        return std::make_unique<FailingLateStore>(r, shelf, QStringLiteral("copy"));
    }),
                 FileError);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(linesOf(*c.session), lines({"a", "b", "c"}));
    EXPECT_EQ(c->pickList(RegisterParts::TypesFile), QStringList{"T1"});
    EXPECT_TRUE(c->dirty());
    EXPECT_EQ(c->undoStack()->count(), 1);
    EXPECT_EQ(c->registerPath(), path("Kalvenor.dat"));
    EXPECT_EQ(c->save().outcome, Outcome::Done);
    EXPECT_EQ(get("Kalvenor.dat"), lines({"a", "b", "c"}));

    c->open([this](RecordStore& r) { return std::make_unique<MemoryRegisterStore>(r, shelf, QStringLiteral("copy")); });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(linesOf(*c.session), lines({"m"}));
    EXPECT_EQ(c->pickList(RegisterParts::TypesFile), QStringList{"M1"});
    EXPECT_EQ(c->registerPath(), QStringLiteral("memory:Kalvenor.dat"));
    EXPECT_EQ(c->undoStack()->count(), 0);

    // Back to the files, with the pick lists read from theirs.
    c->open(path("Kalvenor.dat"), path("Type.ini"), path("RegCab.ini"));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(linesOf(*c.session), lines({"a", "b", "c"}));
    EXPECT_EQ(c->pickList(RegisterParts::TypesFile), QStringList{"T1"});
    EXPECT_EQ(c->registerPath(), path("Kalvenor.dat"));
}
