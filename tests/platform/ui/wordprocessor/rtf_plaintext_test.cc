// Plain text for search: the streaming converter and the recognition of the stored form.
#include <gtest/gtest.h>

#include <QTextDocument>
#include <string>

#include "platform/ui/wordprocessor/codec/DocFormat.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfPlainText.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"
#include "tests/platform/ui/wordprocessor/GuiApp.h"
#include "tests/platform/ui/wordprocessor/SampleDocs.h"

namespace kv::ui::wp {
namespace {

// The converter gives the document's own text: paragraphs end with "\n",
// cells with "\t", and pictures give nothing, whatever size the pieces fed.
TEST(RtfPlainTextTest, ConverterGivesTheDocumentTextInAnyPieces) {
  // QTextDocument needs a QGuiApplication for its fonts, so this comes before the first document
  // is built.
  testing::GuiApp();
  for (const testing::TSampleDoc& Sample : testing::SampleDocs()) {
    SCOPED_TRACE(Sample.Name);
    QTextDocument Doc;
    Sample.Build(Doc);
    const QByteArray Rtf = WriteRtf(Doc, TPageSetup());
    // All only points into Rtf, which must stay alive and unchanged while the pieces below are cut
    // from it.
    const std::string_view All(Rtf.constData(), Rtf.size());
    const QString Whole = RtfToPlainText(All);
    // Only the comparison with the document's own text is left out for these samples. They still
    // go through the feeding in pieces below.
    if (std::string(Sample.Name).find("table") == std::string::npos &&
        std::string(Sample.Name) != "lists") {
      QString Want = Doc.toRawText();
      Want.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
      Want.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
      Want.remove(QChar(QChar::ObjectReplacementCharacter));
      Want.remove(QChar(0xAD));  // soft hyphens: words are searched whole
      // Qt puts separators between paragraphs, while the converter ends each one, the last
      // included: two paragraphs "a" and "b" give "a\nb\n".
      EXPECT_EQ(Whole, Want + "\n");
    }
    // A piece of 1 cuts every control word and hex escape apart, and the odd sizes cut at shifting
    // places, so the converter has to carry its state from one Feed to the next. The last piece
    // may be shorter, as substr stops at the end.
    for (const size_t Piece : {1, 2, 3, 7, 64}) {
      TRtfTextConverter Converter;
      for (size_t At = 0; At < All.size(); At += Piece) Converter.Feed(All.substr(At, Piece));
      EXPECT_EQ(Converter.Finish(), Whole) << "pieces of " << Piece;
    }
  }
  // Each \cell gives a tab and \row the line end, so "b" is followed by both. No \par follows
  // "after", so nothing ends it.
  EXPECT_EQ(RtfToPlainText("{\\rtf1\\trowd\\cellx9\\cellx99\\intbl a\\cell b\\cell\\row after}"),
            "a\tb\t\nafter");
}

TEST(RtfPlainTextTest, StoredFormIsRecognisedFromItsStart) {
  testing::GuiApp();
  struct Case {
    const char* Name;
    std::string Data;
    TDocFormat Format;
    QString Text;
  };
  // RTF counts only at the start, after an optional BOM and blanks; further on it is plain text.
  // "caf\xE9" is not valid UTF-8 and so is read as 8-bit text. The UTF-16 case gives its length, 6
  // bytes, because a bare literal would end at its first zero byte.
  const Case Cases[] = {
      {"rtf", "{\\rtf1 Hi\\par}", TDocFormat::Rtf, "Hi\n"},
      {"rtf after BOM and blanks", "\xEF\xBB\xBF \r\n{\\rtf1 Hi}", TDocFormat::Rtf, "Hi"},
      {"html document", "<!DOCTYPE html><html><body><p>Hi <b>there</b></p></body></html>", TDocFormat::Html, "Hi there"},
      {"html fragment", "  <P>Hi</P>", TDocFormat::Html, "Hi"},
      {"plain utf-8", "caf\xC3\xA9 {\\rtf1 not at the start}", TDocFormat::PlainText,
       QString::fromUtf8("caf\xC3\xA9 {\\rtf1 not at the start}")},
      {"plain 8-bit", "caf\xE9", TDocFormat::PlainText, QString::fromUtf8("caf\xC3\xA9")},
      {"plain utf-16", std::string("\xFF\xFEH\0i\0", 6), TDocFormat::PlainText, "Hi"},
      {"text that starts with <", "<3 you", TDocFormat::PlainText, "<3 you"},
      {"empty", "", TDocFormat::PlainText, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(DetectDocFormat(C.Data), C.Format);
    EXPECT_EQ(DocumentPlainText(C.Data), C.Text);
    QTextDocument Doc;
    TPageSetup Page;
    // A marker value: none of the inputs sets a margin, so LoadDocument has to put the default
    // back for the last check to hold.
    Page.MarginLeft = 1;
    LoadDocument(C.Data, Doc, &Page);
    QString Want = C.Text;
    while (Want.endsWith('\n')) Want.chop(1);
    EXPECT_EQ(Doc.toPlainText(), Want);
    EXPECT_EQ(Page.MarginLeft, TPageSetup().MarginLeft);
  }
}

}  // namespace
}  // namespace kv::ui::wp
