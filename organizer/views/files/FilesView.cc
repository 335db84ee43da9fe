/*
 * Shows the attached files of one node in a list and turns clicks, keys, drops and menu commands
 * into calls on the file store. PopulateList is the hub: it rebuilds the model from a query, and
 * changes to the rows end by calling it again. Imports and copies for opening run in this thread
 * under the operation guard, while saving to disk runs in a worker that reads the same archive.
 * WaitForExport is therefore called before the store or the archive is used for other work. A file
 * run externally is copied out, watched until its program ends, and stored again if the copy
 * changed.
 */
#include "organizer/views/files/FilesView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "archive/KBXException.h"
#include "organizer/app/DefaultApplication.h"
#include "organizer/data/DataForm.h"
#include "organizer/operations/OperationCancelled.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/views/files/ExecutableType.h"
#include "organizer/views/files/FileNames.h"
#include "organizer/windows/FileAdd.h"

namespace kv::organizer {

using kv::ui::TModalResult;
using kv::ui::TMsgDlgType;

namespace {

constexpr int kFileIDRole = Qt::UserRole + 1;   // the row's FileID
constexpr int kShownRole = Qt::UserRole + 2;    // the caption before an edit

std::string Utf8(const QString& Text) { return Text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

// What tells a changed temporary copy from the one handed over.
QByteArray StampOf(const QString& FileName) {
  struct stat st {};
  // A file that cannot be examined gets an empty stamp, which differs from the stamp of any
  // existing file.
  if (::stat(QFile::encodeName(FileName).constData(), &st) != 0) return {};
  // The inode is included because many editors save by writing a new file and renaming it over the
  // old one; that shows even when the size stays the same.
  return QByteArray::number(qlonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':' +
         QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

}  // namespace

TFilesView::TFilesView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent)
    : QWidget(Parent), FData(Data), FDialogs(Dialogs), FStore(std::make_unique<files::TFileStore>(Data.TblFiles)) {
  setObjectName(QStringLiteral("TFrame3"));
  // The store asks through this hook and so needs no dialogs of its own. It is called in the
  // middle of an attach, before anything is copied.
  FStore->AskVersion = [this](const std::string& Name) {
    return FDialogs.MessageDlg(QStringLiteral("File already exsist, want to add another version of ") + FromUtf8(Name) +
                                   QStringLiteral("?"),
                               TMsgDlgType::mtConfirmation, kv::ui::mbYes | kv::ui::mbNo) != TModalResult::mrNo;
  };

  // ---- the tool bar and the pop-up menu
  FToolBar = new QToolBar(QStringLiteral("Files"), this);
  FToolBar->setObjectName(QStringLiteral("FilesToolBar"));
  auto action = [this](const char* Text, void (TFilesView::*Slot)()) {
    QAction* a = FToolBar->addAction(QString::fromUtf8(Text));
    connect(a, &QAction::triggered, this, Slot);
    return a;
  };
  ActionLoadFile = action("Load file", &TFilesView::ActFileOpen);
  ActionRunFile = action("Run file", &TFilesView::ActRunFile);
  ActionDeleteFile = action("Delete file", &TFilesView::ActFileDelete);
  ActionSaveFile = action("Save file", &TFilesView::ActFileSave);
  ActionMoveCopy = action("Copy/Move of files when importing", &TFilesView::ActMoveCopy);
  ActionProperties = action("File Properties", &TFilesView::ActProperties);
  // Ctrl+Alt+I, R, D and S are the main window's hot keys; it passes them
  // on while this view is shown.
  PopupMenu = new QMenu(this);
  // Entries start disabled and are enabled by UpdateCommands once a node or a file is there to act
  // on. A null Slot gives an entry that does nothing when chosen.
  auto popup = [this](const char* Text, void (TFilesView::*Slot)()) {
    QAction* a = PopupMenu->addAction(QString::fromUtf8(Text));
    if (Slot != nullptr) connect(a, &QAction::triggered, this, Slot);
    a->setEnabled(false);
    return a;
  };
  PopupAdd = popup("Add", &TFilesView::ActFileOpen);
  PopupDelete = popup("Delete", nullptr);  // no action of its own
  PopupRun = popup("Run", &TFilesView::ActRunFile);
  PopupProperties = popup("Properties", &TFilesView::ActProperties);
  PopupSave = popup("Save to disk", &TFilesView::ActFileSave);

  // ---- the panel controls
  SortSelector = new QComboBox(this);
  SortSelector->setObjectName(QStringLiteral("SortSelector"));
  SortSelector->addItems({QStringLiteral("File Date"), QStringLiteral("Date Added"), QStringLiteral("File Name")});
  SortSelector->setPlaceholderText(QStringLiteral("File Date"));
  // Index -1 means that no order has been chosen yet. ShowCopyMode tests for it before taking the
  // order from the settings, and OrderField falls back on the placeholder.
  SortSelector->setCurrentIndex(-1);
  DisplaySelector = new QComboBox(this);
  DisplaySelector->setObjectName(QStringLiteral("DisplaySelector"));
  DisplaySelector->addItems({QStringLiteral("Icons"), QStringLiteral("Report")});
  // Has to agree with the page set on FViews below: 0 is the icon view, 1 the report view.
  DisplaySelector->setCurrentIndex(1);
  ImportMode = new QComboBox(this);
  ImportMode->setObjectName(QStringLiteral("ImportMode"));
  ImportMode->addItems({QStringLiteral("Move"), QStringLiteral("Copy")});
  RunExternally = new QCheckBox(QStringLiteral("Run Externally"), this);
  auto* panel = new QHBoxLayout;
  panel->addWidget(SortSelector);
  panel->addWidget(DisplaySelector);
  panel->addWidget(ImportMode);
  panel->addWidget(RunExternally);
  panel->addStretch();

  // ---- the list: one model, a report view and an icon view
  Model = new QStandardItemModel(0, colCount, this);
  Model->setHorizontalHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Date Created"),
                                    QStringLiteral("Date Added"), QStringLiteral("Size"), QStringLiteral("Path"),
                                    QStringLiteral("Icon")});
  ReportView = new QTreeView(this);
  ReportView->setObjectName(QStringLiteral("ListView1"));
  ReportView->setRootIsDecorated(false);
  ReportView->setModel(Model);
  ReportView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ReportView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ReportView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  ReportView->setDragEnabled(true);
  IconView = new QListView(this);
  IconView->setModel(Model);
  // Both views share one selection, so code that asks ReportView what is selected is right
  // whichever view is shown, and switching views keeps the selection.
  IconView->setSelectionModel(ReportView->selectionModel());
  IconView->setViewMode(QListView::IconMode);
  IconView->setIconSize(QSize(32, 32));
  IconView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  IconView->setEditTriggers(ReportView->editTriggers());
  IconView->setDragEnabled(true);
  FViews = new QStackedWidget(this);
  FViews->addWidget(IconView);
  FViews->addWidget(ReportView);
  FViews->setCurrentWidget(ReportView);
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(ReportView), static_cast<QAbstractItemView*>(IconView)}) {
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(v, &QWidget::customContextMenuRequested, this,
            [this, v](const QPoint& At) { PopupMenu->popup(v->viewport()->mapToGlobal(At)); });
    connect(v, &QAbstractItemView::doubleClicked, this, [this] { ActRunFile(); });
    v->setAcceptDrops(true);
    v->viewport()->setAcceptDrops(true);
    // Qt delivers drag and drop events of a scrolling view to its viewport but key presses to the
    // view itself, so the filter is installed on both.
    v->viewport()->installEventFilter(this);
    v->installEventFilter(this);
  }
  connect(ReportView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFilesView::SelectionChanged);
  connect(Model, &QStandardItemModel::itemChanged, this, &TFilesView::ItemEdited);

  // ---- the status bar: stored name, FileID, creation date, empty
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  const int widths[4] = {300, 50, 100, 50};
  for (int i = 0; i < 4; ++i) {
    // These labels are more than display: ActFileSave reads the FileID back from panel 1.
    StatusPanels[i] = new QLabel(this);
    StatusPanels[i]->setMinimumWidth(widths[i]);
    status->addWidget(StatusPanels[i], i == 0 ? 1 : 0);
  }

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addLayout(panel);
  v->addWidget(FViews, 1);
  v->addWidget(status);

  // The activated signal comes from a choice by the user and not from setCurrentIndex, so
  // ShowCopyMode can set the selectors from the settings without writing the settings again.
  connect(SortSelector, &QComboBox::activated, this, &TFilesView::SortChanged);
  connect(DisplaySelector, &QComboBox::activated, this, &TFilesView::DisplayModeChanged);
  connect(ImportMode, &QComboBox::activated, this, &TFilesView::ImportModeChanged);
  connect(&FStarter, &TProgramStarter::Finished, this, &TFilesView::RunnerFinished);

  FWorker = new TWorker(QStringLiteral("File export"), FDialogs, this);
  connect(FWorker, &TWorker::Progress, this, [this](int Percent) { AddWindow().Indicator->setValue(Percent); });
  // Runs whether the export succeeded or not. The selection may have changed during the export, so
  // readiness is worked out afresh.
  connect(FWorker, &TWorker::Finished, this, [this](bool) {
    AddWindow().hide();
    FReadyToExport = SelectedFileID().has_value();
    emit ExportStateChanged(false);
  });
  UpdateCommands();
}

