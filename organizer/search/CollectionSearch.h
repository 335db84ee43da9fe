// TCollectionSearch: the find window's search over an open collection: node
// notes and documents (with content search), file names and notes, picture
// file names and notes, and the captions of the live tree. It reads the
// tables through data sets of its own on the data module's database, so the
// data module's tables and the views bound to them stay where they are.
// Hits come in the order documents, files, pictures, node captions, each in
// table order; a place found by two tests gives one hit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "organizer/search/SearchHit.h"
#include "organizer/search/SearchText.h"
#include "organizer/search/SearchTree.h"

namespace kv::engine::sql {
class TZYREngine;
class TZYRTable;
}

namespace kv::organizer::search {

class TCollectionSearch {
 public:
  // Percent done (0 to 100); answers true to cancel the search.
  using TProgress = std::function<bool(int Percent)>;

  // The tables are those of database DatabaseName of session SessionName
  // (empty: the engine's default session).
  TCollectionSearch(engine::sql::TZYREngine& Engine, std::string DatabaseName, std::string SessionName = {});

  // Searches; Hits gets every hit found, also those found before a failure
  // (which passes on) or a cancel. False when cancelled.
  bool Run(const TSearchText& Text, bool ContentSearch, const TSearchTree& Tree, std::vector<TSearchHit>& Hits,
           const TProgress& Progress = {});

 private:
  struct TRun;
  void OpenTable(engine::sql::TZYRTable& Table, const char* Name) const;

  engine::sql::TZYREngine& FEngine;
  std::string FDatabaseName;
  std::string FSessionName;
};

}  // namespace kv::organizer::search
