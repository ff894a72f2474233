// The register's history, from its journal next to the register file: the
// versions of one connection ("История"), the connections deleted and never
// brought back ("Изтрити връзки"), and the saves of the whole register
// ("Промени"), each with a way to bring an earlier version back as one step
// that "Отмени" takes back. What memory holds unsaved shows as the newest
// change, "незапазено".
#include "Unit1/Unit1.h"
#include "register/record/ListTexts.h"

#include "Unit1/FormControls.h"
#include "platform/BusyCursor.h"
#include "platform/Controls.h"
#include "platform/CutTextTips.h"
#include "platform/Dialogs.h"
#include "platform/PrintOptions.h"
#include "platform/ScreenFit.h"
#include "platform/SortGrid.h"
#include "platform/SortGridPrint.h"
#include "register/record/Cp1251.h"
#include "register/search/Matching.h"
#include "register/store/RecordEdit.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace FormControls;

namespace {
// Shown in the computer's local time, while the argument is UTC. The locale is fixed to Bulgarian,
// so the text doesn't depend on the system's settings. The day has no leading zero, the month has
// two digits. The restore handlers take this text back from the table cell for their messages and
// step names.
QString whenText(const QDateTime& utc)
{
    return QLocale(QLocale::Bulgarian, QLocale::Bulgaria)
        .toString(utc.toLocalTime(), QStringLiteral("d.MM.yyyy HH:mm:ss"));
}

// The common look of the panels' tables: read-only, one whole row selected, no row numbers, no
// wrapping. It starts with no rows, and the parent owns it. The last column takes the width that
// is left, so callers set widths for the columns before it. Texts that don't fit are shown on
// hover.
QTableWidget* table(QWidget* parent, const QStringList& captions, int left, int top, int width, int height)
{
    auto* t = new QTableWidget(0, static_cast<int>(captions.size()), parent);
    t->setGeometry(left, top, width, height);
    t->setHorizontalHeaderLabels(captions);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(20);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setWordWrap(false);
    ShowCutTextsOnHover(t);
    return t;
}

// The row must already exist, so callers set the row count first. The table owns the new items and
// deletes the ones they replace, which also drops the colour, font and record number of an earlier
// filling.
void setRow(QTableWidget* t, int row, const QStringList& texts)
{
    for (int c = 0; c < texts.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(texts[c]));
}

// A connection as the lists name it: type and link.
QString connectionName(std::string_view line)
{
    const RecordValues v = ReadRecordLine(line);
    return FromCp1251(v.type) + QStringLiteral(" ") + FromCp1251(v.link);
}

// The order is that of the texts from fieldTexts: showVersion walks both with one index, and
// showSave skips the first two as type and link. A field added or moved here must be added or
// moved there as well. The names are UTF-8 and are read with fromUtf8.
const char* const FieldNames[] = {"Вид на връзката", "Връзка", "Път", "Служба", "Поделение", "Бележки"};

// The hops on one line, a line break of the notes as "⏎".
QStringList fieldTexts(std::string_view line)
{
    return RecordFieldTexts(line, QStringLiteral(", "), QStringLiteral(" ⏎ "));
}

// An entry without a user still gets a visible mark in the lists and in the message about a
// damaged history.
QString whoText(const HistoryEntry& e) { return e.user.isEmpty() ? QStringLiteral("?") : e.user; }

// A read-only window over a list of lines: the register as it was. It can
// be searched and printed like the main list.
class RegisterAsOf : public QWidget {
public:
    // The lines are moved in, so the window keeps its own register and later changes in memory
    // don't reach it. Qt::Window makes it a separate window though it has a parent, which still
    // destroys it if it is open when the parent goes.
    RegisterAsOf(QWidget* parent, const QString& title, std::vector<std::string> lines, const QStringList& protect)
        : QWidget(parent, Qt::Window), lines_(std::move(lines)), protect_(protect)
    {
        // RegisterAsOfClick creates the window with new and keeps no pointer to it; closing it is
        // what frees it.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(title);
        setFont(parent->font()); // the list's own font, so its columns fit as in the main list
        auto* layout = new QVBoxLayout(this);
        auto* bar = new QHBoxLayout;
        bar->addWidget(new QLabel(QStringLiteral("Търси връзка:"), this));
        find_ = new QLineEdit(this);
        bar->addWidget(find_);
        auto* print = new QPushButton(QStringLiteral("Разпечатай"), this);
        bar->addWidget(print);
        count_ = new QLabel(this);
        bar->addWidget(count_);
        auto* close = new QPushButton(QStringLiteral("Затвори"), this);
        close->setObjectName(QStringLiteral("closeButton"));
        bar->addWidget(close);
        layout->addLayout(bar);
        grid_ = new TSortGrid(this);
        // Seven columns, but captions for the first six: column 6 has no width and is hidden
        // below.
        grid_->SetColCount(7);
        const int widths[7] = {50, 96, 204, 134, 137, 133, 0};
        for (int c = 0; c < 7; ++c)
            grid_->SetColWidth(c, widths[c]);
        for (int c = 0; c < 6; ++c)
            grid_->SetCaption(c, ToCp1251(QString::fromUtf8(ListCaptions[c])));
        grid_->HideCols(6, 6);
        // The grid holds record numbers, not texts, and asks here for the text of a cell. The
        // number is an index into lines_, as fill() gives it; one past the end leaves the text as
        // it came. The hop chooses which part of a connection with several hops is wanted.
        grid_->SetRowSource([this](uint32_t record, uint32_t hop, int col, std::string& text) {
            if (record >= lines_.size())
                return;
            text = ListColumnText(lines_[record], col, static_cast<int>(hop));
        });
        layout->addWidget(grid_);
        // The list is filtered again at each change of the text, without a button.
        connect(find_, &QLineEdit::textChanged, this, [this] { fill(); });
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        connect(print, &QPushButton::clicked, this, [this] {
            TPrintOptions& o = *grid_->PrintOptions();
            // The window's title goes on the printed page, so the paper tells which moment of the
            // register it shows.
            o.PageTitle = ToCp1251(windowTitle());
            PrintPreviewFitted(*grid_, protect_, {});
        });
        fill();
        FitOnScreen(this, QSize(800, 560));
    }

protected:
    // Escape closes it, as it closes a dialog, wherever the focus is in it.
    void keyPressEvent(QKeyEvent* e) override
    {
        // The keypad flag is masked out before the comparison. Escape together with Shift, Ctrl or
        // Alt is left to QWidget.
        if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            close();
        else
            QWidget::keyPressEvent(e);
    }

private:
    // Filters the lines by the search text and gives the grid the numbers of those that match, in
    // register order. The text is looked for anywhere in the second '^' field, without regard to
    // case. An empty text matches every line, which is how the constructor shows the whole
    // register.
    void fill()
    {
        // The lines are in code page 1251, so the search text is brought to it too. One byte is
        // one letter there, and the letters can be folded byte by byte through a table.
        const std::string wanted = ToCp1251(find_->text());
        const unsigned char* lower = LowerCaseTable().data();
        auto folded = [lower](std::string s) {
            for (char& c : s)
                c = static_cast<char>(lower[static_cast<unsigned char>(c)]);
            return s;
        };
        const std::string key = folded(wanted);
        std::vector<uint32_t> rows;
        for (size_t i = 0; i < lines_.size(); ++i)
            if (key.empty() || folded(ExtractFields(lines_[i], 2, 1, '^')).find(key) != std::string::npos)
                rows.push_back(static_cast<uint32_t>(i));
        // The rows are cleared, counted and filled between BeginUpdate and EndUpdate, so the grid
        // is handled as one change and not row by row.
        grid_->BeginUpdate();
        grid_->ClearRows(1);
        // Row 0 is the caption row, so three matches need four rows. With no match the count stays
        // at two, which keeps one empty row under the captions for SetRow(1) to stand on.
        grid_->SetRowCount(std::max<int>(2, static_cast<int>(rows.size()) + 1));
        // Record numbers go in from row 1, below the captions. A number is the place in lines_,
        // not in the filtered list, because the row source looks it up there.
        for (size_t r = 0; r < rows.size(); ++r)
            grid_->SetRecordRow(static_cast<int>(r) + 1, rows[r]);
        grid_->ResetRowHeights();
        grid_->SetRow(1);
        grid_->SetSortColumn(0);
        grid_->EndUpdate();
        // Counted from the matches and not from the grid, which has an empty row even when nothing
        // is found.
        count_->setText(QStringLiteral("%1 връзки").arg(rows.size()));
    }

