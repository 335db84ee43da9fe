// Checking for a newer version of the program. The check only reads a small
// control file over HTTPS from the update site (the setting Website of
// section Updates: a host, or an https:// address) and, when the version it
// names differs from this one, offers to open the download page in the
// browser. Nothing is downloaded or run by the program itself.
//
// Control file ("/Quenlet/Update.inf" on the site), text lines:
//   Version=<the newest version>
//   Download=<https:// address of the download page>
// Other lines are ignored.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace kv::organizer::updates {

inline constexpr char kProgramVersion[] = "1.0";
inline constexpr char kControlFilePath[] = "/Quenlet/Update.inf";
inline constexpr int kMaxControlFileBytes = 64 * 1024;

struct TUpdateInfo {
  QString Version;
  QUrl DownloadPage;  // https only; empty when the file named none or another kind
};

// Nothing when the text names no version.
std::optional<TUpdateInfo> ParseControlFile(const QByteArray& Text);

// The control file's https address on Website; an empty address and Error
// when the setting is empty or names another scheme.
QUrl CheckAddress(const QString& Website, QString& Error);

// Reads Url's bytes; on failure an empty result and Error.
using TFetch = std::function<QByteArray(const QUrl& Url, QString& Error)>;
// Over the network: HTTPS only, redirects only to HTTPS, at most
// kMaxControlFileBytes, given up after Timeout milliseconds.
TFetch HttpsFetch(int Timeout = 15000);

}  // namespace kv::organizer::updates
