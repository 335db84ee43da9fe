/*
 * Exercises TKBXFileStream, which keeps a file in an archive either plain or as a 128-byte header
 * followed by a chain of compressed blocks. Tests usually write through a stream in its own scope,
 * so that it is destroyed before the result is looked at. A second stream then gives the content
 * back, while Raw gives the stored bytes, from which the tests follow the chain: a block has a
 * 16-byte header whose field at offset 12 holds the file offset of the next block. Damage is made
 * by patching such bytes and storing them through a plain file handle, past the compression.
 * Streams are opened with kCreate, with 0 to read only, or with 2 to change a file in place.
 */
#include "archive/KBXFileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "archive/KBXCompression.h"
#include "archive/KBXException.h"
#include "archive/Parcelon.h"
#include "tests/archive/ArchiveFiles.h"
#include "tests/archive/TempDir.h"
#include "tests/support/PythonLines.h"

namespace kv::archive {
namespace {

using test::kCreate;
using test::Message;
using test::Pattern;
using test::Raw;
using test::TempDir;

// Text-like bytes that compress well.
std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static const char* words[] = {"archive ", "page ", "folder ", "node ", "tree ", "zlib ", "\n"};
  std::vector<uint8_t> v;
  uint32_t x = seed;
  while (v.size() < n) {
    // Unsigned arithmetic wraps modulo 2^32, so one seed gives the same text on every run. The
    // word is picked by the top byte because the low bits of such a generator repeat after few
    // steps.
    x = x * 1664525u + 1013904223u;
    const char* w = words[(x >> 24) % 7];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  // The loop stops at or past n, so the last word may be cut here; n = 0 gives an empty vector.
  v.resize(n);
  return v;
}

// Stores the bytes as given through a file handle, with no stream to add a header or compress, so
// it can also store a damaged compressed file. A failed ASSERT_GE leaves only this helper, and the
// calling test goes on.
void Put(TParcelon& p, const std::string& name, const std::vector<uint8_t>& data) {
  int32_t h = p.FileOpen(name, kCreate);
  ASSERT_GE(h, 0);
  p.FileWrite(h, data.data(), int32_t(data.size()));
  p.FileClose(h);
}

// Seeks to the start first, so it also works on a stream that has just been written, and leaves
// the position at the end. A short read is reported but does not stop the test.
std::vector<uint8_t> ReadAllOf(TKBXStream& s) {
  std::vector<uint8_t> out(size_t(s.Size()));
  s.Seek(0, 0);
  EXPECT_EQ(s.Read(out.data(), int64_t(out.size())), int64_t(out.size()));
  return out;
}

// Tries the level on 1000 bytes and throws the result away; false tells the caller to skip that
// level.
bool LevelWorks(uint8_t level) {
  const auto probe = Text(1000, 1);
  std::vector<uint8_t> out;
  TKBXBlockHeader h;
  return KBXCompressBuffer(probe.data(), 1000, out, level, h);
}

// The order of the members matters: they are destroyed in reverse, so the archive goes before the
// directory that holds its file. A stream declared after the fixture in a test goes earlier still,
// while its archive pointer is valid.
struct Fixture {
  TempDir dir;
  std::unique_ptr<TParcelon> p;
  explicit Fixture(uint8_t level = 0, const std::string& pw = "") {
    p = std::make_unique<TParcelon>(dir / "a.kbx", kCreate, pw, "", "", level);
  }
};

TEST(FileStreamTest, RoundTripAtEveryLevel) {
  for (uint8_t level = 0; level <= kMaxCompressionLevel; ++level) {
    if (!LevelWorks(level)) continue;  // a coder not built yet
    // The archive's own level stays 0, so the level under test comes from the stream's argument
    // alone. Odd levels also get an archive password.
    Fixture f(0, level % 2 ? "pw" : "");
    const int32_t bs = GetCompressionBlockSize(level);
    // Around the block border: nothing, one byte, exactly one full block, and 17 bytes that spill
    // into a second.
    for (size_t size : {size_t(0), size_t(1), size_t(bs), size_t(bs) + 17}) {
      // Text, and for every third level bytes that do not compress first (a
      // stretch of them: the context coders take long over random bytes).
      auto data = Text(size, level);
      if (level % 3 == 0) {
        const auto noise = Pattern(std::min<size_t>(size, 65536), level);
        std::copy(noise.begin(), noise.end(), data.begin());
      }
      {
        TKBXFileStream s(f.p.get(), "f", kCreate, "", "", "", level);
        // Uneven writes cross block borders.
        size_t done = 0, step = 1000;
        while (done < size) {
          size_t n = std::min(step, size - done);
          ASSERT_EQ(s.Write(data.data() + done, int64_t(n)), int64_t(n));
          done += n;
          // Steps run 1000, 3001, 9004, 27013, 81040, 243121, 29363 and so on. The added 1 keeps a
          // step from being 0, which would loop forever.
          step = step * 3 % 700'001 + 1;
        }
        EXPECT_EQ(s.Size(), int64_t(size));
      }
      TKBXFileStream r(f.p.get(), "f", 0);
      // Both arms come to level != 0: an empty file written at a compressing level still counts as
      // compressed.
      EXPECT_EQ(r.Inner().Compressed(), level != 0 && size > 0 ? true : level != 0);
      EXPECT_EQ(ReadAllOf(r), data) << int(level) << " " << size;
      if (level != 0 && size == size_t(bs) + 17) { EXPECT_EQ(r.Inner().BlockCount(), 2); }
    }
  }
}

TEST(FileStreamTest, LevelZeroIsPlainAndDefaultLevelApplies) {
  Fixture f(0);
  const auto data = Text(5000, 1);
  {
    TKBXFileStream s(f.p.get(), "plain", kCreate);
    s.Write(data.data(), 5000);
  }
  EXPECT_EQ(Raw(*f.p, "plain"), data);  // no header, stored size equals size
  // Changes the level for streams opened without one, as the next stream is; the file already
  // stored as plain is not touched.
  f.p->SetCompressionLevel(zlibNormal);
  {
    TKBXFileStream s(f.p.get(), "packed", kCreate);
    s.Write(data.data(), 5000);
  }
  // The header takes 128 bytes, with the signature in the first four and the level in byte 20.
  auto raw = Raw(*f.p, "packed");
  ASSERT_GE(raw.size(), 128u);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "AACS");
  EXPECT_EQ(raw[20], zlibNormal);
}

// Only the content tells a compressed stored file from a plain one: bytes
// that begin with the signature are read as a compressed file or not at all.
TEST(FileStreamTest, SignatureDecidesAndDamageIsAnErrorNamingTheFile) {
  Fixture f(0);
  const int32_t bs = GetCompressionBlockSize(zlibFastest);
  const auto text = Text(size_t(bs) + 3000, 9);
  std::vector<uint8_t> packed;  // the stored bytes of a sound compressed file
  {
    TKBXFileStream s(f.p.get(), "packed", kCreate, "", "", "", zlibFastest);
    s.Write(text.data(), int64_t(text.size()));
  }
  packed = Raw(*f.p, "packed");
  // Only signature, block size and level are filled in; the rest of the 128 bytes stays zero, and
  // 572 bytes of 'x' follow.
  std::vector<uint8_t> lookalike(128, 0);  // a sane header of no blocks, then bytes
  std::memcpy(lookalike.data(), "AACS", 4);
  StoreLE32(lookalike.data() + 4, uint32_t(bs));
  lookalike[20] = zlibFastest;
  lookalike.resize(700, 'x');
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> patch;
  } cases[] = {
      {"a header that looks right over plain bytes", [&](auto& raw) { raw = lookalike; }},
      {"no block size of any level", [](auto& raw) { raw[4] = 0x12; }},
      {"a damaged level byte", [](auto& raw) { raw[20] = 0x7F; }},
      {"a block larger than the block size", [&](auto& raw) { StoreLE32(raw.data() + 128 + 4, uint32_t(bs + 1)); }},
      {"a block list that ends early", [](auto& raw) { raw.erase(raw.end() - 100, raw.end()); }},
  };
  for (const auto& c : cases) {
    // Patches work on a fresh copy, so damage from one case does not carry over to the next.
    auto raw = packed;
    c.patch(raw);
    {
      int32_t h = f.p->FileOpen("f", kCreate);
      ASSERT_EQ(f.p->FileWrite(h, raw.data(), int32_t(raw.size())), int32_t(raw.size()));
      f.p->FileClose(h);
    }
    // Opening happens outside Message, so it must succeed even on damaged bytes; the error is due
    // at the first read or export.
    TKBXFileStream r(f.p.get(), "f", 0);
    std::vector<uint8_t> out(10);
    // Ten bytes lie well within the first block, yet the read must also fail where only the end of
    // the block list is missing.
    EXPECT_NE(Message([&] { r.Read(out.data(), 10); }).find("\"f\""), std::string::npos) << c.what;
    EXPECT_NE(Message([&] { r.SaveToFile(f.dir / "out"); }).find("\"f\""), std::string::npos) << c.what;
    EXPECT_FALSE(std::filesystem::exists(f.dir / "out")) << c.what;
  }
  // Plain bytes that begin with the signature are stored so that they read back whole.
  auto plain = lookalike;
  {
    TKBXFileStream s(f.p.get(), "plain", kCreate);
    s.Write(plain.data(), int64_t(plain.size()));
  }
  TKBXFileStream r(f.p.get(), "plain", 0);
  // Compared through a stream and not with Raw, since what matters is the content read back, not
  // the form in which it is stored.
  EXPECT_EQ(ReadAllOf(r), plain);
}

