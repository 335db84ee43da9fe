// Outside review of the disk table's fast read and write paths: a writer in
// another process changes rows (long BLOB chains that grow and shrink,
// inserts, deletes, transactions committed and cancelled) while this process
// reads after every step by each access path (walks both ways, an index
// walk, look-ups by key, BLOB streams, counts, record numbers, a batch),
// over tiny and large pages, enciphered files and page cache capacities of
// 0, 1 and very many pages on either side. Every read must answer the last
// committed state; the file stays whole for an independent reader.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/definitions/ZYRConstraintDefUnique.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/DiskRowsTestSupport.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CrashHook.h"

namespace kv::engine {
namespace {

using namespace disktest;
using testing::NativeErrorOf;
using testing::ScratchDir;

struct TConfig {
  int32_t PageSize;
  bool Encrypted;
  int32_t ReaderCache;  // page cache capacity of the reading process
  int32_t WriterCache;  // and of the writing one
};

std::string Password(const TConfig& C) { return C.Encrypted ? "s3cret" : ""; }

// Bodies of every kind of length: none, short, a page or two, long chains
// (the longest takes well over the 64 new pages after which a change gets
// its pages in runs).
std::string BodyOf(int R, int Version) {
  static const size_t kSizes[] = {0, 17, 900, 30011, 2500, 70001, 5, 61000};
  std::string b(kSizes[size_t(R + Version) % std::size(kSizes)], '\0');
  for (size_t i = 0; i < b.size(); ++i) b[i] = char(i * 13 + size_t(R) * 7 + size_t(Version) * 101 + i / 997);
  return b;
}
std::string TitleOf(int R, int Version) { return "row " + std::to_string(R) + " v" + std::to_string(Version); }

// A connection that may open the file exclusively.
struct TConnectionAs : TConnectionBase<TSession> {
  TConnectionAs(const std::string& File, const std::string& Password, bool Exclusive)
      : TConnectionBase(File, Password) {
    Session.Database = &Data;
    Services.SetDatabase(&Data);
    Session.SetExclusive(Exclusive);
    Data.ConnectSession(Session);
  }
  ~TConnectionAs() { Data.DisconnectSession(Session); }
};

struct TOpenedAs {
  TConnectionAs Connection;
  std::unique_ptr<TCursorDouble> Cursor;
  TZYRDiskTableData* Table;
  TOpenedAs(const std::string& File, const TConfig& Config, int32_t Cache, bool Exclusive = false)
      : Connection(File, Password(Config), Exclusive), Cursor(Connection.Cursor("Rows")),
        Table(&Connection.Table(*Cursor)) {
    Connection.Data.GetDiskPageManager()->SetSyncCommits(false);
    Connection.Data.GetDiskPageManager()->SetCacheCapacity(Cache);
    Table->OpenTable(Cursor.get());
    Cursor->Setup(Table->TZYRTableData::GetFieldDefs());
    Cursor->GetOldRecordBuffer() = Cursor->AllocRecordBuffer();
  }
  ~TOpenedAs() { Table->CloseTable(Cursor.get()); }
  TZYRDiskTableData& T() { return *Table; }
  TCursorDouble& C() { return *Cursor; }
};

std::string NewDatabaseAs(const ScratchDir& Dir, const TConfig& Config, const std::string& Second = "") {
  const std::string file = Dir.File("speed.adb");
  {
    testing::TSQLServicesDouble services;
    TZYRDiskDatabaseData data(services, file);
    TSession creator(file, Password(Config));
    creator.GetDatabaseOptions()[TZYRDiskDatabaseData::OptPageSize] = Config.PageSize;
    data.CreateDatabase(creator);
  }
  TConnection c(file, Password(Config));
  CreateRowsTableWithKey(c, "Rows");
  if (!Second.empty()) {
    auto other = c.Cursor(Second);
    const TSchema s2 = RowsSchema(Second);
    c.Table(*other).CreateTable(other.get(), *MakeFields(s2), *MakeIndexes(s2), TZYRConstraintDefs());
  }
  return file;
}

// The writer's steps; the reader applies each to its model once committed.
enum TOp : int32_t { opInsert, opUpdate, opDelete, opBegin, opCommit, opRollback, opQuit };
struct TStep {
  TOp Op;
  int Row;
  int Version;  // the row's version after the step
};

// Rows 0..5 go in, then their bodies grow, shrink and go; some changes wait
// in a transaction that is read around before it commits or is cancelled.
std::vector<TStep> Script() {
  std::vector<TStep> s;
  for (int r = 0; r < 6; ++r) s.push_back({opInsert, r, 0});
  for (int v = 1; v <= 3; ++v)
    for (int r = 0; r < 6; r += 2) s.push_back({opUpdate, r, v});
  s.push_back({opDelete, 3, 0});
  s.push_back({opBegin, 0, 0});
  s.push_back({opUpdate, 1, 1});
  s.push_back({opInsert, 7, 0});
  s.push_back({opDelete, 5, 0});
  s.push_back({opRollback, 0, 0});
  s.push_back({opBegin, 0, 0});
  s.push_back({opUpdate, 1, 2});
  s.push_back({opInsert, 8, 0});
  s.push_back({opDelete, 4, 3});
  s.push_back({opCommit, 0, 0});
  s.push_back({opInsert, 3, 5});  // a title used before
  s.push_back({opUpdate, 8, 1});
  return s;
}

// Applies Step to a table (the writer) or to the model (the reader).
void Apply(TOpenedAs& W, const TStep& Step, std::map<int, int>& Versions) {
  TZYRDiskTableData& t = W.T();
  TCursorDouble& c = W.C();
  switch (Step.Op) {
    case opInsert:
      Insert(t, c, TitleOf(Step.Row, Step.Version), BodyOf(Step.Row, Step.Version));
      break;
    case opUpdate:
      Update(t, c, TitleOf(Step.Row, Versions[Step.Row]), TitleOf(Step.Row, Step.Version),
             BodyOf(Step.Row, Step.Version));
      break;
    case opDelete:
      ASSERT_TRUE(Find(t, c, TitleOf(Step.Row, Versions[Step.Row])));
      t.DeleteRecord(&c);
      break;
    case opBegin: W.Connection.Session.StartTransaction(); break;
    case opCommit: W.Connection.Session.Commit(true); break;
    case opRollback: W.Connection.Session.Rollback(); break;
    default: break;
  }
}

// Title -> body the reader must see.
using TRowTexts = std::map<std::string, std::string>;

// Versions: what the writer sees; Committed: what others see.
struct TModelState {
  std::map<int, int> Versions, Committed;
  bool InTransaction = false;
};

void ApplyToModel(const TStep& Step, TModelState& M) {
  switch (Step.Op) {
    case opInsert:
    case opUpdate: M.Versions[Step.Row] = Step.Version; break;
    case opDelete: M.Versions.erase(Step.Row); break;
    case opBegin: M.InTransaction = true; break;
    case opCommit: M.InTransaction = false; break;
    case opRollback:
      M.InTransaction = false;
      M.Versions = M.Committed;
      break;
    default: break;
  }
  if (!M.InTransaction) M.Committed = M.Versions;
}

TRowTexts ModelOf(const std::map<int, int>& Versions) {
  TRowTexts m;
  for (auto [r, v] : Versions) m[TitleOf(r, v)] = BodyOf(r, v);
  return m;
}

// Every access path of the reader against the model.
void CheckEveryPath(TOpenedAs& O, const TRowTexts& Expected) {
  TZYRDiskTableData& t = O.T();
  TCursorDouble& c = O.C();
  const int32_t s = c.GetSessionID();
  c.SetIndexID(-1);
  // Walks forward (the helper also compares the count) and backward.
  EXPECT_EQ(Contents(t, c), Expected);
  std::vector<std::string> backward;
  c.CursorSetToEnd();
  while (t.GetNextRecord(&c, nmPrior) == nsRead) backward.push_back(ReadValue(t, c.GetRecordBuffer().Data(), kTitle, s));
  EXPECT_EQ(std::set<std::string>(backward.begin(), backward.end()).size(), Expected.size());
  EXPECT_EQ(backward.size(), Expected.size());
  // Through the title index, with record numbers 1..n in its order.
  c.SetIndexID(t.GetIndexDefs().FindByName("ByTitle")->GetObjectID());
  std::vector<std::string> titles;
  c.SetToBegin();
  while (t.GetNextRecord(&c, nmNext) == nsRead) {
    titles.push_back(ReadValue(t, c.GetRecordBuffer().Data(), kTitle, s));
    EXPECT_EQ(t.GetRecNo(&c), int64_t(titles.size()));
  }
  std::vector<std::string> sorted;
  for (const auto& [k, v] : Expected) sorted.push_back(k);
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()), std::set<std::string>(sorted.begin(), sorted.end()));
  EXPECT_EQ(t.GetRecordCount(&c, false), int64_t(Expected.size()));
  // Look-ups by key with the body read through a stream, once plainly and
  // once inside a batch.
  auto lookUps = [&] {
    for (const auto& [title, body] : Expected) {
      testing::TExpressionDouble e(&t.TZYRTableData::GetFieldDefs());
      e.Compare("Title", testing::opEqual, title);
      ASSERT_TRUE(t.LocateByExpression(&c, &e)) << title;
      auto stream = t.OpenBLOBStream(&c, false, kBody, TZYRLocalBLOBStream::bmRead);
      std::string bytes(size_t(stream->Size()), '\0');
      // Two reads: a short one, then the rest.
      const int64_t first = std::min<int64_t>(int64_t(bytes.size()), 7), rest = int64_t(bytes.size()) - first;
      if (first > 0) {
        EXPECT_EQ(stream->Read(bytes.data(), first), first);
      }
      if (rest > 0) {
        EXPECT_EQ(stream->Read(bytes.data() + first, rest), rest);
      }
      EXPECT_TRUE(bytes == body) << title << ": " << bytes.size() << " bytes, wanted " << body.size();
    }
  };
  lookUps();
  t.BeginBatch(&c);
  lookUps();
  EXPECT_EQ(t.GetRecordCount(&c, false), int64_t(Expected.size()));
  t.EndBatch(&c);
  c.SetIndexID(-1);
}

