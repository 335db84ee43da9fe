// The restore program's archive access over the archive store's own classes.
#include <memory>

#include "archive/KBXException.h"
#include "archive/Parcelon.h"
#include "archive/PageFileManager.h"
#include "restore/RestoreArchive.h"

namespace kv::restore {

namespace {

using kv::archive::TPageFileManager;
using kv::archive::TParcelon;

// Every attribute: files, folders, hidden and system entries alike.
constexpr int32_t kAllAttributes = 63;

// Adapts TParcelon to the restore program's interface. The encryption test and password check work
// from the file name alone and leave FArchive untouched; ExportAll dereferences it, so Open must
// have succeeded first.
class TParcelonRestoreArchive : public TRestoreArchive {
 public:
  bool IsArchiveEncrypted(const std::string& FileName) override {
    // A temporary read-only page file, released on return; only its header is consulted.
    TPageFileManager Pages(FileName, TParcelon::kModeReadOnly, std::string(), std::string(), std::string(),
                           /*InMemory=*/false, kv::archive::kDefaultPageSize,
                           kv::archive::kDefaultExtentPageCount, /*PartSize=*/-1, /*FindEmbedded=*/true);
    return Pages.Header().Encrypted == 1;
  }

  bool CheckArchivePassword(const std::string& FileName, const std::string& Password) override {
    return TParcelon::CheckArchivePassword(FileName, Password, /*FindEmbedded=*/true);
  }

  void Open(const std::string& FileName, const std::string& Password) override {
    // If opening throws, the assignment never happens and FArchive keeps its former value.
    FArchive = TParcelon::OpenSelfExtracting(FileName, Password);
  }

  std::vector<TProblem> ExportAll(const std::string& DestFolder, TOverwriteMode Mode,
                                  const TEvents& Events) override {
    FArchive->OnConfirmOverwrite = [&Events](TParcelon&, const std::string& FileName,
                                             const std::string& ArchiveFileName, bool& Overwrite) {
      // Without a callback the answer is false, so the existing host file is not approved for
      // overwriting.
      Overwrite = Events.ConfirmOverwrite && Events.ConfirmOverwrite(FileName, ArchiveFileName);
    };
    FArchive->OnPassword = [&Events](TParcelon&, const std::string& FileName, std::string& Password,
                                     bool& Cancel) {
      // The senses are opposite: FilePassword returns true to go on, Cancel is true to give up. A
      // missing callback therefore cancels.
      Cancel = !(Events.FilePassword && Events.FilePassword(FileName, Password));
    };
    // Being a destructor, this also runs when ExportFiles throws; otherwise the archive would keep
    // handlers with a dangling reference to Events.
    struct Unhook {  // the handlers refer to Events, which the caller owns
      TParcelon& A;
      ~Unhook() {
        A.OnConfirmOverwrite = nullptr;
        A.OnPassword = nullptr;
      }
    } Guard{*FArchive};
    FArchive->ExportFiles("*.*", DestFolder, kAllAttributes, /*Recursive=*/true, Mode);
    std::vector<TProblem> Problems;
    // Copied into the interface's own type, so callers need not know the archive's.
    for (const auto& P : FArchive->ExportProblems()) Problems.push_back({P.ArchivePath, P.Reason, P.Extracted});
    return Problems;
  }

  // Resetting an empty pointer does nothing, so closing after a failed Open or closing twice is
  // harmless.
  void Close() override { FArchive.reset(); }

 private:
  std::unique_ptr<TParcelon> FArchive;  // the open archive behind the program
};

}  // namespace

std::unique_ptr<TRestoreArchive> NewParcelonRestoreArchive() { return std::make_unique<TParcelonRestoreArchive>(); }

}  // namespace kv::restore
