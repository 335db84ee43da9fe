// Documents written as RTF and read back are the same documents.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextDocument>

#include "platform/ui/wordprocessor/codec/PageSetup.h"
#include "platform/ui/wordprocessor/codec/RtfReader.h"
#include "platform/ui/wordprocessor/codec/RtfWriter.h"
#include "tests/platform/ui/wordprocessor/DocDump.h"
#include "tests/platform/ui/wordprocessor/GuiApp.h"
#include "tests/platform/ui/wordprocessor/SampleDocs.h"

namespace kv::ui::wp {
namespace {

using testing::Dump;

// Gives a view without copying, so B must outlive it and stay unchanged.
std::string_view View(const QByteArray& B) { return std::string_view(B.constData(), B.size()); }

TEST(RtfRoundTripTest, WrittenDocumentsReadBackUnchanged) {
  testing::GuiApp();
  // Measures are in twips: 12240 by 15840 is 8.5 by 11 inches. ReadPage below starts from the
  // defaults, so these values can reach it only through the file.
  TPageSetup Page;
  Page.PaperWidth = 12240, Page.PaperHeight = 15840, Page.MarginLeft = 1800;
  Page.MarginTop = 720, Page.HeaderY = 360, Page.Landscape = true;
  for (const testing::TSampleDoc& Sample : testing::SampleDocs()) {
    SCOPED_TRACE(Sample.Name);
    QTextDocument Original;
    Sample.Build(Original);
    const QByteArray Rtf = WriteRtf(Original, Page);
    EXPECT_TRUE(Rtf.startsWith("{\\rtf1"));
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // as less than 0x80.
    for (const char C : Rtf) ASSERT_LT(static_cast<unsigned char>(C), 0x80) << "RTF is 7-bit text";
    EXPECT_FALSE(Rtf.contains("\\bin")) << "pictures are hexadecimal";
    QTextDocument Read;
    // Both documents get the same default font before reading, so that a difference in the dumps
    // comes from the trip and not from the starting font.
    Read.setDefaultFont(Original.defaultFont());
    TPageSetup ReadPage;
    ReadRtf(View(Rtf), Read, &ReadPage);
    EXPECT_EQ(Dump(Read), Dump(Original)) << Rtf.toStdString();
    EXPECT_EQ(ReadPage, Page);
    // A second trip changes nothing either: the writer is stable.
    EXPECT_EQ(WriteRtf(Read, ReadPage).toStdString(), Rtf.toStdString());
  }
}

}  // namespace
}  // namespace kv::ui::wp
