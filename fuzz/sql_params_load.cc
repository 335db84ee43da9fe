// A parameter (name, then value) read from random bytes: whatever loads must
// save, load again and save to the same bytes, and copy with its name.
#include <cstdlib>
#include <cstring>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/sql/lexer/ZYRSQLParams.h"
#include "fuzz/FuzzSupport.h"

using kv::engine::TZYRMemoryStream;
using namespace kv::engine::sql;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZYRMemoryStream stream;
  FillStream(stream, data, size);
  TZYRSQLParam param;
  try {
    param.LoadFromStream(stream);
  } catch (const std::runtime_error&) {
    return 0;
  }
  TZYRMemoryStream first, second;
  param.SaveToStream(first);
  first.Seek(0, 0);
  TZYRSQLParam again;
  again.LoadFromStream(first);
  again.SaveToStream(second);
  if (first.Size() != second.Size() || std::memcmp(first.Memory(), second.Memory(), size_t(first.Size())) != 0)
    abort();
  TZYRSQLParams list;
  TZYRSQLParam* copy = list.AddParam();
  copy->Assign(again);
  if (list.FindParam(param.GetName()) != copy) abort();
  return 0;
}
