// The main window driven as a user would: its menus, tool bars, status bar
// and tab strip; a collection created through File New's key, filled, closed
// and opened again through the recently-used menu; a protected collection
// opened with a wrong and then the right password; and the openings that
// fail (a missing archive, an archive another program writes, a damaged
// database header), which end closed and name the file and the cause.
#include <fcntl.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "archive/KBXDirEntry.h"
#include "organizer/app/CollectionFiles.h"
#include "organizer/app/MainStatusBar.h"
#include "organizer/app/RecentlyUsed.h"
#include "tests/organizer/app/MainWindowSamples.h"
#include "tests/support/ChildProcess.h"

namespace kv::organizer {
namespace {

using testing::TMainWindow;
using ui::TModalResult;

// A menu as text: one line per entry, indented by depth, with its keys and
// its state.
void DumpMenu(const QMenu* Menu, int Depth, QString& Out) {
  // Entries are appended to Out rather than returned, so the recursive call below writes a
  // submenu's lines directly after the entry that opens it.
  for (const QAction* A : Menu->actions()) {
    // A separator has no text of its own and would leave a line of bare indentation in the dump.
    if (A->isSeparator()) continue;
    Out += QString(Depth * 2, QLatin1Char(' ')) + A->text();
    // Only a real shortcut gets brackets. A key written into the text after a tab, as in the
    // Parcelon &Integrity entry, comes out as part of the text and so can be told apart.
    if (!A->shortcut().isEmpty()) Out += QStringLiteral(" [") + A->shortcut().toString() + QLatin1Char(']');
    // Both states are written, so an action that is no longer checkable differs from one that is
    // merely unchecked.
    if (A->isCheckable()) Out += A->isChecked() ? QStringLiteral(" (checked)") : QStringLiteral(" (unchecked)");
    // This is the action's own state, not that of the menu around it: &Node is expected as
    // disabled while &Delete below it carries no mark.
    if (!A->isEnabled()) Out += QStringLiteral(" (disabled)");
    Out += QLatin1Char('\n');
    if (A->menu()) DumpMenu(A->menu(), Depth + 1, Out);
  }
}

// The tips are joined in bar order with nothing filtered out; an action without a tip would show
// as an empty part between two bars.
QString Hints(const QToolBar* Bar) {
  QStringList Out;
  for (const QAction* A : Bar->actions()) Out << A->toolTip();
  return Out.join(QLatin1Char('|'));
}

QStringList Captions(const ui::tree::TNodeTree& Tree) {
  QStringList Out;
  for (int I = 0; I < Tree.Count(); ++I) {
    const QTreeWidgetItem* Item = Tree.ItemAt(I);
    // One line per node: two spaces per level, the caption, a slash, the image index and, if there
    // is one, the identifier. A child "New" with image 0 and identifier 17 becomes "  New/0 #17".
    Out << QString(ui::tree::TNodeTree::Level(Item) * 2, QLatin1Char(' ')) + Item->text(0) + QLatin1Char('/') +
               QString::number(ui::tree::TNodeTree::ImageIndex(Item)) +
               (ui::tree::TNodeTree::Identifier(Item).isEmpty()
                    ? QString()
                    : QStringLiteral(" #") + ui::tree::TNodeTree::Identifier(Item));
  }
  return Out;
}

TEST(FrmMainTest, MenusToolBarsStatusBarAndTabs) {
  TMainWindow M;
  TFrmMain& W = *M.Window;
  EXPECT_EQ(W.windowTitle(), "Wrenlow");
  EXPECT_EQ(W.size(), QSize(817, 614));
  QString Menus;
  // DumpMenu takes a menu, not the bar, so the top entries are written here with only their
  // enabled state, and their contents start at depth 1.
  for (QAction* Top : W.menuBar()->actions()) {
    Menus += Top->text() + (Top->isEnabled() ? QString() : QStringLiteral(" (disabled)")) + QLatin1Char('\n');
    DumpMenu(Top->menu(), 1, Menus);
  }
  // Compared as std::string so that a mismatch is printed as readable text.
  EXPECT_EQ(Menus.toStdString(),
            "&File\n"
            "  &New [Ctrl+Alt+N]\n"
            "  &Open [Ctrl+Alt+O]\n"
            "  &Close [Ctrl+Alt+C]\n"
            "  &Backup\n"
            "    Start backup\n"
            "    Shut down when completed (unchecked)\n"
            "  &Restore\n"
            "  Compress &Databse\tCtrl+Alt+D\n"
            "  Recently &Used (disabled)\n"
            "  Clear Recently Used\n"
            "  Set &Password\n"
            "  E&xit\n"
            "&Node (disabled)\n"
            "  New (disabled)\n"
            "    &Root [Ctrl+N]\n"
            "    &Child [Ctrl+I] (disabled)\n"
            "  &Delete [Ctrl+D]\n"
            "  Auto &expand [Ctrl+A] (checked)\n"
            "  &Properties [Ctrl+P]\n"
            "  &Search [Ctrl+S]\n"
            "  &Repair Nodes\n"
            "&Document (disabled)\n"
            "  Clear\n  Print\n  Preview\n  Copy\n  Paste\n  Insert Picture\n"
            "&Sheet (disabled)\n"
            "  Clear\n  Print\n  Preview\n"
            "&Options\n"
            "  Compression &Level [Ctrl+L]\n"
            "  Repair &Database [Ctrl+T]\n"
            "  Parcelon &Integrity\tCtrl+L\n"
            "  Do not save node info (checked)\n"
            "  Recover node [Ctrl+R] (disabled)\n"
            "  Set &Backup Directory [Ctrl+B]\n"
            "  &Skin [Ctrl+H] (unchecked)\n"
            "&Help\n"
            "  &Index [F1]\n"
            "  View tip of the day\n"
            "  Update from the web\n"
            "  &About\n");
  QString Popup;
  // The popup is dumped as built. Its aboutToShow signal has not been emitted yet, so no entry is
  // marked disabled here, whatever the tree holds.
  DumpMenu(W.TreePopup, 0, Popup);
  EXPECT_EQ(Popup.toStdString(),
            "Add\n  Root\n  Child\nRemove\nColapse\n  All\n  Selected\nExpand\n  All\n  Selected\nActCompress\n"
            "Properties\n");

  EXPECT_EQ(Hints(W.FileToolBar), "Open file|Create  new file|Close file|Search database|Compress file|Info");
  EXPECT_EQ(Hints(W.NodeToolBar),
            "Collapse tree|New Root Node|New Child Node|Delete Node|Node Properties|Move node|Move node|Move node|"
            "Move node");
  // The window itself is never shown in this test, so isVisible would be false for every child;
  // isHidden tells whether the child itself was hidden.
  EXPECT_FALSE(W.FileToolBar->isHidden());
  EXPECT_TRUE(W.NodeToolBar->isHidden());

  QTabBar& Tabs = *W.TabControl();
  // The test must stop here on a mismatch, because the loop below reads TabTexts by the same index
  // and would run past its five texts if there were more views.
  ASSERT_EQ(Tabs.count(), kViewCount);
  const char* TabTexts[] = {"Document", "Spreadsheet", "Files", "Photos", "Diagram"};
  for (int I = 0; I < kViewCount; ++I) EXPECT_EQ(Tabs.tabText(I), TabTexts[I]);
  EXPECT_FALSE(Tabs.isEnabled());
  EXPECT_TRUE(Tabs.isHidden());
  for (int I = 0; I < kViewCount; ++I) EXPECT_TRUE(W.View(TViewKind(I))->isHidden());

  TMainStatusBar& S = *W.StatusBar();
  EXPECT_EQ(S.ConnectionImage(), TMainStatusBar::kImageDisconnected);
  EXPECT_EQ(S.PanelText(4), "Num");
  EXPECT_EQ(S.PanelText(5), "Caps");
  // The time depends on the run, so only its format is tested: fromString gives an invalid date
  // for text that does not fit the pattern.
  EXPECT_TRUE(QDateTime::fromString(S.PanelText(6), "dd/MM/yyyy hh:mm").isValid()) << S.PanelText(6).toStdString();

  // A view put into its slot takes the placeholder's place, hidden.
  auto* Document = new QWidget;
  // The widget is made without a parent. Once installed it lies below the client panel, as the
  // check after next shows, and is then deleted with its parent, so the test does not delete it.
  W.InstallView(TViewKind::Document, Document);
  EXPECT_EQ(W.View(TViewKind::Document), Document);
  EXPECT_TRUE(W.ClientPanel()->isAncestorOf(Document));
  EXPECT_TRUE(Document->isHidden());
}

// Keys go to the window as they would from the keyboard.
void Keys(QWidget* Target, Qt::Key Key, Qt::KeyboardModifiers Modifiers) {
  // The event loop is run once after the key, so that calls queued by its handler are done before
  // the caller checks the result.
  QTest::keyClick(Target, Key, Modifiers);
  QCoreApplication::processEvents();
}

TEST(FrmMainTest, NewCollectionFilledClosedAndOpenedAgainThroughTheRecentMenu) {
  TMainWindow M;
  TFrmMain& W = *M.Window;
  W.show();
  // Shortcuts and keyboard focus work only in an active window, so no key may be sent before this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
  const QString File = M.Path("notes.adb");
  // The answer is queued before the key is sent, since the dialog opens and wants its answer while
  // the key is still being handled.
  M.Dialogs.AnswerSaveFile(File);
  Keys(&W, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(M.Collection().IsOpen()) << M.Messages().join('\n').toStdString();
  EXPECT_EQ(M.Dialogs.Shown().at(0).Text, "Wrenlow|*.adb");
  // A new collection is seeded with three nodes, two roots and one child. The item indexes used
  // further down count from this order: 0 is the first root, 1 its child, 2 "Second".
  EXPECT_EQ(Captions(M.Tree()), QStringList({"Double click to change type/8", "  New/0", "Second/8"}));
  EXPECT_TRUE(W.MenuNode->isEnabled());
  EXPECT_EQ(W.StatusBar()->ConnectionImage(), TMainStatusBar::kImageConnected);
  EXPECT_EQ(W.StatusBar()->PanelText(2), File);
  EXPECT_TRUE(W.StatusBar()->findChild<QLabel*>("StatusPanel2")->isVisible());
  EXPECT_EQ(M.Settings.ReadString("Database", "Location"), File);
  EXPECT_EQ(W.Recent().Entries(), QStringList({File}));
  // The new collection's five node types, and an empty archive of its own.
  EXPECT_EQ(M.Data->tblType.GetRecordCount(), 5);
  ASSERT_NE(M.Collection().Archive(), nullptr);
  EXPECT_EQ(M.Collection().ArchivePath(), M.Path("notes.kbx"));
  archive::TKBXSearchRec Found;
  // FindFirst returns 0 when an entry matches, so any other value for the widest pattern means
  // that the archive holds nothing.
  EXPECT_NE(M.Collection().Archive()->FindFirst("\\*", archive::faAnyFile, Found), 0);
  M.Collection().Archive()->FindClose(Found);

  // Nodes by keys and by the tool bar's button; a caption typed in place.
  M.Tree().setFocus();
  M.Tree().setCurrentItem(M.Tree().ItemAt(2));
  Keys(&M.Tree(), Qt::Key_I, Qt::ControlModifier);  // child of "Second"
  Keys(&M.Tree(), Qt::Key_N, Qt::ControlModifier);  // a root, not selected
  // The bar starts hidden, and a mouse click needs a button that is shown and laid out.
  W.NodeToolBar->show();  // another child of "Second"
  QTest::mouseClick(W.NodeToolBar->widgetForAction(W.TbNewChild), Qt::LeftButton);
  M.Tree().setCurrentItem(M.Tree().ItemAt(0));
  Keys(&M.Tree(), Qt::Key_F2, Qt::NoModifier);
  // F2 opens the in-place editor and gives it the focus, which is how the test gets hold of it.
  // The assertion that follows also guards the static_cast.
  QWidget* Editor = QApplication::focusWidget();
  ASSERT_TRUE(qobject_cast<QLineEdit*>(Editor));
  // With the old caption selected, the typed text replaces it instead of being added to it.
  static_cast<QLineEdit*>(Editor)->selectAll();
  QTest::keyClicks(Editor, QStringLiteral("Journal"));
  // Return commits the caption and ends the editor, so Editor must not be used after this.
  Keys(Editor, Qt::Key_Return, Qt::NoModifier);
  // Item 3 is the first child added under "Second". The identifier is there to show that it, too,
  // survives closing and reopening.
  ui::tree::TNodeTree::SetIdentifier(M.Tree().ItemAt(3), "17");  // as node properties give one
  const QStringList Before = Captions(M.Tree());
  // Both children stand under "Second" because adding the root did not move the selection; the new
  // root comes last. Roots carry image 8 and children image 0.
  EXPECT_EQ(Before, QStringList({"Journal/8", "  New/0", "Second/8", "  New/0 #17", "  New/0", "New/8"}));
  // Taken before closing, which empties the tree, for the count after reopening.
  const ui::tree::TTreeNodes Nodes = M.Tree().Nodes();

  // The menu lists Ctrl+Alt+C for closing; this key takes another way to the same end, as
  // Ctrl+Alt+A does for auto expand in the last test.
  Keys(&W, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);  // close
  EXPECT_FALSE(M.Collection().IsOpen());
  EXPECT_EQ(M.Collection().Archive(), nullptr);
  EXPECT_EQ(M.Tree().Count(), 0);
  EXPECT_FALSE(W.MenuNode->isEnabled());
  EXPECT_EQ(W.StatusBar()->ConnectionImage(), TMainStatusBar::kImageDisconnected);
  EXPECT_EQ(W.StatusBar()->PanelText(2), "");
  EXPECT_EQ(M.Settings.ReadString("Tips", "ShowAtStart"), "True");

  ASSERT_EQ(W.MenuRecentlyUsed->actions().size(), 1);
  // The entry shows its place in the list as the access key and the file name without its folder.
  EXPECT_EQ(W.MenuRecentlyUsed->actions()[0]->text(), "&1 notes.adb");
  W.MenuRecentlyUsed->actions()[0]->trigger();
  ASSERT_TRUE(M.Collection().IsOpen()) << M.Messages().join('\n').toStdString();
  EXPECT_EQ(Captions(M.Tree()), Before);
  M.Tree().expandAll();
  ui::tree::TTreeNodes Again = M.Tree().Nodes();
  EXPECT_EQ(ui::tree::CountNodes(Again), ui::tree::CountNodes(Nodes));
  // Messages are gathered over the whole test, so this covers creating, closing and reopening
  // alike.
  EXPECT_TRUE(M.Messages().isEmpty()) << M.Messages().join('\n').toStdString();
}

TEST(FrmMainTest, CreatingRefusesTheOpenFileAndAnotherCollectionsArchive) {
  TMainWindow M;
  const QString File = M.Path("notes.adb");
  ASSERT_TRUE(M.Collection().NewDB(File));
  // The open file under another spelling: a link.
  ASSERT_EQ(::symlink("notes.adb", QFile::encodeName(M.Path("link.adb")).constData()), 0);
  EXPECT_FALSE(M.Collection().NewDB(M.Path("link.adb")));
  // The list of messages is not emptied between calls; the next refusal is therefore looked for at
  // index 1.
  EXPECT_EQ(M.Messages(), QStringList({"Cannot override opened database!"}));
  EXPECT_TRUE(M.Collection().IsOpen());
  EXPECT_EQ(M.Collection().DatabaseFile(), File);

  // notes.old.adb's archive under the older name is notes.kbx.
  M.Collection().SaveDB();
  // The part before the first dot is still "notes" and no notes.old.kbx exists, so the renamed
  // database finds notes.kbx by the older rule and owns it.
  ASSERT_TRUE(QFile::rename(File, M.Path("notes.old.adb")));
  // File no longer exists after the rename, so only the ownership of the archive can stop this
  // creation.
  EXPECT_FALSE(M.Collection().NewDB(File));
  ASSERT_EQ(M.Messages().size(), 2);
  EXPECT_TRUE(M.Messages()[1].contains(M.Path("notes.kbx"))) << M.Messages()[1].toStdString();
  EXPECT_TRUE(M.Messages()[1].contains(M.Path("notes.old.adb")));
  // A refusal must change nothing on disk: the other collection keeps its archive, and no
  // half-made database is left behind.
  EXPECT_TRUE(QFile::exists(M.Path("notes.kbx")));
  EXPECT_FALSE(QFile::exists(File));
  // Which it still opens.
  ASSERT_TRUE(M.Collection().OpenDB(M.Path("notes.old.adb")));
  EXPECT_EQ(M.Collection().ArchivePath(), M.Path("notes.kbx"));

  // A new collection of a name with two dots has an archive of its own.
  ASSERT_TRUE(M.Collection().NewDB(M.Path("notes.new.adb")));
  EXPECT_EQ(M.Collection().ArchivePath(), M.Path("notes.new.kbx"));
  EXPECT_TRUE(QFile::exists(M.Path("notes.kbx")));
}

TEST(FrmMainTest, AWrongPasswordMayBeTriedAgain) {
  TMainWindow M;
  const QString File = M.Path("secret.adb");
  // This is a reference to the database's own parameters. They are set before NewDB so that the
  // file is created encrypted.
  auto& Crypto = M.Data->ZYRDatabase1.GetCryptoParams();
  Crypto.SetCryptoAlgorithm(engine::craRijndael_256);
  Crypto.SetPassword("right");
  M.AnswerPassword("right");  // the new collection opens with it
  ASSERT_TRUE(M.Collection().NewDB(File)) << M.Messages().join('\n').toStdString();
  M.Collection().SaveDB();
  {
    // The archive has a password of its own, changed here from empty to the database's. The inner
    // scope ends A, and with it its hold on the file, before the collection is opened again.
    archive::TParcelon A(QFile::encodeName(M.Path("secret.kbx")).toStdString(), archive::TParcelon::kModeReadWrite,
                         "", "", "", 0);
    ASSERT_TRUE(A.ChangePassword("right", "", ""));
  }
  // The parameters are cleared so that the openings below cannot succeed with a password left in
  // the database object and have to ask for one.
  Crypto.SetCryptoAlgorithm(engine::craNone);
  Crypto.SetPassword("");
  M.Dialogs.AnswerWindow([](QDialog& W) {  // cancelled
    W.reject();
  });
  EXPECT_FALSE(M.Collection().OpenDB(File));
  // Cancelling the password window is the user's choice, not a failure, so no message is shown.
  EXPECT_TRUE(M.Messages().isEmpty());

  // Answers are used in the order the dialogs come: the password window first, then the message
  // about the wrong password, where Cancel gives up.
  M.AnswerPassword("wrong");
  M.Dialogs.AnswerMessage(TModalResult::mrCancel);
  EXPECT_FALSE(M.Collection().OpenDB(File));
  ASSERT_EQ(M.Messages().size(), 1);
  EXPECT_TRUE(M.Messages()[0].contains("password")) << M.Messages()[0].toStdString();
  EXPECT_TRUE(M.Messages()[0].contains(File));
  EXPECT_FALSE(M.Collection().IsOpen());

  // Retry leads back to the password window, so this one call of OpenDB uses all three answers.
  M.AnswerPassword("wrong");
  M.Dialogs.AnswerMessage(TModalResult::mrRetry);
  M.AnswerPassword("right");
  EXPECT_TRUE(M.Collection().OpenDB(File)) << M.Messages().join('\n').toStdString();
  // One message from the cancelled attempt and one from the retried attempt; the right password
  // adds none.
  EXPECT_EQ(M.Messages().size(), 2);
  ASSERT_NE(M.Collection().Archive(), nullptr);
  EXPECT_TRUE(M.Collection().Archive()->IsEncrypted());
  EXPECT_EQ(M.Dialogs.Unanswered(), 0);
}

TEST(FrmMainTest, FailedOpeningsEndClosedAndSayWhy) {
  const struct {
    const char* Name;
    std::function<void(TMainWindow&)> Spoil;
    const char* Cause;  // a part of the message
    QString Named;      // file the message names: "adb" or "kbx"
  } Cases[] = {
      {"missing archive", [](TMainWindow& M) { ASSERT_TRUE(QFile::remove(M.Path("c.kbx"))); }, "does not exist",
       "kbx"},
      {"damaged database header",
       [](TMainWindow& M) {
         QFile F(M.Path("c.adb"));
         ASSERT_TRUE(F.open(QIODevice::ReadWrite));
         // ReadWrite does not truncate, so only the first 64 bytes are overwritten and the file
         // keeps its length and the rest of its content.
         F.write(QByteArray(64, 'X'));
       },
       "", "adb"},
      {"damaged archive header",
       [](TMainWindow& M) {
         QFile F(M.Path("c.kbx"));
         ASSERT_TRUE(F.open(QIODevice::ReadWrite));
         F.write(QByteArray(64, 'X'));
       },
       "", "kbx"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A new window for each case, so that the count of messages starts at zero and no state of the
    // previous failure is carried over.
    TMainWindow M;
    const QString File = M.Path("c.adb");
    ASSERT_TRUE(M.Collection().NewDB(File));
    M.Collection().SaveDB();
    // A failed assertion inside Spoil returns only from the lambda; it is reported, but the case
    // goes on.
    C.Spoil(M);
    M.Dialogs.AnswerMessage(TModalResult::mrNo);  // no salvage or repair when offered
    EXPECT_FALSE(M.Collection().OpenDB(File, true));
    // These checks together say that a failed opening is undone completely, whichever step failed:
    // database, node table, archive, tree and menu are all back in the closed state.
    EXPECT_FALSE(M.Collection().IsOpen());
    EXPECT_FALSE(M.Data->ZYRDatabase1.GetConnected());
    EXPECT_FALSE(M.Data->TblNodeData.GetActive());
    EXPECT_EQ(M.Collection().Archive(), nullptr);
    EXPECT_EQ(M.Tree().Count(), 0);
    EXPECT_FALSE(M.Window->MenuNode->isEnabled());
    ASSERT_EQ(M.Messages().size(), 1);
    const QString Text = M.Messages()[0];
    // Named completes the path: "kbx" gives the full path of c.kbx, so the message must name the
    // file that was spoiled and not just the collection.
    EXPECT_TRUE(Text.contains(M.Path("c." + C.Named))) << Text.toStdString();
    EXPECT_TRUE(Text.contains(QLatin1String(C.Cause))) << Text.toStdString();
    // At start-up the location stays: the file is still there.
    EXPECT_EQ(M.Settings.ReadString("Database", "Location"), File);
  }
}

TEST(FrmMainTest, AnArchiveAnotherProgramWritesIsNamed) {
  TMainWindow M;
  const QString File = M.Path("busy.adb");
  ASSERT_TRUE(M.Collection().NewDB(File));
  M.Collection().SaveDB();
  // Another process holds the archive open for writing until told to end.
  int Ready[2], Done[2];
  // Ready carries a byte from the child once it has the archive open; Done carries one back when
  // the child may end.
  ASSERT_EQ(::pipe(Ready), 0);
  ASSERT_EQ(::pipe(Done), 0);
  const pid_t Child = kv::test::StartChild([&] {
    // A lives until the lambda returns, so the archive stays open for as long as the read on Done
    // blocks.
    archive::TParcelon A(QFile::encodeName(M.Path("busy.kbx")).toStdString(), archive::TParcelon::kModeReadWrite,
                         "", "", "", 0);
    char B = 1;
    (void)!::write(Ready[1], &B, 1);
    (void)!::read(Done[0], &B, 1);
    return 0;
  });
  ASSERT_GE(Child, 0);
  char B = 0;
  // This blocks until the child has the archive. Without it OpenDB could run first and succeed.
  ASSERT_EQ(::read(Ready[0], &B, 1), 1);
  EXPECT_FALSE(M.Collection().OpenDB(File));
  (void)!::write(Done[1], &B, 1);
  // The child must have ended before the last opening, or the archive might still be held.
  kv::test::WaitChild(Child);
  ASSERT_EQ(M.Messages().size(), 1);
  EXPECT_TRUE(M.Messages()[0].contains(M.Path("busy.kbx"))) << M.Messages()[0].toStdString();
  EXPECT_TRUE(M.Messages()[0].contains("another program")) << M.Messages()[0].toStdString();
  EXPECT_FALSE(M.Collection().IsOpen());
  // Once it has let go, the collection opens.
  EXPECT_TRUE(M.Collection().OpenDB(File));
}

TEST(FrmMainTest, ThePopupExpandsAndCollapsesWhatTheSelectedNodeHas) {
  TMainWindow M;
  TFrmMain& W = *M.Window;
  // Switched off so that only the popup's actions and the explicit setExpanded below change which
  // nodes are open.
  W.SetAutoExpand(false);
  auto& T = M.Tree();
  // A, B, C and D form one chain, deep enough to tell one level from all levels; Leaf has no
  // children.
  QTreeWidgetItem* A = T.AddItem(nullptr, "A");
  QTreeWidgetItem* B = T.AddItem(A, "B");
  QTreeWidgetItem* C = T.AddItem(B, "C");
  T.AddItem(C, "D");
  QTreeWidgetItem* Leaf = T.AddItem(nullptr, "Leaf");
  // The popup works out its states when about to show, so the signal is emitted by hand without
  // opening the menu. The digits stand for expand all, expand selected, collapse all and collapse
  // selected, in that order.
  auto Enabled = [&] {
    emit W.TreePopup->aboutToShow();
    return QString("%1%2%3%4")
        .arg(W.PopExpandAll->isEnabled())
        .arg(W.PopExpandSelected->isEnabled())
        .arg(W.PopCollapseAll->isEnabled())
        .arg(W.PopCollapseSelected->isEnabled());
  };
  T.setCurrentItem(Leaf);
  EXPECT_EQ(Enabled(), "0000");  // no children: nothing to do
  T.setCurrentItem(A);
  EXPECT_EQ(Enabled(), "1100");
  W.PopExpandSelected->trigger();  // one level
  EXPECT_TRUE(A->isExpanded());
  EXPECT_FALSE(B->isExpanded());
  // The selected node's own state decides: B is still closed, yet with A open both expand entries
  // are off.
  EXPECT_EQ(Enabled(), "0011");
  B->setExpanded(true);
  W.PopCollapseSelected->trigger();  // the descendants keep their state
  EXPECT_FALSE(A->isExpanded());
  EXPECT_TRUE(B->isExpanded());
  EXPECT_EQ(Enabled(), "1100");  // the menu shows again
  W.PopExpandAll->trigger();
  EXPECT_TRUE(A->isExpanded() && B->isExpanded() && C->isExpanded());
  EXPECT_EQ(Enabled(), "0011");
  W.PopCollapseAll->trigger();
  // Unlike collapsing the selected node, this closes the descendants as well.
  EXPECT_FALSE(A->isExpanded() || B->isExpanded() || C->isExpanded());
}

TEST(FrmMainTest, CtrlATogglesAutoExpandOnlyOutsideEditors) {
  TMainWindow M;
  TFrmMain& W = *M.Window;
  W.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
  ASSERT_TRUE(M.Collection().NewDB(M.Path("keys.adb")));
  M.Tree().setFocus();
  Keys(&M.Tree(), Qt::Key_A, Qt::ControlModifier);
  // Auto expand starts switched on, so one Ctrl+A turns it off.
  EXPECT_FALSE(W.AutoExpand());
  // In the in-place editor Ctrl+A selects the caption's text.
  M.Tree().setCurrentItem(M.Tree().ItemAt(0));
  Keys(&M.Tree(), Qt::Key_F2, Qt::NoModifier);
  auto* Editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(Editor);
  // The selection is cleared first, so that the selected text found below can come only from
  // Ctrl+A.
  Editor->deselect();
  Keys(Editor, Qt::Key_A, Qt::ControlModifier);
  // Still off: the key was used by the editor and did not reach the toggle as well.
  EXPECT_FALSE(W.AutoExpand());
  EXPECT_EQ(Editor->selectedText(), "Double click to change type");
  // Escape leaves the editor, so that the next key is not typed into it.
  Keys(Editor, Qt::Key_Escape, Qt::NoModifier);
  Keys(&W, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);  // the hot key
  EXPECT_TRUE(W.AutoExpand());
  // The menu entry's check mark must follow the setting when it is changed by the hot key too.
  EXPECT_TRUE(W.NodeAutoExpand->isChecked());
}

}  // namespace
}  // namespace kv::organizer
