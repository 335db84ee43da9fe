// The last steps of a table rebuild, which a killed process may have left
// half done: the old table renamed aside ("OLD_TABLE_<name>_<n>"), the
// complete new one ("TEMP_TABLE_<name>_<n>") to take its name.
#pragma once

#include <string>

namespace kv::engine::sql {

class TZYRTable;

inline constexpr const char* kAsideTablePrefix = "OLD_TABLE_";
inline constexpr const char* kNewTablePrefix = "TEMP_TABLE_";

// With the old table under Aside: the other tables' keys to it go, the new
// table NewName takes Name (its keys to be taking their own names), the old
// table is dropped. Each step is one commit and is skipped when already
// done, so running it again after a kill finishes the swap. Failures go to
// Log; answers false when Name is not the new table's.
bool FinishTableSwap(TZYRTable& Like, const std::string& Name, const std::string& Aside, const std::string& NewName,
                     std::string& Log);

// Puts right what killed rebuilds left in the database of Like (Only: for
// that table alone): a swap begun is finished, an old table whose new one
// took its name is dropped, a new table still being filled is dropped.
// Needs no other rebuild running on those tables.
void RecoverTableSwaps(TZYRTable& Like, const std::string* Only = nullptr);

}  // namespace kv::engine::sql
