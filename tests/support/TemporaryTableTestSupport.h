// Temporary tables for tests: the engine's temporary folder made this
// process's own, a "TEMP" database with small memory limits, and the work
// table (ID, Name, Body) with its name index and BLOB helpers.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FieldList.h"
#include "engine/storage/temporary/ZYRTemporaryDatabaseData.h"
#include "engine/storage/temporary/ZYRTemporaryTableData.h"
#include "tests/support/TableDataTestSupport.h"
#include "tests/support/TableTestSupport.h"

namespace kv::engine::temptest {

using testing::TCursorDouble;

// The engine's temporary folder is this process's own, so that what the
// tables leave in it can be seen; set before the engine first reads it.
inline const std::string& TestTempFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv_temptest_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("TMPDIR", pattern.c_str(), 1);
    return pattern;
  }();
  return folder;
}
[[maybe_unused]] inline const bool kFolderSet = !TestTempFolder().empty();

constexpr int32_t kID = 0, kName = 1, kBody = 2;

// Rows past 3 and index pages past 1 go to files.
struct TTempDatabase {
  TTempDatabase() { Session.SetSessionID(1); }
  ~TTempDatabase() {
    for (TZYRTableData* t : Data.GetTableDatas()) t->DeleteTable(nullptr, true, true);
  }

  std::unique_ptr<TCursorDouble> Cursor(const std::string& Table) { return testing::MakeCursor(Session, Table); }
  TZYRTemporaryTableData& Table(TZYRCursor& C) { return static_cast<TZYRTemporaryTableData&>(*Data.OpenTableData(C)); }
  bool Holds(const TZYRTableData* T) {
    const std::vector<TZYRTableData*> all = Data.GetTableDatas();
    return std::find(all.begin(), all.end(), T) != all.end();
  }

  testing::TSQLServicesDouble Services;
  TZYRTemporaryDatabaseData Data{Services, 3, 1};
  testing::TSessionDouble Session;
};

// ID integer, Name varchar(NameSize), Body BLOB in blocks of BLOBBlockSize.
inline std::unique_ptr<TZYRFieldDefs> WorkFields(int32_t NameSize, int32_t BLOBBlockSize) {
  auto defs = std::make_unique<TZYRFieldDefs>();
  kv::engine::testing::AddFieldList(*defs,
                                    {{"ID", aftInteger, 0}, {"Name", aftVarchar, NameSize}, {"Body", aftBLOB, 0}});
  defs->GetItem(kBody)->SetBLOBBlockSize(BLOBBlockSize);
  return defs;
}

inline std::unique_ptr<TZYRIndexDefs> ByName() {
  auto defs = std::make_unique<TZYRIndexDefs>();
  testing::AddIndex(*defs, "ByName", {"Name"}, false, false);
  return defs;
}

inline void WriteBody(TZYRTemporaryTableData& T, TZYRCursor& C, const std::string& Body) {
  std::unique_ptr<TZYRLocalBLOBStream> s = T.OpenBLOBStream(&C, false, kBody, TZYRLocalBLOBStream::bmWrite);
  ASSERT_EQ(s->Write(Body.data(), int64_t(Body.size())), int64_t(Body.size()));
  T.CloseBLOBStream(&C, kBody, *s);
}

inline std::string ReadBody(TZYRTemporaryTableData& T, TZYRCursor& C) {
  std::unique_ptr<TZYRLocalBLOBStream> s = T.OpenBLOBStream(&C, false, kBody, TZYRLocalBLOBStream::bmRead);
  std::string body(size_t(s->Size()), '\0');
  EXPECT_EQ(s->Read(body.data(), s->Size()), s->Size());
  return body;
}

}  // namespace kv::engine::temptest
