// Adding a file as a picture (only files that decode, with the cause named
// otherwise), archive copies that never collide and follow a moved picture,
// and exports that replace their target only when complete.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/KBXFileStream.h"
#include "archive/Parcelon.h"
#include "organizer/operations/OperationCancelled.h"
#include "organizer/text/SizeText.h"
#include "organizer/views/pictures/PictureArchive.h"
#include "organizer/views/pictures/PictureExport.h"
#include "organizer/views/pictures/PictureFileReader.h"
#include "organizer/views/pictures/PictureQuery.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"
#include "tests/organizer/ArchiveSamples.h"
#include "tests/organizer/views/pictures/PicturesTestSupport.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::organizer::pictures {
namespace {

using namespace testing;

// Relies on the order MakeSamples returns: the good pictures first, then damaged.png, then
// notes.txt. The loop therefore stops at PictureSamples().size(), and the refused cases index from
// the end.
TEST(PictureFiles, OnlyPicturesAreTakenAndTheCauseIsNamed) {
  kv::testing::TestApp();
  kv::test::TempDir dir;
  const std::vector<QString> paths = MakeSamples(dir);
  for (size_t i = 0; i < PictureSamples().size(); ++i) {
    SCOPED_TRACE(paths[i].toStdString());
    const TPictureFileData d = ReadPictureForAdding(paths[i], 24);
    EXPECT_EQ(d.FileName, QFileInfo(paths[i]).fileName());
    EXPECT_EQ(d.FilenameOnly, d.FileName.section('.', 0, 0));
    EXPECT_EQ(d.Bytes, ReadAll(paths[i]));
    EXPECT_EQ(d.FileSize, d.Bytes.size());
    EXPECT_TRUE(d.CreateDate.isValid());
    // Thumbnail holds encoded bytes, so it is decoded before it is measured. The null check has to
    // be fatal: a null QImage is 0 by 0 and would pass both size limits below.
    const QImage thumb = kv::ui::LoadPicture(d.Thumbnail);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_LE(thumb.width(), kThumbnailSize.width());
    EXPECT_LE(thumb.height(), kThumbnailSize.height());
  }
  // With five samples there are seven paths, so size() - 2 is index 5, damaged.png, and back() is
  // index 6, notes.txt. The last two cases are a path that was never written and the folder
  // itself.
  const struct {
    QString Path;
    const char* Cause;
  } refused[] = {{paths[paths.size() - 2], "damaged"},
                 {paths.back(), "not a picture"},
                 {QString::fromStdString(dir.File("missing.jpg")), "does not exist"},
                 {QString::fromStdString(dir.Path().string()), "not a file"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.Path.toStdString());
    try {
      ReadPictureForAdding(r.Path, 24);
      // Reached when nothing was thrown. An exception of another type is not caught here and ends
      // the test as a failure.
      ADD_FAILURE() << "taken";
    } catch (const EPictureRefused& e) {
      EXPECT_NE(std::string(e.what()).find(r.Path.toStdString()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(r.Cause), std::string::npos) << e.what();
    }
  }
}

TEST(PictureFiles, NamesAndQueryText) {
  EXPECT_EQ(NameBeforeFirstDot("report.final.jpg"), "report");
  EXPECT_EQ(NameBeforeFirstDot("plain"), "plain");
  // The base ends at the first dot and the extension starts at the last, so "final" is dropped.
  // The number follows a fixed "_0" and is not padded to a width: 10 gives "_010".
  EXPECT_EQ(VersionName("report.final.jpg", 1), "report_01.jpg");
  EXPECT_EQ(VersionName("report.final.jpg", 10), "report_010.jpg");
  EXPECT_EQ(VersionName("plain", 2), "plain_02");
  EXPECT_EQ(OrderField(0), "CreateDate");
  EXPECT_EQ(OrderField(1), "SavedDate");
  EXPECT_EQ(OrderField(2), "Filename");
  // An index with no field of its own falls back to Filename, so the query still gets a valid
  // order clause.
  EXPECT_EQ(OrderField(-1), "Filename");
  EXPECT_EQ(PictureQueryText(true, 7, "Filename"),
            "select PictureID, NodeID, Filename, FileSize, CreateDate, SavedDate, FilenameOnly, Notes, ThumbNail as "
            "Image, DisplayThumbnail from NodePictures where NodeID = 7 order by Filename");
  // Both modes give their picture column the alias Image, so readers of the query use one field
  // name whichever column is behind it.
  EXPECT_NE(PictureQueryText(false, 7, "CreateDate").find("ImageFile as Image"), std::string::npos);
  // Units change at powers of 1024: 1023 stays in bytes, 1536 / 1024 is 1.50 KB, and 1300000000 /
  // 1073741824 rounds to 1.21 GB. The int64_t casts keep 6 << 30 from overflowing a 32-bit int.
  const struct {
    int64_t Bytes;
    const char* Text;
  } sizes[] = {{0, "0 Bytes"},
               {1023, "1023 Bytes"},
               {1024, "1.00 KB"},
               {1536, "1.50 KB"},
               {int64_t(5) << 20, "5.00 MB"},
               {int64_t(1300000000), "1.21 GB"},
               {int64_t(6) << 30, "6.00 GB"}};
  for (const auto& s : sizes) EXPECT_EQ(SizeText(s.Bytes), s.Text) << s.Bytes;
}

// Dir is declared before Archive because the archive's path comes from it. Members are destroyed
// in reverse, so the archive goes before its folder does.
struct ArchiveFixture : ::testing::Test {
  kv::test::TempDir Dir;
  std::unique_ptr<archive::TParcelon> Archive =
      std::make_unique<archive::TParcelon>(Dir.File("c.kbx"), archive::TParcelon::kModeCreate, "", "", "", 2);
  QString Host(const char* Name, const QByteArray& Bytes) {
    const QString p = QString::fromStdString(Dir.File(Name));
    WriteAll(p, Bytes);
    return p;
  }
  // A missing entry reads as empty, so comparing with non-empty text also proves that the entry
  // exists.
  QByteArray Stored(const std::string& Path) { return StoredBytes(*Archive, Path); }
};

// The two sources differ in content, so a copy that was overwritten or swapped shows up in the
// comparisons, not just in the names.
TEST_F(ArchiveFixture, CopiesOfOneNameNeverCollideAndFollowAMove) {
  const QString a = Host("one.jpg", "first picture"), b = Host("two.jpg", "second picture");
  ASSERT_EQ(FreeArchiveName(*Archive, 12, "one.jpg"), "one.jpg");
  StoreArchiveCopy(*Archive, 12, a, "one.jpg");
  // Storing leaves the archive's current directory at the node's folder, a backslash and the node
  // number.
  EXPECT_EQ(Archive->GetCurrentDir(), "\\12");
  const QString second = FreeArchiveName(*Archive, 12, "one.jpg");
  EXPECT_EQ(second, "one_01.jpg");
  StoreArchiveCopy(*Archive, 12, b, second);
  EXPECT_EQ(Stored("\\12\\one.jpg"), "first picture");
  EXPECT_EQ(Stored("\\12\\one_01.jpg"), "second picture");
  EXPECT_EQ(FreeArchiveName(*Archive, 12, "one.jpg"), "one_02.jpg");

  // Node 13 already holds a copy of that name: the moved one takes a version name there.
  StoreArchiveCopy(*Archive, 13, b, "one.jpg");
  // The result is the name the copy has after the move, which can differ from the one passed in. A
  // row that refers to the copy must take it over.
  EXPECT_EQ(MoveArchiveCopy(*Archive, 12, 13, "one.jpg"), "one_01.jpg");
  EXPECT_FALSE(Archive->FileExists("\\12\\one.jpg"));
  EXPECT_EQ(Stored("\\13\\one_01.jpg"), "first picture");
  EXPECT_EQ(Stored("\\13\\one.jpg"), "second picture");
  // No copy: nothing moves; same node: nothing moves.
  EXPECT_EQ(MoveArchiveCopy(*Archive, 12, 14, "gone.jpg"), "gone.jpg");
  // The name is already taken in node 13 by this very copy, so handling this as an ordinary move
  // would rename it to one_01.jpg.
  EXPECT_EQ(MoveArchiveCopy(*Archive, 13, 13, "one.jpg"), "one.jpg");
  EXPECT_TRUE(Archive->FileExists("\\13\\one.jpg"));
}

TEST_F(ArchiveFixture, AFailedOrCancelledCopyLeavesNoStoredFile) {
  EXPECT_ANY_THROW(StoreArchiveCopy(*Archive, 5, QString::fromStdString(Dir.File("missing.jpg")), "missing.jpg"));
  EXPECT_FALSE(Archive->FileExists("\\5\\missing.jpg"));
  const QString big = Host("big.bin", QByteArray(4 << 20, 'x'));
  // Progress at 0 is let through and the first value above it throws, so the cancel comes from
  // inside the copy. The exception must reach the caller unchanged.
  EXPECT_THROW(StoreArchiveCopy(*Archive, 5, big, "big.bin", [](double P) {
                 if (P > 0) throw EOperationCancelled();
               }),
               EOperationCancelled);
  EXPECT_FALSE(Archive->FileExists("\\5\\big.bin"));
  // FileExists looks for the final name alone. Scanning the entry names also finds a temporary
  // left by either failure above.
  for (const std::string& n : kv::organizer::testing::EntryNames(*Archive))
    EXPECT_FALSE(archive::IsTemporaryEntryName(n)) << n;
}

TEST_F(ArchiveFixture, ExportsReplaceTheTargetOnlyWhenComplete) {
  const QString src = Host("src.png", "stored bytes");
  StoreArchiveCopy(*Archive, 3, src, "src.png");
  const QString target = QString::fromStdString(Dir.File("out.png"));
  WriteAll(target, "old content");
  ExportArchiveCopy(*Archive, "\\3\\src.png", target);
  EXPECT_EQ(ReadAll(target), "stored bytes");
  // A missing stored file leaves the target as it was.
  EXPECT_ANY_THROW(ExportArchiveCopy(*Archive, "\\3\\other.png", target));
  // The content is still that of the first export, not "old content", since the failed one came
  // after it.
  EXPECT_EQ(ReadAll(target), "stored bytes");

  WriteFileReplacing(target, "row bytes");
  EXPECT_EQ(ReadAll(target), "row bytes");
  EXPECT_TRUE(TargetReplaceable(target));
  EXPECT_FALSE(TargetReplaceable(QString::fromStdString(Dir.Path().string())));
  EXPECT_ANY_THROW(WriteFileReplacing(QString::fromStdString(Dir.File("no/such/folder/x.png")), "x"));
  // Only the target and the sources are in the folder: no temporary stays behind.
  QStringList names = QDir(QString::fromStdString(Dir.Path().string())).entryList(QDir::Files);
  names.sort();
  // c.kbx is the fixture's own archive, which lies in the same folder as the exports.
  EXPECT_EQ(names, QStringList({"c.kbx", "out.png", "src.png"}));
}

}  // namespace
}  // namespace kv::organizer::pictures
