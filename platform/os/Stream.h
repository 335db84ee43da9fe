// TStream: the byte stream every engine and archive stream derives from:
// read, write, seek from an origin, size and position, all 64-bit.
#pragma once

#include <cstdint>

namespace kv::os {

// Seek origins.
constexpr int soBeginning = 0;
constexpr int soCurrent = 1;
constexpr int soEnd = 2;

class TStream {
 public:
  virtual ~TStream() = default;

  // Moves up to Count bytes and returns how many moved; 0 on failure.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t Offset, int Origin) = 0;
  virtual void SetSize(int64_t NewSize) = 0;

  // Streams that know these cheaply override them.
  virtual int64_t Size() {
    int64_t position = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
  }
  virtual int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t NewPosition) { Seek(NewPosition, soBeginning); }

 protected:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
};

}  // namespace kv::os
