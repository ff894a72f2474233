// "Търси във всички регистри": the search panel's criteria over every
// register of the server the user may read, the register's name beside each
// connection found; a double-click opens that register at that connection.
#include "Unit1/Unit1.h"

#include "Unit1/FormControls.h"
#include "platform/BusyCursor.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "register/record/Cp1251.h"
#include "register/record/ListTexts.h"
#include "register/record/Record.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <set>

using namespace FormControls;

namespace {
// More than anyone reads through; a search that finds more asks to be narrowed.
constexpr size_t MostShown = 5000;
// The button stands at 207 and is 25 high, so it ends at 232: the lower panel would cut it off,
// the higher one leaves 17 below it.
constexpr int FindPanelHeight = 217;
constexpr int FindPanelServerHeight = 249;
} // namespace

// The grid holds no texts of its own: each row carries the number of a finding, and the row source
// looks it up in allFound_. The rows and allFound_ must therefore change together, as
// AllRegistersClick does.
void TForm1::buildAllRegisters()
{
    allRegistersButton = button(Pfind, QStringLiteral("Търси във всички регистри"), 96, 207, 187, 25);
    allRegistersButton->setToolTip(
        QStringLiteral("Същото търсене във всички регистри на сървъра, които можете да четете"));
    allRegistersButton->hide();
    QWidget::setTabOrder(BpCan, allRegistersButton);
    connectClick(allRegistersButton, &TForm1::AllRegistersClick);

    allRegistersPanel = floatingPanel(640, 340);
    QWidget* p = allRegistersPanel;
    panelTitle(p, QStringLiteral("Търси във всички регистри"));
    allRegistersCloseButton = glyphButton(p, QStyle::SP_TitleBarCloseButton, 618, 6, 16);
    allRegistersGrid = new TSortGrid(p);
    allRegistersGrid->setGeometry(12, 30, 616, 270);
    // The list's own columns, the register's name after the number.
    allRegistersGrid->SetColCount(8);
    // The visible widths add up to 586 of the grid's 616; column 7 has none and is hidden below.
    const int widths[8] = {28, 96, 84, 84, 98, 98, 98, 0};
    for (int c = 0; c < 8; ++c)
        allRegistersGrid->SetColWidth(c, widths[c]);
    allRegistersGrid->SetCaption(0, ToCp1251(QString::fromUtf8(ListCaptions[0])));
    allRegistersGrid->SetCaption(1, ToCp1251(QStringLiteral("Регистър")));
    // Captions 1 to 5 move one column right to make room for the register's name: caption 1 stands
    // over column 2, caption 5 over column 6.
    for (int c = 1; c < 6; ++c)
        allRegistersGrid->SetCaption(c + 1, ToCp1251(QString::fromUtf8(ListCaptions[c])));
    allRegistersGrid->HideCols(7, 7);
    allRegistersGrid->SetRowCount(2);
    // Past the name, grid column col shows list column col - 1: columns 2 and 3 are fields 1 and 2
    // taken straight from the line, later ones are made from the line and the hop. Column 0 gets
    // no text here.
    allRegistersGrid->SetRowSource([this](uint32_t record, uint32_t hop, int col, std::string& text) {
        if (record >= allFound_.found.size())
            return;
        const RegisterFinding& f = allFound_.found[record];
        if (col == 1)
            text = ToCp1251(f.registerName);
        else if (col == 2 || col == 3)
            text.assign(FieldView(f.line, col - 1));
        else if (col > 3)
            text = ListColumnText(f.line, col - 1, static_cast<int>(hop));
    });
    allRegistersGrid->OnDblClick = [this] { guarded([this] { AllRegistersDblClick(); }); };
    allRegistersStatus = new QLabel(p);
    allRegistersStatus->setGeometry(12, 304, 616, 30);
    allRegistersStatus->setWordWrap(true);
    QWidget::setTabOrder(allRegistersGrid, allRegistersCloseButton);

    connect(allRegistersCloseButton, &QPushButton::clicked, allRegistersPanel, &TPanel::SendToBackAndHide);
    // A register file in place of the server's: its registers are out of reach.
    connect(&Session, &RegisterSession::registerOpened, this, [this] {
        // While the session stays on the server the panel stays too, so one finding after another
        // can be opened from it.
        if (!Session.onServer())
            allRegistersPanel->SendToBackAndHide();
    });
    allRegistersPanel->move(70, 80);
}

