/*
 * Builds the main window and joins its menus, tool bars, hot keys and tree to the collection and
 * the node controller. Opening, closing and creating go to the collection, which calls back
 * through its hooks to show status texts, hide views, refresh the recent list and pass its archive
 * to the controller. The build order matters: the controller needs the tree, menus and tool bars
 * reuse the controller's actions, and the wiring needs them in place. Views start as empty
 * placeholders that can be replaced later. On destruction the collection is closed while the
 * window's parts still exist.
 */
#include "organizer/app/FrmMain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "organizer/app/Collection.h"
#include "organizer/app/CollectionFiles.h"
#include "organizer/app/MainImages.h"
#include "organizer/app/MainViews.h"
#include "organizer/app/RecentlyUsed.h"
#include "organizer/app/StartupSettings.h"
#include "organizer/data/DataForm.h"
#include "organizer/maintenance/MaintenanceWiring.h"
#include "organizer/tree/NodeTreeController.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/hotkeys/HotKeys.h"
#include "organizer/password/PasswordCommand.h"
#include "organizer/search/SearchCommand.h"
#include "organizer/skins/Skins.h"
#include "organizer/tips/TipsCommand.h"
#include "organizer/updates/UpdateCommand.h"
#include "organizer/windows/CompLevel.h"
#include "organizer/windows/FileAdd.h"
#include "organizer/windows/PasswordForm.h"
#include "organizer/windows/ProgressCancel.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/settings/SettingsFile.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer {

using ui::tree::TNodeTree;

namespace {

// Both arrays are read by position: kViewNames[I] names the placeholder kept in FViews[I], and
// InstallView finds that slot by the number of its TViewKind. A new view needs its entry at the
// same position in the enumeration and in both arrays; a forgotten text would be a null pointer.
constexpr const char* kTabTexts[kViewCount] = {"Document", "Spreadsheet", "Files", "Photos", "Diagram"};
constexpr const char* kViewNames[kViewCount] = {"DocumentView", "SheetView", "FilesView", "PicturesView",
                                                "DiagramView"};

}  // namespace

TFrmMain::TFrmMain(TDataForm& DataForm, ui::TDialogService& Dialogs, const ui::settings::TSettingsFile& Settings,
                   const QString& ProgramFolder, QWidget* Parent)
    : QMainWindow(Parent),
      FDataForm(DataForm),
      FDialogs(Dialogs),
      FSettings(Settings),
      FProgramFolder(ProgramFolder),
      FRecent(std::make_unique<TRecentlyUsed>()) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QLatin1String(kCaption));
  // The list is read before the creation handler runs.
  try {
    FRecent->Load(FSettings);
  } catch (...) {
    // An unreadable settings file shows up when the handler reads it.
  }
  // From here to the wiring the order is fixed. BuildLayout creates the tree the node controller
  // is given, and BuildMenus and BuildToolBars place actions that belong to that controller, so it
  // must exist before them.
  BuildLayout();
  FNodes = std::make_unique<TNodeTreeController>(*FTree, FDataForm, FDialogs);
  BuildMenus();
  BuildTreePopup();
  BuildToolBars();
  BuildHotKeys();
  // The guard comes before the two progress windows because they are given a reference to it; the
  // destructor takes them down in the opposite order.
  FGuard = std::make_unique<TOperationGuard>();
  FPassword = new TfrmPassword(this);
  FProgress = new TFormProgressCancel(*FGuard, this);
  FFileAdd = new TfrmAdding(*FGuard, this);
  FCompLevel = new TFormCompLevel(
      [this](const QString& Section, const QString& Key, const QString& Value) {
        FSettings.WriteString(Section, Key, Value);
      },
      this);
  // The collection gets references to the tree and the password window, so both are created above.
  // Its hooks are filled right after, before any command can open a file.
  FCollection = std::make_unique<TCollection>(FDataForm, FDialogs, FSettings, *FTree, *FPassword);
  ConnectCollection();
  ConnectCommands();
  // Commands that keep their logic in classes of their own.
  new search::TSearchCommand(*this);
  new hotkeys::THotKeys(*this);
  new skins::TSkins(*this);
  new tips::TTipsCommand(*this);
  new updates::TUpdateCommand(*this);
  // "Set Password" runs the data module's password change, the one command.
  connect(FDataForm.ActChangePassword, &QAction::triggered, this, [this] { password::TPasswordCommand(*this).Run(); });
  connect(FileSetPassword, &QAction::triggered, FDataForm.ActChangePassword, &QAction::trigger);
  TMaintenanceWiring::Install(*this);
  RefreshRecentMenu();
  // The window is put into its closed state by hand, because the signal connected below tells only
  // of later changes.
  SetNodeMenuEnabled(false);
  ConnectionChanged(false);
  connect(&FDataForm, &TDataForm::ConnectionChanged, this, &TFrmMain::ConnectionChanged);
  connect(&FDataForm, &TDataForm::PicturesToolBarWanted, NodeToolBar, &QWidget::hide);
  FMainViews = new TMainViews(*this);
  // The size is set before the move because the centring uses rect(). At 817 by 614 its centre is
  // (408, 306); on a screen whose free area is 1920 by 1080 from the origin, with centre (959,
  // 539), the window goes to (551, 233).
  resize(817, 614);
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());
}

