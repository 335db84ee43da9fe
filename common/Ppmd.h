// Buffer coding with the PPMd variant G model. A coded buffer is a 4-byte
// little-endian parameter word followed by the range coder's bytes:
//   bits 0-3   maximum order - 1
//   bits 4-11  model memory in MiB - 1
//   bits 12-15 the variant letter - 'A' (6 for 'G')
//   bits 16-31 zero
// The engine and the archive store share this form; each picks its own order
// and memory. Every call owns its model, so calls may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kv {

inline constexpr int kPpmdVariant = 'G' - 'A';
inline constexpr int kPpmdMaxOrder = 16;
inline constexpr int kPpmdMaxMemoryMiB = 256;

struct PpmdParameters {
  int MaxOrder;   // 1..16
  int MemoryMiB;  // 1..256
};

uint32_t PpmdParameterWord(const PpmdParameters& params);
// The parameters of a word, or nothing when it names another variant or sets
// bits that are always zero.
std::optional<PpmdParameters> PpmdParseParameterWord(uint32_t word);

// Appends the parameter word and the coded bytes of in[0..inSize) to out.
// False when the parameters are out of range, the model memory cannot be had,
// or out would grow past limit bytes (out then holds a partial result).
bool PpmdCompress(const uint8_t* in, size_t inSize, const PpmdParameters& params,
                  std::vector<uint8_t>& out, size_t limit = SIZE_MAX);

// Decodes a coded buffer into out, which holds outCapacity bytes. Returns the
// bytes decoded, or nothing when the word is not variant G, the memory cannot
// be had, the stream is damaged, or it would decode more than outCapacity.
std::optional<size_t> PpmdDecompress(const uint8_t* in, size_t inSize, uint8_t* out,
                                     size_t outCapacity);
// The same into a vector that grows as bytes are decoded, up to maxSize, so a
// damaged size elsewhere costs no memory the data does not fill.
bool PpmdDecompress(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out, size_t maxSize);

}  // namespace kv
