// B-tree pages read from a database file: the input becomes the pages of an
// index (the first bytes choose the page size and the key), and the tree is
// checked, walked, searched, changed and dropped. Damage must end in an
// engine error, never a crash, a hang or a huge allocation.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDef.h"
#include "engine/storage/index/ZYRBTreeIndex.h"
#include "fuzz/FuzzSupport.h"

using namespace kv::engine;

namespace {

// Builds a one-column key over field "k", either an integer or a character field of size 6. fields
// is declared before keyRef, so it exists before Init receives its address and is destroyed after
// keyRef.
struct TIndexKey {
  TZYRFieldDefs fields;
  TZYRBTreeKeyRef keyRef;
  explicit TIndexKey(bool Text) {
    TZYRFieldDef* f = fields.AddFieldDef();
    f->SetName("k");
    f->SetFieldType(Text ? aftChar : aftInteger, Text ? 6 : 0);
    fields.CalcRecordLayout();
    TZYRIndexDef index;
    index.SetColumnCount(1);
    index.GetColumn(0).SetFieldName("k");
    keyRef.Init(index, &fields);
  }
};

// The process id keeps fuzzing processes that run side by side from sharing a file. The name is
// made once, so each input in a process reuses the same path.
const std::string& FileName() {
  static const std::string name =
      (std::filesystem::temp_directory_path() / ("kv_fuzz_btree_" + std::to_string(::getpid()) + ".adb")).string();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput in{Data, Size};
  static const int32_t sizes[] = {128, 256, 512, 1024};
  const int32_t pageSize = sizes[in.Byte() % 4];
  const bool text = in.Byte() & 1;
  // The extra page holds the remainder, so even an empty input gives one page and first gets set.
  // With 512-byte pages, 1300 bytes make three pages, the last holding 276 input bytes and then
  // zeros. Input beyond 64 pages is ignored.
  const int32_t pages = std::min<int32_t>(int32_t(in.Size / size_t(pageSize)) + 1, 64);
  static TIndexKey intKey(false), textKey(true);
  TIndexKey& key = text ? textKey : intKey;
  constexpr int32_t kSession = 1;
  try {
    TZYRDiskPageManager store({1, 1});
    store.CreateFile(FileName(), pageSize, 8);
    int32_t first = -1;
    for (int32_t i = 0; i < pages; ++i) {
      TZYRPage* p = store.AddNewPage(kSession);
      if (first == -1) first = p->GetPageNo();
      size_t n = std::min(in.Size, size_t(pageSize));
      std::memset(p->GetBuffer(), 0, size_t(pageSize));
      std::memcpy(p->GetBuffer(), in.Data, n);
      in.Data += n, in.Size -= n;
      store.ReleasePage(p);
    }
    store.ApplyChanges(kSession);
    TZYRBTreeIndex tree(store, key.keyRef, first);
    // Starts as zeros and is handed to ReadEntry during the walk. The searches, inserts and
    // deletes below then use whatever key the walk left here.
    std::vector<uint8_t> k(size_t(key.keyRef.KeySize), 0);
    // Gives each step its own handler, so an engine error in one does not skip the steps after it.
    auto guard = [](auto&& f) {
      try {
        f();
      } KV_FUZZ_EXPECTED_ERRORS
    };
    guard([&] { tree.CheckIntegrity(kSession); });
    guard([&] {
      TZYRKeyPath path;
      for (bool more = tree.First(kSession, path); more; more = tree.Next(kSession, path)) {
        TZYRRecordID id;
        tree.ReadEntry(kSession, path, k.data(), &id);
      }
    });
    for (int kind = 0; kind <= 5; ++kind)
      guard([&] {
        TZYRKeyPath path;
        if (tree.Locate(kSession, kind % 2 == 0, kind, k.data(), path)) tree.Prior(kSession, path);
      });
    guard([&] {
      // All 40 entries share one key and differ only in record id. The second loop asks to delete
      // ids 0, 3, 6 up to 39, which is 14 of them; an error during the inserts skips the deletes.
      for (int i = 0; i < 40; ++i) tree.Insert(kSession, k.data(), {i, 0});
      for (int i = 0; i < 40; i += 3) tree.Delete(kSession, k.data(), {i, 0});
    });
    guard([&] { tree.Drop(kSession); });
    store.CancelChanges(kSession);
    store.CloseFile();
  } KV_FUZZ_EXPECTED_ERRORS
  std::filesystem::remove(FileName());
  return 0;
}
