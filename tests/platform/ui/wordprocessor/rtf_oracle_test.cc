// What our writer produces, read by an independent RTF reader (unrtf).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>

#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"
#include "tests/platform/ui/wordprocessor/DocDump.h"
#include "tests/platform/ui/wordprocessor/GuiApp.h"
#include "tests/platform/ui/wordprocessor/SampleDocs.h"
#include "tests/support/TempDir.h"

namespace kv::ui::wp {
namespace {

// unrtf's HTML rendering of Doc written as RTF, read back into a document.
bool ThroughUnrtf(const QTextDocument& Doc, QTextDocument& Out, QString& Html) {
  kv::test::TempDir Dir;
  const QString Path = QString::fromStdString(Dir / "doc.rtf");
  QFile File(Path);
  if (!File.open(QIODevice::WriteOnly)) return false;
  File.write(WriteRtf(Doc, TPageSetup()));
  // Closing flushes QFile's buffer. Without it unrtf could find a file that is short or still
  // empty, as File would otherwise close only when the function returns.
  File.close();
  QProcess Unrtf;
  Unrtf.start("unrtf", {"--html", "--nopict", Path});
  // waitForFinished also gives false when the program never started, and after 30 seconds. The
  // exit code is asked for only after that, as it means something only for a process that has
  // ended. A false return leaves Out and Html as they were.
  if (!Unrtf.waitForFinished(30000) || Unrtf.exitCode() != 0) return false;
  Html = QString::fromUtf8(Unrtf.readAllStandardOutput());
  Out.setHtml(Html);
  return true;
}

// Trims the ends and turns each run of white space into one blank, so "a  b\nc\n" becomes "a b c".
// Paragraph ends vanish too: a comparison made through this checks the words and their order, not
// where paragraphs break.
QString Simplified(QString S) {
  S.replace(QChar(QChar::Nbsp), ' ');
  return S.simplified();
}

using testing::CharFormatAt;

TEST(RtfOracleTest, UnrtfReadsOurTextAndFormats) {
  testing::GuiApp();
  if (QStandardPaths::findExecutable("unrtf").isEmpty()) GTEST_SKIP() << "unrtf is not installed";
  for (const testing::TSampleDoc& Sample : testing::SampleDocs()) {
    const std::string Name = Sample.Name;
    // These names, like those tested below, must match the sample names exactly. A sample that is
    // renamed drops out of its branch and meets the full text comparison instead.
    if (Name == "empty" || Name == "lists" || Name == "list labels" || Name == "pictures") continue;
    SCOPED_TRACE(Name);
    QTextDocument Doc, Seen;
    Sample.Build(Doc);
    QString Html;
    ASSERT_TRUE(ThroughUnrtf(Doc, Seen, Html));
    QString Want = Doc.toPlainText().remove(QChar(0xAD));  // soft hyphens show at line ends only
    // The substring also takes in longer names such as "merged table cells, borders and shading".
    if (Name == "tables" || Name.find("table cells") != std::string::npos) {
      // unrtf lays cells out as HTML cells; compare words only.
      for (const QString& Word : Want.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        EXPECT_TRUE(Seen.toPlainText().contains(Word)) << Word.toStdString();
      EXPECT_TRUE(Html.contains("<table")) << Html.toStdString();
      continue;
    }
    if (Name == "hyperlinks") {
      // The address is looked for in the raw HTML, with its & as such and not as an entity.
      EXPECT_TRUE(Html.contains("https://example.org/a?b=c&d")) << Html.toStdString();
      continue;  // unrtf shows its own word for a link's text
    }
    EXPECT_EQ(Simplified(Seen.toPlainText()), Simplified(Want)) << Html.toStdString();
    if (Name == "character formats") {
      EXPECT_EQ(CharFormatAt(Seen, "bold").fontWeight(), QFont::Bold);
      EXPECT_TRUE(CharFormatAt(Seen, "italic").fontItalic());
      EXPECT_TRUE(CharFormatAt(Seen, "under").fontUnderline());
      EXPECT_TRUE(CharFormatAt(Seen, "strike").fontStrikeOut());
      EXPECT_EQ(CharFormatAt(Seen, "red").foreground().color(), QColor(255, 0, 0));
      EXPECT_EQ(CharFormatAt(Seen, "marked").background().color(), QColor(255, 255, 0));
      EXPECT_EQ(CharFormatAt(Seen, "big").fontPointSize(), 17);
      EXPECT_EQ(CharFormatAt(Seen, "up").verticalAlignment(), QTextCharFormat::AlignSuperScript);
    }
    if (Name == "paragraph formats") {
      // Blocks count from 0, so this is the third paragraph. The mask drops the vertical flags,
      // which would otherwise spoil the comparison.
      EXPECT_EQ(Seen.findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                Qt::AlignHCenter)
          << Html.toStdString();
    }
  }
}

}  // namespace
}  // namespace kv::ui::wp
