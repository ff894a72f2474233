#include "Unit1/Unit1.h"

#include "Unit1/FormControls.h"

#include "register/record/ListTexts.h"
#include "register/search/Matching.h"

#include "Unit1/RegisterChangedBar.h"
#include "Unit1/ServerWaitWindow.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Keys.h"
#include "platform/PickList.h"
#include "platform/SortGrid.h"
#include "platform/StringGrid.h"
#include "register/record/Cp1251.h"
#include "register/frame/RegisterCheck.h"

#include <QFont>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QUndoStack>

#include <cmath>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// Base widths of the list's columns 0 to 5 at the reference window size.
constexpr quint16 ColBaseWidths[6] = {30, 96, 204, 134, 137, 133};
// The frame around the client area that the reference outer size 780 x 566 includes.
constexpr int FrameWidth = 8;
constexpr int FrameHeight = 27;

} // namespace

namespace FormControls {
QPushButton* button(QWidget* parent, const QString& caption, int left, int top, int width, int height)
{
    auto* b = new QPushButton(caption, parent);
    b->setGeometry(left, top, width, height);
    b->setAutoDefault(true); // Enter presses the focused button, as Space does
    return b;
}

QLabel* label(QWidget* parent, const QString& caption, int left, int top)
{
    auto* l = new QLabel(caption, parent);
    l->move(left, top);
    l->adjustSize();
    return l;
}

QLabel* panelTitle(QWidget* panel, const QString& caption)
{
    QLabel* l = label(panel, caption, 12, 8);
    QFont bold = l->font();
    bold.setBold(true);
    l->setFont(bold);
    l->adjustSize();
    return l;
}

QPushButton* glyphButton(QWidget* parent, QStyle::StandardPixmap icon, int left, int top, int size)
{
    auto* b = new QPushButton(parent);
    b->setGeometry(left, top, size, size);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(size - 4, size - 4));
    b->setAutoDefault(true);
    return b;
}
} // namespace FormControls

using namespace FormControls;

TForm1::TForm1(QWidget* parent, const QString& registerFile) : QWidget(parent), startRegister_(registerFile)
{
    setWindowTitle(QStringLiteral("Калвенор АТЦ Зарвелица"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(772, 539);

    buildTopBar();
    buildList();
    buildDetailsPanel();
    buildPathEditor();
    buildFindPanel();
    buildSetPanel();
    buildPairsPanel();
    buildUndo();
    buildExport();
    buildImport();
    buildShared();
    buildSeries();
    buildOverview();
    buildHistory();
    buildServer();
    buildAllRegisters();

    // Every key press of the window passes FormKeyDown first.
    qApp->installEventFilter(this);

    FormCreate();
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    // The undo stack empties itself as it goes, after the form's own parts:
    // what follows its steps must not hear it then.
    Undo->disconnect(this);
    Session.disconnect(this);
}

QSize TForm1::OuterSize() const { return size() + QSize(FrameWidth, FrameHeight); }

void TForm1::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const FileError& e) {
        Dialogs::showFileError(this, e);
    } catch (const std::exception& e) {
        // The program's own texts are UTF-8 (the library's are ASCII), not
        // the system's code page.
        Dialogs::showError(this, QString::fromUtf8(e.what()));
    }
}

