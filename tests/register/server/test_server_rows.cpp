// The rows a save sends to the server: applied to the rows the server had,
// they must give the register in memory, in its order, touching only what
// changed (and, where records were added into a full gap, a few neighbours).
#include "register/server/ServerRegisterStore.h"

#include <gtest/gtest.h>

#include <map>

namespace {
std::string rec(int n) { return "T^" + std::to_string(n) + "^r1~1|^O|U^^^"; }

// The server's rows of one register: place -> line.
using Rows = std::map<int64_t, std::string>;

struct Register {
    RecordStore lines;
    ServerRows rows;
    Rows server;

    explicit Register(int count)
    {
        for (int i = 0; i < count; ++i) {
            lines.append(rec(i));
            rows.places.push_back(int64_t(i + 1) * ServerPlaceGap);
            server[rows.places.back()] = rec(i);
        }
    }
    // Saves what changed in `lines` since the last save; how many rows went.
    size_t save(const RecordStore::Snapshot& before)
    {
        const ServerRowChanges c = RowChangesOf(rows, ChangedRuns(before, lines), lines);
        for (int64_t p : c.deleted)
            EXPECT_EQ(server.erase(p), 1u) << "a deleted place that was not there: " << p;
        for (size_t i = 0; i < c.changedPlaces.size(); ++i) {
            EXPECT_TRUE(server.count(c.changedPlaces[i]));
            server[c.changedPlaces[i]] = std::string(c.changedLines[i]);
        }
        for (size_t i = 0; i < c.addedPlaces.size(); ++i)
            EXPECT_TRUE(server.emplace(c.addedPlaces[i], std::string(c.addedLines[i])).second)
                << "two rows at place " << c.addedPlaces[i];
        rows = *c.rows;
        return c.deleted.size() + c.changedPlaces.size() + c.addedPlaces.size();
    }
    void expectServerHoldsMemory() const
    {
        ASSERT_EQ(server.size(), lines.size());
        ASSERT_EQ(rows.places.size(), lines.size());
        size_t i = 0;
        for (const auto& [place, line] : server) {
            EXPECT_EQ(place, rows.places[i]) << "record " << i;
            EXPECT_EQ(line, lines.at(i)) << "record " << i;
            ++i;
        }
    }
};
} // namespace

TEST(ServerRows, EachKindOfEditSendsOnlyWhatChanged)
{
    struct Case {
        const char* name;
        std::function<void(RecordStore&)> edit;
        size_t rowsSent;
    } cases[] = {
        {"one changed", [](RecordStore& s) { s.replace(500, rec(-1)); }, 1},
        {"one added in the middle", [](RecordStore& s) { s.insert(500, rec(-1)); }, 1},
        {"one added first", [](RecordStore& s) { s.insert(0, rec(-1)); }, 1},
        {"one added last", [](RecordStore& s) { s.append(rec(-1)); }, 1},
        {"one deleted", [](RecordStore& s) { s.erase(10); }, 1},
        {"the first and the last deleted", [](RecordStore& s) { s.erase(999); s.erase(0); }, 2},
        {"one moved", [](RecordStore& s) { const std::string l(s.at(3)); s.erase(3); s.insert(700, l); }, 2},
        {"a block replaced by more", [](RecordStore& s) {
             for (int i = 0; i < 5; ++i) s.erase(100);
             for (int i = 0; i < 8; ++i) s.insert(100, rec(-10 - i));
         }, 8},
        {"everything deleted", [](RecordStore& s) { s.clear(); }, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Register r(1000);
        const RecordStore::Snapshot before = r.lines.snapshot();
        c.edit(r.lines);
        const size_t sent = r.save(before);
        r.expectServerHoldsMemory();
        EXPECT_LE(sent, c.rowsSent);
    }
}

TEST(ServerRows, RecordsAddedAgainAndAgainAtOnePlaceMoveOnlyAFewNeighbours)
{
    // Each save halves the gap after record 10 until there is none: then
    // neighbours move apart, and later saves find room again.
    Register r(200);
    size_t most = 0;
    for (int i = 0; i < 300; ++i) {
        const RecordStore::Snapshot before = r.lines.snapshot();
        r.lines.insert(11, rec(1000 + i));
        most = std::max(most, r.save(before));
        r.expectServerHoldsMemory();
        if (HasFatalFailure())
            return;
    }
    EXPECT_LT(most, 200u) << "a record added moved the whole register";
}

TEST(ServerRows, ManyRecordsAddedIntoOneGapAtOnceFitInOrder)
{
    Register r(3);
    const RecordStore::Snapshot before = r.lines.snapshot();
    for (int i = 0; i < 5000; ++i)
        r.lines.insert(1 + size_t(i), rec(100 + i));
    r.save(before);
    r.expectServerHoldsMemory();
}
