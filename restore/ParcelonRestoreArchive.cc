// The restore program's archive access over the archive store's own classes.
#include <memory>

#include "archive/KBXException.h"
#include "archive/PageFileManager.h"
#include "restore/RestoreArchive.h"

namespace kv::restore {

namespace {

using kv::archive::EKBXException;
using kv::archive::TPageFileManager;

// Read-only and shared: others may read the program file while it extracts.
constexpr uint16_t kModeReadOnly = 0;

std::unique_ptr<TPageFileManager> OpenPageFile(const std::string& FileName, const std::string& Password) {
  return std::make_unique<TPageFileManager>(FileName, kModeReadOnly, Password, std::string(), std::string(),
                                            /*InMemory=*/false, kv::archive::kDefaultPageSize,
                                            kv::archive::kDefaultExtentPageCount, /*PartSize=*/-1,
                                            /*FindEmbedded=*/true);
}

class TParcelonRestoreArchive : public TRestoreArchive {
 public:
  bool IsArchiveEncrypted(const std::string& FileName) override {
    return OpenPageFile(FileName, std::string())->Header().Encrypted == 1;
  }

  bool CheckArchivePassword(const std::string& FileName, const std::string& Password) override {
    return OpenPageFile(FileName, std::string())->IsPasswordValid(Password);
  }

  void Open(const std::string& FileName, const std::string& Password) override {
    FPages = OpenPageFile(FileName, Password);
  }

  void ExportAll(const std::string& DestFolder, TOverwriteMode Mode, TConfirmOverwrite Confirm) override {
    throw EKBXException("The stored files cannot be read by this build.");
  }

  void Close() override { FPages.reset(); }

 private:
  std::unique_ptr<TPageFileManager> FPages;  // the open archive
};

}  // namespace

std::unique_ptr<TRestoreArchive> NewParcelonRestoreArchive() { return std::make_unique<TParcelonRestoreArchive>(); }

}  // namespace kv::restore
