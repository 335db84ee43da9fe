// Screenshots of every window of the organizer, at the scale the test runs
// with (100 %, and 200 % through QT_SCALE_FACTOR), under a light and a dark
// desktop palette, saved in the build folder: no text is clipped, and under
// the dark palette none is painted in a colour its background hides. The
// windows are opened the way the user opens them, over a collection whose
// nodes hold a document, a sheet, a file, a picture and a diagram.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <functional>

#include "organizer/app/MainViews.h"
#include "organizer/app/NodeSelection.h"
#include "organizer/search/FrmFind.h"
#include "organizer/updates/UpdateCommand.h"
#include "organizer/views/diagram/DiagramView.h"
#include "organizer/views/document/DocumentView.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/views/pictures/PicturesView.h"
#include "organizer/views/sheet/SheetView.h"
#include "organizer/windows/About.h"
#include "organizer/windows/FileAdd.h"
#include "organizer/windows/ProgressCancel.h"
#include "platform/ui/QtDialogService.h"
#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "tests/organizer/app/MainWindowSamples.h"
#include "tests/support/Screenshot.h"


namespace kv::organizer {
namespace {

using kv::test::TLook;
using ui::TModalResult;

// The main window over a new collection: one node of each type, each view
// holding something to show.
struct TShots : testing::TMainWindow {
  // The palette in force for this window; handed to each Screenshot call, and read by the skinned
  // case to choose the palette to compare with.
  TLook Look;
  // Filled once by the constructor. Select looks a type up with operator[], so a name outside the
  // four made there would add a null item instead of failing. The items belong to the tree, so
  // clearing it later would leave dangling pointers here.
  std::map<QString, QTreeWidgetItem*> Items;  // by node type

  explicit TShots(TLook L) : Look(L) {
    Window->resize(1100, 720);
    Window->show();
    (void)QTest::qWaitForWindowExposed(Window.get());
    // The answer is queued before the command runs, because the command asks for the file name
    // while it is running.
    Dialogs.AnswerSaveFile(Path("Household notes.adb"));
    Window->NewCommand();
    // Whatever nodes the new collection starts with go, so that the tree holds just the four made
    // below.
    Tree().clear();
    for (const char* type : {"Document", "SpreadSheet", "Files", "Pictures"}) {
      QTreeWidgetItem* item = Tree().AddItem(nullptr, QString::fromUtf8(type) + " of the household");
      auto& nodes = Data->TblNodeData;
      nodes.Append();
      nodes.FieldByName("Nodetype").SetAsString(type);
      nodes.Post();
      // NodeID is read only after Post has stored the row; the identifier then ties the tree item
      // to that row. An item without it could not lead to its data when selected.
      ui::tree::TNodeTree::SetIdentifier(item, QString::number(nodes.FieldByName("NodeID").GetAsLargeInt()));
      Items[QString::fromUtf8(type)] = item;
    }
    // Comes last, because it selects nodes through Items and needs their rows stored.
    Fill();
  }

  void Select(const char* Type) {
    Tree().setCurrentItem(Items[QString::fromUtf8(Type)]);
    // Lets work queued by the change of node run before the caller touches the view or takes a
    // picture.
    QApplication::processEvents();
  }
  // A view of the selected node, with its tool bar.
  void ShowView(TViewKind Kind) {
    // The enum's value is used as the tab's index, so the order of TViewKind and that of the tabs
    // must stay the same.
    Window->TabControl()->setCurrentIndex(int(Kind));
    Window->Views().Selection().ShowToolBarOf(Kind);
    QApplication::processEvents();
  }

