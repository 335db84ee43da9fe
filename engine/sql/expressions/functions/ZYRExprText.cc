/*
 * Walks text one code point at a time; the decoders move the index themselves, so the loops step
 * just the counter, and each call costs time proportional to the text it passes.
 */
#include "engine/sql/expressions/functions/ZYRExprText.h"

#include "common/Collation.h"

namespace kv::engine::sql {

int64_t CountCodePoints(std::string_view S) {
  int64_t n = 0;
  for (size_t i = 0; i < S.size(); ++n) NextCodePointUtf8(S, i);
  return n;
}

int64_t CountCodePoints(std::u16string_view S) {
  int64_t n = 0;
  for (size_t i = 0; i < S.size(); ++n) NextCodePointUtf16(S, i);
  return n;
}

size_t CodePointOffset(std::string_view S, int64_t N) {
  size_t i = 0;
  // An N of zero or less gives 0. In 'éa', character 1 starts at offset 2.
  for (int64_t k = 0; k < N && i < S.size(); ++k) NextCodePointUtf8(S, i);
  return i;
}

size_t CodePointOffset(std::u16string_view S, int64_t N) {
  size_t i = 0;
  for (int64_t k = 0; k < N && i < S.size(); ++k) NextCodePointUtf16(S, i);
  return i;
}

}  // namespace kv::engine::sql
