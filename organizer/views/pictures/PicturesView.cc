/*
 * Shows one node's pictures and runs the commands on them. FNodeID selects the node; a refresh
 * combines its ShowTN flag with the sort choice into the text of ZYRQuery3, whose rows feed the
 * grid. That query is for listing: commands on one picture first move tblPictures to the same
 * PictureID through LocateCurrent and work on that row. Adding runs under the operation guard,
 * while an archive export runs on Exporter with a plain pointer to the archive, so the archive
 * must stay open until the export ends. Both report in the same file-add window.
 */
#include "organizer/views/pictures/PicturesView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "archive/KBXException.h"
#include "organizer/app/Worker.h"
#include "organizer/binding/FieldValues.h"
#include "organizer/binding/PictureGridLink.h"
#include "organizer/binding/SpinBoxLink.h"
#include "organizer/data/DataForm.h"
#include "organizer/operations/OperationCancelled.h"
#include "organizer/operations/OperationGuard.h"
#include "organizer/views/pictures/PictureAdder.h"
#include "organizer/views/pictures/PictureArchive.h"
#include "organizer/views/pictures/PictureExport.h"
#include "organizer/views/pictures/PictureQuery.h"
#include "organizer/windows/BigPicture.h"
#include "organizer/windows/FileAdd.h"
#include "organizer/windows/PictureNotes.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/pictures/imaging/ColorDepth.h"
#include "platform/ui/pictures/widgets/PictureGrid.h"

namespace kv::organizer {

using namespace kv::organizer::binding;
using kv::engine::sql::TZYRDataSet;
using kv::ui::TModalResult;
using kv::ui::TMsgDlgType;

namespace {

// The open dialog's filter: every picture kind together, then one by one.
const QString& PictureFilter() {
  // Built once, on the first call, as name and pattern pairs parted by bars: "All
  // graphics|*.tif;*.tiff;*.gif;...|TIFF|*.tif;*.tiff|GIF|*.gif|...". A new kind needs just a row
  // in the table, since both the joint entry and its own entry come from it.
  static const QString filter = [] {
    const std::pair<const char*, const char*> kinds[] = {
        {"TIFF", "*.tif;*.tiff"},      {"GIF", "*.gif"},         {"JPEG", "*.jpg;*.jpeg;*.jpe;*.jfif"},
        {"PCX", "*.pcx"},              {"BMP", "*.bmp;*.dib"},   {"ICO", "*.ico;*.cur"},
        {"PNG", "*.png"},              {"WMF", "*.wmf"},         {"EMF", "*.emf"},
        {"TGA", "*.tga;*.targa;*.vst"}, {"PXM", "*.pxm;*.pbm;*.pgm;*.ppm"}, {"WBMP", "*.wbmp"},
        {"JPEG 2000", "*.jp2;*.j2k;*.jpc"}, {"DCX", "*.dcx"},   {"AVI", "*.avi"}};
    QStringList all, each;
    for (const auto& [name, patterns] : kinds) {
      all << QString::fromLatin1(patterns);
      each << QString::fromLatin1(name) + QStringLiteral("|") + QString::fromLatin1(patterns);
    }
    return QStringLiteral("All graphics|") + all.join(QLatin1Char(';')) + QStringLiteral("|") +
           each.join(QLatin1Char('|'));
  }();
  return filter;
}

// A click anywhere in the grid: the user works in the view.
class TEnterFilter : public QObject {
 public:
  TEnterFilter(QObject* Parent, std::function<void()> Entered) : QObject(Parent), FEntered(std::move(Entered)) {}

 protected:
  // Watches without consuming: the event goes on to the base class, so the grid still selects and
  // scrolls as usual. FEntered can run twice for one click, once for the focus and once for the
  // press, so it must bear repeating.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::MouseButtonPress) FEntered();
    return QObject::eventFilter(Watched, Event);
  }

 private:
  std::function<void()> FEntered;
};

}  // namespace

