#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/crypto/ZYRCrypto.h"
#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"
#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/pages/ZYRTemporaryPageManager.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using testing::kSession;
using testing::NativeErrorOf;
using testing::ScratchDir;
constexpr int32_t kReader = 2;

void Put(TZYRPageManager& store, int32_t no, const std::string& text) {
  TZYRPage* p = store.GetPage(kSession, no);
  std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
  p->SetDirty(true);
  store.ReleasePage(p);
}

// As a row change changes a few bytes of a page taken without an image.
void PutKept(TZYRPageManager& store, int32_t no, const std::string& text) {
  TZYRPage* p = store.GetPage(kSession, no, nullptr, false);
  store.KeepBytes(*p, {{int32_t(p->GetData() - p->GetBuffer()), int32_t(text.size() + 1)}});
  std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
  p->SetDirty(true);
  store.ReleasePage(p);
}

int32_t Add(TZYRPageManager& store, const std::string& text) {
  TZYRPage* p = store.AddNewPage(kSession);
  std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
  const int32_t no = p->GetPageNo();
  store.ReleasePage(p);
  return no;
}

std::string Text(TZYRPageManager& store, int32_t session, int32_t no) {
  TZYRPage* p = store.GetPage(session, no);
  std::string text(reinterpret_cast<const char*>(p->GetData()));
  store.ReleasePage(p);
  return text;
}

TZYRCryptoInfo Aes128() {
  TZYRCryptoInfo info;
  info.CryptoAlgorithm = craRijndael_128;
  info.CryptoMode = acmCBC;
  info.Password = "statement key";
  return info;
}

// The stores a statement runs on, with what tells how many pages are in use.
struct StoreCase {
  const char* Name;
  std::function<std::unique_ptr<TZYRPageManager>(const std::string& file)> Make;
  std::function<std::unique_ptr<TZYRPageManager>(const std::string& file)> Reopen;  // nil: memory only
};

std::unique_ptr<TZYRPageManager> Disk(const std::string& file, bool encrypted, bool create) {
  auto store = std::make_unique<TZYRDiskPageManager>(TZYRLockParams{10, 10});
  if (encrypted) store->SetCryptoInfo(Aes128());
  if (create) {
    store->CreateFile(file, 512, 8);
  } else {
    bool readOnly = false;
    store->OpenFile(file, readOnly, true, false);
  }
  return store;
}

int64_t UsedPages(TZYRPageManager& store) {
  if (auto* disk = dynamic_cast<TZYRDiskPageManager*>(&store))
    return disk->GetPageCount() - disk->GetFreeSpaceManager()->GetFreePageCount();
  return store.GetPageCount();  // memory and temporary stores count what is allocated
}

const StoreCase kStores[] = {
    {"disk", [](auto& f) { return Disk(f, false, true); }, [](auto& f) { return Disk(f, false, false); }},
    {"disk AES-128", [](auto& f) { return Disk(f, true, true); }, [](auto& f) { return Disk(f, true, false); }},
    // Changed pages past a few are written early (and read back) inside the statement.
    {"disk spilling",
     [](auto& f) {
       auto store = Disk(f, false, true);
       store->SetDirtyMemoryLimit(4 * 512);
       return store;
     },
     [](auto& f) { return Disk(f, false, false); }},
    {"memory", [](auto&) { return std::make_unique<TZYRMemoryPageManager>(); }, nullptr},
    // Pages 0..3 borrow memory blocks, the rest live in the file.
    {"temporary", [](auto&) { return std::make_unique<TZYRTemporaryPageManager>(4); }, nullptr},
};

struct InjectedFailure : std::runtime_error {
  InjectedFailure() : std::runtime_error("injected") {}
};