std::vector<TConfig> Configs() {
  constexpr int32_t kHuge = 1 << 20;
  return {{512, false, 0, 30}, {1024, true, 1, 0}, {16384, false, kHuge, 1}, {4096, true, 30, kHuge}};
}

// A writer process steps through the script; after each step this process
// reads the table by every path and must see exactly the last commit (a
// transaction's steps stay unseen until it commits, and a cancelled one
// never shows).
TEST(DiskSpeedOutside, ReadersSeeExactlyTheLastCommitOfAnotherProcess) {
  const std::vector<TStep> script = Script();
  for (const TConfig& config : Configs()) {
    SCOPED_TRACE(::testing::Message() << "page " << config.PageSize << (config.Encrypted ? " enciphered" : "")
                                      << " cache " << config.ReaderCache << "/" << config.WriterCache);
    ScratchDir dir;
    const std::string file = NewDatabaseAs(dir, config);
    TOpenedAs reader(file, config, config.ReaderCache);
    test::ChildServer writer(1, [&]() -> test::ChildServer::Handler {
      auto w = std::make_shared<TOpenedAs>(file, config, config.WriterCache);
      auto model = std::make_shared<TModelState>();
      return [w, model, script](const int32_t* Command) -> int32_t {
        const TStep& step = script[size_t(Command[0])];
        Apply(*w, step, model->Versions);
        if (::testing::Test::HasFailure()) return 0;
        ApplyToModel(step, *model);
        return 1;
      };
    });
    TModelState model;
    for (size_t k = 0; k < script.size(); ++k) {
      SCOPED_TRACE(k);
      // A stream opened on a row before a commit that changes it, read
      // after: the old body whole, never part old and part new.
      std::unique_ptr<TZYRLocalBLOBStream> open;
      std::string before, partly;
      if (script[k].Op == opUpdate && !model.InTransaction) {
        const std::string title = TitleOf(script[k].Row, model.Committed[script[k].Row]);
        before = ModelOf(model.Committed)[title];
        testing::TExpressionDouble e(&reader.T().TZYRTableData::GetFieldDefs());
        e.Compare("Title", testing::opEqual, title);
        ASSERT_TRUE(reader.T().LocateByExpression(&reader.C(), &e));
        open = reader.T().OpenBLOBStream(&reader.C(), false, kBody, TZYRLocalBLOBStream::bmRead);
        partly.resize(std::min<size_t>(before.size(), 5));
        if (!partly.empty()) {
          EXPECT_EQ(open->Read(partly.data(), int64_t(partly.size())), int64_t(partly.size()));
        }
      }
      ASSERT_EQ(writer.Ask({int32_t(k)}), 1);
      if (open) {
        std::string rest(before.size() - partly.size(), '\0');
        if (!rest.empty()) {
          EXPECT_EQ(open->Read(rest.data(), int64_t(rest.size())), int64_t(rest.size()));
        }
        EXPECT_TRUE(partly + rest == before) << "a stream read across a commit mixes versions";
        open.reset();
      }
      ApplyToModel(script[k], model);
      CheckEveryPath(reader, ModelOf(model.Committed));
      if (::testing::Test::HasFatalFailure()) return;
    }
    CheckIndexes(reader.T(), reader.C());
    if (config.Encrypted) continue;  // the independent reader reads files in clear
    auto out = testing::RunDbFileReader(file, "--schema --rows");
    EXPECT_TRUE(out["rowsdamaged"].empty());
    EXPECT_TRUE(out["itemsdamaged"].empty());
    EXPECT_TRUE(out["unreached"].empty());
    EXPECT_EQ(out["row"].size(), model.Committed.size());
  }
}