TFrmMain::~TFrmMain() {
  // A program ended without the close handler (a signal ends the loop)
  // still closes its collection, while the window's parts are whole.
  try {
    FCollection->SaveDB();
  } catch (...) {
    // Nothing can be shown any more.
  }
  // The hooks capture this window and reach its controller, status bar and recent list. They are
  // emptied once the closing above has used them, so nothing the collection does while the members
  // are destroyed can call into parts that are already gone.
  FCollection->Hooks = TCollectionHooks();
  // The progress windows hold the guard, which goes with the members,
  // before the children would.
  delete FFileAdd;
  // Deleting a child takes it off the window's list of children, so the base class does not delete
  // it a second time.
  delete FProgress;
  // The window goes at the end of the program: the list goes back to the
  // settings file.
  try {
    FRecent->Save(FSettings);
  } catch (...) {
    // Nothing can be shown any more; the old list stays in the file.
  }
}

// ---- layout -----------------------------------------------------------------------------------

void TFrmMain::BuildLayout() {
  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->setObjectName(QStringLiteral("Splitter1"));
  FSplitter->setHandleWidth(8);
  FSplitter->setChildrenCollapsible(false);

  FTree = new TNodeTree(FSplitter);
  FTree->setObjectName(QStringLiteral("TreeView1"));
  FTree->SetImages(MainImageList());
  FTree->setIndentation(27);
  // Long captions widen the column and bring a scroll bar; none is cut.
  FTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  FTree->header()->setStretchLastSection(false);
  FTree->setRootIsDecorated(true);
  FTree->setMouseTracking(true);  // hot tracking
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // A caption is edited with the edit key or by a click on an item that is already selected; the
  // first click on an item only selects it.
  FTree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);

  FClientPanel = new QWidget(FSplitter);
  FClientPanel->setObjectName(QStringLiteral("ClientPanel"));
  auto* Client = new QVBoxLayout(FClientPanel);
  Client->setContentsMargins(0, 0, 0, 0);
  Client->setSpacing(0);
  // The views' area keeps its room when every view is hidden, so the tab
  // strip stays at the bottom.
  auto* ViewArea = new QWidget(FClientPanel);
  ViewArea->setObjectName(QStringLiteral("ViewArea"));
  ViewArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  FViewLayout = new QVBoxLayout(ViewArea);
  FViewLayout->setContentsMargins(0, 0, 0, 0);
  // Each view begins as a hidden empty widget, so the code that hides or shows views has a widget
  // to work on before InstallView puts the real one in its place.
  for (int I = 0; I < kViewCount; ++I) {
    auto* Slot = new QWidget(ViewArea);
    Slot->setObjectName(QLatin1String(kViewNames[I]));
    Slot->hide();
    FViews[size_t(I)] = Slot;
    FViewLayout->addWidget(Slot);
  }
  Client->addWidget(ViewArea, 1);
  FTabs = new QTabBar(FClientPanel);
  FTabs->setObjectName(QStringLiteral("TabControl1"));
  FTabs->setShape(QTabBar::RoundedSouth);
  FTabs->setExpanding(false);
  FTabs->setUsesScrollButtons(true);
  for (const char* Text : kTabTexts) FTabs->addTab(QLatin1String(Text));
  // The tabs stay disabled until ConnectionChanged(true) enables them. Showing the strip is a
  // separate step: enabling it does not make it visible.
  FTabs->setEnabled(false);
  FTabs->hide();
  Client->addWidget(FTabs);

  FSplitter->addWidget(FTree);
  FSplitter->addWidget(FClientPanel);
  // The stretch factors go by position: 0 is the tree, 1 the views' panel. When the window grows,
  // the extra width goes to the views and the tree keeps its own.
  FSplitter->setStretchFactor(0, 0);
  FSplitter->setStretchFactor(1, 1);
  // The tree gets 219 pixels and the views 817 - 219 - 8 = 590, where 8 is the handle width set
  // above and 817 the width the constructor gives the window. A change to one of these numbers has
  // to be made in the others too.
  FSplitter->setSizes({219, 817 - 219 - 8});
  setCentralWidget(FSplitter);

  FStatus = new TMainStatusBar(this);
  setStatusBar(FStatus);
}

