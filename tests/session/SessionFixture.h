// A folder with the three files, sessions on it whose questions are answered
// from the test, and "another program" that writes the files directly.
#pragma once

#include "MemoryStore.h"
#include "session/RegisterSession.h"

#include "register/files/Files.h"
#ifdef KALVENOR_SERVER
#include "ServerShelf.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

// Answers the session's questions from what the test set, and keeps what was asked.
class TableQuestions : public SessionQuestions {
public:
    bool keepOurs = false;    // over an empty register or pick-list file
    bool mergeCut = false;    // a file cut short or replaced
    ConflictAnswer conflicts; // every conflict dialog
    // Runs while a question is open, once per question (another program at work).
    std::function<void()> whileAsking;
    QStringList asked; // "empty", "cut <lost> <records>", "conflicts <n>", "empty list", "busy <user>",
                       // "no lock <reason>", "open <copies>"

    bool keepOursOverEmptyFile(const QString&, size_t) override { return answer("empty", keepOurs); }
    bool mergeCutFile(const QString&, size_t lost, size_t records) override
    {
        return answer(QStringLiteral("cut %1 %2").arg(lost).arg(records), mergeCut);
    }
    ConflictAnswer settleConflicts(const std::vector<MergeConflict>& c) override
    {
        return answer(QStringLiteral("conflicts %1").arg(c.size()), conflicts);
    }
    bool keepOursOverEmptyPickList(const QString&, qsizetype) override { return answer("empty list", keepOurs); }
    void saveLockBusy(const QString&, const LockHolder& holder) override
    {
        asked << (holder.failure.isEmpty() ? "busy " + holder.user : "no lock " + holder.failure);
    }
    void openElsewhere(const QString&, const std::vector<LockHolder>& holders) override
    {
        asked << QStringLiteral("open %1").arg(holders.size());
    }

private:
    template <typename T> T answer(const QString& question, T a)
    {
        asked << question;
        if (whileAsking) {
            auto once = std::move(whileAsking);
            whileAsking = nullptr;
            once();
        }
        return a;
    }
};

// Where the copies keep the register: the three files of a folder, or the
// memory of a shelf the copies share (the same protocol without a disk).
enum class StoreKind { Files, Memory, Server };

class SessionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<MemoryShelf> shelf = std::make_shared<MemoryShelf>();

    virtual StoreKind kind() const { return StoreKind::Files; }
#ifdef KALVENOR_SERVER
    std::unique_ptr<ServerShelf> server; // made by a test on the server
#endif
    void SetUp() override
    {
#ifdef KALVENOR_SERVER
        if (kind() == StoreKind::Server) {
            QString why;
            if (!ServerShelf::available(&why))
                GTEST_SKIP() << why.toStdString();
            server = std::make_unique<ServerShelf>();
        }
#else
        if (kind() == StoreKind::Server)
            GTEST_SKIP() << "built without registers on a server";
#endif
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The register's name as the store names it.
    QString reg() const
    {
#ifdef KALVENOR_SERVER
        if (kind() == StoreKind::Server)
            return server->address();
#endif
        return kind() == StoreKind::Files ? path("Kalvenor.dat") : QStringLiteral("memory:Kalvenor.dat");
    }
    // Another program writes a part (a file of the folder, or the shelf's part).
    void put(const char* name, const std::string& bytes) const
    {
#ifdef KALVENOR_SERVER
        if (kind() == StoreKind::Server)
            return server->put(partNamed(name), bytes);
#endif
        if (kind() == StoreKind::Files)
            WriteBytesFile(path(name), bytes);
        else
            shelf->put(partNamed(name), bytes);
    }
    std::string get(const char* name) const
    {
#ifdef KALVENOR_SERVER
        if (kind() == StoreKind::Server && ServerShelf::isPart(name))
            return server->get(partNamed(name));
#endif
        if (kind() == StoreKind::Memory) {
            const MemoryShelf::Part& p = shelf->parts[partNamed(name)];
            return p.exists ? p.bytes : std::string("<none>");
        }
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
    }

    struct Copy {
        std::unique_ptr<RegisterSession> session;
        std::unique_ptr<TableQuestions> questions;
        RegisterSession* operator->() const { return session.get(); }
    };
    // A copy of the program started on the folder, or on a register file
    // (its pick lists beside it).
    Copy start() const { return start(reg()); }
    Copy start(const QString& registerFile) const
    {
        Copy c{std::make_unique<RegisterSession>(), std::make_unique<TableQuestions>()};
        c->setQuestions(c.questions.get());
#ifdef KALVENOR_SERVER
        if (kind() == StoreKind::Server && registerFile == reg()) {
            c->load([this](RecordStore& records) { return server->store(records); });
            return c;
        }
#endif
        if (kind() == StoreKind::Memory) {
            c->load([this](RecordStore& records) {
                return std::make_unique<MemoryRegisterStore>(records, shelf, QStringLiteral("copy"));
            });
            return c;
        }
        const QDir folder = QFileInfo(registerFile).dir();
        c->load(registerFile, folder.filePath("Type.ini"), folder.filePath("RegCab.ini"));
        return c;
    }

private:
    static RegisterParts::Part partNamed(const char* name)
    {
        const std::string n(name);
        return n == "Type.ini" ? RegisterParts::TypesFile : n == "RegCab.ini" ? RegisterParts::NamesFile
                                                                               : RegisterParts::RegisterFile;
    }
};

// The tests of the save protocol itself, run on both kinds of store.
class StoreTableTest : public SessionTest, public ::testing::WithParamInterface<StoreKind> {
protected:
    StoreKind kind() const override { return GetParam(); }
    // On a server another program cannot write while a save holds the
    // register's row: it waits for the commit.
    bool othersWaitForTheTurn() const { return kind() == StoreKind::Server; }
};

// Record lines as the file holds them, each followed by CR LF.
inline std::string lines(std::initializer_list<const char*> links)
{
    std::string out;
    for (const char* l : links)
        out += std::string("T^") + l + "^r1~1|^O|U^^^\r\n";
    return out;
}
inline std::string record(const char* link) { return std::string("T^") + link + "^r1~1|^O|U^^^"; }
// The user adds a record at the end, one undoable step.
inline void addRecord(RegisterSession& s, const char* link)
{
    RecordEdit e;
    e.insert(s.records().size(), record(link));
    s.applyEdit(std::move(e));
}