// Units of a large change, each its own commit: a long chain allocated at
// once; a transaction taking well over 64 new pages (so they come 16 at a
// time) that also shrinks a body; the same cancelled; a body grown long.
// Versions after each unit, starting from rows 0..2 at version 0.
std::vector<std::vector<TStep>> CrashUnits() {
  std::vector<std::vector<TStep>> u;
  u.push_back({{opInsert, 10, 5}});  // BodyOf(10, 5): 150007 bytes
  std::vector<TStep> bulk{{opBegin, 0, 0}};
  for (int r = 20; r < 32; ++r) bulk.push_back({opInsert, r, (11 - r % 8) % 8});  // 30011 bytes each
  bulk.push_back({opUpdate, 10, 6});  // shrinks to nothing
  bulk.push_back({opCommit, 0, 0});
  u.push_back(bulk);
  std::vector<TStep> cancelled{{opBegin, 0, 0}};
  for (int r = 30; r < 36; ++r) cancelled.push_back({opInsert, r, 3});
  cancelled.push_back({opDelete, 20, 0});
  cancelled.push_back({opRollback, 0, 0});
  u.push_back(cancelled);
  u.push_back({{opUpdate, 1, 4}});  // 150007 bytes
  u.push_back({{opDelete, 21, 0}});
  return u;
}

// The model after every unit (index 0: the base rows).
std::vector<std::map<int, int>> CrashStates() {
  std::vector<std::map<int, int>> states{{{0, 0}, {1, 0}, {2, 0}}};
  TModelState model{states[0], states[0]};
  for (const auto& unit : CrashUnits()) {
    for (const TStep& step : unit) ApplyToModel(step, model);
    states.push_back(model.Committed);
  }
  return states;
}

