// TSkins: the program's one built-in skin, switched by "&Skin" (Ctrl+H) and
// remembered as Skinned "1" or "0" in section Skin. With the skin on, the
// program's windows take the skin's style and palette; with it off they
// follow the desktop's style and palette, dark ones included. Widgets whose
// property "kvUnskinned" is true (the tab strip, the status bar's check box)
// keep the desktop's look either way.
#pragma once

#include <QObject>
#include <QPalette>
#include <QString>

class QStyle;

namespace kv::organizer {
class TFrmMain;
}

namespace kv::organizer::skins {

inline constexpr char kUnskinnedProperty[] = "kvUnskinned";

class TSkins : public QObject {
  Q_OBJECT

 public:
  // Lives as the main window's child; follows its "&Skin" entry.
  explicit TSkins(TFrmMain& Main);
  ~TSkins() override;

  bool Active() const { return FActive; }
  // Applies the skin or the desktop's look to every window of the program.
  void SetActive(bool On);

  // The skin's palette: every role set, so nothing of the desktop shows through.
  static QPalette SkinPalette();
  static constexpr const char* kSkinStyle = "Fusion";

 private:
  void ApplyToUnskinned();
  QStyle* DesktopStyle();

  TFrmMain& FMain;
  QString FDesktopStyle;     // the style the program started with
  QPalette FDesktopPalette;  // the palette it started with
  bool FActive = false;
  QStyle* FUnskinnedStyle = nullptr;  // the desktop's style for unskinned widgets; the application's child
};

}  // namespace kv::organizer::skins
