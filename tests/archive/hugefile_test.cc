/*
 * Checks an archive file that is split into parts of limited size, where each part is a 280-byte
 * header followed by content and the headers link the parts by file name. Most tests write through
 * TKBXHugeFile, then either read the raw files with ParsePart, which does not rely on the class's
 * own reader, or reopen the chain and compare. At the smallest part size, 380, a part holds 100
 * content bytes, so a few hundred bytes already cross several borders. Other tests patch raw bytes
 * or build host files by hand and then open the result. Where a writer sits in its own block, it
 * is destroyed before the files are opened again.
 */
#include "archive/KBXHugeFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "archive/KBXDiskFile.h"
#include "archive/KBXException.h"
#include "archive/KBXMemoryFile.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::Message;
using test::Pattern;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;
namespace fs = std::filesystem;

// Independent reading of a part header from the byte table: signature, part size, next name.
struct RawPart {
  std::string signature;
  // Counts the header too: a part size of 380 leaves 100 bytes for content.
  int64_t partSize = 0;
  // Empty in the last part of a chain.
  std::string next;
  std::vector<uint8_t> content;  // bytes after the 280-byte header
};

// Needs at least at + 280 bytes in the buffer. A nonzero at reads a part that starts behind a host
// program; content then runs to the end of the file.
RawPart ParsePart(const std::vector<uint8_t>& file, size_t at = 0) {
  RawPart p;
  p.signature.assign(reinterpret_cast<const char*>(file.data() + at), 8);
  // The size is stored least significant byte first, so the loop starts at the top byte. Bytes 7C
  // 01 followed by zeros give 0x017C = 380.
  for (int i = 7; i >= 0; --i) p.partSize = p.partSize << 8 | file[at + 8 + size_t(i)];
  // Stops at the first zero byte, so the name in the header has to be zero-terminated.
  p.next = reinterpret_cast<const char*>(file.data() + at + 16);
  p.content.assign(file.begin() + long(at) + 280, file.end());
  return p;
}


TEST(HugeFile, NewFileStartsWithPartHeader) {
  TempDir dir;
  // After the name come the read-only, exclusive and in-memory flags, then the part size. An
  // optional last flag asks for a search for an archive inside a host file.
  TKBXHugeFile f(dir / "a.kbx", false, false, false, 1 << 20);
  // The first argument creates the file; the second accepts a chain that is damaged after its
  // first part.
  ASSERT_TRUE(f.Open(true, false));
  f.WriteBuffer("xyz", 3);
  f.Close();
  auto bytes = ReadAll(dir / "a.kbx");
  ASSERT_EQ(bytes.size(), 283u);
  RawPart p = ParsePart(bytes);
  EXPECT_EQ(p.signature, "AAMVHFSS");
  EXPECT_EQ(p.partSize, 1 << 20);
  // A single part has no successor, so everything behind signature and size stays zero.
  for (int i = 16; i < 280; ++i) EXPECT_EQ(bytes[size_t(i)], 0) << i;
  EXPECT_EQ(std::string(p.content.begin(), p.content.end()), "xyz");
}

TEST(HugeFile, PartSizeLimits) {
  TempDir dir;
  // 380 is the 280-byte header plus 100 content bytes, so 379 is the largest size that is refused.
  EXPECT_EQ(Message([&] { TKBXHugeFile(dir / "a", false, false, false, 379); }),
            "File part size is too small. Minimal part size is 380");
  TKBXHugeFile f(dir / "a", false, false, false, 380);
  EXPECT_EQ(f.PartDataSize(), 100);
}