    // Record lines as the register file has them. The grid's record numbers are indexes into this
    // list, so it must not be reordered or shortened while the grid shows it.
    std::vector<std::string> lines_;
    QStringList protect_;
    QLineEdit* find_;
    QLabel* count_;
    TSortGrid* grid_;
};
// The register as it was right after the chosen save; none when the
// journal cannot rebuild it, and then why, for the user.
std::optional<std::vector<std::string>> registerAfter(const HistoryView& history, size_t entry, QString& why)
{
    // The two failures give two different explanations. DamagedHistory is caught first because it
    // carries the number of the entry at fault, which the general message can't tell. Other kinds
    // of exceptions go on to the caller.
    try {
        return history.registerAfter(entry);
    } catch (const DamagedHistory& damaged) {
        // The entry named to the user is the one that doesn't fit, which need not be the save that
        // was chosen.
        const HistoryEntry& e = history.entry(damaged.entry);
        why = QStringLiteral("Регистърът към тази дата не може да бъде възстановен: историята на промените е "
                             "повредена. Записът от %1, направен от %2 на компютъра %3, не отговаря на версията на "
                             "регистъра, която описва.")
                  .arg(whenText(e.time), whoText(e), e.computer);
    } catch (const std::runtime_error&) {
        why = QStringLiteral("Регистърът към тази дата не може да бъде възстановен: след нея има промени извън "
                             "програмата, които историята не познава.");
    }
    // Reached only after one of the handlers, so why is filled whenever nothing is returned.
    // Callers show it as it is.
    return std::nullopt;
}

} // namespace

