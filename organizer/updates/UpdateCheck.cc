/*
 * Works out the address of the update site's control file, fetches it over HTTPS and parses its
 * text. The steps are separate functions that report failure through an Error string or an empty
 * result, and the fetch is a replaceable function object.
 */
#include "organizer/updates/UpdateCheck.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace kv::organizer::updates {

std::optional<TUpdateInfo> ParseControlFile(const QByteArray& Text) {
  TUpdateInfo info;
  for (const QByteArray& raw : Text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines without '=' (index -1) and lines that start with it (index 0), which have no
    // key.
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0) {
      info.Version = value;
    } else if (key.compare(QLatin1String("Download"), Qt::CaseInsensitive) == 0) {
      const QUrl page(value, QUrl::StrictMode);
      // A rejected page leaves the rest of the result usable: the version is still reported, just
      // without a page to open.
      if (page.isValid() && page.scheme() == QLatin1String("https") && !page.host().isEmpty()) info.DownloadPage = page;
    }
  }
  if (info.Version.isEmpty()) return std::nullopt;
  return info;
}

QUrl CheckAddress(const QString& Website, QString& Error) {
  const QString site = Website.trimmed();
  if (site.isEmpty()) {
    Error = QStringLiteral("No update site is set: give its host as Website in section Updates of the settings file.");
    return {};
  }
  QUrl url(site.contains(QLatin1String("://")) ? site : QStringLiteral("https://") + site, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    Error = QStringLiteral("Updates are checked only over HTTPS; the update site \"%1\" is not used.").arg(site);
    return {};
  }
  // Trailing slashes go first because the appended path begins with one: "/a/" becomes "/a" and
  // then "/a/Quenlet/Update.inf".
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QLatin1String(kControlFilePath));
  return url;
}

TFetch HttpsFetch(int Timeout) {
  return [Timeout](const QUrl& Url, QString& Error) -> QByteArray {
    if (Url.scheme() != QLatin1String("https")) {
      Error = QStringLiteral("not an HTTPS address");
      return {};
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(Url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(Timeout);
    QNetworkReply* reply = manager.get(request);
    QByteArray data;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
      data += reply->readAll();
      // Aborting also makes the reply emit finished, which ends the loop below, and sets an error,
      // so the data gathered so far is dropped.
      if (data.size() > kMaxControlFileBytes) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Makes the asynchronous request look synchronous to the caller; user input is held back
    // meanwhile, but other events still run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    data += reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
      Error = reply->errorString();
      data.clear();
    } else if (data.size() > kMaxControlFileBytes || reply->url().scheme() != QLatin1String("https")) {
      Error = QStringLiteral("the update information is not what was expected");
      data.clear();
    }
    reply->deleteLater();
    return data;
  };
}

}  // namespace kv::organizer::updates
