#include "common/Ppmd.h"

#include "common/PpmdModel.h"
#include "common/PpmdRangeCoder.h"

namespace kv {

namespace {
constexpr uint32_t kMiB = 1u << 20;

bool ValidParameters(const PpmdParameters& p) {
  return p.MaxOrder >= 1 && p.MaxOrder <= kPpmdMaxOrder && p.MemoryMiB >= 1 &&
         p.MemoryMiB <= kPpmdMaxMemoryMiB;
}
}  // namespace

uint32_t PpmdParameterWord(const PpmdParameters& params) {
  return static_cast<uint32_t>(params.MaxOrder - 1) |
         (static_cast<uint32_t>(params.MemoryMiB - 1) << 4) |
         (static_cast<uint32_t>(kPpmdVariant) << 12);
}

std::optional<PpmdParameters> PpmdParseParameterWord(uint32_t word) {
  if (((word >> 12) & 0xF) != kPpmdVariant || (word >> 16) != 0) return std::nullopt;
  return PpmdParameters{static_cast<int>(word & 0xF) + 1, static_cast<int>((word >> 4) & 0xFF) + 1};
}

bool PpmdCompress(const uint8_t* in, size_t inSize, const PpmdParameters& params,
                  std::vector<uint8_t>& out, size_t limit) {
  if (!ValidParameters(params) || (in == nullptr && inSize != 0)) return false;
  const uint32_t word = PpmdParameterWord(params);
  for (int i = 0; i < 4; i++) {
    if (out.size() >= limit) return false;
    out.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  PpmdModel model;
  if (!model.Create(params.MaxOrder, static_cast<uint32_t>(params.MemoryMiB) * kMiB)) return false;
  PpmdRangeEncoder rc(out, limit);
  for (size_t i = 0; i < inSize && !rc.Failed(); i++) model.EncodeSymbol(rc, in[i]);
  model.EncodeSymbol(rc, -1);
  rc.Flush();
  return !rc.Failed();
}

std::optional<size_t> PpmdDecompress(const uint8_t* in, size_t inSize, uint8_t* out,
                                     size_t outCapacity) {
  if (in == nullptr || inSize < 4) return std::nullopt;
  const uint32_t word = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
  const std::optional<PpmdParameters> params = PpmdParseParameterWord(word);
  if (!params) return std::nullopt;
  PpmdModel model;
  if (!model.Create(params->MaxOrder, static_cast<uint32_t>(params->MemoryMiB) * kMiB))
    return std::nullopt;
  PpmdRangeDecoder rc(in + 4, inSize - 4);
  size_t n = 0;
  for (;;) {
    const int symbol = model.DecodeSymbol(rc);
    if (symbol == -1) return n;
    if (symbol < 0 || n == outCapacity) return std::nullopt;
    out[n++] = static_cast<uint8_t>(symbol);
  }
}

}  // namespace kv
