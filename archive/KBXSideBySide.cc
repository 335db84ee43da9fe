/*
 * Jobs are handed out through one shared atomic counter that the calling thread and its helpers
 * draw from, so a slow job holds up only its own worker.
 */
#include "archive/KBXSideBySide.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace kv::archive {

void RunSideBySide(int32_t Jobs, int32_t Threads,
                   const std::function<void(int32_t Job, int32_t Worker)>& Run) {
  const int32_t workers = std::max(1, std::min(Threads, Jobs));
  std::atomic<int32_t> next{0};
  std::vector<std::exception_ptr> failed(size_t(std::max(Jobs, 0)));
  auto work = [&](int32_t Worker) {
    for (int32_t j = next++; j < Jobs; j = next++) {
      try {
        Run(j, Worker);
      } catch (...) {
        // Each job has its own slot, so no lock is needed, and the rethrow picks the lowest failed
        // job number, not the earliest failure.
        failed[size_t(j)] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(size_t(workers - 1));
  try {
    for (int32_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
  } catch (const std::system_error&) {
    // No more threads to be had: those running and this one do the jobs.
  }
  work(0);
  for (auto& t : threads) t.join();
  for (auto& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace kv::archive
