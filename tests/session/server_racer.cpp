// One copy of the program racing others on a register kept on a server:
// random edits (adds, changes and deletes of its own records, now and then a
// change of a record another copy added), each batch saved as fast as it
// can. After every save the server answered, it writes the revision and
// what each record it edited is now, for the test to hold against the
// register at the end.
//
// server_racer <address> <id> <saves> <seed> <report> [crash <stop file>]
//
// With "crash" the server is being killed under it: a save may get no
// answer. It then looks at the server itself (each save is all there or
// not there at all), keeps saving until the stop file appears, and checks
// that the next save's notice tells the same as what it saw.
#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerTransfer.h"
#include "register/document/Merge.h"
#include "session/RegisterSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace {
// A conflict goes the server's way: a copy never brings back what another
// deleted, and the edits it gave up are counted, not written.
class TheirsQuestions : public SessionQuestions {
public:
    int conflicts = 0, busy = 0;
    bool keepOursOverEmptyFile(const QString&, size_t) override { return true; }
    bool mergeCutFile(const QString&, size_t, size_t) override { return true; }
    ConflictAnswer settleConflicts(const std::vector<MergeConflict>& c) override
    {
        conflicts += static_cast<int>(c.size());
        return {ConflictAnswer::Merge, std::vector<MergeChoice>(c.size(), MergeChoice::Theirs)};
    }
    bool keepOursOverEmptyPickList(const QString&, qsizetype) override { return true; }
    void saveLockBusy(const QString&, const LockHolder&) override { ++busy; }
    void openElsewhere(const QString&, const std::vector<LockHolder>&) override {}
};

// "T^A-12^r1~1|^O|U^v3B^^": the record A-12, as changed the third time, by B.
std::string keyOf(std::string_view line)
{
    const size_t a = line.find('^');
    const size_t b = line.find('^', a + 1);
    return std::string(line.substr(a + 1, b - a - 1));
}
std::string lineOf(const std::string& key, int version, const std::string& by)
{
    return "T^" + key + "^r1~1|^O|U^v" + std::to_string(version) + by + "^^";
}
std::string ownerOf(const std::string& key) { return key.substr(0, key.find('-')); }

template <typename Lines> std::map<std::string, std::string> byKey(const Lines& records)
{
    std::map<std::string, std::string> m;
    for (size_t i = 0; i < records.size(); ++i)
        m.emplace(keyOf(records[i]), std::string(records[i]));
    return m;
}
std::optional<size_t> indexOf(const RecordStore& records, const std::string& key)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (keyOf(records[i]) == key)
            return i;
    return std::nullopt;
}

class Racer {
public:
    Racer(char** argv, bool crash)
        : address_(QString::fromLocal8Bit(argv[1])), id_(argv[2]), random_(unsigned(std::atoi(argv[4]))),
          crash_(crash)
    {
        session_.setQuestions(&questions_);
        session_.setSaveLockWait(30000);
    }

    void load()
    {
        retrying([&] {
            session_.load([&](RecordStore& r) { return std::make_unique<ServerRegisterStore>(r, address_); });
            return true;
        });
    }

    // One batch of edits, each on a record of its own; saved until the
    // server says it has it.
    void editAndSave()
    {
        const int edits = crash_ ? 3 : 1;
        for (int e = 0; e < edits; ++e)
            edit();
        for (;;) {
            std::optional<RegisterSession::Outcome> o;
            try {
                o = session_.save().outcome;
            } catch (const ServerError& error) {
                if (!crash_ || !error.connectionLost())
                    throw;
                noAnswer(error);
                continue;
            }
            if (*o == RegisterSession::Outcome::Done)
                break;
            if (questions_.busy > 100)
                throw FileError(QStringLiteral("the save's turn stayed busy"), address_);
        }
        acknowledged();
    }

    void report(QFile& out) const
    {
        out.write(log_.c_str());
        out.write(("lost " + std::to_string(lost_) + "\ngiven up " + std::to_string(givenUp_) + "\nconflicts " +
                   std::to_string(questions_.conflicts) + "\nno answer " + std::to_string(noAnswers_) +
                   "\ncommit unanswered " + std::to_string(commitsUnanswered_) + "\nhalf there " +
                   std::to_string(halfThere_) + "\nnotice wrong " + std::to_string(noticeWrong_) + "\n")
                      .c_str());
    }

private:
    void edit()
    {
        const RecordStore& records = session_.records();
        const int kind = int(random_() % 10);
        RecordEdit edit;
        if (kind < 4 || live_.empty()) {
            const std::string key = id_ + "-" + std::to_string(made_++);
            const std::string line = lineOf(key, 1, id_);
            edit.insert(random_() % (records.size() + 1), line);
            live_.insert(key);
            intended_[key] = line;
        } else {
            // Someone's record: another copy's now and then (never in the
            // crash test, where each save's records must be its own).
            std::string key;
            if (!crash_ && kind == 9) {
                for (int tries = 0; tries < 20 && key.empty(); ++tries) {
                    const std::string k = keyOf(records[random_() % records.size()]);
                    if (ownerOf(k) != id_ && ownerOf(k) != "base" && !intended_.count(k))
                        key = k;
                }
            }
            for (int tries = 0; tries < 20 && key.empty(); ++tries) {
                auto it = live_.begin();
                std::advance(it, random_() % live_.size());
                if (!intended_.count(*it))
                    key = *it;
            }
            const std::optional<size_t> at = key.empty() ? std::nullopt : indexOf(records, key);
            if (!at)
                return; // nothing free to edit this time
            const std::string before(records[*at]);
            if (kind < 7 || ownerOf(key) != id_) {
                const std::string after = lineOf(key, ++version_, id_);
                edit.replace(*at, before, after);
                intended_[key] = after;
            } else {
                edit.erase(*at, before);
                live_.erase(key);
                intended_[key] = std::nullopt;
            }
        }
        session_.applyEdit(std::move(edit));
    }

