/*
 * Opens one table, publishes its columns as operator fields and later turns it into the
 * statement's result. BuildResult either hands over the open table itself, with filter and
 * projection applied, or copies its rows into a temporary table. FSource points at the table being
 * read: it is first owned as FResultTable, then as FSourceOwned during a copy, and is nil once the
 * copy is complete. A batch opened on the source has to end before that table is released.
 */
#include "engine/sql/operators/ZYRAOTable.h"

#include <unordered_set>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

TZYRAOTable::TZYRAOTable(TZYREngine& Engine, const std::string& DatabaseName, const std::string& SessionName,
                         const std::string& TableName, const std::string& TableAlias, bool LiveRequested,
                         bool InMemory, std::string_view Password)
    : TZYRAO(Engine, nullptr, nullptr, TableName, TableAlias) {
  // Not owning: the base class created this table and keeps it as the result table.
  FSource = FResultTable.get();
  FIsTableLeaf = true;
  FLiveRequested = LiveRequested;
  TZYRTable& table = *FSource;
  table.SetDatabaseName(DatabaseName);
  table.SetSessionName(SessionName);
  table.SetTableName(TableName);
  table.SetInMemory(InMemory);
  // Opening an in-memory table that does not exist would create it.
  if (InMemory && !table.GetExists()) throw EZYRException::CreateFmt(11505, "Table '%s' does not exist", TableName);
  // Has to come before the columns are read, since the field definitions come from the cursor of
  // the open table.
  OpenSource(Password);
  const TZYRFieldDefs& columns = table.GetCursor()->GetFieldDefs();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TZYRFieldDef& column = *columns.GetItem(i);
    TZYRFieldLink f;
    f.Name = column.GetName();
    f.TableName = FTableName;
    f.TableAlias = FTableAlias;
    f.DataType = column.GetAdvancedType();
    f.Size = column.GetSize();
    f.BLOBCompressionAlgorithm = column.GetBLOBCompressionAlgorithm();
    f.BLOBCompressionMode = column.GetBLOBCompressionMode();
    f.BLOBBlockSize = column.GetBLOBBlockSize();
    f.SourceDataSet = &table;
    // Operator field i starts as column i. BuildResult later takes a higher field count than the
    // table's as a sign of fields the table cannot supply.
    f.SourceFieldNo = i;
    AddField(std::move(f));
  }
}

namespace {

[[noreturn]] void InvalidKey(const TZYRDatabase& Database) {
  throw EZYRException::CreateFmt(10712, "Error opening database file '%s', invalid encryption key",
                                 Database.GetDatabaseFileName());
}

}  // namespace

// The password is lent to the database component only when that is not yet connected. From then on
// a non-nil database means its password was replaced and must be put back on success and on
// failure alike.
void TZYRAOTable::OpenSource(std::string_view Password) {
  TZYRTable& table = *FSource;
  TZYRDatabase* database = nullptr;
  kv::crypto::SecureString saved;  // the component's own password, put back after the open
  if (!Password.empty() && !table.GetInMemory()) {
    TZYRSession& session = FEngine.GetSessionList().GetSession(table.GetSessionName());
    database = session.FindDatabase(table.GetDatabaseName());
    if (database != nullptr && database->GetConnected()) {
      // Opened already: the password must be the one it was opened with.
      const TZYRCryptoInfo& crypto = database->GetHandle()->GetCryptoInfo();
      // A connected database without encryption accepts any password given here.
      if (crypto.CryptoAlgorithm != craNone && crypto.Password.View() != Password) InvalidKey(*database);
      // Nothing was changed on the component, so there is nothing to restore after the open.
      database = nullptr;
    } else if (database != nullptr) {
      saved = database->GetCryptoParams().GetPassword();
      database->GetCryptoParams().SetPassword(Password);
    }
  }
  try {
    table.Open();
  } catch (const std::exception&) {
    int32_t cause = 0;
    if (database != nullptr) {
      // The session's last open error tells a wrong key from other failures, as the exception
      // caught here is not examined.
      cause = FEngine.GetSessionList().GetSession(table.GetSessionName()).GetLastOpenErrorCode();
      database->GetCryptoParams().SetPassword(saved.View());
    }
    // The cause can be nonzero only when database is set, so the dereference is valid. Every other
    // failure becomes 10303.
    if (cause == 10712) InvalidKey(*database);
    throw EZYRException::CreateFmt(10303, "Cannot open table %s, InMemory = %d", FTableName,
                                   table.GetInMemory() ? 1 : 0);
  }
  // The connection keeps its key until it closes; the component forgets the
  // statement's password, so a later statement without it cannot reopen.
  if (database != nullptr) database->GetCryptoParams().SetPassword(saved.View());
}

