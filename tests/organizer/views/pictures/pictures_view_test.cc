// The pictures view over a real collection and archive: pictures added by
// the open dialog and by drop (every kind taken, a damaged file and a text
// refused with their causes named), move and copy mode, two pictures of one
// name, the thumbnail switch, notes, deleting, and exports from the archive
// copy and from the row compared by their pixels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>

#include "organizer/binding/FieldValues.h"
#include "organizer/operations/OperationCancelled.h"
#include "organizer/views/pictures/PictureAdder.h"
#include "organizer/views/pictures/PictureArchive.h"
#include "organizer/views/pictures/PictureExport.h"
#include "organizer/windows/PictureNotes.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "platform/ui/pictures/widgets/PictureGrid.h"
#include "tests/organizer/views/pictures/PicturesViewFixture.h"

namespace kv::organizer::pictures {
namespace {

using namespace testing;
using kv::ui::TModalResult;
using namespace kv::organizer::binding;

using PicturesView = TPicturesFixture;

TEST_F(PicturesView, AddsEveryKindOfPictureAndNamesWhatItRefuses) {
  // One by the open dialog, the rest dropped with a damaged file, a text and a folder.
  Dialogs.AnswerOpenFile(Samples[0]);
  View->ActOpenfileExecute();
  Dialogs.AnswerMessage(TModalResult::mrOk);
  QStringList dropped;
  for (size_t i = 1; i < Samples.size(); ++i) dropped << Samples[i];
  dropped << QString::fromStdString(Sources.Path().string());
  emit View->DBCtrlGrid1->FilesDropped(dropped);

  ASSERT_EQ(Dialogs.Shown().size(), 2u);
  const QString message = Dialogs.Shown()[1].Text;
  EXPECT_TRUE(message.contains("damaged.png was not added: the PNG picture is damaged")) << message.toStdString();
  EXPECT_TRUE(message.contains("notes.txt was not added: it is not a picture")) << message.toStdString();
  EXPECT_EQ(message.count('\n'), 1) << message.toStdString();  // the folder is skipped, not refused

  const auto rows = Rows("select Filename, FilenameOnly, FileSize, DisplayThumbnail, NodeID from NodePictures "
                         "order by PictureID");
  ASSERT_EQ(rows.size(), PictureSamples().size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const QFileInfo f(Samples[i]);
    EXPECT_EQ(rows[i], (f.fileName() + "|" + f.completeBaseName().section('.', 0, 0) + "|" + QString::number(f.size()) +
                        "|True|" + QString::number(Node))
                           .toStdString());
    EXPECT_EQ(Stored(ArchivePath(Node, f.fileName())), ReadAll(Samples[i])) << f.fileName().toStdString();
    EXPECT_TRUE(f.exists()) << "copy mode keeps the source";
  }
  // Every panel shows its thumbnail, the bytes of the row's ThumbNail.
  auto& q = C.Form->ZYRQuery3;
  for (q.First(); !q.GetEof(); q.Next()) {
    ASSERT_TRUE(LocateInt(C.Form->tblPictures, "PictureID", q.FieldByName("PictureID").GetAsLargeInt()));
    EXPECT_EQ(FieldData(q.FieldByName("Image")), FieldData(C.Form->tblPictures.FieldByName("ThumbNail")));
  }
  ASSERT_EQ(View->DBCtrlGrid1->Count(), int(PictureSamples().size()));
  for (int i = 0; i < View->DBCtrlGrid1->Count(); ++i) EXPECT_FALSE(View->DBCtrlGrid1->PanelPicture(i).isNull()) << i;
  EXPECT_EQ(Archive->GetCurrentDir(), NodeFolder(Node));
}

TEST_F(PicturesView, MoveModeDeletesASourceOnlyOnceItsRowAndCopyAreStored) {
  Copy = false;
  EXPECT_EQ(View->AddFiles({Samples[0]}), 1);
  EXPECT_FALSE(QFile::exists(Samples[0]));
  EXPECT_EQ(Stored(ArchivePath(Node, "photo.jpg")).size(), ReadAll(FixturePath("photo.jpg")).size());

  // An archive that takes no copy: nothing is added and the source stays.
  auto readOnly = std::make_unique<archive::TParcelon>(C.Dir.File("ro.kbx"), archive::TParcelon::kModeCreate, "", "",
                                                      "", 2);
  readOnly.reset();
  readOnly = std::make_unique<archive::TParcelon>(C.Dir.File("ro.kbx"), archive::TParcelon::kModeReadOnly, "", "", "",
                                                  2);
  View->SetArchive(readOnly.get());
  Dialogs.AnswerMessage(TModalResult::mrOk);
  EXPECT_EQ(View->AddFiles({Samples[1]}), 0);
  EXPECT_TRUE(QFile::exists(Samples[1]));
  EXPECT_EQ(Rows("select PictureID from NodePictures").size(), 1u);
  // A refused file is never deleted either.
  Dialogs.AnswerMessage(TModalResult::mrOk);
  View->SetArchive(Archive.get());
  EXPECT_EQ(View->AddFiles({Samples.back()}), 0);
  EXPECT_TRUE(QFile::exists(Samples.back()));
  // Without the archive copy the row alone decides.
  View->FlatCheckBox1->setChecked(false);
  EXPECT_EQ(View->AddFiles({Samples[1]}), 1);
  EXPECT_FALSE(QFile::exists(Samples[1]));
  EXPECT_FALSE(Archive->FileExists(ArchivePath(Node, "alpha.png")));
}

TEST_F(PicturesView, ACancelledBatchKeepsWhatWasAddedAndTheRestOfTheSources) {
  TPictureAdder adder(C.Form->tblPictures, Archive.get());
  TAddOptions options;
  options.NodeID = Node;
  options.MoveSources = true;
  int started = 0;
  // Cancelled in the middle of the second file's archive copy.
  const TAddOutcome out = adder.AddFiles(
      {Samples[0], Samples[1], Samples[2]}, options, [&](const QString&) { ++started; },
      [&](double Percent) {
        if (started == 2 && Percent > 0) throw EOperationCancelled();
      });
  EXPECT_TRUE(out.Cancelled);
  EXPECT_EQ(out.Added, 1);
  EXPECT_FALSE(QFile::exists(Samples[0]));
  EXPECT_TRUE(QFile::exists(Samples[1]));
  EXPECT_TRUE(QFile::exists(Samples[2]));
  EXPECT_EQ(Rows("select Filename from NodePictures"), std::vector<std::string>{"photo.jpg"});
  EXPECT_FALSE(Archive->FileExists(ArchivePath(Node, "alpha.png")));
}

TEST_F(PicturesView, TwoPicturesOfOneNameKeepTheirOwnCopies) {
  QDir(QString::fromStdString(Sources.Path().string())).mkdir("other");
  const QString second = QString::fromStdString(Sources.File("other/photo.jpg"));
  WriteAll(second, ReadAll(FixturePath("alpha.png")));  // a PNG named .jpg: read by its content
  EXPECT_EQ(View->AddFiles({Samples[0], second}), 2);
  EXPECT_EQ(Rows("select Filename, FilenameOnly from NodePictures order by PictureID"),
            (std::vector<std::string>{"photo.jpg|photo", "photo_01.jpg|photo"}));
  EXPECT_EQ(Stored(ArchivePath(Node, "photo.jpg")), ReadAll(Samples[0]));
  EXPECT_EQ(Stored(ArchivePath(Node, "photo_01.jpg")), ReadAll(second));
}

TEST_F(PicturesView, TheThumbnailSwitchShowsFullPicturesByCreationDate) {
  ASSERT_EQ(View->AddFiles(PicturePaths()), int(PictureSamples().size()));
  View->ActThumbsExecute();
  EXPECT_EQ(Rows("select ShowTN from NodeData where NodeID = " + std::to_string(Node)), std::vector<std::string>{"False"});
  const std::string text = C.Form->ZYRQuery3.GetSQLText();
  EXPECT_NE(text.find("ImageFile as Image"), std::string::npos) << text;
  EXPECT_NE(text.find("order by CreateDate"), std::string::npos) << text;
  ASSERT_EQ(View->DBCtrlGrid1->Count(), int(PictureSamples().size()));
  // Full pictures: the panel shows the file's own bytes at the panel's size.
  for (int i = 0; i < View->DBCtrlGrid1->Count(); ++i) EXPECT_FALSE(View->DBCtrlGrid1->PanelPicture(i).isNull()) << i;
  View->ActThumbsExecute();
  EXPECT_EQ(Rows("select ShowTN from NodeData where NodeID = " + std::to_string(Node)), std::vector<std::string>{"True"});
  EXPECT_NE(C.Form->ZYRQuery3.GetSQLText().find("ThumbNail as Image"), std::string::npos);
}

TEST_F(PicturesView, NotesAreStoredWhenTheirWindowCloses) {
  ASSERT_EQ(View->AddFiles({Samples[0], Samples[1]}), 2);
  ASSERT_TRUE(Choose("alpha"));
  Dialogs.AnswerWindow([](QDialog& W) {
    auto& notes = dynamic_cast<TfrmPictureNotes&>(W);
    QTest::keyClicks(notes.Memo, "Taken at dawn");
    W.reject();  // closed by its title bar, not by a button
  });
  View->Note();
  EXPECT_EQ(Rows("select FilenameOnly, Notes from NodePictures order by PictureID"),
            (std::vector<std::string>{"photo|NULL", "alpha|Taken at dawn"}));
}

TEST_F(PicturesView, DeletingAsksFirst) {
  ASSERT_EQ(View->AddFiles({Samples[0], Samples[1]}), 2);
  ASSERT_TRUE(Choose("photo"));
  Dialogs.AnswerMessage(TModalResult::mrNo);
  View->DeleteImage();
  EXPECT_EQ(View->DBCtrlGrid1->Count(), 2);
  ASSERT_TRUE(Choose("photo"));
  Dialogs.AnswerMessage(TModalResult::mrYes);
  View->DeleteImage();
  EXPECT_EQ(Dialogs.Shown().back().Text, "Are you sure you want to delete photo?");
  EXPECT_EQ(Rows("select FilenameOnly from NodePictures"), std::vector<std::string>{"alpha"});
  EXPECT_EQ(View->DBCtrlGrid1->Count(), 1);
}

TEST_F(PicturesView, ExportsFromTheArchiveCopyAndFromTheRowReopenWithTheirPixels) {
  ASSERT_EQ(View->AddFiles(PicturePaths()), int(PictureSamples().size()));
  kv::test::TempDir out;
  for (const TSample& s : PictureSamples()) {
    SCOPED_TRACE(s.Name);
    ASSERT_TRUE(Choose(QString::fromLatin1(s.Name).section('.', 0, 0)));
    // From the archive copy, on the worker; the target exists and is replaced.
    const QString a = QString::fromStdString(out.File(std::string("a_") + s.Name));
    WriteAll(a, "old");
    View->FlatCheckBox1->setChecked(true);
    Dialogs.AnswerSaveFile(a);
    Dialogs.AnswerMessage(TModalResult::mrYes);
    View->ActSaveFileExecute();
    EXPECT_TRUE(View->Exporting() || ReadAll(a) != "old");
    View->WaitForExport();
    EXPECT_EQ(Dialogs.Shown().back().Text, "Are you sure you want to override " + a + "?");
    EXPECT_EQ(ReadAll(a), ReadAll(FixturePath(s.Fixture)));
    // From the row.
    const QString b = QString::fromStdString(out.File(std::string("b_") + s.Name));
    View->FlatCheckBox1->setChecked(false);
    Dialogs.AnswerSaveFile(b);
    View->ActSaveFileExecute();
    EXPECT_EQ(ReadAll(b), ReadAll(FixturePath(s.Fixture)));
    // Both read back as the original pixels, by a reader we did not write where there is one.
    const QImage original = kv::ui::LoadPictureFile(FixturePath(s.Fixture));
    EXPECT_TRUE(SamePixels(IndependentDecode(a, out), original));
    EXPECT_TRUE(SamePixels(IndependentDecode(b, out), original));
  }
  EXPECT_EQ(Dialogs.Unanswered(), 0);
}

TEST_F(PicturesView, PicturesSurviveReopeningTheCollection) {
  ASSERT_EQ(View->AddFiles(PicturePaths()), int(PictureSamples().size()));
  View.reset();
  Archive.reset();
  C.Form->ZYRDatabase1.Close();
  auto engine = kv::engine::sql::sqltest::MakeEngine();
  TDataForm again(*engine);
  again.ZYRDatabase1.SetDatabaseFileName(C.File);
  again.OpenTables();
  archive::TParcelon archive(C.Dir.File("notes.kbx"), archive::TParcelon::kModeReadWrite, "", "", "", 0);
  auto& t = again.tblPictures;
  size_t seen = 0;
  kv::test::TempDir out;
  for (t.First(); !t.GetEof(); t.Next(), ++seen) {
    const QString name = FieldString(t.FieldByName("Filename"));
    SCOPED_TRACE(name.toStdString());
    const QImage original = kv::ui::LoadPictureFile(FixturePath(name.toLatin1().constData()));
    // The row's bytes and the archive copy decode to the original's pixels.
    const QString fromRow = QString::fromStdString(out.File("row_" + name.toStdString()));
    WriteAll(fromRow, FieldData(t.FieldByName("ImageFile")));
    EXPECT_TRUE(SamePixels(IndependentDecode(fromRow, out), original));
    const QString fromArchive = QString::fromStdString(out.File("kbx_" + name.toStdString()));
    ExportArchiveCopy(archive, ArchivePath(t.FieldByName("NodeID").GetAsLargeInt(), name), fromArchive);
    EXPECT_TRUE(SamePixels(IndependentDecode(fromArchive, out), original));
    EXPECT_FALSE(kv::ui::LoadPicture(FieldData(t.FieldByName("ThumbNail"))).isNull());
  }
  EXPECT_EQ(seen, PictureSamples().size());
}

TEST_F(PicturesView, AnExportThatCannotReplaceItsTargetLeavesItAlone) {
  ASSERT_EQ(View->AddFiles({Samples[0]}), 1);
  ASSERT_TRUE(Choose("photo"));
  // Answered No: nothing happens.
  const QString target = QString::fromStdString(Sources.File("kept.jpg"));
  WriteAll(target, "kept");
  Dialogs.AnswerSaveFile(target);
  Dialogs.AnswerMessage(TModalResult::mrNo);
  View->ActSaveFileExecute();
  EXPECT_EQ(ReadAll(target), "kept");
  // A folder in the way.
  const QString folder = QString::fromStdString(Sources.File("folder.jpg"));
  QDir().mkpath(folder);
  Dialogs.AnswerSaveFile(folder);
  Dialogs.AnswerMessage(TModalResult::mrYes);
  Dialogs.AnswerMessage(TModalResult::mrOk);
  View->ActSaveFileExecute();
  EXPECT_EQ(Dialogs.Shown().back().Text, "File in use, could not override!");
  // A picture without an archive copy, exported from the archive: the worker names its error.
  View->FlatCheckBox1->setChecked(false);
  ASSERT_EQ(View->AddFiles({Samples[1]}), 1);
  ASSERT_TRUE(Choose("alpha"));
  View->FlatCheckBox1->setChecked(true);
  Dialogs.AnswerSaveFile(target);
  Dialogs.AnswerMessage(TModalResult::mrYes);
  Dialogs.AnswerMessage(TModalResult::mrOk);
  View->ActSaveFileExecute();
  View->WaitForExport();
  EXPECT_TRUE(Dialogs.Shown().back().Text.contains("EKBXException")) << Dialogs.Shown().back().Text.toStdString();
  EXPECT_EQ(ReadAll(target), "kept");
}

}  // namespace
}  // namespace kv::organizer::pictures
