#include "organizer/app/LogindShutdownService.h"

#include <QDBusMessage>

namespace kv::organizer {

namespace {
QDBusMessage Call(const QString& Method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), Method);
}
}  // namespace

bool TLogindShutdownService::CanPowerOff() {
  const QDBusMessage Reply = FBus.call(Call(QStringLiteral("CanPowerOff")));
  if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty()) return false;
  // "yes", "challenge" (after authenticating), "no" or "na".
  const QString Answer = Reply.arguments().constFirst().toString();
  return Answer == QLatin1String("yes") || Answer == QLatin1String("challenge");
}

bool TLogindShutdownService::PowerOff(QString& Error) {
  QDBusMessage Message = Call(QStringLiteral("PowerOff"));
  Message << true;  // interactive: the system may ask the user to authenticate
  // Authentication can take the user a while.
  const QDBusMessage Reply = FBus.call(Message, QDBus::Block, 5 * 60 * 1000);
  if (Reply.type() == QDBusMessage::ReplyMessage) return true;
  Error = Reply.errorMessage().isEmpty() ? Reply.errorName() : Reply.errorMessage();
  return false;
}

}  // namespace kv::organizer
