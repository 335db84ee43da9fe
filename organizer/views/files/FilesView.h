// TFilesView: the files attached to a node, as a list (report or icons),
// with the commands that attach (with versions, by copy or move), run (also
// with the desktop's application and a re-import when it changed the file),
// rename, delete, show properties of and export (on a worker) those files.
// The rows and stored files change together through TFileStore.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "organizer/app/ProgramStarter.h"
#include "organizer/app/Worker.h"
#include "organizer/views/files/FileStore.h"
#include "platform/ui/DialogService.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QModelIndex;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QToolBar;
class QTreeView;

namespace kv::archive {
class TParcelon;
}

namespace kv::organizer {

class TDataForm;
class TOperationGuard;
class TfrmAdding;

class TFilesView : public QWidget {
  Q_OBJECT

 public:
  // Columns of the report view.
  enum TColumn { colFilename, colCreated, colAdded, colSize, colPath, colIcon, colCount };

  TFilesView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent = nullptr);
  ~TFilesView() override;

  QToolBar* ToolBar() const { return FToolBar; }

  // The open collection's archive (nullptr: none). A running export is
  // waited for first.
  void SetArchive(kv::archive::TParcelon* Archive);
  // The private folder temporary copies go to.
  void SetRuntimeFolder(const QString& Folder) { FRuntimeFolder = Folder; }
  // The progress of imports and exports goes to Window under Guard; without
  // them the view makes its own.
  void SetOperations(TOperationGuard& Guard, TfrmAdding& Window);

  // The node whose files are shown (none: an item without identifier).
  void SetNodeID(std::optional<int64_t> NodeID) { FNodeID = NodeID; }
  std::optional<int64_t> NodeID() const { return FNodeID; }

  // Fills the list with the node's files in the chosen order.
  void PopulateList();
  void FillFileList() { PopulateList(); }
  // Empties the list and the four status panels.
  void ClearList();

  // The order field of the file and picture lists from the sort selector.
  QString OrderField() const;

  // ---- commands --------------------------------------------------------------------------------
  void ActFileOpen();
  // Attaches the files in order, then fills the list once.
  void AddFiles(const QStringList& Files);
  void ActRunFile();
  void Runfile();
  void ActFileDelete();
  void ActFileSave();
  void ActMoveCopy();
  void ActProperties();
  // The properties window for the row of FileID, its row made current.
  void FileProperties(int64_t FileID);
  // After an in-place edit of the caption of the item with FileID.
  void RenameFile(int64_t FileID, const QString& OldName, const QString& NewName);

  // Selects the item of row Row (as a click would); -1 clears the selection.
  void SelectRow(int Row);
  // FileID of the selected item; none unless exactly one is selected.
  std::optional<int64_t> SelectedFileID() const;
  int Count() const;

  bool ExportRunning() const { return FWorker->Running(); }
  // Blocks until a running export has ended (closing, other archive commands).
  void WaitForExport();

  TProgramStarter& Starter() { return FStarter; }
  files::TFileStore& Store() { return *FStore; }
  // What a test may answer or look at.
  QStandardItemModel* Model;
  QTreeView* ReportView;
  QListView* IconView;
  QComboBox* SortSelector;
  QComboBox* DisplaySelector;
  QComboBox* ImportMode;
  QCheckBox* RunExternally;
  QLabel* StatusPanels[4];
  QMenu* PopupMenu;
  QAction *ActionLoadFile, *ActionRunFile, *ActionDeleteFile, *ActionSaveFile, *ActionMoveCopy, *ActionProperties;
  QAction *PopupAdd, *PopupDelete, *PopupRun, *PopupProperties, *PopupSave;

  // Shows the file properties window for the row of FileID; Located says
  // whether its stored file is in the archive. Set by the main window.
  std::function<void(int64_t FileID, bool Located)> OnProperties;

  // The import picture of a host file: white 100 x 100, its icon at the top left (PNG).
  static QByteArray ImportPicture(const QString& FileName);

 signals:
  // The user works in the view: the main window shows this tool bar only.
  void ToolBarWanted();
  // The display selector changed: section `ListView`, `Display` and `Mode`.
  void DisplayChanged(int Index, const QString& Mode);
  // The copy/move button's image: 4 copy, 5 move.
  void CopyModeImage(int Image);
  // An export started (true) or ended (false).
  void ExportStateChanged(bool Running);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SelectionChanged();
  void UpdateCommands();
  void ItemEdited(QStandardItem* Item);
  void SortChanged(int Index);
  void DisplayModeChanged(int Index);
  void ImportModeChanged(int Index);
  // Edits the one settings row (appended when the table is empty) and posts.
  void WriteSetting(const char* Field, const std::function<void(kv::engine::sql::TZYRField&)>& Set);
  void ShowCopyMode();
  void RunnerFinished(const QString& FileName);
  // Starts a read-only copy of the stored file with its application.
  void OpenReadOnly(const files::TStoredFile& File);
  // Writes the stored file into Target on this thread.
  bool CopyOut(const files::TStoredFile& File, const QString& Target);
  bool ConfirmStart(const QString& HostFile);
  TfrmAdding& AddWindow();
  TOperationGuard& Guard();
  QString TempFolder();
  // The row's icon at 32 x 32, decoded once per file.
  QIcon IconOf(int64_t FileID, kv::engine::sql::TZYRField& Icon);

  TDataForm& FData;
  kv::ui::TDialogService& FDialogs;
  std::unique_ptr<files::TFileStore> FStore;
  kv::archive::TParcelon* FArchive = nullptr;
  std::optional<int64_t> FNodeID;              // the node shown
  QToolBar* FToolBar;
  QStackedWidget* FViews;                      // report and icon views over Model
  QString FRuntimeFolder;                      // private folder of temporary copies
  std::unique_ptr<TOperationGuard> FOwnGuard;  // when none was handed in
  std::unique_ptr<TfrmAdding> FOwnWindow;
  TOperationGuard* FGuard = nullptr;
  TfrmAdding* FWindow = nullptr;
  TWorker* FWorker;                            // the export worker
  bool FReadyToExport = false;                 // an item is selected and no export runs
  TProgramStarter FStarter;                    // the program of "Run Externally"
  int64_t FRunFileID = -1;                     // the row of the running program's file
  int FArchiveGeneration = 0;                  // counts SetArchive calls
  int FRunGeneration = 0;                      // FArchiveGeneration when the program started
  QByteArray FRunStamp;                        // the temporary copy as it was handed over
  QHash<qint64, QIcon> FIcons;                 // decoded row icons (they never change)
  QSet<qint64> FRecovered;                     // nodes whose pending entries are settled
  bool FFilling = false;                       // the list is being filled: no rename
};

}  // namespace kv::organizer
