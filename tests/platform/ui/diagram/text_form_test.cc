// The diagram text form: round trips of every kind of content, the older
// version, and damaged or hostile texts that must fail cleanly.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "platform/ui/diagram/model/TextForm.h"

namespace kv::ui::diagram {
namespace {

// Checks that diagrams survive being written as text and read back, that a version 1 text still
// loads, and that broken texts end in EDiagramError. Small builders make pictures, blocks and
// links, and RoundTrips combines them into named diagrams that are written, read and written
// again. The byte-change test borrows one of those diagrams by its position in the list. The
// damage test works mostly from hand-written JSON, with a forged PNG header for the picture size
// limit.
QByteArray PngOf(int W, int H, QColor Color) {
  QImage Image(W, H, QImage::Format_ARGB32);
  Image.fill(Color);
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, "PNG");
  return Bytes;
}

TDiagramBlock Block(TItemId Id, TBlockShape Shape, QString Text = {}) {
  TDiagramBlock B;
  B.Id = Id;
  B.Shape = Shape;
  // The corner follows from the id, so id 2 lands at (21, 40.5). Halves and quarters are exact in
  // binary, which lets the round trip compare coordinates for equality.
  B.Rect = QRectF(10.5 * Id, 20.25 * Id, 80, 40);
  B.Text = std::move(Text);
  return B;
}

// Joins link point 1 of the From block to link point 0 of the To block, so From must be a shape
// that has a second link point, or the reader refuses the text.
TDiagramLink Link(TItemId Id, TItemId From, TItemId To, TArrowShape A1, TArrowShape A2,
                  TLinkKind Kind = TLinkKind::Straight) {
  TDiagramLink L;
  L.Id = Id;
  L.Kind = Kind;
  L.Source = {From, 1, A1};
  L.Target = {To, 0, A2};
  return L;
}

struct TRoundTrip {
  const char* Name;
  TDiagram Diagram;
};

// The order of the entries matters: FlippedAndCutTextsNeverEscape takes entry 2, the arrows and
// link kinds, and needs it to have a block.
std::vector<TRoundTrip> RoundTrips() {
  std::vector<TRoundTrip> R;
  R.push_back({"empty", {}});

  TDiagram Shapes;  // every shape of every category
  TItemId Id = 1;
  for (const QString& Category : DiagramCategories())
    for (TBlockShape S : ShapesOfCategory(Category))
      if (Category != kAllCategory) Shapes.Blocks.push_back(Block(Id++, S, Category));
  R.push_back({"every shape", Shapes});

  TDiagram Arrows;  // every arrow at both ends, every link kind
  Arrows.Blocks = {Block(1, TBlockShape::Process), Block(2, TBlockShape::Decision)};
  // Blocks and links share one range of ids, and the blocks hold 1 and 2.
  Id = 3;
  for (const TArrowInfo& A : AllArrowShapes())
    for (const TLinkKindInfo& K : AllLinkKinds()) {
      // As Id grows from 3, the target arrow runs through entries 3, 4, 5, 0, 1, 2 and round
      // again, so the list must have at least six entries. Id is read here before the next
      // statement raises it.
      const TArrowShape Other = AllArrowShapes()[size_t(Id) % 6].Shape;
      Arrows.Links.push_back(Link(Id++, 1, 2, A.Shape, Other, K.Kind));
    }
  R.push_back({"arrows and link kinds", Arrows});

  TDiagram Styles;
  TDiagramBlock S1 = Block(1, TBlockShape::RoundRect, "styled");
  S1.Style.LineColor = QColor(12, 34, 56);
  S1.Style.ShapeColor = QColor(200, 100, 50, 128);  // translucent
  S1.Style.GradientColor = QColor(0, 0, 255);
  S1.Style.Shadow = true;
  S1.Style.LineWidth = 2.5;
  S1.Style.Font = {"DejaVu Serif", 13.5, true, true, true, QColor(255, 0, 0)};
  TDiagramBlock S2 = Block(2, TBlockShape::Ellipse);
  S2.Style.GradientColor = QColor(0, 0, 0, 0);
  TDiagramLink L = Link(3, 1, 2, TArrowShape::Diamond, TArrowShape::SolidArrow, TLinkKind::Side);
  L.LineColor = QColor(1, 2, 3, 4);
  // Zero must read back, while the damage test expects -1 to be refused.
  L.LineWidth = 0;
  Styles.Blocks = {S1, S2};
  Styles.Links = {L};
  R.push_back({"styles", Styles});

  TDiagram Texts;  // text that looks like the form itself, quotes, lines, non-Latin
  // The first text repeats the header line, which must stay plain content inside a block. The
  // second mixes CR LF with lone LF, and neither may be turned into the other. The third has a
  // character that is four bytes in UTF-8 and a surrogate pair in QString.
  Texts.Blocks = {Block(1, TBlockShape::Text, "KelvorinDiagram 2\n{\"blocks\": [\"x\"]}"),
                  Block(2, TBlockShape::Document, "line 1\r\nline 2\n\n\ttabbed \\ \"q\""),
                  Block(3, TBlockShape::Star, QString::fromUtf8("Grüße 日本 \xF0\x9F\x98\x80")),
                  Block(4, TBlockShape::Process, QString(5000, QChar('x')))};
  R.push_back({"texts", Texts});

  TDiagram Pictures;
  TDiagramBlock P1 = Block(7, TBlockShape::Rectangle, "with picture");
  P1.Picture = PngOf(16, 9, QColor(10, 200, 30));
  TDiagramBlock P2 = Block(3, TBlockShape::Ellipse);
  P2.Picture = PngOf(1, 1, Qt::transparent);
  Pictures.Blocks = {P1, P2};  // drawing order differs from id order
  Pictures.Links = {Link(9, 7, 3, TArrowShape::Ellipse, TArrowShape::Rectangle, TLinkKind::Curve)};
  R.push_back({"pictures and order", Pictures});
  return R;
}

TEST(DiagramTextFormTest, RoundTripsKeepEverything) {
  for (const TRoundTrip& C : RoundTrips()) {
    SCOPED_TRACE(C.Name);
    const QByteArray Text = WriteDiagramText(C.Diagram);
    ASSERT_TRUE(Text.startsWith("KelvorinDiagram 2\n")) << Text.left(40).toStdString();
    TDiagram Back;
    ASSERT_NO_THROW(Back = ReadDiagramText(Text));
    EXPECT_EQ(Back, C.Diagram);
    EXPECT_EQ(WriteDiagramText(Back), Text);  // writing is stable
  }
}

// Version 1 calls the block colour "fill". The keys shadow, shapeColor and kind carry values
// unlike the defaults here, so taking any of them by mistake would show.
TEST(DiagramTextFormTest, OlderVersionStillReads) {
  const QByteArray V1 = R"(KelvorinDiagram 1
{
  "blocks": [
    {"id": 1, "shape": "decision", "x": 5, "y": 6, "width": 70, "height": 30,
     "text": "old", "fill": "#ffee00", "lineColor": "#123456",
     "font": {"family": "DejaVu Sans", "size": 12, "bold": true}},
    {"id": 2, "shape": "rectangle", "x": 100, "y": 6, "width": 70, "height": 30,
     "shadow": true, "shapeColor": "#ff0000"}
  ],
  "links": [{"id": 3, "source": {"block": 1, "point": 1, "arrow": "solidArrow"},
             "target": {"block": 2, "point": 3}, "kind": "curve"}]
})";
  const TDiagram D = ReadDiagramText(V1);
  ASSERT_EQ(D.Blocks.size(), 2u);
  EXPECT_EQ(D.Blocks[0].Shape, TBlockShape::Decision);
  EXPECT_EQ(D.Blocks[0].Rect, QRectF(5, 6, 70, 30));
  EXPECT_EQ(D.Blocks[0].Style.ShapeColor, QColor(0xff, 0xee, 0x00));
  EXPECT_EQ(D.Blocks[0].Style.LineColor, QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(D.Blocks[0].Style.Font.PointSize, 12);
  EXPECT_TRUE(D.Blocks[0].Style.Font.Bold);
  // Keys that version 1 never had are not taken from a version 1 text.
  EXPECT_FALSE(D.Blocks[1].Style.Shadow);
  EXPECT_EQ(D.Blocks[1].Style.ShapeColor, QColor(Qt::white));
  ASSERT_EQ(D.Links.size(), 1u);
  EXPECT_EQ(D.Links[0].Kind, TLinkKind::Straight);
  EXPECT_EQ(D.Links[0].Source.Arrow, TArrowShape::SolidArrow);
  EXPECT_EQ(D.Links[0].Target.Arrow, TArrowShape::None);
  EXPECT_EQ(D.Links[0].Target.Point, 3);
  // Saving again gives the current version, which reads back the same.
  EXPECT_EQ(ReadDiagramText(WriteDiagramText(D)), D);
}

// Bitwise CRC-32 as PNG uses it: start from all ones, take each byte low bit first, invert at the
// end.
quint32 Crc32(QByteArrayView Bytes) {
  quint32 C = 0xFFFFFFFF;
  for (char Ch : Bytes) {
    C ^= quint8(Ch);
    // 0u - (C & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is mixed
    // in only when a one is shifted out.
    for (int K = 0; K < 8; ++K) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1)));
  }
  return ~C;
}

