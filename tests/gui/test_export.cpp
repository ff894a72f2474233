// "Експорт" from the list's menu: the choices dialog, the file name, the
// overwrite question, the register's own files refused, and the bytes written
// for the list as shown and for the whole register.
#include "Fixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

using Dialogs::Answer;

namespace {
// Menu positions: "Подробности", "Добави", "Изтрий", -, "Отмени", "Повтори", -, "Експорт".
constexpr int MenuExport = 7;

// Three records, stored in Windows-1251. The first has a hop, x1~1, of an unknown kind; the third
// has four hops, one more than the list shows. In the second, the bytes 0C 09 stand for a line
// break inside the notes, so "x" and "y" are one field and come out as x, CR LF, y.
const std::string Register = "ISDN^104^r12~5|c3~105|x1~1|^Sl|Pod^^^\r\n" +
                             ToCp1251(QString::fromUtf8("Наета линия^20^c3~7|^|^бел \"1\"; x")) + "\x0C\x09" +
                             "y^^\r\n"
                             "ISDN^3^r1~1|r2~2|r3~3|r4~4|^^^^\r\n";

// Answers the choices dialog: which radio buttons to tick (a CSV file unless
// a format is named), or cancel.
std::function<bool(QDialog&)> choose(const char* what, const char* separator, bool accept = true,
                                     const char* format = "csv", bool guard = true)
{
    // Captured by value because the function runs later, when the dialog opens and choose() has
    // already returned. The names are the buttons' object names; findChild gives null for one that
    // does not exist, and the test would crash there.
    return [=](QDialog& d) {
        d.findChild<QRadioButton*>(QString::fromLatin1(what))->setChecked(true);
        d.findChild<QRadioButton*>(QString::fromLatin1(format))->setChecked(true);
        d.findChild<QRadioButton*>(QString::fromLatin1(separator))->setChecked(true);
        d.findChild<QCheckBox*>(QStringLiteral("formulaGuard"))->setChecked(guard);
        return accept;
    };
}
} // namespace

class ExportTest : public FormTest {
protected:
    TForm1& f() const { return *form; }

    void startWithRegister()
    {
        put("Kalvenor.dat", Register);
        put("Type.ini", "ISDN\r\n");
        start();
    }

    // The menu choice is queued before the click, because the menu asks for it while the click is
    // being handled. For the same reason a test queues the choices dialog, the file name and any
    // answer before calling this.
    void exportFromMenu() const
    {
        Dialogs::queueMenuChoice(MenuExport);
        clickCell(2, 1, Qt::RightButton);
    }
};

TEST_F(ExportTest, ListAsShownKeepsItsSearchSortAndColumns)
{
    startWithRegister();
    QTest::mouseClick(f().Bfind, Qt::LeftButton);
    // Leaves the two ISDN records, 104 and 3, and drops link 20.
    f().ChBtype->setChecked(true);
    f().CBtypeF->SetText("ISDN");
    QTest::mouseClick(f().BpFind, Qt::LeftButton);
    // Links that are numbers sort by value; as text, 104 would come first.
    grid().SortByColumn(2, SortDirection::Ascending); // 3 before 104

    Dialogs::queueDialog(choose("listAsShown", "semicolon"));
    Dialogs::queueFileName(path("list")); // the suffix is added
    exportFromMenu();
    // Rows carry the list's own numbers, 1 and 2, not register positions. Pairs are padded to two
    // digits, so r12~5 gives 12-05 while 105 stays whole. The x1~1 hop leaves its cell empty, and
    // r4~4 has no column to go in.
    EXPECT_EQ(get("list.csv"),
              "\xEF\xBB\xBF"
              "\xE2\x84\x96;\xD0\x92\xD0\xB8\xD0\xB4 \xD0\xBD\xD0\xB0 "
              "\xD0\xB2\xD1\x80\xD1\x8A\xD0\xB7\xD0\xBA\xD0\xB0;\xD0\x92\xD1\x80\xD1\x8A\xD0\xB7\xD0\xBA\xD0\xB0;" +
                  QString::fromUtf8("Реглета/Кабел-Чифт 1;Реглета/Кабел-Чифт 2;Реглета/Кабел-Чифт 3\r\n"
                                    "1;ISDN;3;рег. 1-01;рег. 2-02;рег. 3-03\r\n"
                                    "2;ISDN;104;рег. 12-05;каб. 3-105;\r\n")
                      .toStdString());
    EXPECT_EQ(Dialogs::takeShown(),
              (QStringList{QString::fromUtf8("Експорт"), QString::fromUtf8("Експорт в CSV файл")}));
}

