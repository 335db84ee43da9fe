#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRFileStream.h"
#include "engine/base/runtime/ZYRMemoryManager.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/base/streams/ZYRSpillFileStream.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/base/streams/ZYRTemporaryStream.h"
#include "tests/support/NativeError.h"

namespace kv::engine {
namespace {

std::vector<uint8_t> Bytes(int n, int first = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), static_cast<uint8_t>(first));
  return v;
}

std::vector<uint8_t> Content(TZYRMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

TEST(TZYRMemoryStream, PositionAndSizeCases) {
  // Start from "abcde"; seek, then read or write 3 bytes.
  struct Case {
    int64_t offset;
    int origin;
    bool write;
    int64_t seekResult, moved, endPosition;
    std::string content;
  };
  using std::string;
  const Case cases[] = {
      {0, os::soBeginning, false, 0, 3, 3, "abcde"},
      {3, os::soBeginning, false, 3, 2, 5, "abcde"},
      {5, os::soBeginning, false, 5, 0, 5, "abcde"},
      {9, os::soBeginning, false, 9, 0, 9, "abcde"},        // past the end: nothing read
      {-2, os::soBeginning, false, -2, 0, -2, "abcde"},     // before the start: nothing read
      {-1, os::soEnd, false, 4, 1, 5, "abcde"},
      {2, os::soCurrent, true, 2, 3, 5, "abXYZ"},
      {4, os::soBeginning, true, 4, 3, 7, "abcdXYZ"},       // grows to position + count
      {7, os::soBeginning, true, 7, 3, 10, string("abcde\0\0XYZ", 10)},  // gap reads as zeros
      {-3, os::soBeginning, true, -3, 0, -3, "abcde"},      // never writes before the block
      {-1, os::soBeginning, true, -1, 0, -1, "abcde"},
      {0, 7, false, 0, 3, 3, "abcde"},                      // unknown origin leaves the position
  };
  for (const Case& c : cases) {
    TZYRMemoryStream s;
    ASSERT_EQ(s.Write("abcde", 5), 5);
    s.SetPosition(0);
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.seekResult) << c.offset;
    char buf[3] = {};
    EXPECT_EQ(c.write ? s.Write("XYZ", 3) : s.Read(buf, 3), c.moved) << c.offset;
    EXPECT_EQ(s.Position(), c.endPosition) << c.offset;
    EXPECT_EQ(string(reinterpret_cast<char*>(s.Memory()), s.Size()), c.content) << c.offset;
  }
}

TEST(TZYRMemoryStream, SetSizeZeroFillsGrowthAndClampsThePosition) {
  TZYRMemoryStream s;
  std::vector<uint8_t> data = Bytes(1000, 1);
  s.Write(data.data(), 1000);
  s.SetSize(10);  // a large cut gives the block back
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(EngineMemoryManager().GetMemSize(s.Memory()), 10);
  s.SetSize(20);  // the cut bytes do not come back
  EXPECT_EQ(Content(s), [] {
    auto v = Bytes(10, 1);
    v.resize(20, 0);
    return v;
  }());
  s.SetSize(0);
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.Position(), 0);
  uint8_t b;
  EXPECT_EQ(s.Read(&b, 1), 0);
  EXPECT_EQ(s.Write(&b, 0), 0);
}

TEST(TZYRMemoryStream, AdoptsAnEngineBlock) {
  int64_t before = EngineMemoryManager().AllocatedSize();
  {
    auto* block = static_cast<uint8_t*>(EngineMemoryManager().GetMem(8));
    for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(i);
    TZYRMemoryStream whole(block, -1);
    EXPECT_EQ(whole.Size(), 8);
    auto* other = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(4));
    TZYRMemoryStream clamped(other, 100);  // never more than the block holds
    EXPECT_EQ(clamped.Size(), 4);
    TZYRMemoryStream part(EngineMemoryManager().AllocMem(6), 2);
    EXPECT_EQ(part.Size(), 2);
  }
  EXPECT_EQ(EngineMemoryManager().AllocatedSize(), before);  // every block freed with its stream
}

