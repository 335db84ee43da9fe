// TDataForm: the organizer's data module, made first at start-up and kept for
// the whole run. It owns the one database component through which the program
// reaches its collection, the six tables and the fixed queries of a
// collection, the data sources the views bind their controls to, and the
// handlers that report engine progress and connection state.
//
// The components are public members under the names the program's code uses
// everywhere (DataForm.TblNodeData, DataForm.DSFiles, ...). Windows do not
// reach into the handlers: they listen to the signals below and hand in the
// progress window.
//
// Exclusive access has one rule: the collection is always opened exclusively;
// a second program (or a second instance) gets EDataFormInUse.
#pragma once

#include <QObject>
#include <stdexcept>
#include <string>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/table/ZYRTable.h"
#include "organizer/binding/DataSource.h"

class QAction;

namespace kv::engine::sql {
class TZYREngine;
}

namespace kv::organizer {

class TFormProgressCancel;

// The collection is held by another program (or another instance).
class EDataFormInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TDataForm : public QObject {
  Q_OBJECT

 public:
  // The database name every table and query of the module uses.
  static constexpr const char* kDatabaseName = "OstravineDB";
  static constexpr const char* kSessionName = "Default";

  // Table and index names of a collection.
  static constexpr const char* kNodeData = "NodeData";
  static constexpr const char* kTreeview = "Treeview";
  static constexpr const char* kNodeTypes = "NodeTypes";
  static constexpr const char* kNodeFiles = "NodeFiles";
  static constexpr const char* kNodePictures = "NodePictures";
  static constexpr const char* kRebuildTree = "RebuildTree";

  explicit TDataForm(kv::engine::sql::TZYREngine& Engine, QObject* Parent = nullptr);
  ~TDataForm() override;

  kv::engine::sql::TZYREngine& Engine() const { return FEngine; }

  // ---- the database component, tables and queries -----------------------------------------------
  kv::engine::sql::TZYRDatabase ZYRDatabase1;

  kv::engine::sql::TZYRTable TblNodeData;   // NodeData, index IDXNode
  kv::engine::sql::TZYRTable TblTree;       // Treeview (the one settings row)
  kv::engine::sql::TZYRTable tblType;       // NodeTypes, index IDXType
  kv::engine::sql::TZYRTable TblFiles;      // NodeFiles, index IDXFileID
  kv::engine::sql::TZYRTable tblPictures;   // NodePictures, index FKImageid
  kv::engine::sql::TZYRTable TblTreeBuild;  // RebuildTree

  kv::engine::sql::TZYRQuery ZYRQuery1;          // the file list (text replaced at run time)
  kv::engine::sql::TZYRQuery ZYRQuery2;          // node identifiers for the big-picture window
  kv::engine::sql::TZYRQuery ZYRQuery3;          // the node's pictures (text replaced at run time)
  kv::engine::sql::TZYRQuery ZYRQuerycleargrid;  // clears a node's sheet (text set at run time)
  kv::engine::sql::TZYRQuery CreateTables;       // the schema script of a new collection
  kv::engine::sql::TZYRQuery ZYRQBuldTree;       // the current generation of the saved tree
  kv::engine::sql::TZYRQuery ZYRQMaintainTree;   // statements on the saved tree (set at run time)
  kv::engine::sql::TZYRQuery ZYRQ_rebuildNode;   // "Repair Nodes" statements (set at run time)

  // ---- data sources ----------------------------------------------------------------------------
  binding::TDataSource DSNodeData;   // TblNodeData: document editor, node properties
  binding::TDataSource DSTree;       // TblTree
  binding::TDataSource DSType;       // tblType: type list of the node properties
  binding::TDataSource DSFiles;      // TblFiles: file icon and file properties
  binding::TDataSource DSPictures;   // ZYRQuery3: the pictures grid
  binding::TDataSource DEEditPict;   // tblPictures: picture views and picture notes
  binding::TDataSource DataSource1;  // ZYRQuery2
  binding::TDataSource DSTreeBuild;  // TblTreeBuild

  // Changing the collection's password; the password window connects to it.
  QAction* ActChangePassword;

  // ---- collections -----------------------------------------------------------------------------
  // Creates the database file FileName with the component's settings,
  // connects and runs the schema script. Leaves the database connected, the
  // tables closed. When the script fails, the half-made file is removed and
  // the error raised.
  void CreateCollection(const std::string& FileName);
  // Opens NodeData, Treeview, NodeTypes, NodeFiles, NodePictures and
  // RebuildTree in this order (the first connects the database with
  // the file name set on ZYRDatabase1). A collection held by another program
  // raises EDataFormInUse.
  void OpenTables();

  // The progress window the progress handlers report to; none by default.
  void SetProgressWindow(TFormProgressCancel* Window) { FProgressWindow = Window; }

  // ---- handlers (public so tests and the main window can drive them) ---------------------------
  void ZYRDatabase1AfterConnect();
  void ZYRDatabase1AfterDisconnect();
  // Main gauge at Percent, message loop once; Abort is the window's Cancel.
  void ZYRDatabase1Progress(double Percent, bool& Abort);
  // Table gauge at Percent, the table line; Abort is the window's Cancel.
  void ZYRDatabase1TableProgress(const std::string& TableName, double Percent, bool& Abort);
  // A negative Picture_Row or Picture_Col becomes 1; the column limits do the rest.
  void TblNodeDataBeforePost();
  void DEEditPictDataChange();

 signals:
  // After connect (true) and after disconnect (false): the main window sets
  // its connection image (5 connected, 6 not) and enables or disables the tab
  // strip and the new-root, new-child and delete buttons.
  void ConnectionChanged(bool Connected);
  // The record of the picture views changed: the main window shows the
  // pictures tool bar and hides the sheet, document, node and files tool bars.
  void PicturesToolBarWanted();

 private:
  void SetUpDatabase();
  void SetUpTable(kv::engine::sql::TZYRTable& Table, const char* Name, const char* Index);
  void SetUpQuery(kv::engine::sql::TZYRQuery& Query, bool ReadOnly, const std::string& Text);

  kv::engine::sql::TZYREngine& FEngine;
  TFormProgressCancel* FProgressWindow = nullptr;  // not owned; may be null
  double FOverall = 0;                              // the main gauge's last percent
  double FTablePercent = 0;                         // the table gauge's last percent
  std::string FTableName;                           // the table line's last text
};

}  // namespace kv::organizer
