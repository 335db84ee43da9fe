// Whole-buffer compression of the engine, chosen by algorithm number and mode
// byte: zlib, bzip2 or the engine's PPM compressor. Used for compressed BLOB
// blocks, in-memory table streams and backup bodies. Also the algorithm names
// of SQL text and the CRC-32 that guards compressed blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::engine {

// Stored as one byte wherever it is kept; the mode byte beside it means a
// zlib level 0-9, a bzip2 block size 1-9 (x 100,000 bytes) or a PPM mode 1-9.
enum TCompressionAlgorithm : uint8_t { caNone = 0, caZLIB = 1, caBZIP = 2, caPPM = 3 };

// Whether Mode can ever work with Algorithm; settings are checked with it when
// they are chosen, so a hopeless mode never reaches a write.
bool IsValidCompressionMode(uint8_t Algorithm, uint8_t Mode);

// Compresses InSize bytes into OutBuf (replaced). False, with OutBuf empty,
// for algorithm 0 or an unknown one, an invalid mode, an empty input or any
// failure of the compressor.
bool CompressBuffer(uint8_t Algorithm, uint8_t Mode, const void* InBuf, int64_t InSize,
                    std::vector<uint8_t>& OutBuf);

// Decompresses into OutBuf (replaced). OutSize enters as the expected
// uncompressed size and leaves as the bytes produced; nothing beyond the
// expected size is ever produced, so a damaged or hostile value cannot grow
// without bound. False for algorithm 0 or an unknown one, an empty input or
// expected size, a damaged stream, more data than expected, or no output.
bool DecompressBuffer(uint8_t Algorithm, const void* InBuf, int64_t InSize, int64_t& OutSize,
                      std::vector<uint8_t>& OutBuf);

// "NONE", "ZLIB", "BZIP" or "PPM" for 0-3; empty for anything else.
std::string CompressionAlgorithmToName(uint8_t Algorithm);
// 0-3 for one of the four names in any letter case; 0 for any other text.
uint8_t CompressionAlgorithmFromName(std::string_view Name);

// The raw CRC-32 register run from Start over Count bytes (reflected
// polynomial 0xEDB88320, no inversion); nil or Count <= 0 returns Start.
uint32_t CalcCRC32(uint32_t Start, const void* Buffer, int64_t Count);

}  // namespace kv::engine
