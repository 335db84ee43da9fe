// TImageProc: the processing attached to a picture view. It holds the picture
// being edited, resamples it to a size and rotates it by an angle (smooth or
// not), and keeps one level of undo: the picture as it was before the last
// rotation.
#pragma once

#include <QColor>
#include <QImage>
#include <functional>
#include <optional>

namespace kv::ui {

class TImageProc {
 public:
  const QImage& Image() const { return FImage; }
  // Replaces the picture and forgets the undo state.
  void SetImage(const QImage& Image);

  // Resamples the picture to Width x Height pixels (smoothly). A size of 0 or
  // less raises EPictureError and leaves the picture as it is; so does a size
  // beyond the picture limits.
  void Resample(int Width, int Height);

  // Resamples to Width keeping the proportions (at least 1 pixel high).
  void ResampleToWidth(int Width);

  // Rotates the picture counter-clockwise by Angle degrees around its centre;
  // the picture grows to hold every rotated pixel and the uncovered corners
  // take Background. AntiAlias interpolates, otherwise the nearest pixel is
  // taken. The picture before the rotation becomes the undo state; angle 0
  // changes nothing, an angle that is no finite number raises EPictureError.
  void Rotate(double Angle, bool AntiAlias);

  bool CanUndo() const { return FUndo.has_value(); }
  // Restores the picture saved before the last rotation; nothing without one.
  void Undo();

  QColor Background() const { return FBackground; }
  void SetBackground(const QColor& C) { FBackground = C; }

  // Called after every change of the picture.
  std::function<void()> OnChange;

 private:
  void Changed();

  QImage FImage;                 // the picture being edited
  std::optional<QImage> FUndo;   // the picture before the last rotation
  QColor FBackground = Qt::white;  // fills the corners a rotation uncovers
};

}  // namespace kv::ui
