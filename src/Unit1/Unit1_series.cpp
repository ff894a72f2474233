// "Добави серия", from the list's menu and from the details panel: the
// fields of one connection, a link pattern with a counter and pair ranges on
// the hops; a preview of every connection with the pairs already in use; all
// of them added as one step.
#include "Unit1/Unit1_series.h"

#include "Unit1/FormControls.h"
#include "Unit1/PairPicture.h"
#include "Unit1/Unit1.h"
#include "platform/Controls.h"
#include "platform/CutTextTips.h"
#include "platform/Dialogs.h"
#include "platform/ScreenFit.h"
#include "platform/StringGrid.h"
#include "register/record/Cp1251.h"
#include "register/exchange/Export.h"
#include "register/search/Matching.h"
#include "register/store/RecordEdit.h"
#include "register/record/RecordPath.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A hop's kind box: empty (no hop), then the kinds in the order of HopKinds.
void addKindItems(QComboBox* box)
{
    // The blank item takes index 0, so the kind at position k of HopKinds sits at item k + 1;
    // unknownKindItem counts on that shift.
    box->addItem(QString());
    for (const KindOfHop& k : HopKinds)
        box->addItem(FromCp1251(k.text));
}
// HopKindOfLetter points into the HopKinds array, so subtracting its start gives the position
// there, and 1 is added for the blank item. A kind at position 3 is item 4 of the box.
int unknownKindItem() { return 1 + static_cast<int>(HopKindOfLetter(UnknownKindLetter) - HopKinds); }

// The cast picks one overload of QLocale::toString on platforms where size_t matches none of them
// exactly.
QString thousands(size_t n) { return QLocale(QLocale::Bulgarian).toString(qulonglong(n)); }
} // namespace

// The connections of the series, one a row, coloured where a pair is in use.
class SeriesPreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The series and the register are borrowed by pointer and must outlive their use here, while
    // the uses are taken over. A null series empties the table.
    void set(const Series* series, std::vector<SeriesPairInUse> uses, const RecordStore* records)
    {
        // Everything the view reads changes between beginResetModel and endResetModel, so the view
        // drops its old rows instead of asking for them against the new data.
        beginResetModel();
        series_ = series;
        records_ = records;
        uses_ = std::move(uses);
        firstUse_.assign(series ? series->lines.size() + 1 : 0, 0);
        // Uses come in series order: the uses of item i are firstUse_[i] .. firstUse_[i+1].
        size_t u = 0;
        // The bound is written as i + 1 < size because size - 1 would wrap round to a huge number
        // when there is no series and the vector is empty.
        for (size_t i = 0; i + 1 < firstUse_.size(); ++i) {
            firstUse_[i] = u;
            while (u < uses_.size() && uses_[u].item == i)
                ++u;
        }
        // Closes the range of the last line; without a series there is no entry to close.
        if (!firstUse_.empty())
            firstUse_.back() = u;
        endResetModel();
    }
    size_t itemsInUse() const
    {
        // Counts connections, not uses: a line whose range holds two uses adds one, since the
        // comparison yields 0 or 1.
        size_t n = 0;
        for (size_t i = 0; i + 1 < firstUse_.size(); ++i)
            n += firstUse_[i + 1] > firstUse_[i];
        return n;
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat table: cells have no children, so a valid parent gives 0. Zero rows without a
        // series also keep the view from asking text() for a line when series_ is null.
        return parent.isValid() || !series_ ? 0 : int(series_->lines.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QString captions[] = {QStringLiteral("№"), QStringLiteral("Връзка"), QStringLiteral("Път"),
                                           QStringLiteral("Зает чифт")};
        return captions[section];
    }

    // The caller must pass a row below rowCount(), as neither the series pointer nor the index is
    // checked here. The dialog calls it too, so its status line and PreviewText read the same
    // wording as the table.
    QString text(int row, int column) const
    {
        const std::string& line = series_->lines[size_t(row)];
        switch (column) {
        case 0:
            return QString::number(row + 1);
        case 1:
            return FromCp1251(FieldView(line, 2));
        case 2: {
            return FromCp1251(PathText(FieldView(line, 3)));
        }
        default: {
            // The slice firstUse_[row] to firstUse_[row + 1] holds the uses of this line; when
            // both bounds are equal the loop does not run and the cell stays empty.
            QStringList said;
            for (size_t u = firstUse_[size_t(row)]; u < firstUse_[size_t(row) + 1]; ++u)
                said << SeriesPairInUseText(uses_[u], series_->lines, *records_);
            return said.join(QStringLiteral(" | "));
        }
        }
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // Depends on the row alone, so the colour and the tooltip below apply to all four cells of
        // a connection. The entry at row + 1 exists for the last row as well, because of the extra
        // closing bound.
        const bool inUse = firstUse_[size_t(index.row()) + 1] > firstUse_[size_t(index.row())];
        if (role == Qt::DisplayRole)
            return text(index.row(), index.column());
        if (role == Qt::ToolTipRole && inUse) // the whole of what takes the pairs, over any cell of the row
            return text(index.row(), 3);
        if (role == Qt::BackgroundRole && inUse)
            return PairPicture::ColorOf(PairPicture::State::UsedTwice);
        return {};
    }

private:
    // Neither pointer is owned: the series is a member of the dialog and the register belongs to
    // the form.
    const Series* series_ = nullptr;
    const RecordStore* records_ = nullptr;
    std::vector<SeriesPairInUse> uses_;
    std::vector<size_t> firstUse_;
};