// The worker reads the archive while it runs, so the view must not go before it has ended.
TFilesView::~TFilesView() { WaitForExport(); }

void TFilesView::SetArchive(kv::archive::TParcelon* Archive) {
  // Comes first: a running export holds a plain pointer to the old archive, which the caller may
  // close once this method returns.
  WaitForExport();
  FArchive = Archive;
  // RunnerFinished compares this number with the one noted at the start, so a copy from an earlier
  // collection is not imported into the present one, even if the new archive has the same address.
  ++FArchiveGeneration;
  FStore->SetArchive(Archive);
  // Both caches are keyed by identifiers that mean something else in another collection.
  FIcons.clear();
  FRecovered.clear();
  if (Archive == nullptr) ClearList();
}

void TFilesView::SetOperations(TOperationGuard& Guard, TfrmAdding& Window) {
  FGuard = &Guard;
  FWindow = &Window;
  // The window's owner may go first (at the end of the program): the view
  // then falls back on a window of its own.
  connect(&Window, &QObject::destroyed, this, [this] {
    FWindow = nullptr;
    FGuard = nullptr;
  });
}

// Makes a guard on first use when SetOperations gave none. AddWindow passes this same guard to the
// window it makes, so window and guard belong together.
TOperationGuard& TFilesView::Guard() {
  if (FGuard == nullptr) {
    FOwnGuard = std::make_unique<TOperationGuard>();
    FGuard = FOwnGuard.get();
  }
  return *FGuard;
}