// Puts View where the present widget of that kind stands and deletes the present one, whether it
// is a placeholder or a view installed earlier. Pointers to the old widget are invalid afterwards.
// Slot is a reference into FViews, so the assignment at the end is what makes the new view the
// current one.
void TFrmMain::InstallView(TViewKind Kind, QWidget* View) {
  QWidget*& Slot = FViews[size_t(Kind)];
  // Installing the same widget again must stop here, since the steps below would delete the very
  // view they are to install.
  if (View == Slot) return;
  // An explicit hide before the layout takes the view in keeps the layout from showing it by
  // itself.
  View->hide();
  delete FViewLayout->replaceWidget(Slot, View);  // the slot's old layout item
  View->setParent(Slot->parentWidget());
  View->hide();
  // replaceWidget hands back only the layout item; the old widget stays a child of the view area
  // until it is deleted here. That must come after its parent has been read for the new view.
  delete Slot;
  Slot = View;
}

// Covers four of the five views: the diagram view is left as it is.
void TFrmMain::HideContentViews() {
  for (TViewKind K : {TViewKind::Sheet, TViewKind::Files, TViewKind::Document, TViewKind::Pictures})
    View(K)->hide();
}

// Gives a tool bar its fixed place at the top and leaves it hidden, so the caller shows it when it
// is wanted.
void TFrmMain::PlaceToolBar(QToolBar* Bar) {
  Bar->setMovable(false);
  addToolBar(Qt::TopToolBarArea, Bar);
  Bar->hide();
}

// ---- menus ------------------------------------------------------------------------------------

namespace {

// An action of a menu: Text with its shortcut, checkable when Checked is set.
QAction* Add(QMenu* Menu, const char* Text, const QKeySequence& Keys = {}) {
  QAction* A = Menu->addAction(QString::fromUtf8(Text));
  A->setShortcut(Keys);
  return A;
}

QAction* AddCheck(QMenu* Menu, const char* Text, bool Checked, const QKeySequence& Keys = {}) {
  QAction* A = Add(Menu, Text, Keys);
  A->setCheckable(true);
  // The first state is set before the caller can connect anything, so no handler hears of it. A
  // flag that mirrors the entry has to start with the same value.
  A->setChecked(Checked);
  return A;
}

// An entry that shows a key combination another command owns: two commands
// on one key would leave the key to neither.
// Expands or collapses Item and every item below it.
void SetSubtreeExpanded(QTreeWidgetItem* Item, bool Expanded) {
  // A stack of its own replaces recursion, so a deep tree does not use up the call stack. With A
  // above B and C, A is done first, then C, then B; the order has no effect on the result.
  std::vector<QTreeWidgetItem*> Open{Item};
  while (!Open.empty()) {
    QTreeWidgetItem* I = Open.back();
    Open.pop_back();
    I->setExpanded(Expanded);
    for (int C = 0; C < I->childCount(); ++C) Open.push_back(I->child(C));
  }
}

// A menu shows what follows a tab in the shortcut column. The keys are thus only displayed and
// never registered for this action, which leaves them to the command that owns them.
QAction* AddShowingKeys(QMenu* Menu, const char* Text, const char* Keys) {
  return Menu->addAction(QString::fromUtf8(Text) + QLatin1Char('\t') +
                         QKeySequence(QString::fromLatin1(Keys)).toString(QKeySequence::NativeText));
}

}  // namespace

