/*
 * Asks the user through Qt's modal dialogs and turns a cancelled one into an empty optional, so
 * that the caller can leave the diagram alone. Each method starts from the current value where
 * there is one and returns the new value without applying it.
 */
#include "platform/ui/diagram/editor/DiagramChoices.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QImageReader>
#include <QInputDialog>
#include <QMessageBox>

namespace kv::ui::diagram {

std::optional<QColor> TQtDiagramChoices::ChooseColor(QWidget* Parent, const QString& Title,
                                                     QColor Current) {
  const QColor C = QColorDialog::getColor(Current, Parent, Title, QColorDialog::ShowAlphaChannel);
  // QColorDialog reports a cancel as an invalid colour.
  if (!C.isValid()) return std::nullopt;
  return C;
}

std::optional<TDiagramFont> TQtDiagramChoices::ChooseFont(QWidget* Parent, const TDiagramFont& Current) {
  QFont F;
  // An empty family starts the dialog at the application's font. After OK the family chosen there
  // is stored by name, so it is no longer empty.
  if (!Current.Family.isEmpty()) F.setFamily(Current.Family);
  F.setPointSizeF(Current.PointSize);
  F.setBold(Current.Bold);
  F.setItalic(Current.Italic);
  F.setUnderline(Current.Underline);
  bool Ok = false;
  const QFont Chosen = QFontDialog::getFont(&Ok, F, Parent);
  if (!Ok) return std::nullopt;
  TDiagramFont R = Current;
  R.Family = Chosen.family();
  // pointSizeF is -1 for a font sized in pixels; the clamp turns that into 1.
  R.PointSize = std::clamp<qreal>(Chosen.pointSizeF(), 1, limits::kMaxFontSize);
  R.Bold = Chosen.bold();
  R.Italic = Chosen.italic();
  R.Underline = Chosen.underline();
  return R;
}

std::optional<QImage> TQtDiagramChoices::ChoosePicture(QWidget* Parent) {
  const QString Path = QFileDialog::getOpenFileName(
      Parent, QObject::tr("Picture"), QString(),
      QObject::tr("Pictures (*.png *.jpg *.jpeg *.bmp *.gif);;All files (*)"));
  if (Path.isEmpty()) return std::nullopt;
  QImageReader Reader(Path);
  Reader.setAutoTransform(true);
  // An invalid size means the format does not tell it in advance; the picture is then read whole,
  // and SetPicture scales it down later. The limit is a square, so a picture turned by
  // setAutoTransform still fits: one twice as wide as high comes out at the full side by half of
  // it.
  const QSize Size = Reader.size();
  // Large pictures are decoded straight at the size the diagram keeps.
  if (Size.isValid() && (Size.width() > limits::kMaxPictureSide || Size.height() > limits::kMaxPictureSide))
    Reader.setScaledSize(Size.scaled(limits::kMaxPictureSide, limits::kMaxPictureSide, Qt::KeepAspectRatio));
  const QImage Image = Reader.read();
  if (Image.isNull()) {
    QMessageBox::warning(Parent, QObject::tr("Picture"),
                         QObject::tr("The picture cannot be read: %1").arg(Path));
    return std::nullopt;
  }
  return Image;
}

std::optional<QString> TQtDiagramChoices::EditText(QWidget* Parent, const QString& Current) {
  bool Ok = false;
  const QString Text = QInputDialog::getMultiLineText(Parent, QObject::tr("EditText"),
                                                      QObject::tr("Text"), Current, &Ok);
  // Ok is tested rather than the text, because an empty text is a valid answer that clears the
  // block.
  if (!Ok) return std::nullopt;
  return Text;
}

}  // namespace kv::ui::diagram
