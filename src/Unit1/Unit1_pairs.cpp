// The pair map: which pairs of a strip or cable are free and which are taken,
// by what; the warning before a pair is taken twice; the path editor's
// "first free pair"; and the check of the whole register.
#include "Unit1/Unit1.h"

#include "Unit1/FormControls.h"

#include "Unit1/PairPicture.h"
#include "platform/BusyCursor.h"
#include "platform/Controls.h"
#include "platform/CutTextTips.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "platform/StringGrid.h"
#include "register/record/Cp1251.h"
#include "register/search/Matching.h"
#include "register/frame/RegisterCheck.h"
#include "register/frame/Series.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

#include <cstdint>
#include <map>

namespace {
// The picture never grows beyond this many pairs, whatever is typed or used.
constexpr long MostPairsDrawn = 100000;
// The warning names at most this many other connections for one pair.
constexpr size_t MostNamed = 10;

// The kind box lists the kinds in the order of HopKinds.
QString kindText(size_t kind) { return FromCp1251(HopKinds[kind].text); }
// The table lookup gives a pointer into HopKinds, and its distance from the start is the item in
// the kind box. This holds only for a letter that is in the table.
size_t kindItemOf(char letter) { return static_cast<size_t>(HopKindOfLetter(letter) - HopKinds); }
} // namespace

using namespace FormControls;

// The order matters: the tab order and the connections need the widgets that the first two calls
// create. pairMapPanel, SGpath and its editor must exist already, since they are only used here.
void TForm1::buildPairsPanel()
{
    buildPairsChoice();
    buildPairsView();
    QWidget* order[] = {pairKindBox, pairNameBox,   pairCountEdit,       showPairsButton,
                        pairScroll,  pairUsersList, checkRegisterButton, closePairMapButton};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    connectPairsPanel();
    buildPathMenu();
}

void TForm1::buildPairsChoice()
{
    QWidget* p = pairMapPanel;
    pairMapTitle = panelTitle(p, QStringLiteral("Чифтове на реглета или кабел"));
    closePairMapButton = glyphButton(p, QStyle::SP_TitleBarCloseButton, 578, 6, 16);

    label(p, QStringLiteral("Вид"), 12, 30);
    pairKindBox = new QComboBox(p);
    // An item's index is also its index in HopKinds. ShowPairsClick and ShowPairMap rely on that,
    // so the box must not be sorted or get items of its own.
    for (size_t k = 0; k < std::size(HopKinds); ++k)
        pairKindBox->addItem(kindText(k));
    pairKindBox->setGeometry(12, 46, 100, 21);
    label(p, QStringLiteral("Кабел/Реглета"), 118, 30);
    pairNameBox = new TComboBox(p);
    pairNameBox->setGeometry(118, 46, 140, 21);
    label(p, QStringLiteral("Брой чифтове"), 264, 30);
    pairCountEdit = new QLineEdit(p);
    pairCountEdit->setGeometry(264, 46, 70, 21);
    pairCountEdit->setToolTip(QStringLiteral("Празно: до най-големия зает чифт"));
    showPairsButton = button(p, QStringLiteral("Покажи"), 342, 44, 75, 25);
    checkRegisterButton = button(p, QStringLiteral("Проверка"), 513, 44, 75, 25);
    checkRegisterButton->setToolTip(QStringLiteral("Проверка на целия регистър: чифтове в повече от една връзка, "
                                                   "неправилни и празни пътища, повтарящи се връзки"));
}

