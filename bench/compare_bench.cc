// libs: kv_engine_base
// Comparison of equal-typed raw values: the inner loop of B-tree key search.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/Collation.h"
#include "engine/base/values/ZYRCompare.h"
#include "engine/base/values/ZYRDataTypes.h"

namespace {

using namespace kv::engine;

// The benchmarks prepare 1024 keys before timing and then make one CompareRawValuesSign call per
// iteration; the variants differ in how the keys are made and in the type code and case flag
// passed. The operands are keys i and 7i + 3, masked with 1023, which works because the key count
// is a power of two. Their distance, 6i + 3, is odd, so a key is not compared with itself. The
// fixed seed gives the numeric runs the same keys every time.
template <class T>
void CompareFixed(benchmark::State& state, int type) {
  std::mt19937_64 rng(1);
  std::vector<T> keys(1024);
  for (T& k : keys) k = static_cast<T>(rng());
  size_t i = 0;
  for (auto _ : state) {
    const T& a = keys[i & 1023];
    const T& b = keys[(i * 7 + 3) & 1023];
    benchmark::DoNotOptimize(CompareRawValuesSign(&a, &b, type, type, false, false, -1, false));
    ++i;
  }
}
void BM_CompareInt32(benchmark::State& s) { CompareFixed<int32_t>(s, bftSignedInt32); }
void BM_CompareInt64(benchmark::State& s) { CompareFixed<int64_t>(s, bftSignedInt64); }
void BM_CompareDouble(benchmark::State& s) { CompareFixed<double>(s, bftFloat); }
BENCHMARK(BM_CompareInt32);
BENCHMARK(BM_CompareInt64);
BENCHMARK(BM_CompareDouble);

// Keys sharing a prefix, as neighbouring B-tree keys do.
std::vector<std::string> Keys(const std::string& stem) {
  std::vector<std::string> keys;
  // 7919 is odd and so shares no factor with 1024: the suffixes are the numbers 0 to 1023, once
  // each in scattered order. For example, k = 1 gives 751 and k = 2 gives 478.
  for (int k = 0; k < 1024; ++k) keys.push_back(stem + std::to_string(k * 7919 % 1024));
  return keys;
}

void CompareText(benchmark::State& state, const std::string& stem, bool ci) {
  const std::vector<std::string> keys = Keys(stem);
  size_t i = 0;
  for (auto _ : state) {
    const std::string& a = keys[i & 1023];
    const std::string& b = keys[(i * 7 + 3) & 1023];
    benchmark::DoNotOptimize(
        CompareRawValuesSign(a.c_str(), b.c_str(), bftString, bftString, false, false, -1, ci));
    ++i;
  }
}
void BM_CompareAscii(benchmark::State& s) { CompareText(s, "Customer name ", false); }
void BM_CompareAsciiIgnoreCase(benchmark::State& s) { CompareText(s, "Customer name ", true); }
void BM_CompareUtf8(benchmark::State& s) {
  CompareText(s, "\xC3\x89l\xC3\xA9ments \xCE\xA3\xCF\x83 ", false);
}
BENCHMARK(BM_CompareAscii);
BENCHMARK(BM_CompareAsciiIgnoreCase);
BENCHMARK(BM_CompareUtf8);

void BM_CompareWide(benchmark::State& state) {
  std::vector<std::u16string> keys;
  // Copying char by char into 16-bit units is right only because the stem and the digits are
  // ASCII; UTF-8 keys would need a real conversion.
  for (const std::string& k : Keys("Customer name ")) keys.emplace_back(k.begin(), k.end());
  size_t i = 0;
  for (auto _ : state) {
    const std::u16string& a = keys[i & 1023];
    const std::u16string& b = keys[(i * 7 + 3) & 1023];
    benchmark::DoNotOptimize(CompareRawValuesSign(a.c_str(), b.c_str(), bftWideString,
                                                  bftWideString, false, false, -1, true));
    ++i;
  }
}
BENCHMARK(BM_CompareWide);

}  // namespace
