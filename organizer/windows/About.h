// TfrmAbout: the About window, also the splash screen at start-up: a
// picture over the whole window, the program's version, last use and legal
// notice, and, when shown through ShowAbout, the open collection's
// statistics (CollectionStatistics.h) and an OK button.
#pragma once

#include <QDialog>
#include <array>

#include "organizer/windows/CollectionStatistics.h"

class QLabel;
class QPushButton;

namespace kv::ui {
class TDialogService;
}
namespace kv::ui::settings {
class TSettingsFile;
}

namespace kv::organizer {

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  // The maker's web page behind the "Website" link.
  static constexpr const char* kWebsite = "https://www.kelvorin.org/";

  explicit TfrmAbout(QWidget* Parent = nullptr);

  // Shows the window without OK, painted at once (the caller keeps it up
  // while the program starts, then hides it).
  void ShowSplash();

  // ActShowAbout: with a connected Database the statistics are filled first
  // (an engine error passes and the window is not shown); a missing section
  // Backup of Settings is written with `Compression` "Fast". Then the OK
  // button shows and the window runs modally.
  void ShowAbout(kv::ui::TDialogService& Dialogs, kv::engine::sql::TZYRDatabase* Database,
                 kv::archive::TParcelon* Archive, const kv::ui::settings::TSettingsFile* Settings);

  // Fills the statistics lines from Figures.
  void ShowStatistics(const TCollectionFigures& Figures);
  // Reads the version, last use and legal notice of the program file again.
  void ReadVersionInfo();

  QLabel* lbVersion;
  QLabel* lbLastUsed;
  QLabel* lbLegal;
  QLabel* lbHeading;
  std::array<QLabel*, kStatisticsLines> Statistics{};
  QLabel* lbVisit;
  QLabel* lbWebsite;
  QPushButton* bnOk;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  // A click on "Website" opens the maker's page.
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

}  // namespace kv::organizer
