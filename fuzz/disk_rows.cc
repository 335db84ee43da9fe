// A disk table's rows and items read from a damaged file: a few rows with
// strings and BLOBs (small items and chains) are written, then the input
// patches the table's rows and item pages (the first bytes choose the page
// size and whether rows are slots or chains; then per page a patch kind, an
// offset and the bytes), and every row is stepped to, numbered, read (also
// in repair mode), rewritten and deleted. Damage must end in an engine error,
// never a crash, a hang or a huge allocation.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/catalogue/ZYRInternalDBFile.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

namespace {

class TTable : public TZYRDiskRecordTable {
 public:
  explicit TTable(bool Chained) {
    auto add = [&](const char* Name, int Type, int32_t Size, uint8_t Compression = 0) {
      TZYRFieldDef* f = Defs.AddFieldDef();
      f->SetName(Name);
      f->SetFieldType(Type, Size);
      f->SetBLOBCompressionAlgorithm(Compression);
      f->SetBLOBCompressionMode(Compression ? 1 : 0);
    };
    add("ID", aftInteger, 0);
    add("Name", aftVarchar, 3000);
    add("Note", aftWideVarchar, 100, 1);
    add("Picture", aftBLOB, 0);
    if (Chained) add("Pad", aftChar, 700);
    Defs.CalcRecordLayout();
  }
  const std::string& GetTableName() const override { return Name; }
  int32_t GetTableID() const override { return 5; }
  const TZYRFieldDefs& GetFieldDefs() const override { return Defs; }
  TZYRBLOBDataBlocks& GetBLOBDataBlocks() override { return Blocks; }
  int32_t GetRandomSearchRetryCount() const override { return 5; }
  TZYRPageVisibility* GetPageVisibility() override { return nullptr; }
  bool GetOpenExclusive() const override { return false; }