void TForm1::connectClick(QPushButton* b, void (TForm1::*handler)())
{
    connect(b, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
}

// ---------------------------------------------------------------- layout

void TForm1::buildTopBar()
{
    Bsave = button(this, QStringLiteral("Запази"), 18, 6, 50, 22);
    btn_saveas = button(this, QStringLiteral("Запази като..."), 73, 6, 87, 22);
    btn_open = button(this, QStringLiteral("Отвори"), 166, 6, 50, 22);
    Bprint = button(this, QStringLiteral("Разпечатай"), 254, 6, 75, 22);
    Bfind = button(this, QStringLiteral("Търси"), 335, 6, 50, 22);
    BshowAll = button(this, QStringLiteral("Покажи всички"), 393, 6, 90, 22);
    BshowAll->hide();
    pairMapButton = button(this, QStringLiteral("Чифтове"), 550, 6, 75, 22);
    Bset = button(this, QStringLiteral("Настройки"), 631, 6, 75, 22);

    connectClick(Bsave, &TForm1::BsaveClick);
    connectClick(btn_saveas, &TForm1::btn_saveasClick);
    connectClick(btn_open, &TForm1::btn_openClick);
    connectClick(Bprint, &TForm1::BprintClick);
    connectClick(Bfind, &TForm1::BfindClick);
    connectClick(BshowAll, &TForm1::BshowAllClick);
    connectClick(pairMapButton, &TForm1::PairMapClick);
    connectClick(Bset, &TForm1::BsetClick);
}

void TForm1::buildList()
{
    SortGrid1 = new TSortGrid(this);
    SortGrid1->setGeometry(10, 36, 760, 500);
    SortGrid1->SetColCount(7);
    SortGrid1->SetRowCount(25);
    const int widths[7] = {30, 96, 204, 134, 137, 133, 17};
    for (int c = 0; c < 7; ++c)
        SortGrid1->SetColWidth(c, widths[c]);

    SortGrid1->SetRowSource(
        [this](uint32_t record, uint32_t hop, int col, std::string& text) { RecordRowText(record, hop, col, text); });
    // Type and link stand in the line as they are shown: a sort by them
    // reads every row's where it is.
    SortGrid1->SetRowView([this](uint32_t record, int col, std::string_view& text) {
        if ((col != 1 && col != 2) || record >= Records.size())
            return false;
        text = FieldView(Records[record], col);
        return true;
    });
    SortGrid1->OnContextPopup = [this](QPoint pos, bool& handled) {
        guarded([&] { SortGrid1ContextPopup(pos, handled); });
    };
    SortGrid1->OnDblClick = [this] { guarded([this] { SortGrid1DblClick(); }); };
    SortGrid1->OnEndSort = [this](int col) { SortGrid1EndSort(col); };
    SortGrid1->OnDrawCell = [this](int col, int row, QPainter& p, const QRect& r, const QColor& bg, const QColor& fg) {
        SortGrid1DrawCell(col, row, p, r, bg, fg);
    };

    PMenu1 = new QMenu(this);
    N1 = PMenu1->addAction(QStringLiteral("Подробности"));
    QFont bold = N1->font();
    bold.setBold(true);
    N1->setFont(bold);
    PMenu1->setDefaultAction(N1);
    N2 = PMenu1->addAction(QStringLiteral("Добави"));
    N3 = PMenu1->addAction(QStringLiteral("Изтрий"));
    // A command chosen from the menu runs once the click that opened it is
    // handled: a right-click on a header sorts first, and the command then
    // acts on the row that is current after the sort.
    const auto command = [this](QAction* item, void (TForm1::*handler)()) {
        connect(
            item, &QAction::triggered, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); },
            Qt::QueuedConnection);
    };
    command(N1, &TForm1::SortGrid1DblClick);
    command(N2, &TForm1::N2Click);
    command(N3, &TForm1::N3Click);

    Pdetails = floatingPanel(569, 401);
    Pfind = floatingPanel(377, 217);
    Pset = floatingPanel(433, 305);
    pairMapPanel = floatingPanel(600, 420);
}

TPanel* TForm1::floatingPanel(int width, int height)
{
    auto* p = new TPanel(this);
    p->focusAfterHide = SortGrid1;
    p->resize(width, height);
    p->hide();
    p->OnMouseDown = [this](TPanel* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        ControlMouseDown(s, b, m, x, y);
    };
    p->OnMouseMove = [this](TPanel* s, Qt::MouseButtons, Qt::KeyboardModifiers m, int x, int y) {
        ControlMouseMove(s, m, x, y);
    };
    p->OnMouseUp = [this](TPanel* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
        ControlMouseUp(s, b, m, x, y);
    };
    return p;
}

