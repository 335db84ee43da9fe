// TZYRSQLParams: the named parameter values an SQL processor's script reads
// through its parameter tokens (":name"). The query component clears the
// list and adds one TZYRSQLParam per parameter before the script runs; the
// lexer gives each parameter token its own copy of the value.
//
// A parameter streams as an int32 name length, the name's bytes, then the
// value as TZYRVariant streams it. Reading checks the name length against
// MaxSQLNameLength and the bytes left before it allocates (11191), and the
// value's size likewise (TZYRVariant::LoadFromStream).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/sqlapi/ZYRSQLParams.h"

namespace kv::engine::sql {

class TZYRSQLParam : public TZYRVariant {
 public:
  // Codes 11190 (name length) and 11191 (name) on a short or bad stream.
  void LoadFromStream(os::TStream& Stream) override;
  // Codes 11192 (name length) and 11193 (name, also for a name longer than
  // MaxSQLNameLength, which is refused before anything is written).
  void SaveToStream(os::TStream& Stream) const override;
  // The value as TZYRVariant copies it; the name too when Source is a parameter.
  void Assign(const TZYRVariant& Source, bool Copy = true) override;

  const std::string& GetName() const { return FName; }
  void SetName(std::string_view V) { FName = V; }

 private:
  std::string FName;
};

class TZYRSQLParams : public engine::TZYRSQLParams {
 public:
  int32_t GetCount() const override { return static_cast<int32_t>(FItems.size()); }
  // Nil outside 0 .. GetCount() - 1.
  TZYRSQLParam* GetItem(int32_t Index) const;
  // Appends a new null parameter without a name.
  TZYRSQLParam* AddParam();
  void Clear() { FItems.clear(); }
  // The first parameter whose name equals Name without regard to case; nil when none.
  TZYRSQLParam* FindParam(std::string_view Name) const;

 private:
  std::vector<std::unique_ptr<TZYRSQLParam>> FItems;
};

}  // namespace kv::engine::sql
