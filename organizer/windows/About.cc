/*
 * Draws and fills the About window, which also serves as the splash screen. The constructor builds
 * the labels with bare captions and a hidden OK button; ShowSplash then shows the window without
 * blocking, while ShowAbout fills the statistics through ReadCollectionFigures, reveals OK and
 * runs it modally. The version, last-use and legal lines are set at construction and again when
 * the window becomes active. The background is painted from the palette, so it follows the
 * desktop's colours.
 */
#include "organizer/windows/About.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/sql/database/ZYRDatabase.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/settings/SettingsFile.h"

namespace kv::organizer {

namespace {

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text) {
  auto* l = new QLabel(Text, Parent);
  l->setObjectName(QLatin1String(Name));
  return l;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* Parent) : QDialog(Parent, Qt::FramelessWindowHint | Qt::Dialog) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  // The designed size; the layout lets it grow where a font needs more.
  setMinimumSize(469, 305);
  lbVersion = MakeLabel(this, "lbVersion", QString());
  lbLastUsed = MakeLabel(this, "lbLastUsed", QString());
  lbLegal = MakeLabel(this, "lbLegal", QString());
  lbHeading = MakeLabel(this, "lbHeading", QStringLiteral("Database Information"));
  QFont bold = lbHeading->font();
  bold.setBold(true);
  lbHeading->setFont(bold);
  // The temporary string lives until the end of the statement, and MakeLabel copies the name
  // before that. Names count from 1: index 0 becomes lbStatistics1.
  for (int i = 0; i < kStatisticsLines; ++i) {
    Statistics[size_t(i)] =
        MakeLabel(this, ("lbStatistics" + std::to_string(i + 1)).c_str(), StatisticsCaptions()[size_t(i)]);
  }
  lbVisit = MakeLabel(this, "lbVisit", QStringLiteral("Vissit our"));
  lbWebsite = MakeLabel(this, "lbWebsite", QStringLiteral("Website"));
  QFont underlined = lbWebsite->font();
  underlined.setUnderline(true);
  lbWebsite->setFont(underlined);
  lbWebsite->setForegroundRole(QPalette::Link);  // follows the desktop's palette
  lbWebsite->setCursor(Qt::PointingHandCursor);
  // A QLabel has no click signal, so eventFilter picks the mouse release out of the label's
  // events.
  lbWebsite->installEventFilter(this);
  bnOk = new QPushButton(QStringLiteral("OK"), this);
  bnOk->setObjectName(QStringLiteral("bnOk"));
  bnOk->setDefault(true);
  bnOk->hide();
  connect(bnOk, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(16, 12, 16, 12);
  top->addWidget(lbVersion);
  top->addWidget(lbLastUsed);
  top->addWidget(lbLegal);
  top->addSpacing(8);
  top->addWidget(lbHeading);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(24);
  grid->setVerticalSpacing(2);
  // Two columns of five: the database figures left, the rest right.
  for (int i = 0; i < kStatisticsLines; ++i) grid->addWidget(Statistics[size_t(i)], i % 5, i / 5);
  top->addLayout(grid);
  top->addStretch(1);
  auto* bottom = new QHBoxLayout;
  auto* link = new QVBoxLayout;
  link->setSpacing(0);
  link->addWidget(lbVisit);
  link->addWidget(lbWebsite);
  bottom->addLayout(link);
  bottom->addStretch(1);
  bottom->addWidget(bnOk);
  top->addLayout(bottom);
  ReadVersionInfo();
}

void TfrmAbout::ReadVersionInfo() {
  const QString program = QCoreApplication::applicationFilePath();
  // Of the three lines, the last-use time is the one taken from the program file. The version is
  // the one registered with QCoreApplication, and 1.0 stands in when that is empty.
  const QString version = QCoreApplication::applicationVersion();
  lbVersion->setText(QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("1.0") : version));
  // This is the file's access time. If none can be had, the date is invalid, toString returns an
  // empty string and the line ends after its caption.
  const QDateTime used = QFileInfo(program).lastRead();
  lbLastUsed->setText(QStringLiteral("Last used: ") + used.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
  lbLegal->setText(QStringLiteral("Kelvorin is free software; it comes with no warranty."));
}

bool TfrmAbout::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == lbWebsite && Event->type() == QEvent::MouseButtonRelease)
    QDesktopServices::openUrl(QUrl(QLatin1String(kWebsite)));
  return QDialog::eventFilter(Watched, Event);
}

void TfrmAbout::changeEvent(QEvent* Event) {
  // ActivationChange comes on losing the activation as well as on gaining it; isActiveWindow
  // limits the refresh to the gain.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) ReadVersionInfo();
  QDialog::changeEvent(Event);
}

void TfrmAbout::paintEvent(QPaintEvent* Event) {
  // The window's picture, stretched over it: a wash of the highlight over the
  // window's colour, so the labels' text stays readable on a dark desktop too.
  QPainter p(this);
  const QColor window = palette().color(QPalette::Window), tint = palette().color(QPalette::Highlight);
  // Moves each colour channel from window towards tint by Share: with window 1.0, tint 0.5 and
  // Share 0.2 the channel becomes 0.9.
  auto wash = [&](float Share) {
    return QColor::fromRgbF(window.redF() + (tint.redF() - window.redF()) * Share,
                            window.greenF() + (tint.greenF() - window.greenF()) * Share,
                            window.blueF() + (tint.blueF() - window.blueF()) * Share);
  };
  QLinearGradient g(rect().topLeft(), rect().bottomRight());
  g.setColorAt(0, wash(0.04f));
  g.setColorAt(1, wash(0.2f));
  p.fillRect(rect(), g);
  p.setPen(palette().color(QPalette::Mid));
  // The one-pixel outline of drawRect reaches one pixel past the rectangle's width and height, so
  // without the -1 the right and bottom edges would fall outside the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  QDialog::paintEvent(Event);
}

void TfrmAbout::ShowSplash() {
  bnOk->hide();
  adjustSize();
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  show();
  // The event loop may not be running yet at start-up, so the window is painted now and pending
  // events are handled by hand.
  repaint();
  QCoreApplication::processEvents();
}

void TfrmAbout::ShowStatistics(const TCollectionFigures& Figures) {
  const TStatisticsLines lines = StatisticsLines(Figures, StatisticsCaptions());
  for (int i = 0; i < kStatisticsLines; ++i) Statistics[size_t(i)]->setText(lines[size_t(i)]);
}

void TfrmAbout::ShowAbout(kv::ui::TDialogService& Dialogs, kv::engine::sql::TZYRDatabase* Database,
                          kv::archive::TParcelon* Archive, const kv::ui::settings::TSettingsFile* Settings) {
  if (Database && Database->GetConnected()) {
    std::optional<QString> backup;
    if (Settings) {
      // The value of the section's first entry is used, whatever its key. With an empty section,
      // Fast is written but backup stays unset, so this time the line remains the bare caption.
      const auto section = Settings->ReadSection(QStringLiteral("Backup"));
      if (!section.empty())
        backup = section.front().Value;
      else
        Settings->WriteString(QStringLiteral("Backup"), QStringLiteral("Compression"), QStringLiteral("Fast"));
    }
    ShowStatistics(ReadCollectionFigures(*Database, Archive, backup));
  }
  // Shown before adjustSize, because a layout leaves hidden widgets out of its size.
  bnOk->show();
  adjustSize();
  Dialogs.ShowModal(*this);
}

}  // namespace kv::organizer
