#include "engine/storage/cursor/ZYRSQLProcessor.h"

#include "engine/storage/sqlapi/ZYRSQLServices.h"

namespace kv::engine {

TZYRSQLProcessor::TZYRSQLProcessor(TZYRSQLServices& Services, TZYRQuery* Query)
    : FQuery(Query), FParams(Services.CreateSQLParams()) {}

TZYRSQLProcessor::~TZYRSQLProcessor() = default;

std::unique_ptr<TZYRCursor> TZYRSQLProcessor::Execute() {
  FAffectedRows = 0;
  return nullptr;
}

void TZYRSQLProcessor::ExecSQL() { Execute(); }

void TZYRSQLProcessor::SetSQL(const char* Text) { FSQL = Text != nullptr ? Text : ""; }

}  // namespace kv::engine