void TFrmMain::BuildMenus() {
  QMenuBar* Bar = menuBar();
  MenuFile = Bar->addMenu(QStringLiteral("&File"));
  FileNew = Add(MenuFile, "&New", QKeySequence(QStringLiteral("Ctrl+Alt+N")));
  FileOpen = Add(MenuFile, "&Open", QKeySequence(QStringLiteral("Ctrl+Alt+O")));
  FileClose = Add(MenuFile, "&Close", QKeySequence(QStringLiteral("Ctrl+Alt+C")));
  MenuBackup = MenuFile->addMenu(QStringLiteral("&Backup"));
  FileStartBackup = Add(MenuBackup, "Start backup");
  FileShutDown = AddCheck(MenuBackup, "Shut down when completed", false);
  FileRestore = Add(MenuFile, "&Restore");
  // Ctrl+Alt+D is the hot key that deletes while the program is active.
  FileCompress = AddShowingKeys(MenuFile, "Compress &Databse", "Ctrl+Alt+D");
  MenuRecentlyUsed = MenuFile->addMenu(QStringLiteral("Recently &Used"));
  FileClearRecent = Add(MenuFile, "Clear Recently Used");
  FileSetPassword = Add(MenuFile, "Set &Password");
  MenuFile->addSeparator();
  FileExit = Add(MenuFile, "E&xit");

  MenuNode = Bar->addMenu(QStringLiteral("&Node"));
  MenuNodeNew = MenuNode->addMenu(QStringLiteral("New"));
  // The tree's own commands carry their keys: one action each, wherever shown.
  NodeNewRoot = FNodes->ActNodeRootAdd;
  NodeNewChild = FNodes->ActNodeAdd;
  NodeDelete = FNodes->ActNodeDetele;
  MenuNodeNew->addAction(NodeNewRoot);
  MenuNodeNew->addAction(NodeNewChild);
  MenuNode->addAction(NodeDelete);
  // Checked here, but connected to SetAutoExpand only in ConnectCommands, so this first tick does
  // not reach FAutoExpand.
  NodeAutoExpand = AddCheck(MenuNode, "Auto &expand", true, QKeySequence(QStringLiteral("Ctrl+A")));
  NodeProperties = Add(MenuNode, "&Properties", QKeySequence(QStringLiteral("Ctrl+P")));
  NodeSearch = Add(MenuNode, "&Search", QKeySequence(QStringLiteral("Ctrl+S")));
  NodeRepair = FNodes->ActRepairNodes;
  MenuNode->addAction(NodeRepair);

  MenuDocument = Bar->addMenu(QStringLiteral("&Document"));
  DocClear = Add(MenuDocument, "Clear");
  DocPrint = Add(MenuDocument, "Print");
  DocPreview = Add(MenuDocument, "Preview");
  DocCopy = Add(MenuDocument, "Copy");
  DocPaste = Add(MenuDocument, "Paste");
  DocInsertPicture = Add(MenuDocument, "Insert Picture");
  MenuDocument->setEnabled(false);

  MenuSheet = Bar->addMenu(QStringLiteral("&Sheet"));
  SheetClear = Add(MenuSheet, "Clear");
  SheetPrint = Add(MenuSheet, "Print");
  SheetPreview = Add(MenuSheet, "Preview");
  MenuSheet->setEnabled(false);

  MenuOptions = Bar->addMenu(QStringLiteral("&Options"));
  OptCompressionLevel = Add(MenuOptions, "Compression &Level", QKeySequence(QStringLiteral("Ctrl+L")));
  OptRepairDatabase = Add(MenuOptions, "Repair &Database", QKeySequence(QStringLiteral("Ctrl+T")));
  // Ctrl+L belongs to "Compression Level", which comes first.
  OptIntegrity = AddShowingKeys(MenuOptions, "Parcelon &Integrity", "Ctrl+L");
  // Checked at the start, and the SaveNodeInfo hook returns the opposite: the collection is told
  // false until the user removes the tick.
  OptDoNotSaveNodeInfo = AddCheck(MenuOptions, "Do not save node info", true);
  OptRecoverNode = Add(MenuOptions, "Recover node", QKeySequence(QStringLiteral("Ctrl+R")));
  OptRecoverNode->setEnabled(false);
  OptBackupDirectory = Add(MenuOptions, "Set &Backup Directory", QKeySequence(QStringLiteral("Ctrl+B")));
  OptSkin = AddCheck(MenuOptions, "&Skin", false, QKeySequence(QStringLiteral("Ctrl+H")));

  MenuHelp = Bar->addMenu(QStringLiteral("&Help"));
  HelpIndex = Add(MenuHelp, "&Index", QKeySequence(Qt::Key_F1));
  HelpTip = Add(MenuHelp, "View tip of the day");
  HelpUpdate = Add(MenuHelp, "Update from the web");
  HelpAbout = Add(MenuHelp, "&About");
}

void TFrmMain::BuildTreePopup() {
  TreePopup = new QMenu(this);
  TreePopup->setObjectName(QStringLiteral("PopupMenu1"));
  QMenu* AddMenu = TreePopup->addMenu(QStringLiteral("Add"));
  PopAddRoot = Add(AddMenu, "Root");
  PopAddChild = Add(AddMenu, "Child");
  PopRemove = Add(TreePopup, "Remove");
  QMenu* Collapse = TreePopup->addMenu(QStringLiteral("Colapse"));
  PopCollapseAll = Add(Collapse, "All");
  PopCollapseSelected = Add(Collapse, "Selected");
  QMenu* Expand = TreePopup->addMenu(QStringLiteral("Expand"));
  PopExpandAll = Add(Expand, "All");
  PopExpandSelected = Add(Expand, "Selected");
  PopCompress = Add(TreePopup, "ActCompress");
  PopProperties = Add(TreePopup, "Properties");
  connect(TreePopup, &QMenu::aboutToShow, this, &TFrmMain::PreparePopup);
  // The tree reports the point in the coordinates of its viewport, not of the whole widget, so the
  // viewport has to do the mapping; otherwise the menu would be off by the frame and header.
  connect(FTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { TreePopup->popup(FTree->viewport()->mapToGlobal(At)); });
}

