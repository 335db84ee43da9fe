// TPicturesView: the pictures of the selected node as a grid of panels (one
// per row of the data module's picture query ZYRQuery3), with the commands
// of the main window's pictures tool bar: add pictures (open dialog or drop),
// switch between thumbnails and full pictures, export a picture (from its
// archive copy on a worker, or from its row), delete one, show it large
// (TfrmBigPicture) and edit its notes (TfrmPictureNotes).
//
// The main window's node selection and tab strip call:
//   ShowNode(id)        the node's pictures (query built and opened), the grid sized
//   Clear()             no node: the grid empties
//   DeleteImage()       "Delete image"
//   LargeView()         "Large View of Image" (and a double click on a panel)
//   Note()              "Note"
//   ActAddFiles..ActThumbs  "Load Image", "Save Image", "Thumbnail/Normal view"
// and SetArchive() whenever a collection opens or closes; before closing
// the collection it calls WaitForExport().
#pragma once

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QToolBar;

namespace kv::archive {
class TParcelon;
}
namespace kv::ui {
class TDialogService;
class TPictureGrid;
}  // namespace kv::ui

namespace kv::organizer {

class TDataForm;
class TOperationGuard;
class TWorker;
class TfrmAdding;
class TfrmBigPicture;
class TfrmPictureNotes;

namespace pictures {
struct TAddOutcome;
}

class TPicturesView : public QWidget {
  Q_OBJECT

 public:
  TPicturesView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent = nullptr);
  ~TPicturesView() override;

  QToolBar* ToolBar() const { return FToolBar; }
  // The open collection's archive; nil when none is open.
  void SetArchive(kv::archive::TParcelon* Archive);
  // The program's operation guard and file-add window; until set the view
  // uses its own.
  void SetAddingWindow(TOperationGuard& Guard, TfrmAdding& Window);

  // The files view's sort choice (0 file date, 1 date added, 2 name, -1
  // none); by default the collection's stored `SortOrder`.
  std::function<int()> SortIndex;
  // The collection's import mode: true copies, false moves (the source of an
  // added picture is deleted); by default the stored `CopyMode`.
  std::function<bool()> CopyMode;

  // ---- the node ---------------------------------------------------------------------------------
  // Lists the pictures of node NodeID in the order of the sort choice and
  // sizes the grid by the node's `Picture_Col` (5 when null) and `Picture_Row`.
  void ShowNode(int64_t NodeID);
  void Clear();
  std::optional<int64_t> NodeID() const { return FNodeID; }

  // ---- commands ---------------------------------------------------------------------------------
  // Adds Files to the node in order, in one operation with the file-add
  // window; files that cannot be added are named in one message with their
  // causes. Then the list is read again. The number added.
  int AddFiles(const QStringList& Files);
  // The picture open dialog; the chosen file becomes the chosen file and is added.
  void ActOpenfileExecute();
  // Adds the chosen file.
  void ActAddFilesExecute();
  const QString& ChosenFile() const { return FChosenFile; }
  void ActRefreshImagesExecute();
  // Inverts the node's `ShowTN` and lists its pictures by creation date.
  void ActThumbsExecute();
  // Exports the current picture: its archive copy on the export worker when
  // "Add files to Parcelon" is checked, else the bytes of its row.
  void ActSaveFileExecute();
  void DeleteImage();
  void LargeView();
  void Note();
  // The status bar shows the current picture's name, size, date and identifier.
  void ImageDBView1Click();

  bool Exporting() const;
  // Waits until a running export has finished.
  void WaitForExport();

  // ---- parts, for the main window's wiring and for tests ----------------------------------------
  QAction* ActAddFiles;
  QAction* ActRefreshImages;
  QAction* ActOpenfile;
  QAction* ActSaveFile;
  QAction* ActThumbs;
  QAction* ActDeleteImage;
  QAction* ActLargeView;
  QAction* ActNote;
  QSpinBox* DBSpinEdit1;  // columns
  QSpinBox* DBSpinEdit2;  // rows
  QComboBox* ComboBox1;   // colour depth of thumbnails
  QCheckBox* FlatCheckBox1;  // "Add files to Parcelon"
  kv::ui::TPictureGrid* DBCtrlGrid1;
  QLabel* StatusPanels[4];
  TfrmBigPicture* BigPicture;
  TfrmPictureNotes* PictureNotes;
  TWorker* Exporter;

 signals:
  // The user works in the view: the main window shows the pictures tool bar
  // and hides the sheet, document, tree and files tool bars.
  void ToolBarWanted();

 private:
  // Locates tblPictures on the current query row's picture; false when none.
  bool LocateCurrent();
  // The node's `ShowTN` (true when null); locates its NodeData row.
  bool NodeShowsThumbnails();
  void OpenQuery(bool Thumbnails, const std::string& Order);
  void GridSizeChanged();
  void ExportFinished();
  TfrmAdding& Adding();
  TOperationGuard& Guard();

  TDataForm& FData;
  kv::ui::TDialogService& FDialogs;
  kv::archive::TParcelon* FArchive = nullptr;
  std::optional<int64_t> FNodeID;       // the node shown
  QToolBar* FToolBar;
  std::unique_ptr<TOperationGuard> FOwnGuard;  // until the program's is set
  TfrmAdding* FOwnAdding = nullptr;             // child, likewise
  TOperationGuard* FGuard = nullptr;
  TfrmAdding* FAdding = nullptr;
  QString FChosenFile;                  // the file last chosen in the open dialog
  QString FLastExport;                  // target of the last export
};

}  // namespace kv::organizer
