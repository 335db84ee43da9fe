/*
 * Drives TPageFileManager through creating, opening, reading and writing archives, and checks both
 * what its calls return and which bytes land on disk. Tests that need raw bytes let the manager go
 * out of scope first, then read the file, change a copy and open it again. In those raw images the
 * archive starts at byte 280, and page n lies at 280 + n x page size, page 0 holding the archive
 * header. The page calls follow one order: AddPages makes room, InitPage sizes the record's
 * buffer, and then WritePage or ReadPage moves it, with LastError giving the code after a false
 * result.
 */
#include "archive/PageFileManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "archive/KBXChecksum.h"
#include "archive/KBXCipher.h"
#include "archive/KBXDiskFile.h"
#include "archive/KBXErrors.h"
#include "archive/KBXException.h"
#include "archive/KBXPasswordBlock.h"
#include "tests/archive/ArchiveFiles.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::kCreate;
using test::Message;
using test::Pattern;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Open mode for changing an existing archive; some cases below pass the bare 2 for it. Mode 0,
// used further down, opens read-only.
constexpr uint16_t kReadWrite = 2;


// Reads byte by byte, so neither alignment nor the host's byte order matters. The bytes at..at+3
// must exist, as nothing here checks the range.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The widening to uint32_t comes before the shift: a plain uint8_t would become a signed int,
  // and a top byte of 0x80 or more shifted by 24 would not fit in it.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
// The header checksum written out from the byte table: XOR of the words at 12..255.
void Reseal(std::vector<uint8_t>& file, size_t header) {
  // The sum leaves out the signature at 0..7 and the checksum's own word at 8, so storing the
  // result at 8 does not change what the sum would be. It takes in (256 - 12) / 4 = 61 words.
  uint32_t x = 0;
  for (size_t i = 12; i < 256; i += 4) x ^= Le32(file, header + i);
  SetLe32(file, header + 8, x);
}

TEST(PageFile, NewArchiveHeader) {
  TempDir dir;
  {
    // The inner block destroys the manager before the file is read back, so the bytes compared
    // below are those of a closed archive.
    TPageFileManager pf(dir / "a.kbx", kCreate, "", "", "", false);
    EXPECT_EQ(pf.GetArchiveSize(), 256);
    // A page gives up 32 bytes to its own header: 4096 - 32 = 4064 bytes of data.
    EXPECT_EQ(pf.GetPageDataSize(), 4064);
    EXPECT_TRUE(pf.PageKey().empty());
  }
  auto f = ReadAll(dir / "a.kbx");
  // A new archive stores just the 256 header bytes behind the 280 of the part file, although the
  // page count in the header is already 1. Page 0 is filled up to a whole page once others follow
  // it.
  ASSERT_EQ(f.size(), 280u + 256u);
  const size_t h = 280;
  EXPECT_EQ(std::string(f.begin() + h, f.begin() + h + 8), "AAKBXSGN");
  const uint8_t version[4] = {0x33, 0x33, 0x13, 0x40};  // float32 2.3
  EXPECT_EQ(0, std::memcmp(f.data() + h + 12, version, 4));
  EXPECT_EQ(Le32(f, h + 16), 4096u);
  EXPECT_EQ(Le32(f, h + 20), 8u);
  EXPECT_EQ(Le32(f, h + 24), 1u);
  EXPECT_EQ(Le32(f, h + 28), 0u);  // GAM, PFS and directory pages: none
  EXPECT_EQ(Le32(f, h + 32), 0u);
  EXPECT_EQ(Le32(f, h + 36), 0u);
  EXPECT_EQ(Le32(f, h + 48), 1u);  // total page count
  EXPECT_EQ(f[h + 224], 0);
  // Resealing an undamaged file must change nothing. That ties Reseal to the checksum the manager
  // writes, and DamagedHeaders depends on the two agreeing.
  auto resealed = f;
  Reseal(resealed, h);
  EXPECT_EQ(resealed, f);

  TPageFileManager pf(dir / "a.kbx", kReadWrite, "", "", "", false);
  EXPECT_EQ(pf.Header().TotalPageCount, 1);
  EXPECT_FLOAT_EQ(pf.Header().Version, 2.3f);
}