// A valid PNG whose header claims Side x Side pixels (checksum kept right).
QByteArray PngClaiming(quint32 Side) {
  QByteArray Png = PngOf(2, 2, Qt::red);
  // A PNG has its width at byte 16 and its height at byte 20, high byte first. A Side of 100000 is
  // 0x186A0 and gives the bytes 00 01 86 A0.
  for (int I = 0; I < 4; ++I) {
    Png[16 + I] = char(Side >> (24 - 8 * I));
    Png[20 + I] = char(Side >> (24 - 8 * I));
  }
  // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, so it must
  // be computed after the new size is in place. It is stored right behind them, at byte 29.
  const quint32 Crc = Crc32(QByteArrayView(Png).sliced(12, 17));
  for (int I = 0; I < 4; ++I) Png[29 + I] = char(Crc >> (24 - 8 * I));
  return Png;
}

// BlockJson goes between the brackets of the list, so it may hold several blocks parted by commas,
// or something that is no block. Links brings its own brackets.
QByteArray WithBlock(const QByteArray& BlockJson, const QByteArray& Links = "[]") {
  return "KelvorinDiagram 2\n{\"blocks\": [" + BlockJson + "], \"links\": " + Links + "}";
}

const QByteArray kBlock1 = R"({"id": 1, "shape": "process", "x": 0, "y": 0, "width": 10, "height": 10})";
// A ground shape has no link point 1, so a link can name a point that is a valid number but not on
// this block.
const QByteArray kGround2 = R"({"id": 2, "shape": "ground", "x": 0, "y": 0, "width": 10, "height": 10})";

