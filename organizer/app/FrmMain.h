// TFrmMain: the organizer's main window. It holds the node tree on the left,
// the client panel with the five node views and the tab strip on the right,
// the tool bars above, the status bar below and the menus; it owns the open
// collection (TCollection: the archive object, opening, closing, creating)
// and the recently-used list. What the commands do lives in their own
// classes; the window wires menus, tool bars and hot keys to them.
//
// For the engineers who wire views and commands in, the parts are public:
//   Tree()                the node tree widget (platform/ui/tree)
//   TreePopup             the tree's pop-up menu
//   ClientPanel()         the panel of the views and the tab strip
//   InstallView(k, w)     puts a view into its slot (hidden, owned by the window)
//   View(k)               the view in slot k (a plain placeholder until installed)
//   HideContentViews()    hides the sheet, files, document and pictures views
//   TabControl()          the tab strip: "Document" .. "Diagram", indexes 0 to 4
//   PlaceToolBar(t)       puts a view's tool bar into the tool bar row (hidden)
//   FileToolBar, NodeToolBar and their buttons (Tb*)
//   StatusBar()           the seven status panels (TMainStatusBar)
//   Menu*                 the main menus; the actions (File*, Node*, Doc*,
//                         Sheet*, Opt*, Help*, Pop*, Hk*) are public members
//   Collection()          open, close, create; the database and archive;
//                         Collection().Hooks.SortOrder, .WaitForExports and
//                         .RepairDatabase are left to the views and maintenance
//   Nodes()               the tree's commands (their actions are the Node
//                         menu's and the node tool bar's)
//   Recent()              the recently-used list
//   Guard(), PasswordWindow(), ProgressWindow(), FileAddWindow(),
//   CompLevelWindow()     the secondary windows and their operation guard
//   RuntimeFolder()       the run's private folder (temporary copies)
//   CollectionOpened / CollectionClosed   signals for the views (the archive:
//                         Collection().Archive(), null once closed)
// Actions whose command belongs to another window (maintenance, properties,
// search, password change, tips, update, about) do nothing until connected.
#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>

#include "organizer/app/MainStatusBar.h"

class QAction;
class QMenu;
class QSplitter;
class QTabBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace kv::ui {
class TDialogService;
}
namespace kv::ui::settings {
class TSettingsFile;
}
namespace kv::ui::tree {
class TNodeTree;
}

namespace kv::organizer {

class TCollection;
class TDataForm;
class TMainViews;
class TRecentlyUsed;
class TNodeTreeController;
class TfrmPassword;
class TfrmAdding;
class TFormCompLevel;
class TFormProgressCancel;
class TOperationGuard;
class TRuntimeFolder;

// The views' slots in the client panel, in tab order.
enum class TViewKind { Document = 0, Sheet = 1, Files = 2, Pictures = 3, Diagram = 4 };
inline constexpr int kViewCount = 5;

class TFrmMain : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = "Wrenlow";

  // The data module, the dialog service and the settings file live as long
  // as the window. ProgramFolder is where the open dialog starts.
  TFrmMain(TDataForm& DataForm, ui::TDialogService& Dialogs, const ui::settings::TSettingsFile& Settings,
           const QString& ProgramFolder, QWidget* Parent = nullptr);
  ~TFrmMain() override;

  // The creation handler's settings: reads the start-up sections and opens
  // the remembered collection. Shows "No database found, ..." without one.
  void ReadSettingsAndOpen();
  // Shows the window, restored, in front of the others.
  void BringToFront();

  // ---- parts ---------------------------------------------------------------------------------
  ui::tree::TNodeTree* Tree() const { return FTree; }
  QWidget* ClientPanel() const { return FClientPanel; }
  QTabBar* TabControl() const { return FTabs; }
  TMainStatusBar* StatusBar() const { return FStatus; }
  TCollection& Collection() const { return *FCollection; }
  TRecentlyUsed& Recent() const { return *FRecent; }
  // The node tree's commands and its saved rows.
  TNodeTreeController& Nodes() const { return *FNodes; }
  TDataForm& DataForm() const { return FDataForm; }
  ui::TDialogService& Dialogs() const { return FDialogs; }
  const ui::settings::TSettingsFile& Settings() const { return FSettings; }
  QSplitter* Splitter() const { return FSplitter; }
  // The node views, the node selection and their wiring.
  TMainViews& Views() const { return *FMainViews; }

  // Replaces the placeholder of slot Kind by View (reparented, hidden).
  void InstallView(TViewKind Kind, QWidget* View);
  QWidget* View(TViewKind Kind) const { return FViews[size_t(Kind)]; }
  void HideContentViews();
  // Adds Bar at the end of the tool bar row, hidden.
  void PlaceToolBar(QToolBar* Bar);
  // The secondary windows, owned by the main window. The file-add window
  // comes to the front on a click on the main window or the node tool bar.
  TOperationGuard& Guard() { return *FGuard; }
  TfrmPassword* PasswordWindow() const { return FPassword; }
  TFormProgressCancel* ProgressWindow() const { return FProgress; }
  TfrmAdding* FileAddWindow() const { return FFileAdd; }
  TFormCompLevel* CompLevelWindow() const { return FCompLevel; }
  // The run's private folder (temporary copies); set by the program block.
  void SetRuntimeFolder(const TRuntimeFolder* Folder) { FRuntimeFolder = Folder; }
  const TRuntimeFolder* RuntimeFolder() const { return FRuntimeFolder; }