TEST(PageFile, CreationLimits) {
  TempDir dir;
  // 543 is one byte under the limit. The smallest page accepted below, 544, leaves 544 - 32 = 512
  // data bytes.
  EXPECT_EQ(Message([&] { TPageFileManager(dir / "a", kCreate, "", "", "", false, 543); }),
            "TPageFileManager.Create - page size should be >= 544bytes .");
  EXPECT_EQ(Message([&] { TPageFileManager(dir / "a", 2, "", "", "", false, 4096, 0); }),
            "TPageFileManager.Create - extent page count should be >= 1 Page.");
  TPageFileManager pf(dir / "a", kCreate, "", "", "", false, 544);
  EXPECT_EQ(pf.GetPageDataSize(), 512);
  EXPECT_EQ(Message([&] { TPageFileManager(dir / "missing", 2, "", "", "", false); }),
            "File '" + (dir / "missing") + "' not found");
  // These bytes do not begin with a valid part file header, so opening stops before the archive
  // header is looked at. The message differs from the one in DamagedHeaders and names the file
  // without its folder.
  WriteAll(dir / "junk.kbx", Pattern(1000, 1));
  EXPECT_EQ(Message([&] { TPageFileManager(dir / "junk.kbx", 2, "", "", "", false); }),
            "File junk.kbx has corrupted header.");
}

// A changed byte anywhere in the header, or a field no archive can hold, is a corrupted header.
TEST(PageFile, DamagedHeaders) {
  TempDir dir;
  { TPageFileManager pf(dir / "a.kbx", kCreate, "", "", "", false); }
  const auto good = ReadAll(dir / "a.kbx");
  const size_t h = 280;
  struct Case {
    const char* what;
    // Edits the file image in place. The first three cases leave the checksum wrong, bytes 12 and
    // 255 being the ends of the summed range. The signature lies outside the sum, so it needs a
    // check of its own. The cases from the page size on reseal the header, otherwise the checksum
    // would refuse them and the field's own check would never be reached.
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"byte 12", [](auto& f) { f[h + 12] ^= 1; }},
      {"byte 255", [](auto& f) { f[h + 255] ^= 0x80; }},
      {"checksum", [](auto& f) { f[h + 9] ^= 4; }},
      {"signature", [](auto& f) { f[h] = 'B'; }},
      {"page size", [](auto& f) { SetLe32(f, h + 16, 100); Reseal(f, h); }},
      {"huge page size", [](auto& f) { SetLe32(f, h + 16, 0x7FFFFFFF); Reseal(f, h); }},
      {"extent 0", [](auto& f) { SetLe32(f, h + 20, 0); Reseal(f, h); }},
      {"extent huge", [](auto& f) { SetLe32(f, h + 20, 1u << 30); Reseal(f, h); }},
      {"first managed", [](auto& f) { SetLe32(f, h + 24, 5); Reseal(f, h); }},
      {"total 0", [](auto& f) { SetLe32(f, h + 48, 0); Reseal(f, h); }},
      {"negative PFS", [](auto& f) { SetLe32(f, h + 32, 0xFFFFFFFF); Reseal(f, h); }},
      {"entries without pages", [](auto& f) { SetLe32(f, h + 44, 3); Reseal(f, h); }},
      {"directory beyond file",
       [](auto& f) { SetLe32(f, h + 36, 1); SetLe32(f, h + 40, 9); Reseal(f, h); }},
      {"encrypted 2", [](auto& f) { f[h + 224] = 2; Reseal(f, h); }},
  };
  for (Case& c : cases) {
    // A fresh copy per case keeps one case's damage out of the next.
    auto f = good;
    c.damage(f);
    WriteAll(dir / "a.kbx", f);
    EXPECT_EQ(Message([&] { TPageFileManager(dir / "a.kbx", kReadWrite, "", "", "", false); }),
              "TParcelon.LoadHeader - Invalid KBX file, header is corrupted.")
        << c.what;
  }
}

