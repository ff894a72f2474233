// Export to a CSV file for spreadsheet programs: the list as shown or the
// whole register, with comma or semicolon between the fields.
#include "Unit1/Unit1.h"

#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "register/Export.h"
#include "register/Files.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// What to export and with which separator.
class ExportChoices : public QDialog {
public:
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

        auto* sep = new QGroupBox(QStringLiteral("Разделител на полетата"), this);
        auto* sepLayout = new QVBoxLayout(sep);
        semicolon_ = radio(sep, sepLayout, QStringLiteral("semicolon"), QStringLiteral("Точка и запетая ( ; )"));
        comma_ = radio(sep, sepLayout, QStringLiteral("comma"), QStringLiteral("Запетая ( , )"));
        semicolon_->setChecked(true);
        layout->addWidget(sep);

        auto* buttons = new QDialogButtonBox(this);
        buttons->addButton(QStringLiteral("Експорт"), QDialogButtonBox::AcceptRole)->setDefault(true);
        buttons->addButton(QStringLiteral("Отказ"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }

    bool wholeRegister() const { return whole_->isChecked(); }
    char separator() const { return comma_->isChecked() ? ',' : ';'; }

private:
    static QRadioButton* radio(QWidget* parent, QVBoxLayout* layout, const QString& name, const QString& caption)
    {
        auto* r = new QRadioButton(caption, parent);
        r->setObjectName(name);
        layout->addWidget(r);
        return r;
    }
    QRadioButton* list_;
    QRadioButton* whole_;
    QRadioButton* semicolon_;
    QRadioButton* comma_;
};
} // namespace

void TForm1::buildExport()
{
    PMenu1->addSeparator();
    Nexport = PMenu1->addAction(QStringLiteral("Експорт"));
    connect(Nexport, &QAction::triggered, this, [this] { guarded([this] { ExportClick(); }); });
}

CsvTable TForm1::ListTable() const
{
    CsvTable t;
    const int indexCol = SortGrid1->ColCount() - 1;
    for (int c = 0; c < indexCol; ++c)
        t.header << SortGrid1->CellText(c, 0);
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

void TForm1::ExportClick(QWidget* dialogParent)
{
    QWidget* parent = dialogParent ? dialogParent : this;
    ExportChoices choices(parent);
    if (!Dialogs::exec(&choices))
        return;
    QString name =
        Dialogs::saveFileName(parent, QStringLiteral("Експорт в CSV файл"), QStringLiteral("CSV (*.csv);;Всички (*)"));
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    const QString shown = QFileInfo(name).absoluteFilePath();
    if (IsOneOfFiles(name, {DataFile, TypeFile, RegCabFile})) {
        Dialogs::showError(parent,
                           QStringLiteral("„%1“ е файл на регистъра. Експортът не може да го замени.").arg(shown));
        return;
    }
    if (FileExists(name) &&
        Dialogs::ask(parent, Dialogs::Icon::Question, QStringLiteral("Confirm"),
                     QStringLiteral("Файлът „%1“ вече съществува. Да бъде ли заменен?").arg(shown),
                     {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) != Dialogs::Answer::Yes)
        return;

    const CsvTable table = choices.wholeRegister() ? RegisterTable(Records) : ListTable();
    // A large export shows its progress and can be stopped; the file is then
    // left as it was.
    QProgressDialog progress(QStringLiteral("Експорт в „%1“ ...").arg(QFileInfo(name).fileName()),
                             QStringLiteral("Отказ"), 0, 1000, parent);
    progress.setWindowTitle(QStringLiteral("Експорт"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    const BusyCursor busy;
    try {
        ExportCsv(name, table, choices.separator(), [&](size_t done, size_t total) {
            progress.setValue(total ? static_cast<int>(done * 1000 / total) : 1000);
            return !progress.wasCanceled();
        });
    } catch (const ExportCancelled&) {
    }
}