// The list's menu, the details panel and its save button must exist before this is called, because
// buildHistoryCommands adds to them and puts its button after Bok in the tab order.
void TForm1::buildHistory()
{
    buildConnectionHistoryPanel();
    buildChangesPanel();
    buildDeletedPanel();
    buildHistoryCommands();
}

// "История" of one connection.
void TForm1::buildConnectionHistoryPanel()
{
    historyPanel = floatingPanel(640, 440);
    historyPanel->move(70, 60);
    historyTitle = panelTitle(historyPanel, QStringLiteral("История на връзката"));
    closeHistoryButton = glyphButton(historyPanel, QStyle::SP_TitleBarCloseButton, 618, 6, 16);
    versionsTable =
        table(historyPanel,
              {QStringLiteral("Кога"), QStringLiteral("Кой"), QStringLiteral("Компютър"), QStringLiteral("Какво")}, 12,
              32, 616, 160);
    // Three widths for four columns: the last, what happened to the connection, stretches over the
    // rest.
    versionsTable->setColumnWidth(0, 130);
    versionsTable->setColumnWidth(1, 110);
    versionsTable->setColumnWidth(2, 130);
    versionFieldsTable =
        table(historyPanel, {QStringLiteral("Поле"), QStringLiteral("Тази версия"), QStringLiteral("Предишната")}, 12,
              200, 616, 190);
    // table() makes rows selectable; here a row is a field to be read and nothing acts on a
    // selection, so it is turned off.
    versionFieldsTable->setSelectionMode(QAbstractItemView::NoSelection);
    versionFieldsTable->setColumnWidth(0, 110);
    versionFieldsTable->setColumnWidth(1, 250);
    restoreVersionButton = button(historyPanel, QStringLiteral("Върни тази версия"), 12, 400, 130, 25);
    // Moving with the keys and clicking both come through here. The signal may also give row -1
    // when the table loses its current cell, which showVersion accepts.
    connect(versionsTable, &QTableWidget::currentCellChanged, this, [this](int row) { showVersion(row); });
    connectClick(restoreVersionButton, &TForm1::RestoreVersionClick);
    // Closing hides the panel and leaves versionsShown_ as it is; ShowHistory or
    // DeletedHistoryClick fills it anew at the next opening.
    connect(closeHistoryButton, &QPushButton::clicked, historyPanel, &TPanel::SendToBackAndHide);
}

// "Промени" of the whole register.
void TForm1::buildChangesPanel()
{
    changesPanel = floatingPanel(640, 440);
    changesPanel->move(60, 50);
    panelTitle(changesPanel, QStringLiteral("Промени в регистъра"));
    closeChangesButton = glyphButton(changesPanel, QStyle::SP_TitleBarCloseButton, 618, 6, 16);
    savesTable =
        table(changesPanel,
              {QStringLiteral("Кога"), QStringLiteral("Кой"), QStringLiteral("Компютър"), QStringLiteral("Добавени"),
               QStringLiteral("Променени"), QStringLiteral("Изтрити"), QStringLiteral("Вид")},
              12, 32, 616, 170);
    savesTable->setColumnWidth(0, 125);
    savesTable->setColumnWidth(1, 80);
    savesTable->setColumnWidth(2, 90);
    // Columns 3 to 5 are the three counts, added, changed and deleted, and have the same narrow
    // width.
    for (int c = 3; c <= 5; ++c)
        savesTable->setColumnWidth(c, 68);
    saveLinesTable = table(changesPanel,
                           {QStringLiteral("Промяна"), QStringLiteral("Вид на връзката"), QStringLiteral("Връзка"),
                            QStringLiteral("Преди")},
                           12, 210, 616, 180);
    saveLinesTable->setColumnWidth(0, 90);
    saveLinesTable->setColumnWidth(1, 130);
    saveLinesTable->setColumnWidth(2, 160);
    saveLinesTable->setToolTip(QStringLiteral("Двойно щракване отваря връзката"));
    registerAsOfButton = button(changesPanel, QStringLiteral("Покажи регистъра към тази дата"), 12, 400, 210, 25);
    restoreRegisterButton = button(changesPanel, QStringLiteral("Върни регистъра към тази версия"), 230, 400, 210, 25);
    connect(savesTable, &QTableWidget::currentCellChanged, this, [this](int row) { showSave(row); });
    connect(saveLinesTable, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        // showSave leaves the record's present number in the first cell, if the line still stands
        // in memory. A cell without a number means the line was changed or deleted by a later
        // change, or by this one, and there is nothing to open.
        const QVariant record = saveLinesTable->item(row, 0)->data(Qt::UserRole);
        if (record.isValid())
            guarded([this, record] { OpenRecord(record.toULongLong()); });
        else
            Dialogs::showWarning(this, QStringLiteral("Тази връзка е променена или изтрита след това. Историята ѝ "
                                                      "е в „Изтрити връзки“ или в „История“ на новата ѝ версия."));
    });
    connectClick(registerAsOfButton, &TForm1::RegisterAsOfClick);
    connectClick(restoreRegisterButton, &TForm1::RestoreRegisterClick);
    connect(closeChangesButton, &QPushButton::clicked, changesPanel, &TPanel::SendToBackAndHide);
}

