// TPictureView: shows one picture, fitted to the view or at a zoom in percent
// (scrolled when larger than the view), with a selection the user draws,
// moves and sizes with the mouse and a caption in the top left corner. The
// picture is loaded from stored bytes by content and written back as BMP (or
// JPEG for views that keep thumbnails); its TImageProc edits it in place.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include "platform/ui/pictures/imaging/ImageProc.h"

namespace kv::ui {

class TPictureView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum class TStoreFormat { Bmp, Jpeg };

  explicit TPictureView(QWidget* Parent = nullptr);

  // The picture; setting or loading one clears the selection and the
  // modified mark. Loading raises EPictureError for data that is no picture
  // (the view is then empty); empty data empties the view.
  const QImage& Picture() const { return FProc.Image(); }
  void SetPicture(const QImage& Image);
  void LoadFromData(const QByteArray& Data);
  void Clear() { SetPicture(QImage()); }

  // The picture as it is stored: BMP or JPEG after StoreFormat; empty without a picture.
  QByteArray SaveToData() const;
  TStoreFormat StoreFormat() const { return FStoreFormat; }
  void SetStoreFormat(TStoreFormat F) { FStoreFormat = F; }
  // True once the picture was edited through ImageProc().
  bool Modified() const { return FModified; }

  // The processing attached to this view: its results show at once.
  TImageProc& ImageProc() { return FProc; }

  // Fit: the whole picture as large as the view allows, proportions kept.
  bool Fit() const { return FFit; }
  void SetFit(bool Fit);
  // The zoom in percent used while fitting is off; values of 0 or less are ignored.
  double Zoom() const { return FZoom; }
  void SetZoom(double Percent);
  // Screen pixels per picture pixel as shown now.
  double DisplayScale() const;

  // The text in the top left corner (the picture's identifier).
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& Caption);

  // The selection in picture pixels, empty when there is none.
  QRect Selection() const { return FSelection; }
  void SetSelection(const QRect& R);

  // Where the picture's top left corner lies in the viewport.
  QPointF PictureOrigin() const;
  // A viewport point in picture pixels.
  QPointF ToPicture(const QPointF& ViewportPoint) const;

  QSize sizeHint() const override { return QSize(320, 240); }

 signals:
  void Clicked();
  void DoubleClicked();
  void PictureChanged();
  void SelectionChanged(const QRect& Selection);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  enum class TDrag { None, New, Move, Corner };
  QSizeF ShownSize() const;
  void UpdateScrollBars();
  QRectF SelectionOnScreen() const;
  void Changed();

  TImageProc FProc;             // holds the picture and edits it
  TStoreFormat FStoreFormat = TStoreFormat::Bmp;
  bool FModified = false;       // edited since set or loaded
  bool FFit = true;             // fit to the view, else FZoom
  double FZoom = 100;           // percent, while not fitting
  QString FCaption;             // drawn in the top left corner
  QRect FSelection;             // in picture pixels
  TDrag FDrag = TDrag::None;    // what the pressed mouse does
  QPointF FAnchor;              // picture point the drag holds fixed
  QPoint FGrab;                 // picture offset of the press inside a moved selection
  bool FDragged = false;        // the mouse moved since it was pressed
};

}  // namespace kv::ui