// Runs before the members and the base are destroyed, so FSource still points at a live table. An
// exception leaving a destructor would end the program.
TZYRAOTable::~TZYRAOTable() {
  try {
    EndBatch();
  } catch (...) {
    // The table goes with the tree; a batch it cannot end is ended by its close.
  }
}

// Repeated calls open one batch. In-memory and temporary tables get none, nor does a leaf whose
// source is gone after a copy.
void TZYRAOTable::BeginBatch() {
  if (FInBatch || FSource == nullptr || FSource->GetInMemory() || FSource->GetTemporary()) return;
  FSource->BeginBatch();
  // Set after the call, so a batch that failed to start is not ended later.
  FInBatch = true;
}

void TZYRAOTable::EndBatch() {
  if (!FInBatch) return;
  // Cleared first, so an end that throws is not tried again by the destructor.
  FInBatch = false;
  FSource->EndBatch();
}

// The first successful call does the work and later ones return at once. FResultBuilt is set last,
// so it stays false when building throws.
void TZYRAOTable::BuildResult() {
  if (FResultBuilt) return;
  TZYRTable& source = *FSource;
  // Three reasons to copy before ordering is considered: more operator fields than table columns
  // (6 against 5, say), DISTINCT, or a cursor wanted for a query that is not live.
  bool copy = source.GetFieldCount() < GetFieldCount() || FHasDistinct || (FCursorWanted && !FLiveRequested);
  bool sourceIndexFound = false;
  if (FOrder) {
    const std::string index =
        source.GetCursor()->GetIndexNameForFields(FOrder->FieldNames, FOrder->Directions, FOrder->Cases);
    source.SetIndexName(index);
    sourceIndexFound = !index.empty();
    // Without an index on the source the order has to come from an index on the copy.
    copy = copy || !sourceIndexFound;
  }
  // Sub-queries run now, not from inside the cursor's scan of this table.
  if (FCondition) FCondition->RunSubQueries();
  // DISTINCT can compare neighbouring rows only when the source is read in the order of its
  // fields, so SortedRead needs both DISTINCT and a source index.
  if (copy)
    CopySource(FHasDistinct && sourceIndexFound, sourceIndexFound);
  else
    HandOverSource();
  FResultBuilt = true;
}

void TZYRAOTable::HandOverSource() {
  TZYRTable& source = *FSource;
  // The condition moves into the cursor, and FCondition is empty from here on.
  if (FCondition) source.SetFilterExpression(std::move(FCondition));
  if (FSelectedFields.Count() > 0) {
    std::vector<std::string> names, displayNames;
    for (int64_t k = 0; k < FSelectedFields.Count(); ++k) {
      const int32_t no = FSelectedFields[k];
      const TZYRFieldLink& f = FFields[static_cast<size_t>(no)];
      if (f.Hidden)
        throw EZYRException::CreateFmt(
            11498, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
            FTableName, f.Name, f.DisplayName, no);
      if (f.DisplayName.empty())
        throw EZYRException::CreateFmt(
            11500, "Error - empty field display name, table name = %s, field name = %s, field no = %d", FTableName,
            f.Name, no);
      names.push_back(f.Name);
      displayNames.push_back(f.DisplayName);
    }
    // Two selected columns may share a display name. The list of source names is left alone, and
    // both lists must keep the same order because they are paired by position.
    MakeUniqueDisplayNames(displayNames);
    source.First();
    source.Reopen(names, displayNames);
  }
  // The query's cursor outlives the statement; a parent reads this table
  // next, inside the statement's batch, which ends when the parent frees
  // this leaf.
  if (FCursorWanted) EndBatch();
}