TfrmAdding& TFilesView::AddWindow() {
  if (FWindow == nullptr) {
    FOwnWindow = std::make_unique<TfrmAdding>(Guard(), window());
    FWindow = FOwnWindow.get();
  }
  return *FWindow;
}

void TFilesView::WaitForExport() {
  // The worker is made near the end of the constructor, hence the test for null.
  if (FWorker != nullptr) FWorker->Wait();
}

// Returns fixed column names, because PopulateList puts the result straight into the SQL text; a
// query parameter cannot stand for a column.
QString TFilesView::OrderField() const {
  switch (SortSelector->currentIndex()) {
    case 1:
      return QStringLiteral("SavedDate");
    case 2:
      return QStringLiteral("Filename");
    case 0:
      return QStringLiteral("CreateDate");
    default:
      // The design text shows "File Date" before the first choice.
      return SortSelector->placeholderText().isEmpty() ? QStringLiteral("Filename") : QStringLiteral("CreateDate");
  }
}

void TFilesView::ShowCopyMode() {
  auto& tree = FData.TblTree;
  const bool copy = tree.GetActive() && !tree.IsEmpty() && tree.FieldByName("CopyMode").GetAsLargeInt() != 0;
  ImportMode->setCurrentIndex(copy ? 1 : 0);
  // The stored order is taken over only while nothing is chosen, so a later refresh does not undo
  // the user's choice. A number outside the list, such as 3 with three entries, is ignored.
  if (SortSelector->currentIndex() < 0 && tree.GetActive() && !tree.IsEmpty() &&
      !tree.FieldByName("SortOrder").IsNull()) {
    const int order = tree.FieldByName("SortOrder").GetAsInteger();
    if (order >= 0 && order < SortSelector->count()) SortSelector->setCurrentIndex(order);
  }
  emit CopyModeImage(copy ? 4 : 5);
}

void TFilesView::ClearList() {
  // While this flag is set ItemEdited ignores changes to the model, so the program's own changes
  // are not taken for a rename by the user.
  FFilling = true;
  Model->removeRows(0, Model->rowCount());
  FFilling = false;
  for (QLabel* l : StatusPanels) l->clear();
  UpdateCommands();
}

