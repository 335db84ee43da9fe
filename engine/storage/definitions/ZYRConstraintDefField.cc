/*
 * Streams the NOT NULL and CHECK constraints, which share the three-reference form with one-byte
 * name sizes and differ in their codes and in the two bounds that follow for CHECK. Loading and
 * saving run through the same steps in the same order: base part, references, then minimum and
 * maximum.
 */
#include "engine/storage/definitions/ZYRConstraintDefField.h"

namespace kv::engine {

namespace {

// Passed as Size32, so false selects the uint8 size.
constexpr bool Size8 = false;

// NOT NULL and CHECK keep one stream form, each under codes of its own.
constexpr TConstraintReferenceCodes NotNullWrite{
    {10240, 10241, 10242}, {10243, 10245, 10247}, {10244, 10246, 10248}};
constexpr TConstraintReferenceCodes NotNullRead{
    {10249, 10250, 10251}, {10252, 10254, 10256}, {10253, 10255, 10257}};
// The ids have higher codes than the names here, yet they still come first in the stream:
// WriteReferences sets the order, not the codes.
constexpr TConstraintReferenceCodes CheckWrite{
    {10227, 10228, 10229}, {10221, 10223, 10225}, {10222, 10224, 10226}};
constexpr TConstraintReferenceCodes CheckRead{
    {10230, 10231, 10232}, {10233, 10235, 10237}, {10234, 10236, 10238}};

}  // namespace

void TZYRConstraintDefNotNull::LoadFromStream(os::TStream& Stream) {
  TZYRConstraintDef::LoadFromStream(Stream);
  ReadReferences(Stream, Size8, NotNullRead);
}

void TZYRConstraintDefNotNull::SaveToStream(os::TStream& Stream) const {
  TZYRConstraintDef::SaveToStream(Stream);
  WriteReferences(Stream, Size8, NotNullWrite);
}

void TZYRConstraintDefCheck::Assign(const TZYRMetaObjectDef& Source) {
  TZYRConstraintDef::Assign(Source);
  auto* s = dynamic_cast<const TZYRConstraintDefCheck*>(&Source);
  // A source of another kind has no bounds to give, so the present ones stay.
  if (s == nullptr || s == this) return;
  FMinValue.Assign(s->FMinValue, true);
  FMaxValue.Assign(s->FMaxValue, true);
}

void TZYRConstraintDefCheck::LoadFromStream(os::TStream& Stream) {
  TZYRConstraintDef::LoadFromStream(Stream);
  ReadReferences(Stream, Size8, CheckRead);
  // The bounds carry no tag telling them apart; only their order does, and it must match
  // SaveToStream.
  FMinValue.LoadFromStream(Stream);
  FMaxValue.LoadFromStream(Stream);
}

void TZYRConstraintDefCheck::SaveToStream(os::TStream& Stream) const {
  TZYRConstraintDef::SaveToStream(Stream);
  WriteReferences(Stream, Size8, CheckWrite);
  FMinValue.SaveToStream(Stream);
  FMaxValue.SaveToStream(Stream);
}

}  // namespace kv::engine