// A writer killed at every write, size change and sync of large changes,
// while this process keeps the file open and has read it: after each kill
// this process sees the last commit by every path, the file is whole for
// the independent reader, no page is lost to the kill, and pages handed out
// afterwards belong to one owner only.
TEST(DiskSpeedOutside, AWriterKilledInLargeChangesLeavesTheLastCommit) {
  const std::vector<std::vector<TStep>> units = CrashUnits();
  const std::vector<std::map<int, int>> states = CrashStates();
  for (const TConfig& config : {TConfig{4096, false, 30, 30}, TConfig{1024, true, 1, 30}}) {
    SCOPED_TRACE(::testing::Message() << "page " << config.PageSize << (config.Encrypted ? " enciphered" : ""));
    ScratchDir dir;
    const std::string base = NewDatabaseAs(dir, config);
    {
      TOpenedAs o(base, config, 30);
      for (auto [r, v] : states[0]) Insert(o.T(), o.C(), TitleOf(r, v), BodyOf(r, v));
    }
    const std::string file = dir.File("crash.adb");
    // Runs the units in a child killed at event KillAt (0: never); answers
    // its exit code, the units begun and ended, and the pages in use after
    // each ended unit.
    int32_t Events = 0;  // of the whole work, from a run not killed
    auto run = [&](int KillAt, int& Begun, std::vector<int32_t>& Used) {
      int fds[2];
      if (::pipe(fds) != 0) return -1;
      const int rc = test::InChild([&] {
        ::close(fds[0]);
        TOpenedAs w(file, config, config.WriterCache);
        TModelState model{states[0], states[0]};
        test::ArmCrash(KillAt);
        for (const auto& unit : units) {
          int32_t mark = -1;
          (void)!::write(fds[1], &mark, sizeof mark);
          for (const TStep& step : unit) {
            Apply(w, step, model.Versions);
            ApplyToModel(step, model);
          }
          os::SetWriteHook(nullptr);  // counting pages writes nothing, but keep it out of the count
          const int32_t used = w.Connection.UsedPages();
          (void)!::write(fds[1], &used, sizeof used);
          os::SetWriteHook(test::CrashHook);
        }
        const int32_t events[] = {-2, test::DisarmCrash()};
        (void)!::write(fds[1], events, sizeof events);
        return ::testing::Test::HasFailure() ? 2 : 0;
      });
      ::close(fds[1]);
      Begun = 0;
      Used.clear();
      int32_t v;
      while (::read(fds[0], &v, sizeof v) == ssize_t(sizeof v)) {
        if (v == -1) {
          ++Begun;
        } else if (v == -2) {
          if (::read(fds[0], &Events, sizeof Events) != ssize_t(sizeof Events)) Events = 0;
        } else {
          Used.push_back(v);
        }
      }
      ::close(fds[0]);
      return rc;
    };
    std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
    int begun = 0;
    std::vector<int32_t> reference;
    ASSERT_EQ(run(0, begun, reference), 0);
    ASSERT_EQ(reference.size(), units.size());
    int32_t usedAtStart = 0;
    {
      std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
      TOpenedAs o(file, config, 30);
      usedAtStart = o.Connection.UsedPages();
    }
    reference.insert(reference.begin(), usedAtStart);
    int kills = 0;
    int32_t mostLeaked = 0;
    // Some ten kills spread over the work's events keep this quick (a kill
    // at each event was run once, with the same outcome).
    const int stride = std::max(1, int(Events) / 10);
    for (int k = 1;; k += stride) {
      SCOPED_TRACE(::testing::Message() << "killed at " << k);
      std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::remove(file + "-journal");
      TOpenedAs reader(file, config, config.ReaderCache);
      CheckEveryPath(reader, ModelOf(states[0]));  // pages cached before the writer starts
      std::vector<int32_t> used;
      const int rc = run(k, begun, used);
      ASSERT_TRUE(rc == 0 || rc == test::kCrashedExitCode) << rc;
      const size_t ended = used.size();
      // A unit killed in its commit is there or not, as a whole.
      TRowTexts seen = Contents(reader.T(), reader.C());
      size_t state = ended;
      if (seen != ModelOf(states[ended]) && ended + 1 < states.size() && seen == ModelOf(states[ended + 1]))
        state = ended + 1;
      CheckEveryPath(reader, ModelOf(states[state]));
      if (::testing::Test::HasFatalFailure()) return;
      // Pages a killed writer had taken stay marked in use (reclaiming them
      // is the free-space check's business); fewer than the commit's own
      // would mean a page of it was given back.
      EXPECT_GE(reader.Connection.UsedPages(), reference[state]);
      mostLeaked = std::max(mostLeaked, reader.Connection.UsedPages() - reference[state]);
      // Pages handed out now have one owner: new rows and the old read whole.
      Insert(reader.T(), reader.C(), TitleOf(99, 0), BodyOf(3, 0));  // 30011 bytes
      TRowTexts after = ModelOf(states[state]);
      after[TitleOf(99, 0)] = BodyOf(3, 0);
      EXPECT_EQ(Contents(reader.T(), reader.C()), after);
      CheckIndexes(reader.T(), reader.C());
      if (!config.Encrypted && kills % 4 == 0) {
        auto out = testing::RunDbFileReader(file, "--schema --rows");
        EXPECT_TRUE(out["rowsdamaged"].empty());
        EXPECT_TRUE(out["itemsdamaged"].empty());
        EXPECT_TRUE(out["unreached"].empty());
        EXPECT_EQ(out["row"].size(), after.size());
      }
      if (::testing::Test::HasFailure()) return;
      if (rc == 0) break;
      ++kills;
      ASSERT_LT(k, 100000);
    }
    EXPECT_GT(kills, 10);
    std::printf("%d events, %d kills, at most %d pages left in use by one\n", int(Events), kills, int(mostLeaked));
  }
}

// An insert whose row repeats the primary key of the row titled Of (its
// body is stored before the key is refused).
void InsertDuplicate(TOpenedAs& O, const std::string& Of, const std::string& Body) {
  TZYRDiskTableData& t = O.T();
  ASSERT_TRUE(Find(t, O.C(), Of));
  uint8_t* record = O.C().GetRecordBuffer().Data();
  const TZYRFieldDef& id = *t.TZYRTableData::GetFieldDefs().GetItem(0);
  std::vector<uint8_t> key(record + id.GetMemoryOffset(), record + id.GetMemoryOffset() + id.GetMemoryDataSize());
  O.C().InitRecord(record, false);
  t.ApplyDefaultValues(&O.C(), record, true);
  SetTitle(t, record, "duplicate");
  SetBLOB(t, record, kBody, Body);
  std::memcpy(record + id.GetMemoryOffset(), key.data(), key.size());
  t.InsertRecord(&O.C());
}

