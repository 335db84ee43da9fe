#include "engine/sql/statements/ddl/ZYRDDLDropTable.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

void TZYRDDLDropTable::Parse() {
  ReadCurrentToken();  // where the dispatcher left the statement
  if (!ReadNextToken()) throw EZYRException(30251, "Blank SQL command");
  ParseTableName();
  if (IsKeyword(FToken, kwCASCADE)) {
    FCascade = true;
    ReadNextToken();
  } else if (IsKeyword(FToken, kwRESTRICT)) {
    ReadNextToken();
  }
  TZYRDDLTableManipulation::Parse();
}

void TZYRDDLDropTable::Execute(TZYRSQLOwnerQuery&, bool, bool, bool&) {
  throw EZYRException(30157, "not yet");
}

}  // namespace kv::engine::sql