TPicturesView::TPicturesView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent)
    : QWidget(Parent), FData(Data), FDialogs(Dialogs) {
  setObjectName(QStringLiteral("frmPictures"));
  // Makes an action owned by the view, named like its member so that it can be found by object
  // name, and connects it to a method that takes no arguments.
  auto action = [this](const char* Name, const QString& Text, void (TPicturesView::*Slot)()) {
    auto* a = new QAction(Text, this);
    a->setObjectName(QLatin1String(Name));
    connect(a, &QAction::triggered, this, Slot);
    return a;
  };
  ActOpenfile = action("ActOpenfile", QStringLiteral("Load Image"), &TPicturesView::ActOpenfileExecute);
  ActSaveFile = action("ActSaveFile", QStringLiteral("Save Image"), &TPicturesView::ActSaveFileExecute);
  ActThumbs = action("ActThumbs", QStringLiteral("Thumbnail/Normal view"), &TPicturesView::ActThumbsExecute);
  ActRefreshImages = action("ActRefreshImages", QStringLiteral("Refresh"), &TPicturesView::ActRefreshImagesExecute);
  ActDeleteImage = action("ActDeleteImage", QStringLiteral("Delete image"), &TPicturesView::DeleteImage);
  ActLargeView = action("ActLargeView", QStringLiteral("Large View of Image"), &TPicturesView::LargeView);
  ActNote = action("ActNote", QStringLiteral("Note"), &TPicturesView::Note);
  ActAddFiles = action("ActAddFiles", QStringLiteral("Add"), &TPicturesView::ActAddFilesExecute);
  FToolBar = new QToolBar(QStringLiteral("Pictures"));
  FToolBar->setObjectName(QStringLiteral("PicturesToolBar"));
  // ActRefreshImages and ActAddFiles are left off the bar; ActOpenfileExecute triggers the latter
  // in code once a file is chosen.
  for (QAction* a : {ActOpenfile, ActSaveFile, ActThumbs, ActDeleteImage, ActLargeView, ActNote}) FToolBar->addAction(a);

  // The top panel.
  DBSpinEdit1 = new QSpinBox(this);
  DBSpinEdit1->setObjectName(QStringLiteral("DBSpinEdit1"));
  DBSpinEdit1->setRange(0, 15);
  DBSpinEdit2 = new QSpinBox(this);
  DBSpinEdit2->setObjectName(QStringLiteral("DBSpinEdit2"));
  DBSpinEdit2->setRange(1, 10);
  (new TSpinBoxLink(*DBSpinEdit1, &FData.DSNodeData, "Picture_Col"))->SetReadOnly(true);
  (new TSpinBoxLink(*DBSpinEdit2, &FData.DSNodeData, "Picture_Row"))->SetReadOnly(true);
  // The boxes display the node's stored Picture_Col and Picture_Row; the user cannot type into
  // them, and the links are read-only as well.
  DBSpinEdit1->setReadOnly(true);
  DBSpinEdit2->setReadOnly(true);
  // From here on a changed value resizes the grid, so neither box may change before DBCtrlGrid1 is
  // created further down.
  connect(DBSpinEdit1, &QSpinBox::valueChanged, this, &TPicturesView::GridSizeChanged);
  connect(DBSpinEdit2, &QSpinBox::valueChanged, this, &TPicturesView::GridSizeChanged);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->addItems({QStringLiteral("pf4Bit"), QStringLiteral("pf8Bit"), QStringLiteral("pf16Bit"),
                       QStringLiteral("pf24Bit"), QStringLiteral("pf32Bit")});
  // Index 3 is pf24Bit. AddFiles hands the index, not the text, to ColorDepthOfChoice, so the
  // order of the entries matters.
  ComboBox1->setCurrentIndex(3);
  FlatCheckBox1 = new QCheckBox(QStringLiteral("Add files to Parcelon"), this);
  FlatCheckBox1->setObjectName(QStringLiteral("FlatCheckBox1"));
  FlatCheckBox1->setChecked(true);
  auto* panel = new QHBoxLayout;
  panel->addWidget(new QLabel(QStringLiteral("Columns:"), this));
  panel->addWidget(DBSpinEdit1);
  panel->addWidget(new QLabel(QStringLiteral("Rows:"), this));
  panel->addWidget(DBSpinEdit2);
  panel->addWidget(ComboBox1);
  panel->addWidget(FlatCheckBox1);
  panel->addStretch(1);

  DBCtrlGrid1 = new kv::ui::TPictureGrid(this);
  DBCtrlGrid1->setObjectName(QStringLiteral("DBCtrlGrid1"));
  // Five columns by four rows give 20 panels until a node's own numbers replace them.
  DBCtrlGrid1->SetColCount(5);
  DBCtrlGrid1->SetRowCount(4);
  // "Image" is the alias set in PictureQueryText, so the link works unchanged whether the query
  // selects ThumbNail or ImageFile.
  new TPictureGridLink(*DBCtrlGrid1, &FData.DSPictures, "Image", "FilenameOnly");
  connect(DBCtrlGrid1, &kv::ui::TPictureGrid::Clicked, this, &TPicturesView::ImageDBView1Click);
  connect(DBCtrlGrid1, &kv::ui::TPictureGrid::DoubleClicked, this, &TPicturesView::LargeView);
  connect(DBCtrlGrid1, &kv::ui::TPictureGrid::FilesDropped, this, [this](const QStringList& Files) {
    // Only names of existing files are taken; folders and missing names are skipped.
    QStringList files;
    for (const QString& f : Files)
      if (QFileInfo(f).isFile()) files << f;
    AddFiles(files);
  });
  auto* enter = new TEnterFilter(this, [this] { emit ToolBarWanted(); });
  // In a scroll area the mouse presses arrive at the viewport and the focus events at the grid
  // itself, so the filter has to sit on both.
  DBCtrlGrid1->installEventFilter(enter);
  DBCtrlGrid1->viewport()->installEventFilter(enter);

  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  const int widths[4] = {200, 100, 200, 50};
  for (int i = 0; i < 4; ++i) {
    StatusPanels[i] = new QLabel(this);
    StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    StatusPanels[i]->setMinimumWidth(widths[i]);
    // The last panel alone gets a stretch factor and takes up the remaining width.
    status->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
  }
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addLayout(panel);
  v->addWidget(DBCtrlGrid1, 1);
  v->addWidget(status);

  BigPicture = new TfrmBigPicture(FData.DEEditPict, FData.DataSource1, this);
  // The large view edits through the data module, not through ZYRQuery3, so the list has to be
  // queried again to show its changes.
  BigPicture->OnUpdated = [this] { ActRefreshImagesExecute(); };
  PictureNotes = new TfrmPictureNotes(FData.DEEditPict, this);
  Exporter = new TWorker(QStringLiteral("Picture export"), FDialogs, this);
  connect(Exporter, &TWorker::Progress, this, [this](int Percent) { Adding().Indicator->setValue(Percent); });
  connect(Exporter, &TWorker::Finished, this, &TPicturesView::ExportFinished);
}

