/*
 * Checks what encryption changes in a database file and that it changes nothing in the pages a
 * store hands back. The tests that use a file build it in a scratch directory with a
 * TZYRDiskPageManager, which gets its TZYRCryptoInfo before CreateFile or OpenFile. Once that
 * store is gone, the result is judged from outside, either as raw bytes read by FileBytes and
 * deciphered with DecryptBuffer, or through a fresh store that must find everything in the file.
 * The size limit test needs no file and calls the page cipher directly.
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/storage/pages/ZYRCryptoPageCipher.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::NativeErrorOf;
using testing::ScratchDir;

constexpr int32_t kEncryptedPageSize = 1024;

// Callers that leave out the mode get CBC, so a store opened through the default may name another
// mode than the one its file was created with.
TZYRCryptoInfo Info(uint8_t algorithm, const char* password, uint8_t mode = acmCBC) {
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  info.Password = password;
  return info;
}

// Reads past the page manager, so the bytes are seen exactly as stored; binary mode keeps them
// unconverted.
std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EncryptionTest, PagesAreEncipheredWholeWithTheDatabaseKey) {
  struct Case {
    uint8_t algorithm, mode;
  };
  // Each algorithm is paired with a different mode, so four files cover four modes without running
  // every combination.
  for (Case c : {Case{craRijndael_128, acmCBC}, Case{craRijndael_256, acmCTS}, Case{craBlowfish, acmCFB},
                 Case{craDES_Triple_24, acmOFB}}) {
    // The cast makes the trace show a number, as a uint8_t would be streamed as a character.
    SCOPED_TRACE(int(c.algorithm));
    ScratchDir dir;
    const std::string name = dir.File("enc.adb");
    int32_t no;
    {
      TZYRDiskPageManager store({10, 10});
      store.SetCryptoInfo(Info(c.algorithm, "correct horse", c.mode));
      store.CreateFile(name, kEncryptedPageSize, 8);
      TZYRPage* p = store.AddNewPage(1);
      no = p->GetPageNo();
      // A new page's unused bytes are random, not zero.
      EXPECT_LT(std::count(p->GetData(), p->GetData() + p->GetDataSize(), 0), p->GetDataSize() / 8);
      // Clearing the whole data area first leaves nothing of the random fill behind the text, so
      // the page content is known to the last byte.
      std::memset(p->GetData(), 0, size_t(p->GetDataSize()));
      std::strcpy(reinterpret_cast<char*>(p->GetData()), "the organizer's secret note");
      store.ReleasePage(p);
      store.ApplyChanges(1);
    }
    auto bytes = FileBytes(name);
    TZYRDatabaseHeader header;
    std::memcpy(header.Bytes.data(), bytes.data(), dbformat::kHeaderSize);
    EXPECT_EQ(header.CryptoAlgorithm(), c.algorithm);  // the header stays in clear
    EXPECT_EQ(header.CryptoMode(), c.mode);
    EXPECT_TRUE(header.PasswordFlag());
    std::string all(bytes.begin(), bytes.end());
    EXPECT_EQ(all.find("secret note"), std::string::npos);
    // The data page shows no header either. (Map pages are enciphered twice,
    // which a stream mode such as OFB undoes: they hold only allocation bits.)
    EXPECT_EQ(all.substr(298 + size_t(no) * kEncryptedPageSize, kEncryptedPageSize).find("ZYSP"), std::string::npos);

    // Deciphering the stored page as one buffer with the key alone gives the
    // page; a map page needs it twice.
    const TZYRCryptoInfo key = Info(c.algorithm, "correct horse", c.mode);
    // Pages start at offset 298 and follow each other without gaps. With no = 3 the page takes
    // bytes 3370 (298 + 3 * 1024) to 4393, and its data begins 40 bytes further on, after the page
    // header.
    std::vector<uint8_t> page(bytes.begin() + 298 + no * kEncryptedPageSize, bytes.begin() + 298 + (no + 1) * kEncryptedPageSize);
    DecryptBuffer(key, page.data(), kEncryptedPageSize);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page.data()) + 40), "the organizer's secret note");
    // Page 0 is a map page with its type at offset 8. One pass must still leave the type
    // unreadable and the second must reveal it, which shows that two layers were applied.
    std::vector<uint8_t> map(bytes.begin() + 298, bytes.begin() + 298 + kEncryptedPageSize);
    DecryptBuffer(key, map.data(), kEncryptedPageSize);
    EXPECT_NE(LoadLE16(&map[8]), PageTypeIDPFS);
    DecryptBuffer(key, map.data(), kEncryptedPageSize);
    EXPECT_EQ(LoadLE16(&map[8]), PageTypeIDPFS);

    TZYRDiskPageManager wrong({10, 10});
    wrong.SetCryptoInfo(Info(c.algorithm, "wrong horse", c.mode));
    bool readOnly = false;
    EXPECT_EQ(NativeErrorOf([&] { wrong.OpenFile(name, readOnly, true, false); }), 10712);
    TZYRDiskPageManager probe({10, 10});
    probe.SetCryptoInfo(Info(craNone, ""));
    readOnly = true;
    probe.OpenFile(name, readOnly, false, true);  // header questions need no key
    EXPECT_EQ(probe.GetHeader().CryptoAlgorithm(), c.algorithm);
    probe.CloseFile();

    // The right password, even given with another algorithm: the header's counts.
    TZYRDiskPageManager right({10, 10});
    // Picks an algorithm that differs from the file's in every case: Blowfish for the Rijndael_128
    // file, Rijndael_128 for the other three. The mode falls back to CBC, so for the CTS, CFB and
    // OFB files it is wrong as well and only the password matches.
    right.SetCryptoInfo(Info(craRijndael_128 == c.algorithm ? craBlowfish : craRijndael_128, "correct horse"));
    readOnly = false;
    right.OpenFile(name, readOnly, true, false);
    TZYRPage* p = right.GetPage(2, no);
    EXPECT_STREQ(reinterpret_cast<char*>(p->GetData()), "the organizer's secret note");
    right.ReleasePage(p);
    EXPECT_EQ(right.GetFreeSpaceManager() != nullptr, true);
    EXPECT_EQ(right.NewPageNo(), no + 1);  // the enciphered maps read back
  }
}

// The same operations on a database in clear and on enciphered ones (the
// maps kept deciphered in memory and written at flushes) leave the same pages
// and the same allocation, exclusive and shared alike.
TEST(EncryptionTest, EncipheredAndClearDatabasesHoldTheSamePages) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ScratchDir dir;
    struct Db {
      std::string name;
      uint8_t algorithm;
    };
    // The clear database must stay first, because the comparison at the end takes index 0 as the
    // reference for the others.
    std::vector<Db> dbs = {{dir.File("clear.adb"), craNone}, {dir.File("aes128.adb"), craRijndael_128},
                           {dir.File("aes256.adb"), craRijndael_256}};
    for (const Db& db : dbs) {
      {
        TZYRDiskPageManager maker({10, 10});
        if (db.algorithm != craNone) maker.SetCryptoInfo(Info(db.algorithm, "secret"));
        maker.CreateFile(db.name, kEncryptedPageSize, 8);
        maker.CloseFile();
      }
      TZYRDiskPageManager store({10, 10});
      if (db.algorithm != craNone) store.SetCryptoInfo(Info(db.algorithm, "secret"));
      bool readOnly = false;
      store.OpenFile(db.name, readOnly, exclusive, false);
      // Grow, free every third page, grow again into the holes.
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
          TZYRPage* p = store.AddNewPage(1);
          // The fill depends on page number and round, so a misplaced or stale page shows up: page
          // 3 gets 21 in round 0 and 22 in round 1, and page 40 gets 280 & 0xFF = 24. Covering the
          // whole data area also replaces the random bytes of a new page, which would differ
          // between databases.
          std::memset(p->GetData(), (p->GetPageNo() * 7 + round) & 0xFF, size_t(p->GetDataSize()));
          store.ReleasePage(p);
        }
        store.ApplyChanges(1);
        // Round 0 frees pages 3, 6, 9 and so on, and the 40 pages of round 1 fill those holes
        // before the file grows. Round 1 then frees 4, 7, 10 and so on, so the finished file still
        // has holes to compare.
        for (int32_t no = 3 + round; no < store.GetPageCount(); no += 3) store.RemovePage(1, no);
        store.ApplyChanges(1);
      }
      store.CloseFile();
    }
    std::vector<std::vector<uint8_t>> pages;
    std::vector<int32_t> counts, frees;
    // New stores read the files back, so the comparison rests on what was written and not on pages
    // still cached by the writer.
    for (const Db& db : dbs) {
      TZYRDiskPageManager store({10, 10});
      if (db.algorithm != craNone) store.SetCryptoInfo(Info(db.algorithm, "secret"));
      bool readOnly = false;
      store.OpenFile(db.name, readOnly, true, false);
      counts.push_back(store.GetPageCount());
      frees.push_back(store.GetFreeSpaceManager()->GetFreePageCount());
      std::vector<uint8_t> all;
      // Pages 0 to 2 are maps and are left out. Freed pages are not skipped, so the bytes a
      // removal leaves behind must agree too.
      for (int32_t no = 3; no < store.GetPageCount(); ++no) {
        TZYRPage* p = store.GetPage(1, no);
        all.insert(all.end(), p->GetData(), p->GetData() + p->GetDataSize());
        store.ReleasePage(p);
      }
      pages.push_back(all);
    }
    for (size_t i = 1; i < dbs.size(); ++i) {
      SCOPED_TRACE(dbs[i].name);
      EXPECT_EQ(counts[i], counts[0]);
      EXPECT_EQ(frees[i], frees[0]);
      EXPECT_TRUE(pages[i] == pages[0]);
    }
    // Without free pages the comparison of the free counts would prove nothing.
    EXPECT_GT(frees[0], 0);
  }
}

TEST(EncryptionTest, AnOversizedBufferIsAnEngineError) {
  // Checked before a byte is touched: no buffer of that size is needed.
  TZYRCryptoPageCipher cipher(Info(craRijndael_128, "pw"));
  // This is 2147483648, the first size beyond a signed 32-bit length. Widening before the addition
  // matters, as INT32_MAX + 1 would overflow in int.
  const size_t huge = size_t(INT32_MAX) + 1;
  EXPECT_EQ(NativeErrorOf([&] { cipher.EncryptPage(3, nullptr, huge); }), 10704);
  EXPECT_EQ(NativeErrorOf([&] { cipher.DecryptPage(3, nullptr, huge); }), 10704);
  EXPECT_EQ(NativeErrorOf([&] { cipher.FillRandom(nullptr, huge); }), 10704);
}

TEST(EncryptionTest, UnencryptedDatabaseIgnoresAGivenPassword) {
  ScratchDir dir;
  const std::string name = dir.File("plain.adb");
  {
    TZYRDiskPageManager store({10, 10});
    store.SetCryptoInfo(Info(craNone, ""));
    store.CreateFile(name, kEncryptedPageSize, 8);
  }
  auto bytes = FileBytes(name);
  // Covers offsets 26 to 293, which must all be zero in a file created without encryption.
  EXPECT_TRUE(std::all_of(bytes.begin() + 26, bytes.begin() + 26 + 268, [](uint8_t b) { return b == 0; }));
  TZYRDiskPageManager store({10, 10});
  // The file was created with craNone, so this algorithm and password must neither make the open
  // fail nor turn encryption on.
  store.SetCryptoInfo(Info(craRijndael_128, "any"));
  bool readOnly = false;
  store.OpenFile(name, readOnly, true, false);
  EXPECT_FALSE(store.IsEncrypted());
}

}  // namespace
}  // namespace kv::engine
