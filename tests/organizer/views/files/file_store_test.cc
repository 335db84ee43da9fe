// Attached files as rows and stored files that change together: names of
// versions, names from rows kept in their folder, attaching the kinds of
// files users attach, deleting, renaming, exporting (compared by SHA-256),
// a stopped copy, and a process killed at every write of an attach or a
// delete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <set>

#include "organizer/operations/OperationCancelled.h"
#include "organizer/views/files/FileNames.h"
#include "organizer/views/files/FileStore.h"
#include "tests/organizer/views/files/FilesTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kv::organizer::files {
namespace {

using test::Noise;
using test::ReadHost;
using test::Sha256;
using test::TFilesCollection;
using test::WriteHost;

TEST(FileNames, VersionsShownNamesSizesAndPathsFromRows) {
  // Versions: _01, then _0 and the first free number from 2.
  std::set<std::string> present;
  auto exists = [&](const std::string& N) { return present.count(N) > 0; };
  EXPECT_EQ(VersionName("report.final.doc", exists), "report_01.doc");
  EXPECT_EQ(VersionName("README", exists), "README_01");
  present = {"a_01.txt", "a_02.txt", "a_03.txt", "a_04.txt", "a_05.txt",
             "a_06.txt", "a_07.txt", "a_08.txt", "a_09.txt", "a_010.txt"};
  EXPECT_EQ(VersionName("a.txt", exists), "a_011.txt");
  present.erase("a_02.txt");
  EXPECT_EQ(VersionName("a.txt", exists), "a_02.txt");

  EXPECT_EQ(ShownName("report.final.doc"), "report");
  EXPECT_EQ(ShownName(std::string(49, 'x') + "\xC3\xA9z"), std::string(49, 'x'));  // never half a character

  const struct {
    int64_t Size;
    const char* Text;
  } sizes[] = {{0, "0 Bytes"}, {1023, "1023 Bytes"}, {1024, "1.00 KB"}, {1536, "1.50 KB"},
               {1048576, "1.00 MB"}, {int64_t(3) << 30, "3.00 GB"}};
  for (const auto& s : sizes) EXPECT_EQ(SizeText(s.Size), s.Text);

  // A row names a file of its own node's folder, or nothing.
  EXPECT_EQ(StoredPath("\\12\\", "a b,c.txt", 12), "\\12\\a b,c.txt");
  const struct {
    const char* Path;
    const char* Name;
  } hostile[] = {{"\\13\\", "a.txt"}, {"\\12\\..\\", "a.txt"}, {"\\", "a.txt"},   {"\\12\\", "..\\x"},
                 {"\\12\\", "../x"},  {"\\12\\", ".."},       {"\\12\\", ""},     {"/etc/", "passwd"}};
  for (const auto& h : hostile) EXPECT_FALSE(StoredPath(h.Path, h.Name, 12)) << h.Path << h.Name;
}

TEST(FileStore, AttachesEveryKindOfFileWithVersionsAndExportsItWhole) {
  TFilesCollection c;
  TFileStore store(c.Form->TblFiles);
  store.SetArchive(c.Archive.get());
  int asked = 0;
  store.AskVersion = [&](const std::string&) { return ++asked != 2; };  // the second question says No
  const struct {
    const char* Name;
    QByteArray Bytes;
  } kinds[] = {{"notes.txt", "a line\r\nanother\n"},
               {"data.bin", Noise(70000)},
               {"empty", QByteArray()},
               {"with spaces and, comma.txt", "comma"},
               {"caf\xC3\xA9 \xE2\x82\xAC.md", "utf-8"}};
  for (const auto& k : kinds) {
    const QString host = c.Host(k.Name);
    WriteHost(host, k.Bytes);
    ASSERT_EQ(store.Attach(host, c.Node, false, "icon"), std::string(k.Name));
    EXPECT_TRUE(QFileInfo::exists(host)) << "copy mode keeps the source";
  }
  // A second version of a name; then a declined one.
  WriteHost(c.Host("notes.txt"), "second version");
  EXPECT_EQ(store.Attach(c.Host("notes.txt"), c.Node, true, {}), std::string("notes_01.txt"));
  EXPECT_FALSE(QFileInfo::exists(c.Host("notes.txt"))) << "move mode removes the source";
  WriteHost(c.Host("notes.txt"), "declined");
  EXPECT_FALSE(store.Attach(c.Host("notes.txt"), c.Node, true, {}));
  EXPECT_TRUE(QFileInfo::exists(c.Host("notes.txt")));

  const std::vector<std::string> rows =
      c.Rows("SELECT FileID, Filename, FilenameOnly, FilePath, FileSize FROM NodeFiles ORDER BY FileID");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1].substr(rows[1].find('|')), "|data.bin|data|\\" + std::to_string(c.Node) + "\\|68.36 KB");
  EXPECT_EQ(rows[5].substr(rows[5].find('|')), "|notes_01.txt|notes|\\" + std::to_string(c.Node) + "\\|14 Bytes");

  // Each exported file is what was attached, and never executable.
  for (size_t i = 0; i < std::size(kinds); ++i) {
    const std::optional<TStoredFile> f = store.Find(std::stoll(rows[i]));
    ASSERT_TRUE(f && store.Exists(*f));
    const QString target = c.Host("out-" + std::to_string(i));
    int reports = 0;
    TFileStore::Export(*c.Archive, f->ArchivePath, target, [&](double) { ++reports; });
    EXPECT_EQ(Sha256(ReadHost(target)), Sha256(kinds[i].Bytes)) << kinds[i].Name;
    struct stat st {};
    ASSERT_EQ(::stat(target.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_GT(reports, 0);
  }

  // Renaming changes the shown name only; deleting takes row and file.
  const int64_t first = std::stoll(rows[0]);
  EXPECT_TRUE(store.Rename(first, "my notes"));
  EXPECT_EQ(store.Find(first)->FilenameOnly, "my notes");
  EXPECT_EQ(store.Find(first)->Filename, "notes.txt");
  EXPECT_TRUE(store.Delete(first));
  EXPECT_FALSE(store.Find(first));
  EXPECT_FALSE(c.Archive->FileExists("\\" + std::to_string(c.Node) + "\\notes.txt"));
  EXPECT_FALSE(store.Delete(first));
  EXPECT_EQ(c.StoredNames().size(), 5u);
}

TEST(FileStore, FailedOrStoppedAttachLeavesNothing) {
  TFilesCollection c;
  TFileStore store(c.Form->TblFiles);
  const QString host = c.Host("big.bin");
  WriteHost(host, Noise(3 << 20));
  // Without an archive nothing is attached.
  EXPECT_THROW(store.Attach(host, c.Node, true, {}), EFileStoreError);
  store.SetArchive(c.Archive.get());
  // A stop halfway through the copy.
  store.Progress = [](double Percent) {
    if (Percent > 40) throw EOperationCancelled();
  };
  EXPECT_THROW(store.Attach(host, c.Node, true, {}), EOperationCancelled);
  store.Progress = nullptr;
  // A row that cannot be posted (its node does not exist).
  EXPECT_THROW(store.Attach(host, c.Node + 1000, true, {}), EFileStoreError);
  // A name that is not one name for the archive.
  const QString slash = c.Host("back\\slash.txt");
  WriteHost(slash, "x");
  EXPECT_THROW(store.Attach(slash, c.Node, true, {}), EFileStoreError);
  EXPECT_TRUE(c.Rows("SELECT FileID FROM NodeFiles").empty());
  EXPECT_TRUE(c.StoredNames().empty());
  EXPECT_FALSE(c.Archive->FileExists("\\" + std::to_string(c.Node + 1000) + "\\big.bin"));
  EXPECT_TRUE(QFileInfo::exists(host)) << "the source stays until both are in place";
  EXPECT_TRUE(QFileInfo::exists(slash));
}

// Every row of the node has its whole file, and every stored file its row.
void ExpectConsistent(TFilesCollection& c, TFileStore& Store, const QByteArray& Expected, const char* Where) {
  SCOPED_TRACE(Where);
  Store.Recover(c.Node);
  std::vector<std::string> named;
  for (const std::string& row : c.Rows("SELECT FileID FROM NodeFiles")) {
    const std::optional<TStoredFile> f = Store.Find(std::stoll(row));
    ASSERT_TRUE(f);
    EXPECT_EQ(Sha256(c.Stored(f->ArchivePath)), Sha256(Expected));
    named.push_back(f->Filename);
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(c.StoredNames(), named);
}

TEST(FileStore, KilledAtEveryWriteOfAnAttachOrADelete) {
  const QByteArray bytes = Noise(600000, 3);
  const char* attachSteps[] = {"progress", "copied", "posted", "renamed", "end"};
  const char* deleteSteps[] = {"set aside", "deleted row", "end"};
  for (bool deleting : {false, true}) {
    for (const char* step : deleting ? std::vector<const char*>(std::begin(deleteSteps), std::end(deleteSteps))
                                     : std::vector<const char*>(std::begin(attachSteps), std::end(attachSteps))) {
      SCOPED_TRACE(std::string(deleting ? "delete " : "attach ") + step);
      TFilesCollection c;
      const QString host = c.Host("photo.raw");
      WriteHost(host, bytes);
      {
        TFileStore store(c.Form->TblFiles);
        store.SetArchive(c.Archive.get());
        if (deleting) ASSERT_TRUE(store.Attach(host, c.Node, false, {}));
      }
      const std::string adb = c.File;
      const std::string kbx = c.ArchiveFile;
      const int64_t node = c.Node;
      c.Archive.reset();
      c.Form->ZYRDatabase1.Close();
      const int rc = kv::test::InChild([&] {
        auto engine = kv::engine::sql::sqltest::MakeEngine();
        TDataForm form(*engine);
        form.ZYRDatabase1.SetDatabaseFileName(adb);
        form.OpenTables();
        kv::archive::TParcelon archive(kbx, kv::archive::TParcelon::kModeReadWrite, "", "", "", 0);
        TFileStore store(form.TblFiles);
        store.SetArchive(&archive);
        auto kill = [&](const char* At) {
          if (std::string(At) == step) ::kill(::getpid(), SIGKILL);
        };
        store.OnStep = kill;
        store.Progress = [&](double Percent) {
          if (Percent > 50) kill("progress");
        };
        if (deleting) {
          form.TblFiles.First();
          store.Delete(form.TblFiles.FieldByName("FileID").GetAsLargeInt());
        } else {
          store.Attach(host, node, true, {});
        }
        kill("end");
        return 0;
      });
      EXPECT_EQ(rc, 255);  // killed
      c.Form->OpenTables();
      c.Archive = std::make_unique<kv::archive::TParcelon>(kbx, kv::archive::TParcelon::kModeReadWrite, "", "", "", 0);
      TFileStore store(c.Form->TblFiles);
      store.SetArchive(c.Archive.get());
      ExpectConsistent(c, store, bytes, step);
      // The source goes only once the attach is complete.
      if (!deleting && c.Rows("SELECT FileID FROM NodeFiles").empty()) EXPECT_TRUE(QFileInfo::exists(host));
    }
  }
}

}  // namespace
}  // namespace kv::organizer::files
