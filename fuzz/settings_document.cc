// with: Qt6Core platform/ui/settings
// The settings file reader over random bytes: the text is written back byte
// for byte, and a key written into it reads back while every other section
// reads as before.
#include <cstdlib>

#include "platform/ui/settings/SettingsDocument.h"

using namespace kv::ui::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray Bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  TSettingsDocument D = TSettingsDocument::Parse(Bytes);
  if (D.Serialize() != Bytes) std::abort();
  const auto Before = D.ReadSection("Database");
  D.WriteString("Backup", "Directory", "/b=c/");
  D.WriteString("Backup", "Directory", "/d/");
  const TSettingsDocument Again = TSettingsDocument::Parse(D.Serialize());
  if (Again.ReadString("Backup", "Directory") != QString("/d/")) std::abort();
  if (Again.ReadSection("Database") != Before) std::abort();
  D.EraseSection("Backup");
  if (!TSettingsDocument::Parse(D.Serialize()).ReadSection("Backup").empty()) std::abort();
  return 0;
}