SeriesDialog::SeriesDialog(TForm1& form) : QDialog(&form), form_(form)
{
    setWindowTitle(QStringLiteral("Добави серия"));
    // Starting a running timer begins its 150 ms again, so a burst of typing leads to one rebuild
    // after the last change rather than one per key.
    auto changed = [this] { later_->start(); };
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    later_->setInterval(150);
    connect(later_, &QTimer::timeout, this, &SeriesDialog::UpdatePreview);

    type = new TComboBox(this);
    type->CopyItems(form.CBtype);
    type->SetText(QString());
    linkPattern = new QLineEdit(QStringLiteral("{n}"), this);
    linkPattern->setToolTip(QStringLiteral("{n} е мястото на номера: „ТФ-{n}“ дава ТФ-1, ТФ-2, …"));
    linkStart = new QLineEdit(QStringLiteral("1"), this);
    linkStart->setToolTip(QStringLiteral("Водещите нули се запазват: 001 дава 001, 002, … 100"));
    linkStart->setFixedWidth(70);
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(linkPattern, 1);
    linkRow->addWidget(new QLabel(QStringLiteral("от номер"), this));
    linkRow->addWidget(linkStart);

    // Fills the hops array and connects its fields to later_, which therefore has to exist by now.
    QGridLayout* path = makePathRows(form);

    office = new QLineEdit(this);
    unit = new QLineEdit(this);
    notes = new QPlainTextEdit(this);
    // Without this Tab would type a tab character into the notes instead of moving to the next
    // field.
    notes->setTabChangesFocus(true);
    notes->setFixedHeight(48);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Вид на връзката"), type);
    fields->addRow(QStringLiteral("Връзка"), linkRow);
    fields->addRow(QStringLiteral("Път на връзката"), path);
    fields->addRow(QStringLiteral("Служба"), office);
    fields->addRow(QStringLiteral("Поделение"), unit);
    fields->addRow(QStringLiteral("Бележки"), notes);

    // Creates preview and previewStatus, which the right-hand layout below takes in, so it must
    // come before that layout is built.
    makePreview();

    addButton = new QPushButton(QStringLiteral("Добави"), this);
    cancelButton = new QPushButton(QStringLiteral("Отказ"), this);
    addButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(addButton);
    buttons->addWidget(cancelButton);

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Преглед"), this));
    right->addWidget(preview, 1);
    right->addWidget(previewStatus);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 5);
    columns->addLayout(right, 7);
    auto* all = new QVBoxLayout(this);
    all->addLayout(columns, 1);
    all->addLayout(buttons);

    // Connected after the starting texts are set, so building the dialog does not itself start the
    // timer.
    for (QLineEdit* e : {linkPattern, linkStart, office, unit})
        connect(e, &QLineEdit::textChanged, this, changed);
    connect(type, &QComboBox::currentTextChanged, this, changed);
    connect(notes, &QPlainTextEdit::textChanged, this, changed);
    connect(addButton, &QPushButton::clicked, this, &SeriesDialog::addClick);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    FitOnScreen(this, QSize(1200, 560));
}

