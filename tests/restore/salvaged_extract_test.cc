// Varnoth extracting an archive that a salvage rebuilt: files whose entries
// were lost come out of the "recovered" folder under the names the salvage
// gave them (a name no host can take, such as "..", becomes "file at page
// N"), byte for byte, and nothing lands outside the destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/Parcelon.h"
#include "restore/RestoreArchive.h"
#include "tests/archive/CraftedArchive.h"
#include "tests/archive/TempDir.h"

namespace kv::restore {
namespace {

namespace fs = std::filesystem;
using kv::archive::TParcelon;
using kv::archive::test::Pattern;
using kv::archive::test::ReadAll;
using kv::archive::test::TempDir;
using kv::archive::test::WriteAll;

TEST(SalvagedExtract, RecoveredFilesComeOutWhole) {
  constexpr int32_t kPage = 2048;  // three entries a directory page
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password);
    TempDir dir;
    const std::string archive = dir / "a.kbx";
    std::map<std::string, std::vector<uint8_t>> kept, lost;
    std::vector<int32_t> dirPages;
    // Names written into the lost entries, and the names they come back under.
    const std::map<int, std::string> hostile = {{5, ".."}, {6, "x/../../escape"}, {7, std::string("a\x01b")}};
    {
      TParcelon p(archive, TParcelon::kModeCreate, false, password, "", "", 0, kPage,
                  kv::archive::kDefaultExtentPageCount, -1);
      ASSERT_TRUE(p.CreateDir("\\sub"));
      for (int i = 0; i < 8; ++i) {
        const std::string name = "f" + std::to_string(i);
        auto data = Pattern(size_t(i) * 3000 + 5, uint32_t(i));
        data.back() = 0x7E;
        kv::archive::test::PutFile(p, "\\sub\\" + name, data);
        std::string back = "sub/" + name;
        if (hostile.count(i)) {
          kv::archive::TDIRManager& d = p.Directory();
          const int32_t slot = d.ResolvePath("\\sub\\" + name);
          auto e = d.ReadItem(slot);
          back = "sub/file at page " + std::to_string(e.FirstMapPage);
          e.Name = hostile.at(i);
          d.WriteItem(slot, e);
        }
        (i < 2 ? kept : lost)[back] = data;
      }
      dirPages = p.Directory().Pages();
    }
    // The directory chain is cut after its first page: the entries behind it
    // are lost, their names survive on pages outside the chain.
    auto bytes = ReadAll(archive);
    kv::archive::StoreLE32(bytes.data() + 280 + size_t(dirPages[0]) * kPage, uint32_t(-1));
    bytes[280 + 16] ^= 1;  // and the header: the archive does not open
    WriteAll(archive, bytes);
    std::string log;
    ASSERT_TRUE(TParcelon::SalvageFile(archive, password, log)) << log;

    auto restore = NewParcelonRestoreArchive();
    ASSERT_TRUE(restore->CheckArchivePassword(archive, password));
    restore->Open(archive, password);
    const fs::path out = dir.Path() / "out";
    fs::create_directory(out);
    const auto problems = restore->ExportAll((out / "dest").string(), TRestoreArchive::omReplace, {});
    restore->Close();
    EXPECT_TRUE(problems.empty()) << problems.front().Path << " - " << problems.front().Reason;
    for (const auto& [path, data] : kept) EXPECT_EQ(ReadAll((out / "dest" / path).string()), data) << path;
    for (const auto& [path, data] : lost) {
      const std::string name = path.substr(path.find('/') + 1);
      EXPECT_EQ(ReadAll((out / "dest/recovered" / name).string()), data) << path << "\n" << log;
    }
    for (const auto& e : fs::directory_iterator(out)) EXPECT_EQ(e.path().filename(), "dest");
  }
}

}  // namespace
}  // namespace kv::restore