  void Fill() {
    TMainViews& v = Window->Views();
    Select("Document");
    // A cursor made from a document starts at position 0, so the text goes in at the front of the
    // still empty letter.
    QTextCursor c(v.Document()->Editor()->Document());
    c.insertText("Household budget 2026\n");
    c.insertText("Rent, power and water are paid on the first of the month; the car insurance in March.");
    Select("Files");
    const QString file = Path("Quarterly figures.txt");
    {
      // The block ends the life of the QFile, which closes it and writes out its buffer. Without
      // that, the seven bytes might not be on disk yet when AddFiles is given the name.
      QFile f(file);
      (void)f.open(QIODevice::WriteOnly);
      f.write("figures");
    }
    v.Files()->AddFiles({file});
    Select("Pictures");
    const QString picture = Path("Garden in May.png");
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x7d, 0x44));
    image.save(picture);
    v.Pictures()->AddFiles({picture});
  }

  // The sheet with a few rows, the first of them the fixed row's headings.
  void ShowSheet() {
    Select("SpreadSheet");
    ShowView(TViewKind::Sheet);
    auto* grid = Window->Views().Sheet()->Grid();
    const char* cells[][3] = {{"Item", "Month", "Amount"}, {"Rent", "January", "950.00"}, {"Power", "January", "84.20"}};
    // SetCells takes the column first, then the row, and column 0 is passed over: cells[1][2],
    // "950.00", lands in column 3 of row 1, and the headings fill row 0.
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) grid->SetCells(k + 1, r, QString::fromUtf8(cells[r][k]));
  }

  // The diagram of the document's node: two blocks and a link.
  void ShowDiagram() {
    Select("Document");
    ShowView(TViewKind::Diagram);
    ui::diagram::TDiagram d;
    ui::diagram::TDiagramBlock a, b;
    a.Id = 1, a.Rect = QRectF(40, 40, 160, 60), a.Text = "Pay the rent";
    b.Id = 2, b.Rect = QRectF(280, 40, 160, 60), b.Text = "File the receipt";
    d.Blocks = {a, b};
    ui::diagram::TDiagramLink l;
    // The link takes Id 3, the next one after the blocks' 1 and 2, so no two parts of the diagram
    // share an Id.
    l.Id = 3, l.Source = {1, 1}, l.Target = {2, 3};
    d.Links = {l};
    Window->Views().Diagram()->Diagram()->SetDiagram(d);
  }

  // Shows Shot, saves its picture and reports what is wrong in it.
  void Shoot(QWidget* Shot, const QString& Name) {
    SCOPED_TRACE(Name.toStdString());
    // Each fault becomes a failure that does not stop the test, so one bad window still lets the
    // others be shot.
    for (const std::string& f : kv::test::Screenshot(Shot, Name, Look)) ADD_FAILURE() << f;
  }
  // Triggers Action and shoots the modal window it opens, which is then closed.
  void ShootModal(QAction* Action, const QString& Name) {
    // Queued first, since Action->trigger() does not return until the modal window is closed; the
    // lambda runs inside that call. Rejecting the window leaves the collection as it was for the
    // cases that follow.
    Dialogs.AnswerWindow([this, Name](QDialog& W) {
      Shoot(&W, Name);
      W.reject();
    });
    Action->trigger();
    // An answer still waiting means that the window never opened. It would otherwise be spent on
    // the next window and shift the pictures by one.
    EXPECT_EQ(Dialogs.Unanswered(), 0) << Name.toStdString();
  }
};

// One entry of the table below. Run gets the same TShots as the entries before it, so it must
// select the node it needs and hide or switch off what it turned on.
struct TCase {
  const char* Name;
  std::function<void(TShots& M)> Run;
};