SeriesDialog::~SeriesDialog() = default;

// The rows of the path: a kind, a strip or cable and a range of pairs each.
QGridLayout* SeriesDialog::makePathRows(TForm1& form)
{
    const auto changed = [this] { later_->start(); };
    auto* path = new QGridLayout;
    const QString heads[] = {QStringLiteral("Вид"), QStringLiteral("Кабел/Реглета"), QStringLiteral("Чифт (от)"),
                             QStringLiteral("до")};
    for (int c = 0; c < 4; ++c)
        path->addWidget(new QLabel(heads[c], this), 0, c + 1);
    // The pointers in hops hold nothing usable until this loop has run, and Input reads every one
    // of them, so no preview may be made earlier. Grid row 0 has the captions and column 0 the hop
    // numbers, hence the r + 1 and the columns from 1.
    for (int r = 0; r < int(hops.size()); ++r) {
        HopRow& h = hops[size_t(r)];
        h.kind = new QComboBox(this);
        addKindItems(h.kind);
        h.name = new TComboBox(this);
        h.name->CopyItems(form.CBcol2);
        h.name->SetText(QString());
        h.pairFrom = new QLineEdit(this);
        h.pairTo = new QLineEdit(this);
        h.pairTo->setToolTip(QStringLiteral("Празно: един и същ чифт за всички връзки"));
        h.pairFrom->setMinimumWidth(56);
        h.pairTo->setMinimumWidth(56);
        path->addWidget(new QLabel(QString::number(r + 1), this), r + 1, 0);
        path->addWidget(h.kind, r + 1, 1);
        path->addWidget(h.name, r + 1, 2);
        path->addWidget(h.pairFrom, r + 1, 3);
        path->addWidget(h.pairTo, r + 1, 4);
        connect(h.kind, &QComboBox::currentIndexChanged, this, changed);
        connect(h.name, &QComboBox::currentTextChanged, this, changed);
        connect(h.pairFrom, &QLineEdit::textChanged, this, changed);
        connect(h.pairTo, &QLineEdit::textChanged, this, changed);
    }
    path->setColumnStretch(2, 2);
    path->setColumnStretch(3, 1);
    path->setColumnStretch(4, 1);
    return path;
}

void SeriesDialog::makePreview()
{
    model_ = new SeriesPreviewModel(this);
    preview = new QTableView(this);
    // The model is attached before the widths are set: a header ignores widths for columns it does
    // not have. The model reports four columns even without a series, so the widths take hold on
    // the empty table.
    preview->setModel(model_);
    preview->verticalHeader()->hide();
    preview->verticalHeader()->setDefaultSectionSize(preview->fontMetrics().height() + 4);
    preview->horizontalHeader()->setStretchLastSection(true);
    preview->setSelectionBehavior(QAbstractItemView::SelectRows);
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setColumnWidth(0, 40);
    preview->setColumnWidth(1, 90);
    preview->setColumnWidth(2, 170);
    preview->setWordWrap(false);
    ShowCutTextsOnHover(preview);
    previewStatus = new QLabel(this);
    previewStatus->setWordWrap(true);
}