// Tiny parts: the logical content is the parts' contents laid end to end, the
// chain is F, F1, F2 ..., and the file reads back the same after reopening.
TEST(HugeFile, TinyPartsConcatenateToTheContent) {
  TempDir dir;
  const std::string name = dir / "t.kbx";
  auto data = Pattern(1234, 1);
  {
    TKBXHugeFile f(name, false, false, false, 380);
    ASSERT_TRUE(f.Open(true, false));
    // Odd-sized writes cross part borders in the middle of a call.
    for (size_t at = 0; at < data.size(); at += 77)
      f.WriteBuffer(data.data() + at, int32_t(std::min<size_t>(77, data.size() - at)));
    EXPECT_EQ(f.GetSize(), 1234);
    // Twelve full parts of 100 bytes and a thirteenth with the remaining 34.
    EXPECT_EQ(f.PartCount(), 13);
  }
  std::vector<uint8_t> joined;
  std::string part = "t.kbx";
  for (int k = 0; k < 13; ++k) {
    RawPart p = ParsePart(ReadAll(dir / part));
    EXPECT_EQ(p.signature, "AAMVHFSS");
    EXPECT_EQ(p.partSize, 380);
    joined.insert(joined.end(), p.content.begin(), p.content.end());
    EXPECT_EQ(p.next, k == 12 ? "" : "t.kbx" + std::to_string(k + 1));
    part = p.next;
  }
  EXPECT_EQ(joined, data);

  // With -1 the part size is taken from the header of the existing file, here 380.
  TKBXHugeFile f(name, true, false, false, -1);
  ASSERT_TRUE(f.Open(false, false));
  EXPECT_EQ(f.PartSize(), 380);
  EXPECT_EQ(f.GetSize(), 1234);
  std::vector<uint8_t> back(1234);
  f.SetPosition(0);
  f.ReadBuffer(back.data(), 1234);
  EXPECT_EQ(back, data);
  // Positioned reads inside and across parts.
  f.SetPosition(250);
  // Bytes 250 to 369 take the last 50 of the third part and the first 70 of the fourth.
  uint8_t chunk[120];
  f.ReadBuffer(chunk, 120);
  EXPECT_EQ(0, std::memcmp(chunk, data.data() + 250, 120));
}

TEST(HugeFile, NewPartSkipsForeignFileAndShrinkDeletesParts) {
  TempDir dir;
  const std::string name = dir / "s";
  // Occupies the name the second part would normally get, so numbering has to move on to s2
  // without touching this file.
  WriteAll(dir / "s1", {1, 2, 3});  // not part of the chain
  TKBXHugeFile f(name, false, false, false, 380);
  ASSERT_TRUE(f.Open(true, false));
  auto data = Pattern(350, 2);
  f.WriteBuffer(data.data(), 350);
  EXPECT_EQ(f.PartFileName(1), dir / "s2");
  EXPECT_EQ(f.PartFileName(2), dir / "s3");
  EXPECT_EQ(ReadAll(dir / "s1"), (std::vector<uint8_t>{1, 2, 3}));

  // 150 bytes need the first part and 50 bytes of s2. The parts behind are deleted, and the next
  // name in s2 must be cleared or the chain would point to a missing file.
  f.SetSize(150);
  EXPECT_EQ(f.PartCount(), 2);
  EXPECT_FALSE(fs::exists(dir / "s3"));
  EXPECT_EQ(ParsePart(ReadAll(dir / "s2")).next, "");
  EXPECT_EQ(ReadAll(dir / "s2").size(), 280u + 50u);
  f.SetSize(100);  // ends exactly on the border: the second part keeps only its header
  // Now s2 is no longer needed and goes away, while the foreign s1 stays because it was never
  // linked.
  f.SetSize(40);
  EXPECT_EQ(f.PartCount(), 1);
  EXPECT_EQ(ParsePart(ReadAll(name)).next, "");
  EXPECT_FALSE(fs::exists(dir / "s2"));
  EXPECT_TRUE(fs::exists(dir / "s1"));
}

