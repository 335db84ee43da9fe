// BLOB streams handed out by the local cursor (written back on CloseBLOB,
// dropped by Post, refused when opened twice for writing, detached from
// their owner when the cursor lets go first) and cursors put back where they
// were when a transaction rolls back.
#include <gtest/gtest.h>

#include "engine/sql/cursor/ZYRLocalBLOBStream.h"
#include "tests/engine/sql/cursor/CursorTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::cursortest {
namespace {

using kv::test::NativeErrorOf;

class BLOBs : public ::testing::TestWithParam<TWhere> {};

TEST_P(BLOBs, WrittenOnCloseDroppedByPostAndOpenedOnceForWriting) {
  TDb db(GetParam());
  db.Create(TPeople());
  auto c = db.Open();
  c->InitRecord(c->GetRecordBuffer().Data(), true);
  SetInt(*c, 0, 1);
  WriteNotes(*c, "first notes");
  c->Post(true);
  c->InitRecord(c->GetRecordBuffer().Data(), true);
  SetInt(*c, 0, 2);
  WriteNotes(*c, "never closed", false);
  c->Post(true);  // an open writable stream is dropped unwritten
  ASSERT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
  EXPECT_TRUE(c->GetBLOBStreams().empty());

  c->SetIndexName("PK_PEOPLE");
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  EXPECT_EQ(ReadNotes(*c), "first notes");
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  EXPECT_EQ(ReadNotes(*c), "");

  auto* r1 = c->OpenBLOB(false, kNotes, engine::TZYRLocalBLOBStream::bmRead);
  c->OpenBLOB(false, kNotes, engine::TZYRLocalBLOBStream::bmRead);  // readers may share
  EXPECT_EQ(NativeErrorOf([&] { r1->Write("x", 1); }), 10115);
  EXPECT_EQ(NativeErrorOf([&] { r1->SetSize(0); }), 10116);
  c->OpenBLOB(false, kNotes, engine::TZYRLocalBLOBStream::bmReadWrite);
  EXPECT_EQ(NativeErrorOf([&] { c->OpenBLOB(false, kNotes, engine::TZYRLocalBLOBStream::bmWrite); }), 10115);
  EXPECT_EQ(NativeErrorOf([&] { c->OpenBLOB(false, 4, engine::TZYRLocalBLOBStream::bmRead); }), 10110);
  EXPECT_EQ(NativeErrorOf([&] { c->CloseBLOB(-1); }), 10118);
  c->FreeBLOBs(true);
  EXPECT_EQ(c->GetBLOBStreams().size(), 2u) << "the readers stay";
  c->FreeBLOBs(false);
  EXPECT_TRUE(c->GetBLOBStreams().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, BLOBs, ::testing::Values(wMemory, wDisk),
                         [](const auto& I) { return std::string(I.param == wMemory ? "Memory" : "Disk"); });

// The data set's field stream, reduced to what the cursor tells it.
struct TOwner : TZYRBLOBStreamOwner {
  TZYRLocalCursor* Cursor = nullptr;
  engine::TZYRLocalBLOBStream* Stream = nullptr;
  int Closes = 0;
  void CloseStream() override {
    ++Closes;
    if (Stream) Cursor->CloseBLOB(kNotes);
  }
  void StreamDetached() override { Stream = nullptr; }
};

TEST(BLOBOwners, ACursorClosedFirstDetachesTheStreamItHandedOut) {
  TDb db(wMemory);
  db.Create(TPeople());
  auto c = db.Open();
  c->InitRecord(c->GetRecordBuffer().Data(), true);
  SetInt(*c, 0, 1);
  TOwner owner;
  owner.Cursor = c.get();
  owner.Stream = c->OpenBLOB(true, kNotes, engine::TZYRLocalBLOBStream::bmWrite);
  static_cast<TZYRLocalBLOBStream*>(owner.Stream)->SetOwner(&owner);
  owner.Stream->Write("kept by the owner", 17);
  c->Close();  // the owner writes it back, and the stream goes once
  EXPECT_EQ(owner.Closes, 1);
  EXPECT_EQ(owner.Stream, nullptr);
  EXPECT_TRUE(c->GetBLOBStreams().empty());
}

TEST(CursorTransactions, RollbackPutsEveryCursorBackWithItsValues) {
  TDb db(wDisk);
  db.Create(TPeople());
  auto c = db.Open();
  for (int i = 1; i <= 3; ++i) Insert(*c, i, "n" + std::to_string(i), i);
  auto other = db.Open();
  c->SetIndexName("PK_PEOPLE");
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  other->SetToBegin();

  db.Session->StartTransaction();
  c->Edit();
  SetText(*c, 1, "changed");
  c->Post(false);
  ASSERT_EQ(c->GetStatus(), 0) << c->GetStatusMessage();
  ASSERT_EQ(c->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  ASSERT_EQ(other->GetNextRecord(TZYRCursor::gmNext), TZYRCursor::grOK);
  db.Session->Rollback();

  EXPECT_EQ(Row(*c), "2|n2|2") << "back on its row, with the values it had";
  EXPECT_TRUE(other->GetBeforeFirst());
  EXPECT_EQ(Rows(*c), (std::vector<std::string>{"1|n1|1", "2|n2|2", "3|n3|3"}));
}

}  // namespace
}  // namespace kv::engine::sql::cursortest