// The list is emptied before the node is looked at, so without a node it simply stays empty. The
// selection is lost with the old rows.
void TFilesView::PopulateList() {
  ShowCopyMode();
  ClearList();
  auto& query = FData.ZYRQuery1;
  query.Close();
  if (!FNodeID) return;
  // Pending entries are left only by a run that stopped: settled once per
  // node and collection.
  if (FArchive != nullptr && !ExportRunning() && !FRecovered.contains(qint64(*FNodeID))) {
    FStore->Recover(*FNodeID);
    FRecovered.insert(qint64(*FNodeID));
  }
  query.SetSQLText(
      // The icon comes with the row: a locate per row would cost a search each.
      "SELECT FileID, NodeID, Filename,  CreateDate, SavedDate, FileSize, FilenameOnly, Icon   FROM NodeFiles where "
      "NodeID = :NodeID order by " +
      Utf8(OrderField()));
  query.ParamByName("NodeID").SetAsInteger(int32_t(*FNodeID));
  query.Open();
  FFilling = true;
  const QString dateFormat = QStringLiteral("dd/MM/yyyy");
  for (query.First(); !query.GetEof(); query.Next()) {
    const int64_t id = query.FieldByName("FileID").GetAsLargeInt();
    const QString shown = FromUtf8(query.FieldByName("FilenameOnly").GetAsString());
    auto* caption = new QStandardItem(IconOf(id, query.FieldByName("Icon")), shown);
    // The FileID travels with the caption item, so a selection or an edit leads to its row in the
    // table without counting positions.
    caption->setData(qlonglong(id), kFileIDRole);
    caption->setData(shown, kShownRole);
    caption->setEditable(true);
    // The values follow the column order of the header. The "Path" column holds the stored name
    // and the "Icon" column the FileID as text; SelectionChanged copies both into the status bar.
    QList<QStandardItem*> row{caption};
    row << new QStandardItem(files::TFileStore::ToDateTime(query.FieldByName("CreateDate")).toString(dateFormat))
        << new QStandardItem(FromUtf8(query.FieldByName("SavedDate").GetAsString()))
        << new QStandardItem(FromUtf8(query.FieldByName("FileSize").GetAsString()))
        << new QStandardItem(FromUtf8(query.FieldByName("Filename").GetAsString()))
        << new QStandardItem(QString::number(id));
    // Editing is left to the caption, the one value that Rename can store.
    for (int c = 1; c < colCount; ++c) row[c]->setEditable(false);
    Model->appendRow(row);
  }
  FFilling = false;
  UpdateCommands();
}

