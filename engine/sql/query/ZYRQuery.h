// TZYRQuery: the data set whose records are the result of an SQL script.
// It holds the script and its parameters, prepares an SQL processor for
// the text, runs it either to open the result (the last statement's cursor
// becomes the data set's cursor) or for its effect only (ExecSQL), and
// reports the rows affected. Unbound parameters can take their values from
// a master data set, which reopens the query when it moves.
//
// States: unprepared (no processor) -> prepared (a processor for the text;
// the database component held through use flag 1 by Prepare, 0 while open,
// 2 during ExecSQL) -> open (the result cursor belongs to the processor).
// Unpreparing, explicitly, by Disconnect or when the last use flag goes,
// closes the query and frees the processor with its result; so closing a
// query opened without Prepare unprepares it, while one prepared with
// Prepare keeps its processor until UnPrepare. A new SQL text disconnects
// the query.
//
// Errors: 20034 / 30142 "No SQL statement available" (no lines / a text
// shorter than 2 characters), 30141 "Cannot perform this operation on an
// open dataset" (preparing an open query), "Execute SQL script is blocked
// by database event" (BeforeExecuteSQL aborted), "Circular datalinks are
// not allowed"; the processor's errors pass through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/query/ZYRParams.h"
#include "engine/sql/query/ZYRQueryExprEnvironment.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"
#include "engine/sql/statements/ZYRSQLStatementKinds.h"

namespace kv::engine::sql {

class TZYRLocalSQLProcessor;
class TZYRQuery;

// Follows the master data set of a query: reopens the query when the master
// opens, moves or changes its record, and posts the query's pending edits
// before the master moves.
class TZYRQueryDataLink : public TZYRDataSetObserver {
 public:
  explicit TZYRQueryDataLink(TZYRQuery& Query) : FQuery(Query) {}
  ~TZYRQueryDataLink() override;

  TZYRDataSet* GetDataSource() const { return FDataSource; }
  // Observes Source (nil: none) instead of the previous master.
  void SetDataSource(TZYRDataSet* Source);
  TZYRQuery& GetDetailDataSet() const { return FQuery; }

  void ActiveChanged(TZYRDataSet&) override;
  void DataSetChanged(TZYRDataSet& Master) override { RecordChanged(Master, nullptr); }
  void DataSetScrolled(TZYRDataSet& Master, int32_t) override { RecordChanged(Master, nullptr); }
  void RecordChanged(TZYRDataSet&, TZYRField* Field) override;
  void CheckBrowseMode(TZYRDataSet&) override;
  // The detail stays as it is, without a master.
  void DataSetDestroying(TZYRDataSet&) override { FDataSource = nullptr; }

 private:
  TZYRQuery& FQuery;
  TZYRDataSet* FDataSource = nullptr;  // observed, not owned
};

class TZYRQuery : public TZYRDataSet, public TZYRSQLOwnerQuery {
 public:
  explicit TZYRQuery(TZYREngine& Engine);
  // Disconnects; the master goes on without the link.
  ~TZYRQuery() override;

  // The script, one string per line.
  const std::vector<std::string>& GetSQL() const { return FSQL; }
  // Disconnects first when the text differs from the current one.
  void SetSQL(const std::vector<std::string>& Lines);
  // The same with the lines of Text.
  void SetSQLText(const std::string& Text);
  // The lines joined by line feeds.
  std::string GetSQLText() const;
  // The text with each parameter as "?".
  const std::string& GetParsedText() const { return FParsedText; }

  TZYRParams& GetParams() { return FParams; }
  // The values of parameters of the same names are taken over.
  void SetParams(const TZYRParams& Params) { FParams.AssignValues(Params); }
  TZYRParam& ParamByName(const std::string& Name) { return FParams.ParamByName(Name); }
  bool GetParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool V) { FParamCheck = V; }
  void SetRequestLive(bool V) { FRequestLive = V; }

