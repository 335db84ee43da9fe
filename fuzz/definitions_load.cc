// The schema definition streams over random bytes: the first byte picks the
// collection (and for fields the format version). Whatever loads must save,
// load again and save to the same bytes, copy, and give a record layout.
#include <cstdlib>
#include <cstring>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/definitions/ZYRSequenceDefs.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

namespace {

// Saves Defs, loads the bytes into Again and checks that it saves the same.
template <class T>
void CheckRoundTrip(const T& Defs, T& Again) {
  TZYRMemoryStream first;
  Defs.SaveToStream(first);
  first.Seek(0, 0);
  Again.LoadFromStream(first);
  TZYRMemoryStream second;
  Again.SaveToStream(second);
  if (first.Size() != second.Size() ||
      (first.Size() > 0 && std::memcmp(first.Memory(), second.Memory(), size_t(first.Size())) != 0))
    abort();
}

template <class T>
void Exercise(TZYRMemoryStream& Stream, T& Defs, T& Again, T& Copy) {
  try {
    Defs.LoadFromStream(Stream);
  } KV_FUZZ_EXPECTED_ERRORS
  // A collection that failed half-way still holds sound items.
  try {
    CheckRoundTrip(Defs, Again);
    Copy.Assign(Defs);
  } KV_FUZZ_EXPECTED_ERRORS
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  TZYRMemoryStream stream;
  FillStream(stream, data + 1, size - 1);
  switch (pick % 5) {
    case 0: {
      TZYRFieldDefs defs, again, copy;
      for (TZYRFieldDefs* d : {&defs, &again, &copy}) d->SetFormatVersion(pick & 0x80 ? 2.0 : 4.06);
      Exercise(stream, defs, again, copy);
      try {
        defs.CalcRecordLayout();
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
          const TZYRFieldDef* f = defs.GetItem(i);
          if (f->GetMemoryOffset() + int64_t(f->GetMemoryDataSize()) > defs.GetMemoryRecordSize()) abort();
        }
      } KV_FUZZ_EXPECTED_ERRORS
      break;
    }
    case 1: {
      TZYRIndexDefs defs, again, copy;
      Exercise(stream, defs, again, copy);
      break;
    }
    case 2: {
      TZYRConstraintDefs defs, again, copy;
      Exercise(stream, defs, again, copy);
      (void)defs.HasDeleteActions();
      (void)defs.HasUpdateActions();
      break;
    }
    case 3: {
      TZYRSequenceDef s;
      try {
        s.LoadFromStream(stream);
        for (int i = 0; i < 4; ++i) (void)s.GetNextValue();
      } KV_FUZZ_EXPECTED_ERRORS
      catch (const std::overflow_error&) {
      }
      break;
    }
    default: {
      TZYRConstraintDefs defs;
      try {
        for (int i = 0; i < 4; ++i) {
          TZYRConstraintDef* c = defs.AddOfKind(pick / 5 % 6);
          c->LoadFromStream(stream);
        }
      } KV_FUZZ_EXPECTED_ERRORS
      break;
    }
  }
  return 0;
}
