// The main window: the connection list, the top bar of commands and the three
// floating panels (details with the path editor, search, pick lists).
// Handlers keep the names of the controls and events they serve.
#pragma once

#include "register/frame/PairIndex.h"
#include "register/record/Record.h"
#include "register/store/RecordStore.h"
#include "register/store/RegisterStore.h"
#include "register/history/HistoryView.h"
#include "register/search/AcrossRegisters.h"
#include "session/RegisterSession.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QScrollArea;
class QTableWidget;
class QPlainTextEdit;
class QPushButton;
class QUndoStack;
class CheckFindings;
class QTimer;
class RegisterChangedBar;
class ServerWaitWindow;
class RecordEdit;
struct CsvTable;
class TComboBox;
class PairPicture;
class FrameOverview;
class TLabeledEdit;
class TPanel;
class TSortGrid;
class TStringGrid;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // registerFile: a register named at start, opened once the folder's own
    // files are read (see OpenRegisterFile).
    explicit TForm1(QWidget* parent = nullptr, const QString& registerFile = QString());
    ~TForm1() override;

    // ---- the register and its files
    // The register being kept: records, files, undo, watch and locks.
    RegisterSession Session;
    const RecordStore& Records = Session.records();
    QString DataFile() const;   // the current register file, absolute
    QString TypeFile() const;   // "Type.ini", found once at start-up
    QString RegCabFile() const; // "RegCab.ini", found once at start-up
    QStringList RegisterFiles() const; // the three, which no export or print may replace
    int Dirty() const;  // the unsaved-changes flag: 0 or 1
    void SetDirty(int flag);

    // ---- top bar
    QPushButton* Bsave;
    QPushButton* btn_saveas;
    QPushButton* btn_open;
    QPushButton* Bprint;
    QPushButton* Bfind;
    QPushButton* BshowAll;
    QPushButton* pairMapButton; // "Чифтове": the pair map of a strip or cable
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
    QLabel* hiddenHopsNote; // shown under the path grid when the path holds hops it cannot show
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

    // ---- pair map panel: the pairs of one strip or cable, and the check of
    // the whole register
    TPanel* pairMapPanel;
    QLabel* pairMapTitle;
    QComboBox* pairKindBox; // "Реглета", "Кабел", "Непознат"
    TComboBox* pairNameBox;
    QLineEdit* pairCountEdit; // how many pairs to draw; empty: up to the highest used
    QPushButton* showPairsButton;
    QPushButton* checkRegisterButton; // "Проверка"
    QPushButton* closePairMapButton;
    QScrollArea* pairScroll;
    PairPicture* pairPicture;
    QListWidget* pairUsersList;
    QLabel* pairLegend;
    QLabel* pairStatus;
    QMenu* pathMenu;             // the path editor's context menu
    QAction* pathPairsAction;    // pair map of the row's strip or cable (F3)
    QAction* pathFreePairAction; // first free pair into the row's pair cell (Shift+F3)
    // Which records use which pair; built when first needed, then kept up to
    // date next to every change of Records.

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
    // that cannot be read is reported and the register stays as it was
    // (false).
    bool OpenRegisterFile(const QString& file);

    // ---- a register kept on a server (Unit1_server.cpp)
    // "Отвори" offers a file or a register on a server.
    QMenu* openMenu;
    QAction* openFileAction;   // "Файл..."
    QAction* openServerAction; // "Регистър на сървър..."; null in a build without servers
    // "Регистър на сървър...": the server's fields, the registers the user
    // may read, and the one chosen opened.
    void OpenServerClick();
    // Makes the register at a server address the register, as "Отвори"
    // does; one that cannot be opened is reported and the register stays as
    // it was (false).
    bool OpenServerRegister(const QString& address);
    // A progress window with "Отказ" while the window waits for a server,
    // for as long as the object lives (see ServerWaitWindow.h).
    ServerWaitWindow waitForServer(QWidget* parent, const QString& text);
    // The server wants a password: asked in a dialog, never kept.
    std::optional<QString> AskServerPassword(const QString& where, const QString& user, bool again);
    // The window's title: the exchange, or the register and its server,
    // and whether it may only be read.
    void UpdateTitle();
    // The name the list's printout and the title give the register.
    QString RegisterTitleName() const;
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
    void CBtypeFChange();
    void CBregCabSelect();
    void ElinkChange();
    void EpairChange();
    void CBregCab1Change();
    // What the search panel holds, as the matcher takes it.
    SearchCriteria FindCriteria() const;

    // ---- the search across every register of the server (Unit1_allregisters.cpp)
    QPushButton* allRegistersButton; // "Търси във всички регистри", on the search panel of a server's register
    TPanel* allRegistersPanel;
    QLabel* allRegistersStatus;
    TSortGrid* allRegistersGrid; // the register's name beside each connection found
    QPushButton* allRegistersCloseButton;
    // The search panel's criteria over every register the user may read.
    void AllRegistersClick();
    // Opens the row's register (asking first about unsaved changes) at its connection.
    void AllRegistersDblClick();
    // The search panel offers the search across registers only on a server.
    void ShowAllRegistersButton();

    // ---- pair map panel (Unit1_pairs.cpp)
    const PairIndex& PairsIndex(); // the session's, built on first use
    // Builds the pair index a slice at a time once the window has waited a
    // moment, so that the first store, pair map or check finds it ready.
    void BuildPairsWhenIdle();
    void PairMapClick();
    void ShowPairsClick();
    void CheckRegisterClick();
    void ClosePairMapClick();
    // Lists the register check as a search result; with report, its summary
    // is also shown in a box.
    void RunRegisterCheck(bool report);
    bool ListShowsCheck() const { return listShowsCheck_; }
    // Before a path is stored: false when a pair of it is in use and the
    // operator chose not to store.
    bool ConfirmPairsInUse(const std::string& path);
    void PathPairMap(int row);
    void PathFirstFreePair(int row);
    // Opens record index in the details panel, as a double-click on its row does.
    void OpenRecord(size_t index);
    // Shows rows of records (each with the hop for column 3, or 0 for hops
    // 1 to 3) as a search result, with "Покажи всички" to return.
    struct ListHit {
        uint32_t record;
        uint32_t hop;
    };
    void ShowListResult(const std::vector<ListHit>& hits);

    // ---- pick lists panel (Unit1_set.cpp)
    void BsetClick();
    void BpSetOkClick();
    void BpSetCanClick();

    // ---- printing (Unit1_print.cpp)
    void BprintClick();

    // ---- list (Unit1_list.cpp)
    // Shows the same kind of list again after the register changed: the
    // search result while one is shown, else the whole register; with
    // keepSort, sorted again as it was.
    void RefreshList(bool keepSort = false);
    // After records were added or brought back (a series, an import, a
    // version of the history): the list shows them, the first one current.
    void ShowAddedRecords(size_t first);

    // ---- undo and redo (Unit1_undo.cpp)
    // Every change of the register in memory goes through the session (here
    // ChangeRecords): it is done there and kept in Undo as one step, named
    // for the menu ("изтриване на 104"). The unsaved-changes flag is Undo's
    // clean state: memory equals the files exactly when Undo stands where
    // the last save left it.
    QUndoStack* Undo; // the session's
    QAction* undoAction; // "Отмени: <step>"
    QAction* redoAction; // "Повтори: <step>"
    // An empty name is made from a one-line edit ("промяна на 104").
    void ChangeRecords(RecordEdit edit, QString name = {});
    void UndoClick();
    void RedoClick();
    // Another register was loaded: no step leads back to the old one.
    void ForgetChanges();

    // ---- export (Unit1_export.cpp)
    QAction* exportAction; // "Експорт"
    // Asks what to export and where, then writes the CSV file; dialogs open
    // over dialogParent (the print preview passes itself), else the form.
    void ExportClick(QWidget* dialogParent = nullptr);
    // The list as shown: its columns but the hidden record index, its rows
    // that carry a record, in their present order.
    CsvTable ListTable() const;

    // ---- a register shared with others (Unit1_shared.cpp)
    // Says, above the list, that another program changed the register.
    RegisterChangedBar* ChangedBar;
    // Merges the changes another program made to the register file into
    // memory as one undo step, asking about conflicts (and about a file
    // found empty or cut short). False: nothing was merged (cancelled,
    // "Запази като..." chosen, another copy saving, or the file could not be
    // read, which has been said).
    bool MergeOutsideChanges();
    // The bar's button: the changes merged in now, not saved.
    void MergeNowClick();

    // ---- a series of connections (Unit1_series.cpp)
    QAction* addSeriesAction;   // "Добави серия..." in the list's menu
    QPushButton* seriesButton;  // "Серия..." in the details panel: the typed connection as the first
    // Asks for a series and adds it as one step; from the details panel the
    // dialog starts from the connection typed there.
    void AddSeriesClick(bool fromDetails);

    // ---- the frame at a glance (Unit1_overview.cpp)
    QPushButton* overviewButton; // "Табло"
    TPanel* overviewPanel;
    QComboBox* overviewOrder;    // by name, by how full
    QPushButton* overviewPrintButton;
    QPushButton* overviewCloseButton;
    QLabel* overviewStatus;
    QScrollArea* overviewScroll;
    FrameOverview* overviewChart;
    void OverviewClick();
    // Draws the bars again from the pair index, if the panel is shown.
    void RefreshOverview();
    void OverviewPrintClick();
    // Shows the pair map of one strip or cable.
    void ShowPairMap(char kind, const QString& name);
    void showPairMapPanel(); // on top, over "Табло" where that is open
    // ---- the register's history (Unit1_history.cpp)
    // The journal of the register file, read when a history panel first
    // needs it and then only what was appended since.
    QAction* historyAction;            // "История": the versions of the current row's connection
    QAction* changesAction;            // "Промени": the saves of the whole register
    QAction* deletedAction;            // "Изтрити връзки"
    QPushButton* detailsHistoryButton; // "История" on the details panel
    TPanel* historyPanel;              // the versions of one connection
    QLabel* historyTitle;
    QTableWidget* versionsTable;       // newest first: when, who, on which computer, what happened
    QTableWidget* versionFieldsTable;  // the chosen version and the one before, field by field
    QPushButton* restoreVersionButton; // "Върни тази версия"
    QPushButton* closeHistoryButton;
    TPanel* changesPanel; // the saves of the whole register, newest first
    QTableWidget* savesTable;
    QTableWidget* saveLinesTable;       // the connections the chosen save changed
    QPushButton* registerAsOfButton;    // "Покажи регистъра към тази дата"
    QPushButton* restoreRegisterButton; // "Върни регистъра към тази версия"
    QPushButton* closeChangesButton;
    TPanel* deletedPanel; // connections deleted and not brought back
    QTableWidget* deletedTable;
    QPushButton* deletedHistoryButton;
    QPushButton* restoreDeletedButton; // "Върни"
    QPushButton* closeDeletedButton;
    void HistoryClick();        // the list's current row
    void DetailsHistoryClick(); // the record open in the details panel
    void ShowHistory(size_t record);
    void RestoreVersionClick();
    void ChangesClick();
    void RegisterAsOfClick();
    void RestoreRegisterClick();
    void DeletedClick();
    void DeletedHistoryClick();
    void RestoreDeletedClick();

    // ---- import from a spreadsheet (Unit1_import.cpp)
    QAction* importAction; // "Внос"
    // Asks for a CSV file, maps its columns, previews the rows and adds those
    // that can be taken as one undoable step.
    void ImportClick();

