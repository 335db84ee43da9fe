/*
 * Moves jobs from the adding thread to the workers and gathers their failures. Add fills a batch,
 * Submit numbers and queues it once the byte bound allows, and Work takes whole batches and writes
 * each file through Write. The queue, counters and failures are guarded by FLock, while the batch
 * being filled belongs to the adding thread alone.
 */
#include "archive/HostWriterPool.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "archive/KBXCompression.h"

namespace kv::archive {

THostWriterPool::THostWriterPool(int32_t Threads, size_t ByteLimit) : FByteLimit(ByteLimit) {
  // Makes one set more than there are threads, and all before the first thread starts, since
  // workers index this vector without a lock.
  for (int32_t i = 0; i <= std::max(Threads, 1); ++i) FCoders.push_back(std::make_unique<TKBXCoders>());
  try {
    for (int32_t i = 0; i < std::max(Threads, 1); ++i) FThreads.emplace_back([this, i] { Work(size_t(i)); });
  } catch (const std::system_error&) {
    // Fewer threads than asked; none at all means Add writes each file itself.
  }
}

// Stopping does not drop queued batches, because a worker leaves only when the queue is empty.
// Failures not fetched by Drain before this are lost.
THostWriterPool::~THostWriterPool() {
  Submit();
  {
    std::lock_guard<std::mutex> hold(FLock);
    FStop = true;
  }
  FWake.notify_all();
  for (auto& t : FThreads) t.join();
}

void THostWriterPool::Add(TJob Job) {
  if (FThreads.empty()) {
    std::string failure = Write(Job, *FCoders.back());
    std::lock_guard<std::mutex> hold(FLock);
    if (!failure.empty()) FFailures.emplace_back(FAdded, TFailure{Job.ArchivePath, failure});
    ++FAdded;
    ++FFinished;
    return;
  }
  FBatchBytes += Job.Bytes.size();
  FBatch.push_back(std::move(Job));
  if (FBatch.size() >= kBatchFiles || FBatchBytes >= kBatchBytes) Submit();
}

void THostWriterPool::Submit() {
  if (FBatch.empty()) return;
  const size_t bytes = FBatchBytes;
  std::unique_lock<std::mutex> hold(FLock);
  // A batch larger than the bound still goes, alone.
  FDone.wait(hold, [&] { return FBytes == 0 || FBytes + bytes <= FByteLimit; });
  FBytes += bytes;
  const uint64_t first = FAdded;
  FAdded += FBatch.size();
  FQueue.emplace_back(first, std::move(FBatch));
  hold.unlock();
  // A moved-from vector has no specified content, so it is emptied explicitly before reuse.
  FBatch.clear();
  FBatchBytes = 0;
  FWake.notify_one();
}

std::vector<THostWriterPool::TFailure> THostWriterPool::Drain() {
  Submit();
  std::unique_lock<std::mutex> hold(FLock);
  FDone.wait(hold, [&] { return FFinished == FAdded; });
  // Workers finish in no fixed order; the job number restores the order of adding.
  std::sort(FFailures.begin(), FFailures.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TFailure> out;
  for (auto& f : FFailures) out.push_back(std::move(f.second));
  FFailures.clear();
  return out;
}

std::string THostWriterPool::Write(TJob& Job, TKBXCoders& Coders) {
  // Failures become text here, as an exception leaving a worker thread would end the process.
  try {
    if (Job.Level != 0) {
      std::vector<uint8_t> data;
      KBXUnpackBlock(Job.Bytes.data(), Job.Block, Job.Level, data, Coders);
      Job.Bytes.swap(data);
    }
    THostFileWriter out(*Job.Folder, Job.Name);
    out.SetMode(Job.Mode);
    out.SetModificationTime(Job.Time);
    out.SetSyncOnCommit(false);
    out.SetNoReplace(Job.NoReplace);
    WriteAllToFd(out.Fd(), Job.Bytes.data(), Job.Bytes.size(), Job.HostPath);
    if (!out.Commit() && Job.ReportTaken) return kNameTakenMeanwhile;
    return std::string();
  } catch (const std::exception& x) {
    return *x.what() != 0 ? std::string(x.what()) : std::string("the file could not be written");
  }
}

void THostWriterPool::Work(size_t Worker) {
  std::unique_lock<std::mutex> hold(FLock);
  for (;;) {
    FWake.wait(hold, [&] { return FStop || !FQueue.empty(); });
    if (FQueue.empty()) return;  // stopping, nothing left
    auto [first, batch] = std::move(FQueue.front());
    FQueue.pop_front();
    hold.unlock();
    size_t bytes = 0;
    std::vector<std::pair<uint64_t, TFailure>> failures;
    for (size_t i = 0; i < batch.size(); ++i) {
      // Counted before Write, which may swap in the unpacked data; FBytes must drop by the same
      // size Submit added.
      bytes += batch[i].Bytes.size();
      std::string failure = Write(batch[i], *FCoders[Worker]);
      if (!failure.empty()) failures.emplace_back(first + i, TFailure{batch[i].ArchivePath, std::move(failure)});
    }
    hold.lock();
    // Failures are stored under the same lock as FFinished, so Drain cannot see the jobs done
    // without them.
    for (auto& f : failures) FFailures.push_back(std::move(f));
    FBytes -= bytes;
    FFinished += batch.size();
    FDone.notify_all();
  }
}

}  // namespace kv::archive
