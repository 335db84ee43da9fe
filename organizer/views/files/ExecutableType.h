// Whether the desktop would treat a file as a program (a script, a binary,
// a launcher) by its name and its first bytes, so that starting it asks first.
#pragma once

#include <QByteArray>
#include <QString>

namespace kv::organizer::files {

bool IsExecutableType(const QString& FileName, const QByteArray& Head);

}  // namespace kv::organizer::files