// Runs each time the popup is about to show and sets its entries by the current item alone. For an
// item without children, or with no current item, both groups are off; a collapsed parent enables
// Expand, an expanded one Collapse.
void TFrmMain::PreparePopup() {
  QTreeWidgetItem* Item = FTree->currentItem();
  const bool Children = Item && Item->childCount() > 0;
  // The expanded flag counts only together with children, because automatic expansion sets it on
  // childless items as well.
  const bool Expanded = Children && Item->isExpanded();
  for (QAction* A : {PopExpandAll, PopExpandSelected}) A->setEnabled(Children && !Expanded);
  for (QAction* A : {PopCollapseAll, PopCollapseSelected}) A->setEnabled(Expanded);
  // An action made by QMenu::addAction has that menu as its parent, so the cast finds the submenu,
  // and its menuAction is the entry that opens it. Disabling that entry greys out the whole
  // submenu.
  if (auto* Menu = qobject_cast<QMenu*>(PopExpandAll->parent())) Menu->menuAction()->setEnabled(Children && !Expanded);
  if (auto* Menu = qobject_cast<QMenu*>(PopCollapseAll->parent())) Menu->menuAction()->setEnabled(Expanded);
}

// ---- tool bars --------------------------------------------------------------------------------

namespace {

// The standard icon of the style for a tool button.
QAction* StyleButton(QToolBar* Bar, QStyle::StandardPixmap Pixmap, const char* Hint) {
  QAction* A = Bar->addAction(Bar->style()->standardIcon(Pixmap), QString::fromUtf8(Hint));
  A->setToolTip(QString::fromUtf8(Hint));
  return A;
}

}  // namespace

void TFrmMain::BuildToolBars() {
  FileToolBar = new QToolBar(QStringLiteral("File"), this);
  FileToolBar->setObjectName(QStringLiteral("ToolBarFile"));
  FileToolBar->setMovable(false);
  TbOpen = StyleButton(FileToolBar, QStyle::SP_DialogOpenButton, "Open file");
  TbNew = StyleButton(FileToolBar, QStyle::SP_FileIcon, "Create  new file");
  TbClose = StyleButton(FileToolBar, QStyle::SP_DialogCloseButton, "Close file");
  TbSearch = StyleButton(FileToolBar, QStyle::SP_FileDialogContentsView, "Search database");
  TbCompress = StyleButton(FileToolBar, QStyle::SP_DriveHDIcon, "Compress file");
  TbInfo = StyleButton(FileToolBar, QStyle::SP_MessageBoxInformation, "Info");
  addToolBar(Qt::TopToolBarArea, FileToolBar);

  NodeToolBar = new QToolBar(QStringLiteral("Node"), this);
  NodeToolBar->setObjectName(QStringLiteral("ToolBarNode"));
  NodeToolBar->setMovable(false);
  // The controller's own action goes on the bar, not a copy: its icon, enabled state and handler
  // are the same wherever it is shown.
  auto Place = [this](QAction* A, const QIcon& Icon) {
    A->setIcon(Icon);
    NodeToolBar->addAction(A);
    return A;
  };
  const QStyle* Style = NodeToolBar->style();
  TbCollapseTree = Place(FNodes->ActCollapseTree, Style->standardIcon(QStyle::SP_TitleBarShadeButton));
  TbNewRoot = Place(FNodes->ActNewRootNode, MainImageList().value(TNodeTree::kImageNewRoot));
  TbNewChild = Place(FNodes->ActNodeAdd, MainImageList().value(TNodeTree::kImageNewChild));
  TbDeleteNode = Place(FNodes->ActDeleteNode, Style->standardIcon(QStyle::SP_TrashIcon));
  TbNodeProperties = StyleButton(NodeToolBar, QStyle::SP_FileDialogDetailedView, "Node Properties");
  const QStyle::StandardPixmap Arrows[4] = {QStyle::SP_ArrowUp, QStyle::SP_ArrowDown, QStyle::SP_ArrowLeft,
                                            QStyle::SP_ArrowRight};
  // Position decides the direction: the controller's ActMoveNode has to be ordered up, down, left,
  // right to match the arrows.
  for (size_t I = 0; I < 4; ++I) TbMove[I] = Place(FNodes->ActMoveNode[I], Style->standardIcon(Arrows[I]));
  addToolBar(Qt::TopToolBarArea, NodeToolBar);
  NodeToolBar->hide();
  // A press on the bar does not reach the window's mousePressEvent, so eventFilter watches for it
  // and raises the file adding window.
  NodeToolBar->installEventFilter(this);
  // TbNewChild is the same action as NodeNewChild, so this switches off the entry in the Node menu
  // and its key as well. ConnectionChanged sets the same three actions later.
  for (QAction* A : {TbNewRoot, TbNewChild, TbDeleteNode}) A->setEnabled(false);
}

