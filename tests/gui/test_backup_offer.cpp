// A register file missing at start-up while its backup lies beside it: the
// window offers the backup back before anything is read.
#include "Fixture.h"

#include "register/files/Files.h"

#include <QDir>

using Dialogs::Answer;

TEST_F(FormTest, AMissingRegisterIsOfferedBackFromItsBackup)
{
    const std::string previous = "a^1^^|^^^\r\nb^2^^|^^^\r\n";
    put("Kalvenor.dat.bak", previous);

    // "No": nothing is made, the register starts empty.
    Dialogs::queueAnswer(Answer::No);
    start();
    QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QDir::toNativeSeparators(path("Kalvenor.dat.bak")))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("липсва"))) << shown[0].toStdString();
    EXPECT_EQ(get("Kalvenor.dat"), "<missing>");
    EXPECT_EQ(rowTexts(1).join(""), "");

    // "Yes": the backup is copied back and read; it stays as it was.
    Dialogs::queueAnswer(Answer::Yes);
    start();
    EXPECT_EQ(Dialogs::takeShown().size(), 1);
    EXPECT_EQ(get("Kalvenor.dat"), previous);
    EXPECT_EQ(get("Kalvenor.dat.bak"), previous);
    EXPECT_EQ(cell(1, 1), "a");
    EXPECT_EQ(cell(1, 2), "b");

    // With the register there, nothing is asked.
    start();
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
    EXPECT_EQ(Dialogs::unansweredCount(), 0);
}
