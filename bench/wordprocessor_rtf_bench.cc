// libs: kv_wordprocessor_codec
// The word processor's RTF codec: reading and writing a 1 MB document with
// pictures, and RTF to plain text over 1,000 stored documents of 50 KB (the
// search's content scan, which must stay under a second), beside unrtf doing
// the same conversion of one document.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <string>
#include <vector>

#include "platform/ui/wordprocessor/codec/DocPictures.h"
#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfPlainText.h"
#include "platform/ui/wordprocessor/codec/RtfReader.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"

namespace {

using namespace kv::ui::wp;

// The static's initializer creates the application on the first call only, and it stays alive
// until the process ends. Building documents with fonts and images needs it, so the document
// makers call this first.
void EnsureApp() {
  static QGuiApplication* App = [] {
    // Qt picks its platform plugin while the application is constructed, so this must be set
    // before that; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps using argc and argv after its constructor returns, so they are static
    // to outlive this lambda.
    static int Argc = 1;
    static char Name[] = "wordprocessor_rtf_bench";
    static char* Argv[] = {Name, nullptr};
    return new QGuiApplication(Argc, Argv);
  }();
  (void)App;
}

// Seed changes the red and green patterns. MakeRtf passes its running paragraph number, so the
// pictures in one document are not all the same.
QByteArray Png(int Seed) {
  QImage Image(160, 120, QImage::Format_RGB32);
  for (int Y = 0; Y < Image.height(); Y++)
    for (int X = 0; X < Image.width(); X++)
      Image.setPixel(X, Y, qRgb((X * Seed) & 255, (Y * 7 + Seed) & 255, (X ^ Y) & 255));
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, "PNG");
  return Bytes;
}

// Formatted paragraphs, a table and pictures until the RTF reaches Bytes.
QByteArray MakeRtf(int Bytes, int Seed, bool Pictures) {
  QTextDocument Doc;
  QTextCursor C(&Doc);
  QTextCharFormat Bold, Red;
  Bold.setFontWeight(QFont::Bold);
  Red.setForeground(QColor(200, 0, 0));
  int Paragraph = 0;
  QByteArray Rtf;
  // The size is known only after writing the whole document, so it is tested once per block of 40
  // paragraphs, a table and an optional picture. Bytes is therefore a minimum, and the result can
  // pass it by up to a block.
  while (Rtf.size() < Bytes) {
    for (int I = 0; I < 40; I++, Paragraph++) {
      C.insertText(QStringLiteral("Paragraph %1 of document %2 holds ").arg(Paragraph).arg(Seed));
      C.insertText(QStringLiteral("budget figures"), Bold);
      C.insertText(QStringLiteral(" for 2004 and caf\u00e9 notes, "));
      C.insertText(QStringLiteral("marked red"), Red);
      C.insertText(QStringLiteral(" with some more plain words to make a line of ordinary length."));
      C.insertBlock();
    }
    QTextTable* T = C.insertTable(3, 3);
    for (int R = 0; R < 3; R++)
      for (int K = 0; K < 3; K++) T->cellAt(R, K).firstCursorPosition().insertText(QStringLiteral("cell %1").arg(R * 3 + K));
    // insertTable leaves the cursor in the first cell; without this move the picture and the
    // following paragraphs would land inside the table.
    C.movePosition(QTextCursor::End);
    if (Pictures) C.insertImage(AddPicture(Doc, Png(Paragraph), QStringLiteral("pngblip")));
    C.insertBlock();
    Rtf = WriteRtf(Doc, TPageSetup());
  }
  return Rtf;
}

const QByteArray& BigDocument() {
  // The comma operator makes the application exist before MakeRtf builds its document.
  static const QByteArray Rtf = (EnsureApp(), MakeRtf(1 << 20, 1, true));
  return Rtf;
}