    // The save got no answer: what reached the server is either every edit
    // of it or none.
    void noAnswer(const FileError& error)
    {
        ++noAnswers_;
        const bool atCommit = error.message().contains(QStringLiteral("не е известно дали е записано"));
        QThread::msleep(20);
        const std::optional<std::map<std::string, std::string>> there = retrying([&] {
            const ServerAddress where = ServerAddress::parse(address_);
            ServerConnection db(where.connection, address_);
            const RegisterFiles files = DownloadRegister(db, where.registerName);
            return byKey(LinesOf(std::string_view(files.records)));
        });
        int arrived = 0;
        for (const auto& [key, line] : intended_) {
            const auto it = there->find(key);
            arrived += line ? it != there->end() && it->second == *line : it == there->end();
        }
        if (arrived != 0 && arrived != int(intended_.size())) {
            ++halfThere_;
            std::fprintf(stderr, "racer %s: %d of the %d edits of a save reached the server\n", id_.c_str(), arrived,
                         int(intended_.size()));
        }
        if (atCommit) {
            ++commitsUnanswered_;
            verdicts_.push_back(arrived == int(intended_.size()));
        }
    }

    void acknowledged()
    {
        const RecordStore& records = session_.records();
        const int64_t revision = session_.store().lastKnown(RegisterStore::RegisterFile).version.modified;
        const std::map<std::string, std::string> now = byKey(records);
        for (const auto& [key, line] : intended_) {
            const auto it = now.find(key);
            const std::optional<std::string> actual =
                it == now.end() ? std::nullopt : std::optional<std::string>(it->second);
            log_ += "at " + std::to_string(revision) + " " + key + " " + (actual ? *actual : "-") + "\n";
            if (actual == line)
                continue;
            // An edit given up to a conflict; what the server has stands.
            if (questions_.conflicts > conflictsSeen_)
                ++givenUp_;
            else
                ++lost_;
            if (ownerOf(key) == id_) {
                if (actual)
                    live_.insert(key);
                else
                    live_.erase(key);
            }
        }
        conflictsSeen_ = questions_.conflicts;
        intended_.clear();

        // One notice for each save the server did not answer, in order,
        // telling what the look at the server found.
        int told = 0;
        for (const QString& n : session_.takeNotices()) {
            if (!n.contains(QStringLiteral("сървърът не отговори")))
                continue;
            const bool there = !n.contains(QStringLiteral("не е стигнало"));
            if (told >= int(verdicts_.size()) || verdicts_[size_t(told)] != there)
                ++noticeWrong_;
            ++told;
        }
        if (told != int(verdicts_.size()))
            ++noticeWrong_;
        verdicts_.clear();
    }

    // What `f` gives, tried again while the server is away (crash test only).
    template <typename F> auto retrying(F&& f) -> std::optional<decltype(f())>
    {
        for (int tries = 0;; ++tries) {
            try {
                return f();
            } catch (const ServerError& e) {
                if (!crash_ || !e.connectionLost() || tries > 3000)
                    throw;
                QThread::msleep(20);
            }
        }
    }

    const QString address_;
    const std::string id_;
    std::mt19937 random_;
    const bool crash_;
    TheirsQuestions questions_;
    RegisterSession session_;
    std::set<std::string> live_;
    // The edits since the last save the server answered: the line each
    // record should have, none for deleted.
    std::map<std::string, std::optional<std::string>> intended_;
    std::vector<bool> verdicts_; // for each commit unanswered: whether the look found it there
    std::string log_;
    int made_ = 0, version_ = 1, conflictsSeen_ = 0;
    int lost_ = 0, givenUp_ = 0, noAnswers_ = 0, commitsUnanswered_ = 0, halfThere_ = 0, noticeWrong_ = 0;
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool crash = argc == 8 && std::string(argv[6]) == "crash";
    if (argc != 6 && !crash) {
        std::fprintf(stderr, "usage: server_racer <address> <id> <saves> <seed> <report> [crash <stop file>]\n");
        return 2;
    }
    try {
        Racer racer(argv, crash);
        racer.load();
        const int saves = std::atoi(argv[3]);
        for (int n = 0; n < saves || (crash && !QFile::exists(QString::fromLocal8Bit(argv[7]))); ++n)
            racer.editAndSave();
        QFile report(QString::fromLocal8Bit(argv[5]));
        if (!report.open(QIODevice::WriteOnly))
            return 1;
        racer.report(report);
    } catch (const FileError& e) {
        std::fprintf(stderr, "racer %s: %s\n", argv[2], e.message().toUtf8().constData());
        return 3;
    }
    return 0;
}
