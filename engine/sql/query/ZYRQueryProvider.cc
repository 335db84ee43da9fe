// The query's provider operations: its text, parameters, table name and
// the order its ORDER BY gives.
#include "engine/sql/dataset/ZYRProviderSQL.h"
#include "engine/sql/query/ZYRQuery.h"

namespace kv::engine::sql {

std::unique_ptr<TIndexDef> TZYRQuery::PSGetDefaultOrder() {
  if (auto order = TZYRDataSet::PSGetDefaultOrder()) return order;
  return GetIndexForOrderBy(GetSQLText(), *this);
}

std::string TZYRQuery::PSGetTableName() { return GetTableNameFromSQL(GetSQLText()); }

void TZYRQuery::PSSetCommandText(const std::string& Text) {
  if (!Text.empty()) SetSQLText(Text);
}

void TZYRQuery::PSSetParams(const TZYRParams& Params) {
  if (Params.GetCount() > 0) FParams.Assign(Params);
  Close();
}

}  // namespace kv::engine::sql