// ---- hot keys ---------------------------------------------------------------------------------

void TFrmMain::BuildHotKeys() {
  // A shortcut works only while its action belongs to a widget, hence addAction on the window. The
  // application context makes the key work in the program's other windows too, which means no
  // other action may claim the same keys.
  auto Hot = [this](const char* Keys, const char* Name) {
    auto* A = new QAction(QString::fromLatin1(Name), this);
    A->setObjectName(QString::fromLatin1(Name));
    A->setShortcut(QKeySequence(QString::fromLatin1(Keys)));
    A->setShortcutContext(Qt::ApplicationShortcut);
    addAction(A);
    return A;
  };
  HkDelete = Hot("Ctrl+Alt+D", "HotKeyDelete");
  HkInsert = Hot("Ctrl+Alt+I", "HotKeyInsert");
  HkSave = Hot("Ctrl+Alt+S", "HotKeySave");
  HkRun = Hot("Ctrl+Alt+R", "HotKeyRun");
  HkQuit = Hot("Ctrl+Alt+Q", "HotKeyQuit");
  HkClose = Hot("Ctrl+Alt+K", "HotKeyClose");
  HkFind = Hot("Ctrl+Alt+F", "HotKeyFind");
  HkAutoExpand = Hot("Ctrl+Alt+A", "HotKeyAutoExpand");
  // The File menu's keys work in every window of the program, as hot keys.
  for (QAction* A : {FileNew, FileOpen}) A->setShortcutContext(Qt::ApplicationShortcut);
}

// ---- wiring -----------------------------------------------------------------------------------

void TFrmMain::ConnectCommands() {
  // The menu entry, the tool button and, for closing and leaving, the hot key end in one method,
  // so a change to a command is made in one place.
  connect(FileNew, &QAction::triggered, this, &TFrmMain::NewCommand);
  connect(TbNew, &QAction::triggered, this, &TFrmMain::NewCommand);
  connect(FileOpen, &QAction::triggered, this, &TFrmMain::OpenCommand);
  connect(TbOpen, &QAction::triggered, this, &TFrmMain::OpenCommand);
  connect(FileClose, &QAction::triggered, this, &TFrmMain::CloseCommand);
  connect(TbClose, &QAction::triggered, this, &TFrmMain::CloseCommand);
  connect(HkClose, &QAction::triggered, this, &TFrmMain::CloseCommand);
  connect(FileExit, &QAction::triggered, this, &TFrmMain::ExitCommand);
  connect(HkQuit, &QAction::triggered, this, &TFrmMain::ExitCommand);
  connect(FileClearRecent, &QAction::triggered, this, [this] {
    FRecent->Clear();
    RefreshRecentMenu();
  });

  connect(PopAddRoot, &QAction::triggered, FNodes.get(), [this] { FNodes->NodeRootAdd(); });
  connect(PopAddChild, &QAction::triggered, FNodes.get(), [this] { FNodes->NodeAdd(); });
  connect(PopRemove, &QAction::triggered, FNodes->ActNodeDetele, &QAction::trigger);
  // Once the views are hidden the focus goes back to the tree, so the keyboard keeps working on
  // the nodes.
  connect(FNodes.get(), &TNodeTreeController::ViewsToHide, this, [this] {
    HideContentViews();
    FTree->setFocus();
  });
  connect(NodeAutoExpand, &QAction::toggled, this, &TFrmMain::SetAutoExpand);
  // The hot key flips the menu entry instead of the flag. The entry's toggled signal then calls
  // SetAutoExpand, so tick and flag stay equal.
  connect(HkAutoExpand, &QAction::triggered, this, [this] { NodeAutoExpand->toggle(); });
  connect(PopCollapseSelected, &QAction::triggered, FTree, [this] {
    if (QTreeWidgetItem* I = FTree->currentItem()) I->setExpanded(false);
  });
  // All means the current item with everything below it, not the whole tree; Selected changes the
  // current item only.
  connect(PopCollapseAll, &QAction::triggered, FTree, [this] {
    if (QTreeWidgetItem* I = FTree->currentItem()) SetSubtreeExpanded(I, false);
  });
  connect(PopExpandSelected, &QAction::triggered, FTree, [this] {
    if (QTreeWidgetItem* I = FTree->currentItem()) I->setExpanded(true);
  });
  connect(PopExpandAll, &QAction::triggered, FTree, [this] {
    if (QTreeWidgetItem* I = FTree->currentItem()) SetSubtreeExpanded(I, true);
  });
  connect(FTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Current, QTreeWidgetItem* Previous) {
            if (!FAutoExpand) return;
            // Automatic expansion: the selected item opens, the one left closes
            // unless it leads to the new one. During a mouse press on the tree
            // it waits for the press to end: rows moving under the mouse before
            // the press selects would select another item than the current one.
            const QPersistentModelIndex cur(Current ? FTree->indexFromItem(Current) : QModelIndex());
            // Persistent indexes are used because the work may run later: they follow their rows
            // when others are inserted or removed, and turn invalid when their own row goes, where
            // a plain item pointer would dangle. An invalid one is treated as no item.
            const QPersistentModelIndex prev(Previous ? FTree->indexFromItem(Previous) : QModelIndex());
            auto expand = [this, cur, prev] {
              QTreeWidgetItem* C = cur.isValid() ? FTree->itemFromIndex(cur) : nullptr;
              QTreeWidgetItem* P = prev.isValid() ? FTree->itemFromIndex(prev) : nullptr;
              // Going from Books to its child Novels keeps Books open, since the new item lies
              // below the old one. Going from Novels back to Books, or from Books to its sibling
              // Music, collapses the item left behind.
              if (P && C && !TNodeTree::InSubtree(C, P)) P->setExpanded(false);
              if (C) C->setExpanded(true);
            };
            if (FTreePressing)
              QMetaObject::invokeMethod(this, expand, Qt::QueuedConnection);
            else
              expand();
          });
  FTree->viewport()->installEventFilter(this);
}

