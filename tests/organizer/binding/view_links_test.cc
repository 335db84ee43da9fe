// The views' bindings over a disk table's data set: the word processor and
// the picture view show each row's field and store what was typed or set
// (zoom, layout and merely showing store nothing), the picture grid shows
// one panel per row and follows the current row both ways, and a view saves
// into the row it loaded even after another row became current.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <stdexcept>

#include "organizer/binding/LoadedRow.h"
#include "organizer/binding/PictureGridLink.h"
#include "organizer/binding/PictureLink.h"
#include "organizer/binding/RichEditLink.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "tests/organizer/binding/BindingTestSupport.h"

namespace kv::organizer::binding::test {
namespace {

std::string Png(int Width, int Height, QColor Color) {
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(Color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Appends rows NAME "row<i>" with Field set to each of Values (empty: null).
void AddRows(TFixture& F, const char* Field, const std::vector<std::string>& Values) {
  F.Items->Open();
  int i = 0;
  for (const std::string& v : Values) {
    F.Items->Append();
    F.Items->FieldByName("NAME").SetAsString("row" + std::to_string(++i));
    if (!v.empty()) F.Items->FieldByName(Field).SetAsBytes(v);
    F.Items->Post();
  }
  F.Items->First();
}

TEST(ViewLinks, TheWordProcessorShowsEachRowsDocumentAndStoresWhatWasTyped) {
  TFixture f;
  AddRows(f, "DOC", {"{\\rtf1\\ansi Hello world\\par}", "plain words", ""});
  QWidget window;
  auto* editor = new kv::ui::wp::TDocEditor;
  (new QVBoxLayout(&window))->addWidget(editor);
  new TRichEditLink(*editor, f.ItemsSource.get(), "DOC");
  window.show();
  QApplication::processEvents();
  auto text = [&] { return editor->Document()->toPlainText().trimmed().toStdString(); };

  EXPECT_EQ(text(), "Hello world");
  f.Items->Next();
  EXPECT_EQ(text(), "plain words");
  f.Items->Next();
  EXPECT_EQ(text(), "");
  f.Items->First();
  editor->SetZoom(150);
  editor->SetLayout(kv::ui::wp::TDocLayout::Page);
  editor->SetLayout(kv::ui::wp::TDocLayout::Normal);
  QApplication::processEvents();
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Browse) << "showing, zoom and layout store nothing";

  editor->setFocus();
  QTest::keyClick(editor->viewport(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(editor->viewport(), " typed");
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Edit);
  const int caret = editor->TextCursor().position();
  f.Items->Post();
  EXPECT_EQ(editor->TextCursor().position(), caret) << "posting what the editor holds does not reload it";
  const std::string stored = f.Items->FieldByName("DOC").GetAsBytes();
  EXPECT_EQ(stored.rfind("{\\rtf", 0), 0u) << stored.substr(0, 40);

  // Typed, then cancelled: the stored document shows again.
  QTest::keyClicks(editor->viewport(), " dropped");
  f.Items->Cancel();
  EXPECT_EQ(text(), "Hello world typed");
  f.Items->Close();
  f.Items->Open();
  EXPECT_EQ(text(), "Hello world typed");
}

TEST(ViewLinks, ThePictureViewShowsByContentAndStoresWhatWasSetInItsFormat) {
  TFixture f;
  AddRows(f, "PIC", {Png(4, 3, Qt::red), "not a picture", ""});
  kv::ui::TPictureView view;
  new TPictureLink(view, f.ItemsSource.get(), "PIC");
  EXPECT_EQ(view.Picture().size(), QSize(4, 3));
  f.Items->Next();
  EXPECT_TRUE(view.Picture().isNull()) << "bytes that are no picture show an empty view";
  f.Items->Next();
  EXPECT_TRUE(view.Picture().isNull());
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Browse);

  const struct {
    kv::ui::TPictureView::TStoreFormat Format;
    const char* Signature;
  } formats[] = {{kv::ui::TPictureView::TStoreFormat::Bmp, "BM"}, {kv::ui::TPictureView::TStoreFormat::Jpeg, "\xFF\xD8"}};
  for (const auto& c : formats) {
    SCOPED_TRACE(c.Signature);
    view.SetStoreFormat(c.Format);
    f.Items->First();
    QImage blue(2, 2, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    view.SetPicture(blue);  // as a view taking a thumbnail does
    EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Edit);
    f.Items->Post();
    const std::string stored = f.Items->FieldByName("PIC").GetAsBytes();
    EXPECT_EQ(stored.rfind(c.Signature, 0), 0u);
    EXPECT_EQ(kv::ui::LoadPicture(QByteArray::fromStdString(stored)).size(), QSize(2, 2));
  }
  // An edit through the view's processing is stored too.
  view.ImageProc().Resample(5, 5);
  f.Items->Post();
  EXPECT_EQ(kv::ui::LoadPicture(QByteArray::fromStdString(f.Items->FieldByName("PIC").GetAsBytes())).size(),
            QSize(5, 5));
}

TEST(ViewLinks, ThePictureGridShowsOnePanelPerRowAndFollowsTheCurrentRow) {
  TFixture f;
  AddRows(f, "PIC", {Png(10, 10, Qt::red), Png(20, 10, Qt::green), "not a picture", Png(10, 20, Qt::blue)});
  kv::ui::TPictureGrid grid;
  grid.SetColCount(2);
  grid.SetRowCount(2);
  new TPictureGridLink(grid, f.ItemsSource.get(), "PIC", "NAME");
  grid.show();
  QApplication::processEvents();
  ASSERT_EQ(grid.Count(), 4);
  f.Items->Next();
  EXPECT_EQ(grid.CurrentIndex(), 1);
  // Reading the panels leaves the data set where it was.
  for (int i : {0, 1, 3}) EXPECT_FALSE(grid.PanelPicture(i).isNull()) << i;
  EXPECT_TRUE(grid.PanelPicture(2).isNull());
  EXPECT_EQ(f.Items->GetRecNo(), 2);
  EXPECT_EQ(f.Items->FieldByName("NAME").GetAsString(), "row2");

  // A click on a panel makes its row current; keys move both.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.PanelRect(3).center());
  EXPECT_EQ(f.Items->FieldByName("NAME").GetAsString(), "row4");
  f.Items->First();
  EXPECT_EQ(grid.CurrentIndex(), 0);

  // A new row is a new panel; a closed data set none.
  f.Items->Append();
  f.Items->FieldByName("NAME").SetAsString("row5");
  f.Items->Post();
  EXPECT_EQ(grid.Count(), 5);
  f.Items->Close();
  EXPECT_EQ(grid.Count(), 0);
  EXPECT_FALSE(grid.isEnabled());
}

// Finds a row by an integer key the slow way, as any locate would.
bool ScanLocate(TZYRDataSet& Set, const std::string& Field, int64_t Key) {
  for (Set.First(); !Set.IsEmpty(); Set.Next()) {
    if (Set.FieldByName(Field).GetAsLargeInt() == Key) return true;
    if (Set.GetEof()) break;
  }
  return false;
}

TEST(ViewLinks, AViewSavesIntoTheRowItLoadedWhateverIsCurrentLater) {
  TFixture f;
  AddRows(f, "NOTES", {"one", "two", "three"});
  std::vector<int64_t> ids;
  for (f.Items->First(); !f.Items->GetEof(); f.Items->Next()) ids.push_back(f.Items->FieldByName("ID").GetAsLargeInt());
  auto notes = [&](int64_t Id) {
    EXPECT_TRUE(ScanLocate(*f.Items, "ID", Id));
    return f.Item("NOTES");
  };
  TLoadedRow row(*f.Items, "ID", ScanLocate);
  ASSERT_TRUE(row.Load(ids[1]));
  EXPECT_EQ(f.Item("NOTES"), "two");
  ScanLocate(*f.Items, "ID", ids[2]);  // the selection moved on
  EXPECT_TRUE(row.Save([](TZYRDataSet& S) { S.FieldByName("NOTES").SetAsString("two saved"); }));
  EXPECT_EQ(notes(ids[1]), "two saved");
  EXPECT_EQ(notes(ids[2]), "three");

  // A failing write leaves the row as it was and the data set browsing.
  ScanLocate(*f.Items, "ID", ids[0]);
  EXPECT_THROW(row.Save([](TZYRDataSet& S) {
                 S.FieldByName("NOTES").SetAsString("half");
                 throw std::runtime_error("grid cannot be saved");
               }),
               std::runtime_error);
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Browse);
  EXPECT_EQ(notes(ids[1]), "two saved");
  // An edit under way (typed into the row's bound controls) is posted
  // before the save writes, so a failing save undoes only its own part.
  f.Items->Edit();
  f.Items->FieldByName("AGE").SetAsInteger(5);
  EXPECT_THROW(row.Save([](TZYRDataSet& S) {
                 S.FieldByName("NOTES").SetAsString("half");
                 throw std::runtime_error("no");
               }),
               std::runtime_error);
  EXPECT_EQ(f.Items->GetState(), TZYRDataSetState::Browse);
  EXPECT_EQ(f.Items->FieldByName("AGE").GetAsInteger(), 5);
  EXPECT_EQ(notes(ids[1]), "two saved");

  // The row went: nothing is saved anywhere.
  f.Items->Delete();
  EXPECT_FALSE(row.Save([](TZYRDataSet& S) { S.FieldByName("NOTES").SetAsString("lost"); }));
  EXPECT_EQ(notes(ids[0]), "one");
  EXPECT_EQ(notes(ids[2]), "three");
  EXPECT_FALSE(row.Load(12345));
  EXPECT_FALSE(row.Key().has_value());
  EXPECT_FALSE(row.Save([](TZYRDataSet& S) { S.FieldByName("NOTES").SetAsString("lost"); }));
}

}  // namespace
}  // namespace kv::organizer::binding::test
