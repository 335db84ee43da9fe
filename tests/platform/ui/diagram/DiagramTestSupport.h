// Shared pieces of the diagram editor tests: a shown control, answers for its
// dialogs, mouse input at scene positions, and a check that the scene's items
// show exactly a given diagram.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <deque>

#include "platform/ui/diagram/editor/BlockItem.h"
#include "platform/ui/diagram/editor/DiagramChoices.h"
#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/diagram/editor/DiagramScene.h"
#include "platform/ui/diagram/editor/DiagramView.h"
#include "platform/ui/diagram/editor/LinkItem.h"
#include "tests/platform/ui/QtTestApp.h"

namespace kv::ui::diagram::testing {

// Answers the control's questions from what the test put in; records them.
class TScriptedChoices : public TDiagramChoices {
 public:
  std::deque<std::optional<QColor>> Colors;
  std::optional<TDiagramFont> Font;
  std::optional<QImage> Picture;
  std::optional<QString> Text;
  QStringList Asked;

  std::optional<QColor> ChooseColor(QWidget*, const QString& Title, QColor) override {
    Asked << Title;
    if (Colors.empty()) return std::nullopt;
    auto C = Colors.front();
    Colors.pop_front();
    return C;
  }
  std::optional<TDiagramFont> ChooseFont(QWidget*, const TDiagramFont&) override {
    Asked << "font";
    return Font;
  }
  std::optional<QImage> ChoosePicture(QWidget*) override {
    Asked << "picture";
    return Picture;
  }
  std::optional<QString> EditText(QWidget*, const QString&) override {
    Asked << "text";
    return Text;
  }
};

// Makes the application before any widget member exists.
struct TWithApp {
  TWithApp() { kv::testing::TestApp(); }
};

// A control in a shown window of a fixed size, with scripted choices.
struct TShownControl : TWithApp {
  TShownControl() {
    Window.resize(900, 700);
    Control = new TDiagramControl(&Window);
    Control->resize(900, 700);
    Choices = std::make_shared<TScriptedChoices>();
    Control->SetChoices(Choices);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
  QWidget* Viewport() const { return Control->View()->viewport(); }
  QPoint ToView(QPointF Scene) const { return Control->View()->mapFromScene(Scene); }

  void Send(QEvent::Type Type, QPointF Scene, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
    const QPoint Local = ToView(Scene);
    QMouseEvent E(Type, Local, Viewport()->mapToGlobal(Local), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &E);
  }
  void Click(QPointF Scene) {
    Send(QEvent::MouseButtonPress, Scene, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, Scene, Qt::LeftButton, Qt::NoButton);
  }
  // Presses at From, moves in steps to To and lets go there.
  void Drag(QPointF From, QPointF To) {
    Send(QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
    for (int I = 1; I <= 4; ++I)
      Send(QEvent::MouseMove, From + (To - From) * I / 4.0, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
  }

  QWidget Window;
  TDiagramControl* Control;  // owned by Window
  std::shared_ptr<TScriptedChoices> Choices;
};

// The control shows Expected: same data, and each item where the data says
// (blocks at their rectangles, links ending at their blocks' link points).
inline void ExpectSceneShows(const TDiagramControl& Control, const TDiagram& Expected) {
  EXPECT_EQ(Control.Diagram(), Expected);
  TDiagramScene* Scene = Control.Scene();
  int Items = 0;
  for (QGraphicsItem* I : Scene->items())
    if (qgraphicsitem_cast<TBlockItem*>(I) || qgraphicsitem_cast<TLinkItem*>(I)) ++Items;
  EXPECT_EQ(size_t(Items), Expected.Blocks.size() + Expected.Links.size());
  qreal LastZ = -1;
  for (const TDiagramBlock& B : Expected.Blocks) {
    TBlockItem* Item = Scene->BlockItem(B.Id);
    ASSERT_NE(Item, nullptr) << "block " << B.Id;
    EXPECT_EQ(Item->pos(), B.Rect.topLeft()) << "block " << B.Id;
    EXPECT_GT(Item->zValue(), LastZ) << "block " << B.Id << " drawn out of order";
    LastZ = Item->zValue();
  }
  for (const TDiagramLink& L : Expected.Links) {
    TLinkItem* Item = Scene->LinkItem(L.Id);
    ASSERT_NE(Item, nullptr) << "link " << L.Id;
    EXPECT_EQ(Item->SourcePoint(), Expected.EndPoint(L.Source)) << "link " << L.Id;
    EXPECT_EQ(Item->TargetPoint(), Expected.EndPoint(L.Target)) << "link " << L.Id;
  }
}

inline TDiagramBlock MakeBlock(TItemId Id, TBlockShape Shape, QRectF Rect, QString Text = {}) {
  TDiagramBlock B;
  B.Id = Id;
  B.Shape = Shape;
  B.Rect = Rect;
  B.Text = std::move(Text);
  return B;
}

inline TDiagramLink MakeLink(TItemId Id, TLinkEnd Source, TLinkEnd Target,
                             TLinkKind Kind = TLinkKind::Straight) {
  TDiagramLink L;
  L.Id = Id;
  L.Kind = Kind;
  L.Source = Source;
  L.Target = Target;
  return L;
}

}  // namespace kv::ui::diagram::testing
