// Damage a reader meets in the field: one flipped cipher flag on any page,
// an archive cut short inside a file. Every read gives the stored bytes or
// an error naming the file, never other bytes; an export goes on past a
// damaged file and names it.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/KBXException.h"
#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "tests/archive/ArchiveFiles.h"
#include "tests/archive/TempDir.h"

namespace kv::archive {
namespace {

using test::kCreate;
using test::kPartHeader;
using test::Pattern;
using test::PutFile;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

constexpr uint16_t kRO = TParcelon::kModeReadOnly;
constexpr int64_t kCipherByte = 9;    // of a page header

// The whole stored file through a stream (how the organizer reads), or the
// error it gave.
std::vector<uint8_t> ReadThroughStream(TParcelon& p, const std::string& name, const std::string& pw,
                                       std::string& error) {
  try {
    TKBXFileStream s(&p, name, 0, pw);
    std::vector<uint8_t> out(size_t(s.Size()));
    out.resize(size_t(s.Read(out.data(), int64_t(out.size()))));
    return out;
  } catch (const EKBXException& e) {
    error = e.what();
    return {};
  }
}

struct Sealing {
  const char* archivePw;
  const char* filePw;
};
const Sealing kSealings[] = {{"", ""}, {"secret", ""}, {"", "own"}, {"secret", "own"}};

TEST(ArchiveDamage, AFlippedCipherFlagOnAnyPageNeverGivesOtherBytes) {
  const auto data = Pattern(9'000, 7), other = Pattern(3'000, 8);
  for (const Sealing& c : kSealings) {
    TempDir dir;
    const std::string kbx = dir / "a.kbx";
    int32_t pages = 0, pageSize = 0;
    {
      TParcelon p(kbx, kCreate, c.archivePw, "", "", 0);
      PutFile(p, "f", data, c.filePw);
      PutFile(p, "g", other);
      pages = int32_t(p.PageFile().Header().TotalPageCount);
      pageSize = p.PageFile().Header().PageSize;
    }
    const auto good = ReadAll(kbx);
    int flaggedErrors = 0;
    for (int32_t page = 1; page < pages; ++page) {
      SCOPED_TRACE(std::string("archive password \"") + c.archivePw + "\", file password \"" + c.filePw +
                   "\", page " + std::to_string(page));
      auto bad = good;
      bad[size_t(kPartHeader + int64_t(page) * pageSize + kCipherByte)] ^= 1;
      WriteAll(kbx, bad);
      std::unique_ptr<TParcelon> p;
      try {
        p = std::make_unique<TParcelon>(kbx, kRO, c.archivePw, "", "", 0);
      } catch (const EKBXException&) {
        continue;  // refused as a whole: no bytes given
      }
      std::string error;
      const auto seen = ReadThroughStream(*p, "f", c.filePw, error);
      // A data page's flag names the file; a map page's fails it as well.
      if (error.empty())
        EXPECT_EQ(seen, data);
      else if (error.find("\"f\"") != std::string::npos)
        ++flaggedErrors;
      std::string otherError;
      const auto seenOther = ReadThroughStream(*p, "g", "", otherError);
      if (otherError.empty()) {
        EXPECT_EQ(seenOther, other);
      }
    }
    EXPECT_GE(flaggedErrors, 3) << "the data pages of f gave no error naming it";
  }
}

TEST(ArchiveDamage, ACutArchiveFailsTheCutFileAndExportsTheRest) {
  const auto a = Pattern(5'000, 1), c = Pattern(6'000, 3), b = Pattern(60'000, 2);
  for (const Sealing& s : kSealings) {
    TempDir dir;
    const std::string kbx = dir / "a.kbx";
    int64_t firstOfB = 0;
    {
      TParcelon p(kbx, kCreate, s.archivePw, "", "", 0);
      PutFile(p, "c", c);
      PutFile(p, "a", a);
      firstOfB = p.GetArchiveSize();
      PutFile(p, "b", b, s.filePw);  // the last pages of the archive
    }
    const auto good = ReadAll(kbx);
    int cutInB = 0;
    for (int64_t cut = firstOfB + 100; cut < int64_t(good.size()); cut += 7'000) {
      SCOPED_TRACE(std::string("archive password \"") + s.archivePw + "\", file password \"" + s.filePw +
                   "\", cut at " + std::to_string(cut));
      WriteAll(kbx, std::vector<uint8_t>(good.begin(), good.begin() + cut));
      TParcelon p(kbx, kRO, s.archivePw, "", "", 0);
      // A cut among pages the archive took ahead of need leaves b whole.
      std::string error;
      const bool whole = ReadThroughStream(p, "b", s.filePw, error) == b;
      if (!whole) {
        EXPECT_NE(error.find("\"b\""), std::string::npos) << error;
      }

      p.OnPassword = [&](TParcelon&, const std::string&, std::string& pw, bool& cancel) {
        pw = s.filePw;
        cancel = false;
      };
      const std::string out = dir / "out";
      std::filesystem::remove_all(out);
      ASSERT_NO_THROW(p.ExportFiles("\\*.*", out, 0x3F, true, omReplace));
      EXPECT_EQ(ReadAll(out + "/a"), a);
      EXPECT_EQ(ReadAll(out + "/c"), c);
      if (whole) {
        EXPECT_EQ(ReadAll(out + "/b"), b);
        EXPECT_TRUE(p.ExportProblems().empty()) << p.ExportProblems()[0].Reason;
        continue;
      }
      ++cutInB;
      EXPECT_FALSE(std::filesystem::exists(out + "/b"));
      ASSERT_EQ(p.ExportProblems().size(), 1u);
      EXPECT_EQ(p.ExportProblems()[0].ArchivePath, "\\b");
    }
    EXPECT_GT(cutInB, 3);
  }
}

}  // namespace
}  // namespace kv::archive
