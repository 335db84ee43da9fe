// TZYRPendingFile: a new file written under a hidden temporary name in its
// target's folder and given the target's name only by Commit, in one rename.
// Until then the target (and any file already of that name) is untouched;
// a pending file freed without Commit removes its temporary. So a backup
// that is cancelled or fails half way leaves no file that looks complete, and
// a restore from a damaged backup never destroys the database it would
// replace.
#pragma once

#include <memory>
#include <string>

#include "engine/base/streams/ZYRFileStream.h"

namespace kv::engine {

class TZYRPendingFile {
 public:
  // Raises 10104 when the temporary cannot be created beside FileName.
  explicit TZYRPendingFile(const std::string& FileName);
  ~TZYRPendingFile();
  TZYRPendingFile(const TZYRPendingFile&) = delete;
  TZYRPendingFile& operator=(const TZYRPendingFile&) = delete;

  // The stream to write; valid until Commit.
  TZYRFileStream& Stream() { return *FStream; }
  // Puts the written bytes on disk, closes the file and renames it over the
  // target; raises 11377 when that fails (the temporary is then removed).
  void Commit();

  const std::string& FileName() const { return FFileName; }
  const std::string& TemporaryName() const { return FTemporaryName; }

 private:
  std::string FFileName;                    // the target
  std::string FTemporaryName;               // hidden name beside it while pending
  std::unique_ptr<TZYRFileStream> FStream;  // open while pending
  bool FCommitted = false;
};

}  // namespace kv::engine