TEST(PageFile, PagesRoundTrip) {
  TempDir dir;
  TPageFileManager pf(dir / "p.kbx", kCreate, "", "", "", false, 544);
  ASSERT_TRUE(pf.AddPages(3));
  EXPECT_EQ(pf.Header().TotalPageCount, 4);
  // The count takes in page 0, so three added pages give 4, and page 0 now fills a whole page: 4 x
  // 544 = 2176 bytes.
  EXPECT_EQ(pf.GetArchiveSize(), 4 * 544);
  TKBXPageRecord page;
  // InitPage gives Data its length and sets NextPage to -1, which stands for no next page.
  // ReadPage throws on a record that has not been through it.
  pf.InitPage(page);
  EXPECT_EQ(page.Header.NextPage, -1);
  ASSERT_EQ(page.Data.size(), 512u);
  auto data = Pattern(512, 2);
  page.Data = data;
  page.Header.PageKind = pkFileData;
  page.Header.NextPage = 3;
  // WritePage also stores the checksum it computed in the caller's record, which is why
  // page.Header.DataChecksum can be compared after the read.
  ASSERT_TRUE(pf.WritePage(page, 2));
  TKBXPageRecord back;
  pf.InitPage(back);
  ASSERT_TRUE(pf.ReadPage(back, 2, false, "", -1, pkFileData));
  EXPECT_EQ(back.Data, data);
  EXPECT_EQ(back.Header.NextPage, 3);
  EXPECT_EQ(back.Header.DataChecksum, page.Header.DataChecksum);

  // Size 0: the header alone, the stored checksum kept.
  page.Header.NextPage = 7;
  // The buffer is overwritten so that a write of size 0 that touched the data would show. The full
  // read further down must still return the old bytes under the old checksum.
  page.Data.assign(512, 0xAB);
  ASSERT_TRUE(pf.WritePage(page, 2, "", 0));
  ASSERT_TRUE(pf.ReadPage(back, 2, false, "", 0, pkFileData));
  EXPECT_EQ(back.Header.NextPage, 7);
  ASSERT_TRUE(pf.ReadPage(back, 2));
  EXPECT_EQ(back.Data, data);

  // The file's page images, read from the byte table: header then data at n x 544.
  auto raw = ReadAll(dir / "p.kbx");
  ASSERT_EQ(raw.size(), 280u + 4 * 544);
  // Page 2 starts at 280 + 2 x 544 = 1368, so its kind is at 1376 and its data starts at 1400,
  // behind the 32-byte page header.
  EXPECT_EQ(raw[280 + 2 * 544 + 8], pkFileData);
  EXPECT_EQ(0, std::memcmp(raw.data() + 280 + 2 * 544 + 32, data.data(), 512));
}

TEST(PageFile, EncryptedPages) {
  TempDir dir;
  std::string pageKey;
  auto data = Pattern(4064, 3);
  {
    TPageFileManager pf(dir / "e.kbx", kCreate, "secret", "", "", false);
    EXPECT_EQ(pf.Header().Encrypted, 1);
    ASSERT_EQ(pf.PageKey().size(), 33u);
    pageKey = pf.PageKey();
    ASSERT_TRUE(pf.AddPages(1));
    TKBXPageRecord page;
    pf.InitPage(page);
    page.Data = data;
    page.Header.PageKind = pkFileData;
    page.Header.Cipher = ckRijndael;
    ASSERT_TRUE(pf.WritePage(page, 1));
    EXPECT_NE(page.Data, data);  // the caller's buffer holds the stored bytes
    // The stored bytes are the data sealed with a fresh cipher made from the page key.
    auto sealed = data;
    // The expected bytes come from the key and the data alone; the page number plays no part in
    // them.
    TCipher_Rijndael(pageKey).EncryptBuffer(sealed.data(), sealed.data(), sealed.size());
    EXPECT_EQ(page.Data, sealed);
  }
  TPageFileManager pf(dir / "e.kbx", kReadWrite, "secret", "", "", false);
  // The second session gets the same key back from the password and the header's password block,
  // so pages sealed earlier stay readable.
  EXPECT_EQ(pf.PageKey(), pageKey);
  TKBXPageRecord back;
  pf.InitPage(back);
  ASSERT_TRUE(pf.ReadPage(back, 1, false, "", -1, pkFileData));
  EXPECT_EQ(back.Data, data);
  // A wrong key passes the checksum (it covers the stored bytes) and gives other bytes.
  ASSERT_TRUE(pf.ReadPage(back, 1, false, std::string(33, 'x'), -1, pkFileData));
  EXPECT_NE(back.Data, data);
  // With true as the third argument the bytes come back as stored, still sealed.
  ASSERT_TRUE(pf.ReadPage(back, 1, true));
  EXPECT_NE(back.Data, data);

  // A wrong password does not make the constructor throw. The manager opens with an empty page
  // key, and IsPasswordValid can still be asked about other passwords, so callers have to look at
  // the key themselves.
  TPageFileManager wrong(dir / "e.kbx", kReadWrite, "nope", "", "", false);
  EXPECT_TRUE(wrong.PageKey().empty());
  EXPECT_FALSE(wrong.IsPasswordValid("nope"));
  EXPECT_TRUE(wrong.IsPasswordValid("secret"));
}

