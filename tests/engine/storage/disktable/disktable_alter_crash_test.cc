// Definition changes of a disk table (create, rename a field, add and delete
// indexes, empty, drop, rename the table) with the process killed at every
// write, size change and sync: the next open finds the database sound, the
// changed table wholly as before or wholly as after, the other table as it
// was, and no page lost or shared.
#include <signal.h>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/definitions/ZYRConstraintDefField.h"
#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "platform/os/WriteHook.h"
#include "tests/support/DiskTableOutsideSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::engine::outside {
namespace {

using testing::InChild;
using testing::ScratchDir;

const std::vector<TFieldShape> kFields = {
    {"ID", aftAutoInc}, {"Title", aftVarchar, 100}, {"Count", aftInteger}, {"Memo", aftVarchar, 900}};
const std::vector<TIndexShape> kIndexes = {{"PK", {"ID"}, true}, {"ByTitle", {"Title", "Count"}}};

// Every table of the file read back whole, and the pages in use.
struct TDbState {
  std::map<std::string, TTableState> Tables;
  int32_t UsedPages = 0;
  std::string Error;  // why the file could not be read
  bool operator==(const TDbState&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TDbState& S) {
  for (const auto& [name, t] : S.Tables) Out << "[" << name << ": " << t << "] ";
  return Out << "used pages " << S.UsedPages << (S.Error.empty() ? "" : " error: ") << S.Error;
}

TDbState ReadDb(const std::string& File) {
  TDbState state;
  try {
    TConnection c(File);
    std::vector<std::string> names;
    c.Data.GetTableNames(names);
    for (const std::string& name : names) state.Tables[name] = ReadState(c, name);
    state.UsedPages = c.UsedPages();
  } catch (const std::exception& e) {
    state.Error = e.what();
  }
  return state;
}

void CreateTable(TConnection& C, const std::string& Name, int Rows) {
  auto cursor = C.Cursor(Name);
  TZYRDiskTableData& t = C.Table(*cursor);
  TZYRConstraintDefs constraints;  // named after the table, so a rename changes them
  constraints.AddNotNull()->SetField("Title");
  t.CreateTable(cursor.get(), *MakeFields(kFields), *MakeIndexes(kIndexes), constraints);
  if (Rows == 0) return;
  t.OpenTable(cursor.get());
  cursor->Setup(t.TZYRTableData::GetFieldDefs());
  InsertRows(t, *cursor, 0, Rows);
  t.CloseTable(cursor.get());
}

// One definition change of table "Notes", made through the connection.
struct TChange {
  std::string What;
  std::function<void(TConnection&)> Run;
};

// Through an exclusive cursor, as definition changes are made.
void Exclusively(TConnection& C, const std::function<void(TZYRDiskTableData&, TCursorDouble&)>& Body) {
  auto cursor = C.Cursor("Notes", true);
  TZYRDiskTableData& t = C.Table(*cursor);
  t.OpenTable(cursor.get());
  try {
    cursor->Setup(t.TZYRTableData::GetFieldDefs());
    Body(t, *cursor);
  } catch (...) {
    t.CloseTable(cursor.get());
    throw;
  }
  t.CloseTable(cursor.get());
}

std::vector<TChange> Changes() {
  return {
      {"rename field", [](TConnection& C) { Exclusively(C, [](auto& T, auto& Cur) { T.RenameField(&Cur, "Memo", "Notes"); }); }},
      {"add index",
       [](TConnection& C) {
         Exclusively(C, [](auto& T, auto& Cur) {
           TZYRIndexDef index;
           index.SetName("ByCount");
           index.SetColumnCount(1);
           index.GetColumn(0).SetFieldName("Count");
           T.AddIndex(index, &Cur);
         });
       }},
      {"delete index",
       [](TConnection& C) {
         Exclusively(C, [](auto& T, auto& Cur) {
           T.DeleteIndex(T.GetIndexDefs().FindByName("ByTitle")->GetObjectID(), &Cur);
         });
       }},
      {"delete all indexes", [](TConnection& C) { Exclusively(C, [](auto& T, auto& Cur) { T.DeleteAllIndexes(&Cur); }); }},
      {"empty",
       [](TConnection& C) {
         auto cursor = C.Cursor("Notes");
         C.Table(*cursor).EmptyTable(cursor.get());
       }},
      {"drop",
       [](TConnection& C) {
         auto cursor = C.Cursor("Notes");
         C.Table(*cursor).DeleteTable(&C.Session, false, false);
       }},
      {"rename table",
       [](TConnection& C) {
         auto cursor = C.Cursor("Notes");
         C.Table(*cursor).RenameTable(cursor.get(), "Renamed");
       }},
      {"create another", [](TConnection& C) { CreateTable(C, "Fresh", 0); }},
  };
}

// A file with tables "Notes" (12 rows) and "Other" (3 rows).
std::string MakeBase(const ScratchDir& Dir) {
  const std::string base = Dir.File("base.adb");
  CreateDatabase(base);
  TConnection c(base);
  CreateTable(c, "Notes", 12);
  CreateTable(c, "Other", 3);
  return base;
}

// Runs Change on a copy of a file with tables "Notes" and "Other", keeping
// what a kill at each of its events leaves (from one run), and checks what
// the next open finds in each.
void CheckEveryKill(const TChange& Change) {
  SCOPED_TRACE(Change.What);
  ScratchDir dir, work, states;
  const std::string base = MakeBase(dir);
  const TDbState before = ReadDb(base);
  ASSERT_TRUE(before.Error.empty()) << before;
  const std::string file = work.File("work.adb");
  std::filesystem::copy_file(base, file);
  int total = 0;
  const std::vector<kv::test::TCrashState> kills = kv::test::RecordCrashStates(
      work.Path(), states.Path(),
      [&](int) {
        TConnection c(file);
        Change.Run(c);
      },
      &total);
  ASSERT_GT(total, 0);
  ASSERT_EQ(int(kills.size()), total);
  const TDbState after = ReadDb(file);
  ASSERT_TRUE(after.Error.empty()) << after;
  ASSERT_NE(after, before);
  int leaks = 0;  // kills that left pages taken by nothing
  for (const kv::test::TCrashState& kill : kills) {
    const int k = kill.Event;
    kv::test::RestoreCrashState(kill, work.Path());
    const TDbState found = ReadDb(file);
    // Pages a dead writer had taken or was giving back may stay taken
    // (leaked); a page free while a table still uses it would be handed
    // out again, so fewer pages in use than the state found needs is a fault.
    auto matches = [&](const TDbState& S) {
      return found.Error.empty() && found.Tables == S.Tables && found.UsedPages >= S.UsedPages;
    };
    EXPECT_TRUE(matches(before) || matches(after)) << "killed at event " << k << " of " << total << ":\n  found  "
                                                   << found << "\n  before " << before << "\n  after  " << after;
    if (found.UsedPages > (matches(before) ? before : after).UsedPages) ++leaks;
  }
  std::cout << Change.What << ": " << leaks << " of " << total << " kills left pages taken by nothing\n";
}

TEST(DiskTableAlterCrash, KilledAtEveryWriteLeavesTheTableBeforeOrAfter) {
  for (const TChange& change : Changes()) CheckEveryKill(change);
}

// Creating a table over one of the same name replaces it in one commit:
// a kill anywhere leaves the old table with its rows or the new empty one.
TEST(DiskTableAlterCrash, CreateOverATableIsOneChange) {
  CheckEveryKill({"create over it", [](TConnection& C) { CreateTable(C, "Notes", 0); }});
}

// A change that fails because the file cannot grow (its size limit reached)
// raises an engine error and leaves nothing of itself behind: a later
// change of the same session commits only what it made, and the file reads
// back as before that later change plus it alone.
TEST(DiskTableAlterCrash, FailedChangeLeavesNothingForTheNextCommit) {
  const std::vector<TChange> failing = {
      Changes()[1],  // add index
      Changes().back(),  // create another
  };
  ScratchDir dir;
  const std::string base = MakeBase(dir);
  const TDbState before = ReadDb(base);
  const std::string file = dir.File("work.adb");
  for (const TChange& change : failing) {
    // The file may grow by Room bytes: the change fails at each of its
    // steps that grow it, until it fits.
    for (int64_t room = 0;; room += 512) {
      SCOPED_TRACE(change.What + ", room " + std::to_string(room));
      std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
      const int rc = InChild([&] {
        TConnection c(file);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit full = limit;
        limit.rlim_cur = rlim_t(int64_t(std::filesystem::file_size(file)) + room);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int32_t code = testing::NativeErrorOf([&] { change.Run(c); });
        ::setrlimit(RLIMIT_FSIZE, &full);
        if (code == 0) return 1;  // the change fitted
        // The same session's next change commits.
        Exclusively(c, [](auto& T, auto& Cur) { T.RenameField(&Cur, "Memo", "Notes"); });
        return 0;
      });
      if (rc == 1) break;
      ASSERT_EQ(rc, 0) << "254: not an engine error";
      TDbState expected = before;
      expected.Tables["Notes"].Fields[3] = "Notes";
      const TDbState found = ReadDb(file);
      EXPECT_EQ(found.Tables, expected.Tables) << found;
      EXPECT_GE(found.UsedPages, expected.UsedPages) << found;
    }
  }
}

int gFailEvents = 0;         // events seen since armed
int gFailAt = 0;             // the event that fails, 0 for none
bool gFailAfterCall = false;  // the failing change is made before the error is reported
os::InjectedFailure FailAtEvent(const os::WriteEvent&) {
  if (++gFailEvents == gFailAt) return {EIO, gFailAfterCall};
  return {};
}

// Runs Change on a fresh copy of Base with event FailAt (0: none) failing,
// then Next through the same connection, and answers what the file holds
// and, through Events and Code, the change's events and error.
TDbState RunFailing(const std::string& Base, const std::string& File, const TChange& Change, const TChange* Next,
                    int FailAt, bool AfterCall, int* Events, int32_t* Code) {
  std::filesystem::copy_file(Base, File, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(TZYRRollbackJournal::JournalFileName(File));
  {
    TConnection c(File);
    gFailEvents = 0;
    gFailAt = FailAt;
    gFailAfterCall = AfterCall;
    os::SetWriteFailureHook(FailAtEvent);
    *Code = testing::NativeErrorOf([&] { Change.Run(c); });
    os::SetWriteFailureHook(nullptr);
    *Events = gFailEvents;
    if (Next) Next->Run(c);
  }
  return ReadDb(File);
}

// A change whose write, size change or sync fails, at each of its events in
// turn: an engine error and nothing of the change, or (a failure after its
// commit point) no error and the whole change; the session's next change
// commits, and the file then holds exactly what the two changes (or the
// next alone) make, with no page taken that nothing uses.
TEST(DiskTableAlterCrash, FailureAtEveryEventLeavesNothingForTheNextCommit) {
  std::vector<TChange> changes = Changes();
  changes.push_back({"create over it", [](TConnection& C) { CreateTable(C, "Notes", 0); }});
  changes.push_back({"insert a row", [](TConnection& C) {
                       auto cursor = C.Cursor("Notes");
                       TZYRDiskTableData& t = C.Table(*cursor);
                       t.OpenTable(cursor.get());
                       cursor->Setup(t.TZYRTableData::GetFieldDefs());
                       const int32_t code = testing::NativeErrorOf([&] {
                         uint8_t* record = cursor->GetRecordBuffer().Data();
                         cursor->InitRecord(record, false);
                         t.ApplyDefaultValues(cursor.get(), record, true);
                         t.InsertRecord(cursor.get());  // an autocommit of the row change
                       });
                       t.CloseTable(cursor.get());
                       if (code != 0) throw EZYRException(code, "insert failed");
                     }});
  const TChange next{"create next", [](TConnection& C) { CreateTable(C, "Next", 2); }};
  ScratchDir dir;
  const std::string base = MakeBase(dir);
  const std::string file = dir.File("work.adb");
  int events = 0;
  int32_t code = 0;
  const TDbState nextOnly = RunFailing(base, file, {"nothing", [](TConnection&) {}}, &next, 0, false, &events, &code);
  ASSERT_TRUE(nextOnly.Error.empty()) << nextOnly;
  for (const TChange& change : changes) {
    const TDbState both = RunFailing(base, file, change, &next, 0, false, &events, &code);
    ASSERT_EQ(code, 0) << change.What;
    ASSERT_TRUE(both.Error.empty()) << both;
    ASSERT_NE(both.Tables, nextOnly.Tables) << change.What;
    const int total = events;
    ASSERT_GT(total, 0) << change.What;
    for (int k = 1; k <= total; ++k)
      for (bool afterCall : {false, true}) {
        SCOPED_TRACE(change.What + ": event " + std::to_string(k) + " of " + std::to_string(total) +
                     (afterCall ? " made, then failed" : " failed"));
        const TDbState found = RunFailing(base, file, change, &next, k, afterCall, &events, &code);
        const TDbState& expected = code == 0 ? both : nextOnly;
        EXPECT_TRUE(found.Error.empty()) << found;
        EXPECT_EQ(found.Tables, expected.Tables) << "error " << code;
        // A change reported failed although made (a map page, or a free
        // after the commit) can only leave pages taken, never one too few.
        if (afterCall || code == 0)
          EXPECT_GE(found.UsedPages, expected.UsedPages) << "error " << code;
        else
          EXPECT_EQ(found.UsedPages, expected.UsedPages) << "error " << code;
      }
  }
}

}  // namespace
}  // namespace kv::engine::outside
