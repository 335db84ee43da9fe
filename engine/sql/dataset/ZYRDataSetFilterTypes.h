// The option sets and the record event of a data set's filters and searches.
#pragma once

#include <cstdint>
#include <functional>

namespace kv::engine::sql {

class TZYRDataSet;

// Filter options: case-insensitive comparisons; no partial compare (a
// trailing "*" in a string constant is then an ordinary character).
struct TZYRFilterOptions {
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;
  bool operator==(const TZYRFilterOptions&) const = default;
};

// Locate options: case-insensitive comparisons; partial key (a string field
// matches a value it begins with).
struct TZYRLocateOptions {
  bool CaseInsensitive = false;
  bool PartialKey = false;
};

// OnFilterRecord: Accept starts true; false hides the record.
using TZYRFilterRecordEvent = std::function<void(TZYRDataSet& DataSet, bool& Accept)>;

}  // namespace kv::engine::sql
