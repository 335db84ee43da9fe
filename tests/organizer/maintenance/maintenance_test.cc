// The maintenance commands on a collection of the real main window: backups
// (database and self-extracting archive) run unattended and compared with
// the library's export, restores of both files together, Cancel in every
// operation, the backup settings and numbers, the archive integrity check
// and the shut-down after a backup.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/KBXDirEntry.h"
#include "archive/KBXFileStream.h"
#include "organizer/app/ShutdownService.h"
#include "organizer/maintenance/ArchiveIntegrity.h"
#include "organizer/maintenance/BackupSettings.h"
#include "organizer/maintenance/CollectionMaintenance.h"
#include "organizer/maintenance/MaintenanceCommands.h"
#include "organizer/maintenance/MaintenanceProgress.h"
#include "organizer/maintenance/MaintenanceRun.h"
#include "tests/organizer/app/MainWindowSamples.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"

namespace kv::organizer {
namespace {

namespace fs = std::filesystem;
using kv::test::ReadFileBytes;
using ui::TModalResult;

// Progress that cancels at report CancelAt (0: never), as the Cancel button would.
class TScriptedProgress : public TMaintenanceProgress {
 public:
  int CancelAt = 0;
  int Reports = 0;
  QStringList Captions;
  void Start(const QString& Caption, const QString&, const QString&) override {
    Captions << Caption;
    FCancelled = false;
  }
  void SetMessage(const QString&) override {}
  void SetGauge(double) override {}
  bool Report(double, const QString&, double) override {
    if (++Reports == CancelAt) FCancelled = true;
    return FCancelled;
  }
  bool Cancelled() const override { return FCancelled; }
  void Run(const std::function<void()>& Operation) override { Operation(); }
  void Finish() override {}