TEST(TZYRMemoryStream, ManySmallWritesGrowGeometrically) {
  TZYRMemoryStream s;
  int reallocations = 0;
  uint8_t* last = nullptr;
  for (int i = 0; i < 1 << 20; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    ASSERT_EQ(s.Write(&b, 1), 1);
    if (s.Memory() != last) ++reallocations, last = s.Memory();
  }
  EXPECT_EQ(s.Size(), 1 << 20);
  EXPECT_LT(reallocations, 40);
  EXPECT_EQ(s.Memory()[12345], static_cast<uint8_t>(12345));
}

// Records the progress calls of a stream and aborts at a chosen call.
struct ProgressLog {
  std::vector<double> calls;
  int abortAt = -1;
  TZYRProgressEvent Handler() {
    return [this](TZYRStream&, double percent, bool& abort) {
      if (static_cast<int>(calls.size()) == abortAt) abort = true;
      calls.push_back(percent);
    };
  }
};

TEST(TZYRStream, SaveToStreamCopiesInBlocksAndKeepsPositions) {
  TZYRMemoryStream source, dest;
  std::vector<uint8_t> data = Bytes(250);
  source.Write(data.data(), 250);
  source.SetPosition(17);
  dest.Write("xy", 2);
  source.SetBlockSize(100);
  ProgressLog log;
  source.OnProgress = log.Handler();
  source.SaveToStream(dest);
  EXPECT_EQ(source.Position(), 17);
  EXPECT_EQ(dest.Position(), 2);  // where it was before the copy
  ASSERT_EQ(dest.Size(), 252);
  EXPECT_EQ(std::vector<uint8_t>(dest.Memory() + 2, dest.Memory() + 252), data);
  EXPECT_EQ(log.calls, (std::vector<double>{0, 40, 80, 100, 100}));

  TZYRMemoryStream empty, target;
  ProgressLog emptyLog;
  empty.OnProgress = emptyLog.Handler();
  empty.SaveToStream(target);
  EXPECT_EQ(target.Size(), 0);
  EXPECT_EQ(emptyLog.calls, (std::vector<double>{0, 100}));
}

TEST(TZYRStream, AbortAtTheFirstCallMovesNothing) {
  TZYRMemoryStream source, dest;
  source.Write("abcdef", 6);
  source.SetPosition(3);
  ProgressLog log;
  log.abortAt = 0;
  source.OnProgress = log.Handler();
  source.SaveToStream(dest);
  EXPECT_TRUE(source.Aborted());
  EXPECT_EQ(dest.Size(), 0);
  EXPECT_EQ(source.Position(), 3);
  EXPECT_EQ(log.calls, std::vector<double>{0});

  // Aborting a load in the middle leaves what was copied so far.
  TZYRMemoryStream loaded;
  loaded.SetBlockSize(2);
  ProgressLog loadLog;
  loadLog.abortAt = 1;
  loaded.OnProgress = loadLog.Handler();
  loaded.LoadFromStream(source);
  EXPECT_EQ(loaded.Size(), 2);
  EXPECT_EQ(loadLog.calls.size(), 2u);
}

TEST(TZYRStream, LoadFromStreamRangeCopiesTheRangeAndKeepsPositions) {
  TZYRMemoryStream source, dest;
  std::vector<uint8_t> data = Bytes(40);
  source.Write(data.data(), 40);
  source.SetPosition(33);
  dest.Write("old content", 11);
  dest.SetPosition(4);
  dest.SetBlockSize(3);
  ProgressLog log;
  dest.OnProgress = log.Handler();
  dest.LoadFromStreamRange(source, 10, 5);
  EXPECT_EQ(Content(dest), Bytes(10, 5));
  EXPECT_EQ(dest.Position(), 4);
  EXPECT_EQ(source.Position(), 33);
  EXPECT_EQ(log.calls.front(), 0);
  EXPECT_EQ(log.calls.back(), 100);
  EXPECT_EQ(log.calls.size(), 6u);  // 0, four blocks (3+3+3+1), 100

  dest.LoadFromStream(source);
  EXPECT_EQ(Content(dest), data);
}