const TCase kCases[] = {
    {"main-document", [](TShots& M) { M.Select("Document"), M.ShowView(TViewKind::Document), M.Shoot(M.Window.get(), "FrmMain-document"); }},
    {"main-sheet", [](TShots& M) { M.ShowSheet(), M.Shoot(M.Window.get(), "FrmMain-sheet"); }},
    {"main-files", [](TShots& M) { M.Select("Files"), M.ShowView(TViewKind::Files), M.Shoot(M.Window.get(), "FrmMain-files"); }},
    {"main-pictures", [](TShots& M) { M.Select("Pictures"), M.ShowView(TViewKind::Pictures), M.Shoot(M.Window.get(), "FrmMain-pictures"); }},
    {"main-diagram",
     [](TShots& M) {
       M.ShowDiagram();
       M.Shoot(M.Window.get(), "FrmMain-diagram");
       // The window is shared, so the diagram just set would still be unsaved when the next case
       // moves to the document view.
       M.Window->Views().Diagram()->ActSaveExecute();  // leaving it asks nothing
     }},
    // The skin's own look over whichever the desktop has.
    {"main-skinned",
     [](TShots& M) {
       M.Select("Document");
       M.ShowView(TViewKind::Document);
       M.Window->OptSkin->setChecked(true);
       M.Shoot(M.Window.get(), "FrmMain-skinned");
       // Switched off before the comparison, and also so that the later cases are shot under the
       // desktop's palette and not the skin's.
       M.Window->OptSkin->setChecked(false);
       // Off, the desktop's palette is back.
       const QPalette desktop =
           M.Look == TLook::Dark ? kv::test::DarkPalette() : QApplication::style()->standardPalette();
       EXPECT_EQ(QApplication::palette().color(QPalette::Base), desktop.color(QPalette::Base));
       EXPECT_EQ(QApplication::palette().color(QPalette::Text), desktop.color(QPalette::Text));
     }},
    {"node properties", [](TShots& M) { M.Select("Files"), M.ShootModal(M.Window->NodeProperties, "frmEditNode"); }},
    // About with the widest figures a collection can have.
    {"about",
     [](TShots& M) {
       // Built directly and not run modally, so it can be filled in and shot without a queued
       // answer.
       TfrmAbout about(M.Window.get());
       TCollectionFigures f;
       f.Version = "4.06 ";
       // The figures agree with each other: 20000 free and 50000 used pages make 70000, and 50000
       // / 70000 is 71.43 %.
       f.PageSize = 65535, f.TotalPages = 70000, f.FreePages = 20000, f.UsedPages = 50000, f.UsedPercent = 71.43;
       // 5 << 30 is 5368709120, past a 32-bit int, hence the cast before the shift; 1 << 20 is
       // 1048576.
       f.BackupMode = "High", f.ArchiveSize = int64_t(5) << 30, f.ArchiveFree = 1 << 20;
       about.ShowStatistics(f);
       about.bnOk->show();
       // Done after the figures and the button are in place, so that the size follows the widest
       // text.
       about.adjustSize();
       M.Shoot(&about, "frmAbout");
     }},
    {"splash",
     [](TShots& M) {
       TfrmAbout splash;
       splash.ShowSplash();
       M.Shoot(&splash, "frmAbout-splash");
     }},
    {"picture notes", [](TShots& M) {
       M.Select("Pictures");
       M.Dialogs.AnswerWindow([&](QDialog& W) { M.Shoot(&W, "frmPictureNotes"), W.reject(); });
       M.Window->Views().Pictures()->Note();
     }},
    {"big picture", [](TShots& M) {
       M.Select("Pictures");
       M.Dialogs.AnswerWindow([&](QDialog& W) { M.Shoot(&W, "frmBigPicture"), W.reject(); });
       M.Window->Views().Pictures()->LargeView();
     }},
    {"file properties", [](TShots& M) {
       M.Select("Files");
       // Row 0 is the one file that Fill attached to this node.
       M.Window->Views().Files()->SelectRow(0);
       M.Dialogs.AnswerWindow([&](QDialog& W) { M.Shoot(&W, "frmFileProp"), W.reject(); });
       M.Window->Views().Files()->ActProperties();
     }},
    {"search", [](TShots& M) {
       // The find window is a child of the main window and outlives this case, which is why it is
       // hidden at the end and not destroyed.
       auto* find = M.Window->findChild<search::TfrmFind*>();
       find->ShowFind();
       find->ComboBox1->setCurrentText("rent");
       find->ContentSearch->setChecked(true);
       find->SpeedButton1Click();
       M.Shoot(find, "frmFind");
       find->hide();
     }},
    {"password", [](TShots& M) {
       // The password window is shot twice: once asked for directly, where the rejected result
       // does not matter, and once through the menu command.
       M.Dialogs.AnswerWindow([&](QDialog& W) { M.Shoot(&W, "frmPassword-get"), W.reject(); });
       (void)M.Window->PasswordWindow()->GetPassword(M.Dialogs);
       M.ShootModal(M.Window->FileSetPassword, "frmPassword-change");
     }},
    {"maintenance", [](TShots& M) {
       M.ShootModal(M.Window->OptCompressionLevel, "FormCompLevel");
       TFormProgressCancel& p = *M.Window->ProgressWindow();
       // The progress and import windows are shown by plain calls that return at once, so they are
       // shot directly and hidden by hand.
       p.InitProgressForm("Backup \"Household notes_02.abk\"", "Processing backup file ...");
       p.SetIndicator22("NodePictures", 35);
       M.Shoot(&p, "FormProgressCancel");
       p.hide();
       TfrmAdding& a = *M.Window->FileAddWindow();
       a.ShowOperation("Importing file", M.Path("Quarterly figures.txt"));
       a.Indicator->setValue(60);
       M.Shoot(&a, "frmAdding");
       a.hide();
     }},
    {"tips", [](TShots& M) { M.ShootModal(M.Window->HelpTip, "frmTips"); }},
    // The update check's question, in the message box the program shows.
    {"update check", [](TShots& M) {
       M.Settings.WriteString("Updates", "Website", "updates.kelvorin.org");
       // A fixed reply takes the place of the download, so the check needs no network and is told
       // of version 2.0.
       M.Window->findChild<updates::TUpdateCommand*>()->Fetch = [](const QUrl&, QString&) {
         return QByteArray("Version=2.0\nDownload=https://www.kelvorin.org/download\n");
       };
       // The first showing is answered by the test's dialog service, which keeps a record of it.
       // The record's text, type and buttons are then given to TQtDialogService, which puts up a
       // real message box to shoot.
       M.Dialogs.AnswerMessage(TModalResult::mrNo);
       M.Window->HelpUpdate->trigger();
       const ui::TDialogRecord asked = M.Dialogs.Shown().back();
       // A failed ASSERT returns from this lambda only; the remaining cases still run.
       ASSERT_TRUE(asked.Text.contains("2.0"));
       kv::testing::OnNextModal([&](QWidget* Box) {
         M.Shoot(Box, "UpdateCheck");
         static_cast<QDialog*>(Box)->reject();
       });
       ui::TQtDialogService(M.Window.get()).MessageDlg(asked.Text, asked.DlgType, asked.Buttons);
     }},
    // The editor's own dialogs, shown by the document view's commands.
    {"document dialogs",
     [](TShots& M) {
       M.Select("Document");
       M.ShowView(TViewKind::Document);
       views::TDocumentView& d = *M.Window->Views().Document();
       QTextCursor c(d.Editor()->Document());
       c.movePosition(QTextCursor::End);
       // KeepAnchor holds one end of the selection at the end of the text while the other moves
       // back.
       c.movePosition(QTextCursor::StartOfWord, QTextCursor::KeepAnchor);
       d.Editor()->SetTextCursor(c);  // the find dialog offers the selected word
       const std::pair<const char*, std::function<void()>> commands[] = {
           {"DocFindDlg", [&] { d.Find(); }},          {"DocFontDlg", [&] { d.ChangeFont(); }},
           {"DocParagraphPropDlg", [&] { d.ParagraphSettings(); }}, {"DocSymbolDlg", [&] { d.CharacterMap(); }},
           {"DocBulletDlg", [&] { d.Bullet(); }},       {"DocTableDlg", [&] { d.AddTable(); }},
           {"DocPagePropDlg", [&] { d.ActPropertiesExecute(); }}};
       for (const auto& [name, command] : commands) {
         // Set by the handler, which runs inside command(). If no dialog appears it stays false
         // and the check below names the command.
         bool shot = false;
         // The name is copied by an init-capture because C++17 does not let a lambda capture a
         // structured binding.
         kv::testing::OnNextModal([&, name = name](QWidget* W) {
           M.Shoot(W, name);
           static_cast<QDialog*>(W)->reject();
           shot = true;
         });
         command();
         EXPECT_TRUE(shot) << name;
       }
     }},
    // The grid's dialogs, shown by the sheet view's commands.
    {"sheet dialogs",
     [](TShots& M) {
       // Fills the grid again, so the dialogs have rows to work on whatever the earlier cases did.
       M.ShowSheet();
       views::TSheetView& s = *M.Window->Views().Sheet();
       const std::pair<const char*, std::function<void()>> commands[] = {
           {"GridFindDialog", [&] { s.Find(); }},         {"GridReplaceDialog", [&] { s.Replace(); }},
           {"GridHTMLSettingsDialog", [&] { s.SaveAsHtml(); }}, {"GridPrintSettingsDialog", [&] { s.PrintSettings(); }},
           {"GridPreviewDialog", [&] { s.Preview(); }}};
       for (const auto& [name, command] : commands) {
         M.Dialogs.AnswerWindow([&, name = name](QDialog& W) { M.Shoot(&W, name), W.reject(); });
         command();
         EXPECT_EQ(M.Dialogs.Unanswered(), 0) << name;
       }
     }},
};

