/*
 * Writes a diagram as a header line followed by a JSON body, and reads such text back as input
 * that may be wrong anywhere. Reading takes the version from the header, parses the JSON, then
 * builds blocks before links, with the version passed down to choose the keys. Each JSON object
 * goes through a TObjectReader, which checks presence, type and range as a value is taken and
 * names the object in its error. Failed checks leave through Fail, so a caller gets either a whole
 * diagram or an exception. The diagram's own Validate runs last, over the assembled result.
 */
#include "platform/ui/diagram/model/TextForm.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <cmath>

namespace kv::ui::diagram {
namespace {

[[noreturn]] void Fail(const QString& Text) {
  throw EDiagramError(("Diagram text: " + Text).toStdString());
}

// ---- writing ----

QString ColorText(const QColor& C) {
  // An opaque colour is written short and a translucent one with its alpha in front: red at alpha
  // 128 becomes "#80ff0000". TObjectReader::Color accepts both forms.
  return C.alpha() == 255 ? C.name(QColor::HexRgb) : C.name(QColor::HexArgb);
}

QJsonObject FontObject(const TDiagramFont& F) {
  return {{"family", F.Family}, {"size", F.PointSize}, {"bold", F.Bold},
          {"italic", F.Italic}, {"underline", F.Underline}, {"color", ColorText(F.Color)}};
}

QJsonObject BlockObject(const TDiagramBlock& B) {
  QJsonObject O{{"id", B.Id},
                {"shape", ShapeInfo(B.Shape).Key},
                {"x", B.Rect.x()},
                {"y", B.Rect.y()},
                {"width", B.Rect.width()},
                {"height", B.Rect.height()},
                {"text", B.Text},
                {"lineColor", ColorText(B.Style.LineColor)},
                {"shapeColor", ColorText(B.Style.ShapeColor)},
                {"lineWidth", B.Style.LineWidth},
                {"shadow", B.Style.Shadow},
                {"font", FontObject(B.Style.Font)}};
  // Optional parts are left out rather than written empty, because ReadBlock takes the presence of
  // the key as the sign that there is a gradient or a picture.
  if (B.Style.GradientColor) O.insert("gradient", ColorText(*B.Style.GradientColor));
  if (!B.Picture.isEmpty()) O.insert("picture", QString::fromLatin1(B.Picture.toBase64()));
  return O;
}

QJsonObject EndObject(const TLinkEnd& E) {
  return {{"block", E.Block}, {"point", E.Point}, {"arrow", ArrowInfo(E.Arrow).Key}};
}

QJsonObject LinkObject(const TDiagramLink& L) {
  return {{"id", L.Id},
          {"kind", LinkKindInfo(L.Kind).Key},
          {"source", EndObject(L.Source)},
          {"target", EndObject(L.Target)},
          {"lineColor", ColorText(L.LineColor)},
          {"lineWidth", L.LineWidth}};
}

// ---- reading ----

// One JSON object being read, with the name used in error messages.
class TObjectReader {
 public:
  TObjectReader(const QJsonValue& V, QString What) : FWhat(std::move(What)) {
    if (!V.isObject()) Fail(FWhat + " is not an object");
    FObject = V.toObject();
  }
  bool Has(const char* Key) const { return FObject.contains(QLatin1String(Key)); }

  qreal Number(const char* Key, std::optional<qreal> Default = {}) const {
    // Only an absent key takes the default. A key that is present with null or a text in it is an
    // error, so a wrong type is not silently replaced.
    const QJsonValue V = FObject.value(QLatin1String(Key));
    if (V.isUndefined() && Default) return *Default;
    if (!V.isDouble() || !std::isfinite(V.toDouble())) Fail(Where(Key) + " is not a number");
    return V.toDouble();
  }
  int Integer(const char* Key, qint64 Lo, qint64 Hi) const {
    const qreal D = Number(Key);
    // The bounds are compared as floating point before the cast, since converting a double outside
    // int's range is undefined. 3.0 passes as 3, 3.5 fails. Lo and Hi must themselves lie within
    // int.
    if (D != std::floor(D) || D < qreal(Lo) || D > qreal(Hi)) Fail(Where(Key) + " is out of range");
    return int(D);
  }
  bool Bool(const char* Key, bool Default) const {
    const QJsonValue V = FObject.value(QLatin1String(Key));
    if (V.isUndefined()) return Default;
    if (!V.isBool()) Fail(Where(Key) + " is not true or false");
    return V.toBool();
  }
  // Default (when given) stands for a missing key.
  QString String(const char* Key, const char* Default = nullptr) const {
    const QJsonValue V = FObject.value(QLatin1String(Key));
    if (V.isUndefined() && Default) return QString::fromLatin1(Default);
    if (!V.isString()) Fail(Where(Key) + " is not a text");
    return V.toString();
  }
  QColor Color(const char* Key, QColor Default) const {
    if (!Has(Key)) return Default;
    const QString S = String(Key);
    // Only "#rgb", "#rrggbb" and "#aarrggbb": names would depend on Qt's colour table.
    static const QRegularExpression Hex("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$");
    if (!Hex.match(S).hasMatch()) Fail(Where(Key) + " is not a colour");
    return QColor::fromString(S);
  }
  // A name from one of the catalogues (shapes, link kinds, arrows).
  template <class TInfo>
  const TInfo& Named(const char* Key, const TInfo* (*Lookup)(const QString&),
                     const char* Default = nullptr) const {
    // Without a Default a missing key already fails in String. A Default goes through Lookup like
    // any other name, so it has to be a key the catalogue knows.
    const QString Name = String(Key, Default);
    const TInfo* Info = Lookup(Name);
    if (!Info) Fail(Where(Key) + " is unknown: \"" + Name.left(40) + "\"");
    return *Info;
  }
  QJsonValue Value(const char* Key) const {
    const QJsonValue V = FObject.value(QLatin1String(Key));
    if (V.isUndefined()) Fail(Where(Key) + " is missing");
    return V;
  }

