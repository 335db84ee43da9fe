// TZYRDetachableStream: the bytes under a BLOB stream that a table handed
// out. The table keeps a weak hold on each one and detaches them when its
// structure goes (last cursor closed, table dropped or freed): the bytes are
// freed then and every later call raises 10632, so a stream never goes on
// reading a table that is no longer open.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/os/Stream.h"

namespace kv::engine {

class TZYRDetachableStream : public os::TStream {
 public:
  // What the stream and its table share.
  struct TState {
    std::mutex Lock;
    std::unique_ptr<os::TStream> Inner;  // nil once detached
    std::string TableName;               // for the error
  };

  TZYRDetachableStream(std::unique_ptr<os::TStream> Inner, std::string TableName);

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  void SetSize(int64_t NewSize) override;

  // The table's weak hold.
  std::weak_ptr<TState> GetState() const { return FState; }
  // Frees the bytes; later calls raise. Safe on a state already detached.
  static void Detach(TState& State);

 private:
  template <class F>
  auto Use(F&& Body);

  std::shared_ptr<TState> FState;
};

}  // namespace kv::engine