TEST(TZYRStream, CopyFailuresNameTheirSite) {
  struct Case {
    int32_t blockSize;
    int64_t size, offset;
    bool save;
    int32_t code;
  };
  const Case cases[] = {
      {0, 0, 0, true, 10418},
      {0, 0, 0, false, 10419},
      {100, 20, 0, false, 10148},   // the range runs past the source
      {100, 5, -3, false, 10148},   // a negative offset reads nothing
  };
  for (const Case& c : cases) {
    TZYRMemoryStream a, b;
    a.Write("0123456789", 10);
    b.Write("0123456789", 10);
    a.SetBlockSize(c.blockSize);
    try {
      if (c.save)
        a.SaveToStream(b);
      else
        a.LoadFromStreamRange(b, c.size, c.offset);
      ADD_FAILURE() << c.code;
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), c.code);
    }
  }
}

// Every typed field is stored little-endian, and a field cut short raises its own code.
TEST(StreamRoutines, TypedFieldsAreLittleEndianAndNameTheirCode) {
  struct Case {
    const char* what;
    std::function<void(TZYRMemoryStream&)> write;
    std::vector<uint8_t> bytes;
    std::function<void(TZYRMemoryStream&)> readBack;  // checks the value read
  };
  const Case cases[] = {
      {"u8", [](auto& s) { WriteStreamU8(s, 0xA5, 1); }, {0xA5},
       [](auto& s) { EXPECT_EQ(ReadStreamU8(s, 1), 0xA5); }},
      {"bool", [](auto& s) { WriteStreamBool(s, true, 1); }, {0x01},
       [](auto& s) { EXPECT_TRUE(ReadStreamBool(s, 1)); }},
      {"u16", [](auto& s) { WriteStreamU16(s, 0xBEEF, 1); }, {0xEF, 0xBE},
       [](auto& s) { EXPECT_EQ(ReadStreamU16(s, 1), 0xBEEF); }},
      {"i32", [](auto& s) { WriteStreamI32(s, -2, 1); }, {0xFE, 0xFF, 0xFF, 0xFF},
       [](auto& s) { EXPECT_EQ(ReadStreamI32(s, 1), -2); }},
      {"i64", [](auto& s) { WriteStreamI64(s, 0x0102030405060708, 1); }, {8, 7, 6, 5, 4, 3, 2, 1},
       [](auto& s) { EXPECT_EQ(ReadStreamI64(s, 1), 0x0102030405060708); }},
      {"double", [](auto& s) { WriteStreamDouble(s, 2.0, 1); }, {0, 0, 0, 0, 0, 0, 0, 0x40},
       [](auto& s) { EXPECT_EQ(ReadStreamDouble(s, 1), 2.0); }},
      {"text8", [](auto& s) { WriteStreamText8(s, "Ab", 1, 2); }, {2, 'A', 'b'},
       [](auto& s) { EXPECT_EQ(ReadStreamText8(s, 1, 2), "Ab"); }},
      {"text32", [](auto& s) { WriteStreamText32(s, "Ab", 1, 2); }, {2, 0, 0, 0, 'A', 'b'},
       [](auto& s) { EXPECT_EQ(ReadStreamText32(s, 1, 2), "Ab"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZYRMemoryStream s;
    c.write(s);
    EXPECT_EQ(Content(s), c.bytes);
    s.SetPosition(0);
    c.readBack(s);
    EXPECT_EQ(s.Position(), s.Size());
    // Cut before the last byte: the length field (code 1) or the characters (code 2) fail.
    s.SetSize(s.Size() - 1);
    s.SetPosition(0);
    const bool text = std::string(c.what).starts_with("text");
    EXPECT_EQ(test::NativeErrorOf([&] { c.readBack(s); }), text ? 2 : 1);
  }
}

TEST(StreamRoutines, TextLengthsOutOfRangeAreRefused) {
  TZYRMemoryStream s;
  EXPECT_THROW(WriteStreamText8(s, std::string(256, 'x'), 1, 2), ERangeError);
  EXPECT_EQ(s.Size(), 0);  // nothing half-written
  WriteStreamText8(s, std::string(255, 'x'), 1, 2);
  EXPECT_EQ(s.Size(), 256);

  // A length read from the stream is checked before anything is allocated for it.
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t max;
  };
  const Case bad[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, INT32_MAX},         // negative
      {{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, INT32_MAX},    // beyond the bytes left
      {{3, 0, 0, 0, 'a', 'b', 'c'}, 2},              // beyond the caller's limit
  };
  for (const Case& c : bad) {
    TZYRMemoryStream t;
    t.Write(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    t.SetPosition(0);
    EXPECT_EQ(test::NativeErrorOf([&] { ReadStreamText32(t, 1, 2, c.max); }), 2);
  }
}

TEST(StreamRoutines, ShortTransfersRaiseTheCallersCode) {
  TZYRMemoryStream s;
  s.Write("abcdef", 6);
  s.SetPosition(4);
  char buf[8];
  try {
    ReadStreamBuffer(buf, 5, s, 12345);
    ADD_FAILURE();
  } catch (const EZYRException& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot read from stream. Position = 4, Stream size = 6, Block size = 5, Bytes Read = 2"
                 " - Native error: 12345");
  }
  s.SetPosition(-1);
  try {
    WriteStreamBuffer("ab", 2, s, 23456);
    ADD_FAILURE();
  } catch (const EZYRException& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot write to stream. Position = -1, Stream size = 6, Block size = 2, Bytes Write = 0"
                 " - Native error: 23456");
  }
  s.SetPosition(0);
  ReadStreamBuffer(buf, 6, s, 1);
  WriteStreamBuffer("gh", 2, s, 1);
  EXPECT_EQ(s.Size(), 8);
  SetStreamPosition(s, 1, 3);
  EXPECT_EQ(s.Position(), 3);
}

// A folder of its own for the files of one test, removed afterwards.
class FileStreamTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return FTemp / name; }

  kv::test::TempDir FTemp;
  const std::filesystem::path& FDir = FTemp.Path();
};