 private:
  QString Where(const char* Key) const { return FWhat + " \"" + Key + "\""; }
  QJsonObject FObject;
  QString FWhat;
};

QByteArray ReadPicture(const QString& Base64, const QString& What) {
  // Four Base64 characters carry three bytes, so the decoded size is estimated from the length
  // before any memory is spent on decoding: 4,000 characters count as 3,000 bytes.
  if (Base64.size() / 4 * 3 > limits::kMaxPictureBytes) Fail(What + ": picture too large");
  auto Decoded = QByteArray::fromBase64Encoding(Base64.toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors);
  if (!Decoded) Fail(What + ": picture is not Base64");
  QByteArray Bytes = *Decoded;
  if (!Bytes.startsWith("\x89PNG\r\n\x1a\n")) Fail(What + ": picture is not a PNG image");
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buffer, "png");
  // The dimensions are asked for first, so an image that claims a huge size is refused before its
  // pixels are decoded.
  const QSize Size = Reader.size();
  if (!Size.isValid() || Size.width() > limits::kMaxPictureSide ||
      Size.height() > limits::kMaxPictureSide)
    Fail(What + ": picture size out of range");
  // The decoded image is thrown away: this only proves that decoding works, and the caller gets
  // the original PNG bytes unchanged.
  if (Reader.read().isNull()) Fail(What + ": picture does not decode");
  return Bytes;
}

TDiagramFont ReadFont(const QJsonValue& V, const QString& What) {
  TDiagramFont F;
  const TObjectReader R(V, What + " font");
  F.Family = R.String("family", "");
  F.PointSize = R.Number("size", F.PointSize);
  F.Bold = R.Bool("bold", false);
  F.Italic = R.Bool("italic", false);
  F.Underline = R.Bool("underline", false);
  F.Color = R.Color("color", F.Color);
  return F;
}

TDiagramBlock ReadBlock(const QJsonValue& V, int Index, int Version) {
  // Errors raised by R name the block by its place in the list, counted from 1, as the id may be
  // what is wrong. Font and picture errors use the id read below.
  const TObjectReader R(V, QString("block #%1").arg(Index + 1));
  TDiagramBlock B;
  B.Id = R.Integer("id", 1, INT32_MAX);
  const QString What = QString("block %1").arg(B.Id);
  B.Shape = R.Named("shape", ShapeByKey).Shape;
  B.Rect = QRectF(R.Number("x"), R.Number("y"), R.Number("width"), R.Number("height"));
  B.Text = R.String("text", "");
  TBlockStyle& S = B.Style;
  S.LineColor = R.Color("lineColor", S.LineColor);
  S.ShapeColor = R.Color(Version == 1 ? "fill" : "shapeColor", S.ShapeColor);
  S.LineWidth = R.Number("lineWidth", S.LineWidth);
  if (R.Has("font")) S.Font = ReadFont(R.Value("font"), What);
  // In version 1 text these keys are not looked at even if present, and the block keeps its
  // default shadow, gradient and picture.
  if (Version >= 2) {
    S.Shadow = R.Bool("shadow", false);
    if (R.Has("gradient")) S.GradientColor = R.Color("gradient", Qt::white);
    if (R.Has("picture")) B.Picture = ReadPicture(R.String("picture"), What);
  }
  return B;
}

TLinkEnd ReadEnd(const QJsonValue& V, const QString& What) {
  const TObjectReader R(V, What);
  TLinkEnd E;
  // Just the form of the reference is checked here; whether the block and point exist cannot be
  // told from one link end alone.
  E.Block = R.Integer("block", 1, INT32_MAX);
  E.Point = R.Integer("point", 0, 1000);
  E.Arrow = R.Named("arrow", ArrowByKey, "none").Shape;
  return E;
}

TDiagramLink ReadLink(const QJsonValue& V, int Index, int Version) {
  const TObjectReader R(V, QString("link #%1").arg(Index + 1));
  TDiagramLink L;
  L.Id = R.Integer("id", 1, INT32_MAX);
  const QString What = QString("link %1").arg(L.Id);
  // A version 1 link keeps the kind TDiagramLink starts with; from version 2 an absent kind means
  // straight.
  if (Version >= 2) L.Kind = R.Named("kind", LinkKindByKey, "straight").Kind;
  L.Source = ReadEnd(R.Value("source"), What + " source");
  L.Target = ReadEnd(R.Value("target"), What + " target");
  L.LineColor = R.Color("lineColor", L.LineColor);
  L.LineWidth = R.Number("lineWidth", L.LineWidth);
  return L;
}

QJsonArray ReadArray(const QJsonObject& Root, const char* Key, int Max) {
  const QJsonValue V = Root.value(QLatin1String(Key));
  if (V.isUndefined()) return {};
  if (!V.isArray()) Fail(QString("\"%1\" is not a list").arg(Key));
  QJsonArray A = V.toArray();
  if (A.size() > Max) Fail(QString("more than %1 %2").arg(Max).arg(Key));
  return A;
}

// Reads "KelvorinDiagram <n>" and returns n, leaving Text at the body.
int ReadHeader(QByteArrayView& Text) {
  const qsizetype End = Text.indexOf('\n');
  QByteArrayView Line = Text.first(End < 0 ? Text.size() : End);
  if (Line.size() > 64) Fail("the first line is not a diagram header");
  if (Line.endsWith('\r')) Line.chop(1);
  const QByteArray Prefix = QByteArray(kTextFormName) + ' ';
  if (!Line.startsWith(Prefix)) Fail("the first line is not a diagram header");
  const QByteArrayView Number = Line.sliced(Prefix.size());
  // At most six digits keeps toInt within range. Leading zeros are allowed, so 000002 reads as
  // version 2.
  if (Number.isEmpty() || Number.size() > 6 ||
      !std::all_of(Number.begin(), Number.end(), [](char C) { return C >= '0' && C <= '9'; }))
    Fail("the header has no version number");
  const int Version = Number.toInt();
  if (Version < 1) Fail("unknown version 0");
  if (Version > kTextFormVersion)
    Fail(QString("version %1 is newer than this program reads (%2)").arg(Version).arg(kTextFormVersion));
  // Text is the caller's view and is moved past the line break here, so the byte offsets in JSON
  // errors count from the start of the body.
  Text = End < 0 ? QByteArrayView() : Text.sliced(End + 1);
  return Version;
}

}  // namespace

