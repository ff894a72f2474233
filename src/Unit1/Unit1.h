// The main window: the connection list, the top bar of commands and the three
// floating panels (details with the path editor, search, pick lists).
// Handlers keep the names of the controls and events they serve.
#pragma once

#include "register/Record.h"
#include "register/RecordStore.h"

#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class TComboBox;
class PickList;
class TLabeledEdit;
class TPanel;
class TSortGrid;
class TStringGrid;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- the register and its files
    RecordStore Records;
    QString DataFile;   // the current register file, absolute
    QString TypeFile;   // "Type.ini", resolved once at start-up
    QString RegCabFile; // "RegCab.ini", resolved once at start-up
    int Dirty() const;  // the unsaved-changes flag: 0 or 1
    void SetDirty(int flag);

    // ---- top bar
    QPushButton* Bsave;
    QPushButton* btn_saveas;
    QPushButton* btn_open;
    QPushButton* Bprint;
    QPushButton* Bfind;
    QPushButton* BshowAll;
    QPushButton* Bset;

    // ---- the list and its menu
    TSortGrid* SortGrid1;
    QMenu* PMenu1;
    QAction* N1; // "Подробности"
    QAction* N2; // "Добави"
    QAction* N3; // "Изтрий"

    // ---- details panel
    TPanel* Pdetails;
    QLabel* Label1;
    TComboBox* CBtype;
    QPushButton* BCBtypeDel;
    TLabeledEdit* LElink;
    QLabel* Label2;
    TStringGrid* SGpath;
    TLabeledEdit* LEoffice;
    TLabeledEdit* LEunit;
    QPushButton* Bok;
    QLabel* Label3;
    QPlainTextEdit* Mnotes;
    QPushButton* Bmin;
    QPushButton* Bcan;
    TComboBox* CBcol1;
    TComboBox* CBcol2;
    int RecIndex = 0;

    // ---- search panel
    TPanel* Pfind;
    QCheckBox* ChBtype;
    TComboBox* CBtypeF;
    QCheckBox* ChBlink;
    QLineEdit* Elink;
    QCheckBox* ChBregCab;
    TComboBox* CBregCab;
    TComboBox* CBregCab1;
    QLineEdit* Epair;
    QLabel* Label4;
    QLabel* Label5;
    QCheckBox* ChBcaseSen;
    QPushButton* BpFind;
    QPushButton* BpCan;

    // ---- pick lists panel
    TPanel* Pset;
    QLabel* Label6;
    QLabel* Label7;
    QPlainTextEdit* Mtype;
    QPlainTextEdit* Mcol2;
    QPushButton* BpSetOk;
    QPushButton* BpSetCan;

    // ---- main window (Unit1.cpp)
    void FormCreate();
    void FormResize();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    bool FormClose(); // false: the window stays open
    void LoadSortGrid1();
    // The text of column col (1 to 5) of a list row showing record `record`
    // (hop: see HopColumnText).
    void RecordRowText(uint32_t record, uint32_t hop, int col, std::string& text) const;
    void SortGrid1ContextPopup(QPoint mousePos, bool& handled);
    void ControlMouseDown(TPanel* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void ControlMouseMove(TPanel* sender, Qt::KeyboardModifiers shift, int x, int y);
    void ControlMouseUp(TPanel* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void BsaveClick();
    void btn_saveasClick();
    void btn_openClick();
    // Makes `file` the register, as "Отвори" does with the file chosen; a file
    // that cannot be read is reported and the register stays as it was.
    void OpenRegisterFile(const QString& file);
    // The window's outer size as the layout was designed for it: the client
    // area plus the frame the layout's reference size includes.
    QSize OuterSize() const;

    // ---- list (Unit1_list.cpp)
    void SortGrid1DrawCell(int col, int row, QPainter& canvas, const QRect& rect, const QColor& bg, const QColor& fg);
    void SortGrid1EndSort(int col);

    // ---- details panel (Unit1_details.cpp)
    void SortGrid1DblClick();
    void N2Click();
    void N3Click();
    void BokClick();
    void BcanClick();
    void BminClick();
    void CBtypeExit();
    void BCBtypeDelClick();
    void PdetailsClear();

    // ---- path editor (Unit1_path.cpp)
    void SGpathClick();
    void CBcol1Exit();
    void CBcol2Exit();
    std::string SGpathToStr() const;
    void StrToSGpath(const std::string& path);

    // ---- search panel (Unit1_find.cpp)
    void BfindClick();
    void PFindClear();
    void BpFindClick();
    void BpCanClick();
    void BshowAllClick();
    void CBtypeFSelect();
    void CBregCabSelect();
    void ElinkChange();
    void EpairChange();
    void CBregCab1Change();

    // ---- pick lists panel (Unit1_set.cpp)
    void BsetClick();
    void BpSetOkClick();
    void BpSetCanClick();

    // ---- printing (Unit1_print.cpp)
    void BprintClick();

protected:
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTopBar();
    void buildList();
    void buildDetailsPanel();
    void buildPathEditor();
    void buildFindPanel();
    void installFindPanelKeys(); // Enter searches, Escape closes, while the search panel is shown
    void buildSetPanel();
    // Runs a handler; a file error stops it and is shown in the standard error box.
    void guarded(const std::function<void()>& handler);
    void connectClick(QPushButton* b, void (TForm1::*handler)());
    bool askToSaveBeforeOpen();

    int dirty_ = 0;
    bool Dragging = false;
    int DragX = 0;
    int DragY = 0;
    std::string pathTail_; // hops of an opened path beyond the editor's six rows
    // The details panel: its mode ("Добави" or "Запази") and collapsed state,
    // and the record it was opened on, so that a store never lands on another one.
    bool detailsAdding_ = false;
    bool detailsCollapsed_ = false;
    std::string openedLine_;  // the line as opened; empty when adding
    bool openedGone_ = false; // that record was deleted while the panel was open
    int pathBoxCol_ = 1;      // the cell the shown overlay box of the path editor lies over
    int pathBoxRow_ = 1;
};

// Whether a text can be a pick-list item: one line of Windows-1251 text, so
// that it comes back from the file as it was.
bool FitsPickList(const QString& item);

// Reads a text file's lines as pick-list items; writes them back byte for byte.
void ReadPickList(const QString& file, PickList& list);
void WritePickList(const QString& file, const PickList& list);