// "Изтрити връзки".
void TForm1::buildDeletedPanel()
{
    deletedPanel = floatingPanel(600, 380);
    deletedPanel->move(90, 80);
    panelTitle(deletedPanel, QStringLiteral("Изтрити връзки"));
    closeDeletedButton = glyphButton(deletedPanel, QStyle::SP_TitleBarCloseButton, 578, 6, 16);
    deletedTable = table(deletedPanel,
                         {QStringLiteral("Изтрита на"), QStringLiteral("Кой"), QStringLiteral("Компютър"),
                          QStringLiteral("Вид на връзката"), QStringLiteral("Връзка")},
                         12, 32, 576, 300);
    deletedTable->setColumnWidth(0, 130);
    deletedTable->setColumnWidth(1, 90);
    deletedTable->setColumnWidth(2, 100);
    deletedTable->setColumnWidth(3, 110);
    deletedHistoryButton = button(deletedPanel, QStringLiteral("История"), 12, 342, 90, 25);
    restoreDeletedButton = button(deletedPanel, QStringLiteral("Върни"), 110, 342, 90, 25);
    connectClick(deletedHistoryButton, &TForm1::DeletedHistoryClick);
    connectClick(restoreDeletedButton, &TForm1::RestoreDeletedClick);
    // A double click does what the "История" button does. It comes as a plain signal and not
    // through connectClick, so the call is wrapped in guarded here.
    connect(deletedTable, &QTableWidget::cellDoubleClicked, this,
            [this] { guarded([this] { DeletedHistoryClick(); }); });
    connect(closeDeletedButton, &QPushButton::clicked, deletedPanel, &TPanel::SendToBackAndHide);
}

// The three from the list's menu, and "История" on the details panel.
void TForm1::buildHistoryCommands()
{
    PMenu1->addSeparator();
    historyAction = PMenu1->addAction(QStringLiteral("История"));
    changesAction = PMenu1->addAction(QStringLiteral("Промени"));
    deletedAction = PMenu1->addAction(QStringLiteral("Изтрити връзки"));
    // Queued, as are the two below: the handler runs from the event loop and not from inside the
    // menu's own handling of the click. The handlers show a panel and move the focus to its table.
    connect(
        historyAction, &QAction::triggered, this, [this] { guarded([this] { HistoryClick(); }); },
        Qt::QueuedConnection);
    connect(
        changesAction, &QAction::triggered, this, [this] { guarded([this] { ChangesClick(); }); },
        Qt::QueuedConnection);
    connect(
        deletedAction, &QAction::triggered, this, [this] { guarded([this] { DeletedClick(); }); },
        Qt::QueuedConnection);
    detailsHistoryButton = button(Pdetails, QStringLiteral("История"), 494, 231, 59, 25);
    connectClick(detailsHistoryButton, &TForm1::DetailsHistoryClick);
    QWidget::setTabOrder(Bok, detailsHistoryButton); // after "Запази", before the panel's close button
}

// ---------------------------------------------------------------- the chain shown

void TForm1::readHistory()
{
    const BusyCursor busy; // a journal of many saves takes a moment the first time
    QString why;
    // Read again at each opening, so saves made since the last one are seen. Entry numbers kept by
    // the panels are positions in this history: those below history_.end() are saves, and
    // history_.end() itself stands for what is unsaved.
    history_ = Session.history(why);
    // A warning doesn't stop the caller, which goes on with the history that was returned.
    if (!why.isEmpty())
        Dialogs::showWarning(this, why);
}

// ---------------------------------------------------------------- one connection

void TForm1::HistoryClick()
{
    // The grid can be sorted and filtered, so its row is not the record's number and has to be
    // translated. A row with no record, as in an empty list, does nothing.
    const uint32_t record = SortGrid1->RecordOf(SortGrid1->Row());
    if (record == GridCells::NoRecord || record >= Records.size())
        return;
    ShowHistory(record);
}

