/*
 * Wraps the PPMd model and range coder into self-describing buffers. Compress writes the parameter
 * word, sets the model up, then codes the bytes and an end marker; Decode reads the word, sets up
 * the same model and runs until that marker. The decoded length is therefore not stored, and the
 * callers of Decode bound the output through their put callback. The free functions run the same
 * methods on a temporary coder.
 */
#include "common/Ppmd.h"

#include <algorithm>

#include "common/PpmdCoder.h"
#include "common/PpmdModel.h"
#include "common/PpmdRangeCoder.h"
#include "common/Endian.h"

namespace kv {

namespace {
constexpr uint32_t kMiB = 1u << 20;

bool ValidParameters(const PpmdParameters& p) {
  return p.MaxOrder >= 1 && p.MaxOrder <= kPpmdMaxOrder && p.MemoryMiB >= 1 &&
         p.MemoryMiB <= kPpmdMaxMemoryMiB;
}
}  // namespace

// Order 8 with 16 MiB gives 7 | 0xF0 | 0x6000 = 0x60F7. Out-of-range parameters would spill into
// neighbouring fields, so Compress validates them first.
uint32_t PpmdParameterWord(const PpmdParameters& params) {
  return static_cast<uint32_t>(params.MaxOrder - 1) |
         (static_cast<uint32_t>(params.MemoryMiB - 1) << 4) |
         (static_cast<uint32_t>(kPpmdVariant) << 12);
}

std::optional<PpmdParameters> PpmdParseParameterWord(uint32_t word) {
  if (((word >> 12) & 0xF) != kPpmdVariant || (word >> 16) != 0) return std::nullopt;
  // Adding 1 to a 4-bit and an 8-bit field gives 1..16 and 1..256, so no range check is needed.
  return PpmdParameters{static_cast<int>(word & 0xF) + 1, static_cast<int>((word >> 4) & 0xFF) + 1};
}

bool PpmdCoder::Compress(const uint8_t* in, size_t inSize, const PpmdParameters& params,
                         std::vector<uint8_t>& out, size_t limit) {
  if (!ValidParameters(params) || (in == nullptr && inSize != 0)) return false;
  // Subtracting the smaller of the two keeps the room from wrapping when out is already longer
  // than limit.
  if (limit - std::min(limit, out.size()) < 4) return false;
  out.resize(out.size() + 4);
  StoreLE32(out.data() + out.size() - 4, PpmdParameterWord(params));
  if (!FModel.Create(params.MaxOrder, static_cast<uint32_t>(params.MemoryMiB) * kMiB)) return false;
  PpmdRangeEncoder rc(out, limit);
  for (size_t i = 0; i < inSize && !rc.Failed(); i++) FModel.EncodeSymbol(rc, in[i]);
  // The marker is coded for empty input as well, since Decode has no other way to stop.
  FModel.EncodeSymbol(rc, -1);
  rc.Flush();
  return !rc.Failed();
}

namespace {
// Decodes symbols until the end marker, handing each byte to put, which
// returns false when there is no room for it.
template <class Put>
bool Decode(PpmdModel& model, const uint8_t* in, size_t inSize, Put put) {
  if (in == nullptr || inSize < 4) return false;
  const std::optional<PpmdParameters> params = PpmdParseParameterWord(LoadLE32(in));
  if (!params) return false;
  if (!model.Create(params->MaxOrder, static_cast<uint32_t>(params->MemoryMiB) * kMiB)) return false;
  PpmdRangeDecoder rc(in + 4, inSize - 4);
  for (;;) {
    const int symbol = model.DecodeSymbol(rc);
    if (symbol == -1) return true;
    // A negative symbol other than -1 reports damaged data.
    if (symbol < 0 || !put(static_cast<uint8_t>(symbol))) return false;
  }
}
}  // namespace

std::optional<size_t> PpmdCoder::Decompress(const uint8_t* in, size_t inSize, uint8_t* out,
                                            size_t outCapacity) {
  size_t n = 0;
  const bool ok = Decode(FModel, in, inSize, [&](uint8_t b) {
    // Room is checked only when a byte arrives, so output that fills the buffer exactly still
    // succeeds once the end marker follows.
    if (n == outCapacity) return false;
    out[n++] = b;
    return true;
  });
  if (!ok) return std::nullopt;
  return n;
}

bool PpmdCoder::Decompress(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out,
                           size_t maxSize) {
  // After a failure out keeps the bytes decoded so far.
  out.clear();
  return Decode(FModel, in, inSize, [&](uint8_t b) {
    if (out.size() == maxSize) return false;
    out.push_back(b);
    return true;
  });
}

bool PpmdCompress(const uint8_t* in, size_t inSize, const PpmdParameters& params,
                  std::vector<uint8_t>& out, size_t limit) {
  return PpmdCoder().Compress(in, inSize, params, out, limit);
}

std::optional<size_t> PpmdDecompress(const uint8_t* in, size_t inSize, uint8_t* out,
                                     size_t outCapacity) {
  return PpmdCoder().Decompress(in, inSize, out, outCapacity);
}

bool PpmdDecompress(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out, size_t maxSize) {
  return PpmdCoder().Decompress(in, inSize, out, maxSize);
}

}  // namespace kv