// Each text must fail at the check its Reason names, so the entries lean on the order in which the
// reader works. {"id": 0} also lacks a shape, yet the complaint is about the id; an unknown shape
// is reported although the corner is missing too.
TEST(DiagramTextFormTest, DamagedTextsFailWithAReason) {
  struct Case {
    const char* Name;
    QByteArray Text;
    const char* Reason;
  };
  // Stops inside the picture's string, so each use adds the value, the closing quote and the
  // brace.
  const QByteArray Pic = R"({"id": 1, "shape": "process", "x": 0, "y": 0, "width": 10, "height": 10, "picture": ")";
  // Some entries sit just past a limit. "0," 100000 times and a last 0 make 100001 blocks, and
  // since none is an object, the count has to be checked before the entries. The long text is one
  // character over 1 << 20. 99999999999 does not fit 32 bits and counts as no number, not as a
  // newer version. The cut picture keeps its header, so it passes the size check and fails in
  // decoding.
  const Case Cases[] = {
      {"empty", "", "not a diagram header"},
      {"other format", "{\"blocks\": []}", "not a diagram header"},
      {"no version", "KelvorinDiagram \n{}", "no version number"},
      {"version with letters", "KelvorinDiagram 2a\n{}", "no version number"},
      {"version 0", "KelvorinDiagram 0\n{}", "unknown version 0"},
      {"newer version", "KelvorinDiagram 3\n{}", "version 3 is newer"},
      {"huge version", "KelvorinDiagram 99999999999\n{}", "no version number"},
      {"long first line", "KelvorinDiagram 2" + QByteArray(100, ' ') + "\n{}", "not a diagram header"},
      {"no body", "KelvorinDiagram 2", "at byte"},
      {"bad json", "KelvorinDiagram 2\n{\"blocks\": [", "at byte"},
      {"body not object", "KelvorinDiagram 2\n[]", "body is not an object"},
      {"blocks not list", "KelvorinDiagram 2\n{\"blocks\": 5}", "is not a list"},
      {"block not object", WithBlock("7"), "block #1 is not an object"},
      {"missing id", WithBlock(R"({"shape": "process"})"), "\"id\" is not a number"},
      {"id zero", WithBlock(R"({"id": 0})"), "\"id\" is out of range"},
      {"id fraction", WithBlock(R"({"id": 1.5})"), "\"id\" is out of range"},
      {"id too big", WithBlock(R"({"id": 1e12})"), "\"id\" is out of range"},
      {"unknown shape", WithBlock(R"({"id": 1, "shape": "blob"})"), "\"shape\" is unknown: \"blob\""},
      {"text number", WithBlock(R"({"id": 1, "shape": "text", "x": 0, "y": 0, "width": 5, "height": 5, "text": 3})"),
       "\"text\" is not a text"},
      {"width zero", WithBlock(R"({"id": 1, "shape": "process", "x": 0, "y": 0, "width": 0, "height": 10})"),
       "size out of range"},
      {"width huge", WithBlock(R"({"id": 1, "shape": "process", "x": 0, "y": 0, "width": 1e300, "height": 10})"),
       "size out of range"},
      {"far away", WithBlock(R"({"id": 1, "shape": "process", "x": -1e9, "y": 0, "width": 1, "height": 10})"),
       "size out of range"},
      {"colour name", WithBlock(R"({"id": 1, "shape": "process", "x": 0, "y": 0, "width": 1, "height": 1, "lineColor": "red"})"),
       "is not a colour"},
      {"font size", WithBlock(R"({"id": 1, "shape": "process", "x": 0, "y": 0, "width": 1, "height": 1, "font": {"size": 1e6}})"),
       "font size out of range"},
      {"line width", WithBlock(R"({"id": 1, "shape": "process", "x": 0, "y": 0, "width": 1, "height": 1, "lineWidth": -1})"),
       "line width out of range"},
      {"duplicate block", WithBlock(kBlock1 + "," + kBlock1), "identifier used twice"},
      {"link reuses block id", WithBlock(kBlock1, R"([{"id": 1, "source": {"block": 1, "point": 0}, "target": {"block": 1, "point": 0}}])"),
       "identifier used twice"},
      {"link to missing block", WithBlock(kBlock1, R"([{"id": 2, "source": {"block": 1, "point": 0}, "target": {"block": 9, "point": 0}}])"),
       "no block 9"},
      {"link point beyond shape", WithBlock(kGround2, R"([{"id": 3, "source": {"block": 2, "point": 0}, "target": {"block": 2, "point": 1}}])"),
       "has no link point 1"},
      {"negative link point", WithBlock(kBlock1, R"([{"id": 2, "source": {"block": 1, "point": -1}, "target": {"block": 1, "point": 0}}])"),
       "\"point\" is out of range"},
      {"unknown arrow", WithBlock(kBlock1, R"([{"id": 2, "source": {"block": 1, "point": 0, "arrow": "hook"}, "target": {"block": 1, "point": 0}}])"),
       "\"arrow\" is unknown: \"hook\""},
      {"link without target", WithBlock(kBlock1, R"([{"id": 2, "source": {"block": 1, "point": 0}}])"),
       "\"target\" is missing"},
      {"picture not base64", WithBlock(Pic + "!!!!\"}"), "picture is not Base64"},
      {"picture not png", WithBlock(Pic + QByteArray("GIF89a").toBase64() + "\"}"), "not a PNG image"},
      {"picture huge", WithBlock(Pic + PngClaiming(100000).toBase64() + "\"}"), "picture size out of range"},
      {"picture cut", WithBlock(Pic + PngOf(40, 40, Qt::blue).chopped(20).toBase64() + "\"}"), "picture does not decode"},
      {"too many blocks", "KelvorinDiagram 2\n{\"blocks\": [" + QByteArray("0,").repeated(100000) + "0]}",
       "more than 100000 blocks"},
      {"deep nesting", "KelvorinDiagram 2\n{\"blocks\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
       "at byte"},
      {"text too long", WithBlock(R"({"id": 1, "shape": "text", "x": 0, "y": 0, "width": 5, "height": 5, "text": ")" +
                                  QByteArray((1 << 20) + 1, 'a') + "\"}"),
       "text too long"},
  };
  const TDiagram Shown;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    try {
      ReadDiagramText(C.Text);
      ADD_FAILURE() << "read without error";
    } catch (const EDiagramError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Reason), std::string::npos) << E.what();
      // rfind from position 0 can match only at the start, so a result of 0 means the message
      // opens with this prefix.
      EXPECT_EQ(std::string(E.what()).rfind("Diagram text: ", 0), 0u) << E.what();
    }
  }
}