void TForm1::buildDetailsPanel()
{
    QWidget* p = Pdetails;
    Label1 = label(p, QStringLiteral("Вид на връзката"), 24, 24);
    CBtype = new TComboBox(p);
    CBtype->setGeometry(24, 40, 217, 21);
    BCBtypeDel = glyphButton(p, QStyle::SP_DialogDiscardButton, 242, 40, 22);
    BCBtypeDel->setToolTip(QStringLiteral("Изтрий"));
    LElink = new TLabeledEdit(QStringLiteral("Връзка"), p);
    LElink->SetBounds(291, 40, 258, 21);
    Label2 = label(p, QStringLiteral("Път на връзката по калвенора"), 22, 77);
    SGpath = new TStringGrid(4, 7, p);
    SGpath->setGeometry(22, 95, 305, 165);
    LEoffice = new TLabeledEdit(QStringLiteral("Служба"), p);
    LEoffice->SetBounds(358, 116, 195, 21);
    LEunit = new TLabeledEdit(QStringLiteral("Поделение"), p);
    LEunit->SetBounds(359, 169, 194, 21);
    Bok = button(p, QStringLiteral("Запази"), 413, 231, 75, 25);
    Label3 = label(p, QStringLiteral("Бележки"), 22, 276);
    Mnotes = new QPlainTextEdit(p);
    Mnotes->setGeometry(22, 294, 525, 89);
    Mnotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Mnotes->setTabChangesFocus(true);
    Bmin = glyphButton(p, QStyle::SP_TitleBarMinButton, 524, 4, 16);
    Bcan = glyphButton(p, QStyle::SP_TitleBarCloseButton, 544, 4, 16);

    // Tab order: CBtype, LElink, SGpath, LEoffice, LEunit, Mnotes, Bok, Bcan, BCBtypeDel, Bmin.
    QWidget* order[] = {CBtype, LElink, SGpath, LEoffice, LEunit, Mnotes, Bok, Bcan, BCBtypeDel, Bmin};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    connectClick(Bok, &TForm1::BokClick);
    connectClick(Bcan, &TForm1::BcanClick);
    connectClick(Bmin, &TForm1::BminClick);
    connectClick(BCBtypeDel, &TForm1::BCBtypeDelClick);
    CBtype->OnExit = [this] { guarded([this] { CBtypeExit(); }); };
}

void TForm1::buildPathEditor()
{
    const int widths[4] = {20, 102, 118, 57};
    for (int c = 0; c < 4; ++c)
        SGpath->SetColWidth(c, widths[c]);
    CBcol1 = new TComboBox(Pdetails);
    CBcol1->SetItems({QStringLiteral("Реглета"), QStringLiteral("Кабел")});
    CBcol1->setFocusPolicy(Qt::ClickFocus);
    CBcol1->resize(102, 21);
    CBcol1->hide();
    CBcol2 = new TComboBox(Pdetails);
    CBcol2->setFocusPolicy(Qt::ClickFocus);
    CBcol2->resize(118, 21);
    CBcol2->hide();
    // Beside the grid, between "Поделение" and "Запази": under the grid it
    // would touch "Бележки".
    hiddenHopsNote =
        new QLabel(QStringLiteral("Част от пътя не може да бъде показана тук така, както е записана."), Pdetails);
    hiddenHopsNote->setWordWrap(true);
    hiddenHopsNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hiddenHopsNote->setGeometry(335, 194, 218, 36);
    // Its room is fixed between "Поделение" and "Запази": where the system's
    // font is wider (Windows), its letters get smaller until the text fits.
    QFont noteFont = hiddenHopsNote->font();
    while (hiddenHopsNote->heightForWidth(hiddenHopsNote->width()) > hiddenHopsNote->height() &&
           noteFont.pointSizeF() > 6.5) {
        noteFont.setPointSizeF(noteFont.pointSizeF() - 0.5);
        hiddenHopsNote->setFont(noteFont);
    }
    hiddenHopsNote->hide();

    // Tab from a box goes on to "Служба", Shift+Tab back to the grid, as from
    // the cell the box lies over (the boxes themselves are not on the way).
    QWidget::setTabOrder(SGpath, CBcol1);
    QWidget::setTabOrder(CBcol1, CBcol2);
    QWidget::setTabOrder(CBcol2, LEoffice);

    SGpath->OnClick = [this] { guarded([this] { SGpathClick(); }); };
    CBcol1->OnExit = [this] { guarded([this] { CBcol1Exit(); }); };
    CBcol2->OnExit = [this] { guarded([this] { CBcol2Exit(); }); };
}