TEST_F(ExportTest, WholeRegisterHasEveryFieldWhateverTheListShows)
{
    startWithRegister();
    grid().SortByColumn(2, SortDirection::Descending);
    Dialogs::queueDialog(choose("wholeRegister", "comma"));
    Dialogs::queueFileName(path("all.csv"));
    exportFromMenu();
    // A field holding the separator, a quote or a line break is quoted, with inner quotes doubled.
    // All hops share one column, the unknown x1~1| keeps its stored text there, and the last
    // column repeats the path as stored. Sl|Pod is split into two columns.
    EXPECT_EQ(get("all.csv"), "\xEF\xBB\xBF" + // the byte-order mark, which QString would drop
                                  QString::fromUtf8(
                                      "Вид на връзката,Връзка,Път,Служба,Поделение,Бележки,Път (както е записан)\r\n"
                                      "ISDN,104,\"рег. 12-05, каб. 3-105, x1~1|\",Sl,Pod,,r12~5|c3~105|x1~1|\r\n"
                                      "Наета линия,20,каб. 3-07,,,\"бел \"\"1\"\"; x\r\ny\",c3~7|\r\n"
                                      "ISDN,3,\"рег. 1-01, рег. 2-02, рег. 3-03, рег. 4-04\",,,,r1~1|r2~2|r3~3|r4~4|\r\n")
                                      .toStdString());
}

TEST_F(ExportTest, FormulasAreGuardedUnlessTheExactTextsAreAskedFor)
{
    put("Kalvenor.dat", "=1+1^-5^^|^^^\r\n");
    start();
    Dialogs::queueDialog(choose("listAsShown", "semicolon"));
    Dialogs::queueFileName(path("guarded.csv"));
    exportFromMenu();
    // Both the leading "=" and the leading "-" get an apostrophe. The three empty fields at the
    // end are the hop columns.
    EXPECT_TRUE(get("guarded.csv").ends_with("\r\n1;'=1+1;'-5;;;\r\n"));
    Dialogs::queueDialog(choose("listAsShown", "semicolon", true, "csv", false));
    Dialogs::queueFileName(path("exact.csv"));
    exportFromMenu();
    EXPECT_TRUE(get("exact.csv").ends_with("\r\n1;=1+1;-5;;;\r\n"));
}