// The details panel must show a connection that stands in the register. One still being added has
// no versions, and one marked as gone or with an index outside the records has no line to start
// from.
void TForm1::DetailsHistoryClick()
{
    if (detailsAdding_ || openedGone_ || RecIndex < 0 || static_cast<size_t>(RecIndex) >= Records.size())
        return;
    ShowHistory(static_cast<size_t>(RecIndex));
}

// Builds the chain of versions, newest first, in two parts, because the journal knows nothing of
// the unsaved changes. A record that is number 7 in memory may be number 5 in the last save if two
// were inserted above it since. The first pass finds that older place and text, and the second
// starts from them.
void TForm1::ShowHistory(size_t record)
{
    readHistory();
    // Through what is unsaved first, then through the journal.
    const std::vector<ConnectionVersion> recent =
        ConnectionVersions(HistoryEntries(&history_.unsaved(), 1), 1, record, Records[record]);
    versionsShown_.clear();
    // Versions from the unsaved part come numbered within a list of one entry, so the number is
    // changed to history_.end(), by which fillVersions knows them. The version without an entry is
    // left out: it is the line as last saved, and the second pass brings it with its own entry.
    for (ConnectionVersion v : recent)
        if (v.entry) {
            v.entry = history_.end();
            versionsShown_.push_back(std::move(v));
        }
    // A last version with an entry means the connection was added after the last save. The journal
    // can't know it, so it isn't asked. Otherwise the search goes on from the line and position
    // that were saved.
    if (!recent.back().entry) {
        const std::vector<ConnectionVersion> saved =
            ConnectionVersions(history_.saved(), history_.end(), recent.back().position, recent.back().line);
        versionsShown_.insert(versionsShown_.end(), saved.begin(), saved.end());
    }
    // A set record tells showVersion and RestoreVersionClick that row 0 is a line in memory. For a
    // deleted connection it is empty.
    historyRecord_ = record;
    historyTitle->setText(QStringLiteral("История на връзката %1").arg(connectionName(Records[record])));
    historyTitle->adjustSize();
    fillVersions();
}

// Expects versionsShown_ newest first and shows the panel with the first row chosen. Both ways of
// opening the history end here, after they have set historyRecord_ and the title.
void TForm1::fillVersions()
{
    versionsTable->setRowCount(static_cast<int>(versionsShown_.size()));
    for (size_t i = 0; i < versionsShown_.size(); ++i) {
        const ConnectionVersion& v = versionsShown_[i];
        QStringList texts;
        // Without an entry the line was already there when the journal began, so nobody can be
        // named for it.
        if (!v.entry) {
            texts = {QString(), QString(), QString(), QStringLiteral("преди началото на историята")};
        } else {
            const HistoryEntry& e = history_.entry(*v.entry);
            // The oldest version with an entry is the one that created the connection. With
            // entries 9, 5 and 2 the rows read changed, changed, added. If a version without an
            // entry follows them, the row of entry 2 is also a change.
            const bool last = i + 1 == versionsShown_.size();
            QString what = v.deleted ? QStringLiteral("изтрита")
                           : last    ? QStringLiteral("добавена")
                                     : QStringLiteral("променена");
            // An ordinary save needs no remark; another kind of entry is named in brackets after
            // what it did.
            if (e.kind != HistoryKind::Save)
                what += QStringLiteral(" (%1)").arg(e.kindText());
            // An unsaved change has not been written by anyone yet, so it is shown with the
            // present user and computer instead of those of the entry.
            if (*v.entry == history_.end())
                texts = {QStringLiteral("незапазено"), CurrentUser(), CurrentComputer(),
                         what};
            else
                texts = {whenText(e.time), whoText(e), e.computer, what};
        }
        setRow(versionsTable, static_cast<int>(i), texts);
    }
    historyPanel->show();
    historyPanel->raise();
    versionsTable->setFocus();
    versionsTable->setCurrentCell(0, 0);
    // Called directly as well, because the table sends no signal when the current cell was already
    // the first one. Without this the fields of the connection shown before would stay below the
    // new list.
    showVersion(0);
}

