// "Внос": connections from a spreadsheet saved as CSV. The columns are
// mapped to the record's fields (the last mapping is remembered by the
// columns' captions), a preview shows every row with what will become of it,
// and the rows that can be taken are added as one step that "Отмени" takes
// back, their new types and names going to the pick lists.
#include "Unit1/Unit1.h"
#include "Unit1/FormControls.h"

#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/ProgressWindow.h"
#include "platform/Controls.h"
#include "platform/ScreenFit.h"
#include "platform/SortGrid.h"
#include "register/record/Cp1251.h"
#include "register/exchange/Export.h"
#include "register/exchange/Import.h"
#ifdef KALVENOR_XLSX
#include "register/exchange/XlsxImport.h"
#endif
#include "register/search/Matching.h"
#include "register/record/Record.h"
#include "register/record/RecordPath.h"
#include "register/store/RecordEdit.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTableView>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {
// The value is a list of texts, each a column's caption, a tab and the number of its field.
const QString MappingKey = QStringLiteral("import/mapping");

// QSettings can't be copied; it is returned as a temporary, and each call works on an object that
// lives to the end of its statement.
QSettings settings() { return FormControls::ProgramSettings(); }

// The remembered mapping: column caption -> field.
QHash<QString, int> rememberedMapping()
{
    QHash<QString, int> out;
    // A setting that was never written gives an empty list, and then the mapping comes from the
    // captions alone.
    const QStringList entries = settings().value(MappingKey).toStringList();
    for (const QString& e : entries) {
        // The last tab is the separator, since a caption may hold tabs of its own and the number
        // can't. An entry with no tab, or with nothing before it, is skipped, so a column without
        // a caption is not remembered. If a caption occurs twice, the later entry stays.
        const qsizetype tab = e.lastIndexOf(u'\t');
        if (tab > 0)
            out.insert(e.left(tab), e.mid(tab + 1).toInt());
    }
    return out;
}

// Replaces the whole remembered list, so captions of earlier files that this one lacks are
// forgotten. Fields are stored by number: changing the order of ImportField would give the
// remembered columns other meanings.
void rememberMapping(const QStringList& header, const ColumnMapping& mapping)
{
    QStringList entries;
    for (qsizetype c = 0; c < header.size() && size_t(c) < mapping.size(); ++c)
        entries << header[c] + u'\t' + QString::number(static_cast<int>(mapping[size_t(c)]));
    settings().setValue(MappingKey, entries);
}

// The rows of the preview, one per row of the sheet.
class PreviewModel : public QAbstractTableModel {
public:
    // The order is shared with the captions in headerData and the widths in ImportDialog. Type to
    // Unit must stay together, because data() treats them as a range for refused rows. Count is
    // the number of columns.
    enum Column { Row, State, Type, Link, Path, Office, Unit, Pairs, Count };

