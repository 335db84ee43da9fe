// AssignValueToField: stores an engine value that a statement computed into
// a field of the data set being changed.
#pragma once

#include "engine/base/values/ZYRVariant.h"

namespace kv::engine::sql {

class TZYRField;

// 30359 "Value is Null" when there is no value; a null value clears the
// field; BLOB types take the value's bytes, an empty memo is
// cleared; everything else is stored through the field, which converts it
// to the field's type.
void AssignValueToField(const TZYRVariant* Value, TZYRField& Field);

}  // namespace kv::engine::sql
