// The vertical ruler left of the editor: centimetres down the page holding
// the caret, its top and bottom margins shaded in the page layout.
#pragma once

#include <QWidget>

namespace kv::ui::wp {

class TDocEditor;

class TDocVertRuler : public QWidget {
  Q_OBJECT
 public:
  TDocVertRuler(TDocEditor* Editor, QWidget* Parent = nullptr);
  QSize sizeHint() const override { return QSize(22, 300); }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TDocEditor* FEditor;
};

}  // namespace kv::ui::wp