void TForm1::buildPairsView()
{
    QWidget* p = pairMapPanel;
    pairScroll = new QScrollArea(p);
    pairScroll->setGeometry(12, 78, 292, 300);
    pairScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded); // wide numbers make wide cells
    pairScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pairPicture = new PairPicture;
    // The area owns the picture from here on. It is not set to resize its widget, so the picture
    // keeps its own size and is scrolled when it is larger than the area.
    pairScroll->setWidget(pairPicture);
    pairUsersList = new QListWidget(p);
    pairUsersList->setGeometry(310, 78, 278, 300);
    pairUsersList->setUniformItemSizes(true); // a strip may carry thousands of connections
    ShowCutTextsOnHover(pairUsersList);

    auto swatch = [](PairPicture::State s) {
        return QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span>")
            .arg(PairPicture::ColorOf(s).name());
    };
    pairLegend = new QLabel(p);
    pairLegend->setTextFormat(Qt::RichText);
    pairLegend->setText(swatch(PairPicture::State::Free) + QStringLiteral(" свободен &nbsp; ") +
                        swatch(PairPicture::State::Used) + QStringLiteral(" зает &nbsp; ") +
                        swatch(PairPicture::State::UsedTwice) + QStringLiteral(" зает повече от веднъж"));
    pairLegend->setGeometry(12, 384, 292, 18);
    pairStatus = new QLabel(p);
    pairStatus->setGeometry(310, 382, 278, 32);
    pairStatus->setWordWrap(true);
    pairStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TForm1::connectPairsPanel()
{
    connectClick(showPairsButton, &TForm1::ShowPairsClick);
    connectClick(checkRegisterButton, &TForm1::CheckRegisterClick);
    connectClick(closePairMapButton, &TForm1::ClosePairMapClick);
    // Enter in the name or the count shows the pairs.
    connect(pairNameBox->lineEdit(), &QLineEdit::returnPressed, showPairsButton, &QPushButton::click);
    connect(pairCountEdit, &QLineEdit::returnPressed, showPairsButton, &QPushButton::click);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. So
    // ShowPairMap can set the kind without the pairs being shown before the new name is in place.
    // With no name yet there is nothing to look up.
    connect(pairKindBox, &QComboBox::activated, this, [this] {
        if (!pairNameBox->Text().isEmpty())
            showPairsButton->click();
    });
    // A free pair has a negative record and does nothing. On a pair with several connections the
    // first one listed opens, because fillPairMap keeps that one in the cell.
    pairPicture->OnDoubleClick = [this](int pair) {
        const int record = pairPicture->CellOf(pair).record;
        if (record >= 0)
            guarded([this, record] { OpenRecord(static_cast<size_t>(record)); });
    };
    connect(pairUsersList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // fillPairMap stores the record number in each item; an item without one is not opened.
        const bool ok = item->data(Qt::UserRole).isValid();
        if (ok)
            guarded([this, item] { OpenRecord(item->data(Qt::UserRole).toUInt()); });
    });
}

// The pairs of the row's strip or cable, and its first free pair. The keys
// work wherever the focus is in the editor.
void TForm1::buildPathMenu()
{
    // Both actions carry the row they are meant for as their data, set just before the menu pops
    // up and read when one is triggered.
    pathMenu = new QMenu(this);
    pathPairsAction = pathMenu->addAction(QStringLiteral("Чифтове на реглетата/кабела\tF3"));
    pathFreePairAction = pathMenu->addAction(QStringLiteral("Първи свободен чифт\tShift+F3"));
    connect(pathPairsAction, &QAction::triggered, this,
            [this] { guarded([this] { PathPairMap(pathPairsAction->data().toInt()); }); });
    connect(pathFreePairAction, &QAction::triggered, this,
            [this] { guarded([this] { PathFirstFreePair(pathFreePairAction->data().toInt()); }); });
    // In the grid the row under the pointer counts, even if another one is current. The heading
    // row and the empty space below the rows fall back to the current row. From the cell editor
    // the position is not one in the grid, so the current row is taken at once.
    auto openPathMenu = [this](QWidget* from, QPoint pos, bool atPointer) {
        int row = SGpath->Row();
        if (atPointer) {
            const QModelIndex at = SGpath->indexAt(pos);
            if (at.isValid() && at.row() >= 1)
                row = at.row();
        }
        pathPairsAction->setData(row);
        pathFreePairAction->setData(row);
        Dialogs::popup(pathMenu, from->mapToGlobal(pos));
    };
    SGpath->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scrolling view reports this position in the coordinates of its viewport. Both indexAt and
    // the mapping to the screen depend on that, hence viewport() and not the grid itself.
    connect(SGpath, &QWidget::customContextMenuRequested, this,
            [this, openPathMenu](QPoint pos) { openPathMenu(SGpath->viewport(), pos, true); });
    // The cell editor is a widget of its own and gets its own menu requests, so it needs the same
    // policy and a connection of its own.
    SGpath->InplaceEditor()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SGpath->InplaceEditor(), &QWidget::customContextMenuRequested, this,
            [this, openPathMenu](QPoint pos) { openPathMenu(SGpath->InplaceEditor(), pos, false); });
}