  std::string Name = "Fuzz";
  TZYRFieldDefs Defs;
  TZYRBLOBDataBlocks Blocks;
};

const std::string& FileName() {
  static const std::string name =
      (std::filesystem::temp_directory_path() / ("kv_fuzz_rows_" + std::to_string(::getpid()) + ".adb")).string();
  return name;
}

// A memory record of row i: a string and a BLOB of sizes that make small
// items and chains, a wide string, NULLs now and then.
std::vector<uint8_t> MakeRecord(TTable& t, int i) {
  std::vector<uint8_t> r(size_t(t.Defs.GetRecordBufferSize()), 0);
  const TZYRFieldDef& name = *t.Defs.GetItem(1);
  const TZYRFieldDef& note = *t.Defs.GetItem(2);
  const TZYRFieldDef& pic = *t.Defs.GetItem(3);
  std::memcpy(r.data() + t.Defs.GetItem(0)->GetMemoryOffset(), &i, 4);
  const size_t len = size_t(i * 397 % 2900);
  std::memset(r.data() + name.GetMemoryOffset(), 'a' + i % 26, len);
  for (int k = 0; k < 30; ++k) r[size_t(note.GetMemoryOffset() + 2 * k)] = uint8_t('A' + k % 5);
  if (i % 3 == 2) {
    SetBitValue(true, 3, r.data());
  } else {
    std::vector<uint8_t> blob(size_t(i * 1301 % 3000), uint8_t(i));
    TZYRBLOBDataBlocks::SetHandle(r.data(), pic, t.Blocks.Add({1, int64_t(blob.size())}, blob));
    SetBLOBDataMark(true, r.data(), pic);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput in{Data, Size};
  const int32_t pageSize = in.Byte() & 1 ? 1024 : 512;
  const bool chained = in.Byte() & 1;
  constexpr int32_t kSession = 1;
  try {
    TTable table(chained);
    TZYRDiskPageManager store({1, 1});
    store.SetSyncCommits(false);
    store.CreateFile(FileName(), pageSize, 8);
    TZYRInternalDBFile dir(&store, PageTypeIDFileSystemDirectory);
    dir.CreateFile(SystemSessionID, -2);
    TZYRTablePFSMapFile map(&store);
    const int32_t mapPage = map.CreateFile(table.GetTableID());
    store.ApplyChanges(SystemSessionID);
    TZYRDiskRecordManager rows(mapPage, table.Defs.GetRecordBufferSize(), table.Defs.GetDiskRecordSize(), &store,
                               &table);
    rows.LoadMap(kSession);
    std::vector<TZYRRecordID> ids;
    for (int i = 0; i < 8; ++i) {
      std::vector<uint8_t> r = MakeRecord(table, i);
      TZYRRecordID id;
      rows.InsertRecord(r.data(), id, kSession);
      ids.push_back(id);
    }
    // The damage: patches of the table's rows and item pages.
    TZYRTablePageMapsManager& maps = rows.GetPageMaps();
    for (int32_t p = 0; p < maps.GetMap().TrackedPageCount && in.Size > 0; ++p) {
      if (maps.GetPageValue(kSession, p) == TZYRTablePageMapsManager::kNoPage) continue;
      const uint8_t kind = in.Byte() % 4;
      if (kind == 0) continue;
      TZYRPage* page = store.GetPage(kSession, p);
      uint8_t* b = page->GetBuffer();
      const size_t offset = kind == 3 ? 0 : kind == 1 ? 8 : size_t(in.U32() % uint32_t(pageSize));
      const size_t want = kind == 1 ? 24 : kind == 3 ? size_t(pageSize) : size_t(in.Byte()) + 1;
      const size_t n = std::min({in.Size, size_t(pageSize) - offset, want});
      std::memcpy(b + offset, in.Data, n);
      in.Data += n, in.Size -= n;
      page->SetDirty(true);
      store.ReleasePage(page);
    }
    auto guard = [](auto&& f) {
      try {
        f();
      } KV_FUZZ_EXPECTED_ERRORS
    };
    std::vector<uint8_t> r(size_t(table.Defs.GetRecordBufferSize()));
    for (bool repair : {false, true}) {
      rows.SetRepairRead(repair);
      for (uint8_t mode : {nmNext, nmPrior}) {
        guard([&] {
          TZYRNavigationInfo info;
          info.SessionID = kSession;
          info.Mode = mode;
          info.RecordBuffer = r.data();
          (mode == nmNext ? info.BeforeFirst : info.AfterLast) = true;
          for (int steps = 0; steps < 64; ++steps) {
            rows.GetNextRecord(info);
            if (info.Status != nsRead) break;
            rows.GetPhysicalRecNo(info.RecordID, kSession);
          }
        });
      }
    }
    for (int64_t n = 0; n <= 9; ++n) guard([&] { rows.FindPhysicalRecNo(kSession, n); });
    for (size_t i = 0; i < ids.size(); ++i) {
      guard([&] {
        TZYRNavigationInfo info;
        info.SessionID = kSession;
        info.RecordID = ids[i];
        info.RecordBuffer = r.data();
        rows.GetNextRecord(info);
        if (info.Status != nsRead) return;
        if (!IsBitSet(3, r.data())) {
          const TZYRFieldDef& pic = *table.Defs.GetItem(3);
          table.Blocks.Free(rows.LoadBLOBData(kSession, TZYRRecordID::Load(r.data() + pic.GetMemoryOffset())));
        }
        if (i % 2) {
          std::vector<uint8_t> fresh = MakeRecord(table, int(i) + 11);
          rows.UpdateRecord(fresh.data(), ids[i], kSession);
        } else {
          rows.UpdateRecord(r.data(), ids[i], kSession);
        }
      });
      guard([&] { rows.DeleteRecord(ids[i], kSession); });
    }
    guard([&] { rows.EmptyTable(kSession); });
    store.CancelChanges(kSession);
    store.CloseFile();
  } KV_FUZZ_EXPECTED_ERRORS
  std::filesystem::remove(FileName());
  return 0;
}