QByteArray WriteDiagramText(const TDiagram& Diagram) {
  QJsonArray Blocks, Links;
  for (const TDiagramBlock& B : Diagram.Blocks) Blocks.append(BlockObject(B));
  for (const TDiagramLink& L : Diagram.Links) Links.append(LinkObject(L));
  const QJsonObject Root{{"blocks", Blocks}, {"links", Links}};
  return QByteArray(kTextFormName) + ' ' + QByteArray::number(kTextFormVersion) + '\n' +
         QJsonDocument(Root).toJson(QJsonDocument::Indented);
}

TDiagram ReadDiagramText(QByteArrayView Text) {
  // Tested before ReadHeader and the copy made by toByteArray, so an oversized text costs nothing
  // more than this comparison.
  if (Text.size() > kMaxTextFormBytes) Fail("the text is larger than a diagram may be");
  const int Version = ReadHeader(Text);
  QJsonParseError Error{};
  const QJsonDocument Doc = QJsonDocument::fromJson(Text.toByteArray(), &Error);
  if (Error.error != QJsonParseError::NoError)
    Fail(QString("%1 at byte %2 of the body").arg(Error.errorString()).arg(Error.offset));
  if (!Doc.isObject()) Fail("the body is not an object");
  const QJsonObject Root = Doc.object();
  const QJsonArray Blocks = ReadArray(Root, "blocks", limits::kMaxBlocks);
  const QJsonArray Links = ReadArray(Root, "links", limits::kMaxLinks);
  TDiagram D;
  D.Blocks.reserve(size_t(Blocks.size()));
  D.Links.reserve(size_t(Links.size()));
  for (int I = 0; I < Blocks.size(); ++I) D.Blocks.push_back(ReadBlock(Blocks[I], I, Version));
  for (int I = 0; I < Links.size(); ++I) D.Links.push_back(ReadLink(Links[I], I, Version));
  try {
    // Runs once blocks and links are both in place. Its message is raised again through Fail so
    // that it gets the same prefix as the reading errors.
    D.Validate();
  } catch (const EDiagramError& E) {
    Fail(QString::fromStdString(E.what()));
  }
  return D;
}

}  // namespace kv::ui::diagram