TEST(HugeFile, SizeOnAPartBorder) {
  TempDir dir;
  TKBXHugeFile f(dir / "b", false, false, false, 380);
  ASSERT_TRUE(f.Open(true, false));
  auto data = Pattern(100, 3);
  f.WriteBuffer(data.data(), 100);
  // A part that is exactly full does not start a new one; the next part appears only when byte 101
  // is written.
  EXPECT_EQ(f.PartCount(), 1);
  EXPECT_EQ(f.Seek(0, 2), 100);
  uint8_t b[4];
  // Reading exactly at the end returns 0 and must not create a part either.
  EXPECT_EQ(f.Read(b, 4), 0);
  EXPECT_EQ(f.PartCount(), 1);
  f.WriteBuffer("Z", 1);
  EXPECT_EQ(f.PartCount(), 2);
  EXPECT_EQ(ReadAll(dir / "b1").size(), 281u);
  // Reading past the size is an error; seeking before 0 from anywhere is refused.
  f.SetPosition(500);
  EXPECT_EQ(Message([&] { f.Read(b, 1); }), "TKBXHugeFile.Read - Stream read error.");
  // Both kinds of seek are checked by the resulting position: from 500, an offset of -600 would
  // land at -100.
  EXPECT_EQ(Message([&] { f.Seek(-1, 0); }), "TKBXHugeFile.Seek - Offset < 0 from file beginning.");
  EXPECT_EQ(Message([&] { f.Seek(-600, 1); }), "TKBXHugeFile.Seek - Offset < 0 from file beginning.");
  // A write past the end fills the gap and lands where asked.
  f.SetPosition(250);
  f.WriteBuffer("Q", 1);
  EXPECT_EQ(f.GetSize(), 251);
  f.SetPosition(250);
  f.ReadBuffer(b, 1);
  EXPECT_EQ(b[0], 'Q');
}

// Builds a host file: Prefix bytes, then (optionally) a part header and an archive signature.
std::vector<uint8_t> HostWithArchive(size_t prefix, bool withArchive) {
  std::vector<uint8_t> host = Pattern(prefix, 9);
  // Both signatures begin with 'A', so removing that byte from the filler rules out a chance match
  // before the real archive.
  for (auto& b : host)
    if (b == 'A') b = 'B';
  if (withArchive) {
    std::vector<uint8_t> header(280, 0);
    std::memcpy(header.data(), "AAMVHFSS", 8);
    // Copied in the machine's byte order, which matches the header layout on a little-endian
    // machine.
    int64_t size = 1 << 20;
    std::memcpy(header.data() + 8, &size, 8);
    host.insert(host.end(), header.begin(), header.end());
    const char* sig = "AAKBXSGN";
    host.insert(host.end(), sig, sig + 8);
    auto rest = Pattern(600, 10);
    host.insert(host.end(), rest.begin(), rest.end());
  }
  return host;
}

TEST(HugeFile, EmbeddedArchiveIsFoundOnlyWhenAsked) {
  TempDir dir;
  // Offsets just before a 65,535-byte chunk border split the signature.
  for (size_t prefix : {size_t(0), size_t(65532), size_t(65533), size_t(65534), size_t(131070)}) {
    // Prefix 65532 leaves three signature bytes before the border and five after it; 131070 starts
    // exactly on the second border, and 0 at the start of the file.
    std::vector<uint8_t> host = HostWithArchive(prefix, true);
    // The limit keeps the decoy at 100 and the place 280 bytes on, at 380, inside the filler,
    // where no archive signature can occur.
    if (prefix > 400) {
      // A decoy part signature without the archive signature 280 bytes on.
      std::memcpy(host.data() + 100, "AAMVHFSS", 8);
    }
    WriteAll(dir / "host.exe", host);
    TKBXHugeFile scan(dir / "host.exe", true, false, false, -1, true);
    ASSERT_TRUE(scan.Open(false, false)) << prefix;
    EXPECT_EQ(scan.EmbeddedOffset(), int64_t(prefix));
    // 8 signature bytes plus 600 filler bytes; neither the host nor the part header counts as
    // content.
    EXPECT_EQ(scan.GetSize(), 608);
    char sig[8];
    scan.ReadBuffer(sig, 8);
    EXPECT_EQ(std::string(sig, 8), "AAKBXSGN");

    // Without the search flag the part header must be at byte 0, so only the empty prefix opens.
    TKBXHugeFile plain(dir / "host.exe", true, false, false, -1);
    EXPECT_EQ(plain.Open(false, true), prefix == 0) << prefix;
  }
  WriteAll(dir / "none.exe", HostWithArchive(5000, false));
  TKBXHugeFile none(dir / "none.exe", true, false, false, -1, true);
  EXPECT_FALSE(none.Open(false, true));
  EXPECT_EQ(none.EmbeddedOffset(), 0);
}