void TForm1::buildFindPanel()
{
    QWidget* p = Pfind;
    auto check = [p](const QString& caption, int left, int top, int width, int height) {
        auto* c = new QCheckBox(caption, p);
        c->setGeometry(left, top, width, height);
        return c;
    };
    ChBtype = check(QStringLiteral("Вид на връзката"), 22, 24, 113, 17);
    CBtypeF = new TComboBox(p);
    CBtypeF->setGeometry(138, 19, 222, 21);
    ChBlink = check(QStringLiteral("Връзка"), 22, 60, 97, 17);
    Elink = new QLineEdit(p);
    Elink->setGeometry(138, 57, 222, 21);
    ChBregCab = check(QStringLiteral("Реглета/Кабел"), 22, 96, 105, 17);
    CBregCab = new TComboBox(p);
    CBregCab->setGeometry(125, 94, 87, 21);
    CBregCab->SetItems({QStringLiteral("Реглета"), QStringLiteral("Кабел")});
    CBregCab->setFocusPolicy(Qt::ClickFocus);
    CBregCab1 = new TComboBox(p);
    CBregCab1->setGeometry(217, 94, 106, 21);
    CBregCab1->setFocusPolicy(Qt::ClickFocus);
    Epair = new QLineEdit(p);
    Epair->setGeometry(328, 94, 33, 21);
    Label4 = label(p, QStringLiteral("Реглета/Кабел"), 232, 120);
    Label5 = label(p, QStringLiteral("Чифт"), 331, 120);
    ChBcaseSen = check(QStringLiteral("Различаване голяма/малка буква"), 22, 132, 203, 17);
    ChBcaseSen->setChecked(true);
    BpFind = button(p, QStringLiteral("Търси"), 96, 171, 75, 25);
    BpFind->setDefault(true);
    BpCan = button(p, QStringLiteral("Затвори"), 208, 171, 75, 25);
    installFindPanelKeys();

    // Tab order: ChBtype, ChBlink, ChBregCab, Elink, BpFind, BpCan, Epair, CBtypeF, ChBcaseSen.
    QWidget* order[] = {ChBtype, ChBlink, ChBregCab, Elink, BpFind, BpCan, Epair, CBtypeF, ChBcaseSen};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    connectClick(BpFind, &TForm1::BpFindClick);
    connectClick(BpCan, &TForm1::BpCanClick);
    CBtypeF->OnSelect = [this] { CBtypeFSelect(); };
    CBtypeF->OnChange = [this] { CBtypeFChange(); };
    CBregCab->OnSelect = [this] { CBregCabSelect(); };
    CBregCab1->OnChange = [this] { CBregCab1Change(); };
    connect(Elink, &QLineEdit::textChanged, this, [this] { ElinkChange(); });
    connect(Epair, &QLineEdit::textChanged, this, [this] { EpairChange(); });
}

void TForm1::buildSetPanel()
{
    QWidget* p = Pset;
    Label6 = label(p, QStringLiteral("Вид на връзката"), 54, 16);
    Label7 = label(p, QStringLiteral("Кабели / Реглети"), 273, 16);
    auto memo = [p](int left) {
        auto* m = new QPlainTextEdit(p);
        m->setGeometry(left, 40, 186, 210);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m->setTabChangesFocus(true);
        return m;
    };
    Mtype = memo(12);
    Mcol2 = memo(230);
    BpSetOk = button(p, QStringLiteral("Запази"), 182, 267, 61, 22);
    BpSetCan = glyphButton(p, QStyle::SP_TitleBarCloseButton, 406, 6, 16);
    QWidget::setTabOrder(BpSetOk, BpSetCan);
    QWidget::setTabOrder(BpSetCan, Mtype);
    QWidget::setTabOrder(Mtype, Mcol2);

    connectClick(BpSetOk, &TForm1::BpSetOkClick);
    connectClick(BpSetCan, &TForm1::BpSetCanClick);
}

// ---------------------------------------------------------------- start-up

void TForm1::FormCreate()
{
    move(8, 6);
    SortGrid1->setGeometry(10, 36, 760, 500);
    Pdetails->move(100, 110);
    Pfind->move(206, 192);
    Pset->move(206, 120);
    pairMapPanel->move(90, 70);
    // The window shrinks as far as every button of the top bar and of each
    // panel where it opens can still be reached.
    QRect reach;
    for (QWidget* w : std::initializer_list<QWidget*>{Bset, pairMapButton, Pdetails, Pfind, Pset, pairMapPanel})
        reach |= w->geometry();
    setMinimumSize(reach.right() + 1 + reach.left() / 2, reach.bottom() + 1 + 4);

    const char* pathCaptions[4] = {"№", "Вид", "Кабел/Реглета", "Чифт"};
    for (int c = 0; c < 4; ++c)
        SGpath->SetCells(c, 0, QString::fromUtf8(pathCaptions[c]));
    for (int c = 0; c < 6; ++c)
        SortGrid1->SetCaption(c, ToCp1251(QString::fromUtf8(ListCaptions[c])));

    // The three files are found in the folder the program was started in,
    // and stay there for the whole run.
    const QDir start = QDir::current();
    const QString folderRegister = start.absoluteFilePath(DataFileName);

    folderTypes_ = start.absoluteFilePath(TypeFileName);
    folderNames_ = start.absoluteFilePath(RegCabFileName);
#ifdef KALVENOR_SERVER
    // A register on a server named at start is read from there alone; when
    // it cannot be, the folder's register opens as without it.
    if (RegisterSession::isServerAddress(startRegister_)) {
        bool opened = false;
        guarded([&] {
            const ServerWaitWindow wait = waitForServer(this, QStringLiteral("Свързване със сървъра..."));
            Session.load(Session.serverStoreMaker(startRegister_));
            opened = true;
        });
        startRegister_.clear();
        if (opened)
            return;
    }
#endif

    offerBackupBack(folderRegister);
    // A file that exists but cannot be read stops the loading here; the
    // window opens with what was loaded so far, and the document remembers
    // which files a save must leave alone. The register named at start is
    // the one the user opens: the copies told of are its own, not those of
    // the folder's register, unless it cannot be opened and the folder's
    // register stays.
    guarded([&] { Session.load(folderRegister, folderTypes_, folderNames_, startRegister_); });
#ifdef Q_OS_WIN
    LoadKeyboardLayoutA("00020402", KLF_ACTIVATE);
#endif
}

