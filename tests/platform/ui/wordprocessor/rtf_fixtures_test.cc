// RTF written by another word processor (fixtures made once by
// tools/make_wordprocessor_fixtures.sh) reads into the expected text and formats.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <functional>

#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/RtfPlainText.h"
#include "platform/ui/wordprocessor/codec/RtfReader.h"
#include "tests/platform/ui/wordprocessor/DocDump.h"
#include "tests/platform/ui/wordprocessor/GuiApp.h"

namespace kv::ui::wp {
namespace {

using testing::CharFormatAt;

QTextBlock BlockOf(QTextDocument& Doc, const QString& Word) { return Doc.find(Word).block(); }

constexpr double kCm = 96 / 2.54;

TEST(RtfFixturesTest, ForeignDocumentsReadAsWritten) {
  testing::GuiApp();
  struct Case {
    const char* File;
    QString Text;
    std::function<void(QTextDocument&)> Check;
  };
  const Case Cases[] = {
      {"lo_formats.rtf", "plain bold italic under strike big serif red marked xup ydown",
       [](QTextDocument& D) {
         EXPECT_EQ(CharFormatAt(D, "bold").fontWeight(), QFont::Bold);
         EXPECT_TRUE(CharFormatAt(D, "italic").fontItalic());
         EXPECT_TRUE(CharFormatAt(D, "under").fontUnderline());
         EXPECT_TRUE(CharFormatAt(D, "strike").fontStrikeOut());
         EXPECT_EQ(CharFormatAt(D, "big").fontPointSize(), 20);
         EXPECT_EQ(CharFormatAt(D, "serif").fontFamilies().toStringList().value(0), "DejaVu Serif");
         EXPECT_EQ(CharFormatAt(D, "red").foreground().color(), QColor(255, 0, 0));
         EXPECT_EQ(CharFormatAt(D, "marked").background().color(), QColor(255, 255, 0));
         EXPECT_EQ(CharFormatAt(D, "up").verticalAlignment(), QTextCharFormat::AlignSuperScript);
         EXPECT_EQ(CharFormatAt(D, "down").verticalAlignment(), QTextCharFormat::AlignSubScript);
         EXPECT_FALSE(CharFormatAt(D, "plain").fontItalic());
       }},
      {"lo_paragraphs.rtf", "centred\nright\njustified\nindented",
       [](QTextDocument& D) {
         const auto Align = [&](const char* W) { return BlockOf(D, W).blockFormat().alignment() & Qt::AlignHorizontal_Mask; };
         EXPECT_EQ(Align("centred"), Qt::AlignHCenter);
         EXPECT_EQ(Align("right"), Qt::AlignRight);
         EXPECT_EQ(Align("justified"), Qt::AlignJustify);
         const QTextBlockFormat F = BlockOf(D, "indented").blockFormat();
         EXPECT_NEAR(F.leftMargin(), 2 * kCm, 1);
         EXPECT_NEAR(F.textIndent(), -kCm, 1);
         EXPECT_NEAR(F.topMargin(), 16, 1);
         EXPECT_NEAR(F.bottomMargin(), 8, 1);
       }},
      {"lo_lists.rtf", "disc one\ndisc two\nnumber one\nnumber two\nletter one\nroman one",
       [](QTextDocument& D) {
         const auto List = [&](const char* W) { return BlockOf(D, W).textList(); };
         ASSERT_TRUE(List("disc one") && List("number two") && List("letter one") && List("roman one"));
         EXPECT_EQ(List("disc one"), List("disc two"));
         EXPECT_EQ(List("disc one")->format().style(), QTextListFormat::ListDisc);
         EXPECT_EQ(List("number one")->format().style(), QTextListFormat::ListDecimal);
         EXPECT_EQ(List("number two")->itemText(BlockOf(D, "number two")), "2.");
         EXPECT_EQ(List("letter one")->format().style(), QTextListFormat::ListLowerAlpha);
         EXPECT_EQ(List("roman one")->format().style(), QTextListFormat::ListUpperRoman);
       }},
      {"lo_tables.rtf", "\na1\nb1\na2\nb2 first\nb2 second\nafter",  // a table follows a block in Qt
       [](QTextDocument& D) {
         QTextTable* T = QTextCursor(D.find("b1")).currentTable();
         ASSERT_TRUE(T);
         EXPECT_EQ(T->rows(), 2);
         EXPECT_EQ(T->columns(), 2);
         EXPECT_EQ(QTextCursor(D.find("b2 second")).currentTable(), T);
         EXPECT_EQ(T->cellAt(QTextCursor(D.find("b2 second")).position()).column(), 1);
         EXPECT_FALSE(QTextCursor(D.find("after")).currentTable());
         EXPECT_GT(T->format().border(), 0);
         const auto W = T->format().columnWidthConstraints();
         ASSERT_EQ(W.size(), 2);
         EXPECT_GT(W[1].rawValue(), W[0].rawValue());
       }},
      {"lo_links.rtf", "see the site now",
       [](QTextDocument& D) {
         EXPECT_EQ(CharFormatAt(D, "site").anchorHref(), "https://example.org/page");
         EXPECT_FALSE(CharFormatAt(D, "now").isAnchor());
       }},
      {"lo_pictures.rtf", QString("png ") + QChar(QChar::ObjectReplacementCharacter),
       [](QTextDocument& D) {
         QTextCursor C(&D);
         C.setPosition(5);
         ASSERT_TRUE(C.charFormat().isImageFormat());
         const QTextImageFormat F = C.charFormat().toImageFormat();
         EXPECT_NEAR(F.width(), 40, 0.5);
         EXPECT_NEAR(F.height(), 20, 0.5);
         const TPictureData P = PictureData(D, F);
         EXPECT_EQ(P.Kind, "pngblip");
         const QImage Image = QImage::fromData(P.Bytes);
         ASSERT_EQ(Image.size(), QSize(4, 2));
         EXPECT_EQ(Image.pixelColor(0, 0), QColor(255, 0, 0));
         EXPECT_EQ(Image.pixelColor(3, 1), QColor(0, 0, 255));
       }},
      {"lo_unicode.rtf",
       QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xd0\x96 \xe4\xb8\xad \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x94 dash\n"
                         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80"),
       [](QTextDocument&) {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.File);
    QFile File(QString(KV_TEST_DATA) + "/" + C.File);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Rtf = File.readAll();
    QTextDocument Doc;
    ReadRtf(std::string_view(Rtf.constData(), Rtf.size()), Doc);
    EXPECT_EQ(Doc.toPlainText(), C.Text);
    C.Check(Doc);
    // The search's converter finds the same words.
    const QString Plain = RtfToPlainText(std::string_view(Rtf.constData(), Rtf.size()));
    for (const QString& Word : QString(C.Text).remove(QChar(QChar::ObjectReplacementCharacter)).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
      EXPECT_TRUE(Plain.contains(Word)) << Word.toStdString();
  }
}

}  // namespace
}  // namespace kv::ui::wp
