// Documents written by our writer, opened and saved again as RTF by another
// word processor (LibreOffice, `soffice --headless`), read back by our reader:
// what the other program keeps of merged cells, cell borders and shading,
// list labels, tab leaders, soft hyphens, headers and footers is what we
// wrote. Skipped where soffice is not installed (it is not needed by CI; the
// fixtures of rtf_fixtures_test cover the reading side there).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <functional>
#include <map>

#include "platform/ui/wordprocessor/codec/DocFormatProperties.h"
#include "platform/ui/wordprocessor/codec/DocPageTexts.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"
#include "platform/ui/wordprocessor/codec/RtfReader.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"
#include "tests/platform/ui/wordprocessor/DocDump.h"
#include "tests/platform/ui/wordprocessor/GuiApp.h"
#include "tests/platform/ui/wordprocessor/SampleDocs.h"
#include "tests/support/TempDir.h"

namespace kv::ui::wp {
namespace {

using testing::BlockOf;

TEST(RtfOfficeRoundTripTest, AnotherWordProcessorKeepsWhatWeWrite) {
  testing::GuiApp();
  const QString Soffice = QStandardPaths::findExecutable("soffice");
  if (Soffice.isEmpty()) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
  struct Case {
    const char* Sample;
    std::function<void(QTextDocument&)> Check;
  };
  const Case Cases[] = {
      {"merged table cells, borders and shading",
       [](QTextDocument& D) {
         QTextTable* T = QTextCursor(D.find("r0c0")).currentTable();
         ASSERT_TRUE(T);
         EXPECT_EQ(T->rows(), 4);
         EXPECT_EQ(T->columns(), 3);
         const auto Span = [&](const char* W) {
           const QTextTableCell C = T->cellAt(D.find(W).selectionStart());
           return QString("%1,%2 %3x%4").arg(C.row()).arg(C.column()).arg(C.rowSpan()).arg(C.columnSpan());
         };
         EXPECT_EQ(Span("r0c0"), "0,0 1x2");
         EXPECT_EQ(Span("r0c2"), "0,2 1x1");
         EXPECT_EQ(Span("r2c0"), "2,0 2x1");
         EXPECT_EQ(Span("r2c1"), "2,1 2x2");
         const auto Cell = [&](const char* W) {
           return testing::DumpCellFormat(*T, T->cellAt(D.find(W).selectionStart())).toStdString();
         };
         EXPECT_EQ(Cell("r1c1"), " b0.0 b1.0/3/#808080 b3.0/1/#ff0000 b1.0/3/#808080");
         EXPECT_EQ(Cell("r1c2"), " b1.0/3/#808080 b1.0/3/#808080 b1.0/3/#808080 b1.0/3/#808080 bg#ffff00");
       }},
      {"list labels",
       [](QTextDocument& D) {
         // The items of each list in order: a) b), 5. 6., – –, (III).
         EXPECT_EQ(testing::ListLabels(D).join(" "), QString::fromUtf8("a) b) 5. 6. \u2013 \u2013 (III)"));
       }},
      {"tab leaders and soft hyphens",
       [](QTextDocument& D) {
         const QTextBlockFormat F = BlockOf(D, "name").blockFormat();
         const QVariantMap Leaders = F.property(kTabLeadersProperty).toMap();
         EXPECT_EQ(Leaders.value("1440").toString(), ".");
         // The other program keeps a leader there but draws hyphens as a thick line.
         EXPECT_FALSE(Leaders.value("2880").toString().isEmpty());
         EXPECT_FALSE(Leaders.contains("4320"));
         EXPECT_TRUE(D.toPlainText().contains(QString("soft") + QChar(0xAD) + "hyphen"));
       }},
      {"headers and footers",
       [](QTextDocument& D) {
         std::map<QString, QString> Texts;
         for (const QTextDocument* T : PageTexts(D)) Texts[T->objectName()] = T->toPlainText();
         EXPECT_EQ(Texts["header"], "Header bold");
         EXPECT_EQ(Texts["footer"], "Footer text");
         EXPECT_EQ(Texts["headerf"], "First page");
         const QList<QTextDocument*> All = PageTexts(D);
         for (QTextDocument* T : All)
           if (T->objectName() == "header") EXPECT_EQ(testing::CharFormatAt(*T, "bold").fontWeight(), QFont::Bold);
       }},
  };
  // All documents in one run of the other program.
  kv::test::TempDir Dir;
  const QString In = QString::fromStdString(Dir / "in"), Out = QString::fromStdString(Dir / "out");
  QDir().mkpath(In);
  QStringList Files;
  std::map<std::string, QString> Texts;
  for (const testing::TSampleDoc& Sample : testing::SampleDocs())
    for (size_t I = 0; I < std::size(Cases); I++)
      if (std::string(Sample.Name) == Cases[I].Sample) {
        QTextDocument Doc;
        Sample.Build(Doc);
        Texts[Sample.Name] = Doc.toPlainText();
        QFile File(QString("%1/%2.rtf").arg(In).arg(I));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(WriteRtf(Doc, TPageSetup()));
        Files << File.fileName();
      }
  ASSERT_EQ(Files.size(), static_cast<qsizetype>(std::size(Cases)));
  QProcess Office;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert("HOME", QString::fromStdString(Dir / "home"));  // a profile of its own
  Office.setProcessEnvironment(Env);
  Office.start(Soffice, QStringList{"--headless", "--norestore", "--convert-to", "rtf", "--outdir", Out} + Files);
  ASSERT_TRUE(Office.waitForFinished(180000)) << "soffice did not finish";
  for (size_t I = 0; I < std::size(Cases); I++) {
    SCOPED_TRACE(Cases[I].Sample);
    QFile File(QString("%1/%2.rtf").arg(Out).arg(I));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Office.readAllStandardError().toStdString();
    const QByteArray Rtf = File.readAll();
    QTextDocument Doc;
    ReadRtf(std::string_view(Rtf.constData(), Rtf.size()), Doc);
    EXPECT_EQ(Doc.toPlainText().trimmed(), Texts[Cases[I].Sample].trimmed());
    Cases[I].Check(Doc);
  }
}

}  // namespace
}  // namespace kv::ui::wp