TEST(HugeFile, WritingBehindAHostProgram) {
  TempDir dir;
  const std::string name = dir / "sfx.exe";
  auto host = Pattern(150, 4);
  {
    // Make an archive content of 30 bytes and append it to the host.
    TKBXHugeFile a(dir / "a", false, false, false, 600);
    ASSERT_TRUE(a.Open(true, false));
    a.WriteBuffer("AAKBXSGN0123456789012345678901", 30);
    WriteAll(name, host);
    TKBXDiskFile out(name, false, false);
    ASSERT_TRUE(out.Open(false));
    out.Seek(0, 2);
    // An arbitrary position, to show that appending leaves the archive's own position as it was.
    // The target is likewise set back to where the appended part begins, 150.
    a.SetPosition(7);
    a.AppendToStream(out);
    EXPECT_EQ(out.GetPosition(), 150);
    EXPECT_EQ(a.GetPosition(), 7);
  }
  auto data = Pattern(200, 5);
  {
    TKBXHugeFile f(name, false, false, false, -1, true);
    ASSERT_TRUE(f.Open(false, false));
    ASSERT_EQ(f.EmbeddedOffset(), 150);
    EXPECT_EQ(f.GetSize(), 30);
    // Part 0 holds PartDataSize - E = 320 - 150 = 170 content bytes.
    f.SetPosition(30);
    f.WriteBuffer(data.data(), 200);
  }
  auto bytes = ReadAll(name);
  EXPECT_TRUE(std::equal(host.begin(), host.end(), bytes.begin()));  // host bytes untouched
  // 150 host bytes + 280 header + 170 content = 600. Of the 230 content bytes, 60 are left for the
  // second part.
  EXPECT_EQ(bytes.size(), 600u);  // part 0 ends at the part size, counted in the host file
  EXPECT_EQ(ParsePart(bytes, 150).next, "sfx.exe1");
  EXPECT_EQ(ReadAll(dir / "sfx.exe1").size(), 280u + 60u);
  TKBXHugeFile f(name, true, false, false, -1, true);
  ASSERT_TRUE(f.Open(false, false));
  std::vector<uint8_t> back(230);
  f.ReadBuffer(back.data(), 230);
  EXPECT_EQ(std::string(back.begin(), back.begin() + 8), "AAKBXSGN");
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 30));
}

