// THostWriterPool: writes exported files on worker threads while the export
// reads the next ones from the archive. Each job is a whole file in memory
// (or its one compressed block, which the worker decodes and checks with
// coders of its own) with its folder, name, mode and time; it is written through a
// temporary and renamed into place (THostFileWriter), without a sync of its
// own. The bytes in flight are bounded; Add waits when the bound is reached.
// Jobs go to the workers in batches (a few dozen small files, or one large
// one), so a file costs the threads no wake-up of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/KBXCoders.h"
#include "archive/KBXFormat.h"
#include "archive/KBXHostFile.h"

namespace kv::archive {

// The problem listed when a file the export did not look for was found at a
// name in a folder the export had made, and kept.
inline constexpr const char* kNameTakenMeanwhile = "a file of that name appeared during the export; it was kept";

class THostWriterPool {
 public:
  struct TJob {
    std::shared_ptr<const THostFolder> Folder;
    std::string Name;          // a safe name in Folder
    std::vector<uint8_t> Bytes;  // the content, or the stored block when Level is set
    uint8_t Level = 0;           // the block's compression level; 0: Bytes is the content
    TKBXBlockHeader Block;       // the block's header when Level is set
    unsigned Mode = 0644;
    int64_t Time = 0;          // modification time, seconds since 1970
    std::string HostPath;      // names a failed write
    std::string ArchivePath;   // names a failure
    bool NoReplace = false;    // keep a file found at Name (THostFileWriter::SetNoReplace)
    bool ReportTaken = false;  // and list that as a problem
  };
  // A failed job: its archive path and the reason.
  using TFailure = std::pair<std::string, std::string>;

  THostWriterPool(int32_t Threads, size_t ByteLimit);
  ~THostWriterPool();  // writes and waits for every job
  THostWriterPool(const THostWriterPool&) = delete;
  THostWriterPool& operator=(const THostWriterPool&) = delete;

  void Add(TJob Job);
  // Waits until every job added is done; returns the failures in the order
  // their jobs were added.
  std::vector<TFailure> Drain();

 private:
  static constexpr size_t kBatchFiles = 32;
  static constexpr size_t kBatchBytes = size_t(1) << 20;

  void Work(size_t Worker);
  // Hands the batch being filled to the workers.
  void Submit();
  // Writes a job's file; the reason when that failed, else empty.
  static std::string Write(TJob& Job, TKBXCoders& Coders);

  std::mutex FLock;
  std::condition_variable FWake;     // a job came, or the pool ends
  std::condition_variable FDone;     // a job ended
  std::deque<std::pair<uint64_t, std::vector<TJob>>> FQueue;  // waiting batches by first job number
  std::vector<TJob> FBatch;          // jobs added, not yet handed over (Add's thread only)
  size_t FBatchBytes = 0;
  std::vector<std::pair<uint64_t, TFailure>> FFailures;
  uint64_t FAdded = 0;               // jobs added
  uint64_t FFinished = 0;            // jobs ended
  size_t FBytes = 0;                 // bytes of jobs not yet ended
  size_t FByteLimit;
  bool FStop = false;
  std::vector<std::thread> FThreads;
  std::vector<std::unique_ptr<TKBXCoders>> FCoders;  // one set per worker, the last for Add's own writes
};

}  // namespace kv::archive
