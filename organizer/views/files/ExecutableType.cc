// GIO's headers come first: Qt's "signals" keyword is a name in them.
#include <gio/gio.h>

#include "organizer/views/files/ExecutableType.h"

namespace kv::organizer::files {

namespace {
// Types whose default handler may run the file (GIO's own "can be
// executable" holds for every text file, so it says too little).
constexpr const char* kProgramTypes[] = {
    "application/x-executable",    "application/x-pie-executable", "application/x-sharedlib",
    "application/x-shellscript",   "application/x-desktop",        "application/x-ms-dos-executable",
    "application/x-msdownload",    "application/x-msi",            "application/x-java-archive",
    "application/x-perl",          "text/x-python",                "text/x-python3",
    "application/x-ruby",          "application/vnd.appimage",     "application/x-appimage",
    "application/x-executable-script"};
}  // namespace

bool IsExecutableType(const QString& FileName, const QByteArray& Head) {
  if (Head.startsWith("#!")) return true;
  const QByteArray name = FileName.toUtf8();
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(name.constData(), reinterpret_cast<const guchar*>(Head.constData()),
                                     gsize(Head.size()), &uncertain);
  bool executable = false;
  for (const char* program : kProgramTypes)
    if (type != nullptr && g_content_type_is_a(type, program)) executable = true;
  g_free(type);
  return executable;
}

}  // namespace kv::organizer::files
