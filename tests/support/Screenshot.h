// Screenshots of a program's windows: a window shown offscreen under a light
// or a dark desktop palette, saved as a PNG in the test's build folder
// ("screenshots/<name>@<scale>-<light|dark>.png", a test artifact), and the
// faults a user would see in it: text wider or taller than its room, and
// text painted in a colour that cannot be read on what lies under it.
//
// Scale: Qt's offscreen platform has no pixel ratio of its own to set, and a
// widget cannot be given one; QT_SCALE_FACTOR, read when the application
// starts, is what scales it. So a screenshot program runs twice under CTest,
// at 100 % and with QT_SCALE_FACTOR=2 (kv_tests' AT_DOUBLE_SCALE).
//
// Palette: set on the application, as a desktop sets it, before the window
// is made.
#pragma once

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <cmath>
#include <string>
#include <vector>

namespace kv::test {

enum class TLook { Light, Dark };

inline const char* LookName(TLook Look) { return Look == TLook::Light ? "light" : "dark"; }

// A dark desktop palette: dark window and base, light text, every group set.
inline QPalette DarkPalette() {
  const QColor window(0x35, 0x35, 0x35), base(0x23, 0x23, 0x23), text(0xE6, 0xE6, 0xE6), dim(0x8C, 0x8C, 0x8C);
  QPalette p(window);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool off = g == QPalette::Disabled;
    p.setColor(g, QPalette::Window, window);
    p.setColor(g, QPalette::WindowText, off ? dim : text);
    p.setColor(g, QPalette::Base, off ? window : base);
    p.setColor(g, QPalette::AlternateBase, QColor(0x2C, 0x2C, 0x2C));
    p.setColor(g, QPalette::Text, off ? dim : text);
    p.setColor(g, QPalette::Button, window);
    p.setColor(g, QPalette::ButtonText, off ? dim : text);
    p.setColor(g, QPalette::BrightText, Qt::white);
    p.setColor(g, QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(g, QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    p.setColor(g, QPalette::Mid, QColor(0x2A, 0x2A, 0x2A));
    p.setColor(g, QPalette::Dark, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(g, QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(g, QPalette::Highlight, off ? QColor(0x50, 0x50, 0x50) : QColor(0x2A, 0x82, 0xDA));
    p.setColor(g, QPalette::HighlightedText, off ? dim : Qt::white);
    p.setColor(g, QPalette::ToolTipBase, QColor(0x40, 0x40, 0x40));
    p.setColor(g, QPalette::ToolTipText, text);
    p.setColor(g, QPalette::PlaceholderText, dim);
    p.setColor(g, QPalette::Link, QColor(0x6C, 0xB4, 0xFF));
    p.setColor(g, QPalette::LinkVisited, QColor(0xB4, 0x8C, 0xFF));
  }
  return p;
}

// The application's palette, as the desktop would set it.
inline void UseDesktopLook(TLook Look) {
  QApplication::setPalette(Look == TLook::Dark ? DarkPalette() : QApplication::style()->standardPalette());
}

// What a window shows of text the font does not fit into, one line per control.
inline std::vector<std::string> ClippedTexts(QWidget* Window) {
  std::vector<std::string> out;
  auto report = [&](QWidget* W, const QString& What, const QString& Text, int Need, int Room) {
    if (Need > Room)
      out.push_back(W->metaObject()->className() + std::string(" ") + W->objectName().toStdString() + " " +
                    What.toStdString() + " \"" + Text.toStdString() + "\" needs " + std::to_string(Need) +
                    ", has " + std::to_string(Room));
  };
  // Only what shows in Window itself: child windows have their own shots.
  auto shown = [&](QWidget* W) { return W->window() == Window->window() && W->isVisibleTo(Window); };
  for (QLabel* l : Window->findChildren<QLabel*>()) {
    if (!shown(l) || l->text().isEmpty()) continue;
    if (l->wordWrap()) {
      report(l, "height", l->text(), l->heightForWidth(l->width()), l->height());
      continue;
    }
    QSize need = l->fontMetrics().size(Qt::TextShowMnemonic, l->text());
    if (l->textFormat() != Qt::PlainText && Qt::mightBeRichText(l->text())) {
      QTextDocument d;
      d.setDefaultFont(l->font());
      d.setDocumentMargin(0);
      d.setHtml(l->text());
      need = QSize(int(std::ceil(d.idealWidth())), l->fontMetrics().height());
    }
    report(l, "width", l->text(), need.width(), l->contentsRect().width());
    report(l, "height", l->text(), need.height(), l->contentsRect().height());
  }
  // Buttons, check boxes and radio buttons draw their text within their size hint.
  for (QAbstractButton* b : Window->findChildren<QAbstractButton*>()) {
    if (!shown(b) || b->text().isEmpty()) continue;
    if (auto* t = qobject_cast<QToolButton*>(b); t && t->toolButtonStyle() == Qt::ToolButtonIconOnly) continue;
    report(b, "width", b->text(), b->sizeHint().width(), b->width());
    report(b, "height", b->text(), b->sizeHint().height(), b->height());
  }
  for (QComboBox* c : Window->findChildren<QComboBox*>()) {
    if (!shown(c)) continue;
    // The size hint holds the widest item beside the frame and the arrow.
    QString widest;
    for (int i = 0; i < c->count(); ++i)
      if (c->fontMetrics().horizontalAdvance(c->itemText(i)) > c->fontMetrics().horizontalAdvance(widest))
        widest = c->itemText(i);
    report(c, "width", widest, c->sizeHint().width(), c->width());
    report(c, "height", widest, c->sizeHint().height(), c->height());
  }
  for (QAbstractSpinBox* s : Window->findChildren<QAbstractSpinBox*>())
    if (shown(s)) {
      report(s, "width", s->text(), s->sizeHint().width(), s->width());
      report(s, "height", s->text(), s->sizeHint().height(), s->height());
    }
  for (QLineEdit* e : Window->findChildren<QLineEdit*>()) {
    // A combo box's or spin box's editor is measured with its owner.
    if (!shown(e) || qobject_cast<QComboBox*>(e->parentWidget()) || qobject_cast<QAbstractSpinBox*>(e->parentWidget()))
      continue;
    QStyleOptionFrame o;
    o.initFrom(e);
    o.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, e) : 0;
    const QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &o, e).marginsRemoved(e->textMargins());
    report(e, "height", e->text(), e->fontMetrics().height(), room.height());
    if (!e->text().isEmpty() && e->echoMode() == QLineEdit::Normal)
      report(e, "width", e->text(), e->fontMetrics().horizontalAdvance(e->text()) + 4, room.width());  // 2 px a side
  }
  for (QGroupBox* g : Window->findChildren<QGroupBox*>()) {
    if (!shown(g) || g->title().isEmpty()) continue;
    QStyleOptionGroupBox o;
    o.initFrom(g);
    o.text = g->title();
    o.subControls = QStyle::SC_GroupBoxLabel | (g->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
    o.textAlignment = g->alignment();
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
    report(g, "title", g->title(), label.right() + 1, g->width());
  }
  for (QTabBar* t : Window->findChildren<QTabBar*>()) {
    if (!shown(t)) continue;
    for (int i = 0; i < t->count(); ++i)
      if (t->isTabVisible(i))
        report(t, "tab", t->tabText(i), t->fontMetrics().horizontalAdvance(t->tabText(i)), t->tabRect(i).width());
  }
  for (QMenuBar* m : Window->findChildren<QMenuBar*>()) {
    if (!shown(m)) continue;
    for (QAction* a : m->actions()) {
      if (!a->isVisible()) continue;
      QString text = a->text();
      text.remove(QLatin1Char('&'));
      report(m, "menu", text, m->fontMetrics().horizontalAdvance(text), m->actionGeometry(a).width());
      report(m, "menu height", text, m->fontMetrics().height(), m->actionGeometry(a).height());
    }
  }
  for (QHeaderView* h : Window->findChildren<QHeaderView*>()) {
    if (!shown(h) || h->orientation() != Qt::Horizontal) continue;
    for (int i = 0; i < h->count(); ++i) {
      if (h->isSectionHidden(i)) continue;
      const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
      if (text.isEmpty()) continue;
      report(h, "heading", text, h->fontMetrics().horizontalAdvance(text), h->sectionSize(i));
      report(h, "heading height", text, h->fontMetrics().height(), h->height());
    }
  }
  return out;
}

// Records where text is painted and with which pen, so the painted picture
// can be asked what lies under it.
class TTextRecorder : public QPaintDevice {
 public:
  struct TText {
    QRectF Rect;  // in the window's logical pixels
    QColor Pen;
    QString Text;
  };

  explicit TTextRecorder(QWidget* Window) : FWindow(Window) {
    QPainter p(this);
    Window->render(&p);
  }
  QPaintEngine* paintEngine() const override { return &FEngine; }
  const std::vector<TText>& Texts() const { return FEngine.Texts; }

 protected:
  int metric(PaintDeviceMetric M) const override {
    switch (M) {
      case PdmWidth: return FWindow->width();
      case PdmHeight: return FWindow->height();
      case PdmWidthMM: return FWindow->widthMM();
      case PdmHeightMM: return FWindow->heightMM();
      case PdmNumColors: return 0x7FFFFFFF;
      case PdmDepth: return 32;
      case PdmDpiX: return FWindow->logicalDpiX();
      case PdmDpiY: return FWindow->logicalDpiY();
      case PdmPhysicalDpiX: return FWindow->physicalDpiX();
      case PdmPhysicalDpiY: return FWindow->physicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  struct TEngine : QPaintEngine {
    TEngine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& S) override {
      if (S.state() & DirtyPen) Pen = S.pen();
      if (S.state() & DirtyTransform) Transform = S.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& P, const QTextItem& T) override {
      if (T.text().trimmed().isEmpty() || Pen.style() == Qt::NoPen) return;
      QRectF r = Transform.mapRect(QRectF(P.x(), P.y() - T.ascent(), T.width(), T.ascent() + T.descent()));
      // Only what shows inside the widget painting it.
      if (!systemClip().isEmpty()) r &= QRectF(systemClip().boundingRect());
      if (!r.isEmpty()) Texts.push_back({r, Pen.color(), T.text()});
    }
    QPen Pen;
    QTransform Transform;
    std::vector<TText> Texts;
  };
  QWidget* FWindow;
  mutable TEngine FEngine;
};

// The contrast of two colours as WCAG defines it: 1 (none) to 21.
inline double Contrast(QColor A, QColor B) {
  auto lum = [](QColor c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double a = lum(A), b = lum(B);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Text whose pen is too near the colour around it to be read (black on a
// dark base, light text on white paper). Shot is the window's grab; the
// colour under a text is the commonest one in its box (ink covers far less
// of it; colours are compared coarsely, so a gradient counts as one).
inline std::vector<std::string> UnreadableTexts(QWidget* Window, const QImage& Shot) {
  constexpr double kLeast = 2.0;  // black on a dark grey is about 1.5, grey text on it 3.5
  std::vector<std::string> out;
  const QImage image = Shot.convertToFormat(QImage::Format_ARGB32);
  const double scale = Shot.devicePixelRatio();
  const TTextRecorder recorded(Window);
  for (const TTextRecorder::TText& t : recorded.Texts()) {
    const QRect area = QRectF(t.Rect.topLeft() * scale, t.Rect.size() * scale).toAlignedRect() & image.rect();
    if (area.isEmpty()) continue;
    QHash<QRgb, std::pair<int, QColor>> buckets;  // coarse colour: count, last seen
    auto sample = [&](int X, int Y) {
      const QRgb c = image.pixel(X, Y);
      auto& b = buckets[c & 0xF0F0F0];
      ++b.first;
      b.second = QColor::fromRgb(c);
    };
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) sample(x, y);
    if (buckets.isEmpty()) continue;
    QColor under = buckets.begin()->second;
    int most = 0;
    for (const auto& [count, colour] : buckets)
      if (count > most) most = count, under = colour;
    // The pen as it lands on that colour.
    const double a = t.Pen.alphaF();
    const QColor seen = QColor::fromRgbF(float(a * t.Pen.redF() + (1 - a) * under.redF()),
                                         float(a * t.Pen.greenF() + (1 - a) * under.greenF()),
                                         float(a * t.Pen.blueF() + (1 - a) * under.blueF()));
    if (Contrast(seen, under) < kLeast)
      out.push_back("\"" + t.Text.toStdString() + "\" in " + t.Pen.name().toStdString() + " on " +
                    under.name().toStdString());
  }
  return out;
}

// The scale the test runs at: 1, or QT_SCALE_FACTOR.
inline double TestScale() {
  return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
}

// Shows Window, saves its picture as Name and returns what a user would see
// wrong in it: clipped text, and under the dark palette unreadable text.
inline std::vector<std::string> Screenshot(QWidget* Window, const QString& Name, TLook Look) {
  if (!Window->isVisible()) {
    Window->show();
    if (!QTest::qWaitForWindowExposed(Window)) return {"the window never showed"};
  }
  QApplication::processEvents();  // layouts and deferred loads settle
  const QPixmap shot = Window->grab();
  std::vector<std::string> faults;
  if (std::abs(shot.devicePixelRatio() - TestScale()) > 1e-6)
    faults.push_back("painted at scale " + std::to_string(shot.devicePixelRatio()));
  const QString folder = QDir::current().filePath(QStringLiteral("screenshots"));
  QDir().mkpath(folder);
  const QString file = QStringLiteral("%1@%2-%3.png").arg(Name).arg(int(std::lround(TestScale() * 100))).arg(LookName(Look));
  if (!shot.save(QDir(folder).filePath(file))) faults.push_back("cannot save " + file.toStdString());
  for (std::string& c : ClippedTexts(Window)) faults.push_back(std::move(c));
  if (Look == TLook::Dark)
    for (std::string& u : UnreadableTexts(Window, shot.toImage())) faults.push_back("unreadable " + std::move(u));
  return faults;
}

}  // namespace kv::test
