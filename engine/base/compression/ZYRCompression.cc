/*
 * Compresses and decompresses whole buffers through one of three coders, chosen by algorithm
 * number. CompressBuffer and DecompressBuffer check the arguments, clear the output, run the coder
 * inside a catch-all and turn a failure into false with an empty output. zlib and bzip2 are driven
 * as streams in slices, with the output vector growing between calls; on decompression both share
 * one loop that holds the output to the expected size. PPM is handed the whole buffer.
 */
#include "engine/base/compression/ZYRCompression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>

#include "common/Crc32.h"
#include "engine/base/compression/ZYRPPMCompressor.h"

namespace kv::engine {

namespace {

// zlib and bzip2 count in 32 bits per call; larger buffers are fed in slices.
constexpr int64_t kSlice = 1 << 30;

int64_t RoundUp256(int64_t n) { return (n + 255) / 256 * 256; }

bool ZlibCompress(int level, const uint8_t* in, int64_t inSize, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) return false;
  // deflateBound estimates the room for a one-pass deflate, so the growth step in the loop is
  // normally just a fallback.
  out.resize(static_cast<size_t>(std::min<uint64_t>(deflateBound(&zs, static_cast<uLong>(inSize)), SIZE_MAX)));
  int64_t inDone = 0;
  size_t outDone = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // Growth is never zero, as RoundUp256 gets at least 256. For 1,000 input bytes it is 1000 / 16
    // + 256 = 318, rounded up to 512.
    if (outDone == out.size()) out.resize(out.size() + RoundUp256(inSize / 16 + 256));
    const int64_t inPart = std::min(kSlice, inSize - inDone);
    const size_t outPart = std::min<size_t>(kSlice, out.size() - outDone);
    zs.next_in = const_cast<Bytef*>(in + inDone);
    zs.avail_in = static_cast<uInt>(inPart);
    zs.next_out = out.data() + outDone;
    zs.avail_out = static_cast<uInt>(outPart);
    // Z_FINISH is given once the slice reaches the end of the input, and again on each later call
    // until deflate reports Z_STREAM_END; earlier slices use Z_NO_FLUSH and stay part of one
    // stream.
    rc = deflate(&zs, inDone + inPart == inSize ? Z_FINISH : Z_NO_FLUSH);
    inDone += inPart - zs.avail_in;
    outDone += outPart - zs.avail_out;
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress possible only for want of room
  }
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return false;
  out.resize(outDone);
  return true;
}

bool BzipCompress(int blockSize, const uint8_t* in, int64_t inSize, std::vector<uint8_t>& out) {
  bz_stream bs{};
  if (BZ2_bzCompressInit(&bs, blockSize, 0, 0) != BZ_OK) return false;
  // One percent plus 600 bytes is the room libbzip2 asks for in the worst case.
  out.resize(static_cast<size_t>(inSize + inSize / 100 + 600));
  int64_t inDone = 0;
  size_t outDone = 0;
  int rc = BZ_RUN_OK;
  // BZ_RUN_OK means more input may be fed, BZ_FINISH_OK that finishing has begun but output is
  // still pending. Anything else ends the loop, and only BZ_STREAM_END counts as success.
  while (rc == BZ_RUN_OK || rc == BZ_FINISH_OK) {
    if (outDone == out.size()) out.resize(out.size() + RoundUp256(inSize / 16 + 256));
    const int64_t inPart = std::min(kSlice, inSize - inDone);
    const size_t outPart = std::min<size_t>(kSlice, out.size() - outDone);
    bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(in + inDone));
    bs.avail_in = static_cast<unsigned>(inPart);
    bs.next_out = reinterpret_cast<char*>(out.data() + outDone);
    bs.avail_out = static_cast<unsigned>(outPart);
    // Once BZ_FINISH has been given, libbzip2 expects exactly the input still left on each call;
    // recomputing inPart from inDone provides that, since the last slice runs to the end.
    rc = BZ2_bzCompress(&bs, inDone + inPart == inSize ? BZ_FINISH : BZ_RUN);
    inDone += inPart - bs.avail_in;
    outDone += outPart - bs.avail_out;
  }
  BZ2_bzCompressEnd(&bs);
  if (rc != BZ_STREAM_END) return false;
  out.resize(outDone);
  return true;
}