// Can be called from code or by the entry's toggled signal. Called with false while the entry is
// ticked, it clears the flag and unticks the entry; that signal calls it again with false, the
// states now agree, and the second call ends there.
void TFrmMain::SetAutoExpand(bool On) {
  FAutoExpand = On;
  if (NodeAutoExpand->isChecked() != On) NodeAutoExpand->setChecked(On);
}

// Each entry captures its position in the list, not its path. The menu therefore has to be rebuilt
// after every change to the list, or an entry would open the file that has moved to its position.
void TFrmMain::RefreshRecentMenu() {
  MenuRecentlyUsed->clear();
  const QStringList& Entries = FRecent->Entries();
  for (int I = 0; I < Entries.size(); ++I) {
    QAction* A = MenuRecentlyUsed->addAction(FRecent->MenuText(I));
    A->setToolTip(Entries[I]);
    A->setStatusTip(Entries[I]);
    connect(A, &QAction::triggered, this, [this, I] { OpenRecent(I); });
  }
  MenuRecentlyUsed->setEnabled(!Entries.isEmpty());
}

void TFrmMain::OpenRecent(int Index) {
  // The path is held as a copy, because opening calls the AddRecent hook, which changes the list
  // while the path is still in use. A position outside the list gives an empty string, and nothing
  // is opened.
  const QString Path = FRecent->Entries().value(Index);
  if (!Path.isEmpty()) FCollection->OpenDB(Path);
}

void TFrmMain::SetNodeMenuEnabled(bool Enabled) { MenuNode->setEnabled(Enabled); }

void TFrmMain::ConnectionChanged(bool Connected) {
  FStatus->SetConnectionImage(Connected ? TMainStatusBar::kImageConnected : TMainStatusBar::kImageDisconnected);
  // repaint draws at once, while update would wait for the event loop, which does not run during a
  // long opening or closing.
  FStatus->repaint();
  FTabs->setEnabled(Connected);
  for (QAction* A : {TbNewRoot, TbNewChild, TbDeleteNode}) A->setEnabled(Connected);
}

