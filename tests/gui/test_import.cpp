// "Внос" from the list's menu: the file's encoding and separator (or the
// workbook's sheet) shown, the
// preview with refused rows and pairs in use, the records added as one step
// that "Отмени" takes back with the pick lists, and the mapping remembered.
#include "Fixture.h"

#include "register/exchange/Export.h"
#ifdef KALVENOR_XLSX
#include "../Workbooks.h"
#include "register/exchange/XlsxExport.h"
#endif

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QUndoStack>

namespace {
// Menu positions: "Подробности", "Добави", "Изтрий", -, "Отмени", "Повтори", -, "Експорт", "Внос".
constexpr int MenuImport = 8;

QString previewCell(QDialog& d, int row, int col)
{
    const QAbstractItemModel* m = d.findChild<QTableView*>(QStringLiteral("preview"))->model();
    return m->data(m->index(row, col)).toString();
}
} // namespace

class ImportTest : public FormTest {
protected:
    TForm1& f() const { return *form; }
    void SetUp() override
    {
        FormTest::SetUp();
        // The remembered mapping goes to this test's own folder: tests run
        // side by side must not see each other's.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
        QSettings(QSettings::IniFormat, QSettings::UserScope, "kalvenor", "kalvenor").clear();
    }
    void importFromMenu() const
    {
        Dialogs::queueMenuChoice(MenuImport);
        clickCell(2, 1, Qt::RightButton);
    }
};

TEST_F(ImportTest, PreviewsTheRowsThenAddsThemAsOneStepWithTheirTypesAndNames)
{
    put("Kalvenor.dat", "ISDN^104^r12~5|^|^^^\r\n");
    put("Type.ini", "ISDN\r\n");
    put("RegCab.ini", "12\r\n");
    start();
    put("in.csv", cp("Вид на връзката\tВръзка\tПът\tБележки\r\n"
                     "isdn\t1\tрег. 12-05\tпърва\r\n"
                     "Нов вид\t2\tкаб. К9-1, r12~7\t\r\n"
                     "ISDN\t3^\t\t\r\n"));
    Dialogs::queueFileName(path("in.csv"));
    Dialogs::queueDialog([](QDialog& d) {
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("fileInfo"))->text(),
                  QString::fromUtf8("Файл „in.csv“ – кодиране Windows-1251, разделител табулация, "
                                    "редове под заглавието: 3"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("summary"))->text(),
                  QString::fromUtf8("Ще се добавят 2 записа. Не могат да се внесат 1 реда (в червено, с причината). "
                                    "С чифт, който вече се използва: 1 (в жълто)."));
        EXPECT_EQ(previewCell(d, 0, 1), QString::fromUtf8("ще се добави"));
        EXPECT_EQ(previewCell(d, 0, 7), QString::fromUtf8("рег. 12-05 – ISDN 104 (ред 1)"));
        EXPECT_EQ(previewCell(d, 1, 4), QString::fromUtf8("каб. К9-01, рег. 12-07"));
        EXPECT_EQ(previewCell(d, 2, 0), "4");
        EXPECT_EQ(previewCell(d, 2, 1), QString::fromUtf8("не се внася: „Връзка“: „^“ (U+005E) не може да се запише"));
        // Notes are not wanted this time.
        d.findChild<QComboBox*>(QStringLiteral("column3"))->setCurrentIndex(0);
        EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("importButton"))->text(),
                  QString::fromUtf8("Внеси 2 записа"));
        return true;
    });
    importFromMenu();

    ASSERT_EQ(f().Records.size(), 3u);
    EXPECT_EQ(f().Records[1], "isdn^1^r12~5|^|^^^");
    EXPECT_EQ(f().Records[2], cp("Нов вид^2^cК9~1|r12~7|^|^^^"));
    EXPECT_EQ(f().CBtype->Items(), (QStringList{"ISDN", QString::fromUtf8("Нов вид")}));
    EXPECT_EQ(f().CBcol2->Items(), (QStringList{"12", QString::fromUtf8("К9")}));
    EXPECT_EQ(grid().RowCount(), 4);
    EXPECT_EQ(grid().RecordOf(grid().Row()), 1u) << "the first record imported is not the current row";
    EXPECT_EQ(f().Dirty(), 1);
    EXPECT_EQ(get("Type.ini"), "ISDN\r\n"); // the files wait for "Запази"

    // One step back takes records and pick lists together.
    EXPECT_EQ(f().Undo->count(), 1);
    f().Undo->undo();
    EXPECT_EQ(f().Records.size(), 1u);
    EXPECT_EQ(f().CBtype->Items(), QStringList{"ISDN"});
    EXPECT_EQ(f().CBcol2->Items(), QStringList{"12"});
    EXPECT_EQ(grid().RowCount(), 2);
    EXPECT_EQ(f().Dirty(), 0) << "undone, memory holds what the files hold";
    f().Undo->redo();
    EXPECT_EQ(f().Dirty(), 1);
    EXPECT_EQ(f().Records.size(), 3u);

    // The next file with the same captions comes with the same mapping.
    Dialogs::queueFileName(path("in.csv"));
    Dialogs::queueDialog([](QDialog& d) {
        EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("column3"))->currentIndex(), 0);
        EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("column1"))->currentText(), QString::fromUtf8("Връзка"));
        return false;
    });
    importFromMenu();
    EXPECT_EQ(f().Records.size(), 3u); // cancelled: nothing added
    EXPECT_EQ(f().Undo->count(), 1);
}

