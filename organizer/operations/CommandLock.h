// TCommandLock: while it lives, every command of the program but those of
// one live window is out of reach: the enabled actions and shortcuts of all
// other windows are disabled (and enabled again afterwards), and mouse, key,
// wheel, drag and close events meant for other windows are dropped, so a
// command without an action cannot start either. A modal box the operation
// itself shows (a question, a password) takes input as usual.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QAction;
class QShortcut;
class QWidget;

namespace kv::organizer {

class TCommandLock : public QObject {
 public:
  explicit TCommandLock(QWidget* LiveWindow);
  ~TCommandLock() override;
  TCommandLock(const TCommandLock&) = delete;
  TCommandLock& operator=(const TCommandLock&) = delete;

  // True when Event for Target would reach a window other than the live one.
  bool Blocks(QObject* Target, QEvent* Event) const;

 protected:
  bool eventFilter(QObject* Target, QEvent* Event) override;

 private:
  QPointer<QWidget> FLive;                        // the window that stays usable
  std::vector<QPointer<QAction>> FActions;        // disabled here, enabled again at the end
  std::vector<QPointer<QShortcut>> FShortcuts;    // likewise
};

}  // namespace kv::organizer