 private:
  bool FCancelled = false;
};

class TShutdownDouble : public TShutdownService {
 public:
  int Calls = 0;
  bool CanPowerOff() override { return true; }
  bool PowerOff(QString&) override {
    ++Calls;
    return true;
  }
};

// Relative path -> content of every file below Root.
std::map<std::string, std::string> TreeOf(const fs::path& Root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(Root))
    if (e.is_regular_file()) tree[fs::relative(e.path(), Root).generic_string()] = ReadFileBytes(e.path());
  return tree;
}

int Exec(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env = {}) {
  QProcess p;
  if (!Env.isEmpty()) p.setProcessEnvironment(Env);
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(Program, Args);
  if (!p.waitForFinished(120000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

struct TFixture : testing::TMainWindow {
  QString DbFile = Path("notes.adb");
  TBackupSettings Backup{Settings};
  TCollectionMaintenance Access{Collection(), *Data};
  TScriptedProgress Progress;
  TShutdownDouble Shutdown;
  TMaintenanceRun Run{Access, Backup, Dialogs, Progress, KV_VARNOTH};
  TMaintenanceCommands Commands{Run, Access, Backup, Dialogs, Progress, &Shutdown};
  int32_t FilesNode = 0, PicturesNode = 0;

  TFixture() {
    EXPECT_TRUE(Collection().NewDB(DbFile));
    Backup.SetDirectory(Path("backups"));
    FilesNode = AddNode("Files");
    PicturesNode = AddNode("Pictures");
    AddFile(FilesNode, "report.txt", "the report\n");
    AddFile(FilesNode, "data.bin", std::string(300000, '\x5a') + "tail");
    AddPicture(PicturesNode, "/home/someone/photo.jpg", "jpeg bytes");
  }

  archive::TParcelon& Archive() { return *Collection().Archive(); }
  int32_t AddNode(const char* Type) {
    engine::sql::TZYRTable& t = Data->TblNodeData;
    t.Append();
    t.FieldByName("Nodetype").SetAsString(Type);
    t.Post();
    return t.FieldByName("NodeID").GetAsInteger();
  }
  void Store(int32_t Node, const std::string& Name, const std::string& Content) {
    const std::string host = Dir.File("in.tmp");
    std::ofstream(host, std::ios::binary) << Content;
    Archive().ForceDirectories("\\" + std::to_string(Node));
    archive::TKBXFileStream s(&Archive(), "\\" + std::to_string(Node) + "\\" + Name, archive::TParcelon::kModeCreate);
    s.LoadFromFile(host);
  }
  void AddFile(int32_t Node, const std::string& Name, const std::string& Content, bool WithRow = true) {
    Store(Node, Name, Content);
    if (!WithRow) return;
    engine::sql::TZYRTable& t = Data->TblFiles;
    t.Append();
    t.FieldByName("NodeID").SetAsInteger(Node);
    t.FieldByName("Filename").SetAsString(Name);
    t.FieldByName("FilenameOnly").SetAsString(Name);
    t.FieldByName("FilePath").SetAsString("\\" + std::to_string(Node) + "\\");
    t.Post();
  }
  // A picture row; its archive copy under the picture file's name.
  void AddPicture(int32_t Node, const std::string& Path, const std::string& Content) {
    engine::sql::TZYRTable& t = Data->tblPictures;
    t.Append();
    t.FieldByName("NodeID").SetAsInteger(Node);
    t.FieldByName("Filename").SetAsString(Path);
    t.Post();
    Store(Node, fs::path(Path).filename().string(), Content);
  }
  // The rows a collection is compared by.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (engine::sql::TZYRTable* t : {&Data->TblNodeData, &Data->TblFiles, &Data->tblPictures})
      for (t->First(); !t->GetEof(); t->Next()) {
        std::string row = t->GetTableName() + ":";
        for (int32_t f = 0; f < t->GetFieldCount(); ++f)
          if (!t->GetField(f).IsBLOB()) row += t->GetField(f).GetAsString() + "|";
        rows.push_back(row);
      }
    return rows;
  }
  // The archive as the library exports it.
  fs::path Export(const char* Name) {
    const fs::path out = Dir.Path() / Name;
    fs::remove_all(out);
    fs::create_directories(out);
    Archive().ExportFiles("\\*.*", out.string(), archive::faAnyFile, true, archive::omReplace);
    return out;
  }
  QStringList Messages() const {
    QStringList out;
    for (const ui::TDialogRecord& r : Dialogs.Shown())
      if (r.Kind == ui::TDialogKind::dkMessage) out << r.Text;
    return out;
  }
  std::string DatabaseBytes() { return ReadFileBytes(DbFile.toStdString()); }
};

TEST(Maintenance, BackupRunsUnattendedAndRestoresDatabaseAndArchiveTogether) {
  TFixture f;
  EXPECT_EQ(f.Access.BackupNumber(), 1) << "a new settings row";
  ASSERT_TRUE(f.Commands.StartBackup(false));
  EXPECT_TRUE(f.Messages().isEmpty()) << f.Messages().join("; ").toStdString();
  const TBackupNames names = f.Run.LastNames();
  EXPECT_TRUE(names.Database.endsWith("_02.abk")) << names.Database.toStdString();
  EXPECT_TRUE(QFileInfo(names.Database).isFile());
  EXPECT_TRUE(QFileInfo(names.Archive).isExecutable());
  EXPECT_EQ(f.Access.BackupNumber(), 2) << "raised once the backup was made";
  EXPECT_EQ(f.Settings.ReadString("Backup", "Compression").value_or(""), "Fast");
  ASSERT_TRUE(f.Collection().IsOpen());

  // The self-extracting backup, run unattended, gives what the library exports.
  const std::vector<std::string> rows = f.Rows();
  const fs::path exported = f.Export("exported");
  ASSERT_EQ(TreeOf(exported).count(std::to_string(f.FilesNode) + "/data.bin"), 1u);
  const fs::path extracted = f.Dir.Path() / "extracted";
  std::ofstream(f.Dir.File("script.txt")) << "dest " << extracted.string() << "\n";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VARNOTH_AUTOTEST", QString::fromStdString(f.Dir.File("script.txt")));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  ASSERT_EQ(Exec(names.Archive, {}, env), 0);
  EXPECT_EQ(Exec("diff", {"-r", QString::fromStdString(exported.string()), QString::fromStdString(extracted.string())}),
            0);

  // Changes, then the restore: it asks first and brings both files back.
  f.AddFile(f.FilesNode, "later.txt", "written after the backup");
  f.Data->TblFiles.First();
  f.Data->TblFiles.Delete();
  ASSERT_NE(f.Rows(), rows);
  f.Dialogs.AnswerMessage(TModalResult::mrNo);
  EXPECT_FALSE(f.Commands.Restore());
  EXPECT_EQ(f.Messages().size(), 1);
  EXPECT_TRUE(f.Collection().IsOpen());
  f.Dialogs.AnswerMessage(TModalResult::mrYes);
  ASSERT_TRUE(f.Commands.Restore()) << f.Messages().join("; ").toStdString();
  ASSERT_TRUE(f.Collection().IsOpen());
  EXPECT_EQ(f.Rows(), rows);
  EXPECT_EQ(TreeOf(f.Export("restored")), TreeOf(exported));
  EXPECT_EQ(f.Access.BackupNumber(), 2) << "numbers given out stay taken";
  for (const auto& e : fs::directory_iterator(f.Dir.Path()))
    EXPECT_EQ(e.path().filename().string().find(".restore"), std::string::npos) << e.path();

  // The next backup takes the next number.
  ASSERT_TRUE(f.Commands.StartBackup(false));
  EXPECT_TRUE(f.Run.LastNames().Database.endsWith("_03.abk"));
}

TEST(Maintenance, CancelInEveryOperationLeavesTheCollection) {
  TFixture f;
  ASSERT_TRUE(f.Commands.StartBackup(false));  // something to restore
  const std::vector<std::string> rows = f.Rows();
  const auto archive = TreeOf(f.Export("before"));
  for (TMaintenanceMode mode :
       {TMaintenanceMode::Compress, TMaintenanceMode::Backup, TMaintenanceMode::Restore, TMaintenanceMode::Repair}) {
    const QString name = MaintenanceModeName(mode);
    SCOPED_TRACE(name.toStdString());
    f.Progress.Reports = 0;
    f.Progress.CancelAt = 1;
    if (mode == TMaintenanceMode::Restore) f.Dialogs.AnswerMessage(TModalResult::mrYes);
    const size_t shown = f.Messages().size();
    EXPECT_FALSE(f.Run.Run(mode));
    ASSERT_GT(f.Messages().size(), shown);
    EXPECT_EQ(f.Messages().last(), name + " operation aborted.");
    ASSERT_TRUE(f.Collection().IsOpen());
    EXPECT_EQ(f.Rows(), rows);
    EXPECT_EQ(TreeOf(f.Export("after")), archive);
    EXPECT_EQ(f.Access.BackupNumber(), 2);
    EXPECT_FALSE(QFileInfo::exists(f.Path("backups/") + TBackupNames::Base(f.DbFile) + "_03.abk"));
  }
  // Without Cancel each runs through; a repair of a sound file says so.
  f.Progress.CancelAt = 0;
  EXPECT_TRUE(f.Commands.CompressDatabase());
  EXPECT_TRUE(f.Commands.RepairDatabase());
  EXPECT_EQ(f.Messages().last(), "Database file was sucessfully repaired without any errors");
  EXPECT_EQ(f.Rows(), rows);
}

TEST(Maintenance, SettingsNamesAndRefusals) {
  TFixture f;
  // No backup of the current number: refused before anything closes.
  EXPECT_FALSE(f.Commands.Restore());
  EXPECT_EQ(f.Messages(), QStringList{"Select correct backup file name"});
  EXPECT_TRUE(f.Collection().IsOpen());

  // No folder set: the browse dialog starts in the documents folder; Cancel
  // ends the run with the collection open and nothing written.
  f.Settings.WriteString("Backup", "Directory", "");
  f.Dialogs.CancelFolder();
  EXPECT_FALSE(f.Commands.StartBackup(true));
  EXPECT_EQ(f.Dialogs.Shown().back().Kind, ui::TDialogKind::dkFolder);
  EXPECT_EQ(f.Dialogs.Shown().back().Value, TBackupSettings::DefaultDirectory());
  EXPECT_TRUE(f.Collection().IsOpen());
  EXPECT_EQ(f.Access.BackupNumber(), 1);
  EXPECT_EQ(f.Shutdown.Calls, 0);
  f.Dialogs.AnswerFolder(f.Path("chosen"));
  EXPECT_TRUE(f.Commands.SetBackupDirectory());
  EXPECT_EQ(f.Backup.Directory().value_or(""), f.Path("chosen") + "/");

  // A failed backup offers no shut-down; a made one does.
  f.Progress.CancelAt = 1;
  EXPECT_FALSE(f.Commands.StartBackup(true));
  EXPECT_EQ(f.Shutdown.Calls, 0);
  f.Progress.CancelAt = 0;
  f.Progress.Reports = 0;
  f.Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(f.Commands.StartBackup(true));
  EXPECT_EQ(f.Shutdown.Calls, 1);
  EXPECT_TRUE(QFileInfo(f.Path("chosen/") + TBackupNames::Base(f.DbFile) + "_02.exe").isFile());

  // Names: two collections never share one.
  const QString a = TBackupNames::Base("/data/one/notes.adb"), b = TBackupNames::Base("/data/two/notes.adb");
  EXPECT_NE(a, b);
  EXPECT_NE(TBackupNames::Base("/data/my.adb"), TBackupNames::Base("/data/my.notes.adb"));
  EXPECT_TRUE(a.startsWith("notes-"));
  EXPECT_TRUE(TBackupNames::Make("/b/", "/data/one/notes.adb", 11).Archive.endsWith("_011.exe"));
}

TEST(Maintenance, IntegrityCheckMovesOnlyWhatNoRowHolds) {
  TFixture f;
  // Planted: a file without a row, and one whose name a row of another node
  // holds; the picture's archive copy and the listed files stay.
  f.AddFile(f.FilesNode, "orphan.txt", "nobody's", false);
  const int32_t other = f.AddNode("Files");
  f.AddFile(other, "report.txt", "same name, other folder", false);
  const std::string filesFolder = std::to_string(f.FilesNode), otherFolder = std::to_string(other);

  QStringList added;
  const int32_t lost = f.Commands.ParcelonIntegrity([&](int32_t Id) { added << QString::number(Id); });
  ASSERT_GT(lost, 0);
  EXPECT_EQ(added, QStringList{QString::number(lost)});
  const auto tree = TreeOf(f.Export("checked"));
  const std::string lostFolder = std::to_string(lost);
  std::vector<std::string> names;
  for (const auto& [name, content] : tree) names.push_back(name);
  EXPECT_EQ(tree.count(lostFolder + "/orphan.txt"), 1u);
  EXPECT_EQ(tree.at(lostFolder + "/report.txt"), "same name, other folder");
  EXPECT_EQ(tree.count(filesFolder + "/report.txt"), 1u);
  EXPECT_EQ(tree.count(filesFolder + "/data.bin"), 1u);
  EXPECT_EQ(tree.count(std::to_string(f.PicturesNode) + "/photo.jpg"), 1u) << "a picture copy stays";
  EXPECT_EQ(tree.count(filesFolder + "/orphan.txt") + tree.count(otherFolder + "/report.txt"), 0u);
  int moved = 0;
  for (const std::string& row : f.Rows())
    if (row.find("NodeFiles:") == 0 && row.find("|" + lostFolder + "|") != std::string::npos) ++moved;
  EXPECT_EQ(moved, 2);

  // Nothing left to find: no new node.
  const size_t rows = f.Rows().size();
  EXPECT_EQ(f.Commands.ParcelonIntegrity([&](int32_t Id) { added << QString::number(Id); }), -1);
  EXPECT_EQ(f.Rows().size(), rows);
  EXPECT_EQ(added.size(), 1);
}

TEST(Maintenance, MainWindowEntriesRunTheCommands) {
  TFixture f;
  f.AddFile(f.FilesNode, "orphan.txt", "nobody's", false);
  f.Window->OptIntegrity->trigger();
  QStringList captions;
  for (int i = 0; i < f.Tree().topLevelItemCount(); ++i) captions << f.Tree().topLevelItem(i)->text(0);
  EXPECT_TRUE(captions.contains("Lost Files")) << captions.join(", ").toStdString();

  // The pop-up's entry compacts even after a restore was the last mode.
  f.Window->MaintenanceMode = "Restore";
  f.Window->PopCompress->trigger();
  f.Window->FileCompress->trigger();
  EXPECT_EQ(f.Window->MaintenanceMode, "Compress");
  EXPECT_TRUE(f.Collection().IsOpen());
  for (const ui::TDialogRecord& r : f.Dialogs.Shown())
    EXPECT_NE(r.DlgType, ui::TMsgDlgType::mtError) << r.Text.toStdString();
  EXPECT_FALSE(f.Messages().contains("Select correct backup file name"));
}

// A collection under a password: backup and restore open it again without
// asking the password once more (an unattended backup would wait on the
// window), and it comes back under that password with its rows and files.
TEST(Maintenance, APasswordProtectedCollectionComesBackFromItsBackup) {
  TFixture f;
  f.Dialogs.AnswerWindow([](QDialog& W) {
    auto& p = static_cast<TfrmPassword&>(W);
    p.Edit1->setText("pw");
    p.FlatCheckBox1->setChecked(true);
    p.BitBtn1->click();
  });
  f.Dialogs.AnswerInput("pw");
  f.Dialogs.AnswerMessage(TModalResult::mrOk);
  f.AnswerPassword("pw");
  f.Window->FileSetPassword->trigger();
  ASSERT_TRUE(f.Collection().IsOpen()) << f.Messages().join("; ").toStdString();
  ASSERT_TRUE(f.Archive().IsEncrypted());
  const std::vector<std::string> rows = f.Rows();
  const auto files = TreeOf(f.Export("before"));
  const size_t pending = f.Dialogs.Pending();

  ASSERT_TRUE(f.Commands.StartBackup(false)) << f.Messages().join("; ").toStdString();
  ASSERT_TRUE(f.Collection().IsOpen()) << f.Messages().join("; ").toStdString();
  EXPECT_EQ(f.Dialogs.Pending(), pending);
  f.AddFile(f.FilesNode, "later.txt", "written after the backup");
  f.Dialogs.AnswerMessage(TModalResult::mrYes);
  ASSERT_TRUE(f.Commands.Restore()) << f.Messages().join("; ").toStdString();
  ASSERT_TRUE(f.Collection().IsOpen()) << f.Messages().join("; ").toStdString();
  EXPECT_EQ(f.Dialogs.Pending(), pending);
  EXPECT_EQ(f.Rows(), rows);
  EXPECT_EQ(TreeOf(f.Export("after")), files);
  EXPECT_TRUE(f.Archive().IsEncrypted());
  EXPECT_NE(f.Data->ZYRDatabase1.GetCryptoParams().GetCryptoAlgorithm(), engine::craNone);
  for (const ui::TDialogRecord& r : f.Dialogs.Shown()) EXPECT_NE(r.DlgType, ui::TMsgDlgType::mtError) << r.Text.toStdString();
}

// A collection whose database no longer opens: the failure offers the
// repair, and Yes runs it on that file; one it cannot mend says why, is
// offered again and stays as it was.
TEST(Maintenance, ADatabaseThatNoLongerOpensIsOfferedTheRepair) {
  TFixture f;
  f.Collection().SaveDB();
  fs::resize_file(f.DbFile.toStdString(), fs::file_size(f.DbFile.toStdString()) / 2);
  const std::string damaged = f.DatabaseBytes();
  f.Dialogs.AnswerMessage(TModalResult::mrYes);
  f.Dialogs.AnswerMessage(TModalResult::mrNo);
  EXPECT_FALSE(f.Collection().OpenDB(f.DbFile));
  const QStringList m = f.Messages();
  ASSERT_EQ(m.size(), 3) << m.join("\n").toStdString();
  EXPECT_TRUE(m[0].contains("damaged header") && m[0].endsWith("Repair the database?")) << m[0].toStdString();
  EXPECT_TRUE(m[1].startsWith("Errors occurred while repairing database.") && m[1].contains("damaged header"))
      << m[1].toStdString();
  EXPECT_EQ(m[2], m[0]);
  EXPECT_FALSE(f.Collection().IsOpen());
  EXPECT_EQ(f.DatabaseBytes(), damaged);
}

// Lost files of one name in two folders both land in "Lost Files", each
// with its own row and bytes.
TEST(Maintenance, IntegrityCheckKeepsLostFilesOfOneName) {
  TFixture f;
  const int32_t other = f.AddNode("Files");
  f.AddFile(f.FilesNode, "same.txt", "first", false);
  f.AddFile(other, "Same.TXT", "second", false);
  int32_t lost = -1;
  ASSERT_NO_THROW(lost = f.Commands.ParcelonIntegrity({}));
  ASSERT_GT(lost, 0);
  std::multiset<std::string> contents;
  for (const auto& [name, content] : TreeOf(f.Export("checked")))
    if (name.rfind(std::to_string(lost) + "/", 0) == 0) contents.insert(content);
  EXPECT_EQ(contents, (std::multiset<std::string>{"first", "second"}));
  int rows = 0;
  for (const std::string& row : f.Rows())
    rows += row.find("NodeFiles:") == 0 && row.find("|\\" + std::to_string(lost) + "\\|") != std::string::npos;
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(f.Commands.ParcelonIntegrity({}), -1) << "both are found by their rows";
}

// A backup folder that cannot be written and a disk that fills up (a file
// size limit, in a child process): each run says why it failed, leaves no
// half-made backup and keeps the collection and its backup number.
TEST(Maintenance, BackupAndCompactionThatCannotWriteSayWhyAndKeepTheCollection) {
  struct TCase {
    const char* Name;
    TMaintenanceMode Mode;
    rlim_t FileSizeLimit;  // 0: the backup's name is taken by a folder instead
  };
  // The disk fills up halfway through the copy of the restore program, whose
  // size depends on the compiler.
  const rlim_t halfProgram = std::filesystem::file_size(KV_VARNOTH) / 2;
  for (const TCase& c : {TCase{"name taken by a folder", TMaintenanceMode::Backup, 0},
                         TCase{"full disk, backup", TMaintenanceMode::Backup, halfProgram},
                         TCase{"full disk, compaction", TMaintenanceMode::Compress, 20000}}) {
    SCOPED_TRACE(c.Name);
    // Failures go to the exit code: 1 run reported success, 2 silent,
    // 3 unclear message, 4 collection changed, 5 leftovers.
    const int rc = kv::test::InChild([&] {
      int code = 0;
      {
        TFixture f;
        const std::vector<std::string> rows = f.Rows();
        const QString folder = f.Path("backups");
        QDir().mkpath(folder);
        const QString taken = TBackupNames::Make(folder + "/", QString::fromStdString(f.Access.DatabaseFileName()), 2).Database;
        if (c.FileSizeLimit == 0) {
          QDir().mkpath(taken);
        } else {
          ::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{c.FileSizeLimit, c.FileSizeLimit};
          ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const bool ok = f.Run.Run(c.Mode);
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &none);
        if (c.FileSizeLimit == 0) QDir(taken).removeRecursively();
        const QStringList messages = f.Messages();
        if (ok) code = 1;
        else if (messages.isEmpty()) code = 2;
        else if (messages.last().endsWith(": ") || messages.last().trimmed().isEmpty()) code = 3;
        else if (!f.Collection().IsOpen() || f.Rows() != rows || f.Access.BackupNumber() != 1) code = 4;
        else if (!QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) code = 5;
        if (code != 0)
          std::fprintf(stderr, "messages: %s\nleft: %s\n", messages.join(" | ").toStdString().c_str(),
                       QDir(folder).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString().c_str());
      }
      return code;
    });
    EXPECT_EQ(rc, 0) << "254: threw, 255: died";
  }
}

}  // namespace
}  // namespace kv::organizer
