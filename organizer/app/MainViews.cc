/*
 * Creates the five node views and wires them to the rest of the main window. Each view is handed
 * to the node selection with callbacks to load, clear or leave it; the selection calls these as
 * the user moves through the tree and tabs, and signals from the views come back to switch tool
 * bars, status texts and menu actions. The collection's hooks pass the archive to the files and
 * pictures views on opening and take it away on closing. The hot keys get their commands from the
 * same two views.
 */
#include "organizer/app/MainViews.h"

#include <QAction>
#include <QComboBox>
#include <exception>

#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/app/MainStatusBar.h"
#include "organizer/app/NodeSelection.h"
#include "organizer/app/RuntimeFolder.h"
#include "organizer/data/DataForm.h"
#include "organizer/hotkeys/HotKeys.h"
#include "organizer/views/diagram/DiagramView.h"
#include "organizer/views/document/DocumentView.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/views/sheet/SheetView.h"
#include "organizer/views/pictures/PicturesView.h"
#include "organizer/tree/NodeTreeController.h"
#include "organizer/windows/EditNode.h"
#include "organizer/windows/FileAdd.h"
#include "organizer/windows/FileProp.h"
#include "platform/ui/settings/SettingsFile.h"

namespace kv::organizer {

// The files view must be made before the pictures view, which takes over its pointer to read the
// sort and import selectors. The hooks come last, as they use the views.
TMainViews::TMainViews(TFrmMain& Main) : QObject(&Main), FMain(Main), FSelection(new TNodeSelection(Main)) {
  AddDocumentView();
  AddSheetView();
  AddFilesView();
  AddPicturesView();
  AddDiagramView();
  AddNodeProperties();
  HookCollection();
  HookHotKeys();
}

// Runs Load before returning, so callers may capture their locals by reference. An error derived
// from std::exception ends in a message box, and the caller goes on as after a normal load.
void TMainViews::Shown(const std::function<void()>& Load) {
  try {
    Load();
  } catch (const std::exception& e) {
    FMain.Dialogs().MessageDlg(QString::fromUtf8(e.what()), ui::TMsgDlgType::mtError, ui::mbOK);
  }
}

void TMainViews::AddDocumentView() {
  FDocument = new views::TDocumentView(FMain.DataForm(), FMain.Dialogs());
  views::TDocumentView* doc = FDocument;
  // The editor is bound to the current NodeData row, which the selection has
  // located: showing it is all the loading there is.
  FSelection->SetView(TViewKind::Document, {doc, doc->ToolBar(),
                                            [doc](int64_t) {
                                              // Caught here because the selection still has to set
                                              // the menus and the tab after the load; an exception
                                              // would cut that short.
                                              try {
                                                doc->ActiShowmodeExecute();
                                              } catch (...) {
                                                // shown with what it has
                                              }
                                              // Runs after a failed load as well.
                                              doc->CursorToStart();
                                            },
                                            {},
                                            {}});
  // The selection does not show this bar when it shows the view; it appears once the view reports
  // that it was entered.
  connect(doc, &views::TDocumentView::Entered, this, [this] { FSelection->ShowToolBarOf(TViewKind::Document); });
  connect(FMain.DocClear, &QAction::triggered, doc, [doc] { doc->Clear(); });
  connect(FMain.DocPrint, &QAction::triggered, doc, [doc] { doc->Print(); });
  connect(FMain.DocPreview, &QAction::triggered, doc, [doc] { doc->Preview(); });
}

void TMainViews::AddSheetView() {
  FSheet = new views::TSheetView(FMain.DataForm(), FMain.Dialogs());
  // The sheet's print settings go to the same file as the program's other settings.
  FSheet->SetPrintSettingsFile(FMain.Settings().FileName());
  views::TSheetView* sheet = FSheet;
  // No clear or leave callback: the selection only hides this view when a node has no row, and it
  // may be left at any time.
  FSelection->SetView(TViewKind::Sheet, {sheet, sheet->ToolBar(),
                                         [this, sheet](int64_t NodeID) { Shown([&] { sheet->GridLoad(NodeID); }); },
                                         {},
                                         {}});
  connect(sheet, &views::TSheetView::Entered, this, [this] { FSelection->ShowToolBarOf(TViewKind::Sheet); });
  connect(FMain.SheetClear, &QAction::triggered, sheet, [sheet] { sheet->Clear(); });
  connect(FMain.SheetPrint, &QAction::triggered, sheet, [sheet] { sheet->PrintSettings(); });
  connect(FMain.SheetPreview, &QAction::triggered, sheet, [sheet] { sheet->Preview(); });
}

void TMainViews::AddDiagramView() {
  FDiagram = new views::TDiagramView(FMain.DataForm(), FMain.Dialogs());
  views::TDiagramView* diagram = FDiagram;
  // The one view that can refuse to be left: when ConfirmLeave returns false, the selection keeps
  // it on screen with its node. No node type leads here, so the selection reaches it through the
  // tab strip alone.
  FSelection->SetView(TViewKind::Diagram,
                      {diagram, diagram->ToolBar(),
                       [this, diagram](int64_t NodeID) { Shown([&] { diagram->ActreadExecute(NodeID); }); },
                       {},
                       [diagram] { return diagram->ConfirmLeave(); }});
  connect(diagram, &views::TDiagramView::Entered, this, [this] { FSelection->ShowToolBarOf(TViewKind::Diagram); });
  // The view names the panel itself; SetPanelText ignores an index it has no text for.
  connect(diagram, &views::TDiagramView::StatusText, this,
          [this](int Panel, const QString& Text) { FMain.StatusBar()->SetPanelText(Panel, Text); });
}

void TMainViews::AddFilesView() {
  FFiles = new TFilesView(FMain.DataForm(), FMain.Dialogs());
  FFiles->SetOperations(FMain.Guard(), *FMain.FileAddWindow());
  TFilesView* files = FFiles;
  FSelection->SetView(TViewKind::Files, {files, files->ToolBar(),
                                         [files](int64_t NodeID) {
                                           // The node is set before the list is filled, and
                                           // clearing resets it as well, so the view does not stay
                                           // tied to a node no longer shown.
                                           files->SetNodeID(NodeID);
                                           files->PopulateList();
                                         },
                                         [files] {
                                           files->SetNodeID(std::nullopt);
                                           files->ClearList();
                                         },
                                         {}});
  connect(files, &TFilesView::ToolBarWanted, this, [this] { FSelection->ShowToolBarOf(TViewKind::Files); });
  connect(files, &TFilesView::DisplayChanged, this, [this](int Index, const QString& Mode) {
    // Saved on each change, not at exit: the index as a decimal text, "1" for the second entry,
    // and the mode beside it.
    FMain.Settings().WriteString(QStringLiteral("ListView"), QStringLiteral("Display"), QString::number(Index));
    FMain.Settings().WriteString(QStringLiteral("ListView"), QStringLiteral("Mode"), Mode);
  });
  connect(files, &TFilesView::ExportStateChanged, this, &TMainViews::ExportRunning);
  // The properties of the row ActProperties made current.
  auto* properties = new TfrmFileProp(FMain.DataForm().DSFiles, &FMain);
  // The node or file number passed in is not used: the window works on the current row of DSFiles,
  // and Located is handed on to it.
  files->OnProperties = [this, properties](int64_t, bool Located) {
    Shown([&] { properties->Execute(FMain.Dialogs(), Located); });
  };
}

void TMainViews::AddPicturesView() {
  FPictures = new TPicturesView(FMain.DataForm(), FMain.Dialogs());
  FPictures->SetAddingWindow(FMain.Guard(), *FMain.FileAddWindow());
  TPicturesView* pictures = FPictures;
  // The files view's sort and import choices serve the pictures too.
  TFilesView* files = FFiles;
  // Both are asked at the moment of use, so a later change in the files view counts without
  // telling the pictures view.
  pictures->SortIndex = [files] { return files->SortSelector->currentIndex(); };
  // Compares the text of the selected entry, so renaming or translating "Copy" in that selector
  // would turn this false for good.
  pictures->CopyMode = [files] { return files->ImportMode->currentText() == QStringLiteral("Copy"); };
  FSelection->SetView(TViewKind::Pictures, {pictures, pictures->ToolBar(),
                                            [pictures](int64_t NodeID) { pictures->ShowNode(NodeID); },
                                            [pictures] { pictures->Clear(); },
                                            {}});
  connect(pictures, &TPicturesView::ToolBarWanted, this, [this] { FSelection->ShowToolBarOf(TViewKind::Pictures); });
  connect(&FMain.DataForm(), &TDataForm::PicturesToolBarWanted, this,
          [this] { FSelection->ShowToolBarOf(TViewKind::Pictures); });
}

void TMainViews::AddNodeProperties() {
  auto* props = new TFrmEditNode(FMain.DataForm().DSNodeData, FMain.DataForm().DSType, &FMain);
  // A typed node shows its view at once, as if selected anew, and the tree rows are saved.
  props->OnTyped = [this](QTreeWidgetItem*, const QString&) {
    // Works from the tree's current selection, not from the item passed in.
    FSelection->SelectionChange();
    FMain.Nodes().ActSaveTreeBuld();
  };
  auto run = [this, props] {
    // The actions may fire with no collection open; then nothing happens. The archive is set on
    // each run because another collection may have been opened since the last one.
    if (!FMain.Collection().IsOpen()) return;
    props->SetArchive(FMain.Collection().Archive());
    props->Execute(FMain.Dialogs(), *FMain.Tree(), FMain.Tree()->currentItem());
  };
  for (QAction* a : {FMain.NodeProperties, FMain.PopProperties, FMain.TbNodeProperties})
    connect(a, &QAction::triggered, props, run);
}

void TMainViews::HookCollection() {
  TCollectionHooks& hooks = FMain.Collection().Hooks;
  // Each hook keeps what the window set before and adds the views' part.
  auto chain = [](std::function<void()>& Hook, std::function<void()> Also) {
    // The old hook is copied into the new function before it is replaced, so what was set earlier
    // runs first and the views' part second. An empty earlier hook is skipped, as calling an empty
    // std::function throws.
    Hook = [before = Hook, Also = std::move(Also)] {
      if (before) before();
      Also();
    };
  };
  chain(hooks.Opened, [this] {
    // Without a runtime folder the files view keeps the path it had.
    if (const TRuntimeFolder* run = FMain.RuntimeFolder()) FFiles->SetRuntimeFolder(run->Path());
    FFiles->SetArchive(FMain.Collection().Archive());
    FPictures->SetArchive(FMain.Collection().Archive());
    if (FMain.ListViewDisplay && *FMain.ListViewDisplay >= 0 && *FMain.ListViewDisplay <= 1) {
      // Setting the index from code does not emit activated, which Qt sends for a user's choice,
      // so it is emitted by hand to make its listeners follow. A stored value other than 0 or 1
      // leaves the selector alone.
      FFiles->DisplaySelector->setCurrentIndex(*FMain.ListViewDisplay);
      emit FFiles->DisplaySelector->activated(*FMain.ListViewDisplay);
    }
  });
  chain(hooks.WaitForExports, [this] {
    FFiles->WaitForExport();
    FPictures->WaitForExport();
  });
  chain(hooks.ClearViews, [this] { FSelection->ClearViews(); });
  chain(hooks.Closed, [this] {
    // Both views drop their pointer here, so neither keeps the archive of a closed collection.
    FFiles->SetArchive(nullptr);
    FPictures->SetArchive(nullptr);
  });
  // Chained by hand because this hook takes an argument. An order the selector has no entry for is
  // ignored: with four entries, 0 to 3 are taken.
  auto before = hooks.SortOrder;
  hooks.SortOrder = [this, before](int Order) {
    if (before) before(Order);
    if (Order >= 0 && Order < FFiles->SortSelector->count()) FFiles->SortSelector->setCurrentIndex(Order);
  };
}

void TMainViews::HookHotKeys() {
  // The hot keys object decides when a key may act and which view it serves
  // (pictures or files when shown, else the tree); the views give it their
  // commands.
  auto* hot = FMain.findChild<hotkeys::THotKeys*>();
  // Looked up among the window's children, so the hot keys object must exist before this one is
  // built; without it no key is wired.
  if (hot == nullptr) return;
  hotkeys::THotKeyTargets& t = hot->Targets;
  // The targets read the view pointers when a key is pressed and call the views' own commands.
  t.FileSelected = [this] { return FFiles->SelectedFileID().has_value(); };
  t.DeletePicture = [this] { FPictures->DeleteImage(); };
  t.DeleteFile = [this] { FFiles->ActFileDelete(); };
  t.AddPicture = [this] { FPictures->ActOpenfileExecute(); };
  t.AddFile = [this] { FFiles->ActFileOpen(); };
  t.SavePicture = [this] { FPictures->ActSaveFileExecute(); };
  t.ExportFile = [this] { FFiles->ActFileSave(); };
  t.ShowBigPicture = [this] { FPictures->LargeView(); };
  t.OpenFile = [this] { FFiles->ActRunFile(); };
}

// Driven by the files view's export signal. The end of an export enables all these actions,
// whatever state they had before it.
void TMainViews::ExportRunning(bool Running) {
  for (QAction* a : {FMain.FileStartBackup, FMain.FileRestore, FMain.FileCompress, FMain.FileSetPassword,
                     FMain.OptCompressionLevel, FMain.OptRepairDatabase, FMain.TbCompress})
    if (a != nullptr) a->setEnabled(!Running);
}

}  // namespace kv::organizer
