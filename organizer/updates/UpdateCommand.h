// TUpdateCommand: "Update from the web": checks the update site for a newer
// version and, when there is one, offers to open its download page in the
// browser. Every outcome is told through the dialog service.
#pragma once

#include <QObject>
#include <QUrl>
#include <functional>

#include "organizer/updates/UpdateCheck.h"

namespace kv::organizer {
class TFrmMain;
}

namespace kv::organizer::updates {

class TUpdateCommand : public QObject {
  Q_OBJECT

 public:
  // Lives as the main window's child.
  explicit TUpdateCommand(TFrmMain& Main);

  void Check();

  // How the control file is read and the page opened; tests put fakes here.
  TFetch Fetch = HttpsFetch();
  std::function<bool(const QUrl& Page)> OpenPage;

 private:
  TFrmMain& FMain;
};

}  // namespace kv::organizer::updates