// The export's progress and end are reported to this view and its window, so the view may not go
// away while one runs.
TPicturesView::~TPicturesView() { WaitForExport(); }

void TPicturesView::SetArchive(kv::archive::TParcelon* Archive) {
  // A running export holds the old pointer, so the caller is blocked here until it is done.
  // Setting the same archive again does not wait.
  if (Archive != FArchive) WaitForExport();
  FArchive = Archive;
}

// Just the addresses are kept, so both objects must outlive their use by the view. Call it before
// the first operation: a window that Adding has already made stays in existence, but is no longer
// the one used.
void TPicturesView::SetAddingWindow(TOperationGuard& Guard, TfrmAdding& Window) {
  FGuard = &Guard;
  FAdding = &Window;
}

TOperationGuard& TPicturesView::Guard() {
  if (FGuard) return *FGuard;
  if (!FOwnGuard) FOwnGuard = std::make_unique<TOperationGuard>();
  return *FOwnGuard;
}

TfrmAdding& TPicturesView::Adding() {
  if (FAdding) return *FAdding;
  // Made on first use and bound to whichever guard Guard returns at that moment; later calls
  // return the same window.
  if (!FOwnAdding) FOwnAdding = new TfrmAdding(Guard(), this);
  return *FOwnAdding;
}

bool TPicturesView::Exporting() const { return Exporter->Running(); }

void TPicturesView::WaitForExport() { Exporter->Wait(); }

// ---- the node -----------------------------------------------------------------------------------

bool TPicturesView::NodeShowsThumbnails() {
  // Without a node, or without a row for it, thumbnails are assumed. A successful search leaves
  // TblNodeData on the node's row, which moves the cursor for other users of that table.
  if (!FNodeID || !LocateInt(FData.TblNodeData, "NodeID", *FNodeID)) return true;
  auto& f = FData.TblNodeData.FieldByName("ShowTN");
  return f.IsNull() || FieldBool(f);
}