TEST(HugeFile, RenameChain) {
  TempDir dir;
  {
    TKBXHugeFile f(dir / "F", false, false, false, 380);
    ASSERT_TRUE(f.Open(true, false));
    auto data = Pattern(250, 6);
    f.WriteBuffer(data.data(), 250);
  }
  TKBXHugeFile f(dir / "F", false, false, false, 380);
  // Only the file name of the argument counts: the chain stays in its folder. Each header must be
  // rewritten as well, since it holds the name of the next part.
  ASSERT_TRUE(f.RenameFile("/elsewhere/X"));
  EXPECT_EQ(f.FileName(), dir / "X");
  EXPECT_EQ(ParsePart(ReadAll(dir / "X")).next, "X1");
  EXPECT_EQ(ParsePart(ReadAll(dir / "X1")).next, "X2");
  EXPECT_EQ(ParsePart(ReadAll(dir / "X2")).next, "");
  EXPECT_FALSE(fs::exists(dir / "F"));
  EXPECT_FALSE(fs::exists(dir / "F1"));
  ASSERT_TRUE(f.Open(false, false));
  EXPECT_EQ(f.GetSize(), 250);
  // Renamed while open: the open parts follow, and growing goes on under the new name.
  ASSERT_TRUE(f.RenameFile("Y"));
  f.SetPosition(250);
  // The third part holds 50 bytes, so 50 of these fill it and the other 50 open Y3.
  auto more = Pattern(100, 16);
  f.WriteBuffer(more.data(), 100);
  EXPECT_EQ(ParsePart(ReadAll(dir / "Y2")).next, "Y3");
  f.Close();
  ASSERT_TRUE(f.Open(false, false));
  EXPECT_EQ(f.GetSize(), 350);
  EXPECT_EQ(f.PartFileName(3), dir / "Y3");
  f.Close();
  EXPECT_TRUE(f.DeleteFiles());
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// A part header may name only this archive's own next part: a hostile name is
// never opened, renamed or deleted, and a chain that loops is cut.
TEST(HugeFile, HostilePartNamesAreRefused) {
  // Each name fails in its own way: another folder, an absolute path, a path behind a valid start,
  // the first part itself, a letter, blank or sign beside the number, or different letter case.
  const char* names[] = {"../victim", "victim", "/tmp/victim", "F1/../victim", "F", "Fx1",
                         "F1 ", "F-1", "f1"};
  for (const char* hostile : names) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    {
      TKBXHugeFile f(dir / "sub/F", false, false, false, 380);
      ASSERT_TRUE(f.Open(true, false));
      auto data = Pattern(150, 7);
      f.WriteBuffer(data.data(), 150);
    }
    // Point part 1 at the hostile name.
    auto part1 = ReadAll(dir / "sub/F1");
    // Clears bytes 16 to 276 first, so the name copied next, without its terminator, still ends in
    // a zero.
    std::memset(part1.data() + 16, 0, 261);
    std::memcpy(part1.data() + 16, hostile, std::strlen(hostile));
    std::vector<uint8_t> full = part1;
    full.resize(380);  // a full part, so the chain goes on to the next name
    WriteAll(dir / "sub/F1", full);
    // Bait files at places the names could lead to; they must survive opening, renaming and
    // deleting.
    WriteAll(dir / "victim", {'v'});
    WriteAll(dir / "sub/victim", {'v'});
    WriteAll(dir / "sub/Fx1", {'v'});

    TKBXHugeFile strict(dir / "sub/F", false, false, false, 380);
    EXPECT_FALSE(strict.Open(false, false)) << hostile;
    TKBXHugeFile tolerant(dir / "sub/F", false, false, false, 380);
    EXPECT_TRUE(tolerant.Open(false, true)) << hostile;
    // The tolerant open keeps the two good parts and ends the chain before the refused name.
    EXPECT_EQ(tolerant.PartCount(), 2) << hostile;
    tolerant.Close();
    // Renaming reports failure because the chain is cut, yet deleting under the new name must
    // still succeed.
    EXPECT_FALSE(tolerant.RenameFile("G")) << hostile;
    TKBXHugeFile g(dir / "sub/G", false, false, false, 380);
    EXPECT_TRUE(g.DeleteFiles()) << hostile;
    EXPECT_TRUE(fs::exists(dir / "victim")) << hostile;
    EXPECT_TRUE(fs::exists(dir / "sub/victim")) << hostile;
    EXPECT_TRUE(fs::exists(dir / "sub/Fx1")) << hostile;
  }
}

