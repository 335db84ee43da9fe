// The files of a collection: the archive beside the database, named by the
// whole name without the last extension, older collections found by the
// name up to the first dot; the same file known by device and inode; and
// the recently-used list kept in the settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "organizer/app/CollectionFiles.h"
#include "organizer/app/RecentlyUsed.h"
#include "platform/ui/settings/SettingsFile.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

void Touch(const QString& Name) {
  QFile F(Name);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
}

TEST(CollectionFilesTest, ArchiveNames) {
  const struct {
    const char* Database;
    const char* Own;
    const char* Legacy;
  } Cases[] = {
      {"/d/notes.adb", "/d/notes.kbx", "/d/notes.kbx"},
      {"/d/notes.old.adb", "/d/notes.old.kbx", "/d/notes.kbx"},
      {"/d/notes", "/d/notes.kbx", "/d/notes.kbx"},
      {"/d.x/my.notes.2024.adb", "/d.x/my.notes.2024.kbx", "/d.x/my.kbx"},
      {"/d/.hidden.adb", "/d/.hidden.kbx", "/d/.kbx"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Database);
    EXPECT_EQ(ArchivePathFor(C.Database), QString::fromLatin1(C.Own));
    EXPECT_EQ(LegacyArchivePathFor(C.Database), QString::fromLatin1(C.Legacy));
  }
}

TEST(CollectionFilesTest, OpeningFindsTheOwnNameFirstAndCreatingRespectsOtherOwners) {
  kv::test::TempDir Dir;
  const QDir D(QString::fromStdString(Dir.Path().string()));
  const QString Old = D.filePath("notes.old.adb"), Notes = D.filePath("notes.adb");
  Touch(Old);
  // Only the legacy archive: an older collection keeps finding it.
  Touch(D.filePath("notes.kbx"));
  EXPECT_EQ(FindArchivePath(Old), D.filePath("notes.kbx"));
  // notes.kbx is notes.old.adb's then: a new notes.adb must not take it.
  EXPECT_EQ(ArchiveOwner(D.filePath("notes.kbx"), Notes), Old);
  // Once notes.old.adb has an archive of its own, notes.kbx is free.
  Touch(D.filePath("notes.old.kbx"));
  EXPECT_EQ(FindArchivePath(Old), D.filePath("notes.old.kbx"));
  EXPECT_EQ(ArchiveOwner(D.filePath("notes.kbx"), Notes), QString());
  // A database is not the owner that stops itself.
  Touch(Notes);
  EXPECT_EQ(ArchiveOwner(D.filePath("notes.kbx"), Notes), QString());
  EXPECT_EQ(FindArchivePath(D.filePath("none.adb")), D.filePath("none.kbx"));
}

TEST(CollectionFilesTest, SameFileByDeviceAndInode) {
  kv::test::TempDir Dir;
  const QDir D(QString::fromStdString(Dir.Path().string()));
  Touch(D.filePath("a.adb"));
  Touch(D.filePath("b.adb"));
  ASSERT_EQ(::symlink("a.adb", QFile::encodeName(D.filePath("link.adb")).constData()), 0);
  ASSERT_EQ(::link(QFile::encodeName(D.filePath("a.adb")).constData(),
                   QFile::encodeName(D.filePath("hard.adb")).constData()),
            0);
  EXPECT_TRUE(SameFile(D.filePath("a.adb"), D.filePath("link.adb")));
  EXPECT_TRUE(SameFile(D.filePath("a.adb"), D.filePath("hard.adb")));
  EXPECT_TRUE(SameFile(D.filePath("a.adb"), D.path() + "/./a.adb"));
  EXPECT_FALSE(SameFile(D.filePath("a.adb"), D.filePath("b.adb")));
  EXPECT_FALSE(SameFile(D.filePath("a.adb"), D.filePath("missing.adb")));
  EXPECT_FALSE(SameFile(D.filePath("missing.adb"), D.filePath("missing.adb")));
}

TEST(RecentlyUsedTest, NewestFirstAtMostFourWrittenBack) {
  kv::test::TempDir Dir;
  const kv::ui::settings::TSettingsFile Settings(QString::fromStdString(Dir / "Plumbex.ini"));
  Settings.Update([](auto& D) {
    D.WriteString("Database", "Location", "/c/b.adb");
    D.WriteString("FrmMain.MRUList", "H0", "/c/b.adb");
    D.WriteString("FrmMain.MRUList", "H1", "/c/b.adb");  // a repeat is left out
    D.WriteString("FrmMain.MRUList", "H2", "/c/a&b.adb");
    D.WriteString("FrmMain.MRUList", "H4", "/c/skipped.adb");  // after a gap
    D.WriteString("Tips", "ShowAtStart", "True");
  });
  TRecentlyUsed R;
  R.Load(Settings);
  EXPECT_EQ(R.Entries(), QStringList({"/c/b.adb", "/c/a&b.adb"}));
  EXPECT_EQ(R.MenuText(1), "&2 a&&b.adb");
  R.Add("");
  for (const char* P : {"/c/1.adb", "/c/2.adb", "/c/a&b.adb", "/c/3.adb", "/c/4.adb"}) R.Add(P);
  EXPECT_EQ(R.Entries(), QStringList({"/c/4.adb", "/c/3.adb", "/c/a&b.adb", "/c/2.adb"}));
  R.Save(Settings);
  EXPECT_EQ(Settings.Load().Serialize(),
            "[Database]\nLocation=/c/b.adb\n[Tips]\nShowAtStart=True\n[FrmMain.MRUList]\nH0=/c/4.adb\nH1=/c/3.adb\n"
            "H2=/c/a&b.adb\nH3=/c/2.adb\n");
  R.Clear();
  R.Save(Settings);
  EXPECT_EQ(Settings.Load().Serialize(), "[Database]\nLocation=/c/b.adb\n[Tips]\nShowAtStart=True\n");
}

}  // namespace
}  // namespace kv::organizer