void TPicturesView::OpenQuery(bool Thumbnails, const std::string& Order) {
  // Closed before anything else, so that with no node the list ends up empty, and with one the new
  // text is set on a closed query.
  FData.ZYRQuery3.Close();
  if (!FNodeID) return;
  FData.ZYRQuery3.SetSQLText(pictures::PictureQueryText(Thumbnails, *FNodeID, Order));
  FData.ZYRQuery3.Open();
}

void TPicturesView::ShowNode(int64_t Node) {
  // Must be set before the refresh, which reads it for both the ShowTN lookup and the query text.
  FNodeID = Node;
  ActRefreshImagesExecute();
  if (LocateInt(FData.TblNodeData, "NodeID", Node)) {
    auto& cols = FData.TblNodeData.FieldByName("Picture_Col");
    auto& rows = FData.TblNodeData.FieldByName("Picture_Row");
    // A stored 0 becomes 1, since the grid needs at least one column. A null column count falls
    // back to 5, whereas a null row count leaves the rows as the previous node had them.
    DBCtrlGrid1->SetColCount(cols.IsNull() ? 5 : std::max(1, cols.GetAsInteger()));
    if (!rows.IsNull()) DBCtrlGrid1->SetRowCount(std::max(1, rows.GetAsInteger()));
  }
}

void TPicturesView::Clear() {
  // With no node set, AddFiles returns 0 and a refresh merely closes the query, so nothing can
  // land in the node shown before.
  FNodeID.reset();
  FData.ZYRQuery3.Close();
  for (QLabel* l : StatusPanels) l->clear();
}

void TPicturesView::GridSizeChanged() {
  // The column box starts at 0, which becomes one column here.
  DBCtrlGrid1->SetColCount(std::max(1, DBSpinEdit1->value()));
  DBCtrlGrid1->SetRowCount(std::max(1, DBSpinEdit2->value()));
}

void TPicturesView::ActRefreshImagesExecute() {
  // -1 stands for no choice and ends up as "Filename" in OrderField. The SortIndex callback wins
  // when it is set; otherwise the first row of TblTree decides, so a stored SortOrder of 1 sorts
  // by SavedDate. An inactive or empty table, or a null value, keeps -1.
  int sort = -1;
  if (SortIndex) {
    sort = SortIndex();
  } else if (FData.TblTree.GetActive() && !FData.TblTree.IsEmpty()) {
    FData.TblTree.First();
    auto& f = FData.TblTree.FieldByName("SortOrder");
    if (!f.IsNull()) sort = f.GetAsInteger();
  }
  OpenQuery(NodeShowsThumbnails(), pictures::OrderField(sort));
}

void TPicturesView::ActThumbsExecute() {
  if (!FNodeID || !LocateInt(FData.TblNodeData, "NodeID", *FNodeID)) return;
  // Hidden while the flag and the query change; both the failing and the normal path have to show
  // the view again.
  hide();
  // A null ShowTN reads as true, so the first switch on such a node stores false and lists the
  // full pictures.
  const bool thumbnails = !NodeShowsThumbnails();
  try {
    FData.TblNodeData.Edit();
    SetFieldBool(FData.TblNodeData.FieldByName("ShowTN"), thumbnails);
    FData.TblNodeData.Post();
  } catch (...) {
    // A failed Edit or Post can leave the row in edit state; Cancel drops the change so that the
    // table can be used again. The error then goes on to the caller.
    if (FData.TblNodeData.GetState() != kv::engine::sql::TZYRDataSetState::Browse) FData.TblNodeData.Cancel();
    show();
    throw;
  }
  // Ordered by creation date whatever the sort choice is; the next refresh returns to the chosen
  // order.
  OpenQuery(thumbnails, "CreateDate");
  show();
}

// ---- adding -------------------------------------------------------------------------------------