// Compares the version with the one below it, which is the one before it in time. The table is
// emptied first, so a row outside the list leaves no fields of another version on view.
void TForm1::showVersion(int row)
{
    versionFieldsTable->setRowCount(0);
    if (row < 0 || static_cast<size_t>(row) >= versionsShown_.size())
        return;
    const ConnectionVersion& v = versionsShown_[static_cast<size_t>(row)];
    const QStringList now = fieldTexts(v.line);
    // The oldest version has nothing to be compared with: its third column stays empty and no
    // field is marked as changed.
    const bool hasBefore = static_cast<size_t>(row) + 1 < versionsShown_.size();
    const QStringList before =
        hasBefore ? fieldTexts(versionsShown_[static_cast<size_t>(row) + 1].line) : QStringList();
    versionFieldsTable->setRowCount(static_cast<int>(std::size(FieldNames)));
    QFont bold = versionFieldsTable->font();
    bold.setBold(true);
    for (int f = 0; f < static_cast<int>(std::size(FieldNames)); ++f) {
        // Both lists are read with the index of FieldNames, so fieldTexts must give at least that
        // many texts.
        const bool changed = hasBefore && now[f] != before[f];
        // A changed field gets a dot in its name besides the colour and bold type, so the mark
        // doesn't depend on colour alone.
        setRow(versionFieldsTable, f,
               {(changed ? QStringLiteral("● ") : QString()) + QString::fromUtf8(FieldNames[f]), now[f],
                hasBefore ? before[f] : QString()});
        if (changed)
            for (int c = 0; c < 3; ++c) {
                versionFieldsTable->item(f, c)->setBackground(QColor(255, 236, 160));
                versionFieldsTable->item(f, c)->setFont(bold);
            }
    }
    // The version that stands now needs no bringing back.
    restoreVersionButton->setEnabled(!(historyRecord_ && row == 0) && !v.deleted);
}

// The same button serves two cases: a connection in memory has its line replaced, and a deleted
// one is inserted again. In both, at is the record's number after the change, so the list and the
// details panel can go to it.
void TForm1::RestoreVersionClick()
{
    const int row = versionsTable->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= versionsShown_.size())
        return;
    const std::string line = versionsShown_[static_cast<size_t>(row)].line;
    RecordEdit edit;
    size_t at;
    if (historyRecord_) {
        at = *historyRecord_;
        // The panel stays open while the register is edited, and inserting or deleting shifts the
        // numbers. The line at the remembered number must still be the newest version shown;
        // otherwise another connection could be overwritten.
        if (at >= Records.size() || Records[at] != versionsShown_.front().line) {
            Dialogs::showWarning(this, QStringLiteral("Връзката е променена, докато историята ѝ беше отворена. "
                                                      "Отворете историята ѝ отново."));
            return;
        }
        edit.replace(at, std::string(Records[at]), line);
    } else {
        // A deleted connection comes back where it stood, or at the end.
        at = std::min(versionsShown_.front().position, Records.size());
        edit.insert(at, line);
    }
    const QString when = versionsTable->item(row, 0)->text();
    // The text names the step. It is made from the copied line and the cell's time, so it tells
    // both which connection and which version came back.
    ChangeRecords(
        std::move(edit),
        QStringLiteral("връщане на версията от %1 на %2").arg(when, FromCp1251(ExtractFields(line, 2, 1, '^'))));
    historyPanel->SendToBackAndHide();
    ShowAddedRecords(at);
    OpenRecord(at);
}

// ---------------------------------------------------------------- deleted connections

void TForm1::DeletedClick()
{
    readHistory();
    // Looks only through the saved entries. A connection deleted since the last save isn't listed
    // until the register is saved.
    deletedShown_ = DeletedConnections(history_.saved());
    deletedTable->setRowCount(static_cast<int>(deletedShown_.size()));
    for (size_t i = 0; i < deletedShown_.size(); ++i) {
        const DeletedConnection& d = deletedShown_[i];
        // The entry is the save that deleted the connection, so the time, user and computer are
        // those of the deletion and not of the connection's last change.
        const HistoryEntry& e = history_.entry(d.entry);
        const RecordValues v = ReadRecordLine(d.line);
        setRow(deletedTable, static_cast<int>(i),
               {whenText(e.time), whoText(e), e.computer, FromCp1251(v.type), FromCp1251(v.link)});
    }
    deletedPanel->show();
    deletedPanel->raise();
    deletedTable->setFocus();
    deletedTable->setCurrentCell(0, 0);
}

// Shows a deleted connection in the same panel as a living one. The chain starts with a version
// made here for the deletion itself, followed by those found in the journal before it.
void TForm1::DeletedHistoryClick()
{
    const int row = deletedTable->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= deletedShown_.size())
        return;
    const DeletedConnection& d = deletedShown_[static_cast<size_t>(row)];
    ConnectionVersion gone;
    gone.entry = d.entry;
    gone.line = d.line;
    gone.position = d.position;
    gone.deleted = true;
    versionsShown_ = {gone};
    // The deleting entry is the bound: the search covers the entries before it, starting from the
    // place and text the line had when it was deleted.
    const std::vector<ConnectionVersion> before = ConnectionVersions(history_.saved(), d.entry, d.position, d.line);
    versionsShown_.insert(versionsShown_.end(), before.begin(), before.end());
    // No record in memory belongs to this chain. Left set from an earlier opening, it would make
    // the restore button compare with, and replace, a record that has nothing to do with it.
    historyRecord_.reset();
    historyTitle->setText(QStringLiteral("История на изтритата връзка %1").arg(connectionName(d.line)));
    historyTitle->adjustSize();
    fillVersions();
    // The last version it had is the one to bring back.
    if (versionsShown_.size() > 1) {
        versionsTable->setCurrentCell(1, 0);
        showVersion(1);
    }
}