// A statement failing in the middle of a large change (a transaction that
// already took its pages in runs): a repeated key refused after a long body
// was stored, and a file that may not grow further. The statement leaves
// nothing behind, the transaction goes on and commits what it did, and the
// pages in use are those of the same work without the failures.
TEST(DiskSpeedOutside, AFailedStatementInALargeChangeRollsBackExactly) {
  for (const TConfig& config : {TConfig{1024, false, 30, 30}, TConfig{512, true, 0, 0}, TConfig{4096, false, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "page " << config.PageSize << (config.Encrypted ? " enciphered" : "")
                                      << " cache " << config.WriterCache);
    ScratchDir dir;
    const std::string base = NewDatabaseAs(dir, config);
    const std::string file = dir.File("failing.adb");
    // The work: with Fail, a failing statement after every good one.
    // Answers the pages in use after the commit, or -1 when a statement did
    // not fail, or failed otherwise than expected.
    auto work = [&](bool Fail, bool FileFull) -> int32_t {
      std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
      int fds[2];
      if (::pipe(fds) != 0) return -1;
      const int rc = test::InChild([&] {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        // A failure ends the child at once: a transaction left open cannot close.
        auto fail = [](int Code) {
          std::fprintf(stderr, "failed at %d\n", Code);
          ::_exit(Code);
          return Code;
        };
        TOpenedAs o(file, config, config.WriterCache);
        Insert(o.T(), o.C(), TitleOf(0, 0), BodyOf(0, 3));
        TRowTexts expected{{TitleOf(0, 0), BodyOf(0, 3)}};
        o.Connection.Session.StartTransaction();
        for (int r = 1; r < 8; ++r) {
          Insert(o.T(), o.C(), TitleOf(r, 2), BodyOf(r, 10 - r));  // every size, long ones too
          expected[TitleOf(r, 2)] = BodyOf(r, 10 - r);
          if (!Fail) continue;
          if (NativeErrorOf([&] { InsertDuplicate(o, TitleOf(0, 0), BodyOf(r, 5)); }) == 0) return fail(100 + r);
          if (r == 5 && FileFull) {
            // The file may not grow by a page more.
            const rlimit limit{rlim_t(std::filesystem::file_size(file)), RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const int code = NativeErrorOf([&] { Insert(o.T(), o.C(), "too big", BodyOf(5, 0)); });
            const rlimit open{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &open);
            if (code == 0) return fail(120);
          }
          if (Contents(o.T(), o.C()) != expected) return fail(130 + r);
        }
        Update(o.T(), o.C(), TitleOf(2, 2), TitleOf(2, 9), BodyOf(2, 9));
        expected.erase(TitleOf(2, 2));
        expected[TitleOf(2, 9)] = BodyOf(2, 9);
        o.Connection.Session.Commit(true);
        if (Contents(o.T(), o.C()) != expected) return fail(140);
        CheckIndexes(o.T(), o.C());
        if (::testing::Test::HasFailure()) return fail(150);
        const int32_t used = o.Connection.UsedPages();
        (void)!::write(fds[1], &used, sizeof used);
        return 0;
      });
      ::close(fds[1]);
      int32_t used = -1;
      if (::read(fds[0], &used, sizeof used) != ssize_t(sizeof used)) used = -1;
      ::close(fds[0]);
      EXPECT_EQ(rc, 0);
      return used;
    };
    const int32_t clean = work(false, false);
    ASSERT_GT(clean, 0);
    EXPECT_EQ(work(true, false), clean);
    EXPECT_EQ(work(true, true), clean);
    if (!config.Encrypted) {
      auto out = testing::RunDbFileReader(file, "--schema --rows");
      EXPECT_TRUE(out["rowsdamaged"].empty());
      EXPECT_TRUE(out["itemsdamaged"].empty());
      EXPECT_TRUE(out["unreached"].empty());
      EXPECT_EQ(out["row"].size(), 8u);
    }
  }
}

// Every page of the file as Session sees it.
std::vector<std::vector<uint8_t>> PageBytes(TZYRDiskPageManager& Pages, int32_t Session) {
  std::vector<std::vector<uint8_t>> bytes;
  for (int32_t no = 0; no < Pages.GetPageCount(); ++no) {
    TZYRPage* p = Pages.GetPage(Session, no);
    bytes.emplace_back(p->GetBuffer(), p->GetBuffer() + Pages.GetPageSize());
    Pages.ReleasePage(p);
  }
  return bytes;
}

// An insert that fails after its row, its items, the page maps and the
// first index took it (they keep only the bytes they change, not page
// images), here on an index page damaged in memory, leaves every page of the
// transaction byte for byte as it was; the transaction goes on.
TEST(DiskSpeedOutside, AFailedInsertLeavesEveryPageByteForByte) {
  for (const TConfig& config : {TConfig{1024, false, 30, 30}, TConfig{512, true, 30, 30}, TConfig{4096, false, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "page " << config.PageSize << (config.Encrypted ? " enciphered" : ""));
    ScratchDir dir;
    TOpenedAs o(NewDatabaseAs(dir, config), config, config.WriterCache);
    TZYRDiskPageManager& pages = *o.Connection.Data.GetDiskPageManager();
    const int32_t session = o.C().GetSessionID();
    auto snapshot = [&] { return PageBytes(pages, session); };
    // Swaps the header bytes of the title index's root with Bytes (in memory).
    TZYRBTreeIndex& byTitle =
        o.T().GetIndexManager()->GetIndex(o.T().GetIndexDefs().FindByName("ByTitle")->GetObjectID());
    auto swapRootHead = [&](std::vector<uint8_t>& Bytes) {
      TZYRPage* p = pages.GetPage(session, byTitle.GetRootPageNo());
      std::swap_ranges(Bytes.begin(), Bytes.end(), p->GetBuffer());
      p->SetDirty(true);
      pages.ReleasePage(p);
    };
    Insert(o.T(), o.C(), TitleOf(0, 0), BodyOf(0, 1));
    TRowTexts expected{{TitleOf(0, 0), BodyOf(0, 1)}};
    o.Connection.Session.StartTransaction();
    for (int r = 1; r < 40; ++r) {
      Insert(o.T(), o.C(), TitleOf(r, 0), BodyOf(r, r % 3));  // short bodies: items share pages
      expected[TitleOf(r, 0)] = BodyOf(r, r % 3);
      if (r % 13 != 0) continue;
      std::vector<uint8_t> damage(16, 0x5A);
      swapRootHead(damage);
      const auto before = snapshot();
      EXPECT_EQ(NativeErrorOf([&] { Insert(o.T(), o.C(), "failing", BodyOf(r, 2)); }), 20041);
      // The file's allocation maps record the pages the insert took and gave
      // back (and the file may have grown): every other page is compared.
      const auto after = snapshot();
      for (size_t no = 0; no < before.size(); ++no) {
        const uint16_t type = LoadLE16(before[no].data() + dbformat::kPageOffType);
        if (type != PageTypeIDGAM && type != PageTypeIDSGAM && type != PageTypeIDPFS)
          EXPECT_TRUE(before[no] == after[no]) << "row " << r << ", page " << no;
      }
      swapRootHead(damage);
    }
    o.Connection.Session.Commit(true);
    EXPECT_EQ(Contents(o.T(), o.C()), expected);
    CheckIndexes(o.T(), o.C());
  }
}

// Inserts, updates and deletes in a transaction that fail on the second
// index (its root damaged in memory) after the row, its items and the
// primary index took the change (kept bytes, the leaf delete's image) leave
// every page byte for byte as it was. IDs fall, sit at and move to the ends
// of the integer range; titles differ only in case or accents.
TEST(DiskSpeedOutside, ChangesFailingOnTheSecondIndexLeaveEveryPageByteForByte) {
  for (const TConfig& config : {TConfig{1024, false, 30, 30}, TConfig{512, true, 30, 30}, TConfig{4096, false, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "page " << config.PageSize << (config.Encrypted ? " enciphered" : ""));
    ScratchDir dir;
    const std::string file = NewDatabaseAs(dir, config);
    TOpenedAs o(file, config, config.WriterCache);
    TZYRDiskTableData& t = o.T();
    TCursorDouble& c = o.C();
    TZYRDiskPageManager& pages = *o.Connection.Data.GetDiskPageManager();
    const int32_t session = c.GetSessionID();
    auto snapshot = [&] { return PageBytes(pages, session); };
    // The allocation maps record the pages a change took and gave back
    // (enciphered once more on such files), the table-locks pages a
    // record byte that may outlive its lock, the sequences an ID a failed
    // insert drew, and a page no table holds (never written, or a new page
    // of the failed change written ahead) nothing: every other page is
    // compared.
    auto typeOf = [&](int32_t No, std::vector<uint8_t> Bytes) {
      uint16_t type = LoadLE16(Bytes.data() + dbformat::kPageOffType);
      if (type >= kPageTypeNames.size() && pages.IsEncrypted()) {
        pages.GetCipher()->DecryptPage(No, Bytes.data(), Bytes.size());
        type = LoadLE16(Bytes.data() + dbformat::kPageOffType);
      }
      return type;
    };
    auto sameAs = [&](const std::vector<std::vector<uint8_t>>& Before, const std::string& What) {
      const auto after = snapshot();
      for (size_t no = 0; no < Before.size(); ++no) {
        const uint16_t type = typeOf(int32_t(no), Before[no]);
        if (type >= kPageTypeNames.size() || type == PageTypeIDUnknown || type == PageTypeIDEmpty) continue;
        if (type != PageTypeIDGAM && type != PageTypeIDSGAM && type != PageTypeIDPFS &&
            type != PageTypeIDTableLocks && type != ZYRPageTypeIDTableMostUpdated)
          EXPECT_TRUE(Before[no] == after[no]) << What << ", page " << no << " of type " << type;
      }
    };
    TZYRBTreeIndex& byTitle = t.GetIndexManager()->GetIndex(t.GetIndexDefs().FindByName("ByTitle")->GetObjectID());
    auto swapRootHead = [&](std::vector<uint8_t>& Bytes) {
      TZYRPage* p = pages.GetPage(session, byTitle.GetRootPageNo());
      std::swap_ranges(Bytes.begin(), Bytes.end(), p->GetBuffer());
      p->SetDirty(true);
      pages.ReleasePage(p);
    };
    const TZYRFieldDef& id = *t.TZYRTableData::GetFieldDefs().GetItem(0);
    auto setID = [&](uint8_t* Record, int32_t ID) {
      StoreLE32(Record + id.GetMemoryOffset(), uint32_t(ID));
      SetBitValue(false, 0, Record);
    };
    auto insert = [&](int32_t ID, const std::string& Title, const std::string& Body) {
      uint8_t* record = c.GetRecordBuffer().Data();
      c.InitRecord(record, false);
      t.ApplyDefaultValues(&c, record, true);
      SetTitle(t, record, Title);
      SetBLOB(t, record, kBody, Body);
      setID(record, ID);
      t.InsertRecord(&c);
    };
    // Falling IDs with titles of a long common head, then the ends of the
    // range and titles one accent or one letter's case apart.
    std::vector<std::pair<int32_t, std::string>> keys;
    for (int r = 0; r < 240; ++r)
      keys.push_back({1000000 - r * 7, "title " + std::string(size_t(r % 5), '~') + std::to_string(900 - r)});
    for (const auto& k : std::vector<std::pair<int32_t, std::string>>{{INT32_MAX, "Etui"},
                                                                      {INT32_MIN, "etui"},
                                                                      {-1, "\xC3\xA9tui"},
                                                                      {0, "\xC3\x89tui"},
                                                                      {INT32_MAX - 1, "etui "},
                                                                      {INT32_MIN + 1, "e"}})
      keys.push_back(k);
    const int32_t kMoves[] = {INT32_MAX - 2, INT32_MIN + 2, 3, 999999};
    TContents expected;
    o.Connection.Session.StartTransaction();
    for (size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(keys[i].second);
      // Short bodies, a long one now and then: items share pages.
      const std::string body = i % 40 == 0 ? BodyOf(int(i), 0) : BodyOf(int(i), 1).substr(0, i % 7 * 30);
      insert(keys[i].first, keys[i].second, body);
      expected[keys[i].second] = body;
      if (i % 20 != 19 && i + 1 != keys.size()) continue;
      const int32_t move = kMoves[i / 20 % std::size(kMoves)];
      std::vector<uint8_t> damage(16, 0x5A);
      swapRootHead(damage);
      // A new row: its row, items and primary key go in first.
      auto before = snapshot();
      EXPECT_EQ(NativeErrorOf([&] { insert(move, "failing", BodyOf(int(i), 2).substr(0, i % 3 * 200)); }), 20041);
      t.FreeBLOBData(c.GetRecordBuffer().Data(), kBody);
      sameAs(before, "insert");
      // The row's ID, title and body all change: its primary key moves.
      ASSERT_TRUE(Find(t, c, keys[i].second));
      t.LockRecordForEdit(&c);
      uint8_t* record = c.GetRecordBuffer().Data();
      std::memcpy(c.GetOldRecordBuffer().Data(), record, size_t(t.GetRecordBufferSize()));
      before = snapshot();
      setID(record, move);
      SetTitle(t, record, keys[i].second + " moved");
      SetBLOB(t, record, kBody, BodyOf(int(i), 5));
      EXPECT_EQ(NativeErrorOf([&] { t.UpdateRecord(&c); }), 20041);
      t.FreeBLOBData(record, kBody);
      t.UnlockRecord(&c);
      sameAs(before, "update");
      // An earlier row goes.
      ASSERT_TRUE(Find(t, c, keys[i / 2].second));
      before = snapshot();
      EXPECT_EQ(NativeErrorOf([&] { t.DeleteRecord(&c); }), 20041);
      sameAs(before, "delete");
      swapRootHead(damage);
      EXPECT_EQ(Contents(t, c), expected);
    }
    o.Connection.Session.Commit(true);
    EXPECT_EQ(Contents(t, c), expected);
    CheckIndexes(t, c);
    // Every title is found through its index, and only its own.
    c.SetIndexID(t.GetIndexDefs().FindByName("ByTitle")->GetObjectID());
    for (const auto& [title, body] : expected) {
      testing::TExpressionDouble e(&t.TZYRTableData::GetFieldDefs());
      e.Compare("Title", testing::opEqual, title);
      ASSERT_TRUE(t.LocateByExpression(&c, &e)) << title;
      EXPECT_EQ(ReadValue(t, c.GetRecordBuffer().Data(), kTitle, session), title);
    }
    c.SetIndexID(-1);
  }
}

// One process reads what it changes itself, in and out of transactions, on
// shared and exclusive files: long chains rewritten in a transaction (read
// back from its own pages, also once they went to the file ahead of the
// commit), cancelled, committed, with the cache at its extremes.
TEST(DiskSpeedOutside, OneProcessReadsItsOwnLongChanges) {
  for (bool exclusive : {false, true}) {
    for (const TConfig& config : {TConfig{512, true, 0, 0}, TConfig{1024, false, 1, 1},
                                  TConfig{16384, true, 1 << 20, 1 << 20}, TConfig{4096, false, 30, 30}}) {
      SCOPED_TRACE(::testing::Message() << (exclusive ? "exclusive" : "shared") << " page " << config.PageSize
                                        << (config.Encrypted ? " enciphered" : "") << " cache " << config.WriterCache);
      ScratchDir dir;
      const std::string file = NewDatabaseAs(dir, config);
      TOpenedAs o(file, config, config.WriterCache, exclusive);
      o.Connection.Data.GetDiskPageManager()->SetDirtyMemoryLimit(8 * 1024);  // new pages spill early
      TModelState model;
      auto step = [&](const TStep& Step) {
        Apply(o, Step, model.Versions);
        ApplyToModel(Step, model);
        CheckEveryPath(o, ModelOf(model.Versions));
      };
      for (int r = 0; r < 4; ++r) step({opInsert, r, 0});
      for (bool commit : {false, true}) {
        step({opBegin, 0, 0});
        for (int r = 0; r < 4; ++r) step({opUpdate, r, commit ? 7 : 3});  // sizes change every way
        step({opInsert, 9, 5});
        step({opDelete, 2, 0});
        step({commit ? opCommit : opRollback, 0, 0});
        if (::testing::Test::HasFatalFailure()) return;
      }
      CheckIndexes(o.T(), o.C());
    }
  }
}

// Two sessions of one process share the page store's run of new pages: one
// deep in a large transaction, the other committing small changes to
// another table in between (its commit gives back what the run left while
// the first still takes pages). Every page keeps one owner.
TEST(DiskSpeedOutside, TwoSessionsShareRunsOfNewPages) {
  for (const TConfig& config : {TConfig{1024, false, 30, 30}, TConfig{512, true, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "page " << config.PageSize << (config.Encrypted ? " enciphered" : ""));
    ScratchDir dir;
    const std::string file = NewDatabaseAs(dir, config, "Other");
    TOpenedAs a(file, config, config.WriterCache);
    TSession session(file, Password(config));
    session.Database = &a.Connection.Data;
    a.Connection.Data.ConnectSession(session);
    TRowTexts rows, other;
    {
      TCursorDouble c;
      c.SetSession(&session);
      c.SetTableName("Other");
      TZYRDiskTableData& t = a.Connection.Table(c);
      t.OpenTable(&c);
      c.Setup(t.TZYRTableData::GetFieldDefs());
      c.GetOldRecordBuffer() = c.AllocRecordBuffer();
      a.Connection.Session.StartTransaction();
      for (int r = 0; r < 10; ++r) {
        Insert(a.T(), a.C(), TitleOf(r, 0), BodyOf(r, 3));  // 30011 bytes
        rows[TitleOf(r, 0)] = BodyOf(r, 3);
        Insert(t, c, TitleOf(r, 1), BodyOf(r, 10 - r % 8));
        other[TitleOf(r, 1)] = BodyOf(r, 10 - r % 8);
        if (r == 6) {
          ASSERT_TRUE(Find(t, c, TitleOf(2, 1)));
          t.DeleteRecord(&c);
          other.erase(TitleOf(2, 1));
        }
      }
      a.Connection.Session.Commit(true);
      EXPECT_EQ(Contents(t, c), other);
      CheckIndexes(t, c);
      t.CloseTable(&c);
    }
    a.Connection.Data.DisconnectSession(session);
    EXPECT_EQ(Contents(a.T(), a.C()), rows);
    CheckIndexes(a.T(), a.C());
    if (!config.Encrypted) {
      auto out = testing::RunDbFileReader(file, "--schema --rows");
      EXPECT_TRUE(out["rowsdamaged"].empty());
      EXPECT_TRUE(out["itemsdamaged"].empty());
      EXPECT_TRUE(out["unreached"].empty());
      EXPECT_EQ(out["row"].size(), rows.size() + other.size());
    }
  }
}

// Another process drops the table and makes it anew with other rows, which
// take pages the old table had: this process, its pages of the old table
// still cached, reads only the new rows each time it opens the table.
TEST(DiskSpeedOutside, ATableDroppedAndMadeAgainIsReadAfresh) {
  for (const TConfig& config : {TConfig{1024, false, 1 << 20, 30}, TConfig{512, true, 1 << 20, 0}}) {
    SCOPED_TRACE(::testing::Message() << "page " << config.PageSize << (config.Encrypted ? " enciphered" : ""));
    ScratchDir dir;
    const std::string file = NewDatabaseAs(dir, config);
    auto rowsOf = [](int Round) {
      TRowTexts m;
      for (int r = 0; r < 3 + Round % 2; ++r) m[TitleOf(r, Round)] = BodyOf(r, Round + 3);
      return m;
    };
    test::ChildServer writer(1, [&]() -> test::ChildServer::Handler {
      auto c = std::make_shared<TConnectionAs>(file, Password(config), false);
      c->Data.GetDiskPageManager()->SetSyncCommits(false);
      return [c, rowsOf](const int32_t* Command) -> int32_t {
        auto cursor = c->Cursor("Rows");
        TZYRDiskTableData& t = c->Table(*cursor);
        if (Command[0] > 0) t.DeleteTable(&c->Session, false, false);
        const TSchema schema = RowsSchema("Rows");
        auto fresh = c->Cursor("Rows");
        TZYRDiskTableData& n = c->Table(*fresh);
        if (Command[0] > 0) n.CreateTable(fresh.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
        n.OpenTable(fresh.get());
        fresh->Setup(n.TZYRTableData::GetFieldDefs());
        fresh->GetOldRecordBuffer() = fresh->AllocRecordBuffer();
        for (const auto& [title, body] : rowsOf(Command[0])) Insert(n, *fresh, title, body);
        n.CloseTable(fresh.get());
        return ::testing::Test::HasFailure() ? 0 : 1;
      };
    });
    TConnectionAs reader(file, Password(config), false);
    reader.Data.GetDiskPageManager()->SetCacheCapacity(config.ReaderCache);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(writer.Ask({round}), 1);
      auto cursor = reader.Cursor("Rows");
      TZYRDiskTableData& t = reader.Table(*cursor);
      t.OpenTable(cursor.get());
      cursor->Setup(t.TZYRTableData::GetFieldDefs());
      EXPECT_EQ(Contents(t, *cursor), rowsOf(round));
      CheckIndexes(t, *cursor);
      t.CloseTable(cursor.get());
    }
  }
}

// Another process commits to another table (growing the file by long
// bodies, and shrinking it again) between each two row changes of ours on
// a table whose pages this process keeps cached, and now and then a row to
// ours too: every change lands whole, and both tables read back exactly.
TEST(DiskSpeedOutside, RowChangesBetweenAnotherProcessesCommitsToAnotherTable) {
  for (const TConfig& config : {TConfig{512, false, 1 << 20, 30}, TConfig{1024, true, 30, 1}}) {
    SCOPED_TRACE(::testing::Message() << "page " << config.PageSize << (config.Encrypted ? " enciphered" : ""));
    ScratchDir dir;
    const std::string file = NewDatabaseAs(dir, config, "Other");
    test::ChildServer writer(1, [&]() -> test::ChildServer::Handler {
      auto c = std::make_shared<TConnectionAs>(file, Password(config), false);
      c->Data.GetDiskPageManager()->SetSyncCommits(false);
      return [c](const int32_t* Command) -> int32_t {
        auto cursor = c->Cursor("Other");
        TZYRDiskTableData& t = c->Table(*cursor);
        t.OpenTable(cursor.get());
        cursor->Setup(t.TZYRTableData::GetFieldDefs());
        cursor->GetOldRecordBuffer() = cursor->AllocRecordBuffer();
        const int r = Command[0];
        Insert(t, *cursor, TitleOf(r, 0), BodyOf(5, r));  // 70001 bytes for r = 0
        if (r % 2 == 1 && Find(t, *cursor, TitleOf(r - 1, 0))) t.DeleteRecord(cursor.get());
        t.CloseTable(cursor.get());
        if (r % 3 == 2) {  // and a row of ours, on pages past the count we last read
          auto rows = c->Cursor("Rows");
          TZYRDiskTableData& mine = c->Table(*rows);
          mine.OpenTable(rows.get());
          rows->Setup(mine.TZYRTableData::GetFieldDefs());
          rows->GetOldRecordBuffer() = rows->AllocRecordBuffer();
          Insert(mine, *rows, TitleOf(r, 3), BodyOf(7, r));
          mine.CloseTable(rows.get());
        }
        return ::testing::Test::HasFailure() ? 0 : 1;
      };
    });
    TOpenedAs ours(file, config, config.ReaderCache);
    TRowTexts rows, other;
    for (int r = 0; r < 8; ++r) {
      SCOPED_TRACE(r);
      ASSERT_EQ(writer.Ask({r}), 1);
      other[TitleOf(r, 0)] = BodyOf(5, r);
      if (r % 2 == 1) other.erase(TitleOf(r - 1, 0));
      if (r % 3 == 2) rows[TitleOf(r, 3)] = BodyOf(7, r);
      Insert(ours.T(), ours.C(), TitleOf(r, 1), BodyOf(r, 1));
      rows[TitleOf(r, 1)] = BodyOf(r, 1);
      if (r >= 2) {
        Update(ours.T(), ours.C(), TitleOf(r - 2, 1), TitleOf(r - 2, 2), BodyOf(r, 2));
        rows.erase(TitleOf(r - 2, 1));
        rows[TitleOf(r - 2, 2)] = BodyOf(r, 2);
      }
      EXPECT_EQ(Contents(ours.T(), ours.C()), rows);
      if (::testing::Test::HasFailure()) return;
    }
    CheckIndexes(ours.T(), ours.C());
    auto cursor = ours.Connection.Cursor("Other");
    TZYRDiskTableData& t = ours.Connection.Table(*cursor);
    t.OpenTable(cursor.get());
    cursor->Setup(t.TZYRTableData::GetFieldDefs());
    EXPECT_EQ(Contents(t, *cursor), other);
    CheckIndexes(t, *cursor);
    t.CloseTable(cursor.get());
    if (config.Encrypted) continue;
    auto out = testing::RunDbFileReader(file, "--schema --rows");
    EXPECT_TRUE(out["rowsdamaged"].empty());
    EXPECT_TRUE(out["itemsdamaged"].empty());
    EXPECT_TRUE(out["unreached"].empty());
    EXPECT_EQ(out["row"].size(), rows.size() + other.size());
  }
}

}  // namespace
}  // namespace kv::engine