TEST_F(FileStreamTest, CreatesOpensAndRefusesByMode) {
  std::string name = Path("a.bin");
  {
    TZYRFileStream s(name, fmCreate);
    WriteStreamBuffer("0123456789", 10, s, 1);
    EXPECT_EQ(s.Size(), 10);
    // Created streams share with nobody.
    EXPECT_EQ(kv::test::NativeErrorOf([&] { TZYRFileStream(name, fmOpenRead | fmShareDenyNone); }), 10105);
  }
  {
    TZYRFileStream reader(name, fmOpenRead | fmShareDenyWrite);
    TZYRFileStream second(name, fmOpenRead | fmShareDenyNone);  // readers may share
    char buf[10];
    ReadStreamBuffer(buf, 10, second, 1);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(second.Read(buf, 1), 0);  // at the end
    EXPECT_EQ(kv::test::NativeErrorOf([&] { TZYRFileStream(name, fmOpenReadWrite | fmShareDenyNone); }), 10105);
    EXPECT_EQ(reader.Write("x", 1), 0);  // opened for reading only
  }
  try {
    TZYRFileStream missing(Path("none.bin"), fmOpenRead | fmShareDenyNone);
    ADD_FAILURE();
  } catch (const EZYRException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file. FileName = " + Path("none.bin") + ", Mode = 64 - Native error: 10105");
  }
  EXPECT_EQ(kv::test::NativeErrorOf([&] { TZYRFileStream(Path("no/such/dir.bin"), fmCreate); }), 10104);
  {
    TZYRFileStream again(name, fmCreate);  // creating again empties the file
    EXPECT_EQ(again.Size(), 0);
    int fd = again.Handle().Descriptor();
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
}

TEST_F(FileStreamTest, SeekAndSetSizeCases) {
  TZYRFileStream s(Path("b.bin"), fmCreate);
  WriteStreamBuffer("abcdefghij", 10, s, 1);
  struct Case {
    int64_t offset;
    int origin;
    int64_t result, position;
  };
  const Case seeks[] = {
      {3, os::soBeginning, 3, 3}, {2, os::soCurrent, 5, 5}, {-1, os::soEnd, 9, 9},
      {-20, os::soCurrent, -1, 9},  // before the start: refused, the position stays
      {25, os::soBeginning, 25, 25},
  };
  for (const Case& c : seeks) {
    EXPECT_EQ(s.Seek(c.offset, c.origin), c.result) << c.offset;
    EXPECT_EQ(s.Position(), c.position) << c.offset;
  }
  s.SetSize(6);  // the position moves back to the new end
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  s.SetPosition(2);
  s.SetSize(12);  // extended with zeros, the position stays
  EXPECT_EQ(s.Position(), 2);
  char buf[12];
  s.SetPosition(0);
  ReadStreamBuffer(buf, 12, s, 1);
  EXPECT_EQ(std::string(buf, 12), std::string("abcdef\0\0\0\0\0\0", 12));
  try {
    SetStreamPosition(s, 777, -4);
    ADD_FAILURE();
  } catch (const EZYRException& e) {
    EXPECT_STREQ(e.what(), "Cannot set stream position to -4. Position = 12, Size = 12 - Native error:   777");
  }
  { TZYRFileStream created(Path("c.bin"), fmCreate); }
  TZYRFileStream readOnly(Path("c.bin"), fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(kv::test::NativeErrorOf([&] { readOnly.SetSize(3); }), 10109);
  EXPECT_EQ(readOnly.Size(), 0);
}

// The spill file against a plain model: random writes (also far past the
// end), reads, seeks and resizes give the bytes the model has, room never
// written reads as zeros, and the file itself never holds the clear bytes.
TEST(TZYRSpillFileStream, BehavesAsAPlainFileAndKeepsNothingInClear) {
  std::mt19937 random(20261217);
  TZYRSpillFileStream s;
  std::vector<uint8_t> model;
  int64_t position = 0;
  const std::string phrase = "the quick brown fox keeps its secrets ";
  auto pick = [&](int64_t Bound) { return int64_t(random() % uint64_t(Bound + 1)); };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    switch (random() % 5) {
      case 0:
      case 1: {  // write a run of the phrase somewhere near or past the end
        const int64_t at = pick(int64_t(model.size()) + 3000);
        std::vector<uint8_t> data(size_t(1 + pick(step % 40 == 0 ? 300000 : 2000)));
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(phrase[(size_t(at) + i) % phrase.size()]);
        ASSERT_EQ(s.Seek(at, os::soBeginning), at);
        ASSERT_EQ(s.Write(data.data(), int64_t(data.size())), int64_t(data.size()));
        if (model.size() < size_t(at) + data.size()) model.resize(size_t(at) + data.size(), 0);
        std::copy(data.begin(), data.end(), model.begin() + at);
        position = at + int64_t(data.size());
        break;
      }
      case 2: {  // resize, mostly grow
        const int64_t size = pick(int64_t(model.size()) * 2 + 5000);
        s.SetSize(size);
        model.resize(size_t(size), 0);
        position = std::min(position, size);
        break;
      }
      default: {  // read from anywhere, also past the end
        const int64_t at = pick(int64_t(model.size()) + 10);
        std::vector<uint8_t> got(size_t(1 + pick(5000)));
        ASSERT_EQ(s.Seek(at, os::soBeginning), at);
        const int64_t n = s.Read(got.data(), int64_t(got.size()));
        const int64_t expect = std::clamp<int64_t>(int64_t(model.size()) - at, 0, int64_t(got.size()));
        ASSERT_EQ(n, expect);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + std::min<int64_t>(at, model.size())));
        position = at + n;
        break;
      }
    }
    ASSERT_EQ(s.Size(), int64_t(model.size()));
    ASSERT_EQ(s.Position(), position);
  }
  std::vector<uint8_t> all(model.size());
  s.SetPosition(0);
  ASSERT_EQ(s.Read(all.data(), int64_t(all.size())), int64_t(all.size()));
  EXPECT_EQ(all, model);

  // The file holds as many bytes, none of the phrase among them.
  std::vector<uint8_t> raw(model.size());
  size_t done = 0;
  ASSERT_EQ(s.Handle().ReadAt(raw.data(), raw.size(), 0, &done), 0);
  ASSERT_EQ(done, raw.size());
  const std::string rawText(raw.begin(), raw.end());
  EXPECT_EQ(rawText.find(phrase.substr(0, 12)), std::string::npos);
  EXPECT_EQ(s.Seek(-1, os::soBeginning), -1);
  EXPECT_EQ(kv::test::NativeErrorOf([&] { s.SetSize(-1); }), 10109);
}

