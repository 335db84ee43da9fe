/*
 * Runs SQL text through a local SQL processor and exposes a resulting cursor as a data set.
 * Changing the text disconnects the query and parses its parameters again; Execute then prepares
 * on demand, fills unbound parameters from the master data set, copies them all to the processor
 * and runs it. The processor lives as long as the query is prepared, and the cursor must be let go
 * before it. A master's notifications close and reopen an active query so that it follows the
 * current record.
 */
#include "engine/sql/query/ZYRQuery.h"

#include <limits>
#include <stdexcept>

#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/statements/ZYRLocalSQLProcessor.h"

namespace kv::engine::sql {

// ---- the master link

TZYRQueryDataLink::~TZYRQueryDataLink() { SetDataSource(nullptr); }

void TZYRQueryDataLink::SetDataSource(TZYRDataSet* Source) {
  if (Source == FDataSource) return;
  if (FDataSource != nullptr) FDataSource->RemoveObserver(*this);
  FDataSource = Source;
  if (FDataSource != nullptr) FDataSource->AddObserver(*this);
}

void TZYRQueryDataLink::ActiveChanged(TZYRDataSet&) {
  if (FQuery.GetActive()) FQuery.RefreshParams();
}

void TZYRQueryDataLink::RecordChanged(TZYRDataSet&, TZYRField* Field) {
  // Only a notification without a field reopens the query; a change to a single field of the
  // master does not.
  if (Field == nullptr && FQuery.GetActive()) FQuery.RefreshParams();
}

// Pending edits in this query are posted when the master asks for browse mode.
void TZYRQueryDataLink::CheckBrowseMode(TZYRDataSet&) {
  const TZYRDataSetState s = FQuery.GetState();
  if (s == TZYRDataSetState::Edit || s == TZYRDataSetState::Insert) FQuery.Post();
}

// ---- the component

TZYRQuery::TZYRQuery(TZYREngine& Engine) : TZYRDataSet(Engine) {}

TZYRQuery::~TZYRQuery() {
  NotifyDestroying();
  try {
    Disconnect();
  } catch (...) {
    // A destructor never raises; the data set lets go of the rest.
  }
  FDataLink.SetDataSource(nullptr);
}

void TZYRQuery::SetSQL(const std::vector<std::string>& Lines) {
  // Setting identical lines keeps the prepared statement and any open result.
  if (Lines == FSQL) return;
  Disconnect();
  FSQL = Lines;
  QueryChanged();
}

void TZYRQuery::SetSQLText(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(start, end - start);
    // Windows line ends lose their carriage return: "a\r\nb\n" gives a and b, and the final
    // newline adds no empty third line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  SetSQL(lines);
}

std::string TZYRQuery::GetSQLText() const {
  std::string text;
  for (size_t i = 0; i < FSQL.size(); ++i) {
    if (i != 0) text += '\n';
    text += FSQL[i];
  }
  return text;
}

void TZYRQuery::QueryChanged() {
  Disconnect();
  // Without parameter checking the text is kept as it is and FParams is left alone, so colons in
  // it create nothing.
  if (!FParamCheck) {
    FParsedText = GetSQLText();
    return;
  }
  TZYRParams fresh;
  FParsedText = fresh.ParseSQL(GetSQLText(), true);
  // Names that occur in both the old and the new text keep their type, value and bound flag; names
  // gone from the text are dropped.
  fresh.AssignValues(FParams);
  FParams = fresh;
}

void TZYRQuery::SetDataSource(TZYRDataSet* Source) {
  // A loop of masters and details would have each refresh set off the next without end.
  if (IsReachedFrom(Source)) DatabaseError("Circular datalinks are not allowed");
  FDataLink.SetDataSource(Source);
}

void TZYRQuery::GetDetailLinkFields(std::vector<TZYRField*>& MasterFields, std::vector<TZYRField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TZYRDataSet* master = GetDataSource();
  if (master == nullptr) return;
  for (int32_t i = 0; i < FParams.GetCount(); ++i) {
    const std::string& name = FParams.GetItem(i).GetName();
    if (TZYRField* m = master->FindField(name)) {
      MasterFields.push_back(m);
      if (TZYRField* d = FindField(name)) DetailFields.push_back(d);
    }
  }
}

// ---- preparing

void TZYRQuery::Prepare() {
  // Mask 2 is flag 1, the one set on the next line. Remembering it means a failed call clears the
  // flag only if this call set it, not one held from an earlier Prepare.
  const bool held = (GetDBFlags() & 2u) != 0;
  SetDBFlag(1, true);
  try {
    SetPrepared(true);
  } catch (...) {
    // A failed preparation holds nothing.
    if (!held) SetDBFlag(1, false);
    throw;
  }
}

void TZYRQuery::UnPrepare() {
  SetPrepared(false);
  SetDBFlag(1, false);
}

void TZYRQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TZYRQuery::SetDBFlag(int Flag, bool Value) {
  // Clearing the last remaining flag also releases the statement. With flag 2 alone the flags are
  // 4, equal to 1 << 2, so it is unprepared; if Prepare also holds flag 1 they are 6 and the
  // statement survives.
  if (!Value && GetDBFlags() == uint16_t(1u << Flag)) SetPrepared(false);
  TZYRDataSet::SetDBFlag(Flag, Value);
}

void TZYRQuery::SetPrepared(bool Value) {
  if (GetCursor() != nullptr) {
    if (Value) throw EZYRException(30141, "Cannot perform this operation on an open dataset");
    // The result goes with the processor: the data set lets go of it first.
    Close();
  }
  if (FPrepared == Value) return;
  if (Value) {
    FRowsAffected = -1;
    // Assumed until Execute has run and reports whether there was a cursor.
    FNoCursor = true;
    const std::string text = GetSQLText();
    if (text.size() < 2) throw EZYRException(30142, "No SQL statement available");
    CreateProcessor(text);
  } else {
    // The count has to be read before the processor is destroyed, as GetRowsAffected answers from
    // FRowsAffected afterwards. A count outside the 32-bit range is stored as -1.
    if (FNoCursor && FProcessor) {
      const int64_t rows = FProcessor->GetAffectedRows();
      FRowsAffected = rows < std::numeric_limits<int32_t>::min() || rows > std::numeric_limits<int32_t>::max()
                          ? -1
                          : int32_t(rows);
    }
    SetExternalCursor(nullptr);
    FProcessor.reset();
  }
  // Reached only when nothing above threw, so a failed preparation leaves the query unprepared.
  FPrepared = Value;
}

void TZYRQuery::CreateProcessor(const std::string& Text) {
  TZYRDatabase* database = GetDatabase();
  if (database != nullptr && !database->GetLocalDatabase() && !GetInMemory())
    DatabaseError("Error - SQL processor is switched off by compiler directives");
  // Configured in a local and stored last, so an exception during setup does not leave a
  // half-configured processor in FProcessor.
  auto processor = std::make_unique<TZYRLocalSQLProcessor>(*this);
  processor->SetStatementTable(FStatementTable);
  processor->SetRequestLive(FRequestLive);
  processor->SetInMemory(GetInMemory());
  processor->SetSQL(Text.c_str());
  FProcessor = std::move(processor);
}

const TZYRSQLParams* TZYRQuery::GetSQLParams() const { return FProcessor ? FProcessor->GetSQLParams() : nullptr; }

// ---- running

TZYRLocalCursor* TZYRQuery::Execute(bool Open) {
  if (FSQL.empty()) throw EZYRException(20034, "No SQL statement available");
  TZYRDatabase* database = GetDatabase();
  if (database != nullptr && database->DoBeforeExecuteSQL(*this))
    DatabaseError("Execute SQL script is blocked by database event");
  // Does nothing when already prepared, but raises 30141 if a cursor is still open. It comes after
  // the event so that a blocked script is not prepared.
  SetPrepared(true);
  // Must come before RunProcessor, which copies FParams as they stand.
  if (GetDataSource() != nullptr) SetParamsFromMaster();
  TZYRLocalCursor* result = RunProcessor(Open);
  if (database != nullptr) database->DoAfterExecuteSQL(*this);
  FNoCursor = result == nullptr;
  return result;
}

TZYRLocalCursor* TZYRQuery::RunProcessor(bool Open) {
  TZYRSQLParams& target = *FProcessor->GetSQLParams();
  // A prepared query can run repeatedly; without this, each run would add its parameters to those
  // of the previous one.
  target.Clear();
  for (int32_t i = 0; i < FParams.GetCount(); ++i) {
    const TZYRParam& p = FParams.GetItem(i);
    TZYRSQLParam& value = *target.AddParam();
    value.SetName(p.GetName());
    // A null parameter is still added under its name, just without a value.
    if (p.IsNull()) continue;
    if (p.GetDataType() == ftBlob || p.GetDataType() == ftGraphic) {
      // BLOB bytes are passed with an explicit length, so embedded zero bytes do not end them.
      const std::string bytes = p.GetAsString();
      value.SetBuffer(bytes.data(), int32_t(bytes.size()), true, bftBLOB);
      continue;
    }
    // Called only for its type check; the result is not used.
    FieldTypeToAdvancedType(p.GetDataType());  // 30289 for a type the engine lacks
    value.SetAsVariant(p.GetValue());
  }
  if (!Open) {
    FProcessor->ExecSQL();
    return nullptr;
  }
  TZYRLocalCursor* cursor = FProcessor->Execute();
  if (cursor != nullptr) {
    cursor->SetKeepVisibleFieldDefs(true);
    SetExternalCursor(cursor);
    // A read-only database gives no editable result, whatever the statement made.
    const TZYRDatabase* database = GetDatabase();
    SetReadOnly(FProcessor->GetReadOnlyResult() || (database != nullptr && database->GetReadOnly()));
  }
  return cursor;
}

void TZYRQuery::DestroyHandle() {
  TZYRDataSet::DestroyHandle();
  SetExternalCursor(nullptr);
}

void TZYRQuery::ExecSQL() {
  if (GetActive()) DatabaseError("Cannot perform this operation on an open dataset");
  // Flag 2 is held for the length of the run. Clearing it through SetDBFlag releases a statement
  // prepared just for this call, and the error path does the same before rethrowing.
  SetDBFlag(2, true);
  try {
    Execute(false);
  } catch (...) {
    SetDBFlag(2, false);
    throw;
  }
  SetDBFlag(2, false);
}

int32_t TZYRQuery::GetRowsAffected() const {
  // After unpreparing, the count saved by SetPrepared is returned, where -1 may stand for one that
  // did not fit. While prepared, the processor is asked directly and such a count raises an error
  // instead.
  if (!FPrepared) return FRowsAffected;
  const int64_t rows = FProcessor->GetAffectedRows();
  if (rows < std::numeric_limits<int32_t>::min() || rows > std::numeric_limits<int32_t>::max())
    throw std::out_of_range("Range check error");
  return int32_t(rows);
}

// ---- the master

void TZYRQuery::SetParamsFromMaster() {
  TZYRDataSet* master = GetDataSource();
  if (master == nullptr) return;
  for (int32_t i = 0; i < FParams.GetCount(); ++i) {
    TZYRParam& p = FParams.GetItem(i);
    // A value the application set takes precedence over the master's field of the same name.
    if (p.GetBound()) continue;
    p.AssignField(master->FieldByName(p.GetName()));
    p.SetBound(false);
  }
}

void TZYRQuery::RefreshParams() {
  TZYRDataSet* master = GetDataSource();
  // With no active master, or one still in SetKey state, there is no current record to follow, so
  // the present result stays open.
  if (master == nullptr || !master->GetActive() || master->GetState() == TZYRDataSetState::SetKey) return;
  Close();
  Open();
}

}  // namespace kv::engine::sql
