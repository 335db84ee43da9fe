/*
 * Keeps statement parameters as named variants, streamed as the name followed by the value, and
 * looks them up by name for the lexer, which assigns the value found to its token.
 */
#include "engine/sql/lexer/ZYRSQLParams.h"

#include "common/Collation.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/sql/lexer/ZYRLexer.h"

namespace kv::engine::sql {

void TZYRSQLParam::LoadFromStream(os::TStream& Stream) {
  std::string name = ReadStreamText32(Stream, 11190, 11191, static_cast<int32_t>(MaxSQLNameLength));
  TZYRVariant::LoadFromStream(Stream);
  // The name is stored only after the value has been read, so an exception from either read leaves
  // FName as it was.
  FName = std::move(name);
}

void TZYRSQLParam::SaveToStream(os::TStream& Stream) const {
  // A name that LoadFromStream would refuse is not written at all.
  if (FName.size() > MaxSQLNameLength)
    throw EZYRException::CreateFmt(11193, "Invalid text length %d in stream at position %d, at most %d",
                                   static_cast<int64_t>(FName.size()), Stream.Position(),
                                   static_cast<int64_t>(MaxSQLNameLength));
  WriteStreamText32(Stream, FName, 11192, 11193);
  TZYRVariant::SaveToStream(Stream);
}

void TZYRSQLParam::Assign(const TZYRVariant& Source, bool Copy) {
  TZYRVariant::Assign(Source, Copy);
  // A plain variant carries no name, so assigning one changes the value and keeps this parameter's
  // name.
  if (auto* param = dynamic_cast<const TZYRSQLParam*>(&Source)) FName = param->FName;
}

TZYRSQLParam* TZYRSQLParams::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

TZYRSQLParam* TZYRSQLParams::AddParam() { return FItems.emplace_back(std::make_unique<TZYRSQLParam>()).get(); }

TZYRSQLParam* TZYRSQLParams::FindParam(std::string_view Name) const {
  // AddParam does not check for duplicates; among equal names the first in the list is found.
  for (const auto& p : FItems)
    if (CollateEqualUtf8(p->GetName(), Name, true)) return p.get();
  return nullptr;
}

}  // namespace kv::engine::sql