// A fresh stream on a plain stored file starts at its first byte.
TEST(FileStreamTest, PlainFileOpensAtPositionZero) {
  Fixture f(0);
  const auto data = Pattern(5000, 4);
  Put(*f.p, "f", data);
  {
    TKBXFileStream r(f.p.get(), "f", 0);
    // A seek by 0 from the current position moves nothing and returns where the stream stands.
    EXPECT_EQ(r.Seek(0, 1), 0);
    std::vector<uint8_t> head(200);
    ASSERT_EQ(r.Read(head.data(), 200), 200);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
  }
  {
    // Mode 2 keeps the existing content, so the single write must land on byte 0 and leave the
    // other 4999 bytes alone.
    TKBXFileStream w(f.p.get(), "f", 2);
    const uint8_t b = 0xAB;
    w.Write(&b, 1);
  }
  auto expect = data;
  expect[0] = 0xAB;
  EXPECT_EQ(Raw(*f.p, "f"), expect);
}

TEST(FileStreamTest, BlocksMoveOnlyWhenTheyGrow) {
  Fixture f(0);
  const int32_t bs = GetCompressionBlockSize(zlibFastest);
  const auto data = Text(size_t(bs) * 3, 2);
  // Walks the chain from the first block at 128, taking each next offset from the field at 12 of
  // the block header. The file must hold at least three blocks.
  auto positions = [&] {
    auto raw = Raw(*f.p, "f");
    std::vector<int32_t> pos;
    int64_t at = 128;
    for (int i = 0; i < 3; ++i) {
      pos.push_back(int32_t(at));
      at = LoadLE32s(raw.data() + at + 12);
    }
    return pos;
  };
  {
    TKBXFileStream s(f.p.get(), "f", kCreate, "", "", "", zlibFastest);
    s.Write(data.data(), int64_t(data.size()));
  }
  const auto before = positions();
  auto expect = data;
  {
    TKBXFileStream s(f.p.get(), "f", 2);
    auto noise = Pattern(200'000, 5);  // compresses worse: later blocks move up
    s.Seek(1000, 0);
    s.Write(noise.data(), int64_t(noise.size()));
    std::copy(noise.begin(), noise.end(), expect.begin() + 1000);
  }
  const auto grown = positions();
  EXPECT_EQ(grown[0], before[0]);
  EXPECT_GT(grown[1], before[1]);
  EXPECT_GT(grown[2], before[2]);
  {
    TKBXFileStream s(f.p.get(), "f", 2);
    std::vector<uint8_t> zeros(200'000, 0);  // compresses better: nothing moves
    s.Seek(1000, 0);
    s.Write(zeros.data(), int64_t(zeros.size()));
    std::fill(expect.begin() + 1000, expect.begin() + 201'000, 0);
  }
  // A block that shrinks keeps its place and the links stay as they were; the read below shows
  // that the unused space left behind does no harm.
  EXPECT_EQ(positions(), grown);
  TKBXFileStream r(f.p.get(), "f", 0);
  EXPECT_EQ(ReadAllOf(r), expect);
}

TEST(FileStreamTest, SetSizeShrinksAndGrows) {
  Fixture f(0);
  const int32_t bs = GetCompressionBlockSize(zlibFastest);
  auto data = Text(size_t(bs) + 5000, 3);
  TKBXFileStream s(f.p.get(), "f", kCreate, "", "", "", zlibFastest);
  s.Write(data.data(), int64_t(data.size()));
  s.SetSize(bs + 10);
  data.resize(size_t(bs) + 10);
  EXPECT_EQ(ReadAllOf(s), data);
  // Growing from bs + 10 to bs + 100 must give 90 zero bytes, not the old text that was there
  // before the shrink.
  s.SetSize(bs + 100);
  data.resize(size_t(bs) + 100, 0);
  EXPECT_EQ(ReadAllOf(s), data);
  s.Seek(bs + 500, 0);  // a write past the end fills with zeros
  uint8_t b = 9;
  s.Write(&b, 1);
  // The write at bs + 500 makes the size bs + 501: 400 zeros from bs + 100 on, then the byte 9.
  data.resize(size_t(bs) + 501, 0);
  data.back() = 9;
  EXPECT_EQ(ReadAllOf(s), data);
  s.SetSize(0);
  // The stream is still open, so its changes must be flushed before Raw looks at the stored bytes.
  // Of an emptied file only the header remains.
  s.Flush();
  EXPECT_EQ(Raw(*f.p, "f").size(), 128u);
  EXPECT_EQ(LoadLE32s(Raw(*f.p, "f").data() + 12), 0);
}

TEST(FileStreamTest, TruncatedAndCorruptBlocks) {
  Fixture f(0);
  const int32_t bs = GetCompressionBlockSize(zlibFastest);
  const auto data = Text(size_t(bs) * 2 + 100, 4);
  {
    TKBXFileStream s(f.p.get(), "f", kCreate, "", "", "", zlibFastest);
    s.Write(data.data(), int64_t(data.size()));
  }
  auto raw = Raw(*f.p, "f");
  // Two links are followed: the inner load takes the second block's offset from the first block,
  // the outer one takes the third's from the second.
  const int64_t third = LoadLE32s(raw.data() + LoadLE32s(raw.data() + 128 + 12) + 12);
  {
    int32_t h = f.p->FileOpen("f", 2);
    f.p->FileSetSize(h, third + 8);  // ends inside the third block header
    f.p->FileClose(h);
  }
  const auto cut = Raw(*f.p, "f");
  {
    TKBXFileStream r(f.p.get(), "f", 0);
    // The cut file still opens and counts its two whole blocks; the loss shows as an error once
    // content is asked for.
    EXPECT_EQ(r.Inner().BlockCount(), 2);
    EXPECT_EQ(r.Size(), int64_t(bs) * 2);
    // An export is never silently short.
    EXPECT_NE(Message([&] { r.SaveToFile(f.dir / "out"); }).find("\"f\""), std::string::npos);
  }
  EXPECT_EQ(Raw(*f.p, "f"), cut);  // opening did not change it
  // A flipped compressed byte is caught by decompression or the CRC.
  {
    TKBXFileStream r(f.p.get(), "f", 0);  // nor is a read
    std::vector<uint8_t> out(100);
    EXPECT_NE(Message([&] { r.Read(out.data(), 100); }).find("\"f\""), std::string::npos);
  }
  auto bad = raw;
  // Skips the file header (128) and the first block's header (16) to hit byte 40 of its compressed
  // data.
  bad[128 + 16 + 40] ^= 0x55;
  {
    int32_t h = f.p->FileOpen("f", 2);
    // Writes the full length from the start over the cut file, which restores the missing end, so
    // the flipped byte is the only damage left.
    f.p->FileWrite(h, bad.data(), int32_t(bad.size()));
    f.p->FileClose(h);
  }
  TKBXFileStream r(f.p.get(), "f", 0);
  std::vector<uint8_t> out(100);
  std::string msg = Message([&] { r.Read(out.data(), 100); });
  // A search with rfind limited to position 0 matches only at the start, so this checks the prefix
  // of the message.
  EXPECT_EQ(msg.rfind("TKBXAdvancedFileStream.LoadBlock - decompression", 0), 0u) << msg;
}

TEST(FileStreamTest, ReadOnlyAndMissing) {
  Fixture f(0);
  { TKBXFileStream s(f.p.get(), "f", kCreate); }
  TKBXFileStream r(f.p.get(), "f", 0);
  uint8_t b = 0;
  EXPECT_EQ(Message([&] { r.Write(&b, 1); }), "TKBXFileStream.Write - file is in read only mode.");
  EXPECT_EQ(Message([&] { r.SetSize(1); }), "TKBXFileStream.SetSize - file is in read only mode.");
  EXPECT_EQ(Message([&] { TKBXFileStream m(f.p.get(), "missing", 0); }),
            "TKBXUserFileStream.Create - unable to open file \"missing\"");
  EXPECT_EQ(Message([&] { TKBXFileStream m(nullptr, "x", 0); }),
            "TKBXAdvancedFileStream.Create - Parcelon = nil.");
}

TEST(FileStreamTest, HostFilesInAndOut) {
  // The stream below is given no level or password, so both come from the archive.
  Fixture f(bzipNormal, "pw");
  const auto data = Text(1'500'000, 7);
  test::WriteAll(f.dir / "in.bin", data);
  std::vector<double> progress;
  {
    TKBXFileStream s(f.p.get(), "f", kCreate);
    s.OnProgress = [&](double p) { progress.push_back(p); };
    s.LoadFromFile(f.dir / "in.bin");
  }
  EXPECT_EQ(progress.back(), 100);
  test::WriteAll(f.dir / "out.bin", {1, 2, 3});  // replaced whole
  TKBXFileStream r(f.p.get(), "f", 0);
  r.SaveToFile(f.dir / "out.bin");
  EXPECT_EQ(test::ReadAll(f.dir / "out.bin"), data);
  EXPECT_THROW(r.SaveToFile(f.dir / "no/such/folder/x"), EKBXException);
}

// tools/kbx_reader.py, written from the byte tables alone, reads the same
// files back: directory, page maps, data pages and the compressed blocks
// (decoded by Python's own zlib and bz2).
TEST(FileStreamTest, IndependentReaderSeesTheSameFiles) {
  TempDir dir;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"plain.bin", Pattern(9000, 1)},
      {"sub/zlib.txt", Text(1'200'000, 2)},
      {"sub/deeper/bzip.txt", Text(700'000, 3)},
      {"empty", {}}};
  const uint8_t levels[] = {kbxNone, zlibFastest, bzipNormal, zlibMax};
  {
    TParcelon p(dir / "a.kbx", kCreate, "", "", "", 0);
    // The folders must exist first, since a file entry is refused in a folder that is missing.
    ASSERT_TRUE(p.ForceDirectories("\\sub\\deeper"));
    for (size_t i = 0; i < files.size(); ++i) {
      std::string stored = "\\" + files[i].first;
      // The list uses forward slashes for the host paths compared at the end; the archive paths
      // are made with backslashes.
      std::replace(stored.begin(), stored.end(), '/', '\\');
      TKBXFileStream s(&p, stored, kCreate, "", "", "", levels[i]);
      s.Write(files[i].second.data(), int64_t(files[i].second.size()));
    }
    ASSERT_TRUE(p.DeleteFile("\\plain.bin"));  // a deleted slot is skipped
    Put(p, "\\plain.bin", files[0].second);
  }
  const kv::test::PythonRun run = kv::test::RunPythonTool("kbx_reader.py", {dir / "a.kbx", dir / "out"});
  // Stops here if the tool failed, as there would be no output worth comparing.
  ASSERT_EQ(run.Status, 0) << run.Output;
  for (const auto& [name, data] : files) EXPECT_EQ(test::ReadAll(dir / ("out/" + name)), data) << name;
}

}  // namespace
}  // namespace kv::archive

namespace kv::archive {
namespace {

// Blocks coded on several threads are stored exactly as on one, read back
// whole, and a damaged block still stops an export with its error.
TEST(FileStreamTest, BlocksCodedSideBySideAreTheOneThreadBytes) {
  for (uint8_t level : {zlibFastest, bzipFastest, ppmFastest}) {
    if (!LevelWorks(level)) continue;
    SCOPED_TRACE(int(level));
    Fixture f(level);
    // Two full blocks and a part of a third, so that three threads have a block each to work on.
    const auto data = Text(size_t(GetCompressionBlockSize(level)) * 2 + 12345, level);
    test::WriteAll(f.dir / "in.bin", data);
    for (int32_t threads : {1, 3}) {
      f.p->SetThreadCount(threads);
      TKBXFileStream s(f.p.get(), "t" + std::to_string(threads), kCreate);
      s.LoadFromFile(f.dir / "in.bin");
    }
    const auto one = Raw(*f.p, "t1");
    EXPECT_EQ(Raw(*f.p, "t3"), one);
    {
      // The thread count is still 3 from the loop, so this export and the damaged one below run
      // with three threads.
      TKBXFileStream r(f.p.get(), "t3", 0);
      EXPECT_EQ(r.Inner().BlockCount(), 3);
      r.SaveToFile(f.dir / "out.bin");
      EXPECT_EQ(test::ReadAll(f.dir / "out.bin"), data);
    }
    auto bad = one;
    bad[size_t(LoadLE32s(bad.data() + 128 + 12)) + 16 + 40] ^= 0x55;  // inside block 2
    // The archive has a compressing level here; Put goes past it, so the patched bytes are stored
    // as they are.
    Put(*f.p, "bad", bad);
    TKBXFileStream r(f.p.get(), "bad", 0);
    EXPECT_EQ(Message([&] { r.SaveToFile(f.dir / "bad.bin"); }).rfind("TKBXAdvancedFileStream.LoadBlock", 0), 0u);
  }
}

}  // namespace
}  // namespace kv::archive
