// TNodeBlob: one large field (the sheet, the diagram) of a node's NodeData
// row, loaded by the node's identifier and saved back into the row it was
// loaded from, whichever row is current by then (a keyboard selection
// leaves the previous node's view on screen; its next save still belongs to
// that node). The bytes pass through memory only: no file holds them on the
// way. A save leaves the current row where it was.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>

#include "organizer/binding/LoadedRow.h"

namespace kv::organizer::views {

// Makes the NodeData row whose KeyField holds Key current; false, with
// nothing moved, when there is none.
bool LocateNode(kv::engine::sql::TZYRDataSet& NodeData, const std::string& KeyField, int64_t Key);

class TNodeBlob {
 public:
  enum class TFound { NoRow, Null, Value };

  TNodeBlob(kv::engine::sql::TZYRDataSet& NodeData, std::string FieldName);

  // Makes the node's row current and remembers it; Bytes gets the field's
  // value when it holds one.
  TFound Load(int64_t NodeID, QByteArray& Bytes);
  // Writes Bytes (empty: null) into the row loaded and posts it; false, with
  // nothing written, when none was loaded or it is gone. A failed post is
  // cancelled (the row keeps what it held) and raised.
  bool Save(const QByteArray& Bytes);
  void Forget() { FRow.Forget(); }
  std::optional<int64_t> NodeID() const { return FRow.Key(); }

 private:
  kv::engine::sql::TZYRDataSet& FNodeData;
  std::string FFieldName;
  binding::TLoadedRow FRow;  // the row loaded from
};

}  // namespace kv::organizer::views