enum class StepResult { More, End, Error };

// Runs a decompressor into out, which grows as output arrives but never past
// the expected size (so a wrong size costs no memory the data does not fill).
// The stream must end within that size; one more byte of room proves whether
// it does. Step(in, inPart, out, outPart, used, got) feeds one slice.
template <class Step>
bool CappedDecompress(const uint8_t* in, int64_t inSize, int64_t expected, std::vector<uint8_t>& out,
                      Step step) {
  int64_t inDone = 0;
  int64_t outDone = 0;
  // Starts at four times the rounded input size, at least 65,536 bytes, but no more than expected.
  // With 1,000 input bytes and 200,000 expected, out can grow from 65,536 to 131,072 and then
  // 200,000 bytes.
  out.resize(static_cast<size_t>(std::min(expected, std::max<int64_t>(RoundUp256(inSize) * 4, 1 << 16))));
  uint8_t probe;
  StepResult result = StepResult::More;
  while (result == StepResult::More) {
    if (outDone == static_cast<int64_t>(out.size()) && outDone < expected)
      out.resize(static_cast<size_t>(std::min(expected, outDone * 2)));
    const int64_t inPart = std::min(kSlice, inSize - inDone);
    // Probing starts when out is full at its final size. The stream may still owe its end marker
    // or checksum, and this lets the decoder read on without writing past out.
    const bool probing = outDone == expected;
    const int64_t outPart = probing ? 1 : std::min(kSlice, static_cast<int64_t>(out.size()) - outDone);
    int64_t used = 0;
    int64_t got = 0;
    result = step(in + inDone, inPart, probing ? &probe : out.data() + outDone, outPart, used, got);
    inDone += used;
    if (probing && got > 0) result = StepResult::Error;  // more than the stated size
    if (!probing) outDone += got;
    // bzip2 can return BZ_OK when its input has run out, so without this test a truncated stream
    // would loop for ever.
    if (result == StepResult::More && got == 0 && used == 0) result = StepResult::Error;  // cut short
  }
  out.resize(static_cast<size_t>(outDone));
  return result == StepResult::End;
}

bool ZlibDecompress(const uint8_t* in, int64_t inSize, int64_t expected, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  // The stream state is captured by reference because it must carry over from one slice to the
  // next.
  const bool ok = CappedDecompress(in, inSize, expected, out,
                                   [&](const uint8_t* i, int64_t ni, uint8_t* o, int64_t no, int64_t& used, int64_t& got) {
                                     zs.next_in = const_cast<Bytef*>(i);
                                     zs.avail_in = static_cast<uInt>(ni);
                                     zs.next_out = o;
                                     zs.avail_out = static_cast<uInt>(no);
                                     const int rc = inflate(&zs, Z_NO_FLUSH);
                                     used = ni - zs.avail_in;
                                     got = no - zs.avail_out;
                                     return rc == Z_STREAM_END ? StepResult::End
                                            : rc == Z_OK       ? StepResult::More
                                                               : StepResult::Error;
                                   });
  inflateEnd(&zs);
  return ok;
}

bool BzipDecompress(const uint8_t* in, int64_t inSize, int64_t expected, std::vector<uint8_t>& out) {
  bz_stream bs{};
  if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return false;
  const bool ok = CappedDecompress(in, inSize, expected, out,
                                   [&](const uint8_t* i, int64_t ni, uint8_t* o, int64_t no, int64_t& used, int64_t& got) {
                                     bs.next_in = const_cast<char*>(reinterpret_cast<const char*>(i));
                                     bs.avail_in = static_cast<unsigned>(ni);
                                     bs.next_out = reinterpret_cast<char*>(o);
                                     bs.avail_out = static_cast<unsigned>(no);
                                     const int rc = BZ2_bzDecompress(&bs);
                                     used = ni - bs.avail_in;
                                     got = no - bs.avail_out;
                                     return rc == BZ_STREAM_END ? StepResult::End
                                            : rc == BZ_OK       ? StepResult::More
                                                                : StepResult::Error;
                                   });
  BZ2_bzDecompressEnd(&bs);
  return ok;
}

}  // namespace

