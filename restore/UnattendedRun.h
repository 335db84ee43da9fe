// An unattended run of the restore program, for the end-to-end test of a
// self-extracting backup: the test cannot reach the window of another
// process, so the program reads what to do from a script file.
//
// VARNOTH_AUTOTEST=<script file> starts it. Script lines:
//   dest <folder>     the destination typed into the window (else the proposed one)
//   overwrite         tick "Overwrite existing files"
//   log <file>        append a line per dialog shown, and the outcome, to <file>
//   message Yes|No|All|OK|Cancel, input <text>, input-cancel, folder <path>,
//   folder-cancel     the answers of the dialogs, in order (dialog service text form)
// The window is made as usual but not shown; Extract is pressed once. Exit
// code: 0 everything extracted, 1 cancelled, 2 failed, 3 unreadable script.
#pragma once

#include <string>

#include "restore/RestoreArchive.h"

namespace kv::restore {

int RunUnattended(const std::string& ScriptFile, TRestoreArchive& Archive, const std::string& OwnFileName);

}  // namespace kv::restore
