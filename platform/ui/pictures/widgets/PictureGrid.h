// TPictureGrid: a grid of equal panels (111 x 140 pixels by default), one per
// picture, each with the picture fitted into it and a caption at the bottom.
// ColCount x RowCount panels show at once and the grid scrolls by rows. The
// pictures are asked of a source and decoded only when their panel shows, at
// the panel's size; the decoded ones are kept in a bounded cache. Files
// dropped on the grid are handed on by name.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv::ui {

// What the grid shows for one picture.
struct TPictureItem {
  QByteArray Data;  // the stored picture, read by content
  QString Caption;  // the text at the bottom of the panel
};

class TPictureGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kPanelWidth = 111;
  static constexpr int kPanelHeight = 140;
  // Decoded pictures kept at most.
  static constexpr int kCacheSize = 512;

  using TSource = std::function<TPictureItem(int Index)>;

  explicit TPictureGrid(QWidget* Parent = nullptr);

  int ColCount() const { return FColCount; }
  void SetColCount(int Count);
  int RowCount() const { return FRowCount; }
  void SetRowCount(int Count);
  QSize PanelSize() const { return FPanelSize; }
  void SetPanelSize(QSize Size);

  // Shows Count pictures, each asked of Source when its panel first shows.
  void SetSource(int Count, TSource Source);
  void Clear() { SetSource(0, {}); }
  int Count() const { return FCount; }

  // The chosen panel, -1 for none.
  int CurrentIndex() const { return FCurrent; }
  void SetCurrentIndex(int Index);
  // The first row shown.
  int TopRow() const;
  void SetTopRow(int Row);

  // The panel of Index in viewport coordinates (empty when not shown).
  QRect PanelRect(int Index) const;
  // The picture area inside a panel of PanelSize(): the panel less its
  // margins and the caption line.
  QRect PictureArea() const;
  // The picture of Index as the panel shows it, decoded now if need be; null
  // when the data is no readable picture.
  QImage PanelPicture(int Index);
  // How many pictures were decoded so far (each at most once while cached).
  int DecodedCount() const { return FDecoded; }

  QSize sizeHint() const override;

 signals:
  void CurrentChanged(int Index);
  void Clicked(int Index);
  void DoubleClicked(int Index);
  // Local files dropped on the grid, in the order given.
  void FilesDropped(const QStringList& Files);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  struct TPanel {
    QImage Picture;   // null when the data was no picture; at the screen's pixels
    QString Caption;
    qreal Ratio = 1;  // device pixels a pixel when it was decoded
  };
  int TotalRows() const;
  int IndexAt(const QPoint& ViewportPoint) const;
  const TPanel& Panel(int Index);
  void UpdateScrollBar();
  void UpdateGeometry();

  int FColCount = 1;
  int FRowCount = 1;
  QSize FPanelSize{kPanelWidth, kPanelHeight};
  int FCount = 0;                       // pictures in the source
  TSource FSource;                      // gives picture Index on demand
  QCache<int, TPanel> FCache{kCacheSize};  // decoded panels by index
  int FCurrent = -1;                    // chosen panel
  int FDecoded = 0;                     // decodings so far
};

}  // namespace kv::ui
