// Writing a picture back to disk: from the bytes its row holds, or (on a
// worker) from its copy in the archive. The target is replaced only by a
// complete new file: the bytes go to a temporary beside it, which is then
// renamed over it; the target is never deleted first.
#pragma once

#include <QByteArray>
#include <QString>

namespace kv::organizer::pictures {

// Writes Bytes to Target through a temporary; raises std::runtime_error with
// the system's reason when it cannot.
void WriteFileReplacing(const QString& Target, const QByteArray& Bytes);

// False when an existing Target cannot be replaced: a folder, or a file the
// user may not write.
bool TargetReplaceable(const QString& Target);

}  // namespace kv::organizer::pictures
