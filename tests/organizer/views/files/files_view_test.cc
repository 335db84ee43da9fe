// The files view on a real collection, driven as a user would: files
// attached through the scripted open dialog and by a drop, a second version,
// a rename typed into the list, a delete, exports compared by SHA-256, a
// 64 MiB import cancelled, and "Run Externally" through fake desktop handlers
// (one edits the file, one leaves it alone).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>

#include "organizer/operations/OperationGuard.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/windows/FileAdd.h"
#include "platform/ui/ScriptedDialogService.h"
#include "tests/organizer/views/files/FilesTestSupport.h"

namespace kv::organizer {
namespace {

using files::test::Noise;
using files::test::ReadHost;
using files::test::Sha256;
using files::test::WriteHost;
using kv::ui::TModalResult;

// Drives a real files view over a fresh collection and archive for each test, as a user would,
// with no window system dialog in the way. A test queues its dialog answers in Dialogs first and
// then calls the view's action, because the dialogs open and take their answers while that action
// runs. Results are read back from three sides: the list's model, the database rows and the stored
// files. The fake desktop handlers under Root are shared by the whole suite, while the remaining
// members are built anew for each test.
class FilesViewTest : public ::testing::Test {
 protected:
  // GIO reads the XDG folders once per process: the fake handlers are set up once.
  static void SetUpTestSuite() {
    // Held by a plain static pointer because the XDG variables set below point into this folder
    // for as long as the suite runs; TearDownTestSuite frees it.
    Root = new kv::test::TempDir;
    const QString r = QString::fromStdString(Root->Path().string());
    // "empty" stands in for the system-wide folders. Leaving the *_DIRS variables unset or blank
    // would bring back the XDG defaults such as /usr/share, and programs installed on the host
    // could then be picked instead of the fake handlers.
    for (const char* sub : {"data/applications", "config", "empty"}) QDir(r).mkpath(sub);
    qputenv("XDG_DATA_HOME", QFile::encodeName(r + "/data"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(r + "/empty"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(r + "/config"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(r + "/empty"));
    // A desktop name would let a desktop-specific mimeapps.list take precedence over the one
    // written below.
    qunsetenv("XDG_CURRENT_DESKTOP");
    // With XDG_DATA_DIRS pointing at an empty folder, the shared MIME database is reachable only
    // through the data home; without this link .txt and .csv would not be resolved to the types
    // the handlers register.
    QFile::link("/usr/share/mime", r + "/data/mime");
    // Installs one handler as a shell script plus its desktop entry. The %f in Exec becomes the
    // path of the opened file, which the script sees as $1. Id names both files, so mimeapps.list
    // has to refer to the same Id with ".desktop" added.
    auto handler = [&](const QString& Id, const QByteArray& Script, const char* Mime) {
      const QString program = r + "/" + Id + ".sh";
      WriteHost(program, "#!/bin/sh\n" + Script);
      // WriteHost creates an ordinary file; the entry's Exec line can start it only with the
      // execute bit set.
      QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      WriteHost(r + "/data/applications/" + Id + ".desktop",
                "[Desktop Entry]\nType=Application\nName=" + Id.toUtf8() + "\nExec=" + QFile::encodeName(program) +
                    " %f\nMimeType=" + Mime + ";\n");
    };
    // Edits the file after a moment (a quick return counts as a hand-over).
    handler("kvfiles-edit", "sleep 0.3; printf ' edited by hand' >> \"$1\"\n", "text/plain");
    handler("kvfiles-look", "sleep 0.3\n", "text/csv");
    WriteHost(r + "/config/mimeapps.list",
              "[Default Applications]\ntext/plain=kvfiles-edit.desktop\ntext/csv=kvfiles-look.desktop\n");
  }
  static void TearDownTestSuite() { delete Root; }

  void SetUp() override {
    View = std::make_unique<TFilesView>(*C.Form, Dialogs);
    View->SetArchive(C.Archive.get());
    View->SetRuntimeFolder(QString::fromStdString(C.Dir.File("run")));
    View->SetOperations(Guard, Window);
    View->SetNodeID(C.Node);
    View->PopulateList();
  }
  void TearDown() override {
    // A test that ends early at a failed ASSERT may leave an export under way, so it is waited for
    // before the view and, after it, the archive go away.
    View->WaitForExport();
    View.reset();
  }

  // The shown captions in list order.
  QStringList Captions() const {
    QStringList c;
    for (int r = 0; r < View->Model->rowCount(); ++r) c << View->Model->item(r, 0)->text();
    return c;
  }
  // Searches by stored name, not by caption, since versions share a caption: plain.txt and
  // plain_01.txt are both shown as "plain". Gives -1 when the name is not listed.
  int RowOf(const QString& StoredName) const {
    for (int r = 0; r < View->Model->rowCount(); ++r)
      if (View->Model->item(r, TFilesView::colPath)->text() == StoredName) return r;
    return -1;
  }
  // Sends the enter event and then the drop, as Qt does for a real drag, to the viewport, where
  // item views take their drag events. The ASSERT leaves only this helper, so a refused drag shows
  // up in the caller as files that were not attached.
  void Drop(const QStringList& Files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : Files) urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QWidget* target = View->ReportView->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
  }
  QByteArray Export(const QString& StoredName, const std::string& Target) {
    View->SelectRow(RowOf(StoredName));
    const QString target = C.Host(Target);
    Dialogs.AnswerSaveFile(target);
    View->ActFileSave();
    View->WaitForExport();
    // Delivers what the finished export has left in the event queue before the target is read.
    QCoreApplication::processEvents();
    return ReadHost(target);
  }

  static kv::test::TempDir* Root;
  files::test::TFilesCollection C;
  kv::ui::TScriptedDialogService Dialogs;
  TOperationGuard Guard;
  TfrmAdding Window{Guard};
  // Declared last so that it is destroyed before the form, archive, dialogs, guard and window it
  // was given.
  std::unique_ptr<TFilesView> View;
};
kv::test::TempDir* FilesViewTest::Root = nullptr;

// One continuous session in which each step builds on the list left by the one before: five files,
// six with the second version, five again after the delete.
TEST_F(FilesViewTest, AttachVersionsRenameDeleteAndExportByTheUsersWays) {
  const struct {
    const char* Name;
    QByteArray Bytes;
  } kinds[] = {{"plain.txt", "text\n"},
               {"blob.bin", Noise(300000)},
               {"empty.dat", QByteArray()},
               {"a name, with spaces.txt", "comma"},
               {"\xC3\xBC\x62\x65r \xE2\x82\xAC.txt", "utf-8"}};
  // The first by the open dialog (copy mode), the rest by one drop (move mode).
  View->ImportMode->setCurrentIndex(1);
  WriteHost(C.Host(kinds[0].Name), kinds[0].Bytes);
  Dialogs.AnswerOpenFile(C.Host(kinds[0].Name));
  View->ActFileOpen();
  EXPECT_TRUE(QFileInfo::exists(C.Host(kinds[0].Name)));
  View->ImportMode->setCurrentIndex(0);
  QStringList dropped;
  for (size_t i = 1; i < std::size(kinds); ++i) {
    WriteHost(C.Host(kinds[i].Name), kinds[i].Bytes);
    dropped << C.Host(kinds[i].Name);
  }
  Drop(dropped);
  for (const QString& f : dropped) EXPECT_FALSE(QFileInfo::exists(f)) << "moved";
  ASSERT_EQ(View->Count(), 5);

  // A second version of plain.txt: asked, then stored as plain_01.txt.
  WriteHost(C.Host("plain.txt"), "version two\n");
  // Two answers are used up by one ActFileOpen: the file name first, then Yes to the question
  // about another version.
  Dialogs.AnswerOpenFile(C.Host("plain.txt"));
  Dialogs.AnswerMessage(TModalResult::mrYes);
  View->ActFileOpen();
  ASSERT_EQ(View->Count(), 6);
  EXPECT_EQ(Captions().count(QStringLiteral("plain")), 2);
  EXPECT_NE(RowOf(QStringLiteral("plain_01.txt")), -1);
  EXPECT_EQ(Dialogs.Shown().back().Text, QStringLiteral("File already exsist, want to add another version of plain.txt?"));

  // Every stored file exports as it was attached.
  for (const auto& k : kinds)
    EXPECT_EQ(Sha256(Export(QString::fromUtf8(k.Name), std::string("out-") + k.Name)), Sha256(k.Bytes)) << k.Name;
  EXPECT_EQ(Export(QStringLiteral("plain_01.txt"), "v2.txt"), QByteArray("version two\n"));
  // Save pressed twice quickly: one export.
  View->SelectRow(RowOf(QStringLiteral("blob.bin")));
  // Counted before the two presses, so that exactly one more dialog shows the second press asked
  // for no target.
  const size_t dialogs = Dialogs.Shown().size();
  Dialogs.AnswerSaveFile(C.Host("twice.bin"));
  View->ActFileSave();
  View->ActFileSave();
  View->WaitForExport();
  EXPECT_EQ(Dialogs.Shown().size(), dialogs + 1);
  EXPECT_EQ(Sha256(ReadHost(C.Host("twice.bin"))), Sha256(kinds[1].Bytes));
  // An existing target is overwritten only when the user says so.
  Dialogs.AnswerSaveFile(C.Host("v2.txt"));
  Dialogs.AnswerMessage(TModalResult::mrNo);
  // Replaces the "version two" left here by the earlier export, so finding "keep" afterwards
  // proves that nothing was written.
  WriteHost(C.Host("v2.txt"), "keep");
  View->SelectRow(RowOf(QStringLiteral("blob.bin")));
  View->ActFileSave();
  View->WaitForExport();
  EXPECT_EQ(ReadHost(C.Host("v2.txt")), QByteArray("keep"));

  // A caption typed into the list renames the row only.
  const int row = RowOf(QStringLiteral("blob.bin"));
  // Queued before setText, because the model reports the change at once and the message appears
  // inside that call.
  Dialogs.AnswerMessage(TModalResult::mrOk);
  View->Model->item(row, 0)->setText(QStringLiteral("my blob"));
  EXPECT_EQ(Dialogs.Shown().back().Text, QStringLiteral("Name changed from blob to my blob"));
  // Reloads the list, so the new caption must come from the stored row and not from the item just
  // edited.
  View->PopulateList();
  EXPECT_TRUE(Captions().contains(QStringLiteral("my blob")));
  EXPECT_EQ(Sha256(Export(QStringLiteral("blob.bin"), "blob-again")), Sha256(kinds[1].Bytes));

  // Delete: No keeps it, Yes takes row and stored file.
  View->SelectRow(RowOf(QStringLiteral("blob.bin")));
  Dialogs.AnswerMessage(TModalResult::mrNo);
  View->ActFileDelete();
  EXPECT_EQ(View->Count(), 6);
  View->SelectRow(RowOf(QStringLiteral("blob.bin")));
  Dialogs.AnswerMessage(TModalResult::mrYes);
  View->ActFileDelete();
  EXPECT_EQ(Dialogs.Shown().back().Text, QStringLiteral("Are you sure you want to delete blob.bin?"));
  EXPECT_EQ(View->Count(), 5);
  EXPECT_EQ(RowOf(QStringLiteral("blob.bin")), -1);
  EXPECT_FALSE(C.Archive->FileExists("\\" + std::to_string(C.Node) + "\\blob.bin"));
  EXPECT_EQ(Dialogs.Unanswered(), 0);
}

TEST_F(FilesViewTest, SortOrderAndCopyModeLiveInTheSettingsRow) {
  for (const char* n : {"b.txt", "a.txt", "c.txt"}) {
    WriteHost(C.Host(n), n);
    View->AddFiles({C.Host(n)});
  }
  View->SortSelector->setCurrentIndex(2);
  // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
  // the signal is sent by hand.
  emit View->SortSelector->activated(2);
  EXPECT_EQ(Captions(), (QStringList{"a", "b", "c"}));
  QSignalSpy image(View.get(), &TFilesView::CopyModeImage);
  View->ActMoveCopy();
  // The first toggle switches from Move to Copy: CopyMode becomes True with image 4, beside the
  // sort index 2 chosen above. The second toggle returns to Move with image 5.
  ASSERT_EQ(C.Rows("SELECT CopyMode, SortOrder FROM Treeview"), std::vector<std::string>{"True|2"});
  EXPECT_EQ(image.takeLast().at(0).toInt(), 4);
  View->ActMoveCopy();
  EXPECT_EQ(View->ImportMode->currentText(), QStringLiteral("Move"));
  EXPECT_EQ(image.takeLast().at(0).toInt(), 5);
}

TEST_F(FilesViewTest, CancellingA64MiBImportLeavesNothing) {
  const QString big = C.Host("big.iso");
  WriteHost(big, Noise(64 << 20));
  // Cancel as soon as the gauge moves.
  QObject::connect(Window.Indicator, &QProgressBar::valueChanged, [&](int V) {
    // The gauge can move again after the click, so the Cancelled check keeps the button from being
    // pressed twice.
    if (V > 5 && !Window.Cancelled()) Window.bnCancel->click();
  });
  View->AddFiles({big});
  // Makes sure the import really was stopped; the empty list, rows and archive below then show
  // that the partial copy was undone.
  EXPECT_TRUE(Window.Cancelled());
  EXPECT_EQ(View->Count(), 0);
  EXPECT_TRUE(C.Rows("SELECT FileID FROM NodeFiles").empty());
  EXPECT_TRUE(C.StoredNames().empty());
  EXPECT_TRUE(QFileInfo::exists(big)) << "move mode keeps the source of a cancelled import";
}

TEST_F(FilesViewTest, RunExternallyReimportsOnlyAChangedFile) {
  WriteHost(C.Host("memo.txt"), "the memo");
  WriteHost(C.Host("table.csv"), "1,2,3");
  View->AddFiles({C.Host("memo.txt"), C.Host("table.csv")});
  const std::vector<std::string> before = C.Rows("SELECT Filename, FileSize FROM NodeFiles ORDER BY Filename");
  // The fake handlers take 0.3 s: longer than a hand-over to a running program.
  View->Starter().SetQuickReturn(100);
  // Runs one stored file through its handler, tries a second run meanwhile, then waits for the
  // first to end and checks that the view is ready for another.
  auto run = [&](const char* Stored) {
    View->SelectRow(RowOf(QString::fromUtf8(Stored)));
    View->RunExternally->setChecked(true);
    // Attached before the program starts so that an early Finished is not lost; the wait below is
    // entered only if none has arrived yet.
    QSignalSpy finished(&View->Starter(), &TProgramStarter::Finished);
    View->ActRunFile();
    EXPECT_FALSE(View->Starter().Command().isEmpty()) << Dialogs.Shown().size();
    // A second program waits for the first.
    View->SelectRow(0);
    View->RunExternally->setChecked(true);
    Dialogs.AnswerMessage(TModalResult::mrOk);
    View->ActRunFile();
    EXPECT_TRUE(Dialogs.Shown().back().Text.startsWith(QStringLiteral("First close ")));
    EXPECT_TRUE(finished.count() > 0 || finished.wait(10000)) << finished.count();
    QCoreApplication::processEvents();
    EXPECT_FALSE(View->RunExternally->isChecked());
    EXPECT_TRUE(View->Starter().Command().isEmpty());
  };
  run("memo.txt");
  EXPECT_EQ(C.Stored("\\" + std::to_string(C.Node) + "\\memo.txt"), QByteArray("the memo edited by hand"));
  run("table.csv");
  EXPECT_EQ(C.Stored("\\" + std::to_string(C.Node) + "\\table.csv"), QByteArray("1,2,3"));
  const std::vector<std::string> after = C.Rows("SELECT Filename, FileSize FROM NodeFiles ORDER BY Filename");
  // "the memo" is 8 bytes and the handler appends 15, so the row must show 23: the size is updated
  // along with the stored bytes.
  EXPECT_EQ(after[0], "memo.txt|23 Bytes");
  EXPECT_EQ(after[1], before[1]);
  // The temporary copies are gone.
  EXPECT_TRUE(QDir(QString::fromStdString(C.Dir.File("run/Temp"))).entryList(QDir::Files).isEmpty());
}

TEST_F(FilesViewTest, PlainRunOpensAReadOnlyCopyAndAsksBeforeAProgram) {
  WriteHost(C.Host("memo.txt"), "the memo");
  WriteHost(C.Host("setup.sh"), "#!/bin/sh\necho hi\n");
  View->AddFiles({C.Host("memo.txt"), C.Host("setup.sh")});
  // A script: asked first; No starts nothing.
  View->SelectRow(RowOf(QStringLiteral("setup.sh")));
  Dialogs.AnswerMessage(TModalResult::mrNo);
  View->ActRunFile();
  EXPECT_TRUE(Dialogs.Shown().back().Text.contains(QStringLiteral("setup.sh")));
  EXPECT_EQ(Dialogs.Shown().back().DlgType, kv::ui::TMsgDlgType::mtWarning);
  // A text file opens without a question, as a copy nobody can write to.
  const size_t shown = Dialogs.Shown().size();
  // The count was taken after the script's warning, so an unchanged count means the text file
  // raised no dialog of its own.
  View->SelectRow(RowOf(QStringLiteral("memo.txt")));
  View->ActRunFile();
  EXPECT_EQ(Dialogs.Shown().size(), shown);
  QDir temp(QString::fromStdString(C.Dir.File("run/Temp")));
  QStringList copies;
  // Each copy sits in an "open-" folder of its own, which lets it keep the stored name.
  for (const QString& d : temp.entryList({"open-*"}, QDir::Dirs))
    for (const QString& f : QDir(temp.filePath(d)).entryList(QDir::Files)) copies << temp.filePath(d + "/" + f);
  // Exactly one also shows that the declined setup.sh was never copied out.
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(QFileInfo(copies[0]).fileName(), QStringLiteral("memo.txt"));
  EXPECT_EQ(QFile::permissions(copies[0]) & (QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
            QFile::Permissions());
  EXPECT_EQ(C.Stored("\\" + std::to_string(C.Node) + "\\memo.txt"), QByteArray("the memo"));
}

}  // namespace
}  // namespace kv::organizer