// The block's 16-bit check alone would let this password in; the directory
// page it cannot unseal keeps it out.
TEST(PageFile, WrongPasswordPassingTheCheckIsRefused) {
  TempDir dir;
  {
    TPageFileManager pf(dir / "w.kbx", kCreate, "right", "", "", false);
    ASSERT_TRUE(pf.AddPages(1));
    TKBXPageRecord page;
    pf.InitPage(page);
    // Seven entries of 512 bytes take 3584 of the page's 4064. Each one gets a root parent and a
    // name whose copied fifth byte is the terminating null.
    for (int slot = 0; slot < 7; ++slot) {
      uint8_t* e = page.Data.data() + slot * 512;
      SetLe32(page.Data, size_t(slot) * 512 + 40, 0xFFFFFFFF);  // parent: the root
      std::memcpy(e + 224, "name", 5);
    }
    page.Header.PageKind = pkDirectory;
    page.Header.Cipher = ckRijndael;
    ASSERT_TRUE(pf.WritePage(page, 1, "", 7 * 512));
    // The directory fields have to point at the page, or the opening code would have no directory
    // to try the unsealed key on.
    pf.Header().DirPageCount = 1;
    pf.Header().FirstDirPage = 1;
    pf.Header().DirEntryCount = 7;
    // Make "wrong" pass the block's check: store the CRC-16 of what it unseals.
    std::string key;
    // The return value is dropped on purpose: this call is made for the 32 key bytes that the
    // wrong password unseals, and their CRC is what the next line stores.
    CheckPassword(pf.Header().PasswordBlock, "wrong", key);
    StoreLE32(pf.Header().PasswordBlock.data() + 64, CRC16(0, key.data(), 32));
    pf.SaveHeader();
  }
  TPageFileManager pf(dir / "w.kbx", kReadWrite, "wrong", "", "", false);
  std::string key;
  // Confirms the setup: the block by itself now accepts the password, so the refusal on the next
  // lines has to come from the directory page.
  EXPECT_TRUE(CheckPassword(pf.Header().PasswordBlock, "wrong", key));
  EXPECT_FALSE(pf.IsPasswordValid("wrong"));
  EXPECT_TRUE(pf.PageKey().empty());
}

TEST(PageFile, DamagedPagesGiveTheirCodes) {
  TempDir dir;
  const std::string name = dir / "d.kbx";
  {
    TPageFileManager pf(name, kCreate, "", "", "", false, 544);
    ASSERT_TRUE(pf.AddPages(2));
    TKBXPageRecord page;
    pf.InitPage(page);
    page.Data = Pattern(512, 4);
    page.Header.PageKind = pkPFS;
    ASSERT_TRUE(pf.WritePage(page, 1));
  }
  const auto good = ReadAll(name);
  const size_t p1 = 280 + 544;  // page 1 in the part file
  // The edits count from p1 = 824, and the page's fields lie at +4 checksum, +8 kind, +9 cipher
  // and +10 checksum kind. A cut at p1 + 10 leaves part of the 32-byte page header; one at p1 +
  // 100 leaves the header and 68 of the 512 data bytes, hence the two different read codes.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int32_t pageNo;
    int32_t code;
  } cases[] = {
      {"intact", [](auto&) {}, 1, kbxErrNone},
      {"data byte", [&](auto& f) { f[p1 + 32 + 100] ^= 1; }, 1, kbxErrPageChecksum},
      {"checksum field", [&](auto& f) { f[p1 + 4] ^= 1; }, 1, kbxErrPageChecksum},
      {"page kind", [&](auto& f) { f[p1 + 8] = pkGAM; }, 1, kbxErrPageChecksum},
      {"cipher on a map page", [&](auto& f) { f[p1 + 9] = ckRijndael; }, 1, kbxErrPageChecksum},
      {"checksum kind", [&](auto& f) { f[p1 + 10] = csCRC16; }, 1, kbxErrPageChecksum},
      {"page 0", [](auto&) {}, 0, kbxErrPageHeaderRead},
      {"beyond the file", [](auto&) {}, 3, kbxErrPageHeaderRead},
      {"negative", [](auto&) {}, -5, kbxErrPageHeaderRead},
      {"cut in the header", [&](auto& f) { f.resize(p1 + 10); }, 1, kbxErrPageHeaderRead},
      {"cut in the data", [&](auto& f) { f.resize(p1 + 100); }, 1, kbxErrPageDataRead},
  };
  for (Case& c : cases) {
    auto f = good;
    c.damage(f);
    WriteAll(name, f);
    // Opening succeeds in all of these cases, even on a file cut short, because the archive header
    // on page 0 is intact. The damage shows when the page is read.
    TPageFileManager pf(name, kReadWrite, "", "", "", false);
    TKBXPageRecord page;
    pf.InitPage(page);
    EXPECT_EQ(pf.ReadPage(page, c.pageNo, false, "", -1, pkPFS), c.code == kbxErrNone) << c.what;
    EXPECT_EQ(pf.LastError(), c.code) << c.what;
  }
  WriteAll(name, good);
  TPageFileManager pf(name, kReadWrite, "", "", "", false);
  TKBXPageRecord page;
  EXPECT_EQ(Message([&] { pf.ReadPage(page, 1); }), "TPageFileManager.ReadPage - pData is nil.");
  pf.InitPage(page);
  // An unknown cipher is a caller's error and throws, while trouble with the file itself gives
  // false and a code.
  page.Header.Cipher = 7;
  EXPECT_EQ(Message([&] { pf.WritePage(page, 1); }),
            "TPageFileManager.EncodeBuffer - Unknown encryption type");
  page.Header.Cipher = 0;
  // Two added pages make the valid numbers 1 and 2. Writing page 3 fails instead of making the
  // file longer, which is left to AddPages.
  EXPECT_FALSE(pf.WritePage(page, 3));
  EXPECT_EQ(pf.LastError(), kbxErrPageHeaderWrite);
  // An encrypted page without a usable key fails to unseal instead of yielding bytes.
  page.Header.Cipher = ckRijndael;
  auto f = good;
  f[p1 + 9] = ckRijndael;
  WriteAll(name, f);
  TPageFileManager plain(name, kReadWrite, "", "", "", false);
  // The same cipher byte gave kbxErrPageChecksum in the table above, where pkPFS was passed as the
  // expected kind. Without an expected kind the read gets as far as unsealing and fails there.
  EXPECT_FALSE(plain.ReadPage(page, 1));
  EXPECT_EQ(plain.LastError(), kbxErrPageDecrypt);
}

