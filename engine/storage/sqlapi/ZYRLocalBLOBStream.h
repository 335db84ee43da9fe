// TZYRLocalBLOBStream: the SQL layer's stream over one BLOB field of a
// cursor, as storage sees it. It owns the compressed stream it reads and
// writes through and, unless told to keep it, the stream under that one.
#pragma once

#include "engine/base/streams/ZYRStream.h"

namespace kv::engine {

class TZYRCompressedBLOBStream;

class TZYRLocalBLOBStream : public TZYRStream {
 public:
  // Modes of creation.
  enum : int { bmWrite = 0, bmRead = 1, bmReadWrite = 2 };

  // Set by a write, and by the data-set layer when it wrote the field.
  virtual bool GetModified() const = 0;
  virtual void SetModified(bool V) = 0;
  // When set, destroying the stream leaves the stream under the compressed one alone.
  virtual void SetKeepUnderlying(bool V) = 0;
  // The compressed stream the value goes through and the stream of its
  // stored bytes under it, which closing the stream copies into the
  // record's BLOB data block; nil for a stream that has none.
  virtual TZYRCompressedBLOBStream* GetCompressedStream() { return nullptr; }
  virtual os::TStream* GetUnderlyingStream() { return nullptr; }
};

}  // namespace kv::engine