// BfindClick calls this before it shows the panel, so button and height suit the register open at
// that moment.
void TForm1::ShowAllRegistersButton()
{
    const bool onServer = Session.onServer();
    allRegistersButton->setVisible(onServer);
    Pfind->resize(Pfind->width(), onServer ? FindPanelServerHeight : FindPanelHeight);
}

void TForm1::AllRegistersClick()
{
    const SearchCriteria criteria = FindCriteria();
    {
        // The inner block keeps the busy cursor to the search alone; filling the grid comes after
        // it.
        BusyCursor busy;
        allFound_ = Session.searchReadableRegisters(criteria, MostShown);
    }
    const RecordMatcher matcher(criteria);
    // A set, so that several findings in one register count once: findings in A, A and B give 2
    // registers in the status.
    std::set<QString> registers;
    allRegistersGrid->BeginUpdate();
    // One row for the captions and one for each finding, but at least 2: no findings still leave
    // an empty row 1, which only ClearRows then empties.
    allRegistersGrid->SetRowCount(static_cast<int>(std::max<size_t>(allFound_.found.size() + 1, 2)));
    allRegistersGrid->ClearRows(1);
    for (size_t k = 0; k < allFound_.found.size(); ++k) {
        const RegisterFinding& f = allFound_.found[k];
        registers.insert(f.registerName);
        // Finding k goes to row k + 1, below the captions. The hop found is passed on only when
        // the matcher shows it, else hop 0, as in BpFindClick.
        allRegistersGrid->SetRecordRow(static_cast<int>(k) + 1, static_cast<uint32_t>(k),
                                       matcher.showsMatchingHop() ? static_cast<uint32_t>(f.hop) : 0);
    }
    allRegistersGrid->SetRow(1);
    allRegistersGrid->ResetRowHeights();
    allRegistersGrid->SetSortColumn(0);
    allRegistersGrid->EndUpdate();

    QString status;
    if (allFound_.found.empty())
        status = QStringLiteral("Няма намерени връзки (претърсени регистри: %1).").arg(allFound_.registers);
    else
        status = QStringLiteral("Намерени връзки: %1 в %2 от %3 регистъра. Щракнете два пъти връзка, за да отворите "
                                "регистъра ѝ.")
                     .arg(allFound_.found.size())
                     .arg(registers.size())
                     .arg(allFound_.registers);
    if (allFound_.cut)
        status += QStringLiteral(" Намерени са повече, отколкото се показват: стеснете търсенето.");
    allRegistersStatus->setText(status);
    // Hides the search panel but leaves its fields filled; BfindClick clears them when it is next
    // opened.
    BpCanClick();
    allRegistersPanel->show();
    allRegistersPanel->raise();
    allRegistersGrid->setFocus();
}

void TForm1::AllRegistersDblClick()
{
    const uint32_t k = allRegistersGrid->RecordOf(allRegistersGrid->Row());
    // Without findings the size is 0, so a double-click on the empty row ends here.
    if (k >= allFound_.found.size())
        return;
    const RegisterFinding f = allFound_.found[k]; // opening another register may search again
    if (!Session.onServer())
        return;
    // A finding in the register already open needs neither the save question nor a reopening. For
    // another one the question comes first, and a refusal there or a failed opening leaves
    // everything as it is.
    if (f.registerName != Session.serverRegisterName()) {
        if (!askToSave(true) || !OpenServerRegister(Session.serverAddressOf(f.registerName)))
            return;
    }
    // The line is sought by its whole text, since its place may have shifted since the search; of
    // identical lines the first is shown.
    for (size_t i = 0; i < Records.size(); ++i) {
        if (Records[i] == f.line) {
            ShowAddedRecords(i);
            SortGrid1->setFocus();
            return;
        }
    }
    Dialogs::showWarning(this, QStringLiteral("Връзката „%1“ вече не е в регистъра „%2“: променена е или е изтрита "
                                              "след търсенето.")
                                   .arg(FromCp1251(FieldView(f.line, 2)), f.registerName));
}
