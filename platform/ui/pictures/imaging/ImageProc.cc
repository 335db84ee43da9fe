#include "platform/ui/pictures/imaging/ImageProc.h"

#include <QPainter>
#include <QTransform>
#include <cmath>
#include <string>

#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLimits.h"

namespace kv::ui {

void TImageProc::SetImage(const QImage& Image) {
  FImage = Image;
  FUndo.reset();
  Changed();
}

void TImageProc::Resample(int Width, int Height) {
  if (Width <= 0 || Height <= 0)
    throw EPictureError("A picture cannot be resized to " + std::to_string(Width) + " x " +
                        std::to_string(Height) + " pixels");
  CheckPictureSize(Width, Height);
  if (FImage.isNull()) return;
  FImage = FImage.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  Changed();
}

void TImageProc::ResampleToWidth(int Width) {
  if (FImage.isNull()) return;
  // Kept wide until checked: a narrow, tall picture made very wide would
  // otherwise wrap its height around to a small number.
  const int64_t Height = std::max<int64_t>(
      1, std::llround(static_cast<double>(Width) * FImage.height() / FImage.width()));
  if (Width > 0) CheckPictureSize(Width, Height);
  Resample(Width, static_cast<int>(Height));
}

void TImageProc::Rotate(double Angle, bool AntiAlias) {
  if (!std::isfinite(Angle)) throw EPictureError("A picture cannot be turned by an angle that is no number");
  if (FImage.isNull() || std::fmod(Angle, 360.0) == 0.0) return;
  // Qt turns clockwise on the screen, where y grows downwards.
  // The corners turned around the centre; the new size spans them from the
  // whole pixel below the lowest to the whole pixel above the highest.
  const QTransform T = QTransform()
                           .translate(FImage.width() / 2.0, FImage.height() / 2.0)
                           .rotate(-Angle)
                           .translate(-FImage.width() / 2.0, -FImage.height() / 2.0);
  const QRectF Bounds = T.mapRect(QRectF(FImage.rect()));
  constexpr double Eps = 1e-9;  // turns by right angles land on whole pixels
  const int W = static_cast<int>(std::ceil(Bounds.right() - Eps) - std::floor(Bounds.left() + Eps));
  const int H = static_cast<int>(std::ceil(Bounds.bottom() - Eps) - std::floor(Bounds.top() + Eps));
  CheckPictureSize(W, H);
  QImage Out(W, H, FImage.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (Out.isNull()) throw EPictureError("Not enough memory to rotate the picture");
  Out.fill(FImage.hasAlphaChannel() ? QColor(Qt::transparent) : FBackground);
  {
    QPainter P(&Out);
    P.setRenderHint(QPainter::SmoothPixmapTransform, AntiAlias);
    P.setRenderHint(QPainter::Antialiasing, AntiAlias);
    // Centre of the source onto the centre of the target.
    P.translate(W / 2.0, H / 2.0);
    P.rotate(-Angle);
    P.translate(-FImage.width() / 2.0, -FImage.height() / 2.0);
    P.drawImage(0, 0, FImage);
  }
  FUndo = FImage;
  FImage = std::move(Out);
  Changed();
}

void TImageProc::Undo() {
  if (!FUndo) return;
  FImage = std::move(*FUndo);
  FUndo.reset();
  Changed();
}

void TImageProc::Changed() {
  if (OnChange) OnChange();
}

}  // namespace kv::ui
