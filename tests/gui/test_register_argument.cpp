// A register named on the command line: the window starts in the file's
// folder and opens the file as "Отвори" would.
#include "Fixture.h"

#include "platform/Dialogs.h"
#include "register/files/RegisterLock.h"

#include <QPushButton>

TEST_F(FormTest, ARegisterNamedAtStartIsOpenedAndSavedBack)
{
    put("Kalvenor.dat", "a^1^^|^^^\r\n");
    put("copy.dat", "b^2^r1~1|^|^^^\nc^3^^|^^^\n");
    put("Type.ini", "T\r\n");
    TForm1& f = start();
    f.OpenRegisterFile(path("copy.dat"));
    EXPECT_EQ(Dialogs::takeShown(), QStringList()); // no dialog on the way
    EXPECT_EQ(grid().RowCount(), 3);
    EXPECT_EQ(rowTexts(2), (QStringList{"2", "c", "3", "", "", "", "1"}));
    EXPECT_EQ(f.DataFile(), path("copy.dat"));

    f.Bsave->click();
    EXPECT_EQ(get("copy.dat"), "b^2^r1~1|^|^^^\r\nc^3^^|^^^\r\n");
    EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\n");
    EXPECT_EQ(get("Type.ini"), "T\r\n");
}

TEST_F(FormTest, ARegisterThatCannotBeReadIsReportedAndTheFolderRegisterStays)
{
    put("Kalvenor.dat", "a^1^^|^^^\r\n");
    QDir(dir.path()).mkdir("gone.dat"); // a folder where the file was
    TForm1& f = start();
    f.OpenRegisterFile(path("gone.dat"));
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("gone.dat")) << shown[0].toStdString();
    EXPECT_EQ(f.DataFile(), path("Kalvenor.dat"));
    EXPECT_EQ(grid().RowCount(), 2);
}

// Another copy has the folder's register open: a register named at start is
// what is being opened, so only a copy holding that one is told of.
TEST_F(FormTest, TheCopiesToldOfAtStartAreThoseOfTheRegisterNamed)
{
    put("Kalvenor.dat", "a^1^^|^^^\r\n");
    put("Frame2.dat", "b^2^^|^^^\r\n");
    RegisterLock folderRegister(path("Kalvenor.dat"));
    ASSERT_FALSE(folderRegister.take());
    form = std::make_unique<TForm1>(nullptr, path("Frame2.dat"));
    EXPECT_EQ(Dialogs::takeShown(), QStringList());
    EXPECT_EQ(form->DataFile(), path("Frame2.dat"));

    RegisterLock frame2(path("Frame2.dat"));
    form.reset();
    ASSERT_FALSE(frame2.take());
    Dialogs::queueAnswer(Dialogs::Answer::Ok);
    form = std::make_unique<TForm1>(nullptr, path("Frame2.dat"));
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("Базата данни „%1“ е отворена и от").arg(path("Frame2.dat"))))
        << shown[0].toStdString();
}