void TZYRAOTable::CopySource(bool SortedRead, bool SourceIndexFound) {
  FLiveRequested = false;
  // Only ownership moves, not the table object, so FSource stays valid while a new table takes its
  // place as the result.
  FSourceOwned = std::move(FResultTable);
  FResultTable = std::make_unique<TZYRTable>(FEngine);
  try {
    TZYRTable& source = *FSource;
    TZYRTable& result = *FResultTable;
    std::vector<std::string> names, displayNames;
    BuildResultFieldDefs(result, names, displayNames);
    SetUpTemporaryTable(result);
    // The index has to be defined before CreateTable, which builds the table from these
    // definitions.
    if (FOrder && !SourceIndexFound) AddResultIndex(result);
    result.CreateTable();
    result.Open();
    // DISTINCT: the fields compared (the order fields) and their result columns.
    std::vector<int32_t> keyFields, keyColumns;
    // DISTINCT takes its compared fields from the order, so FOrder must be set whenever
    // FHasDistinct is.
    if (FHasDistinct) {
      for (const std::string& name : FOrder->FieldNames) {
        const int32_t no = FindVisibleField(name);
        if (no < 0) throw EZYRException::CreateFmt(11387, "Cannot find field %s", name);
        int32_t column = 0;
        // Hidden fields have no column in the result, so the column is the number of visible
        // fields before this one. With A, hidden B and C, field 2 (C) is column 1.
        for (int32_t i = 0; i < no; ++i) column += FFields[static_cast<size_t>(i)].Hidden ? 0 : 1;
        keyFields.push_back(no);
        keyColumns.push_back(column);
      }
      // Without sorted input each row is looked up in the result, which needs its index selected
      // before the first insert.
      if (!SortedRead) SelectSingleIndex(result, 11386);
    }
    // The condition filters the source's cursor, which may use an index for it.
    if (FCondition) source.SetFilterExpression(std::move(FCondition));
    const bool byBytes = FHasDistinct && AnyLargeObject(keyFields);
    std::unordered_set<std::string> seen;  // byBytes: the rows kept
    std::vector<std::unique_ptr<TZYRVariant>> previous;
    for (size_t k = 0; k < keyFields.size(); ++k) previous.push_back(std::make_unique<TZYRVariant>());
    TZYRVariant value;
    bool any = false;
    for (source.First(); !source.GetEof(); source.Next()) {
      if (FHasDistinct) {
        // NULLs are equal here as in the key look-up: a repeated NULL is a duplicate.
        bool duplicate = any;
        if (byBytes) {
          // The insert fails when the same bytes were kept before. The bytes of each kept row stay
          // in memory until the copy ends.
          duplicate = !seen.insert(RowBytes(keyFields)).second;
        } else if (SortedRead) {
          // Goes on after a difference, because previous must take over all key values of this
          // row. After (1, 2), a row (1, 3) differs in the second field and leaves previous as (1,
          // 3).
          for (size_t k = 0; k < keyFields.size(); ++k) {
            GetFieldValue(value, keyFields[k], true, true);
            if (duplicate && value.Compare(*previous[k], false, false, false) != 0) duplicate = false;
            previous[k]->Assign(value);
            value.Clear();
          }
        } else if (duplicate) {
          // Searches all rows kept so far, as equal rows need not be neighbours here. The first
          // row skips this, since the result is still empty.
          result.SetKey();
          for (size_t k = 0; k < keyFields.size(); ++k) {
            GetFieldValue(value, keyFields[k], true, true);
            result.SetFieldValue(result.GetField(keyColumns[k]), value);
            value.Clear();
          }
          duplicate = result.GotoKey();
        }
        if (duplicate) continue;
      }
      InsertRow(result);
      any = true;
    }
    // The index first: choosing it reads the table's definitions again.
    if (!FHasDistinct && FUseResultIndex && FOrder && !SourceIndexFound) SelectSingleIndex(result, 11385);
    // Fields are linked to the result only after the loop, which still reads them from the source.
    if (FSelectedFields.Count() > 0)
      ApplyProjection(result, names, displayNames);
    else
      RelinkFieldsToResult();
  } catch (...) {
    // Puts the source back as the result table and drops the unfinished copy, so FSource again
    // points at a table the base owns.
    FResultTable = std::move(FSourceOwned);
    throw;
  }
  // Must come before the two lines that follow: it reaches the cursor through FSource, and the
  // reset destroys that table.
  EndBatch();
  FSource = nullptr;
  FSourceOwned.reset();
  FCondition.reset();
  FCopied = true;
}

}  // namespace kv::engine::sql
