// The path editor: one hop per row of SGpath. The kind and the name are
// chosen in combo boxes laid over the cell being edited; the pair is typed
// into the grid's own cell.
#include "Unit1/Unit1.h"

#include "platform/Controls.h"
#include "register/record/Cp1251.h"
#include "platform/StringGrid.h"

#include "register/record/TextRules.h"

namespace {
// The box covers the cell from its top-left corner (for the kind, one pixel
// inside it: the grid's border is two pixels, its lines one), as wide as the
// column.
void layOver(TComboBox* box, const TStringGrid* grid, int col, int row)
{
    int left = grid->x() + grid->DefaultColWidth() + 4;
    if (col == 2)
        left += grid->ColWidths(1);
    const int top = grid->y() + 3 + (grid->DefaultRowHeight() + grid->GridLineWidth()) * row;
    box->setGeometry(left, top, grid->ColWidths(col), box->height());
    box->show();
    box->raise();
}
} // namespace

void TForm1::SGpathClick()
{
    const int r = SGpath->Row();
    const int c = SGpath->Col();
    if (c != 1 && c != 2)
        return;
    // A box still shown gives its text back to its own cell first.
    CBcol1->Leave();
    CBcol2->Leave();
    pathBoxCol_ = c;
    pathBoxRow_ = r;
    const QString cell = SGpath->Cells(c, r);
    if (c == 1) {
        layOver(CBcol1, SGpath, c, r);
        const int i = CBcol1->IndexOfText(cell);
        CBcol1->SetItemIndex(i < 0 ? 0 : i); // an empty or unknown kind is offered as "Реглета"
        CBcol1->setFocus();
    } else {
        layOver(CBcol2, SGpath, c, r);
        CBcol2->SetText(cell);
        const int i = CBcol2->IndexOfText(cell);
        if (i >= 0)
            CBcol2->SetItemIndex(i);
        CBcol2->setFocus();
    }
}

void TForm1::CBcol1Exit()
{
    if (CBcol1->isHidden())
        return; // hiding the focused box moves the focus on: it was already written back
    SGpath->SetCells(pathBoxCol_, pathBoxRow_, CBcol1->Text());
    CBcol1->hide();
}

void TForm1::CBcol2Exit()
{
    if (CBcol2->isHidden())
        return;
    const QString name = CBcol2->Text();
    SGpath->SetCells(pathBoxCol_, pathBoxRow_, name);
    CBcol2->hide();
    // Names that begin with a digit are numbers of the moment (a cable's
    // number), not names worth offering again.
    const bool digit = !name.isEmpty() && name.front() >= QLatin1Char('0') && name.front() <= QLatin1Char('9');
    // A name the record line would refuse is not offered either.
    if (!name.isEmpty() && !digit && CBcol2->IndexOfText(name) < 0 &&
        FirstUnstorableChar(name, reserved::HopName).isEmpty())
        CBcol2->AddItem(name);
}

namespace {
HopRows rowsOf(const TStringGrid* grid)
{
    HopRows rows;
    for (int r = 1; r <= HopRowCount; ++r) {
        HopRow& h = rows[static_cast<size_t>(r - 1)];
        h.number = ToCp1251(grid->Cells(0, r));
        h.kind = ToCp1251(grid->Cells(1, r));
        h.name = ToCp1251(grid->Cells(2, r));
        h.pair = ToCp1251(grid->Cells(3, r));
    }
    return rows;
}
} // namespace

namespace {
bool sixRowsFull(const TStringGrid* grid)
{
    for (int r = 1; r <= HopRowCount; ++r)
        if (grid->Cells(1, r).isEmpty())
            return false;
    return true;
}
} // namespace

std::string TForm1::SGpathToStr() const
{
    std::string path = EncodePath(rowsOf(SGpath), pathOpened_);
    // Hops beyond the sixth row, kept from the opened record, follow the
    // sixth hop for as long as the editor's path still reaches it.
    if (!pathTail_.empty() && sixRowsFull(SGpath))
        path += pathTail_;
    return path;
}

bool TForm1::pathEdited() const { return EncodePath(rowsOf(SGpath)) != pathShown_; }

bool TForm1::pathDropsHidden() const
{
    return !pathHidden_.empty() && !(pathHidden_ == pathTail_ && sixRowsFull(SGpath));
}

void TForm1::StrToSGpath(const std::string& path)
{
    HopRows rows = rowsOf(SGpath);
    const int n = DecodePath(path, rows, &pathTail_);
    for (int r = 1; r <= n; ++r) {
        const HopRow& h = rows[static_cast<size_t>(r - 1)];
        SGpath->SetCells(0, r, FromCp1251(h.number));
        SGpath->SetCells(1, r, FromCp1251(h.kind));
        SGpath->SetCells(2, r, FromCp1251(h.name));
        SGpath->SetCells(3, r, FromCp1251(h.pair));
    }
    pathOpened_ = path;
    pathShown_ = EncodePath(rowsOf(SGpath));
    // Whatever follows the hops shown: hops beyond the sixth, or everything
    // from a hop the editor cannot show (an unknown kind letter, an empty hop).
    size_t shownEnd = 0;
    for (int k = 0; k < n; ++k)
        shownEnd = path.find('|', shownEnd) + 1;
    pathHidden_ = path.substr(shownEnd);
    // The note also tells of a hop shown otherwise than it is written (without "~").
    hiddenHopsNote->setVisible(!pathHidden_.empty() || pathShown_ != path.substr(0, shownEnd));
}