// A CSV file in UTF-16: not a column is recognised, and the dialog says so
// instead of offering to add a record with every field empty for each row.
TEST_F(ImportTest, AFileOfWhichNoColumnIsRecognisedAddsNothing)
{
    put("Kalvenor.dat", "ISDN^104^r12~5|^|^^^\r\n");
    start();
    const QString text = QString::fromUtf8("Връзка;Път\r\n1;r1~1|\r\n2;r1~2|\r\n");
    put("utf16.csv", std::string("\xFF\xFE") +
                         std::string(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2));
    Dialogs::queueFileName(path("utf16.csv"));
    Dialogs::queueDialog([](QDialog& d) {
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("summary"))->text(),
                  QString::fromUtf8("Нито една колона на файла не е разпозната като поле на записа и нищо няма да "
                                    "се добави. Изберете отгоре полето на всяка колона, която да се внесе."));
        EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("importButton"))->isEnabled());
        return true;
    });
    importFromMenu();
    EXPECT_EQ(f().Records.size(), 1u);
    EXPECT_EQ(f().Undo->count(), 0);
}

#ifdef KALVENOR_XLSX
TEST_F(ImportTest, AWorkbookIsReadAsItsFirstSheetAndABrokenOneIsNamedWithTheReason)
{
    put("Kalvenor.dat", "ISDN^104^r12~5|^|^^^\r\n");
    start();
    // The program's own export of a register, as a technician would bring it from another exchange.
    RecordStore other;
    other.append(cp("Наета линия^0123^r3~7|c5~101|^Счетоводство|^^^"));
    other.append("ISDN^=1+1^r12~5|^|^^^");
    ExportXlsx(path("other.xlsx"), RegisterTable(other));
    Dialogs::queueFileName(path("other.xlsx"));
    Dialogs::queueDialog([](QDialog& d) {
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("fileInfo"))->text(),
                  QString::fromUtf8("Файл „other.xlsx“ – работна книга XLSX, лист „Връзки“, редове под заглавието: 2"));
        EXPECT_EQ(previewCell(d, 1, 7), QString::fromUtf8("рег. 12-05 – ISDN 104 (ред 1)"));
        return true;
    });
    importFromMenu();
    ASSERT_EQ(f().Records.size(), 3u);
    EXPECT_EQ(f().Records[1], cp("Наета линия^0123^r3~7|c5~101|^Счетоводство|^^^"));
    EXPECT_EQ(f().Records[2], "ISDN^=1+1^r12~5|^|^^^");
    EXPECT_EQ(f().Undo->count(), 1);

    put("broken.xlsx", "PK\x03\x04 not really");
    Dialogs::queueFileName(path("broken.xlsx"));
    (void)Dialogs::takeShown();
    importFromMenu();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 2); // the file's, then the error
    // The beginning of a zip without its end: cut short, not some other kind of file.
    EXPECT_EQ(shown[1], QString::fromUtf8("Грешка: „%1“ не може да се прочете като работна книга XLSX: ZIP архивът е "
                                          "повреден или непълен (краят му липсва).")
                            .arg(QDir::toNativeSeparators(path("broken.xlsx"))))
        << shown[1].toStdString();
    EXPECT_EQ(f().Records.size(), 3u);
    EXPECT_EQ(f().Undo->count(), 1);
}

// A sheet with empty rows between its rows: the preview numbers them as the
// sheet does and shows a refused row's own cells.
TEST_F(ImportTest, AWorkbooksRowsAreNumberedAsInTheSheet)
{
    start();
    const auto cell = [](const char* ref, const char* text) {
        return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    const std::string rows = "<row r=\"1\">" + cell("A1", "Връзка") + cell("B1", "Път") + "</row>" +
                             "<row r=\"5\">" + cell("A5", "1") + cell("B5", "рег. 1-01") + "</row>" +
                             "<row r=\"9\">" + cell("A9", "2") + cell("B9", "не е хоп") + "</row>";
    put("gaps.xlsx", ZippedWorkbook({{"xl/workbook.xml", R"(<workbook><sheets><sheet name="Лист1"/></sheets></workbook>)"},
                                     {"xl/worksheets/sheet1.xml", SheetXml(rows)}}));
    Dialogs::queueFileName(path("gaps.xlsx"));
    Dialogs::queueDialog([](QDialog& d) {
        EXPECT_EQ(previewCell(d, 0, 0), "5");
        EXPECT_EQ(previewCell(d, 1, 0), "9");
        EXPECT_EQ(previewCell(d, 1, 3), "2");
        EXPECT_EQ(previewCell(d, 1, 4), QString::fromUtf8("не е хоп"));
        return true;
    });
    importFromMenu();
    ASSERT_EQ(f().Records.size(), 1u); // the register was empty
    EXPECT_EQ(f().Records[0], "^1^r1~1|^|^^^");
}
#endif
