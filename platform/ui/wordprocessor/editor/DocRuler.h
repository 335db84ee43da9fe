// The horizontal ruler above the editor, in centimetres from the text's
// left edge: indents of the paragraph holding the caret (first line, left,
// right) and its tab stops, all draggable; a click on the scale adds a tab
// stop of the kind the tab selector shows, dragging one off the ruler
// removes it.
#pragma once

#include <QTextOption>
#include <QWidget>

class QToolButton;

namespace kv::ui::wp {

class TDocEditor;

enum class TRulerMarker { FirstIndent, LeftIndent, RightIndent };

class TDocRuler : public QWidget {
  Q_OBJECT
 public:
  TDocRuler(TDocEditor* Editor, QWidget* Parent = nullptr);
  QSize sizeHint() const override;

  QTextOption::TabType TabKind() const { return FTabKind; }
  void SetTabKind(QTextOption::TabType Kind);
  QToolButton* TabSelector() const { return FSelector; }
  // Where a marker or tab stop is drawn, in this widget's x.
  double MarkerX(TRulerMarker Marker) const;
  double TabX(int Index) const;
  // Ruler x of a distance from the text's left edge in document pixels, and back.
  double XOfDoc(double DocX) const;
  double DocOfX(double X) const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  // The tab selector at the left end; the scale starts beside it.
  int SelectorWidth() const;
  enum class TDrag { None, FirstIndent, LeftIndent, RightIndent, Tab };
  double ViewToRuler(double ViewX) const;
  void DragTo(double X, bool Outside);

  TDocEditor* FEditor;
  QToolButton* FSelector;      // cycles the kind of new tab stops
  QTextOption::TabType FTabKind = QTextOption::LeftTab;
  TDrag FDrag = TDrag::None;
  int FDragTab = -1;           // index of the tab stop being dragged
};

}  // namespace kv::ui::wp