// Gives the picture of a row from the cache, or decodes it once. The field must belong to the
// query's current row, since the bytes are read from there.
QIcon TFilesView::IconOf(int64_t FileID, kv::engine::sql::TZYRField& Icon) {
  auto found = FIcons.constFind(qint64(FileID));
  if (found != FIcons.constEnd()) return *found;
  QIcon icon;
  try {
    const std::string bytes = Icon.GetDataSet().ReadBLOB(Icon);
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
    if (!image.isNull())
      icon = QIcon(QPixmap::fromImage(image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  } catch (...) {
    // A row without a usable picture shows none.
  }
  // An empty icon is kept as well, so a row with a missing or unreadable picture is not decoded
  // again at each refresh.
  FIcons.insert(qint64(FileID), icon);
  return icon;
}

QByteArray TFilesView::ImportPicture(const QString& FileName) {
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved; an image should not be read
    // while a painter is still active on it.
    QPainter painter(&image);
    const QIcon icon = QFileIconProvider().icon(QFileInfo(FileName));
    painter.drawPixmap(0, 0, icon.pixmap(32, 32));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

int TFilesView::Count() const { return Model->rowCount(); }

std::optional<int64_t> TFilesView::SelectedFileID() const {
  const QModelIndexList rows = ReportView->selectionModel()->selectedRows(colFilename);
  // With two rows selected there is no answer, just as with none, so commands that work on a
  // single file are off for a multiple selection.
  if (rows.size() != 1) return std::nullopt;
  return rows.first().data(kFileIDRole).toLongLong();
}

void TFilesView::SelectRow(int Row) {
  // An index outside the list, such as -1, clears the selection.
  if (Row < 0 || Row >= Model->rowCount()) {
    ReportView->selectionModel()->clearSelection();
    return;
  }
  ReportView->selectionModel()->select(Model->index(Row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the keyboard position to the row without touching the selection made just
  // before.
  ReportView->selectionModel()->setCurrentIndex(Model->index(Row, 0), QItemSelectionModel::NoUpdate);
}

void TFilesView::UpdateCommands() {
  const bool one = SelectedFileID().has_value();
  for (QAction* a : {ActionRunFile, ActionDeleteFile, ActionSaveFile, ActionProperties}) a->setEnabled(one);
  for (QAction* a : {PopupAdd, PopupDelete, PopupRun, PopupSave}) a->setEnabled(one);
  PopupProperties->setEnabled(one || PopupProperties->isEnabled());
  // Adding needs a node and no selected file, so this replaces the value that the loop above gave
  // PopupAdd.
  PopupAdd->setEnabled(FNodeID.has_value());
  ActionLoadFile->setEnabled(FNodeID.has_value());
  // Stays false while an export runs, so selecting another file cannot start a second one.
  FReadyToExport = one && !ExportRunning();
}

void TFilesView::SelectionChanged() {
  UpdateCommands();
  const QModelIndexList rows = ReportView->selectionModel()->selectedRows(colFilename);
  // With none or several rows selected the labels keep their last text; ActFileSave can still rely
  // on them, because FReadyToExport requires a single selection.
  if (rows.size() == 1) {
    const int r = rows.first().row();
    StatusPanels[0]->setText(Model->item(r, colPath)->text());
    StatusPanels[1]->setText(Model->item(r, colIcon)->text());
    StatusPanels[2]->setText(Model->item(r, colCreated)->text());
  }
  if (!rows.isEmpty()) emit ToolBarWanted();
}

bool TFilesView::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // The enter and move events both derive from QDropEvent, so one cast serves the two cases.
      auto* e = static_cast<QDropEvent*>(Event);
      // A null source means that the drag comes from another program; files dragged out of this
      // list are not attached to it again. Without a node there is nothing to attach to.
      if (e->mimeData()->hasUrls() && e->source() == nullptr && FNodeID) {
        e->acceptProposedAction();
        return true;
      }
      break;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(Event);
      if (!e->mimeData()->hasUrls() || e->source() != nullptr) break;
      QStringList files;
      for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
      e->acceptProposedAction();
      AddFiles(files);
      return true;
    }
    case QEvent::KeyPress: {
      auto* e = static_cast<QKeyEvent*>(Event);
      // Keys typed into a caption's editor go to the editor, not here.
      if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && SelectedFileID()) {
        ActRunFile();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---- settings row -----------------------------------------------------------------------------

void TFilesView::WriteSetting(const char* Field, const std::function<void(kv::engine::sql::TZYRField&)>& Set) {
  // Settings live in one row, the first of the table, which is created when the table is empty.
  // Without an open table the choice still holds on screen but is not stored.
  auto& tree = FData.TblTree;
  if (!tree.GetActive()) return;
  if (tree.IsEmpty()) {
    tree.Append();
  } else {
    tree.First();
    tree.Edit();
  }
  try {
    Set(tree.FieldByName(Field));
    tree.Post();
  } catch (...) {
    // Leaves the edit state before passing the error on, so the next setting can be written.
    tree.Cancel();
    throw;
  }
}

void TFilesView::SortChanged(int Index) {
  // Stored first, then the list is read again; the query takes its order from the selector, which
  // already shows the new choice.
  WriteSetting("SortOrder", [Index](kv::engine::sql::TZYRField& F) { F.SetAsInteger(Index); });
  PopulateList();
}

void TFilesView::DisplayModeChanged(int Index) {
  FViews->setCurrentWidget(Index == 0 ? static_cast<QWidget*>(IconView) : ReportView);
  emit DisplayChanged(Index, DisplaySelector->itemText(Index));
}

void TFilesView::ImportModeChanged(int Index) {
  const bool copy = ImportMode->itemText(Index) == QStringLiteral("Copy");
  WriteSetting("CopyMode", [copy](kv::engine::sql::TZYRField& F) { F.SetAsInteger(copy ? 1 : 0); });
  emit CopyModeImage(copy ? 4 : 5);
}

void TFilesView::ActMoveCopy() {
  const int next = ImportMode->currentText() == QStringLiteral("Copy") ? 0 : 1;
  ImportMode->setCurrentIndex(next);
  // Setting the index in code does not raise activated, so the handler that stores the mode is
  // called directly.
  ImportModeChanged(next);
}

// ---- attaching --------------------------------------------------------------------------------

void TFilesView::ActFileOpen() {
  if (!FNodeID) return;
  QString file;
  kv::ui::TFileDialogOptions options;
  options.Caption = QStringLiteral("Add file");
  if (!FDialogs.OpenFileDialog(options, file) || file.isEmpty()) return;
  AddFiles({file});
}

// Attaches the files one after another, each in its own guarded operation. A failure is shown and
// the next file is tried; a cancel ends the batch, but files attached before it stay.
void TFilesView::AddFiles(const QStringList& Files) {
  if (!FNodeID || Files.isEmpty()) return;
  WaitForExport();
  TfrmAdding& window = AddWindow();
  // Move is the default: anything other than "Copy" removes the source after a successful attach.
  const bool move = ImportMode->currentText() != QStringLiteral("Copy");
  FStore->Progress = window.StreamCallback();
  for (const QString& file : Files) {
    try {
      Guard().Run(window, [&] {
        window.ShowOperation(QStringLiteral("Importing file"), file);
        window.Label1->setText(QStringLiteral("Importing file"));
        FStore->Attach(file, *FNodeID, move, ImportPicture(file));
      });
      window.hide();
    } catch (const EOperationCancelled&) {
      window.hide();
      break;  // the files after it are not attached either
    } catch (const std::exception& e) {
      window.hide();
      FDialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, kv::ui::mbOK);
    }
  }
  // The callback belongs to the window and the store outlives this batch, so it is not left set.
  FStore->Progress = nullptr;
  PopulateList();
}

// ---- running ----------------------------------------------------------------------------------

QString TFilesView::TempFolder() {
  const QString folder = (FRuntimeFolder.isEmpty() ? QDir::tempPath() : FRuntimeFolder) + QStringLiteral("/Temp");
  QDir().mkpath(folder);
  // Set on each call, also for a folder that already exists: copies of the collection's files are
  // put here, and other users must not list or read them.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return folder;
}

// Returns true only when the export ran to its end. A cancel is silent and an error is shown here,
// so callers have just their own leftovers to remove. FArchive must be set, which both callers
// have made sure of by this point.
bool TFilesView::CopyOut(const files::TStoredFile& File, const QString& Target) {
  TfrmAdding& window = AddWindow();
  bool ok = false;
  try {
    Guard().Run(window, [&] {
      window.ShowOperation(QStringLiteral("Exporting file"), FromUtf8(File.ArchivePath));
      files::TFileStore::Export(*FArchive, File.ArchivePath, Target, window.StreamCallback());
      ok = true;
    });
  } catch (const EOperationCancelled&) {
  } catch (const std::exception& e) {
    FDialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, kv::ui::mbOK);
  }
  window.hide();
  return ok;
}

bool TFilesView::ConfirmStart(const QString& HostFile) {
  QFile f(HostFile);
  // A file that cannot be read gives an empty head, and the type is then judged without its
  // content.
  const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
  // Documents start without a question. For a program, nothing but a clear Yes goes on; closing
  // the dialog counts as No.
  if (!files::IsExecutableType(HostFile, head)) return true;
  return FDialogs.MessageDlg(QFileInfo(HostFile).fileName() +
                                 QStringLiteral(" is a program or script. Do you want to start it?"),
                             TMsgDlgType::mtWarning, kv::ui::mbYes | kv::ui::mbNo) == TModalResult::mrYes;
}

void TFilesView::OpenReadOnly(const files::TStoredFile& File) {
  // A folder of its own per opening: the copy keeps its stored name.
  QByteArray folder = QFile::encodeName(TempFolder()) + "/open-XXXXXX";
  // mkdtemp fills in the six X and creates the folder for the owner alone, so two openings of
  // "report.pdf" get two folders and do not overwrite each other.
  if (::mkdtemp(folder.data()) == nullptr) return;
  const QString target = QFile::decodeName(folder) + QStringLiteral("/") + FromUtf8(File.Filename);
  auto drop = [&] { QDir(QFile::decodeName(folder)).removeRecursively(); };
  if (!CopyOut(File, target)) {
    drop();
    return;
  }
  // Changes to this copy are not brought back into the collection, so it is made read-only, which
  // tells the opening program as much.
  QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  if (!ConfirmStart(target)) {
    drop();
    return;
  }
  // After a successful start the folder stays, since the program may read the file long after this
  // method has returned.
  const TLaunch launch = LaunchDefaultApplication(target);
  if (!launch.Started) {
    drop();
    FDialogs.MessageDlg(launch.Error, TMsgDlgType::mtError, kv::ui::mbOK);
  }
}

void TFilesView::ActRunFile() {
  const std::optional<int64_t> id = SelectedFileID();
  if (!id) return;
  // The external way watches the program and stores changes again; the other way hands out a
  // read-only copy and forgets it.
  if (RunExternally->isChecked()) {
    Runfile();
    return;
  }
  WaitForExport();
  const std::optional<files::TStoredFile> file = FStore->Find(*id);
  if (!file) return;
  // Also false when the row names no file of its node's folder, so from here on the path is set
  // and the stored name is a plain one.
  if (!FStore->Exists(*file)) {
    FDialogs.MessageDlg(QStringLiteral("Could not locate file ") + FromUtf8(file->Filename), TMsgDlgType::mtError,
                        kv::ui::mbOK);
    return;
  }
  OpenReadOnly(*file);
}

void TFilesView::Runfile() {
  if (FArchive == nullptr) return;
  // The FRun fields describe a single copy, so a second program has to wait until the first has
  // ended and its changes are stored.
  if (!FStarter.Command().isEmpty()) {
    FDialogs.MessageDlg(QStringLiteral("First close ") + FStarter.Command() +
                            QStringLiteral(" before executing another program"),
                        TMsgDlgType::mtWarning, kv::ui::mbOK);
    return;
  }
  const std::optional<int64_t> id = SelectedFileID();
  if (!id) return;
  WaitForExport();
  const std::optional<files::TStoredFile> file = FStore->Find(*id);
  if (!file) return;
  if (!FStore->Exists(*file)) {
    FDialogs.MessageDlg(QStringLiteral("Could not locate file ") + FromUtf8(file->Filename), TMsgDlgType::mtError,
                        kv::ui::mbOK);
    return;
  }
  const QString temp = TempFolder() + QStringLiteral("/") + FromUtf8(file->Filename);
  // Unlike OpenReadOnly, this copy lies directly in the temporary folder under its stored name, so
  // one kept from an earlier run is cleared away first.
  QFile::remove(temp);
  if (!CopyOut(*file, temp)) return;
  if (!ConfirmStart(temp)) {
    QFile::remove(temp);
    return;
  }
  // The fields are filled before the program starts. A stamp taken later could already include the
  // program's first change, which would then go unnoticed.
  FRunFileID = *id;
  FRunGeneration = FArchiveGeneration;
  FRunStamp = StampOf(temp);
  if (!FStarter.Start(temp)) {
    FRunFileID = -1;
    QFile::remove(temp);
    FDialogs.MessageDlg(FStarter.LastError(), TMsgDlgType::mtError, kv::ui::mbOK);
  }
}

void TFilesView::RunnerFinished(const QString& FileName) {
  const int64_t id = FRunFileID;
  // Reset at once, because the dialogs below let other events run; -1 means that no copy is
  // waiting to be stored.
  FRunFileID = -1;
  bool keep = false;
  // An unchanged copy skips the import and is simply removed below.
  if (id >= 0 && StampOf(FileName) != FRunStamp) {
    WaitForExport();
    TfrmAdding& window = AddWindow();
    try {
      // The collection the file came from was closed meanwhile: its copy stays.
      if (FArchive == nullptr || FRunGeneration != FArchiveGeneration)
        throw files::EFileStoreError("no collection");
      FStore->Progress = window.StreamCallback();
      Guard().Run(window, [&] {
        window.ShowOperation(QStringLiteral("Importing file"), FileName);
        FStore->ReImport(id, FileName);
      });
    } catch (...) {
      keep = true;
    }
    FStore->Progress = nullptr;
    window.hide();
    if (keep)
      FDialogs.MessageDlg(QStringLiteral("The file ") + FileName + QStringLiteral(" did not update correctly!"),
                          TMsgDlgType::mtError, kv::ui::mbOK);
  }
  if (!keep) QFile::remove(FileName);
  RunExternally->setChecked(false);
  if (FArchive != nullptr) PopulateList();
}

// ---- deleting, renaming, properties -----------------------------------------------------------

void TFilesView::ActFileDelete() {
  const QModelIndexList rows = ReportView->selectionModel()->selectedRows(colFilename);
  if (rows.isEmpty()) return;
  const int r = rows.first().row();  // only the first selected item
  // The identifier and the name are read before the question is asked, so what gets deleted is
  // what the question names.
  const int64_t id = Model->item(r, colFilename)->data(kFileIDRole).toLongLong();
  StatusPanels[2]->setText(QString::number(id));
  const QString stored = Model->item(r, colPath)->text();
  if (FDialogs.MessageDlg(QStringLiteral("Are you sure you want to delete ") + stored + QStringLiteral("?"),
                          TMsgDlgType::mtConfirmation, kv::ui::mbYes | kv::ui::mbNo) == TModalResult::mrYes) {
    WaitForExport();
    try {
      FStore->Delete(id);
    } catch (const std::exception& e) {
      FDialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, kv::ui::mbOK);
    }
    // Runs after a failure as well, so the list shows what the table really holds.
    PopulateList();
  }
  UpdateCommands();
  if (!SelectedFileID())
    for (QLabel* l : StatusPanels) l->clear();
}

void TFilesView::ItemEdited(QStandardItem* Item) {
  if (FFilling || Item->column() != colFilename) return;
  const QString old = Item->data(kShownRole).toString();
  // The signal also comes when other data of the item changes, such as its icon; only a new text
  // is a rename.
  if (Item->text() == old) return;
  RenameFile(Item->data(kFileIDRole).toLongLong(), old, Item->text());
}

void TFilesView::RenameFile(int64_t FileID, const QString& OldName, const QString& NewName) {
  try {
    // False means that the row is gone, and the method then ends without a message.
    if (!FStore->Rename(FileID, Utf8(NewName))) return;
  } catch (const std::exception& e) {
    FDialogs.MessageDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, kv::ui::mbOK);
    return;
  }
  // The row is looked for by its FileID, as the method is told no position in the list.
  for (int r = 0; r < Model->rowCount(); ++r) {
    QStandardItem* item = Model->item(r, colFilename);
    if (item->data(kFileIDRole).toLongLong() != FileID) continue;
    FFilling = true;
    // The old caption is replaced together with the text, so the next edit is compared with this
    // name. Each of the two calls raises itemChanged, which FFilling keeps from starting another
    // rename.
    item->setData(NewName, kShownRole);
    item->setText(NewName);
    FFilling = false;
  }
  FDialogs.MessageDlg(QStringLiteral("Name changed from ") + OldName + QStringLiteral(" to ") + NewName,
                      TMsgDlgType::mtInformation, kv::ui::mbOK);
}

void TFilesView::ActProperties() {
  if (const std::optional<int64_t> id = SelectedFileID()) FileProperties(*id);
}

void TFilesView::FileProperties(int64_t FileID) {
  WaitForExport();
  const std::optional<files::TStoredFile> file = FStore->Find(FileID);
  if (!file) {
    FDialogs.MessageDlg(QStringLiteral("Could not locate file ") + StatusPanels[0]->text(), TMsgDlgType::mtError,
                        kv::ui::mbOK);
    return;
  }
  // A missing file does not stop the properties from being shown; the handler is told and can say
  // so.
  const bool located = FStore->Exists(*file);
  if (OnProperties) OnProperties(FileID, located);
  PopulateList();
}

// ---- exporting --------------------------------------------------------------------------------

void TFilesView::ActFileSave() {
  if (!FReadyToExport || FArchive == nullptr) return;
  // Cleared before the dialogs open, since events go on while they are shown and the command could
  // otherwise be started twice. The early exits below set it again.
  FReadyToExport = false;
  // The FileID comes from the status bar, which SelectionChanged filled for the single selected
  // row.
  const std::optional<files::TStoredFile> file = FStore->Find(StatusPanels[1]->text().toLongLong());
  if (!file || file->ArchivePath.empty()) {
    FReadyToExport = true;
    FDialogs.MessageDlg(QStringLiteral("Could not locate file ") + StatusPanels[0]->text(), TMsgDlgType::mtError,
                        kv::ui::mbOK);
    return;
  }
  QString target = FromUtf8(file->Filename);
  kv::ui::TFileDialogOptions options;
  options.Caption = QStringLiteral("Save file");
  if (!FDialogs.SaveFileDialog(options, target) || target.isEmpty()) {
    FReadyToExport = true;
    return;
  }
  if (QFileInfo::exists(target) &&
      FDialogs.MessageDlg(QStringLiteral("Are you sure you want to override ") + target + QStringLiteral("?"),
                          TMsgDlgType::mtConfirmation, kv::ui::mbYes | kv::ui::mbNo) == TModalResult::mrNo) {
    FReadyToExport = true;
    return;
  }
  TfrmAdding& window = AddWindow();
  window.setWindowTitle(QStringLiteral("Saving File"));
  window.Label2->setText(target);
  window.Indicator->setValue(0);
  window.resize(800, window.height());
  window.show();
  // The worker gets its own copies of the pointer, the path and the target and touches no member
  // of the view. The archive stays valid because SetArchive and the destructor wait for the
  // worker.
  kv::archive::TParcelon* archive = FArchive;
  const std::string path = file->ArchivePath;
  emit ExportStateChanged(true);
  FWorker->Start([archive, path, target](const TWorker::TReport& Report) {
    try {
      // Runs in the worker's thread, where widgets must not be touched. The percentage goes out
      // through Report, and the window is updated by the Progress connection made in the
      // constructor.
      files::TFileStore::Export(*archive, path, target, [&](double Percent) { Report(int(Percent)); });
    } catch (const files::EFileStoreError&) {
      throw;
    } catch (const std::exception&) {
      throw files::EFileStoreError("Error saving file");
    }
  });
}

}  // namespace kv::organizer
