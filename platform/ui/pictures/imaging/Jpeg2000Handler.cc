/*
 * Decodes and encodes JPEG 2000 pictures in memory through OpenJPEG and offers both to Qt as an
 * image handler. Decoding starts with THeaderRead, which checks the signature, the raw size fields
 * and then the header as OpenJPEG reads it, before pixels are decoded and turned into QRgb lines.
 * Encoding runs the other way, from QImage to component planes to a growing TBuffer. OpenJPEG
 * reaches the bytes through four callbacks and reports errors through KeepMessage; failures become
 * EPictureError, which the handler's methods turn into a false or empty result.
 */
#include "platform/ui/pictures/imaging/Jpeg2000Handler.h"

#include <openjpeg.h>

#include <QIODevice>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureFormat.h"
#include "platform/ui/pictures/imaging/PictureLimits.h"

namespace kv::ui {
namespace {

struct CodecDeleter {
  void operator()(opj_codec_t* C) const { opj_destroy_codec(C); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* S) const { opj_stream_destroy(S); }
};
struct ImageDeleter {
  void operator()(opj_image_t* I) const { opj_image_destroy(I); }
};
using TCodec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using TStream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using TOpjImage = std::unique_ptr<opj_image_t, ImageDeleter>;

// The bytes a stream reads from or writes to, with its position.
struct TBuffer {
  QByteArray Bytes;
  OPJ_OFF_T Pos = 0;
};

OPJ_SIZE_T ReadFn(void* Out, OPJ_SIZE_T Size, void* User) {
  auto* B = static_cast<TBuffer*>(User);
  const OPJ_OFF_T Left = B->Bytes.size() - B->Pos;
  // OpenJPEG takes the largest OPJ_SIZE_T value, not 0, as the end of the data.
  if (Left <= 0) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T N = std::min<OPJ_SIZE_T>(Size, static_cast<OPJ_SIZE_T>(Left));
  std::memcpy(Out, B->Bytes.constData() + B->Pos, N);
  B->Pos += static_cast<OPJ_OFF_T>(N);
  return N;
}

OPJ_SIZE_T WriteFn(void* In, OPJ_SIZE_T Size, void* User) {
  auto* B = static_cast<TBuffer*>(User);
  const OPJ_OFF_T End = B->Pos + static_cast<OPJ_OFF_T>(Size);
  // Grows only when the write passes the end: after a seek back, earlier bytes are overwritten in
  // place and the length stays.
  if (End > B->Bytes.size()) B->Bytes.resize(End);
  std::memcpy(B->Bytes.data() + B->Pos, In, Size);
  B->Pos = End;
  return Size;
}

OPJ_OFF_T SkipFn(OPJ_OFF_T Size, void* User) {
  auto* B = static_cast<TBuffer*>(User);
  if (B->Pos + Size < 0) return -1;
  B->Pos += Size;
  return Size;
}

OPJ_BOOL SeekFn(OPJ_OFF_T Pos, void* User) {
  auto* B = static_cast<TBuffer*>(User);
  if (Pos < 0) return OPJ_FALSE;
  B->Pos = Pos;
  return OPJ_TRUE;
}

TStream MakeStream(TBuffer& Buffer, bool Input) {
  TStream S(opj_stream_create(64 * 1024, Input ? OPJ_TRUE : OPJ_FALSE));
  if (!S) throw EPictureError("Not enough memory for a JPEG 2000 stream");
  // The stream borrows Buffer and is given no function to free it, so Buffer must outlive the
  // stream and stay at the same address.
  opj_stream_set_user_data(S.get(), &Buffer, nullptr);
  opj_stream_set_user_data_length(S.get(), static_cast<OPJ_UINT64>(Buffer.Bytes.size()));
  opj_stream_set_read_function(S.get(), ReadFn);
  opj_stream_set_write_function(S.get(), WriteFn);
  opj_stream_set_skip_function(S.get(), SkipFn);
  opj_stream_set_seek_function(S.get(), SeekFn);
  return S;
}

void KeepMessage(const char* Msg, void* User) {
  auto* Out = static_cast<std::string*>(User);
  if (Out->empty()) {
    *Out = Msg;
    while (!Out->empty() && (Out->back() == '\n' || Out->back() == '\r')) Out->pop_back();
  }
}
void Ignore(const char*, void*) {}

void SetHandlers(opj_codec_t* C, std::string* Errors) {
  opj_set_error_handler(C, KeepMessage, Errors);
  opj_set_warning_handler(C, Ignore, nullptr);
  opj_set_info_handler(C, Ignore, nullptr);
}

[[noreturn]] void Fail(const char* What, const std::string& Why) {
  throw EPictureError(std::string("The JPEG 2000 picture ") + What +
                      (Why.empty() ? std::string() : ": " + Why));
}

uint32_t Be32(const QByteArray& D, qsizetype At) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(D[At])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(D[At + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(D[At + 2])) << 8) | static_cast<uint8_t>(D[At + 3]);
}

// Where the code stream of a JP2 file begins: the content of its top-level
// "jp2c" box; -1 when there is none.
qsizetype CodeStreamStart(const QByteArray& D) {
  qsizetype At = 0;
  for (int Boxes = 0; Boxes < 256 && At + 8 <= D.size(); Boxes++) {
    uint64_t Length = Be32(D, At);
    qsizetype Header = 8;
    // A length of 1 means that the real one follows as 64 bits, which makes the box header 16
    // bytes long.
    if (Length == 1) {
      if (At + 16 > D.size()) return -1;
      Length = (static_cast<uint64_t>(Be32(D, At + 8)) << 32) | Be32(D, At + 12);
      Header = 16;
    }
    // Tested before the length, because a last box may give length 0 for "up to the end of the
    // file". After boxes of 12 and 20 bytes, a jp2c box at 32 gives 40.
    if (D.mid(At + 4, 4) == "jp2c") return At + Header;
    // A length below the header's own size would put the next step inside this header, and one
    // beyond the data would take At out of range.
    if (Length == 0 || Length < static_cast<uint64_t>(Header) ||
        Length > static_cast<uint64_t>(D.size() - At))
      return -1;
    At += static_cast<qsizetype>(Length);
  }
  return -1;
}

// Checks the code stream's image and tile sizes (its SIZ segment) before
// OpenJPEG sets up a structure for every tile: a crafted header of many tiny
// tiles would otherwise cost seconds and hundreds of megabytes.
void CheckSizSegment(const QByteArray& D, TPictureFormat F) {
  const qsizetype At = F == TPictureFormat::J2kCodestream ? 0 : CodeStreamStart(D);
  if (At < 0) Fail("is damaged", "no code stream");
  // SOC, SIZ marker, Lsiz, Rsiz, then eight 32-bit sizes and Csiz.
  if (At + 42 > D.size() || Be32(D, At) != 0xFF4FFF51u) Fail("is damaged", "no image header");
  const uint64_t X1 = Be32(D, At + 8), Y1 = Be32(D, At + 12), X0 = Be32(D, At + 16), Y0 = Be32(D, At + 20);
  const uint64_t TileW = Be32(D, At + 24), TileH = Be32(D, At + 28), TileX0 = Be32(D, At + 32),
                 TileY0 = Be32(D, At + 36);
  const int Components = (static_cast<uint8_t>(D[At + 40]) << 8) | static_cast<uint8_t>(D[At + 41]);
  // The values are unsigned, so their order has to be established before the subtractions below,
  // which would otherwise wrap to huge numbers. Non-zero tile sizes keep the divisions for Tiles
  // valid.
  if (X1 <= X0 || Y1 <= Y0 || TileW == 0 || TileH == 0 || TileX0 > X0 || TileY0 > Y0)
    Fail("is damaged", "the image header is inconsistent");
  CheckPictureSize(static_cast<int64_t>(X1 - X0), static_cast<int64_t>(Y1 - Y0));
  if (Components < 1 || Components > 4)
    throw EPictureError("JPEG 2000 pictures of " + std::to_string(Components) + " components are not supported");
  // Rounds up, as a partly covered tile counts in full: X1 1000, TileX0 0 and TileW 256 give 1255
  // / 256 = 4 across.
  const uint64_t Tiles = ((X1 - TileX0 + TileW - 1) / TileW) * ((Y1 - TileY0 + TileH - 1) / TileH);
  // For 1000 x 1000 pixels the limit is 976 tiles; below 1,024 pixels the quotient is 0 and the
  // max still allows one.
  const uint64_t Pixels = (X1 - X0) * (Y1 - Y0);
  // Tiles of 1,024 pixels on average at the least, 65,535 at the most.
  if (Tiles > 65535 || Tiles > std::max<uint64_t>(1, Pixels / 1024))
    throw EPictureError("The JPEG 2000 picture has too many tiles (" + std::to_string(Tiles) + ")");
}

// A decoder that has read the header of Data.
struct THeaderRead {
  // Members are destroyed in reverse order, so stream and codec go before the buffer and the error
  // text they point to. Moving a THeaderRead would leave those pointers at the old object.
  TBuffer Buffer;
  std::string Errors;
  TCodec Codec;
  TStream Stream;
  TOpjImage Image;

