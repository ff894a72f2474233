// Export for spreadsheet programs: the list as shown or the whole register,
// to an XLSX workbook or a CSV file (comma or semicolon between the fields,
// formulas guarded unless the exact texts are asked for).
#include "Unit1/Unit1.h"

#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/ProgressWindow.h"
#include "platform/ScreenFit.h"
#include "platform/SortGrid.h"
#include "register/exchange/Export.h"
#ifdef KALVENOR_XLSX
#include "register/exchange/XlsxExport.h"
#endif

#include <functional>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// What to export and with which separator.
class ExportChoices : public QDialog {
public:
    // The layout is filled from top to bottom and the window is sized last, when sizeHint can
    // count every control. ExportClick reads the choices after the dialog closes.
    explicit ExportChoices(QWidget* parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Експорт"));
        auto* layout = new QVBoxLayout(this);

        auto* what = new QGroupBox(QStringLiteral("Какво да се изнесе"), this);
        auto* whatLayout = new QVBoxLayout(what);
        list_ = radio(what, whatLayout, QStringLiteral("listAsShown"), QStringLiteral("Списъкът, както е показан"));
        whole_ =
            radio(what, whatLayout, QStringLiteral("wholeRegister"), QStringLiteral("Целият регистър с всички полета"));
        list_->setChecked(true);
        layout->addWidget(what);

        auto* format = new QGroupBox(QStringLiteral("Вид на файла"), this);
        auto* formatLayout = new QVBoxLayout(format);
        xlsx_ = radio(format, formatLayout, QStringLiteral("xlsx"),
                      QStringLiteral("XLSX – таблица за Excel и LibreOffice, всяка клетка текст"));
        csv_ = radio(format, formatLayout, QStringLiteral("csv"), QStringLiteral("CSV – текст, полетата с разделител"));
#ifdef KALVENOR_XLSX
        xlsx_->setChecked(true);
#else
        // The hidden button still exists and stays unticked, so xlsx() can be asked in such a
        // build too and answers false.
        xlsx_->hide(); // this build has no XLSX writer
        csv_->setChecked(true);
#endif
        layout->addWidget(format);

        csvOptions_ = new QGroupBox(QStringLiteral("CSV"), this);
        auto* sepLayout = new QVBoxLayout(csvOptions_);
        semicolon_ = radio(csvOptions_, sepLayout, QStringLiteral("semicolon"),
                           QStringLiteral("Разделител точка и запетая ( ; )"));
        comma_ = radio(csvOptions_, sepLayout, QStringLiteral("comma"), QStringLiteral("Разделител запетая ( , )"));
        semicolon_->setChecked(true);
        guard_ = new QCheckBox(QStringLiteral("Апостроф пред текст, който започва с =, +, -, @,\n"
                                              "за да не го изчисли таблицата като формула"),
                               csvOptions_);
        guard_->setObjectName(QStringLiteral("formulaGuard"));
        guard_->setToolTip(QStringLiteral("Без отметка текстовете се записват точно, байт по байт."));
        guard_->setChecked(true);
        sepLayout->addWidget(guard_);
        layout->addWidget(csvOptions_);
        // The CSV options can be changed only while CSV is ticked. The direct call sets the first
        // state, because the ticks above were made before the signal was connected.
        const auto follow = [this] { csvOptions_->setEnabled(csv_->isChecked()); };
        connect(csv_, &QRadioButton::toggled, this, follow);
        follow();

        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("Експорт"), QDialogButtonBox::AcceptRole)->setDefault(true);
        buttons->addButton(QStringLiteral("Отказ"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
        FitOnScreen(this, sizeHint());
    }

    bool wholeRegister() const { return whole_->isChecked(); }
    bool xlsx() const { return xlsx_->isChecked(); }
    // Also answers when XLSX is ticked, for a typed .csv name can still turn the export into CSV.
    // The disabled options keep their ticks, so untouched ones give a semicolon and the guard.
    CsvFormat csvFormat() const { return {comma_->isChecked() ? ',' : ';', guard_->isChecked()}; }

private:
    // Qt makes radio buttons with the same parent exclude one another, so each group box must be
    // the parent of its own buttons; with a shared parent, choosing a format would untick what to
    // export.
    static QRadioButton* radio(QWidget* parent, QVBoxLayout* layout, const QString& name, const QString& caption)
    {
        auto* r = new QRadioButton(caption, parent);
        r->setObjectName(name);
        layout->addWidget(r);
        return r;
    }
    QRadioButton* list_;
    QRadioButton* whole_;
    QRadioButton* xlsx_;
    QRadioButton* csv_;
    QGroupBox* csvOptions_;
    QRadioButton* semicolon_;
    QRadioButton* comma_;
    QCheckBox* guard_;
};
} // namespace

void TForm1::buildExport()
{
    PMenu1->addSeparator();
    exportAction = PMenu1->addAction(QStringLiteral("Експорт"));
    connect(exportAction, &QAction::triggered, this, [this] { guarded([this] { ExportClick(); }); });
}

