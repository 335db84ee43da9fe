/*
 * Holds SQL text and a parameter list got from the services at construction; this base runs no
 * statement.
 */
#include "engine/storage/cursor/ZYRSQLProcessor.h"

#include "engine/storage/sqlapi/ZYRSQLServices.h"

namespace kv::engine {

TZYRSQLProcessor::TZYRSQLProcessor(TZYRSQLServices& Services) : FParams(Services.CreateSQLParams()) {}

TZYRSQLProcessor::~TZYRSQLProcessor() = default;

TZYRCursor* TZYRSQLProcessor::Execute() {
  FAffectedRows = 0;
  return nullptr;
}

// Assigning a null pointer to a std::string is undefined, hence the test.
void TZYRSQLProcessor::SetSQL(const char* Text) { FSQL = Text != nullptr ? Text : ""; }

}  // namespace kv::engine
