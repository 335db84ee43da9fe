// The block tool bar: a tab per category ("Lines" ... "All") over buttons for
// the category's shapes. Picking a shape puts the control into insert mode
// for one block (or one link, for the "Lines" category).
#pragma once

#include <QWidget>

class QTabBar;
class QToolBar;

namespace kv::ui::diagram {

class TDiagramControl;

class TDiagramToolBar : public QWidget {
  Q_OBJECT
 public:
  explicit TDiagramToolBar(TDiagramControl* Control, QWidget* Parent = nullptr);

  // The category offered: a tab's text, or "" when every block is offered.
  QString Category() const { return FCategory; }
  void SetCategory(const QString& Category);
  QTabBar* Tabs() const { return FTabs; }
  QToolBar* Buttons() const { return FButtons; }

 signals:
  void CategoryChanged(const QString& Category);

 protected:
  // The icons are drawn in the palette's colours, so they are drawn again when it changes.
  void changeEvent(QEvent* Event) override;

 private:
  void OnTabChanged(int Index);
  void FillButtons();

  TDiagramControl* FControl;  // not owned
  QTabBar* FTabs;
  QToolBar* FButtons;
  QString FCategory;
};

}  // namespace kv::ui::diagram
