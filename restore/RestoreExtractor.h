// TRestoreExtractor: what pressing Extract does in the restore program: the
// password question, opening the archive appended to the program's own file,
// the overwrite questions and the extraction itself. It holds no widgets;
// every question goes through the dialog service, so tests drive it directly.
#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/DialogService.h"
#include "restore/RestoreArchive.h"

namespace kv::restore {

// Path cut to at most MaxChars characters for a message box, in the middle:
// its start and its last component (the entry's own name) stay, so a deep
// path never hides the name behind the window's edge. A name longer than the
// room keeps its beginning and its end.
QString ElideEntryPath(const QString& Path, int MaxChars);

enum class TExtractOutcome {
  eoExtracted,  // every file was extracted (some perhaps under another name or time): the program ends
  eoCancelled,  // the user gave up at the password question
  eoFailed,     // an error was shown; the window stays for another try
};

class TRestoreExtractor {
 public:
  TRestoreExtractor(kv::ui::TDialogService& Dialogs, TRestoreArchive& Archive, std::string OwnFileName)
      : FDialogs(Dialogs), FArchive(Archive), FOwnFileName(std::move(OwnFileName)) {}
  ~TRestoreExtractor();

  // Extracts the whole archive into DestFolder; Overwrite replaces existing
  // files without asking, otherwise each one is asked about.
  TExtractOutcome Extract(const QString& DestFolder, bool Overwrite);

  // The archive's question before replacing FileName by ArchiveFileName.
  void KBXConfirmOverwrite(const std::string& FileName, const std::string& ArchiveFileName,
                           bool& Overwrite);

  // The archive's question for a stored file whose own password the archive's
  // password does not open; false when the user gives up on it.
  bool KBXPassword(const std::string& FileName, std::string& Password);

  const std::string& OwnFileName() const { return FOwnFileName; }

 private:
  // Asks until the archive accepts the password; false when the user cancels.
  bool AskPassword();
  void ShowError(const QString& What, const char* Reason);
  void ForgetPassword();

  // Shows what the export did not extract, and what it extracted otherwise
  // than stored; true when every entry was extracted.
  bool ReportProblems(const std::vector<TRestoreArchive::TProblem>& Problems);

  kv::ui::TDialogService& FDialogs;
  TRestoreArchive& FArchive;
  std::string FOwnFileName;  // the program file that carries the archive
  bool FOverwriteAll = false;  // "All" was answered in this extraction
  QString FPassword;           // last password typed; wiped after each extraction
  std::string FFilePasswordFor;  // stored file whose own password is being asked
  QString FFilePassword;         // last text typed for it
};

}  // namespace kv::restore
