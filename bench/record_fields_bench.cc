// libs: kv_engine_storage
// Field values in and out of memory records: what every row read, write and
// filter does per column.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/storage/definitions/ZYRRecordFields.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"

namespace {

using namespace kv::engine;

// Ten columns: integers, doubles, a short and a long text, a wide text.
struct TRow {
  // Times field values going into and out of one in-memory record, by column number. The
  // constructor defines the columns first, then has the layout calculated, and only then asks for
  // the record size, since the block is allocated from it. Two benchmarks write and read back a
  // single column, an integer and a text; the third fills six columns once and then reads all ten
  // in each round.
  TRow() {
    // Order matters: the benchmarks address columns by position, so column 0 must stay an integer
    // and column 4 the text of size 200.
    const std::pair<int, int32_t> types[] = {{aftInteger, 0}, {aftLargeInt, 0}, {aftDouble, 0}, {aftVarchar, 20},
                                             {aftVarchar, 200}, {aftWideVarchar, 40}, {aftInteger, 0},
                                             {aftDate, 0}, {aftBoolean, 0}, {aftCurrency, 0}};
    for (auto [type, size] : types) defs.AddFieldDef()->SetFieldType(type, size);
    defs.CalcRecordLayout();
    record = TZYRMemoryBlock(defs.GetMemoryRecordSize(), true);
  }
  TZYRFieldDefs defs;
  TZYRMemoryBlock record;
};

void BM_SetGetInteger(benchmark::State& state) {
  TRow row;
  int32_t v = 0, out = 0;
  for (auto _ : state) {
    ++v;
    SetRecordFieldData(0, row.defs, &v, row.record.Data());
    benchmark::DoNotOptimize(GetRecordFieldData(0, row.defs, &out, row.record.Data()));
  }
  benchmark::DoNotOptimize(out);
}
BENCHMARK(BM_SetGetInteger);

void BM_SetGetString(benchmark::State& state) {
  TRow row;
  const std::string text(static_cast<size_t>(state.range(0)), 'x');
  char out[256];
  for (auto _ : state) {
    SetRecordFieldData(4, row.defs, text.c_str(), row.record.Data());
    benchmark::DoNotOptimize(GetRecordFieldData(4, row.defs, out, row.record.Data()));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SetGetString)->Arg(10)->Arg(150)->Arg(300);  // 300: cut to the field

void BM_ReadWholeRow(benchmark::State& state) {
  TRow row;
  const int32_t i32 = 5;
  const int64_t i64 = 6;
  const double d = 2.5;
  const std::u16string wide = u"wide text";
  const char16_t* w = wide.c_str();
  SetRecordFieldData(0, row.defs, &i32, row.record.Data());
  SetRecordFieldData(1, row.defs, &i64, row.record.Data());
  SetRecordFieldData(2, row.defs, &d, row.record.Data());
  SetRecordFieldData(3, row.defs, "short", row.record.Data());
  SetRecordFieldData(4, row.defs, "a longer text of some forty characters..", row.record.Data());
  // The wide column is given the address of a pointer to the text, while the VARCHAR columns above
  // take the text pointer itself.
  SetRecordFieldData(5, row.defs, &w, row.record.Data());
  // One buffer takes each column in turn; columns 6 to 9 are read without having been set.
  std::vector<uint8_t> out(512);
  for (auto _ : state)
    for (int32_t f = 0; f < row.defs.GetCount(); ++f)
      benchmark::DoNotOptimize(GetRecordFieldData(f, row.defs, out.data(), row.record.Data()));
}
BENCHMARK(BM_ReadWholeRow);

}  // namespace
