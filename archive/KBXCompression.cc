/*
 * Packs and unpacks one block at a time, with the level id choosing a row of kLevels and so the
 * codec and its settings. Both buffer calls check their arguments, run the codec inside Guarded
 * and report failure as false with an empty Output. KBXUnpackBlock sits on top and turns a failed
 * decode, a wrong length or a wrong CRC into an exception. Decoding picks the codec from the level
 * id alone, so it must be the id the block was packed with.
 */
#include "archive/KBXCompression.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "archive/KBXChecksum.h"
#include "archive/KBXCoders.h"
#include "archive/KBXException.h"
#include "archive/KBXPpm.h"

namespace kv::archive {

namespace {

enum class Codec { None, Zlib, Bzip2, Ppm };

struct Level {
  Codec codec;
  int param;        // zlib level, bzip2 block size (x100 KB), PPM order
  int memoryMB;     // PPM model memory
  int32_t blockSize;
};

// The level id is the index, so rows must keep their places. The order does not follow strength:
// ppmFastest at 6 comes after ppmMax at 4.
constexpr Level kLevels[kMaxCompressionLevel + 1] = {
    {Codec::None, 0, 0, 1048576},   // kbxNone
    {Codec::Zlib, 1, 0, 524288},    // zlibFastest
    {Codec::Zlib, 5, 0, 1048576},   // zlibNormal
    {Codec::Ppm, 5, 25, 1048576},   // ppmNormal
    {Codec::Ppm, 13, 50, 1572864},  // ppmMax
    {Codec::Zlib, 9, 0, 1572864},   // zlibMax
    {Codec::Ppm, 3, 10, 524288},    // ppmFastest
    {Codec::Bzip2, 2, 0, 524288},   // bzipFastest
    {Codec::Bzip2, 6, 0, 1048576},  // bzipNormal
    {Codec::Bzip2, 9, 0, 1572864},  // bzipMax
};

bool ZlibCompress(const uint8_t* data, int32_t size, int level, std::vector<uint8_t>& out,
                  TKBXCoders* coders) {
  z_stream own{};
  // A stream from the coders arrives reset and stays theirs; only the local one is initialised and
  // ended here.
  z_stream* z = coders ? coders->Deflater(level) : &own;
  if (z == nullptr) return false;
  if (!coders && deflateInit2(z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // deflateBound gives room for the whole stream, so one finishing call does it.
  out.resize(deflateBound(z, uLong(size)));
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = uInt(size);
  z->next_out = out.data();
  z->avail_out = uInt(out.size());
  int rc = deflate(z, Z_FINISH);
  size_t produced = z->total_out;
  if (!coders) deflateEnd(z);
  if (rc != Z_STREAM_END) return false;
  out.resize(produced);
  return true;
}

bool ZlibDecompress(const uint8_t* data, int32_t size, int32_t expected, std::vector<uint8_t>& out,
                    int32_t& produced, TKBXCoders* coders) {
  z_stream own{};
  z_stream* z = coders ? coders->Inflater() : &own;
  if (z == nullptr) return false;
  if (!coders && inflateInit(z) != Z_OK) return false;
  out.resize(size_t(expected));
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = uInt(size);
  z->next_out = out.data();
  z->avail_out = uInt(expected);
  int rc = inflate(z, Z_FINISH);
  // The stream may end early: with 1000 bytes expected, one that ends at 900 gives produced 900
  // and still succeeds.
  produced = int32_t(z->total_out);
  if (!coders) inflateEnd(z);
  // Output is capped at the stated size: a stream that does not end there is refused.
  if (rc != Z_STREAM_END) return false;
  out.resize(size_t(produced));
  return true;
}

// Without coders, the one-call forms; with them, the same stream calls those
// make, over the coders' kept blocks. The bytes are the same either way.
bool Bzip2Compress(const uint8_t* data, int32_t size, int blockSize, std::vector<uint8_t>& out,
                   TKBXCoders* coders) {
  // bzip2's worst case is the input plus 1 percent plus 600 bytes: for 1,048,576 bytes that is
  // 1,048,576 + 10,485 + 600 = 1,059,661.
  unsigned int room = unsigned(size) + unsigned(size) / 100 + 600;
  out.resize(room);
  if (!coders) {
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &room,
                                      const_cast<char*>(reinterpret_cast<const char*>(data)),
                                      unsigned(size), blockSize, 0, 0);
    if (rc != BZ_OK) return false;
    out.resize(room);
    return true;
  }
  bz_stream z{};
  z.bzalloc = &TKBXCoders::BzAlloc;
  z.bzfree = &TKBXCoders::BzFree;
  // BzAlloc and BzFree cast opaque back to TKBXCoders, so it must be exactly this pointer.
  z.opaque = coders;
  if (BZ2_bzCompressInit(&z, blockSize, 0, 0) != BZ_OK) return false;
  z.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  z.avail_in = unsigned(size);
  z.next_out = reinterpret_cast<char*>(out.data());
  z.avail_out = room;
  const int rc = BZ2_bzCompress(&z, BZ_FINISH);
  const unsigned produced = room - z.avail_out;
  // Ended before the result is tested, so the blocks go back to the coders on failure too.
  BZ2_bzCompressEnd(&z);
  if (rc != BZ_STREAM_END) return false;
  out.resize(produced);
  return true;
}

bool Bzip2Decompress(const uint8_t* data, int32_t size, int32_t expected, std::vector<uint8_t>& out,
                     int32_t& produced, TKBXCoders* coders) {
  out.resize(size_t(expected));
  unsigned int room = unsigned(expected);
  if (!coders) {
    int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &room,
                                        const_cast<char*>(reinterpret_cast<const char*>(data)),
                                        unsigned(size), 0, 0);
    if (rc != BZ_OK) return false;
    produced = int32_t(room);
    out.resize(room);
    return true;
  }
  bz_stream z{};
  z.bzalloc = &TKBXCoders::BzAlloc;
  z.bzfree = &TKBXCoders::BzFree;
  z.opaque = coders;
  if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return false;
  z.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  z.avail_in = unsigned(size);
  z.next_out = reinterpret_cast<char*>(out.data());
  z.avail_out = room;
  // One call is enough when the input is complete and the room suffices; BZ_OK means it stopped
  // for lack of either, and counts as failure below.
  const int rc = BZ2_bzDecompress(&z);
  const unsigned got = room - z.avail_out;
  BZ2_bzDecompressEnd(&z);
  // A stream that does not end within the stated size is refused.
  if (rc != BZ_STREAM_END) return false;
  produced = int32_t(got);
  out.resize(got);
  return true;
}

// Runs a codec; a failure or an exhausted allocation leaves Output empty.
template <class F>
bool Guarded(std::vector<uint8_t>& Output, F codec) {
  bool ok = false;
  try {
    // Only std::bad_alloc is turned into false; other exceptions pass on to the caller.
    ok = codec();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // A codec can fail after sizing Output to its full room, so those bytes are dropped here.
  if (!ok) Output.clear();
  return ok;
}

}  // namespace

int32_t GetCompressionBlockSize(uint8_t LevelId) {
  return LevelId <= kMaxCompressionLevel ? kLevels[LevelId].blockSize : 1048576;
}

bool KBXCompressBuffer(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output,
                       uint8_t LevelId, TKBXBlockHeader& Header, TKBXCoders* Coders) {
  Header.CompressedSize = 0;
  Output.clear();
  if (Size <= 0 || Data == nullptr || LevelId > kMaxCompressionLevel) return false;
  const Level& level = kLevels[LevelId];
  bool ok = Guarded(Output, [&] {
    switch (level.codec) {
      case Codec::None:
        Output.assign(Data, Data + Size);
        return true;
      case Codec::Zlib:
        return ZlibCompress(Data, Size, level.param, Output, Coders);
      case Codec::Bzip2:
        return Bzip2Compress(Data, Size, level.param, Output, Coders);
      case Codec::Ppm:
        return PpmEncodeBlock(Data, Size, Output, level.param, level.memoryMB,
                              Coders ? &Coders->Ppm() : nullptr);
    }
    return false;
  });
  if (!ok) return false;
  // There is no fallback to plain storage: incompressible data can give a CompressedSize above
  // Size and still count as success.
  Header.CompressedSize = int32_t(Output.size());
  return Header.CompressedSize > 0;
}

bool KBXDecompressBuffer(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Output,
                         uint8_t LevelId, int32_t& OutSize, TKBXCoders* Coders) {
  // OutSize is both input and output, so the stated size is saved before the zero that a failure
  // leaves behind.
  const int32_t expected = OutSize;
  OutSize = 0;
  Output.clear();
  // The stated size comes from the file: nothing above the largest block is allocated.
  if (expected < 1 || expected > kMaxCompressionBlockSize || LevelId > kMaxCompressionLevel ||
      Size < 0 || (Size > 0 && Data == nullptr))
    return false;
  const Level& level = kLevels[LevelId];
  int32_t produced = 0;
  bool ok = Guarded(Output, [&] {
    switch (level.codec) {
      case Codec::None:
        // A stored block may be shorter than stated but not longer, the same cap the zlib and
        // bzip2 decoders get from their output room.
        if (Size > expected) return false;
        Output.assign(Data, Data + Size);
        produced = Size;
        return true;
      case Codec::Zlib:
        return ZlibDecompress(Data, Size, expected, Output, produced, Coders);
      case Codec::Bzip2:
        return Bzip2Decompress(Data, Size, expected, Output, produced, Coders);
      case Codec::Ppm:
        return PpmDecodeBlock(Data, Size, Output, expected, produced,
                              Coders ? &Coders->Ppm() : nullptr);
    }
    return false;
  });
  if (!ok) return false;
  OutSize = produced;
  // A codec that succeeds without producing a byte, as with an empty stream, still yields false.
  return OutSize > 0;
}

void KBXUnpackBlock(const uint8_t* Packed, const TKBXBlockHeader& H, uint8_t LevelId,
                    std::vector<uint8_t>& Data, TKBXCoders& Coders) {
  const std::string who = "TKBXAdvancedFileStream.LoadBlock - ";
  int32_t out = H.UncompressedSize;
  if (!KBXDecompressBuffer(Packed, H.CompressedSize, Data, LevelId, out, &Coders))
    throw EKBXException(who + "decompression error.");
  // Short output passes KBXDecompressBuffer, so this test is what catches 900 bytes where H states
  // 1000.
  if (out != H.UncompressedSize) throw EKBXException(who + "decompression error, invalid size.");
  Data.resize(size_t(out));
  // The CRC is taken over the unpacked bytes, so it also catches a decode that ends normally with
  // wrong content.
  if (CalcChecksum(Data.data(), Data.size(), csCRC16) != uint32_t(H.Checksum))
    throw EKBXException(who + "decompression crc error.");
}

}  // namespace kv::archive