// The focus usually sits on a child, such as the line edit inside a box, so the ancestors are
// tested as well as the widgets themselves. With no focus widget, or with the details panel
// hidden, the answer is false.
bool TForm1::pathEditorHasFocus() const
{
    const QWidget* f = QApplication::focusWidget();
    return f && Pdetails->isVisible() &&
           (f == SGpath || SGpath->isAncestorOf(f) || f == CBcol1 || CBcol1->isAncestorOf(f) || f == CBcol2 ||
            CBcol2->isAncestorOf(f));
}

// Callers get the complete index however far the idle building has come, because the session
// builds the rest on the spot. A finished index is returned first, without a flicker of the busy
// cursor.
const PairIndex& TForm1::PairsIndex()
{
    if (Session.pairIndexBuilt())
        return Session.pairIndex();
    const BusyCursor busy; // building what is left: a quarter of a second for a million records
    return Session.pairIndex();
}

namespace {
// The building waits this long after the register is shown (the first
// paint and the first keys go first), then takes slices of this long.
constexpr int IdleBuildAfterMs = 300;
constexpr qint64 IdleSliceMs = 8;
// The clock is read only after a batch of this many records, so a slice can run over its time by
// up to one batch. A larger batch makes the window less responsive, a smaller one reads the clock
// more often.
constexpr size_t RecordsBetweenLooks = 4096;
} // namespace

// The timer is made at the first call and used again later. Starting it while it waits begins the
// wait anew, so several calls in a row lead to one build after the last of them.
void TForm1::BuildPairsWhenIdle()
{
    if (!pairsWhenIdle_) {
        pairsWhenIdle_ = new QTimer(this);
        pairsWhenIdle_->setSingleShot(true);
        connect(pairsWhenIdle_, &QTimer::timeout, this, &TForm1::buildPairsSlice);
    }
    pairsWhenIdle_->start(IdleBuildAfterMs);
}

// Runs batches until the session reports the index complete or the time is up. The timer is
// single-shot, so it must be started again for each further slice; once the index is complete it
// is left alone and the chain ends.
void TForm1::buildPairsSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (!Session.buildPairIndexSome(RecordsBetweenLooks))
        if (slice.elapsed() >= IdleSliceMs) {
            pairsWhenIdle_->start(0); // the window's events first, then the next slice
            return;
        }
}

// Opens the map with the kind, name and count it had last, unlike ShowPairMap, which sets the kind
// and name and clears the count. With no name the list and the picture stay as they were.
void TForm1::PairMapClick()
{
    // The name list follows the pick list; the name typed stays.
    const QString name = pairNameBox->Text();
    pairNameBox->SetItems(CBcol2->Items());
    pairNameBox->SetText(name);
    showPairMapPanel();
    pairNameBox->setFocus();
    if (!name.isEmpty())
        ShowPairsClick(); // the register may have changed since
}

