/*
 * Gives expressions a sub-query or an auto-increment lookup as an object that holds its own
 * database resources until it is destroyed. A sub-query wraps a complete query, which is
 * configured, bound to the outer parameters and opened inside the constructor, then walked by its
 * first column. The lookup object opens a database through the session and a cursor on it, and
 * gives both back in reverse order. A failure while either is being made reaches the caller as an
 * exception.
 */
#include "engine/sql/query/ZYRQueryExprEnvironment.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/expressions/nodes/ZYRExprNodeComparison.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/sql/session/ZYRSessionList.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine::sql {

namespace {

// The outer value of a parameter as the query's parameter takes it.
void AssignParam(TZYRParam& Target, const TZYRVariant& Value) {
  if (Value.IsNull()) {
    Target.Clear();
    return;
  }
  // The parameter takes the field type matching the value's own type, so the outer parameter's
  // declared type plays no part.
  const TFieldType type = AdvancedTypeToFieldType(BaseTypeToAdvancedType(Value.DataType()));
  if (Value.IsBLOB()) {
    Target.SetValue({}, type);
    Target.SetAsBlob(std::string(reinterpret_cast<const char*>(Value.Buffer()), size_t(Value.DataSize())));
    // The type is set again after the bytes, so it ends as the one derived above whatever
    // SetAsBlob leaves there.
    Target.SetDataType(type);
    return;
  }
  Target.SetValue(Value.GetAsVariant(), type);
}

class TSubQuery : public TZYRExprSubQuery {
 public:
  TSubQuery(TZYREngine& Engine, TZYRQueryExprEnvironment::TZYRStatementTable Table, const std::string& SQL,
            const TZYRExprContext& Context)
      : FQuery(Engine) {
    FQuery.SetStatementTable(Table);
    FQuery.SetSessionName(Context.SessionName);
    if (Context.InMemory)
      FQuery.SetInMemory(true);
    else
      FQuery.SetDatabaseName(Context.DatabaseName);
    // The text comes after session and database and before the parameters, because the loop below
    // walks the list this text gives.
    FQuery.SetSQLText(SQL);
    TZYRParams& params = FQuery.GetParams();
    for (int32_t i = 0; i < params.GetCount(); ++i) {
      const TZYRSQLParam* outer = Context.Params != nullptr ? Context.Params->FindParam(params.GetItem(i).GetName()) : nullptr;
      // A name the outer statement lacks is skipped, and that parameter stays unbound when the
      // query opens.
      if (outer != nullptr) AssignParam(params.GetItem(i), *outer);
    }
    FQuery.Open();
  }

  // After Close this runs the script again with the values bound in the constructor; the outer
  // parameters are not read again.
  void Open() override { FQuery.Open(); }
  void Close() override { FQuery.Close(); }
  bool First(TZYRVariant& Value) override {
    FQuery.First();
    return Read(Value);
  }
  bool Next(TZYRVariant& Value) override {
    FQuery.Next();
    return Read(Value);
  }
  // Scans from the first row on each call, so cost grows with the result and the query's position
  // moves. With rows 3, null, 5 and Value 5 it reads all three and returns true; an empty result
  // returns false at once.
  bool Locate(const TZYRVariant& Value) override {
    TZYRVariant row;
    for (bool more = First(row); more; more = Next(row)) {
      // Null matches null here, before the general comparison is asked.
      if (row.IsNull() && Value.IsNull()) return true;
      if (CompareValues(Value, row, true, true, false) == cmpEqual) return true;
    }
    return false;
  }
  uint8_t GetFirstColumnType() override { return FQuery.GetField(0).GetDataType(); }

 private:
  // At the end of the rows Value keeps its old content, so callers must test the result first.
  bool Read(TZYRVariant& Value) {
    if (FQuery.GetEof()) return false;
    FQuery.GetField(0).GetValue(Value);
    return true;
  }

  TZYRQuery FQuery;
};

class TAutoIncTable : public TZYRExprAutoIncTable {
 public:
  TAutoIncTable(TZYREngine& Engine, const std::string& TableName, const TZYRExprContext& Context)
      : FSession(Engine.GetSessionList().GetSession(Context.SessionName)) {
    const std::string name = Context.InMemory ? "MEMORY" : Context.DatabaseName;
    FDatabase = FSession.OpenDatabase(name);
    if (FDatabase == nullptr)
      throw EZYRException::CreateFmt(11245, "Cannot open database '%s': %s", name, FSession.GetLastOpenError());
    // A constructor that throws gets no destructor call, so the database just opened must be
    // handed back here.
    try {
      FCursor.SetSession(FDatabase->GetHandle().get());
      FCursor.SetTableName(TableName);
      FCursor.Open();
      FCursor.InitFieldDefs();
    } catch (...) {
      FSession.CloseDatabase(*FDatabase);
      throw;
    }
  }
  ~TAutoIncTable() override {
    try {
      // The cursor closes before its database; left to member destruction, it would go only after
      // CloseDatabase had run.
      FCursor.Close();
    } catch (...) {
      // The cursor lets go of its table in any case.
    }
    FSession.CloseDatabase(*FDatabase);
  }

  int32_t FindField(const std::string& FieldName, uint8_t& DataType) override {
    const TZYRFieldDefs& defs = FCursor.GetFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i)
      if (SameObjectName(defs.GetItem(i)->GetName(), FieldName)) {
        DataType = defs.GetItem(i)->GetAdvancedType();
        // The zero-based position in the definitions; when no name matches, -1 is returned and
        // DataType is untouched.
        return i;
      }
    return -1;
  }
  int64_t GetLastAutoIncValue(int32_t FieldNo) override { return FCursor.GetLastAutoIncValue(FieldNo); }

 private:
  TZYRSession& FSession;
  TZYRDatabase* FDatabase = nullptr;  // held through the session while the table is open
  TZYRLocalCursor FCursor;
};

}  // namespace

std::unique_ptr<TZYRExprSubQuery> TZYRQueryExprEnvironment::CreateSubQuery(const std::string& SQL,
                                                                           const TZYRExprContext& Context) {
  // FTable refers to the outer query's setting, so a table replaced there later still reaches
  // sub-queries made afterwards.
  return std::make_unique<TSubQuery>(FEngine, FTable, SQL, Context);
}

std::unique_ptr<TZYRExprAutoIncTable> TZYRQueryExprEnvironment::OpenAutoIncTable(const std::string& TableName,
                                                                                 const TZYRExprContext& Context) {
  return std::make_unique<TAutoIncTable>(FEngine, TableName, Context);
}

}  // namespace kv::engine::sql
