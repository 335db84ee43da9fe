// TZYRBaseFieldManager: a table's field definitions, their stream form in the
// memory and temporary table streams, and the default values a new record
// takes.
#pragma once

#include <cstdint>

#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "platform/os/Stream.h"

namespace kv::engine {

class TZYRTableData;
class TZYRBaseSequenceManager;
class TZYRBaseSession;

class TZYRBaseFieldManager {
 public:
  // Metadata format version of the streams this manager writes.
  static constexpr double FieldStreamFormatVersion = 4.06;

  // Both borrowed; SequenceManager may be nil for a table without sequences.
  TZYRBaseFieldManager(TZYRTableData* TableData, TZYRBaseSequenceManager* SequenceManager);
  TZYRBaseFieldManager(const TZYRBaseFieldManager&) = delete;
  TZYRBaseFieldManager& operator=(const TZYRBaseFieldManager&) = delete;
  virtual ~TZYRBaseFieldManager();

  // The definitions at FormatVersion.
  virtual void LoadFromStream(os::TStream& Stream);
  virtual void SaveToStream(os::TStream& Stream);

  // Writes every non-null default value into Record and clears its null
  // bit; with WithAutoInc every autoincrement field takes its sequence's
  // next value (Session records it as its last value).
  void ApplyDefaultValues(TZYRBaseSession* Session, uint8_t* Record, bool WithAutoInc);

  TZYRFieldDefs& GetFieldDefs() { return FFieldDefs; }
  const TZYRFieldDefs& GetFieldDefs() const { return FFieldDefs; }
  void SetSequenceManager(TZYRBaseSequenceManager* V) { FSequenceManager = V; }
  double GetFormatVersion() const { return FFormatVersion; }
  void SetFormatVersion(double V) { FFormatVersion = V; }

 private:
  TZYRFieldDefs FFieldDefs;                     // owned
  TZYRTableData* FTableData;                    // borrowed
  TZYRBaseSequenceManager* FSequenceManager;    // borrowed: the table's
  double FFormatVersion = FieldStreamFormatVersion;
};

}  // namespace kv::engine
