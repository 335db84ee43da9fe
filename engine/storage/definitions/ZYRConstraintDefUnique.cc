/*
 * Copies, checks and streams UNIQUE and PRIMARY KEY constraints, which share this code and differ
 * only in their kind. The stream is the base part, the three references and then the key columns,
 * with int32 sizes for both sorts of name.
 */
#include "engine/storage/definitions/ZYRConstraintDefUnique.h"

namespace kv::engine {

namespace {

// With an int32 size, a name of the full 255 bytes (N = 256) can be stored.
constexpr bool Size32 = true;
constexpr bool SizedNames = true;

// The format reuses some codes (30317, 30318, 30321, 30322) for two elements.
constexpr TConstraintReferenceCodes ReferencesWrite{
    {30313, 30314, 30318}, {30315, 30317, 30323}, {30316, 30318, 30324}};
// Code 30318 is shared within saving: the id of reference 3 and the bytes of name 2. The other
// shared codes pair a saved element with a loaded one.
constexpr TConstraintReferenceCodes ReferencesRead{
    {30303, 30304, 30317}, {30305, 30307, 30321}, {30306, 30308, 30322}};
constexpr TConstraintColumnCodes ColumnsWrite{30319, {30320, 30321, 30322}};
constexpr TConstraintColumnCodes ColumnsRead{30309, {30310, 30311, 30312}};

}  // namespace

void TZYRConstraintDefUnique::Assign(const TZYRMetaObjectDef& Source) {
  TZYRConstraintDef::Assign(Source);
  auto* s = dynamic_cast<const TZYRConstraintDefUnique*>(&Source);
  // UNIQUE and PRIMARY KEY can be copied into each other; other kinds leave the columns alone.
  if (s == nullptr || s == this) return;
  FColumns = s->FColumns;
}

void TZYRConstraintDefUnique::LoadFromStream(os::TStream& Stream) {
  TZYRConstraintDef::LoadFromStream(Stream);
  ReadReferences(Stream, Size32, ReferencesRead);
  ReadColumns(Stream, FColumns, SizedNames, ColumnsRead);
}

void TZYRConstraintDefUnique::SaveToStream(os::TStream& Stream) const {
  TZYRConstraintDef::SaveToStream(Stream);
  WriteReferences(Stream, Size32, ReferencesWrite);
  WriteColumns(Stream, FColumns, SizedNames, ColumnsWrite);
}

void TZYRConstraintDefUnique::Validate() const {
  TZYRConstraintDef::Validate();
  FColumns.Validate();
}

}  // namespace kv::engine
