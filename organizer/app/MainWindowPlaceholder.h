// TMainWindowPlaceholder: the main window until the real one is built: the
// caption and size of the main window and a line naming the collection the
// settings file remembers.
#pragma once

#include <QLabel>
#include <QMainWindow>

namespace kv::organizer {

class TMainWindowPlaceholder : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainWindowPlaceholder(QWidget* Parent = nullptr);

  void ShowCollection(const QString& Location);
  // Shows the window, restored, in front of the others.
  void BringToFront();

 private:
  QLabel* FCollection;  // owned by the window
};

}  // namespace kv::organizer
