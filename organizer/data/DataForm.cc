/*
 * Wires one database component to the tables, queries and data sources around it, all sharing one
 * database and session name. The constructor only configures; the file is reached later, through
 * CreateCollection for a new one, then OpenTables, which uses the file name already set on the
 * component. Engine callbacks come back through lambdas into the handlers further down, which emit
 * signals or pass progress to the window, if there is one, and take its answer as the Abort flag.
 */
#include "organizer/data/DataForm.h"

#include <QAction>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/services/ZYREngine.h"
#include "organizer/data/CreateTablesScript.h"
#include "organizer/windows/ProgressCancel.h"
#include "platform/os/FileHandle.h"

namespace kv::organizer {

using namespace kv::engine::sql;
using kv::engine::EZYRException;

namespace {

// The engine's "cannot open file" error: another handle's share mode, a
// missing right, a bad path ... all give it.
constexpr int32_t kCannotOpenFile = 30364;

// Another handle holds File so that an exclusive open is refused.
bool HeldByAnotherHandle(const std::string& File) {
  // Asking for no sharing gives a share violation while another handle has the file open for
  // reading or writing. A missing file or right gives a different error, so the answer is then
  // false; OpenExisting keeps the probe from creating the file.
  os::FileHandle probe;
  return probe.Open(File, os::FileHandle::Access::Read, os::FileHandle::Share::None,
                    os::FileHandle::Disposition::OpenExisting) == os::FileHandle::kErrShareViolation;
}

}  // namespace

// Member order matters at the end of the run: the data sources are declared after the data sets,
// and those after the database, so destruction in reverse order removes a source before its data
// set and the database after both.
TDataForm::TDataForm(TZYREngine& Engine, QObject* Parent)
    : QObject(Parent),
      ZYRDatabase1(Engine),
      TblNodeData(Engine),
      TblTree(Engine),
      tblType(Engine),
      TblFiles(Engine),
      tblPictures(Engine),
      TblTreeBuild(Engine),
      ZYRQuery1(Engine),
      ZYRQuery2(Engine),
      ZYRQuery3(Engine),
      ZYRQuerycleargrid(Engine),
      CreateTables(Engine),
      ZYRQBuldTree(Engine),
      ZYRQMaintainTree(Engine),
      ZYRQ_rebuildNode(Engine),
      ActChangePassword(new QAction(this)),
      FEngine(Engine) {
  SetUpDatabase();

  SetUpTable(TblNodeData, kNodeData, "IDXNode");
  SetUpTable(TblTree, kTreeview, "");
  SetUpTable(tblType, kNodeTypes, "IDXType");
  SetUpTable(TblFiles, kNodeFiles, "IDXFileID");
  SetUpTable(tblPictures, kNodePictures, "FKImageid");
  SetUpTable(TblTreeBuild, kRebuildTree, "");
  TblNodeData.BeforePost = [this](TZYRDataSet&) { TblNodeDataBeforePost(); };

  SetUpQuery(ZYRQuery1, true,
             "SELECT FileID, NodeID, Filename, FileSize, CreateDate, SavedDate, FilenameOnly   FROM NodeFiles where "
             "NodeID = 91;");
  SetUpQuery(ZYRQuery2, true, "select NodeID from NodeData\norder by NodeID");
  SetUpQuery(ZYRQuery3, true,
             "SELECT PictureID, NodeID, Filename, FileSize, CreateDate, SavedDate, FilenameOnly, Notes,\n"
             "ThumbNail as Image, DisplayThumbnail\nFROM NodePictures\nORDER BY CreateDate");
  SetUpQuery(ZYRQuerycleargrid, false, "");
  // The script is only stored here; CreateCollection executes it once the new file is open.
  SetUpQuery(CreateTables, false, std::string(CreateTablesScript()));
  SetUpQuery(ZYRQBuldTree, true, "select * from RebuildTree where Type  = 'New' order by position");
  SetUpQuery(ZYRQMaintainTree, false, "");
  SetUpQuery(ZYRQ_rebuildNode, false, "");

  DSNodeData.SetDataSet(&TblNodeData);
  DSTree.SetDataSet(&TblTree);
  DSType.SetDataSet(&tblType);
  DSFiles.SetDataSet(&TblFiles);
  // The grid has the query as its data set while the picture views use tblPictures, so moving
  // through one does not move the other's current row.
  DSPictures.SetDataSet(&ZYRQuery3);
  DEEditPict.SetDataSet(&tblPictures);
  DataSource1.SetDataSet(&ZYRQuery2);
  DSTreeBuild.SetDataSet(&TblTreeBuild);
  connect(&DEEditPict, &binding::TDataSource::DataChange, this, [this] { DEEditPictDataChange(); });

  ActChangePassword->setObjectName("ActChangePassword");
  ActChangePassword->setText(tr("Change Password"));
}

TDataForm::~TDataForm() {
  // The data sets go before the component; each closes on its own, but the
  // database is told first so that nothing is written on the way out.
  try {
    // Done while the module is still whole, because disconnecting calls back into it; an error
    // must not leave a destructor.
    ZYRDatabase1.Close();
  } catch (...) {
  }
}

void TDataForm::SetUpDatabase() {
  TZYRDatabase& db = ZYRDatabase1;
  db.SetDatabaseName(kDatabaseName);
  db.SetSessionName(kSessionName);
  // Makes the open fail when another handle holds the file, the case OpenTables sorts out from
  // other failures.
  db.SetExclusive(true);
  TZYROptionsEditor& options = db.GetOptions();
  options.SetPageSize(65535);
  options.SetExtentPageCount(8);
  options.SetMaxSessionCount(2);
  options.SetRandomSearchRetryCount(10);
  db.GetLockParams().SetRetryCount(10);
  db.GetLockParams().SetDelay(500);
  TZYRCryptoParamsEditor& crypto = db.GetCryptoParams();
  crypto.SetCryptoAlgorithm(kv::engine::craNone);
  crypto.SetCryptoMode(kv::engine::acmCTS);
  crypto.SetKeySize(56);
  crypto.SetUseInitVector(false);
  TZYRBackupParamsEditor& backup = db.GetBackupParams();
  backup.SetCompressionAlgorithm(kv::engine::caPPM);
  backup.SetCompressionMode(9);
  backup.SetBlockSize(102400);
  backup.GetCryptoParams().SetCryptoAlgorithm(kv::engine::craNone);

  db.AfterConnect = [this](TZYRDatabase&) { ZYRDatabase1AfterConnect(); };
  db.AfterDisconnect = [this](TZYRDatabase&) { ZYRDatabase1AfterDisconnect(); };
  db.OnProgress = [this](TZYRDatabase&, double Percent, TZYRDatabaseOperation, bool& Abort) {
    ZYRDatabase1Progress(Percent, Abort);
  };
  db.OnTableProgress = [this](TZYRDatabase&, double Percent, uint8_t, const std::string& Table, bool& Abort) {
    ZYRDatabase1TableProgress(Table, Percent, Abort);
  };
}

void TDataForm::SetUpTable(TZYRTable& Table, const char* Name, const char* Index) {
  Table.SetDatabaseName(kDatabaseName);
  Table.SetSessionName(kSessionName);
  Table.SetTableName(Name);
  // An empty Index, as for Treeview and RebuildTree, sets no index name. The test reads the first
  // character, so Index must not be null.
  if (*Index) Table.SetIndexName(Index);
  Table.SetMemoryTableAllocBy(1000);
}

void TDataForm::SetUpQuery(TZYRQuery& Query, bool ReadOnly, const std::string& Text) {
  Query.SetDatabaseName(kDatabaseName);
  Query.SetSessionName(kSessionName);
  Query.SetReadOnly(ReadOnly);
  // Queries given an empty text here get their statement at run time.
  if (!Text.empty()) Query.SetSQLText(Text);
}

void TDataForm::CreateCollection(const std::string& FileName) {
  // The component may still be connected to another collection, so it is closed before its file
  // name changes. CreateDatabase stands outside the try block: when it fails, nothing is deleted.
  ZYRDatabase1.Close();
  ZYRDatabase1.SetDatabaseFileName(FileName);
  ZYRDatabase1.CreateDatabase();
  try {
    ZYRDatabase1.Open();
    CreateTables.ExecSQL();
  } catch (...) {
    // A collection without all its tables would open and fail later: the
    // half-made file goes.
    try {
      // The file is closed before it is deleted. An error in this cleanup is swallowed, so the
      // throw below still raises the one that stopped the script.
      ZYRDatabase1.Close();
      ZYRDatabase1.DeleteDatabase();
    } catch (...) {
    }
    throw;
  }
}

void TDataForm::OpenTables() {
  try {
    ZYRDatabase1.Open();
  } catch (const EZYRException& e) {
    const std::string& file = ZYRDatabase1.GetDatabaseFileName();
    // The error code alone does not prove that the file is in use, so the probe must agree;
    // otherwise the engine's own error goes on unchanged.
    if (e.NativeError() == kCannotOpenFile && HeldByAnotherHandle(file))
      throw EDataFormInUse("The collection " + file + " is in use by another program.");
    throw;
  }
  // The first table that fails to open ends the loop, and its error goes to the caller.
  for (TZYRTable* t : {&TblNodeData, &TblTree, &tblType, &TblFiles, &tblPictures, &TblTreeBuild}) t->Open();
}

void TDataForm::ZYRDatabase1AfterConnect() { emit ConnectionChanged(true); }

void TDataForm::ZYRDatabase1AfterDisconnect() {
  // Disconnecting also runs while windows go away: nothing it does may fail.
  try {
    emit ConnectionChanged(false);
  } catch (...) {
  }
}

void TDataForm::ZYRDatabase1Progress(double Percent, bool& Abort) {
  // The two progress handlers each store their own part and send both, so either call refreshes
  // the whole window: overall 10 after a table report of 40 sends 10, the table's name and 40.
  // Without a window Abort stays as the engine passed it.
  FOverall = Percent;
  if (FProgressWindow != nullptr)
    Abort = FProgressWindow->DatabaseProgress(FOverall, QString::fromStdString(FTableName), FTablePercent);
}

void TDataForm::ZYRDatabase1TableProgress(const std::string& TableName, double Percent, bool& Abort) {
  FTableName = TableName;
  FTablePercent = Percent;
  if (FProgressWindow != nullptr)
    Abort = FProgressWindow->DatabaseProgress(FOverall, QString::fromStdString(FTableName), FTablePercent);
}

void TDataForm::TblNodeDataBeforePost() {
  // Runs before the record is written, so the corrected value goes in with the same post. A value
  // of -3 becomes 1, while 0 and null stay as they are; a field the table lacks is skipped.
  for (const char* name : {"Picture_Row", "Picture_Col"}) {
    TZYRField* f = TblNodeData.FindField(name);
    if (f != nullptr && !f->IsNull() && f->GetAsInteger() < 0) f->SetAsInteger(1);
  }
}

void TDataForm::DEEditPictDataChange() { emit PicturesToolBarWanted(); }

}  // namespace kv::organizer
