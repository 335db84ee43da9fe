// Runs independent jobs on up to Threads threads (the calling one among
// them) and waits for all; the first exception a job raised is raised again
// after every thread has ended. Job J runs on worker W = one of 0..Threads-1,
// so per-worker state (coders) needs no lock.
#pragma once

#include <cstdint>
#include <functional>

namespace kv::archive {

void RunSideBySide(int32_t Jobs, int32_t Threads,
                   const std::function<void(int32_t Job, int32_t Worker)>& Run);

}  // namespace kv::archive
