/*
 * Draws the program's small icons at run time: a helper paints one coloured shape at two sizes,
 * and the list function runs it for each entry and keeps the results. Callers pick an icon by its
 * position, so entries must not be reordered.
 */
#include "organizer/app/MainImages.h"

#include <QPainter>
#include <QPixmap>

namespace kv::organizer {

namespace {

// One image: a coloured shape with a letter, drawn at 16 and 32 pixels.
QIcon Draw(QColor Fill, QChar Letter, bool Round) {
  QIcon Icon;
  for (int Size : {16, 32}) {
    QPixmap Map(Size, Size);
    Map.fill(Qt::transparent);
    QPainter P(&Map);
    P.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the one-pixel outline stays inside the pixmap: at 16 the edges lie
    // at 0.5 and 15.5.
    const QRectF R(0.5, 0.5, Size - 1.0, Size - 1.0);
    P.setPen(Fill.darker(160));
    P.setBrush(Fill);
    if (Round)
      P.drawEllipse(R);
    else
      P.drawRoundedRect(R, Size / 6.0, Size / 6.0);
    if (!Letter.isNull()) {
      QFont F = P.font();
      // 12 pixels in the small image, 24 in the large one.
      F.setPixelSize(Size * 3 / 4);
      F.setBold(true);
      P.setFont(F);
      P.setPen(Qt::white);
      P.drawText(R, Qt::AlignCenter, QString(Letter));
    }
    Icon.addPixmap(Map);
  }
  return Icon;
}

}  // namespace

const QList<QIcon>& MainImageList() {
  // Built on the first call, which must come after the QGuiApplication exists, since pixmaps need
  // it.
  static const QList<QIcon> Images = {
      Draw(QColor(0x8a, 0x8a, 0x8a), QChar(), false),     // 0 new child
      Draw(QColor(0x7a, 0x4e, 0x2d), QLatin1Char('R'), false),  // 1 root
      Draw(QColor(0x2b, 0x5c, 0xb8), QLatin1Char('D'), false),  // 2 document
      Draw(QColor(0x2e, 0x8b, 0x3e), QLatin1Char('S'), false),  // 3 sheet
      Draw(QColor(0xc0, 0x8a, 0x1a), QLatin1Char('F'), false),  // 4 files
      Draw(QColor(0x2e, 0xa0, 0x44), QChar(), true),           // 5 connected
      Draw(QColor(0xb0, 0xb0, 0xb0), QChar(), true),           // 6 disconnected
      Draw(QColor(0x9b, 0x3d, 0xa8), QLatin1Char('P'), false),  // 7 pictures
      Draw(QColor(0x55, 0x55, 0x55), QLatin1Char('?'), false),  // 8 new root
  };
  return Images;
}

}  // namespace kv::organizer
