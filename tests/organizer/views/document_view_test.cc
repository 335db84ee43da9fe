// The document view over NodeData rows: the text typed, a picture, a table
// and a highlight are stored in Data with the row's post and read back
// after the collection is reopened (plain text, and unrtf's reading of the
// stored RTF); zoom and layout follow TextZoom and TextLayout (null, out of
// range and unknown values included); Clear asks first; Save as PDF prints
// what pdftotext reads back.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

#include "organizer/views/document/DocumentView.h"
#include "platform/ui/wordprocessor/codec/DocFormat.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "tests/organizer/views/ViewTestSupport.h"

namespace kv::organizer::views::test {
namespace {

using kv::testing::OnNextModal;
using kv::ui::TModalResult;
using kv::ui::wp::TDocLayout;

// The view shown in a window of a fixed size.
struct TShownView {
  std::unique_ptr<TDocumentView> View;
  TShownView(TViewFixture& F) : View(std::make_unique<TDocumentView>(*F.C->Form, F.Dialogs)) {
    View->resize(800, 600);
    View->show();
  }
  kv::ui::wp::TDocEditor& E() const { return *View->Editor(); }
};

// What a program outside ours reads of stored RTF.
QString UnrtfText(const std::string& Rtf, const QString& Dir) {
  const QString Path = Dir + "/stored.rtf";
  QFile F(Path);
  EXPECT_TRUE(F.open(QIODevice::WriteOnly));
  F.write(Rtf.data(), qint64(Rtf.size()));
  F.close();
  QProcess P;
  P.start("unrtf", {"--text", "--nopict", Path});
  EXPECT_TRUE(P.waitForFinished(20000));
  // unrtf starts with a comment block of its own.
  QString Out = QString::fromUtf8(P.readAllStandardOutput());
  const qsizetype Rule = Out.indexOf("-----------------\n");
  return Rule >= 0 ? Out.mid(Rule + 18) : Out;
}

QString PngFile(const QString& Dir) {
  QImage Image(40, 20, QImage::Format_RGB32);
  Image.fill(QColor(10, 200, 30));
  const QString Path = Dir + "/green.png";
  EXPECT_TRUE(Image.save(Path, "PNG"));
  return Path;
}

TEST(DocumentView, TypedTextPictureTableAndHighlightAreStoredAndReadBack) {
  TViewFixture F;
  const int64_t Doc = F.C->AddNode("Document");
  const int64_t Other = F.C->AddNode("Document");
  ASSERT_TRUE(F.C->Locate(Doc));
  {
    TShownView S(F);
    S.View->ActiShowmodeExecute();
    S.E().setFocus();
    QTest::keyClicks(S.E().viewport(), "Hello world");
    QTest::keyClick(S.E().viewport(), Qt::Key_Return);
    EXPECT_TRUE(F.C->DSNodeData->Editing()) << "typing edits the row";
    // A picture through the picture dialog, answered by the dialog service.
    F.Dialogs.AnswerOpenFile(PngFile(QString::fromStdString(F.Dir.Path())));
    ASSERT_TRUE(S.View->Act_AddImageExecute());
    QTest::keyClick(S.E().viewport(), Qt::Key_Return);
    // A table of two by three through the table dialog.
    OnNextModal([](QWidget* D) {
      D->findChild<QSpinBox*>("Rows")->setValue(2);
      D->findChild<QSpinBox*>("Columns")->setValue(3);
      static_cast<QDialog*>(D)->accept();
    });
    ASSERT_TRUE(S.View->AddTable());
    QTest::keyClicks(S.E().viewport(), "cell");
    // "world" highlighted.
    QTextCursor C(S.E().Document());
    C.setPosition(6);
    C.setPosition(11, QTextCursor::KeepAnchor);
    S.E().SetTextCursor(C);
    S.View->ActHiglightExecute();
    // Moving to another row posts the text.
    ASSERT_TRUE(F.C->Locate(Other));
    EXPECT_TRUE(S.E().Document()->isEmpty()) << "the other node has no text";
  }
  EXPECT_TRUE(F.C->Errors.empty());
  F.Reopen();
  const std::string Rtf = F.C->Stored(Doc, "Data");
  ASSERT_EQ(Rtf.rfind("{\\rtf", 0), 0u) << Rtf.substr(0, 40);
  EXPECT_NE(Rtf.find("\\pict"), std::string::npos) << "the picture is embedded";
  EXPECT_NE(Rtf.find("\\trowd"), std::string::npos) << "the table is kept";
  const QString Unrtf = UnrtfText(Rtf, QString::fromStdString(F.Dir.Path()));
  EXPECT_TRUE(Unrtf.contains("Hello world")) << Unrtf.toStdString();
  EXPECT_TRUE(Unrtf.contains("cell")) << Unrtf.toStdString();

  ASSERT_TRUE(F.C->Locate(Doc));
  TShownView S(F);
  const QString Plain = S.E().Document()->toPlainText();
  EXPECT_TRUE(Plain.startsWith("Hello world\n")) << Plain.toStdString();
  EXPECT_TRUE(Plain.contains("cell"));
  QTextCursor At(S.E().Document());
  At.setPosition(8);
  EXPECT_EQ(At.charFormat().background().color(), QColor(255, 255, 0));
  bool Picture = false, Table = false;
  for (QTextBlock B = S.E().Document()->begin(); B.isValid(); B = B.next()) {
    for (auto It = B.begin(); !It.atEnd(); ++It) Picture |= It.fragment().charFormat().isImageFormat();
    Table |= QTextCursor(B).currentTable() != nullptr;
  }
  EXPECT_TRUE(Picture);
  EXPECT_TRUE(Table);
}

TEST(DocumentView, ShowModeFollowsTheStoredZoomAndLayout) {
  struct TCase {
    std::optional<int> StoredZoom;
    std::optional<std::string> StoredLayout;
    int Zoom;
    TDocLayout Layout;
  };
  const std::vector<TCase> Cases = {
      {std::nullopt, "Normal", 75, TDocLayout::Normal},  // no zoom stored: 75
      {120, "Layout", 120, TDocLayout::Page},
      {5000, "Normal", kv::ui::wp::TDocEditor::kMaxZoom, TDocLayout::Normal},  // shown within the editor's range
      {-3, "Normal", kv::ui::wp::TDocEditor::kMinZoom, TDocLayout::Normal},
      {100, "Sideways", 100, TDocLayout::Page},  // anything but "Normal" is the page layout
      {100, std::nullopt, 100, TDocLayout::Page},
  };
  TViewFixture F;
  std::vector<int64_t> Nodes;
  for (const TCase& K : Cases) {
    Nodes.push_back(F.C->AddNode("Document"));
    F.C->TblNodeData->Edit();
    if (K.StoredZoom) F.C->TblNodeData->FieldByName("TextZoom").SetAsInteger(*K.StoredZoom);
    if (K.StoredLayout) F.C->TblNodeData->FieldByName("TextLayout").SetAsString(*K.StoredLayout);
    else F.C->TblNodeData->FieldByName("TextLayout").Clear();
    F.C->TblNodeData->Post();
  }
  TShownView S(F);
  for (size_t I = 0; I < Cases.size(); ++I) {
    SCOPED_TRACE(I);
    ASSERT_TRUE(F.C->Locate(Nodes[I]));
    S.View->ActiShowmodeExecute();
    EXPECT_EQ(S.E().Zoom(), Cases[I].Zoom);
    EXPECT_EQ(S.E().Layout(), Cases[I].Layout);
    EXPECT_EQ(S.View->LayoutImageIndex(), Cases[I].Layout == TDocLayout::Normal ? 14 : 13);
    EXPECT_EQ(F.C->TblNodeData->GetState(), TZYRDataSetState::Browse) << "showing changes nothing stored";
  }
  // From the unknown layout, Change Layout goes to "Normal"; the row is
  // left in edit and the value stored with its next post.
  ASSERT_TRUE(F.C->Locate(Nodes[4]));
  S.View->ActiShowmodeExecute();
  S.View->ChangeLayoutExecute();
  EXPECT_EQ(S.E().Layout(), TDocLayout::Normal);
  EXPECT_EQ(S.View->LayoutImageIndex(), 14);
  EXPECT_EQ(F.C->TblNodeData->GetState(), TZYRDataSetState::Edit);
  F.C->TblNodeData->Post();
  EXPECT_EQ(F.C->Text(Nodes[4], "TextLayout"), "Normal");
  S.View->ChangeLayoutExecute();
  F.C->TblNodeData->Post();
  EXPECT_EQ(F.C->Text(Nodes[4], "TextLayout"), "Layout");
  EXPECT_EQ(S.E().Layout(), TDocLayout::Page);
  // The pop-up menu's "Change Layout" is recorded the same way.
  S.E().PopupMenu()->actions()[7]->trigger();
  F.C->TblNodeData->Post();
  EXPECT_EQ(F.C->Text(Nodes[4], "TextLayout"), "Normal");
}

TEST(DocumentView, ZoomIsStoredClampedAndOnlyWhileTheRowIsNotEdited) {
  TViewFixture F;
  const int64_t Doc = F.C->AddNode("Document");
  TShownView S(F);
  ASSERT_TRUE(F.C->Locate(Doc));
  S.View->ActiShowmodeExecute();
  S.View->ZoomIn();
  EXPECT_EQ(S.E().Zoom(), 85);
  EXPECT_EQ(F.C->Text(Doc, "TextZoom"), "85");
  EXPECT_EQ(F.C->TblNodeData->GetState(), TZYRDataSetState::Browse);
  // The editor's range holds: the stored zoom never leaves it.
  for (int I = 0; I < 60; ++I) S.View->ZoomIn();
  EXPECT_EQ(F.C->Text(Doc, "TextZoom"), std::to_string(kv::ui::wp::TDocEditor::kMaxZoom));
  for (int I = 0; I < 60; ++I) S.View->ZoomOut();
  EXPECT_EQ(F.C->Text(Doc, "TextZoom"), std::to_string(kv::ui::wp::TDocEditor::kMinZoom));
  // While the text is being edited, zoom is shown only.
  S.E().setFocus();
  QTest::keyClicks(S.E().viewport(), "typing");
  ASSERT_TRUE(F.C->DSNodeData->Editing());
  S.View->ZoomIn();
  EXPECT_EQ(S.E().Zoom(), kv::ui::wp::TDocEditor::kMinZoom + 10);
  F.C->TblNodeData->Post();
  EXPECT_EQ(F.C->Text(Doc, "TextZoom"), std::to_string(kv::ui::wp::TDocEditor::kMinZoom));
  EXPECT_EQ(QString::fromStdString(F.C->Stored(Doc, "Data")).contains("typing"), true);
}

TEST(DocumentView, HighlightTwiceGivesWhiteAndClearAsksFirst) {
  TViewFixture F;
  const int64_t Doc = F.C->AddNode("Document");
  TShownView S(F);
  ASSERT_TRUE(F.C->Locate(Doc));
  S.E().setFocus();
  QTest::keyClicks(S.E().viewport(), "marked text");
  QTextCursor C(S.E().Document());
  C.setPosition(0);
  C.setPosition(6, QTextCursor::KeepAnchor);
  S.E().SetTextCursor(C);
  S.View->ActHiglightExecute();
  S.View->ActHiglightExecute();
  QTextCursor Probe(S.E().Document());
  Probe.setPosition(3);
  EXPECT_EQ(Probe.charFormat().background().color(), QColor(255, 255, 255)) << "white, not the colour before";
  F.C->TblNodeData->Post();

  F.Dialogs.AnswerMessage(TModalResult::mrNo);
  EXPECT_FALSE(S.View->Clear());
  EXPECT_EQ(S.E().Document()->toPlainText(), "marked text");
  EXPECT_NE(F.C->Stored(Doc, "Data"), "<null>");
  F.Dialogs.AnswerMessage(TModalResult::mrYes);
  EXPECT_TRUE(S.View->Clear());
  EXPECT_TRUE(S.E().Document()->isEmpty());
  EXPECT_EQ(F.C->Stored(Doc, "Data"), "<null>");
  EXPECT_EQ(F.C->TblNodeData->GetState(), TZYRDataSetState::Browse);
  ASSERT_EQ(F.Dialogs.Shown().size(), 2u);
  EXPECT_EQ(F.Dialogs.Shown()[0].Text, "Are you sure you want to clear this document?");
}

TEST(DocumentView, SaveAsPdfPrintsTheText) {
  TViewFixture F;
  F.C->AddNode("Document");
  TShownView S(F);
  S.E().setFocus();
  QTest::keyClicks(S.E().viewport(), "Printed words on paper");
  const QString Pdf = QString::fromStdString(F.Dir.File("doc.pdf"));
  F.Dialogs.AnswerSaveFile(Pdf);
  ASSERT_TRUE(S.View->SaveAsPdf());
  QProcess P;
  P.start("pdftotext", {Pdf, "-"});
  ASSERT_TRUE(P.waitForFinished(20000));
  EXPECT_TRUE(QString::fromUtf8(P.readAllStandardOutput()).contains("Printed words on paper"));
  // A file that cannot be written is reported.
  F.Dialogs.AnswerSaveFile("/nonexistent/folder/doc.pdf");
  F.Dialogs.AnswerMessage(TModalResult::mrOk);
  EXPECT_FALSE(S.View->SaveAsPdf());
  EXPECT_EQ(F.Dialogs.Shown().back().Text, "Cannot Create /nonexistent/folder/doc.pdf");
}

}  // namespace
}  // namespace kv::organizer::views::test
