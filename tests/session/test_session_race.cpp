// Two copies of the program (two processes) on one register, each editing
// its own records and saving as fast as it can: at the end every edit of
// both is in the file.
#include "SessionFixture.h"

#include "register/RegisterHistory.h"

#include <QProcess>

#include <map>

TEST_F(SessionTest, TwoCopiesSavingAsFastAsTheyCanLoseNothing)
{
    // 1,000 saves in all unless told otherwise (the benchmark runs bigger registers).
    const int saves = qEnvironmentVariableIsSet("KALVENOR_RACE_SAVES") ? qEnvironmentVariableIntValue("KALVENOR_RACE_SAVES")
                                                                       : 500;
    std::string start;
    for (int i = 0; i < 200; ++i)
        start += "T^base-" + std::to_string(i) + "^r1~1|^O|U^^^\r\n";
    put("Kalvenor.dat", start);

    QProcess racers[2];
    for (int r = 0; r < 2; ++r) {
        racers[r].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        racers[r].start(QStringLiteral(SESSION_RACER),
                        {reg(), r == 0 ? "A" : "B", QString::number(saves), QString::number(17 + r),
                         path(r == 0 ? "A.report" : "B.report")});
    }
    for (QProcess& p : racers) {
        ASSERT_TRUE(p.waitForFinished(10 * 60 * 1000));
        ASSERT_EQ(p.exitCode(), 0);
    }

    std::map<std::string, int> inFile;
    SplitLines(get("Kalvenor.dat"), [&](std::string_view l) { ++inFile[std::string(l)]; });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(inFile["T^base-" + std::to_string(i) + "^r1~1|^O|U^^^"], 1);
    int lost = 0, duplicated = 0, cameBack = 0;
    for (const char* report : {"A.report", "B.report"}) {
        int conflicts = -1;
        SplitLines(get(report), [&](std::string_view l) {
            const std::string line(l);
            if (line.rfind("live ", 0) == 0) {
                const int n = inFile[line.substr(5)];
                lost += n == 0;
                duplicated += n > 1;
            } else if (line.rfind("deleted ", 0) == 0) {
                cameBack += inFile[line.substr(8)] != 0;
            } else if (line.rfind("conflicts ", 0) == 0) {
                conflicts = std::stoi(line.substr(10));
            } else if (line.rfind("cut ", 0) == 0) {
                EXPECT_EQ(line, "cut 0") << report;
            }
        });
        ASSERT_GE(conflicts, 0) << report;
        // A deletion may come back only through a conflict answered "keep both".
        if (conflicts == 0) {
            EXPECT_EQ(cameBack, 0) << report;
        }
        std::printf("%s: conflicts %d\n", report, conflicts);
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(duplicated, 0);
    std::printf("records deleted that came back through a conflict: %d\n", cameBack);

    // The history has every save once, as a save, and the replay from the
    // file as it is now reaches the register as it was before the race.
    const HistoryRead history = ReadHistory(HistoryPath(reg()));
    EXPECT_EQ(history.error.toStdString(), "");
    EXPECT_EQ(history.entries.size(), 2u * static_cast<size_t>(saves));
    for (const HistoryEntry& e : history.entries)
        EXPECT_EQ(e.kind, HistoryKind::Save);
    const std::string now = get("Kalvenor.dat");
    ASSERT_FALSE(history.entries.empty());
    EXPECT_EQ(history.entries.back().after, SumOf(now));
    EXPECT_EQ(FileBytesOf(ReplayBack(LinesOf(now), history.entries, 0)), start);
}