// Only the header and the row numbers are gathered here; the cells are read from the grid when the
// writer asks for a row. The grid must therefore live, and keep its rows in place, until the
// export ends.
CsvTable TForm1::ListTable() const
{
    CsvTable t;
    // The last column only marks which rows hold a record, so it goes into neither the header nor
    // the fields.
    const int indexCol = SortGrid1->ColCount() - 1;
    for (int c = 0; c < indexCol; ++c)
        t.header << SortGrid1->CellText(c, 0);
    // With rows 1 and 3 filled and row 2 blank this holds {1, 3}: the table has 2 rows and its row
    // 1 is grid row 3. The blank row of an empty list is left out. It is shared because t.row
    // outlives this call, and its copies then use the same numbers.
    auto rows = std::make_shared<std::vector<int>>();
    for (int r = 1; r < SortGrid1->RowCount(); ++r)
        if (!SortGrid1->Cell(indexCol, r).empty())
            rows->push_back(r);
    t.rows = rows->size();
    const TSortGrid* grid = SortGrid1;
    t.row = [grid, rows, indexCol](size_t i, std::vector<std::string>& fields) {
        fields.resize(static_cast<size_t>(indexCol));
        for (int c = 0; c < indexCol; ++c)
            fields[static_cast<size_t>(c)] = grid->Cell(c, (*rows)[i]);
    };
    return t;
}

// Everything that can stop the export by choice, from the dialog to the replace question, comes
// before the table is built and the file written. Without a dialogParent the windows belong to the
// form.
void TForm1::ExportClick(QWidget* dialogParent)
{
    QWidget* parent = dialogParent ? dialogParent : this;
    ExportChoices choices(parent);
    if (!Dialogs::exec(&choices))
        return;
    bool xlsx = choices.xlsx();
    QString name = xlsx ? Dialogs::saveFileName(parent, QStringLiteral("Експорт в XLSX файл"),
                                                QStringLiteral("XLSX (*.xlsx);;Всички (*)"))
                        : Dialogs::saveFileName(parent, QStringLiteral("Експорт в CSV файл"),
                                                QStringLiteral("CSV (*.csv);;Всички (*)"));
    if (name.isEmpty())
        return;
    // A name typed with its extension says which kind of file it is.
    const QString suffix = QFileInfo(name).suffix().toLower();
    // With XLSX ticked, "list" becomes "list.xlsx" and "list.CSV" is written as CSV. Another
    // ending, as in "list.txt", keeps both the name and the ticked kind.
    if (suffix.isEmpty())
        name += xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    else if (suffix == QStringLiteral("csv"))
        xlsx = false;
#ifdef KALVENOR_XLSX
    else if (suffix == QStringLiteral("xlsx"))
        xlsx = true;
#endif
    const QString shown = QFileInfo(name).absoluteFilePath();
    // Checked on the final name, since an added extension may have made it that of a register
    // file. Such a file is refused outright, before any question about replacing it.
    if (IsOneOfFiles(name, RegisterFiles())) {
        Dialogs::showError(parent,
                           QStringLiteral("„%1“ е файл на регистъра. Експортът не може да го замени.").arg(shown));
        return;
    }
    // The name may have gained its extension after the file dialog closed, so the question is
    // asked about the final one. Any answer but Yes ends here with nothing written.
    if (QFileInfo(name).isFile() &&
        Dialogs::ask(parent, Dialogs::Icon::Question, Dialogs::titleOf(Dialogs::Icon::Question),
                     QStringLiteral("Файлът „%1“ вече съществува. Да бъде ли заменен?").arg(shown),
                     {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) != Dialogs::Answer::Yes)
        return;

    const CsvTable table = choices.wholeRegister() ? RegisterTable(Records) : ListTable();
    // A large export shows its progress and can be stopped; the file is then
    // left as it was.
    ProgressWindow progress(parent, QStringLiteral("Експорт"),
                            QStringLiteral("Експорт в „%1“ ...").arg(QFileInfo(name).fileName()));
    // std::ref makes the function call this very window instead of a copy, so progress must
    // outlive the export.
    const std::function<bool(size_t, size_t)> step = std::ref(progress);
    [[maybe_unused]] size_t cutCells = 0;
    {
        // The block ends the busy cursor before the message about shortened cells is shown.
        const BusyCursor busy;
        try {
#ifdef KALVENOR_XLSX
            if (xlsx)
                cutCells = ExportXlsx(name, table, step).cutCells;
            else
#endif
                ExportCsv(name, table, choices.csvFormat(), step);
        } catch (const ExportCancelled&) {
            // Stopping is the operator's own choice and gets no message. Other exceptions are not
            // caught here and go on to the caller, which for the menu action is guarded.
            return;
        }
    }
#ifdef KALVENOR_XLSX
    // A CSV export leaves the count at 0, so this notice follows only a workbook with shortened
    // cells.
    if (cutCells > 0)
        Dialogs::ask(parent, Dialogs::Icon::Information, Dialogs::titleOf(Dialogs::Icon::Information),
                     QStringLiteral("%1 от полетата са по-дълги от %2 знака, колкото най-много побира клетка на "
                                    "таблицата; в „%3“ са съкратени. В CSV файл се изнасят цели.")
                         .arg(cutCells)
                         .arg(XlsxMostCellChars)
                         .arg(QFileInfo(name).fileName()),
                     {Dialogs::Answer::Ok}, Dialogs::Answer::Ok);
#endif
}