  // The recently-used sub-menu as the list holds it.
  void RefreshRecentMenu();
  // Node menu, enabled while a collection is open.
  void SetNodeMenuEnabled(bool Enabled);
  // Status panel 3 and what follows the connection (the data module's
  // connect and disconnect handlers call it).
  void ConnectionChanged(bool Connected);

  // What the start-up settings chose for the file list's display (0 icons,
  // 1 report; unset: leave it) and the web-update host, for their windows.
  std::optional<int> ListViewDisplay;
  QString UpdatesHost;

  // Whether tips show at start (the Tips section); closing writes it.
  bool ShowTipsAtStart() const { return FShowTips; }
  void SetShowTipsAtStart(bool Show) { FShowTips = Show; }
  // The maintenance mode: "Compress", "Backup", "Restore" or "Repair".
  QString MaintenanceMode;

  // ---- commands ------------------------------------------------------------------------------
  // Open: the open dialog, then the collection chosen.
  void OpenCommand();
  // New collection (the tree rows are saved first).
  void NewCommand();
  void CloseCommand();
  // Closes the collection, then the window.
  void ExitCommand();
  void SetAutoExpand(bool On);
  bool AutoExpand() const { return FAutoExpand; }

  // ---- menus ---------------------------------------------------------------------------------
  QMenu* MenuFile;
  QMenu* MenuBackup;
  QMenu* MenuRecentlyUsed;
  QMenu* MenuNode;
  QMenu* MenuNodeNew;
  QMenu* MenuDocument;
  QMenu* MenuSheet;
  QMenu* MenuOptions;
  QMenu* MenuHelp;
  QMenu* TreePopup;

  QAction *FileNew, *FileOpen, *FileClose, *FileStartBackup, *FileShutDown, *FileRestore, *FileCompress,
      *FileClearRecent, *FileSetPassword, *FileExit;
  QAction *NodeNewRoot, *NodeNewChild, *NodeDelete, *NodeAutoExpand, *NodeProperties, *NodeSearch, *NodeRepair;
  QAction *DocClear, *DocPrint, *DocPreview, *DocCopy, *DocPaste, *DocInsertPicture;
  QAction *SheetClear, *SheetPrint, *SheetPreview;
  QAction *OptCompressionLevel, *OptRepairDatabase, *OptIntegrity, *OptDoNotSaveNodeInfo, *OptRecoverNode,
      *OptBackupDirectory, *OptSkin;
  QAction *HelpIndex, *HelpTip, *HelpUpdate, *HelpAbout;
  QAction *PopAddRoot, *PopAddChild, *PopRemove, *PopCollapseAll, *PopCollapseSelected, *PopExpandAll,
      *PopExpandSelected, *PopCompress, *PopProperties;
  // Hot keys that work in every window of the program while it is active.
  // Ctrl+Alt+N and Ctrl+Alt+O are the File menu's own shortcuts. The
  // view-dependent ones (HkDelete, HkInsert, HkSave, HkRun, HkFind) are
  // connected by the hot-key class.
  QAction *HkDelete, *HkInsert, *HkSave, *HkRun, *HkQuit, *HkClose, *HkFind, *HkAutoExpand;

  // ---- tool bars -----------------------------------------------------------------------------
  QToolBar* FileToolBar;
  QAction *TbOpen, *TbNew, *TbClose, *TbSearch, *TbCompress, *TbInfo;
  QToolBar* NodeToolBar;
  QAction *TbCollapseTree, *TbNewRoot, *TbNewChild, *TbDeleteNode, *TbNodeProperties;
  std::array<QAction*, 4> TbMove;

 signals:
  // A collection was opened or closed (the views load or clear).
  void CollectionOpened();
  void CollectionClosed();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildTreePopup();
  void BuildToolBars();
  void BuildHotKeys();
  void ConnectCommands();
  void ConnectCollection();
  // The pop-up's expand and collapse entries follow the selected item.
  void PreparePopup();
  void TreeSelectionChanged();
  void RaiseFileAdd();
  // Opens the entry Index of the recently-used list.
  void OpenRecent(int Index);

  TDataForm& FDataForm;
  ui::TDialogService& FDialogs;
  const ui::settings::TSettingsFile& FSettings;
  QString FProgramFolder;                   // the open dialog starts here
  ui::tree::TNodeTree* FTree;               // owned by the splitter
  QSplitter* FSplitter;                     // the window's central widget
  QWidget* FClientPanel;                    // views above the tab strip
  QVBoxLayout* FViewLayout;                 // the five slots
  std::array<QWidget*, kViewCount> FViews;  // placeholders or installed views
  QTabBar* FTabs;
  TMainStatusBar* FStatus;
  TfrmPassword* FPassword;  // the secondary windows are children of the window
  std::unique_ptr<TRecentlyUsed> FRecent;
  std::unique_ptr<TCollection> FCollection;
  std::unique_ptr<TNodeTreeController> FNodes;
  std::unique_ptr<TOperationGuard> FGuard;  // the long operations of every window
  TFormProgressCancel* FProgress;
  TfrmAdding* FFileAdd;
  TFormCompLevel* FCompLevel;
  const TRuntimeFolder* FRuntimeFolder = nullptr;
  bool FShowTips = true;
  bool FAutoExpand = true;
  TMainViews* FMainViews = nullptr;  // owned as a child
  bool FClosing = false;            // the close handler runs
  bool FTreePressing = false;       // a mouse press on the tree is being handled
};

}  // namespace kv::organizer