// Hands over all the hop rows, blank ones included, and leaves judging them to MakeSeries. The
// start number and the pairs lose surrounding spaces; the other texts go as typed.
SeriesInput SeriesDialog::Input() const
{
    SeriesInput in;
    in.type = type->Text();
    in.linkPattern = linkPattern->text();
    in.linkStart = linkStart->text().trimmed();
    for (const HopRow& h : hops)
        in.hops.push_back({h.kind->currentText(), h.name->Text(), h.pairFrom->text().trimmed(), h.pairTo->text().trimmed()});
    in.office = office->text();
    in.unit = unit->text();
    in.notes = notes->toPlainText();
    return in;
}

void SeriesDialog::UpdatePreview()
{
    // A direct call makes a pending timed one needless, so the timer is stopped before the same
    // work is done twice.
    later_->stop();
    series_ = MakeSeries(Input());
    if (!series_.error.isEmpty()) {
        // Detaches the model from the series, so the table is emptied and no row is read from a
        // failed one. The error itself stays in series_, where addClick looks for it.
        model_->set(nullptr, {}, nullptr);
        // Nothing typed in the path yet is no mistake: the text then only says what to do.
        const bool pathTyped = !hops[0].kind->currentText().isEmpty();
        previewStatus->setStyleSheet(pathTyped ? QStringLiteral("color: #b00000") : QString());
        previewStatus->setText(series_.error);
        return;
    }
    // The model keeps the address of series_, so this must be repeated after each new MakeSeries:
    // the line ranges in the model belong to the lines they were built from.
    model_->set(&series_, SeriesPairsInUse(series_.lines, form_.PairsIndex(), form_.Records), &form_.Records);
    const size_t inUse = model_->itemsInUse();
    // Reads the first and the last row, so it relies on a series without an error having at least
    // one line. The three texts go in through one arg call, which keeps a "%1" inside a link name
    // from being taken for a placeholder.
    QString status = QStringLiteral("%1 връзки: %2 … %3.")
                         .arg(thousands(series_.lines.size()), model_->text(0, 1),
                              model_->text(int(series_.lines.size()) - 1, 1));
    if (inUse > 0)
        status += QStringLiteral(" %1 от тях ползват чифт, който вече се използва (оцветени).").arg(thousands(inUse));
    // The empty style matters as well: it takes away the red left by an earlier error or warning.
    previewStatus->setStyleSheet(inUse > 0 ? QStringLiteral("color: #b00000") : QString());
    previewStatus->setText(status);
}

QString SeriesDialog::PreviewText(int row, int column) const
{
    // After an error the model has no rows, so any row from 0 up gives an empty text instead of
    // reaching into a missing series.
    return row < model_->rowCount() ? model_->text(row, column) : QString();
}