namespace {
// "5" and "05" are two pair texts but one place on the strip: the picture,
// the list and the status all count places. A text that is no number is a
// place of its own.
struct Place {
    // The sum over all the texts of the place, so "5" and "05" with one connection each make 2,
    // and both count as taken more than once.
    size_t users = 0;
    QStringList texts;
};

// Groups the pairs of one strip by their number before anything is shown, because whether a place
// is shared is known only when all its texts have been seen. A negative number marks a text that
// is no number; such pairs stay out of the map.
class StripPlaces {
public:
    explicit StripPlaces(const std::vector<PairOnStrip>& pairs)
    {
        for (const PairOnStrip& p : pairs) {
            const long n = p.number();
            // Starts from 0 and ignores negative numbers, so a strip with no numbered pairs gives
            // 0 and an empty picture.
            highest_ = std::max(highest_, n);
            if (n >= 0) {
                Place& place = numbered_[n];
                place.users += p.users.size();
                place.texts << FromCp1251(p.pair);
            }
        }
    }
    long highest() const { return highest_; }
    // Ask only about pairs from the list this object was built from: at() throws for a number that
    // is not in the map. A text that is no number gets a place made on the spot, with only its own
    // users.
    Place of(const PairOnStrip& p) const
    {
        const long n = p.number();
        return n >= 0 ? numbered_.at(n) : Place{p.users.size(), {FromCp1251(p.pair)}};
    }
    // Said wherever one place is written in several ways.
    static QString why(const Place& place)
    {
        // Empty when the place has a single text, which callers take as nothing to explain.
        return place.texts.size() < 2
                   ? QString()
                   : QStringLiteral("„%1“ са един и същ чифт.").arg(place.texts.join(QStringLiteral("“, „")));
    }

private:
    std::map<long, Place> numbered_;
    long highest_ = 0;
};

// Counts of places, not of connections: twice is the part of used with more than one user, and
// texts is the part that has no cell in the picture.
struct PairMapCounts {
    size_t used = 0, twice = 0, texts = 0;
};

// The list of who is on each pair, and the picture's first `count` places.
PairMapCounts fillPairMap(QListWidget* list, PairPicture* picture, const RecordStore& records,
                          const std::vector<PairOnStrip>& pairs, const StripPlaces& places, long count)
{
    PairMapCounts counts;
    // Cell i stands for pair i + 1. The count must not be negative, as the cast would turn it into
    // a huge size.
    std::vector<PairPicture::Cell> cells(static_cast<size_t>(count));
    // Painting is held back while the list is emptied and filled, which may take thousands of
    // items, and is turned on again below.
    list->setUpdatesEnabled(false);
    list->clear();
    for (const PairOnStrip& p : pairs) {
        const long n = p.number();
        const QString pairText = FromCp1251(p.pair);
        const Place place = places.of(p);
        const QString why = StripPlaces::why(place);
        const bool shared = place.users > 1;
        // A place written in several ways is counted at its first text.
        if (place.texts.front() == pairText) {
            // With "5" and "05" on one strip only the first of them gets here, so the place adds
            // one to used and one to twice, though the list shows both texts.
            ++counts.used;
            counts.twice += shared;
            // Pair 0 is counted here together with the texts that are no numbers, since the
            // picture starts at 1 and has no cell for it.
            counts.texts += n <= 0;
        }
        for (const PairUser& u : p.users) {
            const QString what = PairUserText(records, u);
            auto* item = new QListWidgetItem(pairText + QStringLiteral("  –  ") + what, list);
            item->setData(Qt::UserRole, u.record);
            item->setToolTip(why);
            if (shared)
                item->setBackground(PairPicture::ColorOf(PairPicture::State::UsedTwice));
            // A pair above count is listed and counted but not drawn: with a count of 50, pair 80
            // appears only in the list.
            if (n >= 1 && n <= count) {
                PairPicture::Cell& c = cells[static_cast<size_t>(n - 1)];
                c.state = shared ? PairPicture::State::UsedTwice : PairPicture::State::Used;
                // The explanation goes in once, as the first line of the tip. After it comes one
                // line for each connection, so place 5 reads: the explanation, then "5: ..." and
                // "05: ...".
                if (c.tip.isEmpty() && !why.isEmpty())
                    c.tip = why;
                if (!c.tip.isEmpty())
                    c.tip += QLatin1Char('\n');
                c.tip += pairText + QStringLiteral(": ") + what;
                // The first connection keeps the cell; it is the one a double click opens.
                if (c.record < 0)
                    c.record = static_cast<int>(u.record);
            }
        }
    }
    list->setUpdatesEnabled(true);
    picture->SetCells(std::move(cells));
    return counts;
}
} // namespace

// Reads kind, name and count from the boxes, and fills list, picture and status from one lookup,
// so the three agree. Other methods set the boxes first and then call this.
void TForm1::ShowPairsClick()
{
    // With no item chosen the index is -1, and the first kind is taken instead.
    const auto kindItem = static_cast<size_t>(std::max(pairKindBox->currentIndex(), 0));
    const char kind = HopKinds[kindItem].letter;
    const std::string name = ToCp1251(pairNameBox->Text());
    const std::vector<PairOnStrip> pairs = PairsIndex().pairsOf(kind, name, Records);
    const StripPlaces places(pairs);

    bool typed = false;
    const long asked = pairCountEdit->text().trimmed().toLong(&typed);
    // A typed number above 0 decides the size, even below the highest taken pair. Empty text,
    // letters, 0 and negative numbers all mean up to the highest taken pair. The limit applies to
    // both, so 250000 draws 100000.
    const long count = std::min(typed && asked > 0 ? asked : places.highest(), MostPairsDrawn);
    const PairMapCounts c = fillPairMap(pairUsersList, pairPicture, Records, pairs, places, count);

    const QString strip = kindText(kindItem) + QLatin1Char(' ') + pairNameBox->Text();
    QString status = c.used == 0
                         ? QStringLiteral("%1: няма зает чифт.").arg(strip)
                         : QStringLiteral("%1: заети %2, от тях повече от веднъж %3.").arg(strip).arg(c.used).arg(c.twice);
    // Tells why the status may count more taken places than the picture shows.
    if (c.texts > 0)
        status += QStringLiteral(" Без номер (само в списъка): %1.").arg(c.texts);
    pairStatus->setText(status);
}