void TForm1::registerOpened()
{
    // The details panel worked on a record of the register just replaced.
    if (Pdetails->isVisible())
        BcanClick();
    SortGrid1->HideCols(6, 6);
    LoadSortGrid1();
    BuildPairsWhenIdle();
    ChangedBar->hideBar();
    UpdateTitle();
    showDocumentNotices();
}

QString TForm1::DataFile() const { return Session.registerPath(); }
QString TForm1::TypeFile() const { return Session.path(RegisterStore::TypesFile); }
QString TForm1::RegCabFile() const { return Session.path(RegisterStore::NamesFile); }
QStringList TForm1::RegisterFiles() const
{
    // A register on a server has no file here that an export could replace:
    // its address is no file name.
    if (Session.onServer())
        return {};
    return {DataFile(), TypeFile(), RegCabFile()};
}

void TForm1::LoadSortGrid1()
{
    listShowsCheck_ = false;
    if (Records.empty()) {
        SortGrid1->ClearRows(1);
        return;
    }
    // Each row refers to its record; its texts are made when they are read.
    SortGrid1->BeginUpdate();
    SortGrid1->SetRecordRowsInOrder(static_cast<int>(Records.size()));
    SortGrid1->ResetRowHeights();
    SortGrid1->SetRow(1);
    SortGrid1->SetSortColumn(0);
    SortGrid1->EndUpdate();
}

void TForm1::RecordRowText(uint32_t record, uint32_t hop, int col, std::string& text) const
{
    if (record >= Records.size())
        return;
    // Type and link stand in the line as they are shown: copied straight
    // into the row's text.
    if (col == 1 || col == 2)
        text.assign(FieldView(Records[record], col));
    else
        text = ListColumnText(Records[record], col, static_cast<int>(hop));
}

void TForm1::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

void TForm1::FormResize()
{
    const QSize outer = OuterSize();
    const double fx = outer.width() / 780.0;
    const double fy = outer.height() / 566.0;
    SortGrid1->resize(static_cast<int>(std::trunc(fx * 760)), static_cast<int>(std::trunc(fy * 500)));
    for (int c = 0; c < 6; ++c)
        SortGrid1->SetColWidth(c, static_cast<int>(std::trunc(fx * ColBaseWidths[c])));
}

// ---------------------------------------------------------------- keys, menu, dragging

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Seen once, at the widget the key goes to first.
        auto* w = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (w && w->window() == this && (w == focus || (!focus && w == this))) {
            auto* k = static_cast<QKeyEvent*>(event);
            FormKeyDown(ShortcutKey(*k), k->modifiers() & ~Qt::KeypadModifier);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_F && shift == Qt::ControlModifier)
        Bfind->click();
    // In the path editor: F3 shows the pairs of the row's strip or cable,
    // Shift+F3 writes its first free pair into the row.
    else if (key == Qt::Key_F3 && (shift == Qt::NoModifier || shift == Qt::ShiftModifier) && pathEditorHasFocus()) {
        const int row = CBcol1->isVisible() || CBcol2->isVisible() ? pathBoxRow_ : SGpath->Row();
        if (shift == Qt::ShiftModifier)
            PathFirstFreePair(row);
        else
            PathPairMap(row);
    } else
        UndoKeyDown(key, shift);
}

