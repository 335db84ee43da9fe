// Deleting and renaming a database file together with its rollback journal,
// so a journal left by a dead writer always stays with its database.
//
// A rename never replaces an existing file: it links the new names first
// (link fails on an existing name), then removes the old ones, so a process
// killed half-way leaves both names of the file (and of its journal), never
// a database without its journal. File systems without hard links fall back
// to renameat2 with RENAME_NOREPLACE. A file another process has open is
// neither deleted nor renamed. Failures raise EDatabaseError with the
// system's reason.
#pragma once

#include <string>

namespace kv::engine::sql {

void DeleteDatabaseFiles(const std::string& FileName);
void RenameDatabaseFiles(const std::string& FileName, const std::string& NewFileName);

}  // namespace kv::engine::sql