void TFrmMain::ConnectCollection() {
  TCollectionHooks& H = FCollection->Hooks;
  H.Status = [this](const QString& Text) { FStatus->SetPanelText(2, Text); };
  H.HideContentViews = [this] { HideContentViews(); };
  H.HideTabs = [this] { FTabs->hide(); };
  H.NodeMenu = [this](bool Enabled) { SetNodeMenuEnabled(Enabled); };
  H.AddRecent = [this](const QString& File) {
    FRecent->Add(File);
    RefreshRecentMenu();
  };
  H.Opened = [this] {
    // The controller has the archive before the signal goes out, so a slot of CollectionOpened can
    // already use it through the controller.
    FNodes->SetArchive(FCollection->Archive());
    emit CollectionOpened();
  };
  H.Closed = [this] {
    // The archive belongs to the collection, so the controller's pointer is cleared before the
    // listeners are told of the closing.
    FNodes->SetArchive(nullptr);
    emit CollectionClosed();
  };
  H.SaveTreeRows = [this] { FNodes->ActSaveTreeBuld(); };
  H.RetrieveTree = [this] { FNodes->ActRetrieveNode(); };
  H.EmptyTreeShown = [this] { NodeToolBar->show(); };
  H.SaveNodeInfo = [this] { return !OptDoNotSaveNodeInfo->isChecked(); };
  H.ShowTipsAtStart = [this] { return FShowTips; };
}

// Reads the start-up settings and opens the remembered collection through the callback, as an
// opening at start-up. When no location is remembered, the user is told so and the method ends
// before the tips, skin, list and update settings are taken over.
void TFrmMain::ReadSettingsAndOpen() {
  // The date format is fixed where dates are shown ("dd/mm/yyyy"); the
  // program's own folder for temporary files is its private run folder.
  const TStartupSettings Read =
      ReadStartupSettings(FSettings, [this](const QString& Location) { FCollection->OpenDB(Location, true); });
  if (Read.DatabaseLocation.isEmpty()) {
    FDialogs.MessageDlg(QLatin1String(kNoDatabaseMessage), ui::TMsgDlgType::mtInformation, ui::mbOK);
    return;
  }
  FShowTips = Read.ShowTips;
  // The skin setting is optional: when it holds no value the menu entry keeps its present state.
  if (Read.SkinsOn) OptSkin->setChecked(*Read.SkinsOn);
  ListViewDisplay = Read.ListViewDisplay;
  UpdatesHost = Read.UpdatesHost;
}

// ---- commands ---------------------------------------------------------------------------------

void TFrmMain::OpenCommand() {
  // The tree of the open collection is saved before the dialog appears, so this happens even if
  // the user then cancels.
  if (FCollection->IsOpen()) FNodes->ActSaveTreeBuld();
  ui::TFileDialogOptions Options;
  Options.Filter = QLatin1String(kCollectionFilter);
  Options.DefaultExt = QLatin1String(kCollectionExt);
  Options.InitialDir = FProgramFolder;
  // Goes in as the name the dialog suggests and comes back as the user's choice; after a cancel
  // nothing is opened and the present collection stays.
  QString File = FCollection->DialogFileName();
  if (FDialogs.OpenFileDialog(Options, File)) FCollection->OpenDB(File);
}

void TFrmMain::NewCommand() {
  if (FCollection->IsOpen()) FNodes->ActSaveTreeBuld();
  FCollection->ActNewDB();
}

void TFrmMain::CloseCommand() { FCollection->SaveDB(); }

// The collection is closed first; close() then runs closeEvent, which finds none open and does not
// close it twice.
void TFrmMain::ExitCommand() {
  FCollection->SaveDB();
  close();
}

void TFrmMain::BringToFront() {
  // Only the minimized bit is removed, so a window that was maximized before it was minimized
  // comes back maximized.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

// ---- events -----------------------------------------------------------------------------------

void TFrmMain::closeEvent(QCloseEvent* Event) {
  if (FCollection->IsOpen()) FCollection->SaveDB();
  Event->accept();
}

void TFrmMain::RaiseFileAdd() {
  if (FFileAdd && FFileAdd->isVisible()) FFileAdd->raise();
}

// Gets only the presses that no child widget has accepted.
void TFrmMain::mousePressEvent(QMouseEvent* Event) {
  RaiseFileAdd();
  QMainWindow::mousePressEvent(Event);
}

// Only observes: the events go on to the base class and from there to their widget, so tree and
// tool bar work as usual.
bool TFrmMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == NodeToolBar && Event->type() == QEvent::MouseButtonPress) RaiseFileAdd();
  if (Watched == FTree->viewport() && Event->type() == QEvent::MouseButtonPress) {
    // The filter runs before the tree handles the press, so the flag is already set when the
    // current item changes. The clearing is queued ahead of any expansion that change queues, and
    // both run once the press has been handled, without waiting for the button's release.
    FTreePressing = true;
    QMetaObject::invokeMethod(this, [this] { FTreePressing = false; }, Qt::QueuedConnection);
  }
  return QMainWindow::eventFilter(Watched, Event);
}

}  // namespace kv::organizer
