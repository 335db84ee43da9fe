// THotKeys: the program's ten hot keys (Ctrl+Alt+D, I, S, R, Q, K, N, O, F,
// A). They act only while the program is the active application, no modal
// window is up and no long operation runs; a key pressed otherwise does
// nothing here. Delete, insert, save and run act on the pictures view or
// the files view when one is shown, else on the tree; the views hand in
// their commands through Targets.
#pragma once

#include <QObject>
#include <functional>

namespace kv::organizer {
class TFrmMain;
}

namespace kv::organizer::hotkeys {

// What the four view-dependent keys act on. Unset entries do nothing; the
// "shown" questions default to the views' visibility in the main window.
struct THotKeyTargets {
  std::function<bool()> PicturesShown;
  std::function<bool()> FilesShown;
  std::function<bool()> FileSelected;   // the files view has a selected item
  std::function<void()> DeletePicture;  // "Delete image"
  std::function<void()> DeleteFile;
  std::function<void()> AddPicture;
  std::function<void()> AddFile;
  std::function<void()> SavePicture;     // the current picture located and saved
  std::function<void()> ExportFile;      // the selected file exported to disk
  std::function<void()> ShowBigPicture;  // the current picture in the big-picture window
  std::function<void()> OpenFile;        // the selected file opened
};

class THotKeys : public QObject {
  Q_OBJECT

 public:
  // Lives as the main window's child.
  explicit THotKeys(TFrmMain& Main);

  THotKeyTargets Targets;

  // True while a hot key may act.
  bool MayAct() const;

  void Delete();  // Ctrl+Alt+D
  void Insert();  // Ctrl+Alt+I
  void Save();    // Ctrl+Alt+S
  void Run();     // Ctrl+Alt+R

 protected:
  // Swallows a hot key's shortcut while it may not act.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  bool Shown(const std::function<bool()>& Question, int View) const;
  static void Call(const std::function<void()>& F) {
    if (F) F();
  }

  TFrmMain& FMain;
};

}  // namespace kv::organizer::hotkeys