// The map is hidden first, so that it does not lie over the list in which the findings are shown.
void TForm1::CheckRegisterClick()
{
    pairMapPanel->SendToBackAndHide();
    RunRegisterCheck(true);
}

void TForm1::ClosePairMapClick() { pairMapPanel->SendToBackAndHide(); }

// Always checks the whole register anew and then shows the result; the message box appears only
// when report is true. The busy cursor ends with the inner block, before that box can open.
void TForm1::RunRegisterCheck(bool report)
{
    {
        const BusyCursor busy;
        // Made at the first check and kept, so that showCheckFindings can show the findings again
        // later without a new run.
        if (!checkFindings_)
            checkFindings_ = std::make_unique<CheckFindings>();
        checkFindings_->run(Records, PairsIndex());
    }
    showCheckFindings(report);
}

// Shows the findings as they stand, without checking again, so checkFindings_ must exist already.
// RefreshList calls it with false after a change of the register, to refill the list without a
// message.
void TForm1::showCheckFindings(bool report)
{
    const CheckResult& r = checkFindings_->result();
    {
        // The inner block takes the busy cursor away before the dialog waits for an answer.
        const BusyCursor busy;
        std::vector<ListHit> hits;
        hits.reserve(r.rows.size());
        for (const CheckRow& row : r.rows)
            hits.push_back({row.record, static_cast<uint32_t>(row.hop)});
        ShowListResult(hits);
        listShowsCheck_ = true;
        // Column 0 means not sorted, and RefreshList takes it so too. The findings stay in the
        // order the check gave them.
        SortGrid1->SetSortColumn(0);
    }
    const QString summary = CheckSummary(r);
    pairStatus->setText(summary);
    if (report)
        Dialogs::ask(this, Dialogs::Icon::Information, Dialogs::titleOf(Dialogs::Icon::Information), summary,
                     {Dialogs::Answer::Ok}, Dialogs::Answer::Ok);
}

