// TZYRBaseSequenceManager: a table's sequences (one per autoincrement field),
// and the values they hand out. The last value a sequence gave is kept per
// session (never shared), under the sequence's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/definitions/ZYRSequenceDefs.h"

namespace kv::engine {

class TZYRDatabaseData;
class TZYRBaseSession;

class TZYRBaseSequenceManager {
 public:
  // DatabaseData: borrowed; may be nil for a table of no database.
  explicit TZYRBaseSequenceManager(TZYRDatabaseData* DatabaseData);
  TZYRBaseSequenceManager(const TZYRBaseSequenceManager&) = delete;
  TZYRBaseSequenceManager& operator=(const TZYRBaseSequenceManager&) = delete;
  virtual ~TZYRBaseSequenceManager();

  // The sequence with that object id; 30013 "Sequence #%d not found".
  virtual TZYRSequenceDef& GetSequence(int32_t ID);
  // Steps the sequence (30010 when missing) and records the value as the
  // session's last value of its name.
  virtual int64_t GetNextValue(TZYRBaseSession& Session, int32_t ID);
  // The session's last value of the sequence: 30011 when missing, 30012
  // when the session has not stepped it.
  virtual int64_t GetLastValue(TZYRBaseSession& Session, int32_t ID);

  // "$S_Autoinc$T$F" (or "$S_Linked$T$F"); while a sequence of that name
  // exists, the base name followed by a random number from 0 to 65534.
  std::string MakeSequenceName(bool AutoInc, std::string_view FieldName, std::string_view TableName) const;

  TZYRSequenceDefs& GetSequenceDefs() { return FSequenceDefs; }
  const TZYRSequenceDefs& GetSequenceDefs() const { return FSequenceDefs; }
  TZYRDatabaseData* GetDatabaseData() const { return FDatabaseData; }

 private:
  TZYRSequenceDef* Find(int32_t ID) const;

  TZYRSequenceDefs FSequenceDefs;   // owned
  TZYRDatabaseData* FDatabaseData;  // borrowed
};

}  // namespace kv::engine