const std::vector<QByteArray>& StoredDocuments() {
  static const std::vector<QByteArray> Docs = [] {
    EnsureApp();
    std::vector<QByteArray> All;
    const QByteArray Base = MakeRtf(50 << 10, 2, false);
    for (int I = 0; I < 1000; I++) {
      QByteArray D = Base;
      // Inserting before the last closing brace keeps the extra paragraph inside the RTF group. It
      // also detaches D from Base, so each document has a buffer of its own to scan.
      D.insert(D.lastIndexOf('}'), QByteArray("\\par document ") + QByteArray::number(I));
      All.push_back(D);
    }
    return All;
  }();
  return Docs;
}

void BM_ReadRtf1MB(benchmark::State& State) {
  const QByteArray& Rtf = BigDocument();
  for (auto _ : State) {
    // Each pass reads into a new document, so making and destroying it is part of the measured
    // time.
    QTextDocument Doc;
    ReadRtf(std::string_view(Rtf.constData(), Rtf.size()), Doc);
    benchmark::DoNotOptimize(Doc.characterCount());
  }
  State.SetBytesProcessed(State.iterations() * Rtf.size());
}
BENCHMARK(BM_ReadRtf1MB)->Unit(benchmark::kMillisecond);

void BM_WriteRtf1MB(benchmark::State& State) {
  const QByteArray& Rtf = BigDocument();
  QTextDocument Doc;
  // Parsing comes before the loop, so only writing is timed. The byte rate counts this source RTF,
  // not the output.
  ReadRtf(std::string_view(Rtf.constData(), Rtf.size()), Doc);
  for (auto _ : State) benchmark::DoNotOptimize(WriteRtf(Doc, TPageSetup()).size());
  State.SetBytesProcessed(State.iterations() * Rtf.size());
}
BENCHMARK(BM_WriteRtf1MB)->Unit(benchmark::kMillisecond);

// The search's content scan: every stored document to plain text.
void BM_PlainText1000Documents50KB(benchmark::State& State) {
  const auto& Docs = StoredDocuments();
  int64_t Bytes = 0;
  // Lengths vary with the appended number, one digit for 0 but three for 999, so the sizes are
  // added up.
  for (const QByteArray& D : Docs) Bytes += D.size();
  for (auto _ : State)
    for (const QByteArray& D : Docs)
      benchmark::DoNotOptimize(RtfToPlainText(std::string_view(D.constData(), D.size())).size());
  State.SetBytesProcessed(State.iterations() * Bytes);
}
BENCHMARK(BM_PlainText1000Documents50KB)->Unit(benchmark::kMillisecond);

// One 50 KB document, ours and unrtf's (unrtf's figure includes starting the process).
void BM_PlainText50KB(benchmark::State& State) {
  // This is the document the unrtf benchmark converts too. Fetching it before the loop keeps the
  // building of all 1,000 out of the timing.
  const QByteArray& D = StoredDocuments().front();
  for (auto _ : State) benchmark::DoNotOptimize(RtfToPlainText(std::string_view(D.constData(), D.size())).size());
  State.SetBytesProcessed(State.iterations() * D.size());
}
BENCHMARK(BM_PlainText50KB)->Unit(benchmark::kMicrosecond);

void BM_PlainText50KB_Unrtf(benchmark::State& State) {
  if (QStandardPaths::findExecutable("unrtf").isEmpty()) {
    State.SkipWithError("unrtf is not installed");
    // SkipWithError does not leave the function, so the return is needed.
    return;
  }
  QTemporaryDir Dir;
  const QString Path = Dir.filePath("doc.rtf");
  QFile File(Path);
  File.open(QIODevice::WriteOnly);
  File.write(StoredDocuments().front());
  // Closing flushes the buffered bytes, so the child process can read the complete document.
  File.close();
  for (auto _ : State) {
    QProcess Unrtf;
    Unrtf.start("unrtf", {"--text", "--nopict", Path});
    // The wait is in milliseconds, at most 30 seconds for each conversion.
    Unrtf.waitForFinished(30000);
    benchmark::DoNotOptimize(Unrtf.readAllStandardOutput().size());
  }
  State.SetBytesProcessed(State.iterations() * StoredDocuments().front().size());
}
BENCHMARK(BM_PlainText50KB_Unrtf)->Unit(benchmark::kMicrosecond);

}  // namespace