protected:
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The register named at start; empty: the folder's own.
    QString startRegister_;
    // The pick lists' files of the start folder, for a register file opened
    // in place of a server's.
    QString folderTypes_, folderNames_;
    // The password typed in the server dialog, handed to the opening of the
    // register chosen there so it is not asked twice; gone right after.
    std::optional<QString> handedPassword_;
    void buildServer();
    void buildTopBar();
    void buildList();
    void buildDetailsPanel();
    void buildPathEditor();
    void buildFindPanel();
    void installFindPanelKeys(); // Enter searches, Escape closes, while the search panel is shown
    void buildSetPanel();
    void buildPairsPanel();
    void buildPairsChoice(); // the title, and what to show: the kind, the name, the count
    void buildPairsView();   // the picture, the connections, the legend and the status
    void connectPairsPanel();
    void buildPathMenu(); // the path editor's own menu
    bool pathEditorHasFocus() const;
    // Runs a handler; a file error stops it and is shown in the standard error box.
    void guarded(const std::function<void()>& handler);
    void connectClick(QPushButton* b, void (TForm1::*handler)());
    // Undo and redo (Unit1_undo.cpp).
    void buildUndo();
    void buildExport();
    void buildImport();
    bool UndoKeyDown(int key, Qt::KeyboardModifiers shift);
    // Follows a change of the records in the details panel and the list.
    void recordsChanged(const RecordEdit& edit, bool forward, bool first);
    // Asks whether to save unsaved changes, and saves on Yes. False: keep
    // what is in memory (cancelled, or the save did not complete).
    bool askToSave(bool canCancel);
    // The same while the register's server cannot be reached: "Запази като..."
    // offered before anything is thrown away.
    bool askToSaveOffline();
    // The bar and the retries while the register's server cannot be reached.
    void serverReachable(bool reachable);
    // Tries the server again, the window painting meanwhile; whether it answers.
    bool retryServer();
    // Shows what the document has to tell after reading a file.
    void showDocumentNotices();
    // A register was loaded or opened: the list, the bar and the details
    // panel follow, and what the files had to say is shown.
    void registerOpened();
    // Unit1_shared.cpp: the session's questions answered in boxes, its pick
    // lists kept in the choosers, and the bar.
    void buildShared();
    void buildSeries();
    void buildOverview();
    void buildAllRegisters();
    RegisterFindings allFound_; // what allRegistersGrid lists
    // A floating panel of the window, hidden, dragged by its free area.
    TPanel* floatingPanel(int width, int height);
    std::unique_ptr<SessionQuestions> questions_;
    std::unique_ptr<PickListItems> pickLists_;

    bool Dragging = false;
    int DragX = 0;
    int DragY = 0;
    std::string pathTail_;   // hops of an opened path beyond the editor's six rows
    std::string pathHidden_; // the opened path after the hops the editor shows (the tail, or from a hop it cannot show)
    std::string pathShown_;  // the editor's rows as opened, encoded
    std::string pathOpened_; // the path as opened
    bool pathEdited() const; // the rows differ from those opened
    bool pathDropsHidden() const; // storing the rows now would lose pathHidden_
    // The steps of storing the details panel ("Добави" or "Запази").
    bool openedRecordGone() const; // the record opened for a change is no longer where it was
    bool confirmChangedPath();     // asks about hops a changed path loses or makes unknown
    RecordValues detailsRecord(const RecordValues& opened, bool pathChanged,
                               const std::optional<QString>& changedNotes) const;
    void storeDetailsLine(const std::string& line); // added or replaced as one undo step
    // The details panel: its mode ("Добави" or "Запази") and collapsed state,
    // and the record it was opened on, so that a store never lands on another one.
    bool detailsAdding_ = false;
    bool detailsCollapsed_ = false;
    std::string openedLine_;  // the line as opened; empty when adding
    bool openedGone_ = false; // that record was deleted while the panel was open
    int pathBoxCol_ = 1;      // the cell the shown overlay box of the path editor lies over
    int pathBoxRow_ = 1;
    bool listShowsCheck_ = false; // the list shows the register check
    QTimer* pairsWhenIdle_ = nullptr;
    QTimer* serverRetry_ = nullptr; // while offline: the server tried again
    bool serverWaiting_ = false;    // a call waits for the server, events going on
    void buildPairsSlice();
    // The findings the list shows while it shows the check, kept up to date
    // by every change of the register (Unit1_pairs.cpp).
    std::unique_ptr<CheckFindings> checkFindings_;
    void showCheckFindings(bool report);

    // Start-up: a register file that is missing while its backup is there
    // (a save cut short, a file deleted by mistake) is offered back.
    void offerBackupBack(const QString& registerFile);

    // The history panels (Unit1_history.cpp): the journal's entries that
    // lead to the file as last read or written, then what memory holds
    // unsaved as one more entry.
    void buildHistory();
    void buildConnectionHistoryPanel();
    void buildChangesPanel();
    void buildDeletedPanel();
    void buildHistoryCommands();
    // The history as it stands, read again each time a panel shows it.
    void readHistory();
    HistoryView history_;
    std::vector<ConnectionVersion> versionsShown_; // historyPanel's rows
    std::optional<size_t> historyRecord_;          // the record historyPanel follows; none: a deleted one
    std::vector<DeletedConnection> deletedShown_;  // deletedPanel's rows
    std::vector<size_t> savesShown_;               // changesPanel' rows: entries, newest first
    void fillVersions();
    void showVersion(int row);
    void showSave(int row);
};