    // The model keeps pointers and copies nothing, so the three objects must outlive their use
    // here. With null pointers it has no rows. The reset tells the view to forget what it knew of
    // the old plan.
    void setPlan(const ImportPlan* plan, const ImportSheet* sheet, const ColumnMapping* mapping)
    {
        beginResetModel();
        plan_ = plan;
        sheet_ = sheet;
        mapping_ = mapping;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override
    {
        // A valid parent is a cell, and cells of a table have no children. Without a plan there
        // are no rows, which is what keeps data() from reading a null plan.
        return parent.isValid() || !plan_ ? 0 : static_cast<int>(plan_->rows.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Count; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QStringList captions = {QStringLiteral("Ред"),
                                             QStringLiteral("Какво става"),
                                             QStringLiteral("Вид на връзката"),
                                             QStringLiteral("Връзка"),
                                             QStringLiteral("Път"),
                                             QStringLiteral("Служба"),
                                             QStringLiteral("Поделение"),
                                             QStringLiteral("Чифт, зает и от")};
        return captions.value(section);
    }
    // Works out each cell when the view asks for it, so a large sheet needs no items of its own.
    // The tooltip has the same text as the cell and helps where a column is too narrow.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const ImportRow& r = plan_->rows[size_t(index.row())];
        if (role == Qt::BackgroundRole) {
            // Refusal is tested before used pairs, so a row with both is red. Yellow marks a row
            // that is added in spite of the pair in use.
            if (!r.refused.isEmpty())
                return QColor(0xF8, 0xD7, 0xD3);
            if (!r.pairsInUse.isEmpty())
                return QColor(0xFF, 0xF0, 0xC0);
            return {};
        }
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        // The record fields of a refused row are shown from the sheet. The row number, the reason
        // and the pairs go on to the switch, as for the other rows.
        if (!r.refused.isEmpty() && index.column() >= Type && index.column() <= Unit)
            return cellsOf(r, index.column());
        const auto field = [&](int n) { return FromCp1251(FieldView(r.line, n)); };
        switch (index.column()) {
        case Row:
            // This is the row's number for the user, to find it in the file; the index into the
            // sheet's rows is kept separately as sheetIndex.
            return qulonglong(r.sourceRow);
        case State:
            return r.refused.isEmpty() ? QStringLiteral("ще се добави") : QStringLiteral("не се внася: ") + r.refused;
        case Type:
            return field(1);
        case Link:
            return field(2);
        case Path:
            return FromCp1251(PathText(FieldView(r.line, 3)));
        case Office:
            return FromCp1251(ReadRecordLine(r.line).office);
        case Unit:
            return FromCp1251(ReadRecordLine(r.line).unit);
        case Pairs:
            return r.pairsInUse;
        default:
            return {};
        }
    }

private:
    // A refused row has no record: its cells as the file has them, so that
    // the row can be told.
    QString cellsOf(const ImportRow& r, int column) const
    {
        // Goes through the columns of the sheet and takes those mapped to the wanted field.
        // Several columns mapped to one field are joined with commas, empty cells left out: "A",
        // "" and "B" give "A, B".
        const QStringList& cells = sheet_->rows[r.sheetIndex];
        QStringList parts;
        // A row can have fewer cells than the header has columns, so both lengths bound the loop.
        for (size_t c = 0; c < mapping_->size() && c < size_t(cells.size()); ++c) {
            const ImportField f = (*mapping_)[c];
            // The path can come from one column or from several, one for each hop. The hops are
            // recognised as the range from Hop1 up to, but not including, Office, so the order of
            // ImportField matters here.
            const bool wanted = column == Path ? f == ImportField::Path || f == ImportField::RecordedPath ||
                                                     (f >= ImportField::Hop1 && f < ImportField::Office)
                                               : f == fieldOf(column);
            if (wanted && !cells[qsizetype(c)].isEmpty())
                parts << cells[qsizetype(c)];
        }
        return parts.join(QStringLiteral(", "));
    }
    // For the four preview columns that have a single field. The path is handled by the caller, as
    // it has many.
    static ImportField fieldOf(int column)
    {
        switch (column) {
        case Type:
            return ImportField::Type;
        case Link:
            return ImportField::Link;
        case Office:
            return ImportField::Office;
        case Unit:
            return ImportField::Unit;
        default:
            return ImportField::None;
        }
    }

    const ImportPlan* plan_ = nullptr;
    const ImportSheet* sheet_ = nullptr;
    const ColumnMapping* mapping_ = nullptr;
};

// The mapping of the columns and the preview of the rows.
class ImportDialog : public QDialog {
public:
    // The sheet and the records are kept as references and must outlive the dialog. The sheet
    // needs at least its header row, which ImportClick has checked. The widgets are made first and
    // the first plan last, because replan() writes to them.
    ImportDialog(QWidget* parent, const QString& fileName, const ImportSheet& sheet, const RecordStore& records)
        : QDialog(parent), sheet_(sheet), records_(records)
    {
        setWindowTitle(QStringLiteral("Внос"));
        auto* layout = new QVBoxLayout(this);
        const QString read = sheet.workbook
                                 ? QStringLiteral("работна книга XLSX, лист „%1“").arg(sheet.sheetName)
                                 : QStringLiteral("кодиране %1, разделител %2")
                                       .arg(EncodingName(sheet.encoding), SeparatorName(sheet.separator));
        auto* about = new QLabel(QStringLiteral("Файл „%1“ – %2, редове под заглавието: %3")
                                     .arg(fileName, read)
                                     .arg(sheet.rows.size() - 1),
                                 this);
        about->setObjectName(QStringLiteral("fileInfo"));
        layout->addWidget(about);

        auto* columns = new QGroupBox(QStringLiteral("Колоните на файла и полетата на записа"), this);
        auto* grid = new QGridLayout(columns);
        const QStringList& header = sheet.rows.front();
        // The captions give a first guess, and the loop below replaces it wherever the user's last
        // choice for the same caption is known.
        mapping_ = MappingFromHeader(header);
        const QHash<QString, int> remembered = rememberedMapping();
        for (qsizetype c = 0; c < header.size(); ++c) {
            const auto it = remembered.constFind(header[c]);
            // The number comes from the settings and may not be a field of this program. Outside
            // the range it is ignored and the guess stays.
            if (it != remembered.cend() && *it >= 0 && *it < ImportFieldCount)
                mapping_[size_t(c)] = static_cast<ImportField>(*it);
            // A column without a caption is named by its place, counted from 1.
            const QString caption = header[c].isEmpty() ? QStringLiteral("Колона %1").arg(c + 1) : header[c];
            auto* label = new QLabel(caption, columns);
            auto* box = new QComboBox(columns);
            box->setObjectName(QStringLiteral("column%1").arg(c));
            // Fields are added in the order of their numbers, so an index in the box is the
            // field's number. Both setCurrentIndex and the change handler rely on this.
            for (int f = 0; f < ImportFieldCount; ++f)
                box->addItem(FieldCaption(static_cast<ImportField>(f)));
            // Set before the signal is connected; otherwise each column would start a plan of its
            // own while the dialog is still being built.
            box->setCurrentIndex(static_cast<int>(mapping_[size_t(c)]));
            box->setToolTip(QStringLiteral("„Път (както е записан)“, ако е избран, дава пътя точно, а "
                                           "„Път“ и колоните на хоповете не се четат."));
            const int row = static_cast<int>(c / 3), col = static_cast<int>(c % 3) * 2;
            grid->addWidget(label, row, col);
            grid->addWidget(box, row, col + 1);
            // A new choice changes this column alone, but the plan is made again for the whole
            // sheet.
            connect(box, &QComboBox::currentIndexChanged, this, [this, c](int f) {
                mapping_[size_t(c)] = static_cast<ImportField>(f);
                replan();
            });
        }
        auto* scroll = new QScrollArea(this);
        scroll->setWidget(columns);
        scroll->setWidgetResizable(true);
        // A file with many columns scrolls here, so that the preview keeps its room.
        scroll->setMaximumHeight(std::min(columns->sizeHint().height() + 4, 190));
        scroll->setFrameShape(QFrame::NoFrame);
        layout->addWidget(scroll);

        summary_ = new QLabel(this);
        summary_->setObjectName(QStringLiteral("summary"));
        summary_->setWordWrap(true);
        layout->addWidget(summary_);

        view_ = new QTableView(this);
        view_->setObjectName(QStringLiteral("preview"));
        view_->setModel(&model_);
        view_->verticalHeader()->hide();
        view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
        view_->setSelectionBehavior(QAbstractItemView::SelectRows);
        view_->setWordWrap(false);
        view_->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(view_, 1);

        auto* buttons = new QDialogButtonBox(this);
        import_ = buttons->addButton(QStringLiteral("Внеси"), QDialogButtonBox::AcceptRole);
        import_->setObjectName(QStringLiteral("importButton"));
        import_->setDefault(true);
        buttons->addButton(QStringLiteral("Отказ"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);

        // The first plan runs before the dialog is shown. It needs the summary, the view and the
        // button, so it must stay after them.
        replan();
        // Seven widths for eight columns; the last one stretches.
        const int widths[] = {40, 330, 110, 80, 200, 100, 100};
        for (int c = 0; c < int(std::size(widths)); ++c)
            view_->setColumnWidth(c, widths[c]);
        FitOnScreen(this, QSize(1160, 620));
    }

    const ImportPlan& plan() const { return plan_; }
    // Tells a stopped plan from an ordinary refusal. A stop during the constructor comes before
    // exec(), and a reject() at that time can't keep a later exec() from opening the dialog, so
    // ImportClick asks here first.
    bool cancelled() const { return cancelled_; }
    const ColumnMapping& mapping() const { return mapping_; }

private:
    // A large file shows its progress and can be stopped; the dialog then
    // closes and nothing is imported.
    void replan()
    {
        const BusyCursor busy;
        // The model lets go of the plan before it is replaced, so the view has no rows to read
        // while the new one is being made.
        model_.setPlan(nullptr, nullptr, nullptr);
        // Belongs to the dialog's parent, because at the first plan the dialog itself isn't on the
        // screen yet.
        ProgressWindow progress(parentWidget(), QStringLiteral("Внос"), QStringLiteral("Преглед на редовете ..."));
        try {
            // Passed by reference, so the planning reports to this window and not to a copy of it.
            plan_ = PlanImport(sheet_, mapping_, records_, std::ref(progress));
        } catch (const ImportCancelled&) {
            // A stopped plan is emptied, so no rows remain that could be taken for the result. The
            // model was detached above and stays without rows.
            plan_ = {};
            cancelled_ = true;
            reject();
            return;
        }
        model_.setPlan(&plan_, &sheet_, &mapping_);
        // Rows not taken are refused: 10 rows with 7 taken leave 3. Rows with a pair in use are
        // counted separately and are among those taken.
        const size_t refused = plan_.rows.size() - plan_.taken;
        if (plan_.noColumnMapped)
            summary_->setText(QStringLiteral("Нито една колона на файла не е разпозната като поле на записа и нищо "
                                             "няма да се добави. Изберете отгоре полето на всяка колона, която да "
                                             "се внесе."));
        else
            summary_->setText(QStringLiteral("Ще се добавят %1 записа. Не могат да се внесат %2 реда (в червено, с "
                                             "причината). С чифт, който вече се използва: %3 (в жълто).")
                                  .arg(plan_.taken)
                                  .arg(refused)
                                  .arg(plan_.withPairsInUse));
        import_->setText(QStringLiteral("Внеси %1 записа").arg(plan_.taken));
        // With nothing to add the button can't be pressed, but the mapping can still be changed to
        // make it useful.
        import_->setEnabled(plan_.taken > 0);
    }

    const ImportSheet& sheet_;
    const RecordStore& records_;
    // One field for each column of the sheet, by the column's index. The model reads it through a
    // pointer, so a changed box is seen there without copying.
    ColumnMapping mapping_;
    ImportPlan plan_;
    bool cancelled_ = false;
    PreviewModel model_;
    QLabel* summary_;
    QTableView* view_;
    QPushButton* import_;
};
} // namespace

// Adds to the list's menu, which must already exist.
void TForm1::buildImport()
{
    importAction = PMenu1->addAction(QStringLiteral("Внос"));
    connect(importAction, &QAction::triggered, this, [this] { guarded([this] { ImportClick(); }); });
}

// Reads the file, lets the user map and preview it, then adds the accepted rows after the last
// record. Each return before importRecords leaves the register as it was.
void TForm1::ImportClick()
{
    const QString name = Dialogs::openFileName(this, QStringLiteral("Внос от таблица"),
                                               QStringLiteral("Таблици (*.csv *.xlsx);;CSV (*.csv);;Всички (*)"));
    if (name.isEmpty())
        return;
    const QString shown = QFileInfo(name).fileName();
    // The ending alone, in capitals or not, chooses the reader. A file with another ending is read
    // as CSV.
    const bool workbook = QFileInfo(name).suffix().compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0;
#ifndef KALVENOR_XLSX
    if (workbook) {
        // This build has no reader of XLSX files; the spreadsheet writes CSV itself.
        Dialogs::ask(this, Dialogs::Icon::Information, Dialogs::titleOf(Dialogs::Icon::Information),
                     QStringLiteral("„%1“ е работна книга XLSX. Внасят се CSV файлове: отворете я в Excel или "
                                    "LibreOffice, запишете листа като „CSV UTF-8“ и внесете него.")
                         .arg(shown),
                     {Dialogs::Answer::Ok}, Dialogs::Answer::Ok);
        return;
    }
#endif
    ImportSheet sheet;
    // Without the XLSX reader this branch is empty and is not reached, since a workbook has
    // already led to a return above.
    if (workbook) {
#ifdef KALVENOR_XLSX
        // A large workbook takes seconds to unzip and read: it shows its
        // progress and can be stopped, and nothing is imported then.
        const BusyCursor busy;
        ProgressWindow progress(this, QStringLiteral("Внос"), QStringLiteral("Четене на „%1“ ...").arg(shown));
        try {
            // The reader reports to this window through a reference. Stopping it there comes back
            // as ImportCancelled, which ends the command without a message.
            sheet = ReadXlsxFile(name, std::ref(progress));
        } catch (const ImportCancelled&) {
            return;
        }
#endif
    } else {
        const BusyCursor busy;
        sheet = ReadCsvFile(name);
    }
    // The first row is the header, so a sheet with something to import has at least two. The
    // dialog also relies on the header being there.
    if (sheet.rows.size() < 2) {
        Dialogs::ask(this, Dialogs::Icon::Information, Dialogs::titleOf(Dialogs::Icon::Information),
                     QStringLiteral("„%1“ няма редове под заглавието.").arg(shown), {Dialogs::Answer::Ok},
                     Dialogs::Answer::Ok);
        return;
    }
    ImportDialog dialog(this, shown, sheet, Records);
    // The order matters: cancelled() catches a stop during construction, before exec() could show
    // the dialog. A later stop or a refusal makes exec() return false.
    if (dialog.cancelled() || !Dialogs::exec(&dialog))
        return;
    // Remembered once the dialog is accepted and not at each change of a box, so a refused import
    // leaves the earlier mapping alone.
    rememberMapping(sheet.rows.front(), dialog.mapping());

    std::vector<std::string> lines;
    // Only the rows with no reason for refusal have a record to add. Their lines are copied out of
    // the plan, which still belongs to the dialog.
    for (const ImportRow& r : dialog.plan().rows)
        if (r.refused.isEmpty())
            lines.push_back(r.line);
    if (lines.empty())
        return;
    std::vector<std::string> types, names;
    // Must come before the loop that moves the lines into the edit, because the types and names
    // are gathered from them.
    PickCandidates(lines, types, names);
    // Only what the pick lists don't have yet is handed over.
    const QStringList newTypes = NewPickItems(CBtype->Items(), types);
    const QStringList newNames = NewPickItems(CBcol2->Items(), names);

    RecordEdit edit;
    const size_t first = Records.size();
    // The positions are those after the whole step: with 100 records in memory, three new lines go
    // to 100, 101 and 102, and keep the order of the file.
    for (size_t i = 0; i < lines.size(); ++i)
        edit.insert(first + i, std::move(lines[i]));
    // The count is taken from the edit here, before it is moved into the session.
    const QString step = QStringLiteral("внос на %1 записа от „%2“").arg(edit.lines().size()).arg(shown);
    // One step: the records and the pick lists go back together. The pick
    // lists' files are written by "Запази", with the register.
    Session.importRecords(std::move(edit), step, newTypes, newNames);
    ShowAddedRecords(first);
}