TEST(PageFile, EmbeddedArchiveOnlyWhenAsked) {
  TempDir dir;
  {
    TPageFileManager pf(dir / "a.kbx", kCreate, "", "", "", false);
    ASSERT_TRUE(pf.AddPages(1));
    WriteAll(dir / "host.exe", Pattern(5000, 5));
    TKBXDiskFile host(dir / "host.exe", false, false);
    ASSERT_TRUE(host.Open(false));
    // Moves to the end of the host file, so the archive is appended after its 5000 bytes; that
    // number is the embedded offset expected below.
    host.Seek(0, 2);
    pf.File().AppendToStream(host);
  }
  // Without the last argument the part header is expected at the start of the file, where the
  // host's own bytes are.
  EXPECT_EQ(Message([&] { TPageFileManager(dir / "host.exe", 0, "", "", "", false); }),
            "File host.exe has corrupted header.");
  TPageFileManager pf(dir / "host.exe", 0, "", "", "", false, 4096, 8, -1, true);
  EXPECT_EQ(pf.File().EmbeddedOffset(), 5000);
  EXPECT_EQ(pf.Header().TotalPageCount, 2);
  EXPECT_TRUE(pf.ReadOnly());
}

// Pages over tiny part files: a page straddles parts, and the archive reopens from the chain.
TEST(PageFile, PagesAcrossPartFiles) {
  TempDir dir;
  const std::string name = dir / "parts.kbx";
  {
    // A part of at most 700 bytes holds 280 of header and 420 of archive. A 544-byte page
    // therefore cannot fit in one part, and 7 x 544 = 3808 bytes need 10 parts.
    TPageFileManager pf(name, kCreate, "pw", "", "", false, 544, 8, 700);
    ASSERT_TRUE(pf.AddPages(6));
    TKBXPageRecord page;
    for (int32_t p = 1; p <= 6; ++p) {
      pf.InitPage(page);
      page.Data = Pattern(512, uint32_t(p));
      page.Header.PageKind = pkFileData;
      // Odd pages are sealed and even ones plain, so the cipher is chosen page by page from the
      // page's own header.
      page.Header.Cipher = p % 2 ? ckRijndael : ckNone;
      ASSERT_TRUE(pf.WritePage(page, p));
    }
  }
  EXPECT_TRUE(std::filesystem::exists(name + "8"));  // 7 x 544 bytes over 420-byte parts
  // Neither the page size nor the part size is passed again. The 544 has to come from the stored
  // header, as the default is 4096.
  TPageFileManager pf(name, 0, "pw", "", "", false);
  EXPECT_EQ(pf.File().PartCount(), 10);
  TKBXPageRecord page;
  pf.InitPage(page);
  for (int32_t p = 6; p >= 1; --p) {
    ASSERT_TRUE(pf.ReadPage(page, p, false, "", -1, pkFileData)) << p;
    EXPECT_EQ(page.Data, Pattern(512, uint32_t(p))) << p;
  }
}

