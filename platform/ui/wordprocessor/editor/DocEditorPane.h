// The editor with its rulers: the horizontal ruler (and tab selector) above,
// the vertical ruler on the left.
#pragma once

#include <QWidget>

namespace kv::ui::wp {

class TDocEditor;
class TDocRuler;
class TDocVertRuler;

class TDocEditorPane : public QWidget {
  Q_OBJECT
 public:
  explicit TDocEditorPane(QWidget* Parent = nullptr);
  TDocEditor* Editor() const { return FEditor; }
  TDocRuler* Ruler() const { return FRuler; }
  TDocVertRuler* VertRuler() const { return FVertRuler; }
  void SetRulersVisible(bool Visible);

 private:
  TDocEditor* FEditor;
  TDocRuler* FRuler;
  TDocVertRuler* FVertRuler;
};

}  // namespace kv::ui::wp
