// TLoadedRow: the row a view loaded its content from, held by its key, so
// that the view saves back into that row whatever became selected or
// current meanwhile (a keyboard selection leaves the previous node's view
// on screen; its next save still belongs to that node).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/sql/dataset/ZYRDataSet.h"

namespace kv::organizer::binding {

class TLoadedRow {
 public:
  // Makes the row whose KeyField holds Key current; false when there is none.
  using TLocate = std::function<bool(kv::engine::sql::TZYRDataSet&, const std::string& KeyField, int64_t Key)>;

  TLoadedRow(kv::engine::sql::TZYRDataSet& DataSet, std::string KeyField, TLocate Locate);

  // Makes the row of Key current and remembers it; false (and nothing
  // remembered) when there is none.
  bool Load(int64_t Key);
  void Forget() { FKey.reset(); }
  std::optional<int64_t> Key() const { return FKey; }

  // Makes the loaded row current, edits it, lets Write set its fields and
  // posts. False, with nothing written, when nothing is loaded or the row is
  // gone. When Write or the post fails, an edit started here is cancelled
  // (the row keeps what it held) and the error raised.
  bool Save(const std::function<void(kv::engine::sql::TZYRDataSet&)>& Write);

 private:
  kv::engine::sql::TZYRDataSet& FDataSet;
  std::string FKeyField;
  TLocate FLocate;
  std::optional<int64_t> FKey;  // of the row loaded
};

}  // namespace kv::organizer::binding
