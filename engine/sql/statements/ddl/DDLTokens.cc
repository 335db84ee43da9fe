/*
 * Joins keyword texts for error messages: two give "A or B", one stands alone, none gives an empty
 * string.
 */
#include "engine/sql/statements/ddl/DDLTokens.h"

#include "engine/base/values/ZYRKeywords.h"

namespace kv::engine::sql::ddl {

std::string KeywordsText(std::initializer_list<int> Keywords) {
  std::string out;
  for (int k : Keywords) {
    if (!out.empty()) out += " or ";
    out += KeywordToString(k);
  }
  return out;
}

}  // namespace kv::engine::sql::ddl