void TForm1::RestoreDeletedClick()
{
    const int row = deletedTable->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= deletedShown_.size())
        return;
    // A copy, so the line and position stay the same through the change, whatever happens to the
    // list they came from.
    const DeletedConnection d = deletedShown_[static_cast<size_t>(row)];
    RecordEdit edit;
    // The position is the one at the deletion. It is limited to the present number of records, so
    // after a shrinking of the register the line goes to the end.
    const size_t at = std::min(d.position, Records.size());
    edit.insert(at, d.line);
    ChangeRecords(std::move(edit),
                  QStringLiteral("връщане на изтритата връзка %1").arg(FromCp1251(ExtractFields(d.line, 2, 1, '^'))));
    deletedPanel->SendToBackAndHide();
    ShowAddedRecords(at);
    OpenRecord(at);
}

// ---------------------------------------------------------------- the whole register

void TForm1::ChangesClick()
{
    readHistory();
    savesShown_.clear();
    // The row for unsaved changes appears only if there are some. It comes first, as the newest.
    if (!history_.unsaved().runs.empty())
        savesShown_.push_back(history_.end());
    // Counts down to and including 0 with an unsigned index: the test comes before the decrement,
    // so an end of 3 gives 2, 1, 0 and an empty journal gives nothing.
    for (size_t i = history_.end(); i-- > 0;)
        savesShown_.push_back(i);
    savesTable->setRowCount(static_cast<int>(savesShown_.size()));
    for (size_t r = 0; r < savesShown_.size(); ++r) {
        const HistoryEntry& e = history_.entry(savesShown_[r]);
        const HistoryCounts c = e.counts();
        const bool unsaved = savesShown_[r] == history_.end();
        setRow(savesTable, static_cast<int>(r),
               {unsaved ? QStringLiteral("незапазено") : whenText(e.time),
                unsaved ? CurrentUser() : whoText(e),
                unsaved ? CurrentComputer() : e.computer, QString::number(c.added),
                QString::number(c.changed), QString::number(c.deleted), e.kindText()});
    }
    changesPanel->show();
    changesPanel->raise();
    savesTable->setFocus();
    savesTable->setCurrentCell(0, 0);
    // Needed besides the signal: with the first row already current there is none, and the lines
    // of the save chosen last time would stay.
    showSave(0);
}

// Lists the lines of one save and finds, for those still in the register, where they stand now, so
// that a double click can open them. It also decides which of the two buttons below make sense for
// the save.
void TForm1::showSave(int row)
{
    saveLinesTable->setRowCount(0);
    if (row < 0 || static_cast<size_t>(row) >= savesShown_.size())
        return;
    const size_t entry = savesShown_[static_cast<size_t>(row)];
    const HistoryEntry& e = history_.entry(entry);
    // Where a line after this entry stands in memory now.
    const auto inMemory = [&](size_t position) -> std::optional<size_t> {
        std::optional<size_t> p = position;
        if (entry < history_.end())
            p = PositionAfter(history_.saved().subspan(entry + 1), position);
        if (p && entry < history_.end())
            p = PositionAfter(HistoryEntries(&history_.unsaved(), 1), *p);
        return p;
    };
    int n = 0;
    // Adds one row at the end. The earlier line, if there is one, is shown as its type and link,
    // then its other fields; mid(2) leaves out the first two, which the name has already given.
    auto add = [&](const QString& what, std::string_view line, std::string_view before, std::optional<size_t> record) {
        saveLinesTable->setRowCount(n + 1);
        const RecordValues v = ReadRecordLine(line);
        setRow(saveLinesTable, n,
               {what, FromCp1251(v.type), FromCp1251(v.link),
                before.empty() ? QString()
                               : connectionName(before) + QStringLiteral(": ") +
                                     fieldTexts(before).mid(2).join(QStringLiteral(" | "))});
        // The number goes in the first cell, where the double click looks for it. A line with no
        // present place gets none.
        if (record && *record < Records.size())
            saveLinesTable->item(n, 0)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(*record));
        ++n;
    };
    for (const HistoryRun& r : e.runs) {
        // A run puts its added lines where the removed ones stood. They are paired in order as far
        // as both go, and a pair counts as a change. Three removed and two added give two changed
        // and one deleted; one removed and three added give one changed and two added.
        const size_t both = std::min(r.removed.size(), r.added.size());
        for (size_t k = 0; k < r.added.size(); ++k)
            add(k < both ? QStringLiteral("променена") : QStringLiteral("добавена"), r.added[k],
                k < both ? std::string_view(r.removed[k]) : std::string_view(), inMemory(r.to + k));
        // What is left of the removed lines was deleted. Such a line has no place after the save,
        // so no record number is looked for.
        for (size_t k = both; k < r.removed.size(); ++k)
            add(QStringLiteral("изтрита"), r.removed[k], {}, std::nullopt);
    }
    // An entry whose lines are not recorded gets a single row saying so, instead of an empty table
    // that would look like a save without changes.
    if (!e.linesKnown)
        add(QStringLiteral("неизвестно"), {}, {}, std::nullopt);
    // What is unsaved is already the register in memory, so there is nothing to go back to, though
    // it can still be shown. An entry with unknown lines allows neither.
    restoreRegisterButton->setEnabled(e.linesKnown && entry < history_.end());
    registerAsOfButton->setEnabled(e.linesKnown);
}