// A statement that fails at any step of a change over many pages leaves the
// session's pages, allocations and removals as they were before it: the
// session's earlier changes are what its commit writes. A statement that
// completes is kept and committed with them.
TEST(StatementTest, AFailureAtAnyStepLeavesNothingOfTheStatement) {
  for (const StoreCase& c : kStores) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    const std::string file = dir.File("statement.adb");
    std::unique_ptr<TZYRPageManager> store = c.Make(file);
    int32_t a[6];
    for (int i = 0; i < 6; ++i) a[i] = Add(*store, "base " + std::to_string(i));
    // Enough further pages that the statement's tables of pages outgrow their short form.
    constexpr int kMany = 30;
    int32_t many[kMany];
    for (int i = 0; i < kMany; ++i) many[i] = Add(*store, "many " + std::to_string(i));
    store->ApplyChanges(kSession);
    Put(*store, many[1], "pre many 1");
    // Pages changed before the statement that it changes only through kept bytes.
    int32_t kept[2];
    for (int i = 0; i < 2; ++i) kept[i] = Add(*store, "kept base");
    store->ApplyChanges(kSession);
    for (int i = 0; i < 2; ++i) Put(*store, kept[i], "pre kept " + std::to_string(i));
    // Uncommitted changes of the session before any statement.
    Put(*store, a[0], "pre 0");
    const int32_t pre = Add(*store, "pre new");
    store->RemovePage(kSession, a[5]);

    std::map<int32_t, std::string> before;
    for (int32_t no : {a[0], a[1], a[2], a[3], a[4], a[5], pre}) before[no] = Text(*store, kSession, no);
    for (int32_t no : many) before[no] = Text(*store, kSession, no);
    for (int32_t no : kept) before[no] = Text(*store, kSession, no);
    const int64_t used = UsedPages(*store);

    // One row change over many pages; fails before step Fail (never when Fail < 0).
    int32_t added1 = -1, added2 = -1;
    auto change = [&](int fail) {
      int step = 0;
      auto next = [&] {
        if (step++ == fail) throw InjectedFailure();
      };
      next(); Put(*store, a[0], "stmt 0");       // changed before the statement
      next(); Put(*store, a[1], "stmt 1");       // clean until now
      next(); added1 = Add(*store, "stmt new 1");
      next(); Put(*store, a[2], "stmt 2a");
      next(); store->RemovePage(kSession, a[3]);
      next(); Put(*store, a[2], "stmt 2b");      // a second change of one page
      next(); Put(*store, pre, "stmt pre");      // allocated before the statement
      next(); added2 = Add(*store, "stmt new 2");
      next(); Put(*store, added1, "stmt new 1b");
      next(); Put(*store, a[0], "stmt 0b");
      for (int i = 0; i < kMany; ++i) {
        next(); Put(*store, many[i], "stmt many " + std::to_string(i));
      }
      next(); Put(*store, many[1], "stmt many 1b");
      next(); Put(*store, a[1], "stmt 1b");
      // Bytes kept instead of images: of a page changed before the statement
      // (twice, then imaged too), one imaged already, one clean until now, one
      // the statement allocated, and one kept so often that it takes its image.
      next(); PutKept(*store, kept[0], "k0");
      next(); PutKept(*store, kept[0], "kept 0b");
      next(); Put(*store, kept[0], "stmt kept 0c");
      next(); PutKept(*store, a[0], "kept a0");
      next(); PutKept(*store, a[4], "kept 4");
      next(); PutKept(*store, added2, "kept new 2");
      next();
      for (int k = 0; k < 200; ++k) PutKept(*store, kept[1], "k1 " + std::to_string(k));  // more than a page
      next();
    };
    for (int fail = 0; fail <= 19 + kMany; ++fail) {
      SCOPED_TRACE(fail);
      {
        TZYRStatementScope statement(*store, kSession);
        EXPECT_THROW(change(fail), InjectedFailure);
      }
      EXPECT_FALSE(store->InStatement(kSession));
      for (auto& [no, text] : before) EXPECT_EQ(Text(*store, kSession, no), text) << no;
      EXPECT_EQ(UsedPages(*store), used);
    }
    // The commit after the failures holds the session's own changes only.
    store->ApplyChanges(kSession);
    EXPECT_EQ(Text(*store, kReader, a[0]), "pre 0");
    EXPECT_EQ(Text(*store, kReader, a[3]), "base 3");
    EXPECT_EQ(Text(*store, kReader, pre), "pre new");
    EXPECT_EQ(UsedPages(*store), used - 1);  // a[5] went with the commit

    {
      TZYRStatementScope statement(*store, kSession);
      change(-1);
      statement.Commit();
    }
    store->ApplyChanges(kSession);
    std::map<int32_t, std::string> expected = {{a[0], "kept a0"},   {a[1], "stmt 1b"}, {a[2], "stmt 2b"},
                                               {a[4], "kept 4"},    {pre, "stmt pre"}, {added1, "stmt new 1b"},
                                               {added2, "kept new 2"}};
    for (int i = 0; i < kMany; ++i) expected[many[i]] = "stmt many " + std::to_string(i);
    expected[many[1]] = "stmt many 1b";
    expected[kept[0]] = "stmt kept 0c";
    expected[kept[1]] = "k1 199";
    for (auto& [no, text] : expected) EXPECT_EQ(Text(*store, kReader, no), text) << no;
    EXPECT_EQ(UsedPages(*store), used);  // two pages allocated, a[3] and a[5] freed
    if (c.Reopen) {
      // The file holds it too.
      dynamic_cast<TZYRDiskPageManager&>(*store).CloseFile();
      store = c.Reopen(file);
      for (auto& [no, text] : expected) EXPECT_EQ(Text(*store, kReader, no), text) << no;
      EXPECT_EQ(UsedPages(*store), used);
    }
  }
}

// A statement runs alone in its session and is taken back only when every
// page the session took is released; a cancel or commit ends it.
TEST(StatementTest, MisuseIsRefusedAndChangesNothing) {
  for (const StoreCase& c : kStores) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    std::unique_ptr<TZYRPageManager> store = c.Make(dir.File("misuse.adb"));
    const int32_t no = Add(*store, "base");
    store->ApplyChanges(kSession);

    store->BeginStatement(kSession);
    EXPECT_EQ(NativeErrorOf([&] { store->BeginStatement(kSession); }), 20098);
    store->BeginStatement(kReader);  // other sessions have their own
    store->EndStatement(kReader);
    Put(*store, no, "changed");
    TZYRPage* held = store->GetPage(kSession, no);
    EXPECT_EQ(NativeErrorOf([&] { store->RollbackStatement(kSession); }), 20099);
    EXPECT_TRUE(store->InStatement(kSession));
    store->ReleasePage(held);
    store->RollbackStatement(kSession);
    EXPECT_EQ(Text(*store, kSession, no), "base");
    store->RollbackStatement(kSession);  // none running: nothing happens
    store->EndStatement(kSession);

    store->BeginStatement(kSession);
    Put(*store, no, "kept by the commit");
    store->ApplyChanges(kSession);
    EXPECT_FALSE(store->InStatement(kSession));
    EXPECT_EQ(Text(*store, kReader, no), "kept by the commit");
    store->BeginStatement(kSession);
    Add(*store, "dropped by the cancel");
    store->CancelChanges(kSession);
    EXPECT_FALSE(store->InStatement(kSession));
    store->CheckNoPendingChanges();
  }
}

}  // namespace
}  // namespace kv::engine
