// The SQL text work of the provider operations: the names a provider quotes
// become bracketed names, its "?" placeholders references to numbered
// parameters, and the table name and ORDER BY of a query's text are read
// back for the provider. Every name written between brackets has its "]"
// doubled, so no name can end the bracket and add SQL of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/definitions/IndexDefs.h"

namespace kv::engine::sql {

class TZYRDataSet;
class TZYRQuery;

// "[" + Name + "]" with every "]" of Name doubled.
std::string BracketName(std::string_view Name);

// SQL with each name between two quote strings (" @ ") as a bracketed name;
// statement by statement, every token followed by one blank and every
// statement by ";" CR LF.
std::string BracketQuotedNames(const std::string& SQL);

// Each "?" of the query's text becomes ":P<n>", the n-th parameter renamed
// so; more placeholders than parameters raise the list index error.
void NumberParameters(TZYRQuery& Query);

// An index definition (no name) of the fields of the text's ORDER BY, the
// descending ones in DescFields; nil without one. A column number names the
// data set's field at that position.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(const std::string& SQL, TZYRDataSet& DataSet);

// The one table a SELECT reads, or an UPDATE, INSERT or DELETE changes;
// empty when there are several or none.
std::string GetTableNameFromSQL(const std::string& SQL);

}  // namespace kv::engine::sql