  // The master whose current record gives the unbound parameters their values.
  TZYRDataSet* GetDataSource() const { return FDataLink.GetDataSource(); }
  void SetDataSource(TZYRDataSet* Source);
  TZYRDataSet* GetMasterSource() const { return GetDataSource(); }
  TZYRDataSet* GetLinkedMaster() const override { return GetDataSource(); }
  // For each parameter named like a master field: that field, and the
  // query's field of the name when it has one.
  void GetDetailLinkFields(std::vector<TZYRField*>& MasterFields, std::vector<TZYRField*>& DetailFields);

  void Prepare();
  void UnPrepare();
  bool GetPrepared() const { return FPrepared; }
  // Runs the script for its effect; the query must be closed.
  void ExecSQL();
  // The rows the last run affected, summed over its statements; -1 before any run.
  int32_t GetRowsAffected() const;
  // Runs the script; with Open the result cursor becomes the data set's.
  TZYRLocalCursor* Execute(bool Open);
  // Closes and opens again for the master's current record.
  void RefreshParams();
  // The processor while prepared; nil otherwise.
  TZYRLocalSQLProcessor* GetProcessor() const { return FProcessor.get(); }
  // The statement classes the query's processors use (StatementFactory
  // unless replaced; tests stand in for classes of their own).
  void SetStatementTable(TZYRSQLCommandFactory (*Table)(TZYRSQLStatementKind)) { FStatementTable = Table; }

  // Provider operations (ZYRQueryProvider.cc).
  void PSExecute() override { ExecSQL(); }
  // The order of the text's ORDER BY when the framework knows none.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  TZYRParams* PSGetParams() override { return &FParams; }
  std::string PSGetTableName() override;
  void PSSetCommandText(const std::string& Text) override;
  // The parameters take Params' values, then the query is closed.
  void PSSetParams(const TZYRParams& Params) override;

  // TZYRDatabaseClient: closes and unprepares.
  void Disconnect() override;

  // TZYRSQLOwnerQuery.
  TZYREngine& GetEngine() const override { return TZYRDataSet::GetEngine(); }
  const std::string& GetDatabaseName() const override { return TZYRDataSet::GetDatabaseName(); }
  const std::string& GetSessionName() const override { return TZYRDataSet::GetSessionName(); }
  bool GetInMemory() const override { return TZYRDataSet::GetInMemory(); }
  bool GetRequestLive() const override { return FRequestLive; }
  const TZYRSQLParams* GetSQLParams() const override;
  TZYRDatabase* GetDatabase() const override { return TZYRDataSet::GetDatabase(); }
  TZYRDatabaseClient& GetEventSender() override { return *this; }
  TZYRExprEnvironment* GetExprEnvironment() override { return &FEnvironment; }

 protected:
  // Runs the script; its result cursor, which stays the processor's.
  TZYRLocalCursor* CreateHandle() override { return Execute(true); }
  // Lets go of the result, so that the next open runs the script again.
  void DestroyHandle() override;
  // Clearing the last use flag unprepares the query first.
  void SetDBFlag(int Flag, bool Value) override;

 private:
  void SetPrepared(bool Value);
  void CreateProcessor(const std::string& Text);
  TZYRLocalCursor* RunProcessor(bool Open);
  void QueryChanged();
  void SetParamsFromMaster();

  std::unique_ptr<TZYRLocalSQLProcessor> FProcessor;  // while prepared
  std::vector<std::string> FSQL;
  bool FPrepared = false;
  TZYRParams FParams;
  std::string FParsedText;
  TZYRQueryDataLink FDataLink{*this};
  int32_t FRowsAffected = -1;  // of the last run without a cursor, once unprepared
  bool FRequestLive = false;
  bool FParamCheck = true;
  bool FNoCursor = false;      // the last run gave no cursor
  TZYRSQLCommandFactory (*FStatementTable)(TZYRSQLStatementKind) = &StatementFactory;
  TZYRQueryExprEnvironment FEnvironment{GetEngine(), FStatementTable};  // sub-queries of the statements
};

}  // namespace kv::engine::sql
