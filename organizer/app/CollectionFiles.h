// The files of a collection: the database file ("notes.adb") and its archive
// beside it. A new collection's archive is named by the database file's
// whole name without its last extension ("notes.old.adb": "notes.old.kbx"),
// so no two databases of a folder share one; collections made before are
// found under the name up to the first dot ("notes.kbx").
#pragma once

#include <QString>

namespace kv::organizer {

// The open and save dialogs of collections.
inline constexpr char kCollectionFilter[] = "Wrenlow|*.adb";
inline constexpr char kCollectionExt[] = "adb";

// "<folder>/<name without the last extension>.kbx".
QString ArchivePathFor(const QString& DatabaseFile);
// "<folder>/<name up to its first dot>.kbx" (the whole name without a dot).
QString LegacyArchivePathFor(const QString& DatabaseFile);
// The archive a collection opens: ArchivePathFor when that file exists, else
// the legacy name when that exists, else ArchivePathFor.
QString FindArchivePath(const QString& DatabaseFile);
// Another database file in the archive's folder whose archive (found as
// FindArchivePath finds it) is ArchivePath; empty when none but Database.
QString ArchiveOwner(const QString& ArchivePath, const QString& Database);

// True when both names lead to one existing file (same device and inode),
// whatever their spelling and links.
bool SameFile(const QString& A, const QString& B);

}  // namespace kv::organizer
