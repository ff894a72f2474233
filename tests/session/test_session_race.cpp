// Two copies of the program (two processes) on one register, each editing
// its own records and saving as fast as it can: at the end every edit of
// both is in the file. They race on the file itself, one through a symbolic
// link and one on the file, each through a link of its own in its own
// folder, and with the save lock's file refused now and then as a network
// folder refuses it.
#include "SessionFixture.h"

#include "register/history/RegisterHistory.h"

#include <QFileInfo>
#include <QProcess>

#include <map>

namespace {
struct RaceShape {
    const char* name;
    // Where each copy opens the register, under the test's folder; the
    // register itself is "shared/Reg.dat". A name with "->" is a link to
    // the register, made as written after the arrow.
    const char* copies[2];
    bool refusing = false;
    int saves = 300; // each
};

void PrintTo(const RaceShape& shape, std::ostream* os) { *os << shape.name; }

class RaceTest : public SessionTest, public ::testing::WithParamInterface<RaceShape> {
protected:
    // Makes the folders and links of a copy's path; returns where it opens the register.
    QString place(const char* copy)
    {
        const QString text = QString::fromLatin1(copy);
        const qsizetype arrow = text.indexOf(QStringLiteral("->"));
        const QString name = dir.filePath(arrow < 0 ? text : text.left(arrow));
        QDir().mkpath(QFileInfo(name).absolutePath());
        if (arrow >= 0 && !QFileInfo(name).isSymLink()) {
            EXPECT_TRUE(QFile::link(text.mid(arrow + 2), name)) << name.toStdString();
        }
        return name;
    }
};
} // namespace

TEST_P(RaceTest, TwoCopiesSavingAsFastAsTheyCanLoseNothing)
{
    const RaceShape& shape = GetParam();
#ifndef Q_OS_UNIX
    if (std::string(shape.copies[0]).find("->") != std::string::npos)
        GTEST_SKIP() << "Windows makes shortcuts where Unix makes links";
#endif
    // The benchmark runs bigger registers.
    const int saves = qEnvironmentVariableIsSet("KALVENOR_RACE_SAVES")
                          ? qEnvironmentVariableIntValue("KALVENOR_RACE_SAVES")
                          : shape.saves;
    QDir().mkpath(path("shared"));
    const QString shared = path("shared/Reg.dat");
    std::string start;
    for (int i = 0; i < 200; ++i)
        start += "T^base-" + std::to_string(i) + "^r1~1|^O|U^^^\r\n";
    WriteBytesFile(shared, start);

    QProcess racers[2];
    QString opened[2];
    for (int r = 0; r < 2; ++r) {
        opened[r] = place(shape.copies[r]);
        QStringList args{opened[r], r == 0 ? "A" : "B", QString::number(saves), QString::number(17 + r),
                         path(r == 0 ? "A.report" : "B.report")};
        if (shape.refusing)
            args << "refusing";
        racers[r].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        racers[r].start(QStringLiteral(SESSION_RACER), args);
    }
    for (QProcess& p : racers) {
        ASSERT_TRUE(p.waitForFinished(10 * 60 * 1000));
        ASSERT_EQ(p.exitCode(), 0);
    }
    // A link is written through, never replaced.
    for (int r = 0; r < 2; ++r)
        if (std::string(shape.copies[r]).find("->") != std::string::npos) {
            EXPECT_TRUE(QFileInfo(opened[r]).isSymLink()) << opened[r].toStdString();
        }

    std::map<std::string, int> inFile;
    QFile file(shared);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    SplitLines(file.readAll().toStdString(), [&](std::string_view l) { ++inFile[std::string(l)]; });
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
    const HistoryRead history = ReadHistory(HistoryPath(shared));
    EXPECT_EQ(history.error.toStdString(), "");
    EXPECT_EQ(history.entries.size(), 2u * static_cast<size_t>(saves));
    for (const HistoryEntry& e : history.entries)
        EXPECT_EQ(e.kind, HistoryKind::Save);
    const std::string now = ReadFileBytes(shared);
    ASSERT_FALSE(history.entries.empty());
    EXPECT_EQ(history.entries.back().after, SumOf(now));
    EXPECT_EQ(FileBytesOf(ReplayBack(LinesOf(now), history.entries, 0)), start);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RaceTest,
    ::testing::Values(RaceShape{"OnTheFile", {"shared/Reg.dat", "shared/Reg.dat"}, false, 500},
                      RaceShape{"OneThroughALink", {"ln/Kalvenor.dat->../shared/Reg.dat", "shared/Reg.dat"}},
                      RaceShape{"EachThroughALinkOfItsOwn",
                                {"a/Kalvenor.dat->../shared/Reg.dat", "b/Kalvenor.dat->../shared/Reg.dat"}},
                      RaceShape{"LockFileRefusedAtRandom", {"shared/Reg.dat", "shared/Reg.dat"}, true}),
    [](const ::testing::TestParamInfo<RaceShape>& info) { return std::string(info.param.name); });