TEST(HugeFile, LoopingChainIsCut) {
  TempDir dir;
  {
    TKBXHugeFile f(dir / "L", false, false, false, 380);
    ASSERT_TRUE(f.Open(true, false));
    auto data = Pattern(250, 8);
    f.WriteBuffer(data.data(), 250);
  }
  auto part2 = ReadAll(dir / "L2");
  // Three bytes include the terminating zero. The chain now runs L, L1, L2 and back to L1.
  std::memcpy(part2.data() + 16, "L1", 3);
  // Filled up to the full part size so that the next name is followed at all.
  part2.resize(380);
  WriteAll(dir / "L2", part2);
  TKBXHugeFile f(dir / "L", false, false, false, 380);
  EXPECT_FALSE(f.Open(false, false));
  EXPECT_TRUE(f.Open(false, true));
  // Each part is counted once, and the delete below removes each without stumbling over the
  // repeated name.
  EXPECT_EQ(f.PartCount(), 3);
  f.Close();
  EXPECT_TRUE(f.DeleteFiles());
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(HugeFile, DamagedFirstPartDoesNotOpen) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"short", std::vector<uint8_t>(100, 'A')},
      {"signature", std::vector<uint8_t>(300, 0)},
  };
  std::vector<uint8_t> tinyPart(280, 0);
  std::memcpy(tinyPart.data(), "AAMVHFSS", 8);
  tinyPart[8] = 10;  // part size 10: no room for content
  for (Case& c : cases) {
    WriteAll(dir / "d", c.bytes);
    TKBXHugeFile f(dir / "d", true, false, false, -1);
    // Even the tolerant mode refuses these: without a valid first header there is no part size and
    // no chain to start from.
    EXPECT_FALSE(f.Open(false, true)) << c.what;
  }
  WriteAll(dir / "d", tinyPart);
  TKBXHugeFile f(dir / "d", true, false, false, -1);
  EXPECT_FALSE(f.Open(false, true));
  TKBXHugeFile missing(dir / "nothing", true, false, false, -1);
  EXPECT_FALSE(missing.Open(false, true));
}

TEST(HugeFile, MemoryModeKeepsPartsAcrossClose) {
  TempDir dir;
  TKBXHugeFile f(dir / "m", false, false, true, 380);
  ASSERT_TRUE(f.Open(true, false));
  auto data = Pattern(333, 11);
  f.WriteBuffer(data.data(), 333);
  f.Close();
  EXPECT_FALSE(fs::exists(dir / "m"));
  // No file exists on disk, so this open has to find the parts kept in memory by the closed
  // object.
  ASSERT_TRUE(f.Open(false, false));
  EXPECT_EQ(f.GetSize(), 333);
  std::vector<uint8_t> back(333);
  f.ReadBuffer(back.data(), 333);
  EXPECT_EQ(back, data);
  EXPECT_EQ(Message([&] { f.Open(false, false); }),
            "TKBXHugeFile.InternalOpen - File is already open.");
  f.Close();
  // Creating anew is refused while parts of the earlier content are still held in memory.
  EXPECT_EQ(Message([&] { f.Open(true, false); }), "TKBXHugeFile.InternalOpen - File was not closed.");
}

TEST(HugeFile, MemoryModeLoadsADiskChain) {
  TempDir dir;
  auto data = Pattern(260, 12);
  {
    TKBXHugeFile f(dir / "c", false, false, false, 380);
    ASSERT_TRUE(f.Open(true, false));
    f.WriteBuffer(data.data(), 260);
  }
  // The parts are read from disk into memory: 100, 100 and 60 bytes.
  TKBXHugeFile f(dir / "c", true, false, true, -1);
  ASSERT_TRUE(f.Open(false, false));
  EXPECT_EQ(f.PartCount(), 3);
  std::vector<uint8_t> back(260);
  f.ReadBuffer(back.data(), 260);
  EXPECT_EQ(back, data);
  f.SetPosition(0);
  EXPECT_EQ(f.Write("x", 1), 0);  // read-only in memory as on disk
}


