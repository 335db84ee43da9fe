// The RTF reader, writer and plain-text converter on arbitrary bytes: no
// crash, no hang, bounded memory; the converter gives the same text whether
// fed whole or in pieces, and what the writer makes of the document is
// 7-bit RTF that reads again.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfPlainText.h"
#include "platform/ui/wordprocessor/codec/RtfReader.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication App(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kv::ui::wp;
  const std::string_view Input(reinterpret_cast<const char*>(data), size);
  const QString Whole = RtfToPlainText(Input);
  TRtfTextConverter Pieces;
  const size_t Step = size % 7 + 1;
  for (size_t At = 0; At < size; At += Step) Pieces.Feed(Input.substr(At, Step));
  if (Pieces.Finish() != Whole) abort();

  QTextDocument Doc;
  TPageSetup Page;
  ReadRtf(Input, Doc, &Page);
  const QByteArray Rtf = WriteRtf(Doc, Page);
  for (const char C : Rtf)
    if (static_cast<unsigned char>(C) >= 0x80) abort();
  QTextDocument Again;
  ReadRtf(std::string_view(Rtf.constData(), Rtf.size()), Again);
  return 0;
}