#ifdef KALVENOR_XLSX
TEST_F(ExportTest, XlsxIsTheFirstChoiceAndNamesItsFile)
{
    startWithRegister();
    // No format is ticked here, so the file kind comes from the dialog's own starting choice.
    Dialogs::queueDialog([](QDialog& d) {
        EXPECT_TRUE(d.findChild<QRadioButton*>(QStringLiteral("xlsx"))->isChecked());
        // The CSV choices wait for CSV.
        EXPECT_FALSE(d.findChild<QCheckBox*>(QStringLiteral("formulaGuard"))->isEnabled());
        d.findChild<QRadioButton*>(QStringLiteral("wholeRegister"))->setChecked(true);
        return true;
    });
    Dialogs::queueFileName(path("book")); // the suffix is added
    exportFromMenu();
    EXPECT_TRUE(get("book.xlsx").starts_with("PK\x03\x04")); // a zip; its cells: the register's own tests
    EXPECT_EQ(Dialogs::takeShown(),
              (QStringList{QString::fromUtf8("Експорт"), QString::fromUtf8("Експорт в XLSX файл")}));

    // A name typed with the other kind's extension is that kind of file.
    Dialogs::queueDialog([](QDialog&) { return true; });
    Dialogs::queueFileName(path("list.csv"));
    exportFromMenu();
    // This dialog was accepted untouched, yet the file starts with the list's first heading and a
    // semicolon: the whole register chosen in the export before is not carried over.
    EXPECT_TRUE(get("list.csv").starts_with("\xEF\xBB\xBF\xE2\x84\x96;"));
    Dialogs::queueDialog(choose("listAsShown", "semicolon"));
    // The extension counts in any letter case, wins over the CSV choice, and stays in the name as
    // typed.
    Dialogs::queueFileName(path("list.XLSX"));
    exportFromMenu();
    EXPECT_TRUE(get("list.XLSX").starts_with("PK\x03\x04"));
}
#endif

TEST_F(ExportTest, AsksBeforeReplacingAndNeverReplacesTheRegistersFiles)
{
    startWithRegister();
    put("RegCab.ini", "12\r\n");
    // Taken before any export, in the same order as the names in the loop below, since i pairs the
    // two.
    const std::string files[] = {get("Kalvenor.dat"), get("Type.ini"), get("RegCab.ini")};
    int i = 0;
    for (const char* own : {"Kalvenor.dat", "Type.ini", "RegCab.ini"}) {
        SCOPED_TRACE(own);
        Dialogs::queueDialog(choose("wholeRegister", "semicolon"));
        Dialogs::queueFileName(path(QString::fromLatin1(own)));
        exportFromMenu();
        EXPECT_EQ(get(QString::fromLatin1(own)), files[i++]);
        EXPECT_EQ(Dialogs::takeShown().last(),
                  QString::fromUtf8("Грешка: „%1“ е файл на регистъра. Експортът не може да го замени.")
                      .arg(path(QString::fromLatin1(own))));
    }

    put("old.csv", "old");
    const QString question =
        QString::fromUtf8("Потвърждение: Файлът „%1“ вече съществува. Да бъде ли заменен?").arg(path("old.csv"));
    Dialogs::queueDialog(choose("listAsShown", "comma"));
    Dialogs::queueFileName(path("old.csv"));
    Dialogs::queueAnswer(Answer::No);
    exportFromMenu();
    EXPECT_EQ(get("old.csv"), "old");
    EXPECT_EQ(Dialogs::takeShown().last(), question);

    // Enter on the question, as it opens on the screen, keeps the old file.
    Dialogs::queueDialog(choose("listAsShown", "comma"));
    Dialogs::queueFileName(path("old.csv"));
    // No answer is queued, so the question opens as a real dialog and Return presses its default
    // button, which must not be the one that replaces.
    WithRealDialog([this] { exportFromMenu(); }, [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); });
    // The shown dialogs are taken only if this check fails, so otherwise they pile up until
    // cleared before the cancelling case.
    EXPECT_EQ(get("old.csv"), "old") << Dialogs::takeShown().join('\n').toStdString();

    Dialogs::queueDialog(choose("listAsShown", "comma"));
    Dialogs::queueFileName(path("old.csv"));
    Dialogs::queueAnswer(Answer::Yes);
    exportFromMenu();
    EXPECT_TRUE(get("old.csv").starts_with("\xEF\xBB\xBF\xE2\x84\x96,"));

    // Cancelling the choices asks for no file.
    Dialogs::takeShown();
    Dialogs::queueDialog(choose("listAsShown", "comma", false));
    exportFromMenu();
    EXPECT_EQ(Dialogs::takeShown(), QStringList{QString::fromUtf8("Експорт")});
    EXPECT_EQ(f().Dirty(), 0); // an export changes nothing in the register
}
