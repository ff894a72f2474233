// The search panel: narrows the list to the records that match the ticked
// criteria, and gives the whole register back with "Покажи всички".
#include "Unit1/Unit1.h"

#include "register/search/Matching.h"
#include "platform/Controls.h"
#include "register/record/Cp1251.h"
#include "platform/SortGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <charconv>
#include <cstdint>
#include <vector>

namespace {
// While the search panel is shown, Enter searches and Escape closes it from
// anywhere in the window. The filter sits on the form, so it only sees keys
// that the focused control did not use itself (a memo taking Enter, an open
// drop-down list taking both).
class FindPanelKeys : public QObject {
public:
    explicit FindPanelKeys(TForm1* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != form_ || event->type() != QEvent::KeyPress || !form_->Pfind->isVisible())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // (A focused button takes Enter itself, as its own click.)
            form_->BpFind->click();
            return true;
        case Qt::Key_Escape:
            form_->BpCan->click();
            return true;
        default:
            return false;
        }
    }

private:
    TForm1* form_;
};

SearchCriteria criteriaOf(const TForm1& f)
{
    SearchCriteria c;
    c.byType = f.ChBtype->isChecked();
    c.type = ToCp1251(f.CBtypeF->Text());
    c.byLink = f.ChBlink->isChecked();
    c.link = ToCp1251(f.Elink->text());
    c.byHop = f.ChBregCab->isChecked();
    // Only a chosen item sets the kind; text typed into the box alone does not.
    switch (f.CBregCab->ItemIndex()) {
    case 0:
        c.kind = KindSought::Strip;
        break;
    case 1:
        c.kind = KindSought::Cable;
        break;
    default:
        c.kind = KindSought::Any;
        break;
    }
    c.name = ToCp1251(f.CBregCab1->Text());
    c.pair = ToCp1251(f.Epair->text());
    c.matchCase = f.ChBcaseSen->isChecked();
    // Such text would turn into "?" and find the records that hold one.
    const auto foreign = [](const QString& text) { return !FirstNonCp1251(text).isEmpty(); };
    c.unmatchable = (c.byType && foreign(f.CBtypeF->Text())) || (c.byLink && foreign(f.Elink->text())) ||
                    (c.byHop && (foreign(f.CBregCab1->Text()) || foreign(f.Epair->text())));
    return c;
}

} // namespace

SearchCriteria TForm1::FindCriteria() const { return criteriaOf(*this); }

void TForm1::installFindPanelKeys() { installEventFilter(new FindPanelKeys(this)); }

void TForm1::BfindClick()
{
    PFindClear();
    CBtypeF->CopyItems(CBtype);
    CBregCab1->CopyItems(CBcol2);
    ShowAllRegistersButton();
    Pfind->show();
    Pfind->raise();
}

void TForm1::PFindClear()
{
    ChBtype->setChecked(false);
    ChBlink->setChecked(false);
    ChBregCab->setChecked(false);
    CBtypeF->SetText(QString());
    Elink->clear();
    CBregCab->SetText(QString()); // no kind chosen
    CBregCab1->SetText(QString());
    Epair->clear();
}

void TForm1::BpFindClick()
{
    const RecordMatcher matcher(FindCriteria());

    // One pass over the register; only the matches are kept.
    std::vector<ListHit> hits;
    const size_t n = Records.size();
    for (size_t i = 0; i < n; ++i) {
        const MatchResult r = matcher.match(Records[i]);
        if (r.matches)
            hits.push_back({static_cast<uint32_t>(i), matcher.showsMatchingHop() ? static_cast<uint32_t>(r.hop) : 0});
    }
    ShowListResult(hits);
    listShowsCheck_ = false;
    BpCanClick();
    SortGrid1->SetSortColumn(0);
}

void TForm1::ShowListResult(const std::vector<ListHit>& hits)
{
    SortGrid1->BeginUpdate();
    // A result without rows still leaves one (empty) row.
    SortGrid1->SetRowCount(static_cast<int>(std::max<size_t>(hits.size() + 1, 2)));
    SortGrid1->ClearRows(1);
    for (size_t k = 0; k < hits.size(); ++k)
        SortGrid1->SetRecordRow(static_cast<int>(k) + 1, hits[k].record, hits[k].hop);
    SortGrid1->SetRow(1);
    SortGrid1->ResetRowHeights();
    SortGrid1->EndUpdate();
    BshowAll->show();
}

void TForm1::BpCanClick() { Pfind->SendToBackAndHide(); }

void TForm1::BshowAllClick()
{
    LoadSortGrid1();
    BshowAll->hide();
}

void TForm1::CBtypeFSelect() { ChBtype->setChecked(true); }

// A type typed into the box is searched for, as a link typed is.
void TForm1::CBtypeFChange() { ChBtype->setChecked(!CBtypeF->Text().isEmpty()); }

void TForm1::CBregCabSelect() { ChBregCab->setChecked(true); }

void TForm1::ElinkChange() { ChBlink->setChecked(!Elink->text().isEmpty()); }

void TForm1::EpairChange()
{
    if (!Epair->text().isEmpty())
        ChBregCab->setChecked(true);
    else if (CBregCab->Text().isEmpty() && CBregCab1->Text().isEmpty())
        ChBregCab->setChecked(false);
}

void TForm1::CBregCab1Change() { ChBregCab->setChecked(!CBregCab1->Text().isEmpty()); }