int TPicturesView::AddFiles(const QStringList& Files) {
  if (Files.isEmpty() || !FNodeID) return 0;
  // The export worker is using the same archive the adder would be given, so the two are kept
  // apart.
  if (Exporting()) {
    FDialogs.MessageDlg(QStringLiteral("A picture is being exported; add the files when it has finished."),
                        TMsgDlgType::mtInformation, kv::ui::mbOK);
    return 0;
  }
  pictures::TAddOptions options;
  options.NodeID = *FNodeID;
  options.ArchiveCopy = FlatCheckBox1->isChecked();
  options.ColorDepth = kv::ui::ColorDepthOfChoice(ComboBox1->currentIndex());
  if (CopyMode) {
    // CopyMode and MoveSources are opposites: a callback that returns true leaves the source files
    // in place. With neither a callback nor an active settings table, the default of TAddOptions
    // holds.
    options.MoveSources = !CopyMode();
  } else if (FData.TblTree.GetActive()) {
    // An empty settings table is the design's "Move".
    FData.TblTree.First();
    options.MoveSources = FData.TblTree.IsEmpty() || !FieldBool(FData.TblTree.FieldByName("CopyMode"));
  }
  pictures::TPictureAdder adder(FData.tblPictures, FArchive);
  pictures::TAddOutcome outcome;
  TfrmAdding& window = Adding();
  const bool ran = Guard().Run(window, [&] {
    outcome = adder.AddFiles(
        Files, options,
        [&](const QString& File) {
          // Asked when a file is announced, so a cancel takes effect between files; the exception
          // leaves the adder's loop and ends the operation.
          if (window.Cancelled()) throw EOperationCancelled();
          window.ShowOperation(QStringLiteral("File add"), File);
        },
        window.StreamCallback());
  });
  // Hidden before the result is looked at, so the window also goes away when the operation did not
  // run through, and does not stand beside the message below.
  window.hide();
  if (!ran) return 0;
  ActRefreshImagesExecute();
  if (!outcome.Problems.isEmpty())
    FDialogs.MessageDlg(outcome.Problems.join(QLatin1Char('\n')), TMsgDlgType::mtWarning, kv::ui::mbOK);
  return outcome.Added;
}

void TPicturesView::ActOpenfileExecute() {
  kv::ui::TFileDialogOptions options;
  options.Caption = QStringLiteral("Open");
  options.Filter = PictureFilter();
  // The dialog starts from the file chosen last time. FChosenFile changes only after the dialog is
  // accepted, so cancelling keeps the earlier choice.
  QString file = FChosenFile;
  if (!FDialogs.OpenFileDialog(options, file)) return;
  FChosenFile = file;
  // The slot runs directly, within this call, and reads FChosenFile, which is why the member is
  // set first.
  ActAddFiles->trigger();
}

void TPicturesView::ActAddFilesExecute() {
  if (!FChosenFile.isEmpty()) AddFiles({FChosenFile});
}

// ---- one picture --------------------------------------------------------------------------------

bool TPicturesView::LocateCurrent() {
  TZYRDataSet& q = FData.ZYRQuery3;
  if (!q.GetActive() || q.IsEmpty()) return false;
  // Carries the position over by PictureID, because the query and the table are separate datasets
  // with cursors of their own. False also covers a picture whose row has gone since the query was
  // opened.
  return LocateInt(FData.tblPictures, "PictureID", q.FieldByName("PictureID").GetAsLargeInt());
}

void TPicturesView::ImageDBView1Click() {
  // Sent before the check for rows, so a click in an empty grid still brings up the tool bar.
  emit ToolBarWanted();
  TZYRDataSet& q = FData.ZYRQuery3;
  if (!q.GetActive() || q.IsEmpty()) return;
  StatusPanels[0]->setText(FieldString(q.FieldByName("FilenameOnly")));
  StatusPanels[1]->setText(FieldString(q.FieldByName("FileSize")));
  auto& date = q.FieldByName("CreateDate");
  StatusPanels[2]->setText(date.IsNull() ? QString()
                                         : FromDateTime(date.GetAsDateTime()).toString(QStringLiteral("dd/MM/yyyy")));
  StatusPanels[3]->setText(QString::number(q.FieldByName("PictureID").GetAsLargeInt()));
}

void TPicturesView::LargeView() {
  if (!LocateCurrent()) return;
  // During an export the large view gets no archive, because the worker is using it.
  BigPicture->Execute(FDialogs, Exporting() ? nullptr : FArchive);
  DBCtrlGrid1->viewport()->update();
}