TEST(HugeFile, ShareModes) {
  TempDir dir;
  TKBXHugeFile owner(dir / "x", false, true, false, 380);
  ASSERT_TRUE(owner.Open(true, false));
  owner.WriteBuffer("abc", 3);
  TKBXHugeFile other(dir / "x", true, false, false, -1);
  // Tolerance covers damaged chains, not a sharing conflict.
  EXPECT_FALSE(other.Open(false, true));  // the exclusive owner shares nothing
  owner.Close();
  TKBXHugeFile shared1(dir / "x", false, false, false, -1), shared2(dir / "x", true, false, false, -1);
  EXPECT_TRUE(shared1.Open(false, false));
  EXPECT_TRUE(shared2.Open(false, false));
  TKBXHugeFile exclusive(dir / "x", false, true, false, -1);
  // Fails because shared1 and shared2 still have the file open.
  EXPECT_FALSE(exclusive.Open(false, false));
  // A read-only file refuses writes in its parts.
  EXPECT_EQ(shared2.Write("z", 1), 0);
  // Write reports a refused write by returning 0, while WriteBuffer turns the same case into an
  // exception.
  EXPECT_EQ(Message([&] { shared2.WriteBuffer("z", 1); }),
            "TKBXHugeFile.WriteBuffer - Stream write error");
}

TEST(HugeFile, SmallErrorsAndLimits) {
  TempDir dir;
  TKBXHugeFile f(dir / "e", false, false, false, 380);
  ASSERT_TRUE(f.Open(true, false));
  EXPECT_EQ(Message([&] { f.DeleteLastPartFile(); }),
            "TKBXHugeFile.DeleteLastPartFile - No parts to delete.");
  uint8_t b[8];
  // ReadBuffer must deliver the full count, so an empty file raises an error where Read would
  // return 0.
  EXPECT_EQ(Message([&] { f.ReadBuffer(b, 8); }), "TKBXHugeFile.ReadBuffer - Stream read error");
  TKBXHugeFile m(dir / "m", false, false, true, 380);
  // In memory mode there is nothing to rename until the object has been opened.
  EXPECT_EQ(Message([&] { m.RenameFile("n"); }), "TKBXHugeFile.RenameFile - No memory files exist.");
  TKBXMemoryFile part(dir / "p", false, false);
  EXPECT_EQ(Message([&] { part.Open(false); }),
            "TKBXMemoryFile.Open - File cannot be open, only creation is available.");
  EXPECT_EQ(Message([&] { part.ReadBuffer(b, 1); }), "TKBXAbstractFile.ReadBuffer - Stream read error");
  // The volume's largest file: known for the test folder's file system, 0 where nothing answers.
  EXPECT_GT(GetMaxFileSize(dir / "new.kbx"), 0);
  EXPECT_EQ(GetMaxFileSize("/no/such/folder/a.kbx"), 0);
}

// A multi-part archive lands behind a program as one contiguous content.
TEST(HugeFile, AppendToStreamJoinsTheParts) {
  TempDir dir;
  auto data = Pattern(777, 13);
  TKBXHugeFile f(dir / "j", false, false, false, 380);
  ASSERT_TRUE(f.Open(true, false));
  f.WriteBuffer(data.data(), 777);
  TKBXMemoryFile out(dir / "out", false, false);
  ASSERT_TRUE(out.Open(true));
  out.WriteBuffer("HOST", 4);
  f.AppendToStream(out);
  EXPECT_EQ(out.GetPosition(), 4);
  // One header for the whole content, although the source consists of eight parts with a header
  // each.
  EXPECT_EQ(out.GetSize(), 4 + 280 + 777);
  std::vector<uint8_t> all(size_t(out.GetSize()));
  out.SetPosition(0);
  out.ReadBuffer(all.data(), int32_t(all.size()));
  EXPECT_EQ(std::string(all.begin() + 4, all.begin() + 12), "AAMVHFSS");
  EXPECT_TRUE(std::equal(data.begin(), data.end(), all.begin() + 4 + 280));
  EXPECT_EQ(all[4 + 16], 0);  // one part: no next name
}

}  // namespace
}  // namespace kv::archive