TEST(PageFile, InMemoryArchive) {
  TempDir dir;
  TPageFileManager pf(dir / "m.kbx", kCreate, "pw", "", "", true);
  ASSERT_TRUE(pf.AddPages(2));
  TKBXPageRecord page;
  pf.InitPage(page);
  page.Data = Pattern(4064, 6);
  page.Header.PageKind = pkFileData;
  page.Header.Cipher = ckRijndael;
  ASSERT_TRUE(pf.WritePage(page, 2));
  TKBXPageRecord back;
  pf.InitPage(back);
  ASSERT_TRUE(pf.ReadPage(back, 2));
  // Compared with a newly made pattern, because WritePage left the sealed bytes in page.Data.
  EXPECT_EQ(back.Data, Pattern(4064, 6));
  EXPECT_GT(pf.GetDiskFreeSpace(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "m.kbx"));
}

}  // namespace
}  // namespace kv::archive

namespace kv::archive {
namespace {

// The same page writes with and without a write batch leave the same bytes;
// inside the batch, reads see what was written, and a cut drops kept pages
// behind the new end (which would otherwise make the file long again).
TEST(PageFile, WriteBatchKeepsTheBytesAndReadsWhatWasWritten) {
  TempDir dir;
  // The ASSERT macros return from this lambda and not from the test, so after a failed run the
  // comparison at the end still takes place.
  auto run = [&](const std::string& name, bool batch) {
    TPageFileManager pf(dir / name, kCreate, "", "", "", false, 1024);
    ASSERT_TRUE(pf.AddPages(12));
    if (batch) pf.BeginBatch();
    TKBXPageRecord page;
    pf.InitPage(page);
    const int32_t d = pf.GetPageDataSize();
    auto fill = [&](uint8_t seed) {
      // Byte i is seed + 7 x i, cut to 8 bits: seed 99 gives 106 at index 1, which the read back
      // of page 5 looks for.
      for (int32_t i = 0; i < d; ++i) page.Data[size_t(i)] = uint8_t(seed + i * 7);
    };
    for (int32_t no = 1; no <= 11; ++no) {  // a run of whole pages, one written twice
      fill(uint8_t(no));
      page.Header.PageKind = pkFileData;
      page.Header.NextPage = no + 1;
      ASSERT_TRUE(pf.WritePage(page, no));
    }
    fill(99);
    // Page 5 is written a second time after the run has reached page 11, so a batch has to replace
    // the page it kept, and the read below must find the newer one.
    ASSERT_TRUE(pf.WritePage(page, 5));
    page.Header.NextPage = 77;  // the header alone, then a part of the data
    ASSERT_TRUE(pf.WritePage(page, 6, std::string(), 0));
    fill(42);
    ASSERT_TRUE(pf.WritePage(page, 7, std::string(), 100));
    TKBXPageRecord back;
    pf.InitPage(back);
    ASSERT_TRUE(pf.ReadPage(back, 5));
    EXPECT_EQ(back.Data[1], uint8_t(99 + 7));
    ASSERT_TRUE(pf.ReadPage(back, 6, false, std::string(), 0));
    EXPECT_EQ(back.Header.NextPage, 77);
    ASSERT_TRUE(pf.ReadPage(back, 7, false, std::string(), 100));
    EXPECT_EQ(back.Data[1], uint8_t(42 + 7));
    // Ten pages are numbers 0 to 9, so the cut falls at the start of page 10. Pages 10 and 11 were
    // written inside the batch and must not be written out behind the new end.
    pf.Header().TotalPageCount = 10;
    pf.TruncateFile(pf.GetPagePosition(10));
    pf.SaveHeader();
    if (batch) pf.EndBatch();
  };
  run("plain.kbx", false);
  run("batch.kbx", true);
  EXPECT_EQ(ReadAll(dir / "plain.kbx"), ReadAll(dir / "batch.kbx"));
  EXPECT_EQ(ReadAll(dir / "batch.kbx").size(), 280u + 10u * 1024u);
}

}  // namespace
}  // namespace kv::archive
