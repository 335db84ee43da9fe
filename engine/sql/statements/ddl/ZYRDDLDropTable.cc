#include "engine/sql/statements/ddl/ZYRDDLDropTable.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

void TZYRDDLDropTable::Parse() {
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

}  // namespace kv::engine::sql
