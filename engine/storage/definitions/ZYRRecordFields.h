// Moving one field value in and out of a memory record buffer laid out by
// TZYRFieldDefs::CalcRecordLayout: a null bitmap (bit set = NULL) followed by
// each field at its memory offset, memory data size bytes long. Strings are
// kept zero-terminated (one zero byte, two for wide strings) and an empty
// string is kept as NULL.
#pragma once

#include <cstdint>

namespace kv::engine {

class TZYRFieldDefs;
class TZYRVariant;

// Whether field FieldNo of Record holds a value. With a destination, a
// non-null value is copied out: a single-byte string with its terminator, a
// wide string by its address inside Record (Dest is a pointer
// variable; fields are packed, so the UTF-16 units may be unaligned and are
// to be read bytewise), a BLOB-kind field not at all, any other field its memory data
// size. 10000 for a field number outside the definitions (only with a
// destination, as a null field answers first).
bool GetRecordFieldData(int32_t FieldNo, const TZYRFieldDefs& FieldDefs, void* Dest, const uint8_t* Record);

// Writes Value into field FieldNo of Record, or marks the field NULL when
// Value is nil. A wide string's Value is a pointer variable holding the
// address of the text (any alignment, as GetRecordFieldData hands out);
// other strings are the text itself. A string longer than the field
// keeps the bytes that fit with its terminator; a single-byte string is never
// cut inside a UTF-8 sequence. 10004 for a field number outside the definitions.
void SetRecordFieldData(int32_t FieldNo, const TZYRFieldDefs& FieldDefs, const void* Value, uint8_t* Record);

// Writes a non-null typed value into field FieldNo of Record, converted to
// the field's type: strings through SetRecordFieldData (cut at a character
// boundary, empty kept as NULL), other values their bytes, zero-filled to
// the field's size. The caller has refused BLOB fields and handled NULL.
void SetRecordFieldValue(int32_t FieldNo, const TZYRFieldDefs& FieldDefs, const TZYRVariant& Value, uint8_t* Record);

// The null bit of field FieldNo (no range check).
bool IsRecordFieldNull(int32_t FieldNo, const uint8_t* Record);
void SetRecordFieldNull(int32_t FieldNo, uint8_t* Record, bool Null);

}  // namespace kv::engine
