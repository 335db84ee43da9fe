// GIO's headers come first: Qt's keyword macros would change their names.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "organizer/app/DefaultApplication.h"

#include <QFile>
#include <memory>

namespace kv::organizer {

namespace {
struct TGFree {
  void operator()(gchar* P) const { g_free(P); }
};
struct TGUnref {
  void operator()(gpointer P) const { g_object_unref(P); }
};
struct TGError {
  GError* E = nullptr;
  ~TGError() {
    if (E) g_error_free(E);
  }
  QString Text() const { return E ? QString::fromUtf8(E->message) : QString(); }
};

void OnPid(GDesktopAppInfo*, GPid Pid, gpointer Data) { *static_cast<pid_t*>(Data) = Pid; }
}  // namespace

TLaunch LaunchDefaultApplication(const QString& FileName) {
  TLaunch Result;
  // The type as the desktop sees it: by the name, and by the first bytes.
  QByteArray Head;
  QFile File(FileName);
  if (File.open(QIODevice::ReadOnly)) Head = File.read(4096);
  std::unique_ptr<gchar, TGFree> Type(g_content_type_guess(QFile::encodeName(FileName).constData(),
                                                           reinterpret_cast<const guchar*>(Head.constData()),
                                                           gsize(Head.size()), nullptr));
  std::unique_ptr<GAppInfo, TGUnref> Info(g_app_info_get_default_for_type(Type.get(), FALSE));
  if (!Info || !G_IS_DESKTOP_APP_INFO(Info.get())) {
    Result.Error = QStringLiteral("No application is associated with ") + FileName;
    return Result;
  }
  TGError Error;
  std::unique_ptr<gchar, TGFree> Uri(g_filename_to_uri(QFile::encodeName(FileName).constData(), nullptr, &Error.E));
  if (!Uri) {
    Result.Error = Error.Text();
    return Result;
  }
  GList Uris{Uri.get(), nullptr, nullptr};
  // Not reaped by GIO: the caller waits for the program itself.
  Result.Started = g_desktop_app_info_launch_uris_as_manager(
      G_DESKTOP_APP_INFO(Info.get()), &Uris, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
      nullptr, nullptr, OnPid, &Result.Pid, &Error.E);
  if (!Result.Started) Result.Error = Error.Text();
  return Result;
}

}  // namespace kv::organizer