void TForm1::SortGrid1ContextPopup(QPoint mousePos, bool& /*handled*/)
{
    // A left press and release at the point: over a data cell the row there
    // becomes current; the release reports the left button as held, so it
    // never sorts.
    QWidget* target = SortGrid1->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(mousePos), target->mapToGlobal(QPointF(mousePos)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(mousePos), target->mapToGlobal(QPointF(mousePos)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);

    const QPoint at(mousePos.x() + frameGeometry().left() + 40, mousePos.y() + frameGeometry().top() + 60);
    Dialogs::popup(PMenu1, at);
}

void TForm1::ControlMouseDown(TPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    DragX = x;
    DragY = y;
    Dragging = true; // the panel keeps the mouse until the release
}

void TForm1::ControlMouseMove(TPanel* sender, Qt::KeyboardModifiers, int x, int y)
{
    if (Dragging)
        sender->move(sender->x() + x - DragX, sender->y() + y - DragY);
}

void TForm1::ControlMouseUp(TPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    if (Dragging)
        Dragging = false;
}

// ---------------------------------------------------------------- files

void TForm1::showDocumentNotices()
{
    for (const QString& notice : Session.takeNotices())
        Dialogs::showWarning(this, notice);
}

void TForm1::offerBackupBack(const QString& registerFile)
{
    const QString bak = RegisterSession::backupToRestore(registerFile);
    if (bak.isEmpty())
        return;
    const QString when = QFileInfo(bak).lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    if (Dialogs::ask(this, Dialogs::Icon::Question, Dialogs::titleOf(Dialogs::Icon::Question),
                     QStringLiteral("Файлът „%1“ липсва, но до него е предишната му версия „%2“ (от %3). "
                                    "Да бъде ли възстановен от нея?")
                         .arg(QDir::toNativeSeparators(registerFile), QDir::toNativeSeparators(bak), when),
                     {Dialogs::Answer::Yes, Dialogs::Answer::No}, Dialogs::Answer::No) != Dialogs::Answer::Yes)
        return;
    guarded([&registerFile] { RegisterSession::restoreBackup(registerFile); });
}

bool TForm1::askToSave(bool canCancel)
{
    if (Dirty() != 1)
        return true;
    // The server may answer again by now; if not, a file is the only place.
    if (Session.serverOffline() && !retryServer())
        return askToSaveOffline();
    QList<Dialogs::Answer> buttons = {Dialogs::Answer::Yes, Dialogs::Answer::No};
    if (canCancel)
        buttons << Dialogs::Answer::Cancel;
    const Dialogs::Answer a = Dialogs::ask(
        this, Dialogs::Icon::Warning, Dialogs::titleOf(Dialogs::Icon::Warning),
        QStringLiteral("Базата данни не е съхранена. Искате ли тя да бъде запазена?"), buttons, buttons.back());
    if (a == Dialogs::Answer::Cancel)
        return false;
    if (a == Dialogs::Answer::Yes) {
        Bsave->click();
        return Dirty() == 0; // a failed save keeps the register in memory
    }
    return true;
}

void TForm1::btn_openClick()
{
    // A file or a register on a server; a build without servers has only files.
    QAction* chosen = openFileAction;
    if (openServerAction) {
        chosen = Dialogs::popup(openMenu, btn_open->mapToGlobal(QPoint(0, btn_open->height())));
        if (!chosen)
            return;
    }
    if (!askToSave(true))
        return;
    if (chosen == openFileAction) {
        // Only registers are listed, not the lock and backup files beside
        // them; the other choice lists every file.
        const QString name = Dialogs::openFileName(this, QStringLiteral("Отваряне на база данни"),
                                                   QStringLiteral("Регистри (*.dat);;Всички файлове (*)"));
        if (!name.isEmpty() && QFileInfo(name).isFile())
            OpenRegisterFile(name);
    } else {
        OpenServerClick();
    }
}

bool TForm1::OpenRegisterFile(const QString& file)
{
    bool opened = false;
    guarded([this, &file, &opened] {
        // In place of a server's register, with the start folder's pick lists.
        Session.open(file, folderTypes_, folderNames_); // on failure the register stays as it was
        opened = true;
    });
    return opened;
}

bool TForm1::FormClose() { return askToSave(false); }

void TForm1::closeEvent(QCloseEvent* e)
{
    if (FormClose())
        e->accept();
    else
        e->ignore();
}