void TForm1::RegisterAsOfClick()
{
    const int row = savesTable->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= savesShown_.size())
        return;
    const size_t entry = savesShown_[static_cast<size_t>(row)];
    const BusyCursor busy;
    std::optional<std::vector<std::string>> lines;
    QString why;
    // The unsaved row means the register as it is now. It is copied line by line from memory and
    // the journal isn't needed, so this way can't fail as rebuilding can.
    if (entry == history_.end()) {
        lines.emplace();
        for (size_t i = 0; i < Records.size(); ++i)
            lines->emplace_back(Records[i]);
    } else {
        lines = registerAfter(history_, entry, why);
    }
    if (!lines) {
        Dialogs::showWarning(this, why);
        return;
    }
    // The lines are handed over and the window frees itself when closed, so nothing here needs to
    // keep it. Several such windows can be open together.
    auto* w = new RegisterAsOf(
        this, QStringLiteral("Регистърът към %1 (само за четене)").arg(savesTable->item(row, 0)->text()),
        std::move(*lines), RegisterFiles());
    w->show();
}

// Works by difference: the old register is rebuilt and compared with memory, and only the lines
// that differ go into the step. Unsaved changes are part of what is compared, so they are taken
// back too.
void TForm1::RestoreRegisterClick()
{
    const int row = savesTable->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= savesShown_.size() ||
        savesShown_[static_cast<size_t>(row)] == history_.end())
        return;
    const size_t entry = savesShown_[static_cast<size_t>(row)];
    const BusyCursor busy;
    QString why;
    const auto lines = registerAfter(history_, entry, why);
    if (!lines) {
        Dialogs::showWarning(this, why);
        return;
    }
    // The edit leads from the lines in memory to the rebuilt ones. The views point into lines,
    // which has to stay alive while they are used.
    RecordEdit edit = EditBetween(LinesOf(Records), LineViews(lines->begin(), lines->end()));
    const QString when = savesTable->item(row, 0)->text();
    // The register can already equal the chosen version, as with the newest save when nothing is
    // unsaved. No step is made then. The check also lets edit.lines().front() be read below.
    if (edit.empty()) {
        Dialogs::ask(this, Dialogs::Icon::Information, QStringLiteral("Информация"),
                     QStringLiteral("Регистърът е такъв, какъвто е бил към %1: няма какво да се върне.").arg(when),
                     {Dialogs::Answer::Ok}, Dialogs::Answer::Ok);
        return;
    }
    // A whole register taken back is asked for first, with what it does.
    HistoryCounts counts;
    // A line with both a before and an after is a change, with only an after an addition,
    // otherwise a deletion. The conditional chooses the counter itself, and the ++ raises that
    // one.
    for (const RecordEdit::Line& l : edit.lines())
        ++(l.before && l.after ? counts.changed : l.after ? counts.added : counts.deleted);
    const QLocale bg(QLocale::Bulgarian);
    // "No" is the default, and an answer other than "Yes" leaves the register as it is.
    if (Dialogs::ask(this, Dialogs::Icon::Question, Dialogs::titleOf(Dialogs::Icon::Question),
                     QStringLiteral("Регистърът ще бъде върнат към версията от %1.\nДобавени връзки: %2, "
                                    "променени: %3, изтрити: %4.\n\nДа бъде ли върнат?")
                         .arg(when, bg.toString(qulonglong(counts.added)), bg.toString(qulonglong(counts.changed)),
                              bg.toString(qulonglong(counts.deleted))),
                     {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) != Dialogs::Answer::Yes)
        return;
    // The first connection it brings back or changes, or where the first one deleted stood.
    size_t first = edit.lines().front().index;
    for (const RecordEdit::Line& l : edit.lines())
        if (l.after) {
            first = l.index;
            break;
        }
    // The counts and the first index are taken before this, because the edit is moved away here.
    ChangeRecords(std::move(edit), QStringLiteral("връщане на регистъра към %1").arg(when));
    changesPanel->SendToBackAndHide();
    ShowAddedRecords(first);
}
