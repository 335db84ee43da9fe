// The big picture window opened from the pictures view: rotation follows the
// angle box, resizing couples the height to a typed width, the name, date
// and node are edited, and "Update record" stores them (the picture as BMP)
// and moves the archive copy with the row; closing it otherwise stores nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "organizer/binding/FieldValues.h"
#include "organizer/views/pictures/PictureArchive.h"
#include "organizer/windows/BigPicture.h"
#include "platform/ui/pictures/imaging/PictureFormat.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "platform/ui/pictures/widgets/PictureGrid.h"
#include "platform/ui/pictures/widgets/PictureView.h"
#include "tests/organizer/views/pictures/PicturesViewFixture.h"

namespace kv::organizer::pictures {
namespace {

using namespace testing;
using namespace kv::organizer::binding;
using kv::ui::TModalResult;

using BigPicture = TPicturesFixture;

TEST(BigPictureSizes, TheHeightFollowsATypedWidth) {
  const struct {
    const char* Width;
    QSize Remembered;
    int Height;
  } cases[] = {{"200", {400, 300}, 150}, {"1", {2, 1}, 0},   {"3", {2, 1}, 2},  // halves to even
               {"5", {2, 1}, 2},         {"0", {400, 300}, 0}, {"wide", {400, 300}, 0},
               {"10", {0, 0}, 0},        {" 40 ", {4, 3}, 30}};
  for (const auto& c : cases) EXPECT_EQ(TfrmBigPicture::CoupledHeight(c.Width, c.Remembered), c.Height) << c.Width;
}

TEST_F(BigPicture, UpdateRecordStoresTheEditsAndMovesTheArchiveCopy) {
  ASSERT_EQ(View->AddFiles({Samples[0], Samples[1]}), 2);
  // The other node holds a copy of that name already: the moved one takes a version name.
  StoreArchiveCopy(*Archive, Other, Samples[1], "alpha.png");
  ASSERT_TRUE(Choose("alpha"));
  const QImage original = kv::ui::LoadPictureFile(Samples[1]);
  Dialogs.AnswerWindow([&](QDialog& W) {
    auto& w = dynamic_cast<TfrmBigPicture&>(W);
    EXPECT_EQ(w.Remembered(), original.size());
    EXPECT_EQ(w.Edit2->text(), QString::number(original.width()));
    // Rotation by the box: 90 then 180 shows 180, not 270.
    w.Edit1->setValue(90);
    w.Edit1->setValue(180);
    EXPECT_EQ(w.ImageDBView1->Picture().size(), original.size());
    w.Edit1->setValue(90);
    EXPECT_EQ(w.ImageDBView1->Picture().size(), original.size().transposed());
    // Resize: the height follows the typed width.
    w.Edit2Enter();
    w.Edit2->setText("8");
    w.Edit2Change();
    EXPECT_EQ(w.Edit3->text(), QString::number(TfrmBigPicture::CoupledHeight("8", original.size())));
    w.Edit3->setText("6");
    w.Edit2Exit();
    EXPECT_EQ(w.ImageDBView1->Picture().size(), QSize(8, 6));
    // Name, date and node.
    w.DBEdit1->selectAll();
    QTest::keyClicks(w.DBEdit1, "renamed");
    w.DBDateTimePicker1->setDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    const int other = w.DBLookupComboBox1->findText(QString::number(Other));
    w.DBLookupComboBox1->setCurrentIndex(other);
    emit w.DBLookupComboBox1->activated(other);  // as the user chooses
    EXPECT_TRUE(w.ToolButton1Click());
  });
  View->LargeView();
  EXPECT_EQ(Rows("select FilenameOnly, NodeID, Filename from NodePictures order by PictureID"),
            (std::vector<std::string>{"photo|" + std::to_string(Node) + "|photo.jpg",
                                      "renamed|" + std::to_string(Other) + "|alpha_01.png"}));
  auto& t = C.Form->tblPictures;
  t.Last();
  const QByteArray stored = FieldData(t.FieldByName("ImageFile"));
  EXPECT_EQ(kv::ui::DetectPictureFormat(stored), kv::ui::TPictureFormat::Bmp);
  EXPECT_EQ(kv::ui::LoadPicture(stored).size(), QSize(8, 6));
  EXPECT_EQ(FromDateTime(t.FieldByName("CreateDate").GetAsDateTime()).date(), QDate(2001, 2, 3));
  // The copy went with the row, and the view no longer lists the picture.
  EXPECT_FALSE(Archive->FileExists(ArchivePath(Node, "alpha.png")));
  EXPECT_EQ(Stored(ArchivePath(Other, "alpha_01.png")), ReadAll(Samples[1]));
  EXPECT_EQ(View->DBCtrlGrid1->Count(), 1);
}

TEST_F(BigPicture, ClosingWithoutUpdateRecordStoresNothing) {
  ASSERT_EQ(View->AddFiles({Samples[1]}), 1);
  const auto before = Rows("select FilenameOnly, NodeID, Filename from NodePictures");
  const QByteArray picture = FieldData(C.Form->tblPictures.FieldByName("ImageFile"));
  ASSERT_TRUE(Choose("alpha"));
  Dialogs.AnswerWindow([&](QDialog& W) {
    auto& w = dynamic_cast<TfrmBigPicture&>(W);
    w.Edit1->setValue(45);
    QTest::keyClicks(w.DBEdit1, "changed");
    const int other = w.DBLookupComboBox1->findText(QString::number(Other));
    w.DBLookupComboBox1->setCurrentIndex(other);
    emit w.DBLookupComboBox1->activated(other);
    W.reject();
  });
  View->LargeView();
  // A later post of the table (the next picture added) stores none of it either.
  ASSERT_EQ(View->AddFiles({Samples[0]}), 1);
  EXPECT_EQ(Rows("select FilenameOnly, NodeID, Filename from NodePictures where FilenameOnly = 'alpha'"), before);
  C.Form->tblPictures.First();
  EXPECT_EQ(FieldData(C.Form->tblPictures.FieldByName("ImageFile")), picture);
  EXPECT_TRUE(Archive->FileExists(ArchivePath(Node, "alpha.png")));
}

TEST_F(BigPicture, APictureWithoutThumbnailOpensFromItsOwnBytes) {
  // A row as an add without a thumbnail leaves it: the file's bytes in ThumbNail.
  auto& t = C.Form->tblPictures;
  t.Append();
  t.FieldByName("NodeID").SetAsLargeInt(Node);
  SetFieldString(t.FieldByName("FilenameOnly"), "plain");
  SetFieldData(t.FieldByName("ThumbNail"), ReadAll(Samples[1]));
  SetFieldBool(t.FieldByName("DisplayThumbnail"), false);
  t.Post();
  View->ShowNode(Node);
  ASSERT_TRUE(Choose("plain"));
  Dialogs.AnswerWindow([&](QDialog& W) {
    auto& w = dynamic_cast<TfrmBigPicture&>(W);
    EXPECT_EQ(w.ImageDBView1->Picture().size(), kv::ui::LoadPictureFile(Samples[1]).size());
    w.Edit1->setValue(90);
    w.ToolButton1Click();
  });
  View->LargeView();
  t.First();
  EXPECT_EQ(kv::ui::DetectPictureFormat(FieldData(t.FieldByName("ThumbNail"))), kv::ui::TPictureFormat::Bmp);
  EXPECT_TRUE(t.FieldByName("ImageFile").IsNull());
}

}  // namespace
}  // namespace kv::organizer::pictures
