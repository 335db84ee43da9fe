// with: Qt6Core Qt6Network
// The update check's control file, as a site may send it: any bytes give a
// version or nothing, and a download page only when it is an https address.
#include <cstdlib>

#include "organizer/updates/UpdateCheck.cc"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto info = kv::organizer::updates::ParseControlFile(
      QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (info && (info->Version.isEmpty() ||
               (!info->DownloadPage.isEmpty() && info->DownloadPage.scheme() != QLatin1String("https"))))
    std::abort();
  return 0;
}
