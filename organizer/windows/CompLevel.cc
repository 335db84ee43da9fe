/*
 * Keeps one table of ten levels from which the list's names, the descriptions and the archive's
 * ids are taken. The dialog itself deals only in list positions; PositionOfLevel and LevelIdAt
 * translate to and from the ids. Choosing another entry refreshes the description. OK hands the
 * backup choice to the settings writer before the dialog closes, while the archive level is only
 * returned by Choose, for its caller to apply.
 */
#include "organizer/windows/CompLevel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/DialogService.h"

namespace kv::organizer {

namespace {

struct TLevel {
  const char* Name;
  const char* Description;
  uint8_t Id;  // the archive's level id
};

// The order here is the order of the list, and the ids do not follow it: position 3 holds id 5 and
// position 7 holds id 6. Name, description and id are found by the same index, so an entry that
// moves changes what its position means.
constexpr std::array<TLevel, TFormCompLevel::kLevelCount> kLevels = {{
    {"kbxNone", "There is no compression.", 0},
    {"zlibFastest", "ZLIB algorithm, fastest compresssion", 1},
    {"zlibNormal", "ZLIB algorithm, normal compresssion", 2},
    {"zlibMax", "ZLIB algorithm, max compresssion", 5},
    {"bzipFastest", "BZIP algorithm, fastest compresssion", 7},
    {"bzipNormal", "BZIP algorithm, normal compresssion", 8},
    {"bzipMax", "BZIP algorithm, max compresssion", 9},
    {"ppmFastest", "PPM algorithm, fastest compresssion", 6},
    {"ppmNormal", "PPM algorithm, normal compresssion", 3},
    {"ppmMax", "PPM algorithm, max compresssion", 4},
}};

}  // namespace

// A position outside 0 to 9, such as the -1 of a combo box without a selection, gives id 0, the
// entry without compression.
uint8_t TFormCompLevel::LevelIdAt(int Position) {
  return Position >= 0 && Position < kLevelCount ? kLevels[size_t(Position)].Id : 0;
}

// Searches the table from the top: id 6 gives position 7. The 0 for an unknown id cannot be told
// from the 0 found for id 0.
int TFormCompLevel::PositionOfLevel(uint8_t LevelId) {
  for (int i = 0; i < kLevelCount; ++i)
    if (kLevels[size_t(i)].Id == LevelId) return i;
  return 0;
}

TFormCompLevel::TFormCompLevel(TSettingWriter Settings, QWidget* MainWindow)
    : QDialog(MainWindow), FSettings(std::move(Settings)) {
  setObjectName(QStringLiteral("FormCompLevel"));
  setWindowTitle(QStringLiteral("Set default compression level"));
  setMinimumSize(387, 208);
  CompLevel = new QComboBox(this);
  CompLevel->setObjectName(QStringLiteral("CompLevel"));
  for (const TLevel& l : kLevels) CompLevel->addItem(QString::fromLatin1(l.Name));
  auto* levelLabel = new QLabel(QStringLiteral("Default compresion level of Parcelon"), this);
  levelLabel->setToolTip(QStringLiteral("Default compression level for all files."));
  CompLevel->setToolTip(levelLabel->toolTip());
  auto* infoLabel = new QLabel(QStringLiteral("Compression method description"), this);
  Info = new QPlainTextEdit(this);
  Info->setObjectName(QStringLiteral("Info"));
  Info->setReadOnly(true);
  Info->setMinimumHeight(fontMetrics().lineSpacing() * 3);
  auto* backupLabel = new QLabel(QStringLiteral("Compression level of Database"), this);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  ComboBox1->addItems({QStringLiteral("High"), QStringLiteral("Fast")});
  ComboBox1->setCurrentIndex(1);
  auto* buttons = new QDialogButtonBox(this);
  bnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bnOk->setObjectName(QStringLiteral("bnOk"));
  bnOk->setDefault(true);
  bnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  bnCancel->setObjectName(QStringLiteral("bnCancel"));
  connect(bnOk, &QPushButton::clicked, this, [this] { bnOkClick(); });
  connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(CompLevel, &QComboBox::currentIndexChanged, this, [this] { CompLevelChange(); });

  auto* top = new QHBoxLayout;
  top->addWidget(CompLevel);
  top->addWidget(levelLabel, 1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addWidget(infoLabel);
  v->addWidget(Info, 1);
  v->addWidget(backupLabel);
  v->addWidget(ComboBox1);
  v->addWidget(buttons);
  // The list was filled before the change signal was connected, so the first entry's description
  // is put in by this call.
  CompLevelChange();
}

void TFormCompLevel::CompLevelChange() {
  const int i = CompLevel->currentIndex();
  Info->setPlainText(i >= 0 && i < kLevelCount ? QString::fromLatin1(kLevels[size_t(i)].Description)
                                                 : QString());
}

std::optional<int> TFormCompLevel::Choose(ui::TDialogService& Dialogs, int CurrentPosition) {
  CompLevel->setCurrentIndex(CurrentPosition >= 0 && CurrentPosition < kLevelCount ? CurrentPosition : 0);
  // The combo box signals only when its index changes; this call fills the description when the
  // wanted position was already selected.
  CompLevelChange();
  if (Dialogs.ShowModal(*this) != ui::TModalResult::mrOk) return std::nullopt;
  return CompLevel->currentIndex();
}

// The setting is written before the dialog is accepted, so it has been handed over when Choose
// returns. Without a writer OK just closes the window.
void TFormCompLevel::bnOkClick() {
  if (FSettings) FSettings(QStringLiteral("Backup"), QStringLiteral("Compression"), ComboBox1->currentText());
  accept();
}

}  // namespace kv::organizer