// Every single-byte change and every cut of a real text either reads as a
// valid diagram or fails with EDiagramError: nothing else escapes.
TEST(DiagramTextFormTest, FlippedAndCutTextsNeverEscape) {
  TDiagram D = RoundTrips()[2].Diagram;
  D.Blocks[0].Picture = PngOf(3, 3, Qt::green);
  const QByteArray Text = WriteDiagramText(D);
  int Read = 0, Failed = 0;
  auto Try = [&](const QByteArray& T) {
    try {
      // An EDiagramError from either the read or Validate counts as Failed; any other exception
      // leaves the lambda and fails the test.
      ReadDiagramText(T).Validate();
      ++Read;
    } catch (const EDiagramError&) {
      ++Failed;
    }
  };
  // Positions 0, 3, 6 and so on each give two texts, one with that byte changed and one cut just
  // before it. The cut at 0 is the empty text.
  for (qsizetype I = 0; I < Text.size(); I += 3) {
    QByteArray T = Text;
    // XOR with a value other than zero changes the byte whatever it was: a quote, 0x22, becomes
    // 0x78, the letter x.
    T[I] = char(T[I] ^ 0x5A);
    Try(T);
    Try(Text.left(I));
  }
  EXPECT_GT(Failed, 0);
  EXPECT_GT(Read, 0);
}

}  // namespace
}  // namespace kv::ui::diagram
