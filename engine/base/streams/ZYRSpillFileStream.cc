/*
 * Every byte goes through the cipher at its own file offset, so any stretch can be read or
 * rewritten without touching the rest. Write enciphers into a scratch buffer and then updates the
 * hole map and the size; Read deciphers in place and then blanks what the map calls unwritten. The
 * position never goes negative, because Seek refuses such targets, and the transfers rely on that.
 */
#include "engine/base/streams/ZYRSpillFileStream.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {
// Bytes enciphered per write call: the scratch buffer never grows past it.
constexpr int64_t kWriteChunk = 256 * 1024;
}  // namespace

TZYRSpillFileStream::TZYRSpillFileStream() {
  if (FHandle.OpenTemporary(EngineTempPath()) != 0)
    throw EZYRException::CreateFmt(10104, "Cannot create file. FileName = %s", EngineTempPath());
}

int64_t TZYRSpillFileStream::Read(void* Buffer, int64_t Count) {
  if (Count < 1 || FPosition >= FSize) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  const int64_t want = std::min(Count, FSize - FPosition);
  size_t got = 0;
  if (FHandle.ReadAt(out, size_t(want), FPosition, &got) != 0) return 0;
  // Deciphering also scrambles the zeros that the file returns for a hole, so ZeroHoles has to run
  // after it.
  FCipher.Apply(FPosition, out, got);
  ZeroHoles(FPosition, out, int64_t(got));
  FPosition += int64_t(got);
  return int64_t(got);
}

int64_t TZYRSpillFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count < 1) return 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  const int64_t start = FPosition, oldSize = FSize;
  FScratch.resize(size_t(std::min(Count, kWriteChunk)));
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = std::min(Count - done, kWriteChunk);
    FCipher.Apply(start + done, in + done, FScratch.data(), size_t(n));
    // A failed chunk ends the loop, and the chunks before it still count. A 600 KiB write goes out
    // as 256, 256 and 88 KiB.
    if (FHandle.WriteAt(FScratch.data(), size_t(n), start + done) != 0) break;
    done += n;
  }
  if (done > 0) {
    FillHole(start, start + done);
    if (start > oldSize) AddHole(oldSize, start);  // the gap a seek past the end left
    FSize = std::max(FSize, start + done);
    FPosition += done;
  }
  return done;
}

int64_t TZYRSpillFileStream::Seek(int64_t Offset, int Origin) {
  int64_t base = 0;
  if (Origin == os::soCurrent)
    base = FPosition;
  else if (Origin == os::soEnd)
    base = FSize;
  else if (Origin != os::soBeginning)
    return -1;
  int64_t target;
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  FPosition = target;
  return target;
}

void TZYRSpillFileStream::SetSize(int64_t NewSize) {
  // A negative size is refused without asking the system. The map, size and position change only
  // after the file was resized.
  const int rc = NewSize < 0 ? EINVAL : FHandle.SetEndOfFile(NewSize);
  if (rc != 0)
    throw EZYRException::CreateFmt(10109, "Cannot set the size of file. FileName = %s, Size = %d. ErrorCode:%d. ErrorMessage: %s",
                                   "", NewSize, rc, os::FileHandle::ErrorText(rc));
  if (NewSize > FSize) {
    AddHole(FSize, NewSize);
  } else {
    // Holes that start at or past the new end go, and one that crosses it is cut: 10-50 becomes
    // 10-30 for a size of 30.
    FHoles.erase(FHoles.lower_bound(NewSize), FHoles.end());
    if (!FHoles.empty() && FHoles.rbegin()->second > NewSize) FHoles.rbegin()->second = NewSize;
  }
  FSize = NewSize;
  FPosition = std::min(FPosition, NewSize);
}

// Merges the new range with holes it overlaps or touches, which keeps the map non-adjacent: with
// 10-20 present, adding 20-30 leaves the single hole 10-30.
void TZYRSpillFileStream::AddHole(int64_t From, int64_t To) {
  if (From >= To) return;
  auto it = FHoles.lower_bound(From);
  if (it != FHoles.begin()) {
    auto before = std::prev(it);
    if (before->second >= From) {
      From = before->first;
      To = std::max(To, before->second);
      FHoles.erase(before);
    }
  }
  while (it != FHoles.end() && it->first <= To) {
    To = std::max(To, it->second);
    it = FHoles.erase(it);
  }
  FHoles.emplace(From, To);
}

// Removes the written range from the holes, splitting one that surrounds it: writing 40-60 into
// the hole 0-100 leaves 0-40 and 60-100.
void TZYRSpillFileStream::FillHole(int64_t From, int64_t To) {
  auto it = FHoles.upper_bound(From);
  if (it != FHoles.begin()) --it;
  while (it != FHoles.end() && it->first < To) {
    const int64_t start = it->first, end = it->second;
    if (end <= From) {
      ++it;
      continue;
    }
    it = FHoles.erase(it);
    if (start < From) FHoles.emplace(start, From);
    if (end > To) {
      FHoles.emplace(To, end);
      break;
    }
  }
}

void TZYRSpillFileStream::ZeroHoles(int64_t At, uint8_t* Buffer, int64_t Count) const {
  const int64_t end = At + Count;
  auto it = FHoles.upper_bound(At);
  // The hole that starts at or before At may reach into the range, so the walk begins one entry
  // back.
  if (it != FHoles.begin()) --it;
  for (; it != FHoles.end() && it->first < end; ++it) {
    const int64_t from = std::max(it->first, At), to = std::min(it->second, end);
    if (from < to) std::memset(Buffer + (from - At), 0, size_t(to - from));
  }
}

}  // namespace kv::engine