TEST(Screenshots, EveryWindowShowsItsTextWholeAndReadable) {
  for (TLook look : {TLook::Light, TLook::Dark}) {
    SCOPED_TRACE(kv::test::LookName(look));
    kv::testing::TestApp();
    // The palette is set before the window is built, so that the widgets are made under it. Each
    // look gets a window and a collection of its own.
    kv::test::UseDesktopLook(look);
    TShots M(look);
    for (const TCase& c : kCases) {
      SCOPED_TRACE(c.Name);
      c.Run(M);
    }
  }
  // The palette belongs to the whole application, so it is put back for the tests that run after
  // this one.
  kv::test::UseDesktopLook(TLook::Light);
}

// The checks themselves see a squeezed label and button, and black text on a dark base.
TEST(Screenshots, TheChecksSeeClippedAndUnreadableText) {
  kv::testing::TestApp();
  kv::test::UseDesktopLook(TLook::Dark);
  QWidget w;
  w.resize(300, 200);
  auto* squeezed = new QLabel(QStringLiteral("Please wait............."), &w);
  // 20 pixels are too narrow for the text, as they are for the button below.
  squeezed->setGeometry(0, 0, 20, 30);
  auto* button = new QPushButton(QStringLiteral("Cancel"), &w);
  button->setGeometry(0, 40, 20, 30);
  auto* black = new QLabel(QStringLiteral("Black on dark"), &w);
  black->setGeometry(10, 100, 200, 30);
  QPalette p = black->palette();
  // Only the text colour changes; the background stays that of the dark palette.
  p.setColor(QPalette::WindowText, Qt::black);
  black->setPalette(p);
  // The counterpart that must not be reported: it keeps the palette's own text colour and has room
  // for its text.
  auto* fine = new QLabel(QStringLiteral("Light on dark"), &w);
  fine->setGeometry(10, 150, 200, 30);
  const std::vector<std::string> faults = kv::test::Screenshot(&w, "checks", TLook::Dark);
  // An ASSERT, since the lines below index the first three entries. Four widgets give three
  // faults, in the order the widgets were made.
  ASSERT_EQ(faults.size(), 3u) << ::testing::PrintToString(faults);
  EXPECT_NE(faults[0].find("Please wait"), std::string::npos);
  EXPECT_NE(faults[1].find("Cancel"), std::string::npos);
  EXPECT_NE(faults[2].find("\"Black on dark\" in #000000"), std::string::npos);
  kv::test::UseDesktopLook(TLook::Light);
}

}  // namespace
}  // namespace kv::organizer