  explicit THeaderRead(const QByteArray& Data) {
    Buffer.Bytes = Data;
    const TPictureFormat F = DetectPictureFormat(Data);
    if (F != TPictureFormat::Jpeg2000 && F != TPictureFormat::J2kCodestream)
      Fail("cannot be read", "no JPEG 2000 signature");
    CheckSizSegment(Data, F);
    Codec.reset(opj_create_decompress(F == TPictureFormat::Jpeg2000 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!Codec) Fail("cannot be read", "no decoder");
    SetHandlers(Codec.get(), &Errors);
    opj_dparameters_t P;
    opj_set_default_decoder_parameters(&P);
    if (!opj_setup_decoder(Codec.get(), &P)) Fail("cannot be read", Errors);
    Stream = MakeStream(Buffer, true);
    opj_image_t* Raw = nullptr;
    const bool Ok = opj_read_header(Stream.get(), Codec.get(), &Raw);
    // Raw is taken over before the result is tested, so an image left by a failed read is freed
    // too.
    Image.reset(Raw);
    if (!Ok || !Raw) Fail("is damaged", Errors.empty() ? "the header cannot be read" : Errors);
    // Repeats the checks on what OpenJPEG itself read, as later code works with these values.
    // Widening to 64 bits first keeps the difference from wrapping.
    CheckPictureSize(static_cast<int64_t>(Raw->x1) - Raw->x0, static_cast<int64_t>(Raw->y1) - Raw->y0);
    if (Raw->numcomps < 1 || Raw->numcomps > 4 || !Raw->comps)
      throw EPictureError("JPEG 2000 pictures of " + std::to_string(Raw->numcomps) +
                          " components are not supported");
  }
};

// A component's sample as 0..255.
struct TSampler {
  const opj_image_comp_t* C;
  int Shift, Offset;
  bool Widen;
  explicit TSampler(const opj_image_comp_t* Comp) : C(Comp) {
    // Signed samples are moved up by half their range: at 8 bits -128 becomes 0 and 127 becomes
    // 255.
    Offset = C->sgnd ? 1 << (C->prec - 1) : 0;
    // Above 8 bits the low bits are dropped, so 4095 at 12 bits gives 255; below 8 bits At
    // stretches the range, so 10 at 4 bits gives 10 * 255 / 15 = 170.
    Shift = C->prec > 8 ? static_cast<int>(C->prec) - 8 : 0;
    Widen = C->prec < 8;
  }
  int At(OPJ_UINT32 X, OPJ_UINT32 Y) const {
    const int64_t V0 = static_cast<int64_t>(C->data[static_cast<size_t>(Y) * C->w + X]) + Offset;
    int64_t V = V0 >> Shift;
    if (Widen) V = V * 255 / ((1 << C->prec) - 1);
    return static_cast<int>(std::clamp<int64_t>(V, 0, 255));
  }
};

}  // namespace

QSize Jpeg2000Size(const QByteArray& Data) {
  THeaderRead R(Data);
  return QSize(static_cast<int>(R.Image->x1 - R.Image->x0), static_cast<int>(R.Image->y1 - R.Image->y0));
}

QImage DecodeJpeg2000(const QByteArray& Data) {
  THeaderRead R(Data);
  opj_image_t* I = R.Image.get();
  if (!opj_decode(R.Codec.get(), R.Stream.get(), I) || !opj_end_decompress(R.Codec.get(), R.Stream.get()))
    Fail("is damaged", R.Errors);

  const int Width = static_cast<int>(I->x1 - I->x0), Height = static_cast<int>(I->y1 - I->y0);
  // A palette box may turn one component into many: only now is the count final.
  if (I->numcomps < 1 || I->numcomps > 4 || !I->comps)
    throw EPictureError("JPEG 2000 pictures of " + std::to_string(I->numcomps) +
                        " components are not supported");
  const int N = static_cast<int>(I->numcomps);
  std::vector<TSampler> Samplers;
  std::vector<OPJ_UINT32> Dx, Dy;
  for (int K = 0; K < N; K++) {
    const opj_image_comp_t& C = I->comps[K];
    // The pixel loop and TSampler rely on this: dx and dy are divisors, w - 1 and h - 1 are upper
    // bounds for clamp, and prec sets shift counts.
    if (!C.data || C.w == 0 || C.h == 0 || C.dx == 0 || C.dy == 0 || C.prec < 1 || C.prec > 16)
      Fail("is damaged", "a component holds no usable samples");
    Samplers.emplace_back(&C);
  }
  // One component is grey, two are grey with alpha, three are colour and four colour with alpha.
  const bool Alpha = N == 2 || N == 4;
  const bool Colour = N >= 3;
  const bool Ycc = Colour && I->color_space == OPJ_CLRSPC_SYCC;
  QImage Out(Width, Height, Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (Out.isNull()) throw EPictureError("Not enough memory for the JPEG 2000 picture");
  int V[4] = {0, 0, 0, 255};
  for (int Y = 0; Y < Height; Y++) {
    auto* Line = reinterpret_cast<QRgb*>(Out.scanLine(Y));
    for (int X = 0; X < Width; X++) {
      for (int K = 0; K < N; K++) {
        // Subsampled components repeat their nearest sample.
        const opj_image_comp_t& C = I->comps[K];
        // X is moved onto the image's reference grid, divided by the component's step and made
        // relative to its origin. With both origins 0 and dx 2, columns 0 and 1 use sample 0,
        // columns 2 and 3 sample 1.
        const int64_t Cx = (static_cast<int64_t>(X) + I->x0) / C.dx - C.x0;
        const int64_t Cy = (static_cast<int64_t>(Y) + I->y0) / C.dy - C.y0;
        V[K] = Samplers[K].At(static_cast<OPJ_UINT32>(std::clamp<int64_t>(Cx, 0, C.w - 1)),
                              static_cast<OPJ_UINT32>(std::clamp<int64_t>(Cy, 0, C.h - 1)));
      }
      if (!Colour) {
        Line[X] = qRgba(V[0], V[0], V[0], N == 2 ? V[1] : 255);
      } else if (Ycc) {
        // Cb and Cr are stored around 128, so 128 in both gives grey. With V[0] 100 and V[2] 228,
        // red is 100 + 140.2, rounded to 240.
        const double Yv = V[0], Cb = V[1] - 128.0, Cr = V[2] - 128.0;
        auto Clamp = [](double D) { return std::clamp(static_cast<int>(D + 0.5), 0, 255); };
        Line[X] = qRgba(Clamp(Yv + 1.402 * Cr), Clamp(Yv - 0.344136 * Cb - 0.714136 * Cr),
                        Clamp(Yv + 1.772 * Cb), N == 4 ? V[3] : 255);
      } else {
        Line[X] = qRgba(V[0], V[1], V[2], N == 4 ? V[3] : 255);
      }
    }
  }
  return Out;
}

QByteArray EncodeJpeg2000(const QImage& Image, int Quality) {
  if (Image.isNull()) throw EPictureError("There is no picture to encode");
  const bool Alpha = Image.hasAlphaChannel();
  const QImage Src = Image.convertToFormat(Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const int W = Src.width(), H = Src.height(), N = Alpha ? 4 : 3;

  opj_image_cmptparm_t Parms[4];
  std::memset(Parms, 0, sizeof Parms);
  for (auto& P : Parms) {
    P.dx = P.dy = 1;
    P.w = static_cast<OPJ_UINT32>(W);
    P.h = static_cast<OPJ_UINT32>(H);
    P.prec = 8;
  }
  TOpjImage Img(opj_image_create(N, Parms, OPJ_CLRSPC_SRGB));
  if (!Img) throw EPictureError("Not enough memory for the JPEG 2000 picture");
  // opj_image_create fills in the components' sizes but not the image's own extent, which the
  // encoder needs.
  Img->x1 = static_cast<OPJ_UINT32>(W);
  Img->y1 = static_cast<OPJ_UINT32>(H);
  if (Alpha) Img->comps[3].alpha = 1;
  for (int Y = 0; Y < H; Y++) {
    const auto* Line = reinterpret_cast<const QRgb*>(Src.constScanLine(Y));
    for (int X = 0; X < W; X++) {
      const size_t At = static_cast<size_t>(Y) * W + X;
      Img->comps[0].data[At] = qRed(Line[X]);
      Img->comps[1].data[At] = qGreen(Line[X]);
      Img->comps[2].data[At] = qBlue(Line[X]);
      if (Alpha) Img->comps[3].data[At] = qAlpha(Line[X]);
    }
  }

  opj_cparameters_t P;
  opj_set_default_encoder_parameters(&P);
  P.tcp_numlayers = 1;
  P.cp_disto_alloc = 1;
  P.tcp_mct = 1;
  const bool Lossless = Quality < 0 || Quality >= 100;
  P.irreversible = Lossless ? 0 : 1;
  // The value is a compression ratio: quality 80 gives 1 + 20 * 0.5 = 11, quality 0 gives 51. In
  // the lossless case 0 sets no limit.
  P.tcp_rates[0] = Lossless ? 0.0f : 1.0f + (100 - std::max(Quality, 0)) * 0.5f;
  // Every resolution level halves the picture: small pictures get fewer.
  while (P.numresolution > 1 && (std::min(W, H) >> (P.numresolution - 1)) == 0) P.numresolution--;

  std::string Errors;
  TCodec Codec(opj_create_compress(OPJ_CODEC_JP2));
  if (!Codec) Fail("cannot be written", "no encoder");
  SetHandlers(Codec.get(), &Errors);
  if (!opj_setup_encoder(Codec.get(), &P, Img.get())) Fail("cannot be written", Errors);
  TBuffer Buffer;
  TStream Stream = MakeStream(Buffer, false);
  if (!opj_start_compress(Codec.get(), Img.get(), Stream.get()) || !opj_encode(Codec.get(), Stream.get()) ||
      !opj_end_compress(Codec.get(), Stream.get()))
    Fail("cannot be written", Errors);
  Stream.reset();  // flushes into the buffer
  return Buffer.Bytes;
}

bool TJpeg2000Handler::canRead() const {
  if (!device()) return false;
  // peek leaves the device's position alone, so the later read still gets the data from its
  // beginning.
  const QByteArray Head = device()->peek(12);
  const TPictureFormat F = DetectPictureFormat(Head);
  return F == TPictureFormat::Jpeg2000 || F == TPictureFormat::J2kCodestream;
}

bool TJpeg2000Handler::read(QImage* Image) {
  try {
    *Image = DecodeJpeg2000(device()->readAll());
    return true;
  } catch (const EPictureError& E) {
    // Qt's image handler interface reports failure by returning false, so the exception ends here
    // and its text is kept in FError.
    FError = QString::fromUtf8(E.what());
    return false;
  }
}

bool TJpeg2000Handler::write(const QImage& Image) {
  try {
    const QByteArray Bytes = EncodeJpeg2000(Image, FQuality);
    return device()->write(Bytes) == Bytes.size();
  } catch (const EPictureError& E) {
    FError = QString::fromUtf8(E.what());
    return false;
  }
}

QVariant TJpeg2000Handler::option(ImageOption Option) const {
  if (Option == Quality) return FQuality;
  if (Option == Size && device()) {
    try {
      // The whole content is peeked, so asking for the size does not consume what read needs. A
      // picture that raises EPictureError gives an empty QVariant.
      return Jpeg2000Size(device()->peek(device()->size()));
    } catch (const EPictureError&) {
    }
  }
  return {};
}

void TJpeg2000Handler::setOption(ImageOption Option, const QVariant& Value) {
  // Just stored for the next write; -1 or 100 makes that lossless.
  if (Option == Quality) FQuality = Value.toInt();
}

bool TJpeg2000Handler::supportsOption(ImageOption Option) const {
  return Option == Quality || Option == Size;
}

}  // namespace kv::ui