void SeriesDialog::addClick()
{
    // The click may come within the 150 ms after the last change. Rebuilding here makes the checks
    // below, and the series the form later takes from Made(), match the fields as they stand now.
    UpdatePreview();
    if (!series_.error.isEmpty()) {
        Dialogs::showError(this, series_.error);
        return;
    }
    const size_t inUse = model_->itemsInUse();
    // Pairs in use are a warning, not a bar. No is the default answer, and any answer but Yes
    // leaves the dialog open with its fields intact.
    if (inUse > 0 &&
        Dialogs::ask(this, Dialogs::Icon::Warning, Dialogs::titleOf(Dialogs::Icon::Warning),
                     QStringLiteral("%1 от %2 връзки на серията ползват чифт, който вече се използва (оцветени в "
                                    "прегледа).\n\nДа се добави ли серията въпреки това?")
                         .arg(thousands(inUse), thousands(series_.lines.size())),
                     {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) != Dialogs::Answer::Yes)
        return;
    accept();
}

// ---------------------------------------------------------------- the form's side

void TForm1::buildSeries()
{
    PMenu1->addSeparator();
    addSeriesAction = PMenu1->addAction(QStringLiteral("Добави серия..."));
    // The queued connection runs the slot once control is back in the event loop, so the modal
    // dialog does not open from inside the menu's own handling. This entry starts with blank
    // fields; the button in the panel passes true and has them filled in.
    connect(
        addSeriesAction, &QAction::triggered, this, [this] { guarded([this] { AddSeriesClick(false); }); },
        Qt::QueuedConnection);
    seriesButton = FormControls::button(Pdetails, QStringLiteral("Серия..."), 333, 231, 75, 25);
    seriesButton->setToolTip(QStringLiteral("Много връзки наведнъж: тази, с номер и обхват на чифтовете"));
    // Tab reaches it just before "Запази"/"Добави".
    QWidget::setTabOrder(Mnotes, seriesButton);
    QWidget::setTabOrder(seriesButton, Bok);
    connect(seriesButton, &QPushButton::clicked, this, [this] { guarded([this] { AddSeriesClick(true); }); });
}

void TForm1::AddSeriesClick(bool fromDetails)
{
    // The dialog lives to the end of this function, which keeps the reference taken from Made()
    // valid after it has closed.
    SeriesDialog d(*this);
    if (fromDetails) {
        // The connection typed in the panel is the first of the series.
        CBcol1->Leave();
        // Both boxes have to give back their text before the loop below reads SGpath, or a kind or
        // name still being edited would be missing from the series.
        CBcol2->Leave();
        d.type->SetText(CBtype->Text());
        // The counter goes after the text typed: "ТФ-" becomes "ТФ-{n}", which from 1 gives ТФ-1,
        // ТФ-2. Otherwise the dialog keeps its own pattern, "{n}" alone.
        if (!LElink->isReadOnly() && !LElink->text().isEmpty())
            d.linkPattern->setText(LElink->text() + QStringLiteral("{n}"));
        // Stops at the first row without a kind, so rows after a gap are not copied. Grid rows
        // count from 1 and hops from 0, and HopRowCount must not exceed the size of hops.
        for (int r = 1; r <= HopRowCount && !SGpath->Cells(1, r).isEmpty(); ++r) {
            SeriesDialog::HopRow& h = d.hops[size_t(r - 1)];
            const int kind = h.kind->findText(SGpath->Cells(1, r));
            // findText gives -1 for a kind the box does not list; that hop is set to the unknown
            // kind rather than to the blank item, which would mean no hop.
            h.kind->setCurrentIndex(kind > 0 ? kind : unknownKindItem());
            h.name->SetText(SGpath->Cells(2, r));
            // The end of the range stays empty, so until one is typed every connection of the
            // series gets this same pair.
            h.pairFrom->setText(SGpath->Cells(3, r));
        }
        if (!LEoffice->isReadOnly())
            d.office->setText(LEoffice->text());
        if (!LEunit->isReadOnly())
            d.unit->setText(LEunit->text());
        d.notes->setPlainText(Mnotes->toPlainText());
    }
    // Shows the preview, or the text saying what to do, as soon as the dialog opens, and cancels
    // the timer that filling the fields has started.
    d.UpdatePreview();
    if (!Dialogs::exec(&d))
        return;
    const Series& s = d.Made();
    // At the end of the register, where an added line moves no other.
    RecordEdit edit;
    // Taken before the change, because the size grows with it and ShowAddedRecords needs the place
    // of the first new line. With 100 records and three lines the inserts are at 100, 101 and 102.
    const size_t at = Records.size();
    for (size_t i = 0; i < s.lines.size(); ++i)
        edit.insert(at + i, s.lines[i]);
    const QString first = FromCp1251(FieldView(s.lines.front(), 2));
    const QString last = FromCp1251(FieldView(s.lines.back(), 2));
    // All the inserts travel in one edit, which is what makes the whole series a single step,
    // named after its first and last link.
    ChangeRecords(std::move(edit), QStringLiteral("добавяне на серия %1 – %2").arg(first, last));
    ShowAddedRecords(at);
    // A connection being added in the panel is now the first of the series.
    if (fromDetails && detailsAdding_)
        Bcan->click();
}
