// The copies of picture files in the collection's archive: one folder per
// node ("\" and the node identifier), the copy under the row's `Filename`.
// Two pictures of one file name in a node never share a copy: the second
// gets a version name as the files view gives them (base_01.ext, base_02.ext,
// ...). Every step leaves the archive as it was when it fails.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "archive/KBXAdvancedFileStream.h"
#include "archive/Parcelon.h"

namespace kv::organizer::pictures {

// "\12" and "\12\name.jpg".
std::string NodeFolder(int64_t NodeID);
std::string ArchivePath(int64_t NodeID, const QString& Name);

// The file name's version Version (1, 2, ...): the base up to the first
// ".", "_0" and the number ("_01", "_09", "_010"), then the extension from the
// last "." on.
QString VersionName(const QString& FileName, int Version);

// FileName when the node's folder holds no file of that name, else its first
// version name that is free there.
QString FreeArchiveName(kv::archive::TParcelon& Archive, int64_t NodeID, const QString& FileName);

// Attributes of a host file as the archive keeps them: archive (0x20), plus
// read-only (0x01) when its owner may not write it and hidden (0x02) for a
// name that starts with ".".
int32_t HostFileAttributes(const QString& Path);

// Copies the host file into the node's folder under Name (the folder is made
// when missing and becomes the archive's current folder) with the default
// compression and the host file's attributes. A copy that fails (or is
// cancelled through Progress) leaves no stored file behind and raises.
void StoreArchiveCopy(kv::archive::TParcelon& Archive, int64_t NodeID, const QString& HostPath, const QString& Name,
                      const kv::archive::TKBXStreamProgressEvent& Progress = {});

// Removes the node's copy Name; false when there was none.
bool RemoveArchiveCopy(kv::archive::TParcelon& Archive, int64_t NodeID, const QString& Name);

// Moves the copy Name from node From's folder to node To's (made when
// missing), under a name free there; returns that name. Without a copy in
// From's folder nothing moves and Name comes back. Raises when the move fails.
QString MoveArchiveCopy(kv::archive::TParcelon& Archive, int64_t From, int64_t To, const QString& Name);

// Writes the stored file ArchiveFile to Target through a temporary that
// replaces Target only once complete; the target gets the stored file's
// read-only attribute. Raises EKBXException when the stored file cannot be read.
void ExportArchiveCopy(kv::archive::TParcelon& Archive, const std::string& ArchiveFile, const QString& Target,
                       const kv::archive::TKBXStreamProgressEvent& Progress = {});

}  // namespace kv::organizer::pictures