TEST(TZYRTemporaryStream, MovesToANamelessFileAfterOneMebibyte) {
  std::vector<uint8_t> data(TZYRTemporaryStream::MaxMemorySize);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  int fd = -1;
  {
    TZYRTemporaryStream s;
    WriteStreamBuffer(data.data(), static_cast<int64_t>(data.size()), s, 1);
    EXPECT_TRUE(s.UsesMemory());
    s.SetPosition(100);  // the position survives the move
    WriteStreamBuffer("", 1, s, 1);
    EXPECT_FALSE(s.UsesMemory());
    ASSERT_NE(s.FileStream(), nullptr);
    EXPECT_EQ(s.Position(), 101);
    EXPECT_EQ(s.Size(), static_cast<int64_t>(data.size()));
    s.SetPosition(static_cast<int64_t>(data.size()));
    WriteStreamBuffer("z", 1, s, 1);
    EXPECT_EQ(s.Size(), static_cast<int64_t>(data.size()) + 1);

    data[100] = 0;
    data.push_back('z');
    std::vector<uint8_t> back(data.size());
    s.SetPosition(0);
    ReadStreamBuffer(back.data(), static_cast<int64_t>(back.size()), s, 1);
    EXPECT_EQ(back, data);

    // The file lies in the temporary folder, owner-only, and has no name there.
    fd = s.FileStream()->Handle().Descriptor();
    std::string link = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    EXPECT_EQ(link.rfind(EngineTempPath(), 0), 0u) << link;
    EXPECT_NE(link.find("(deleted)"), std::string::npos) << link;
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    // It holds the bytes enciphered, the ones copied from memory included.
    std::vector<uint8_t> raw(data.size());
    ASSERT_EQ(pread(fd, raw.data(), raw.size(), 0), ssize_t(raw.size()));
    size_t same = 0;
    for (size_t i = 0; i < raw.size(); ++i) same += raw[i] == data[i];
    EXPECT_LT(same, raw.size() / 64);

    s.SetSize(10);  // shrinking never brings it back to memory
    EXPECT_FALSE(s.UsesMemory());
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed with the stream
}

TEST(TZYRTemporaryStream, NeverWritesBeforeTheStart) {
  for (bool onFile : {false, true}) {
    TZYRTemporaryStream s;
    std::vector<uint8_t> big(onFile ? TZYRTemporaryStream::MaxMemorySize + 1 : 10, 1);
    WriteStreamBuffer(big.data(), static_cast<int64_t>(big.size()), s, 1);
    EXPECT_EQ(s.UsesMemory(), !onFile);
    // In memory the position goes below 0 and writes move nothing; a file
    // refuses the position and keeps its own.
    EXPECT_EQ(s.Seek(-5, os::soBeginning), onFile ? -1 : -5);
    EXPECT_EQ(s.Write("abc", 3), onFile ? 3 : 0);
    s.SetPosition(0);
    uint8_t b = 0;
    ReadStreamBuffer(&b, 1, s, 1);
    EXPECT_EQ(b, 1);
  }
  // A stream in memory at a negative position does not move to a file either.
  TZYRTemporaryStream m;
  m.Seek(-1, os::soBeginning);
  std::vector<uint8_t> big(TZYRTemporaryStream::MaxMemorySize + 1);
  EXPECT_EQ(m.Write(big.data(), static_cast<int64_t>(big.size())), 0);
  EXPECT_TRUE(m.UsesMemory());
  // A write far past the end moves to a file instead of growing memory to there.
  m.Seek(64 * TZYRTemporaryStream::MaxMemorySize, os::soBeginning);
  EXPECT_EQ(m.Write("x", 1), 1);
  EXPECT_FALSE(m.UsesMemory());
  EXPECT_EQ(m.Size(), 64 * TZYRTemporaryStream::MaxMemorySize + 1);
}

}  // namespace
}  // namespace kv::engine
