// The data set's BLOB field stream: modes and their errors, changes that
// reach the record and the observers, and streams the cursor lets go first.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/dataset/ZYRBlobStream.h"
#include "tests/engine/sql/dataset/DataSetTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::datasettest {
namespace {

using kv::test::NativeErrorOf;
// Reads and writes one BLOB field through streams made by CreateBlobStream, in browse and in edit
// state. The fixture posts a single row and only then registers the observer, so the change count
// covers just what a test does itself. Writers are mostly released before the count or the value
// is checked, and the last test keeps one open across Post and Cancel.
constexpr int bmRead = TZYRLocalBLOBStream::bmRead, bmWrite = TZYRLocalBLOBStream::bmWrite,
              bmReadWrite = TZYRLocalBLOBStream::bmReadWrite;

struct TFieldLog : TZYRDataSetObserver {
  int Changes = 0;
  // The field pointer can be null, so it is checked before its name is read.
  void RecordChanged(TZYRDataSet&, TZYRField* F) override { Changes += F != nullptr && F->GetFieldName() == "NOTES"; }
};

std::string ReadAll(TZYRBlobStream& S) {
  std::string out(size_t(S.Size()), '\0');
  S.Seek(0, os::soBeginning);
  // The string is cut to the number of bytes really read, so a short read shows up as a shorter
  // value.
  out.resize(size_t(S.Read(out.data(), int64_t(out.size()))));
  return out;
}

struct TNotesFixture : TFixture {
  TZYRField* Notes = nullptr;
  TFieldLog Log;
  TNotesFixture() {
    Set->Open();
    Set->Insert();
    Set->GetField(kName).SetAsString("a");
    Set->GetField(kNotes).SetAsBytes("stored value");
    Set->Post();
    Notes = &Set->GetField(kNotes);
    Set->AddObserver(Log);
  }
  // Runs before the base destructor frees the data set and before Log goes, so both still exist
  // when the observer is removed.
  ~TNotesFixture() { Set->RemoveObserver(Log); }
};

TEST(DataSetBlobStream, ModesAndTheirErrors) {
  TNotesFixture f;
  EXPECT_EQ(NativeErrorOf([&] { f.Set->CreateBlobStream(*f.Notes, bmWrite); }), 10111) << "browse state";
  {
    auto r1 = f.Set->CreateBlobStream(*f.Notes, bmRead);
    auto r2 = f.Set->CreateBlobStream(*f.Notes, bmRead);  // readers may share
    EXPECT_EQ(ReadAll(*r1), "stored value");
    EXPECT_EQ(ReadAll(*r2), "stored value");
    EXPECT_NE(NativeErrorOf([&] { r1->Write("x", 1); }), 0);
  }
  EXPECT_EQ(f.Log.Changes, 0) << "reading changes nothing";

  f.Set->Edit();
  {
    // bmReadWrite keeps the stored value, whereas bmWrite starts by emptying it.
    auto w = f.Set->CreateBlobStream(*f.Notes, bmReadWrite);
    EXPECT_EQ(ReadAll(*w), "stored value");
    EXPECT_EQ(NativeErrorOf([&] { f.Set->CreateBlobStream(*f.Notes, bmWrite); }), 10115) << "one writer per field";
    w->Seek(0, os::soEnd);
    w->Write("!", 1);
  }
  EXPECT_EQ(f.Log.Changes, 1);
  EXPECT_EQ(f.Notes->GetAsBytes(), "stored value!") << "the value reached the record buffer";
  { auto emptied = f.Set->CreateBlobStream(*f.Notes, bmReadWrite); emptied->SetSize(0); }
  EXPECT_EQ(f.Log.Changes, 2);
  EXPECT_EQ(f.Notes->GetAsBytes(), "");
  f.Set->Cancel();
  EXPECT_EQ(f.Notes->GetAsBytes(), "stored value") << "cancel drops the edit";

  f.Set->SetReadOnly(true);
  f.Set->Close();
  f.Set->Open();
  // The data set is in browse state here too, yet the code is 10106 and not 10111, so being
  // read-only takes precedence.
  EXPECT_EQ(NativeErrorOf([&] { f.Set->CreateBlobStream(f.Set->GetField(kNotes), bmWrite); }), 10106);
}

TEST(DataSetBlobStream, AWriteStreamEmptiesTheValueEvenUnwritten) {
  TNotesFixture f;
  f.Set->Edit();
  f.Set->CreateBlobStream(*f.Notes, bmWrite).reset();
  EXPECT_EQ(f.Log.Changes, 1) << "truncation is a change";
  f.Set->Post();
  f.Set->Close();
  f.Set->Open();
  // The field is fetched again after reopening; the Notes pointer from before Close is not used.
  EXPECT_EQ(f.Set->GetField(kNotes).GetAsBytes(), "");
}

TEST(DataSetBlobStream, AStreamOpenAcrossPostOrCancelIsLetGoByTheCursor) {
  TNotesFixture f;
  f.Set->Edit();
  auto w = f.Set->CreateBlobStream(*f.Notes, bmWrite);
  w->Write("posted while open", 17);
  f.Set->Post();  // the cursor hands the stream back before the write
  EXPECT_EQ(NativeErrorOf([&] { w->Write("x", 1); }), 10108) << "the wrapper outlived its stream";
  w.reset();
  EXPECT_EQ(f.Notes->GetAsBytes(), "posted while open");

  f.Set->Edit();
  w = f.Set->CreateBlobStream(*f.Notes, bmWrite);
  w->Write("dropped", 7);
  f.Set->Cancel();
  // Releasing the wrapper after Cancel must not bring "dropped" back into the record.
  w.reset();
  EXPECT_EQ(f.Notes->GetAsBytes(), "posted while open");
  f.Set->Close();
  f.Set->Open();
  EXPECT_EQ(f.Set->GetField(kNotes).GetAsBytes(), "posted while open");
}

}  // namespace
}  // namespace kv::engine::sql::datasettest