// True means go on and save: either no pair of the path clashes or the user answered Yes. Nothing
// is changed here.
bool TForm1::ConfirmPairsInUse(const std::string& path)
{
    // A record being changed must not clash with its own stored pairs, so it is left out. A record
    // being added has none stored yet, so nothing is left out. RecIndex must be a valid record
    // unless one is being added.
    const std::optional<size_t> except =
        detailsAdding_ ? std::nullopt : std::optional<size_t>(static_cast<size_t>(RecIndex));
    const std::vector<PairClash> clashes = PairsIndex().clashes(path, except, Records);
    if (clashes.empty())
        return true;

    QString text;
    for (const PairClash& c : clashes) {
        const QString hop = FromCp1251(HopText(path, c.hop));
        if (!c.others.empty()) {
            text += QStringLiteral("Чифтът %1 (ред %2 на пътя) вече се използва от:\n").arg(hop).arg(c.hop);
            // With 13 other connections the first 10 are named and the line after them says 3
            // more.
            for (size_t i = 0; i < c.others.size() && i < MostNamed; ++i)
                text += QStringLiteral("    ") + PairUserText(Records, c.others[i]) + QLatin1Char('\n');
            if (c.others.size() > MostNamed)
                text += QStringLiteral("    … и още %1\n").arg(c.others.size() - MostNamed);
        }
        // One clash may have both parts, other connections and repeats within this path. A pair on
        // row 2 that stands again on row 5 gives the rows "2, 5".
        if (!c.samePath.empty()) {
            QString rows = QString::number(c.hop);
            for (int h : c.samePath)
                rows += QStringLiteral(", ") + QString::number(h);
            text += QStringLiteral("Чифтът %1 е записан в този път повече от веднъж (редове %2).\n").arg(hop, rows);
        }
    }
    text += QStringLiteral("\nДа се запази ли записът въпреки това?");
    // No is the default answer, so pressing Enter without reading does not save a pair twice.
    return Dialogs::ask(this, Dialogs::Icon::Warning, Dialogs::titleOf(Dialogs::Icon::Warning), text,
                        {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) == Dialogs::Answer::Yes;
}

namespace {
// True tells the caller to stop, and the user has then been told why. The range is tested before
// the cell is read, because the row may be the heading or lie outside the path. Only the kind is
// tested; the name may still be empty.
bool needsKind(TForm1& f, int row)
{
    if (row >= 1 && row <= HopRowCount && !f.SGpath->Cells(1, row).isEmpty())
        return false;
    Dialogs::ask(&f, Dialogs::Icon::Information, Dialogs::titleOf(Dialogs::Icon::Information),
                 QStringLiteral("Изберете вид и име на реглетата или кабела в реда на пътя."), {Dialogs::Answer::Ok},
                 Dialogs::Answer::Ok);
    return true;
}
} // namespace

void TForm1::PathPairMap(int row)
{
    // A box of the editor still open gives its text back first.
    CBcol1->Leave();
    CBcol2->Leave();
    if (needsKind(*this, row))
        return;
    ShowPairMap(HopKindLetter(ToCp1251(SGpath->Cells(1, row))), SGpath->Cells(2, row));
}

// The common way in from the path editor and from the bars of the board. The kind must be a letter
// of HopKinds, since it is turned into an index of the box.
void TForm1::ShowPairMap(char kind, const QString& name)
{
    pairKindBox->setCurrentIndex(static_cast<int>(kindItemOf(kind)));
    pairNameBox->SetItems(CBcol2->Items());
    pairNameBox->SetText(name);
    // A count typed for another strip would cut or stretch this picture; empty means up to the
    // highest taken pair.
    pairCountEdit->clear();
    showPairMapPanel();
    ShowPairsClick();
}

void TForm1::showPairMapPanel()
{
    // Over "Табло" the map takes the board's place, and being as large it
    // covers it whole: no edge or close button of the board shows beside
    // the map's own.
    if (overviewPanel->isVisible())
        pairMapPanel->move(overviewPanel->pos());
    pairMapPanel->show();
    pairMapPanel->raise();
}

// Writes the number into the pair column of the row, over whatever stood there. Only the editor
// changes; the register is not touched here.
void TForm1::PathFirstFreePair(int row)
{
    CBcol1->Leave();
    CBcol2->Leave();
    if (needsKind(*this, row))
        return;
    // The record being changed counts as it stands in the editor: its other rows.
    std::vector<std::string> texts;
    // Three texts for each row, kind, name and pair, with row r starting at (r - 1) * 3: row 4 has
    // items 9, 10 and 11. The vector is filled completely before pointers into it are taken,
    // because growing it could move the texts.
    for (int r = 1; r <= HopRowCount; ++r)
        for (int c = 1; c <= 3; ++c)
            texts.push_back(ToCp1251(SGpath->Cells(c, r)));
    std::vector<HopPair> rows;
    for (int r = 1; r <= HopRowCount; ++r) {
        const std::string* t = &texts[static_cast<size_t>((r - 1) * 3)];
        // The row itself is left out, since its pair is the one being replaced, and so are rows
        // without a kind.
        if (r != row && !t[0].empty())
            rows.push_back({HopKindLetter(t[0]), t[1], t[2]});
    }
    const std::string* t = &texts[static_cast<size_t>((row - 1) * 3)];
    // The stored form of this record is left out because the rows gathered above stand in for it.
    // A pair that was 3 and now reads 7 in the editor leaves 3 free and takes 7, before anything
    // is saved.
    const std::optional<size_t> except =
        detailsAdding_ ? std::nullopt : std::optional<size_t>(static_cast<size_t>(RecIndex));
    const long n = PairsIndex().firstFreePair(HopKindLetter(t[0]), t[1], except, rows, Records);
    SGpath->SetCells(3, row, QString::number(n));
    // The focus stays in the editor, on the pair written, so F3 can follow.
    SGpath->SetCurrentCell(3, row);
    SGpath->setFocus();
}
