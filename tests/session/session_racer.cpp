// One copy of the program in the race test: makes random edits of its own
// records and saves after each, as fast as it can, into one register with
// another copy doing the same. Writes what it left in the register and what
// it deleted, for the test to compare with the file.
//
// session_racer <register> <id> <saves> <seed> <report> [refusing]
//
// With "refusing", making the save lock's file fails now and then as a
// network folder makes it fail when two computers make it at once: with a
// "not permitted" instead of "already there".
#include "register/files/Files.h"
#include "register/files/RegisterLock.h"
#include "session/RegisterSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <cstdio>
#include <random>
#include <set>
#include <string>

namespace {
// Keeps both sides of every conflict; counts what it was asked.
class RacerQuestions : public SessionQuestions {
public:
    // These totals go into the report. busy also limits the retries in race().
    int conflicts = 0, cut = 0, busy = 0, empty = 0;
    // The comma expression counts the question, then answers true: our records are kept over the
    // empty file.
    bool keepOursOverEmptyFile(const QString&, size_t) override { return ++empty, true; }
    bool mergeCutFile(const QString&, size_t, size_t) override { return ++cut, true; }
    ConflictAnswer settleConflicts(const std::vector<MergeConflict>& c) override
    {
        conflicts += static_cast<int>(c.size());
        // The answer needs one choice for each conflict, in a list as long as the one asked about:
        // three conflicts get three KeepBoth.
        return {ConflictAnswer::Merge, std::vector<MergeChoice>(c.size(), MergeChoice::KeepBoth)};
    }
    bool keepOursOverEmptyPickList(const QString&, qsizetype) override { return ++empty, true; }
    void saveLockBusy(const QString&, const LockHolder&) override { ++busy; }
    void openElsewhere(const QString&, const std::vector<LockHolder>&) override {}
};
} // namespace

int race(int argc, char** argv);

// A FileError from anywhere in race() becomes exit code 3, apart from 2 for wrong arguments and 1
// for a lock that stayed busy or a report that could not be opened.
int main(int argc, char** argv)
{
    try {
        return race(argc, argv);
    } catch (const FileError& e) {
        std::fprintf(stderr, "racer %s: %s\n", argc > 2 ? argv[2] : "?", e.message().toUtf8().constData());
        return 3;
    }
}

int race(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6 && !(argc == 7 && std::string(argv[6]) == "refusing")) {
        std::fprintf(stderr, "usage: session_racer <register> <id> <saves> <seed> <report> [refusing]\n");
        return 2;
    }
    const QString reg = QString::fromLocal8Bit(argv[1]);
    const std::string id = argv[2];
    const int saves = std::atoi(argv[3]);
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[4])));
    const QString folder = QFileInfo(reg).absolutePath();
    if (argc == 7) {
        std::mt19937 refusals(static_cast<unsigned>(std::atoi(argv[4])) * 7919u);
        LockCalls().create = [make = LockCalls().create, refusals](const QString& path, int& error) mutable {
            if (!path.endsWith(QStringLiteral(".saving")))
                return make(path, error);
            // A third of the tries refused outright; of those that meet the
            // other copy's file, half told so as a refusal.
            if (refusals() % 3 == 0) {
                error = EPERM;
                return LockFileCalls::NoHandle;
            }
            const LockFileCalls::Handle made = make(path, error);
            if (made == LockFileCalls::NoHandle && error == EEXIST && refusals() % 2 == 0)
                error = EPERM;
            return made;
        };
    }

    RacerQuestions questions;
    RegisterSession session;
    session.setQuestions(&questions);
    session.setSaveLockWait(30000);
    session.load(reg, folder + "/Type.ini", folder + "/RegCab.ini");

    std::set<std::string> live, deleted;
    int made = 0;
    for (int n = 0; n < saves; ++n) {
        RecordEdit edit;
        const bool remove = !live.empty() && random() % 5 < 2;
        if (remove) {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            for (size_t i = 0; i < session.records().size(); ++i)
                if (session.records()[i] == *it) {
                    edit.erase(i, *it);
                    break;
                }
            deleted.insert(*it);
            live.erase(it);
        } else {
            const std::string line = "T^" + id + "-" + std::to_string(made++) + "^r1~1|^O|U^^^";
            edit.insert(random() % (session.records().size() + 1), line);
            live.insert(line);
        }
        session.applyEdit(std::move(edit));
        for (;;) {
            const RegisterSession::Outcome o = session.save().outcome;
            if (o == RegisterSession::Outcome::Done)
                break;
            if (questions.busy > 100) {
                std::fprintf(stderr, "racer %s: the save lock stayed busy\n", id.c_str());
                return 1;
            }
        }
    }

    QFile report(QString::fromLocal8Bit(argv[5]));
    if (!report.open(QIODevice::WriteOnly))
        return 1;
    for (const std::string& l : live)
        report.write(("live " + l + "\n").c_str());
    for (const std::string& l : deleted)
        report.write(("deleted " + l + "\n").c_str());
    report.write(QStringLiteral("conflicts %1\ncut %2\nbusy %3\nempty %4\n")
                     .arg(questions.conflicts)
                     .arg(questions.cut)
                     .arg(questions.busy)
                     .arg(questions.empty)
                     .toUtf8());
    return 0;
}