void TPicturesView::Note() {
  if (!LocateCurrent()) return;
  PictureNotes->Execute(FDialogs);
}

void TPicturesView::DeleteImage() {
  if (LocateCurrent()) {
    const QString name = FieldString(FData.tblPictures.FieldByName("FilenameOnly"));
    if (FDialogs.MessageDlg(QStringLiteral("Are you sure you want to delete ") + name + QStringLiteral("?"),
                            TMsgDlgType::mtConfirmation, kv::ui::mbYes | kv::ui::mbNo) == TModalResult::mrYes)
      FData.tblPictures.Delete();
  }
  // Reopening with the text of the last OpenQuery reads the rows afresh and keeps order and
  // picture column. It happens after a "No" too, and when the picture was not found, in which case
  // a stale row drops out of the list.
  FData.ZYRQuery3.Close();
  if (FNodeID) FData.ZYRQuery3.Open();
}

// ---- export -------------------------------------------------------------------------------------

void TPicturesView::ActSaveFileExecute() {
  // One export at a time: Exporter and the file-add window serve a single job.
  if (Exporting() || !LocateCurrent()) return;
  TZYRDataSet& row = FData.tblPictures;
  const QString fileName = FieldString(row.FieldByName("Filename"));
  kv::ui::TFileDialogOptions options;
  options.Caption = QStringLiteral("Save As");
  // The dialog opens in the folder of the previous export and suggests the picture's own file
  // name.
  if (!FLastExport.isEmpty()) options.InitialDir = QFileInfo(FLastExport).absolutePath();
  QString target = fileName;
  if (!FDialogs.SaveFileDialog(options, target)) return;
  if (QFileInfo::exists(target)) {
    if (FDialogs.MessageDlg(QStringLiteral("Are you sure you want to override ") + target + QStringLiteral("?"),
                            TMsgDlgType::mtConfirmation, kv::ui::mbYes | kv::ui::mbNo) != TModalResult::mrYes)
      return;
    if (!pictures::TargetReplaceable(target)) {
      FDialogs.MessageDlg(QStringLiteral("File in use, could not override!"), TMsgDlgType::mtError, kv::ui::mbOK);
      return;
    }
  }
  FLastExport = target;
  if (FlatCheckBox1->isChecked()) {
    // Path and archive are worked out here, on the user interface's thread, so that the job needs
    // neither the dataset nor the view's members.
    const std::string path = pictures::ArchivePath(row.FieldByName("NodeID").GetAsLargeInt(), fileName);
    kv::archive::TParcelon* archive = FArchive;
    if (!archive) return;
    Adding().ShowOperation(QStringLiteral("Exporting file"), QString::fromStdString(path));
    Adding().Label1->setText(QString::fromStdString(path));
    Adding().show();
    // Captured by value, because this method returns while the job is still running and its locals
    // are gone by then. ExportFinished hides the window when the worker reports the end.
    Exporter->Start([archive, path, target](const TWorker::TReport& Report) {
      try {
        // Adding 0.5 before the cut to int rounds to the nearest percent: 41.6 becomes 42.1 and is
        // reported as 42.
        pictures::ExportArchiveCopy(*archive, path, target, [&](double P) { Report(int(P + 0.5)); });
      } catch (const kv::archive::EKBXException& e) {
        // Passed on as a runtime_error with the kind of exception in front, so the text still
        // tells that the archive was the cause.
        throw std::runtime_error(std::string("EKBXException: ") + e.what());
      }
    });
    return;
  }
  // Kept only in the database: written from its row here.
  const bool thumb = FieldBool(row.FieldByName("DisplayThumbnail"));
  // Runs in place without the worker, so an error from reading the row or writing the file is
  // shown right here.
  try {
    pictures::WriteFileReplacing(target, FieldData(row.FieldByName(thumb ? "ImageFile" : "ThumbNail")));
  } catch (const std::exception& e) {
    FDialogs.MessageDlg(QString::fromStdString(e.what()), TMsgDlgType::mtError, kv::ui::mbOK);
  }
}

void TPicturesView::ExportFinished() {
  // The export put the archive path into this label; the adding operation shares the window and
  // needs its usual text back.
  Adding().Label1->setText(QStringLiteral("Adding file......"));
  Adding().hide();
}

}  // namespace kv::organizer
