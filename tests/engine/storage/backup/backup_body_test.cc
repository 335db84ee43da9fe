/*
 * Checks the two routines that write and read a backup body, and the pending file that receives
 * their output. Source makes repeatable input, Settings holds one choice of compression, cipher
 * and block size, and WriteBody and ReadBody pass data through memory streams. A body must be read
 * with the settings that wrote it: a compressed one is a run of frames, while an uncompressed one
 * has no framing and keeps the length of its source. The routines answer true when finished and
 * false when cancelled, and throw on failure; tests that look at callbacks, error codes or a
 * destination in use call them directly.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Endian.h"
#include "engine/base/compression/ZYRCompression.h"
#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/backup/ZYRBackupBody.h"
#include "engine/storage/backup/ZYRBackupBodyFormat.h"
#include "engine/storage/backup/ZYRPendingFile.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/PythonLines.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;
using Bytes = std::vector<uint8_t>;

// The block size used by most tests. Source sizes are given as multiples of it: B * 5 / 2 is 10240
// bytes, which makes two full chunks and a last one of 2048.
constexpr int32_t B = 4096;

// Database-like bytes: runs of repeated records, text and noise, so every
// compressor has something to do and some chunks barely compress.
Bytes Source(size_t n, uint32_t seed = 7) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated and two calls
  // with equal arguments agree.
  std::mt19937 rng(seed);
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) {
    // The kind changes every 700 bytes and the cycle takes 2100, so a full chunk of 4096 holds all
    // three. The text is 25 characters long, hence i % 25, which never reaches its terminating
    // zero.
    switch ((i / 700) % 3) {
      case 0: out[i] = uint8_t("record;name=Alpha;qty=12\n"[i % 25]); break;
      case 1: out[i] = uint8_t(rng()); break;
      default: out[i] = uint8_t(i / 64); break;
    }
  }
  return out;
}

TZYRCryptoInfo Cipher(uint8_t algorithm, uint8_t mode, const char* password) {
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  // Without a cipher the password keeps its default, so such settings equal a plain
  // TZYRCryptoInfo.
  if (algorithm != craNone) info.Password = password;
  return info;
}

// One set of arguments for both directions. The tests fill it by position, so the order of the
// fields matters; the defaults describe a plain copy, with neither compression nor cipher.
struct Settings {
  uint8_t Algorithm = caNone;
  uint8_t Mode = 0;
  TZYRCryptoInfo Crypto;
  int32_t BlockSize = B;
};

Bytes Contents(TZYRMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// Replaces the stream's contents and rewinds it: writing leaves the position at the end, where a
// following read would find nothing. An empty vector may have a null data pointer, so it is not
// passed on.
void Fill(TZYRMemoryStream& s, const Bytes& b) {
  s.SetSize(0);
  if (!b.empty()) s.Write(b.data(), int64_t(b.size()));
  s.SetPosition(0);
}

// Writes a body of src; *completed tells whether the writer finished.
Bytes WriteBody(const Settings& s, const Bytes& src, const TZYRBackupProgressCallback& cb = nullptr,
                bool* completed = nullptr) {
  TZYRMemoryStream in, out;
  Fill(in, src);
  // The destination stands before the source in the argument list, here and in the reading
  // routine.
  bool done = WriteStreamCompressedEncrypted(s.Crypto, s.Algorithm, s.Mode, cb, nullptr, out, in, s.BlockSize);
  if (completed) *completed = done;
  return Contents(out);
}

// The expected value is the length of the source, checked against what the body yields; -1 asks
// for no such check. Errors reach the caller as exceptions.
Bytes ReadBody(const Settings& s, const Bytes& body, int64_t expected = -1) {
  TZYRMemoryStream in, out;
  Fill(in, body);
  ReadStreamCompressedEncrypted(s.Crypto, s.Algorithm, s.Mode, nullptr, nullptr, out, in, s.BlockSize, expected);
  return Contents(out);
}

// Walks the frames of a compressed body: their uncompressed sizes.
std::vector<int32_t> FrameSizes(const Bytes& body) {
  std::vector<int32_t> sizes;
  // A frame is a stored size and an uncompressed size, four little-endian bytes each, then the
  // stored bytes. With 1500 bytes stored in the first frame, the second header is at 8 + 1500 =
  // 1508.
  for (size_t at = 0; at + 8 <= body.size();) {
    sizes.push_back(LoadLE32s(&body[at + 4]));
    at += 8 + size_t(LoadLE32s(&body[at]));
  }
  return sizes;
}

// Every compression choice, with and without each kind of cipher (chained
// XOR, CBC, CFB and OFB, block lengths 8, 16 and 24), on sources that end
// before, at and after a chunk boundary: the right password gives the
// source back byte for byte, a wrong one never does.
TEST(BackupBody, RoundTripsEveryChoice) {
  const struct { uint8_t algorithm, mode; } compressions[] = {
      {caNone, 0}, {caZLIB, 0}, {caZLIB, 6}, {caBZIP, 1}, {caBZIP, 9}, {caPPM, 1}, {caPPM, 6}};
  const struct { uint8_t algorithm, mode; } ciphers[] = {{craNone, 0},
                                                         {craRijndael_128, acmCBC},
                                                         {craBlowfish, acmCTS},
                                                         {craTwofish_256, acmOFB},
                                                         {craDES_Triple_24, acmCFB}};
  for (size_t size : {size_t(0), size_t(1), size_t(B), size_t(B * 5 / 2)}) {
    const Bytes src = Source(size, uint32_t(size));
    for (const auto& c : compressions)
      for (const auto& k : ciphers) {
        SCOPED_TRACE(::testing::Message() << "size " << size << " compression " << int(c.algorithm) << "/"
                                          << int(c.mode) << " cipher " << int(k.algorithm) << "/" << int(k.mode));
        Settings s{c.algorithm, c.mode, Cipher(k.algorithm, k.mode, "right"), B};
        const Bytes body = WriteBody(s, src);
        EXPECT_EQ(ReadBody(s, body, int64_t(size)), src);
        if (c.algorithm == caNone) {
          // Ciphers keep the length too, even for a single byte or a last chunk that is no
          // multiple of the cipher's block, so no padding may appear.
          ASSERT_EQ(body.size(), src.size());
          if (k.algorithm == craNone) {
            EXPECT_EQ(body, src);
          } else if (size > 0) {
            EXPECT_NE(body, src);
          }
        } else {
          std::vector<int32_t> expect;
          // One frame for each chunk: 10240 gives 4096, 4096 and 2048, exactly 4096 gives one
          // frame with no empty one after it, and an empty source gives none.
          for (size_t left = size; left > 0; left -= std::min<size_t>(left, B))
            expect.push_back(int32_t(std::min<size_t>(left, B)));
          EXPECT_EQ(FrameSizes(body), expect);
        }
        // With no cipher or no bytes, a wrong password makes no difference to see.
        if (k.algorithm == craNone || size == 0) continue;
        Settings wrong = s;
        wrong.Crypto.Password = "wrong";
        TZYRMemoryStream in, out;
        Fill(in, body);
        // Either outcome passes: bytes that differ from the source, as an uncompressed body has no
        // framing to contradict them, or an exception, after which the destination must be empty.
        try {
          ReadStreamCompressedEncrypted(wrong.Crypto, s.Algorithm, s.Mode, nullptr, nullptr, out, in, B, int64_t(size));
          EXPECT_NE(Contents(out), src);
        } catch (const EZYRException&) {
          EXPECT_EQ(out.Size(), 0) << "a failed read leaves no output";
        }
      }
  }
}

// zlib and bzip2 chunks are what those libraries make: Python's zlib and
// bz2 modules, reading the framing from the layout alone, decode the body
// to the source. 250,000 bytes in blocks of 100,000 make three frames.
TEST(BackupBody, PythonDecodesZlibAndBzip2Frames) {
  ScratchDir dir;
  const Bytes src = Source(250000, 3);
  for (const auto& [algorithm, mode, name] : {std::tuple{caZLIB, 6, "zlib"}, std::tuple{caBZIP, 9, "bzip2"}}) {
    SCOPED_TRACE(name);
    const Bytes body = WriteBody({uint8_t(algorithm), uint8_t(mode), TZYRCryptoInfo(), 100000}, src);
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the tool opens it.
    std::ofstream(dir / "body", std::ios::binary).write(reinterpret_cast<const char*>(body.data()), long(body.size()));
    const kv::test::PythonRun run =
        kv::test::RunPythonTool("backup_body_reader.py", {dir / "body", name, dir / "plain"});
    // Stops here if the tool failed, since its printed sizes and the plain file would mean
    // nothing.
    ASSERT_EQ(run.Status, 0) << run.Output;
    const std::string& printed = run.Output;
    EXPECT_EQ(printed, "100000\n100000\n50000\n");
    std::ifstream f(dir / "plain", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(f), {}), src);
  }
}

// Progress runs 0 .. 100 on the stream being read; a cancel stops after the
// current chunk, skips the final 100 and makes the routine answer false.
TEST(BackupBody, ProgressAndCancel) {
  const Bytes src = Source(B * 5 / 2);
  const Settings zlib{caZLIB, 6, TZYRCryptoInfo(), B};
  const Settings plain{};
  const Settings enciphered{caNone, 0, Cipher(craRijndael_256, acmCBC, "pw"), B};
  const struct {
    const char* name;
    const Settings* settings;
    bool reading;
    size_t size;
    int cancelAt;  // call that sets cancel; -1 never
    // Expected calls when writing; reads leave it empty. For 10240 bytes the chunks end at 4096,
    // 8192 and 10240, which is 40, 80 and 100 percent; the closing call adds a second 100. An
    // empty source has only the opening 0 and the closing 100.
    std::vector<double> percents;
    int chunks;  // chunks in the destination afterwards
  } cases[] = {
      {"write all", &zlib, false, src.size(), -1, {0, 40, 80, 100, 100}, 3},
      {"write cancelled at 0%", &zlib, false, src.size(), 0, {0}, 0},
      {"write cancelled after one chunk", &zlib, false, src.size(), 1, {0, 40}, 1},
      {"write empty source", &zlib, false, 0, -1, {0, 100}, 0},
      {"write enciphered cancelled at 0%", &enciphered, false, src.size(), 0, {0}, 0},
      {"copy cancelled at 0%", &plain, false, src.size(), 0, {0}, 0},
      {"read all", &zlib, true, src.size(), -1, {}, 3},
      {"read cancelled after one chunk", &zlib, true, src.size(), 1, {}, 1},
      {"read enciphered cancelled after two chunks", &enciphered, true, src.size(), 2, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = Source(c.size);
    const Bytes body = c.reading ? WriteBody(*c.settings, input) : input;
    TZYRMemoryStream in, out;
    Fill(in, body);
    std::vector<double> percents;
    int calls = 0;
    const os::TStream* reported = nullptr;
    // The data pointer is handed through untouched; the address of the local vector serves as a
    // recognisable value.
    TZYRBackupProgressCallback cb = [&](void* data, os::TStream& stream, bool& cancel, double percent) {
      EXPECT_EQ(data, &percents);
      reported = &stream;
      percents.push_back(percent);
      // Calls count from 0 and the first reports 0 percent, so cancelAt 0 stops before any chunk
      // and 1 stops after the first. The value -1 matches no call.
      if (calls++ == c.cancelAt) cancel = true;
    };
    const Settings& s = *c.settings;
    const bool done =
        c.reading ? ReadStreamCompressedEncrypted(s.Crypto, s.Algorithm, s.Mode, cb, &percents, out, in, B)
                  : WriteStreamCompressedEncrypted(s.Crypto, s.Algorithm, s.Mode, cb, &percents, out, in, B);
    // A cancel is reported by the answer false, not by an exception.
    EXPECT_EQ(done, c.cancelAt < 0);
    EXPECT_EQ(reported, &in) << "progress names the stream read";
    if (c.reading) {
      // Reading measures progress on the body, whose frame lengths depend on the compressor, so
      // only the last value is checked: 100 when finished, something else after a cancel.
      EXPECT_EQ(percents.back() == 100, c.cancelAt < 0);
    } else {
      EXPECT_EQ(percents, c.percents);
    }
    EXPECT_FALSE(in.OnProgress || out.OnProgress) << "the callback is not left behind on the streams";
    if (c.reading) {
      // Unlike a failed read, a cancelled one keeps the chunks already written: one chunk leaves
      // 4096 bytes. Three chunks would be 12288, so the source length of 10240 caps the count.
      EXPECT_EQ(Contents(out), Bytes(input.begin(), input.begin() + std::min<size_t>(input.size(), c.chunks * B)));
    } else if (c.settings->Algorithm != caNone) {
      EXPECT_EQ(FrameSizes(Contents(out)).size(), size_t(c.chunks));
    } else {
      EXPECT_EQ(out.Size(), std::min<int64_t>(int64_t(input.size()), c.chunks * B));
    }
  }
}

// Settings that can never make or read a body are refused before a byte is
// written; among them the compression modes that fail on every chunk, which
// would otherwise give empty frames. An unknown cipher fails on the first
// chunk with the cipher's own code.
TEST(BackupBody, RefusesImpossibleSettings) {
  const Bytes src = Source(B * 2);
  // A sound body, so that the errors of the reading cases come from the settings and not from the
  // data.
  const Bytes body = WriteBody({caZLIB, 6, TZYRCryptoInfo(), B}, src);
  const struct {
    const char* name;
    bool reading;
    Settings settings;
    // Writing and reading report the same mistake with different codes, so each direction has its
    // own cases.
    int32_t code;
  } cases[] = {
      {"block size 0", false, {caZLIB, 6, TZYRCryptoInfo(), 0}, ZYRErrBackupWriteSettings},
      {"negative block size", false, {caNone, 0, Cipher(craRijndael_128, acmCBC, "p"), -5}, ZYRErrBackupWriteSettings},
      {"block size above the bound", false, {caZLIB, 6, TZYRCryptoInfo(), MaxBackupBlockSize + 1},
       ZYRErrBackupWriteSettings},
      {"bzip2 mode 0", false, {caBZIP, 0, TZYRCryptoInfo(), B}, ZYRErrBackupWriteSettings},
      {"zlib mode 10", false, {caZLIB, 10, TZYRCryptoInfo(), B}, ZYRErrBackupWriteSettings},
      {"PPM mode 0", false, {caPPM, 0, TZYRCryptoInfo(), B}, ZYRErrBackupWriteSettings},
      {"algorithm 4", false, {4, 1, TZYRCryptoInfo(), B}, ZYRErrBackupWriteSettings},
      {"cipher 13", false, {caZLIB, 6, Cipher(13, acmCBC, "p"), B}, ZYRErrUnknownAlgorithmEncrypt},
      {"read block size 0", true, {caZLIB, 6, TZYRCryptoInfo(), 0}, ZYRErrBackupReadSettings},
      {"read block size above the bound", true, {caZLIB, 6, TZYRCryptoInfo(), MaxBackupBlockSize + 1},
       ZYRErrBackupReadSettings},
      {"read algorithm 4", true, {4, 1, TZYRCryptoInfo(), B}, ZYRErrBackupReadSettings},
      {"read cipher 13", true, {caZLIB, 6, Cipher(13, acmCBC, "p"), B}, ZYRErrUnknownAlgorithmDecrypt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZYRMemoryStream in, out;
    Fill(in, c.reading ? body : src);
    EXPECT_EQ(NativeErrorOf([&] {
                if (c.reading)
                  ReadStreamCompressedEncrypted(c.settings.Crypto, c.settings.Algorithm, c.settings.Mode, nullptr,
                                                nullptr, out, in, c.settings.BlockSize);
                else
                  WriteStreamCompressedEncrypted(c.settings.Crypto, c.settings.Algorithm, c.settings.Mode, nullptr,
                                                 nullptr, out, in, c.settings.BlockSize);
              }),
              c.code);
    // This covers the unknown cipher as well: it is found only at the first chunk, and by then no
    // part of a frame may have been written.
    EXPECT_EQ(out.Size(), 0);
  }
}

// Damaged bodies: each is a clear error with its own code, nothing huge is
// allocated for a size read from the body, and the destination is cut back
// to where the output began (what it held before stays).
TEST(BackupBody, DamagedBodiesAreErrors) {
  const Bytes src = Source(B * 5 / 2);  // frames of 4096, 4096 and 2048 bytes
  const Settings zlib{caZLIB, 6, TZYRCryptoInfo(), B};
  const Settings bzip{caBZIP, 1, TZYRCryptoInfo(), B};
  // Compressed and then enciphered, so a changed byte is noticed when the chunk is decompressed.
  // The next settings only encipher, and there a length check is what finds a missing byte.
  const Settings sealed{caZLIB, 6, Cipher(craRijndael_128, acmCBC, "pw"), B};
  const Settings enciphered{caNone, 0, Cipher(craRijndael_128, acmCBC, "pw"), B};
  const Settings plain{};
  const Bytes zlibBody = WriteBody(zlib, src);
  // Both offsets follow from the stored sizes, as the compressed length of a chunk is not known
  // beforehand. At each offset lies the stored size, and four bytes further the uncompressed size.
  const size_t second = 8 + size_t(LoadLE32s(&zlibBody[0]));                  // second frame
  const size_t third = second + 8 + size_t(LoadLE32s(&zlibBody[second]));     // last frame
  // Each helper returns the damage as a function to be run later on a copy of the body. The inner
  // lambda captures by value because the helper's parameters are gone by then.
  auto set = [](size_t at, int32_t v) { return [=](Bytes& b) { StoreLE32(&b[at], uint32_t(v)); }; };
  auto flip = [](size_t at) { return [=](Bytes& b) { b[at] ^= 0x10; }; };
  auto cut = [](size_t size) { return [=](Bytes& b) { b.resize(size); }; };
  const int64_t all = int64_t(src.size());
  const struct {
    const char* name;
    const Settings* settings;
    std::function<void(Bytes&)> damage;
    // With -1 the damage has to be found from the body alone. A cut at the third frame leaves two
    // whole frames, a well-formed body of 8192 bytes, so only the expected 10240 shows that
    // something is missing.
    int64_t expected;
    // Which code applies depends on the step that notices. Sizes that no writer would give are
    // refused from the header alone, such as zero, negative, above the block size, or a short
    // chunk with more data behind it; sizes that are merely untrue for this frame come out later,
    // in reading or decompressing it.
    int32_t code;
  } cases[] = {
      {"cut in a frame header", &zlib, cut(second + 5), -1, ZYRErrBackupReadFrameHeader},
      {"cut in the stored bytes", &zlib, cut(second + 20), -1, ZYRErrBackupReadFrameData},
      {"cut at a frame boundary", &zlib, cut(third), all, ZYRErrBackupBodySize},
      {"stored size 0", &zlib, set(second, 0), -1, ZYRErrBackupFrame},
      {"uncompressed size 0", &zlib, set(second + 4, 0), -1, ZYRErrBackupFrame},
      {"negative stored size", &zlib, set(0, -8), -1, ZYRErrBackupFrame},
      {"negative uncompressed size", &zlib, set(4, -4096), -1, ZYRErrBackupFrame},
      {"huge stored size", &zlib, set(0, 0x7FFFFFFF), -1, ZYRErrBackupFrame},
      {"stored size past the end", &zlib, set(third, B), -1, ZYRErrBackupReadFrameData},
      {"uncompressed size above the block size", &zlib, set(4, B + 1), -1, ZYRErrBackupFrame},
      {"short chunk inside the body", &zlib, set(second + 4, B - 1), -1, ZYRErrBackupFrame},
      {"last chunk claims less", &zlib, set(third + 4, 2000), -1, ZYRErrBackupDecompress},
      {"last chunk claims more", &zlib, set(third + 4, 3000), -1, ZYRErrBackupRawSize},
      {"flipped zlib byte", &zlib, flip(second + 40), -1, ZYRErrBackupDecompress},
      {"flipped bzip2 byte", &bzip, flip(60), -1, ZYRErrBackupDecompress},
      {"flipped enciphered byte", &sealed, flip(40), -1, ZYRErrBackupDecompress},
      {"bytes after a short last chunk", &zlib, [](Bytes& b) { b.insert(b.end(), {1, 2, 3}); }, -1, ZYRErrBackupFrame},
      {"more than expected", &zlib, [](Bytes&) {}, all - 1, ZYRErrBackupBodySize},
      {"enciphered body shorter than expected", &enciphered, cut(src.size() - 1), all, ZYRErrBackupBodySize},
      {"plain body longer than expected", &plain, [](Bytes&) {}, all - 1, ZYRErrBackupBodySize},
  };
  const Bytes before = {'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The offsets in the zlib cases were computed from this very body, so a copy of it is damaged.
    // Bodies with other settings are written anew.
    Bytes body = c.settings == &zlib ? zlibBody : WriteBody(*c.settings, src);
    c.damage(body);
    TZYRMemoryStream in, out;
    Fill(in, body);
    // The output now begins at position 3, so the check below tells cutting back to the start of
    // the output from emptying the whole stream.
    out.Write(before.data(), 3);
    EXPECT_EQ(NativeErrorOf([&] {
                ReadStreamCompressedEncrypted(c.settings->Crypto, c.settings->Algorithm, c.settings->Mode, nullptr,
                                              nullptr, out, in, B, c.expected);
              }),
              c.code);
    EXPECT_EQ(Contents(out), before);
  }
}

// Without framing, chunks decipher only at the boundaries they were
// enciphered with: the block size is part of the body's key.
TEST(BackupBody, EncipheredChunksNeedTheirBlockSize) {
  const Bytes src = Source(B * 3);
  Settings s{caNone, 0, Cipher(craTwofish_128, acmCBC, "pw"), B};
  const Bytes body = WriteBody(s, src);
  EXPECT_EQ(ReadBody(s, body), src);
  // The 12288 bytes are now taken as six chunks of 2048 instead of three of 4096. Nothing in the
  // body records the block size, so the read ends without an error and only the bytes are
  // different.
  s.BlockSize = B / 2;
  EXPECT_NE(ReadBody(s, body), src);
}

// A stream that fails every read after its first Budget bytes.
class TFailingStream : public TZYRMemoryStream {
 public:
  explicit TFailingStream(int64_t Budget) : FBudget(Budget) {}
  // A request is served whole or not at all: one larger than the remaining budget returns 0 and
  // uses nothing up. With B + 10, the first chunk of 4096 is read and the second finds only 10
  // left. Writing does not touch the budget, so Fill can load the stream first.
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count > FBudget) return 0;
    FBudget -= Count;
    return TZYRMemoryStream::Read(Buffer, Count);
  }

 private:
  int64_t FBudget;
};

// A pending file gets its name only when committed: a cancelled or failed
// backup leaves neither a new file nor a temporary, and a restore from a
// damaged body keeps the database it would have replaced.
TEST(BackupBody, PendingFileTakesItsNameOnlyWhenComplete) {
  const Bytes src = Source(B * 3);
  const Settings s{caZLIB, 6, TZYRCryptoInfo(), B};
  const Bytes body = WriteBody(s, src);
  Bytes damaged = body;
  // Offset 40 lies behind the 8-byte header, in the stored bytes of the first frame, so the sizes
  // still look right and the failure comes from the data.
  damaged[40] ^= 0xFF;
  const std::string old = "the database as it was";
  const struct {
    const char* name;
    bool restore;
    const Bytes* input;
    bool cancel;
    int64_t sourceBudget;  // -1: no read fails
    bool replaced;
  } cases[] = {
      {"backup completes", false, &src, false, -1, true},
      {"backup cancelled", false, &src, true, -1, false},
      {"backup fails reading", false, &src, false, B + 10, false},
      {"restore completes", true, &body, false, -1, true},
      {"restore of a damaged body", true, &damaged, false, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that the count of its entries at the end speaks for this
    // case alone.
    ScratchDir dir;
    const std::string target = dir / "target";
    std::ofstream(target) << old;
    try {
      // The pending file lives only inside the try block. Whether the block ends normally or by an
      // exception, the object is destroyed before the target is read and the directory counted
      // below.
      TZYRPendingFile file(target);
      // Standing beside the target keeps both names on one file system, which a rename needs.
      EXPECT_EQ(std::filesystem::path(file.TemporaryName()).parent_path(), dir.Path());
      TFailingStream in(c.sourceBudget < 0 ? INT64_MAX : c.sourceBudget);
      Fill(in, *c.input);
      // The opening call reports 0 and passes; the cancel comes with the first chunk, at a third
      // of the 12288 bytes, when output has already been produced and has to be discarded.
      TZYRBackupProgressCallback cb = [&](void*, os::TStream&, bool& cancel, double p) { cancel = c.cancel && p > 0; };
      const bool done = c.restore ? ReadStreamCompressedEncrypted(s.Crypto, s.Algorithm, s.Mode, cb, nullptr,
                                                                  file.Stream(), in, B, int64_t(src.size()))
                                  : WriteStreamCompressedEncrypted(s.Crypto, s.Algorithm, s.Mode, cb, nullptr,
                                                                   file.Stream(), in, B);
      // A cancel returns false without throwing, so this test is what keeps a partial file from
      // taking the name; a failure jumps past it.
      if (done) file.Commit();
    } catch (const EZYRException&) {
    }
    std::ifstream f(target, std::ios::binary);
    const Bytes now(std::istreambuf_iterator<char>(f), {});
    // A finished backup must equal the body written to memory earlier, as the same source and
    // settings give the same bytes. A finished restore must equal the source, and in the other
    // cases the old contents stay.
    EXPECT_EQ(now, c.replaced ? (c.restore ? src : body) : Bytes(old.begin(), old.end()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no temporary is left";
  }
}

}  // namespace
}  // namespace kv::engine
