/*
 * Shows a row of category tabs over icon buttons, each of which puts the control into insert or
 * link mode. FCategory decides which buttons there are: a tab change stores it, has FillButtons
 * rebuild the row and then emits CategoryChanged. An empty category means no filter. The icons are
 * painted from the current palette, so a palette change rebuilds the row as well.
 */
#include "platform/ui/diagram/editor/DiagramToolBar.h"

#include <QAction>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/diagram/editor/LinkItem.h"

namespace kv::ui::diagram {
namespace {

// The icons are drawn like the buttons' text, so they show on a dark desktop too.
QIcon ShapeIcon(TBlockShape Shape, const QPalette& Colours) {
  QPixmap Pix(24, 24);
  Pix.fill(Qt::transparent);
  QPainter P(&Pix);
  P.setRenderHint(QPainter::Antialiasing);
  // The outline covers x 2 to 22 and y 4 to 20 of the 24 x 24 pixmap, leaving room for the stroke.
  const QPainterPath Path = ShapeOutline(Shape, QRectF(2, 4, 20, 16));
  if (ShapeInfo(Shape).Filled) P.fillPath(Path, Colours.color(QPalette::Base));
  P.strokePath(Path, QPen(Colours.color(QPalette::ButtonText), 1));
  return QIcon(Pix);
}

QIcon LinkIcon(TLinkKind Kind, const QPalette& Colours) {
  QPixmap Pix(24, 24);
  Pix.fill(Qt::transparent);
  QPainter P(&Pix);
  P.setRenderHint(QPainter::Antialiasing);
  // Runs from lower left to upper right. For the Side kind this gives a step: (3, 20), (12, 20),
  // (12, 4), (21, 4).
  P.strokePath(LinkRoute(Kind, {3, 20}, {1, 0}, {21, 4}, {1, 0}), QPen(Colours.color(QPalette::ButtonText), 1.2));
  return QIcon(Pix);
}

}  // namespace

TDiagramToolBar::TDiagramToolBar(TDiagramControl* Control, QWidget* Parent)
    : QWidget(Parent), FControl(Control), FTabs(new QTabBar(this)), FButtons(new QToolBar(this)) {
  setObjectName("TabControl1");
  FButtons->setObjectName("DiagramToolBar1");
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(FTabs);
  Layout->addWidget(FButtons);
  for (const QString& C : DiagramCategories()) FTabs->addTab(C);
  // The tool bar starts on "Live Diagram".
  FTabs->setCurrentIndex(int(DiagramCategories().indexOf("Live Diagram")));
  FCategory = "Live Diagram";
  FillButtons();
  // Connected last, so adding and choosing tabs above neither fills the buttons again nor emits
  // CategoryChanged; that is why the category is set and the row filled by hand.
  connect(FTabs, &QTabBar::currentChanged, this, &TDiagramToolBar::OnTabChanged);
}

void TDiagramToolBar::SetCategory(const QString& Category) {
  // An empty name picks the last tab. Other names use their place in DiagramCategories, which is
  // also the tab order; an unknown one gives -1 and changes nothing.
  const int Index = Category.isEmpty() ? FTabs->count() - 1 : int(DiagramCategories().indexOf(Category));
  if (Index >= 0) FTabs->setCurrentIndex(Index);
}

void TDiagramToolBar::OnTabChanged(int Index) {
  // No tab, or the sixth ("All"): no category, so every block is offered.
  const QString Text = Index < 0 ? QString() : FTabs->tabText(Index);
  FCategory = (Index < 0 || Text == QLatin1String(kAllCategory)) ? QString() : Text;
  FillButtons();
  emit CategoryChanged(FCategory);
}

void TDiagramToolBar::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::PaletteChange) FillButtons();
}

void TDiagramToolBar::FillButtons() {
  FButtons->clear();
  const bool All = FCategory.isEmpty();
  if (All || FCategory == QLatin1String(kLinesCategory))
    for (const TLinkKindInfo& K : AllLinkKinds()) {
      QAction* A = FButtons->addAction(LinkIcon(K.Kind, palette()), QString::fromUtf8(K.Caption));
      const TLinkKind Kind = K.Kind;
      // Naming FControl as the context drops the connection when the control is destroyed, since
      // the tool bar does not own it.
      connect(A, &QAction::triggered, FControl, [this, Kind] { FControl->StartLink(Kind); });
    }
  for (TBlockShape S : ShapesOfCategory(FCategory)) {
    QAction* A = FButtons->addAction(ShapeIcon(S, palette()), QString::fromUtf8(ShapeInfo(S).Caption));
    connect(A, &QAction::triggered, FControl, [this, S] { FControl->StartInsert(S); });
  }
}

}  // namespace kv::ui::diagram