// caNone accepts any mode, as no compressor reads it; CompressBuffer still returns false for that
// algorithm.
bool IsValidCompressionMode(uint8_t Algorithm, uint8_t Mode) {
  switch (Algorithm) {
    case caNone: return true;
    case caZLIB: return Mode <= 9;
    case caBZIP:
    case caPPM: return Mode >= 1 && Mode <= 9;
    default: return false;
  }
}

bool CompressBuffer(uint8_t Algorithm, uint8_t Mode, const void* InBuf, int64_t InSize,
                    std::vector<uint8_t>& OutBuf) {
  // Cleared before the input is read, so InBuf must not point into OutBuf.
  OutBuf.clear();
  if (Algorithm == caNone || InSize <= 0 || InBuf == nullptr || !IsValidCompressionMode(Algorithm, Mode))
    return false;
  const auto* in = static_cast<const uint8_t*>(InBuf);
  bool ok = false;
  try {
    switch (Algorithm) {
      case caZLIB: ok = ZlibCompress(Mode, in, InSize, OutBuf); break;
      case caBZIP: ok = BzipCompress(Mode, in, InSize, OutBuf); break;
      // The mode check above keeps the index within 1-9; mode 6, for example, gives 30 MiB and
      // order 8.
      case caPPM: ok = PPMCompress(in, InSize, OutBuf, PPMMemorySizes[Mode], PPMOrders[Mode]) > 0; break;
    }
  } catch (...) {
    ok = false;  // no failure of a compressor leaves this routine
  }
  if (!ok || OutBuf.empty()) {
    OutBuf.clear();
    return false;
  }
  return true;
}

bool DecompressBuffer(uint8_t Algorithm, const void* InBuf, int64_t InSize, int64_t& OutSize,
                      std::vector<uint8_t>& OutBuf) {
  OutBuf.clear();
  // The expected size is saved and OutSize zeroed first, so a failing return leaves 0. A zlib or
  // bzip2 stream that ends early still succeeds with a smaller OutSize, so a caller that needs the
  // exact size must compare.
  const int64_t expected = OutSize;
  OutSize = 0;
  if (Algorithm == caNone || Algorithm > caPPM || InSize <= 0 || InBuf == nullptr || expected <= 0)
    return false;
  const auto* in = static_cast<const uint8_t*>(InBuf);
  bool ok = false;
  try {
    switch (Algorithm) {
      case caZLIB: ok = ZlibDecompress(in, InSize, expected, OutBuf); break;
      case caBZIP: ok = BzipDecompress(in, InSize, expected, OutBuf); break;
      case caPPM: ok = PPMDecompress(in, InSize, OutBuf, expected) > 0; break;
    }
  } catch (...) {
    ok = false;
  }
  if (!ok || OutBuf.empty()) {
    OutBuf.clear();
    return false;
  }
  OutSize = static_cast<int64_t>(OutBuf.size());
  return true;
}

std::string CompressionAlgorithmToName(uint8_t Algorithm) {
  static const char* const kNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};
  return Algorithm <= caPPM ? kNames[Algorithm] : "";
}

// Folds only Name, as the table is in capitals: "zlib" gives 1. "none" and unknown text both give
// 0, so the result cannot tell them apart.
uint8_t CompressionAlgorithmFromName(std::string_view Name) {
  for (uint8_t a = caNone; a <= caPPM; a++) {
    const std::string n = CompressionAlgorithmToName(a);
    if (n.size() == Name.size() &&
        std::equal(n.begin(), n.end(), Name.begin(), [](char x, char y) {
          return x == (y >= 'a' && y <= 'z' ? static_cast<char>(y - 32) : y);
        }))
      return a;
  }
  return caNone;
}

// The result can be passed as Start for the next piece, which continues the same register.
uint32_t CalcCRC32(uint32_t Start, const void* Buffer, int64_t Count) {
  return Crc32Update(Start, Buffer, Count);
}

}  // namespace kv::engine
