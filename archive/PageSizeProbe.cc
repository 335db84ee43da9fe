#include "archive/PageSizeProbe.h"

#include <algorithm>
#include <set>
#include <vector>

#include "archive/KBXChecksum.h"
#include "archive/KBXFormat.h"

namespace kv::archive {

namespace {

constexpr int32_t kProbePages = 64;               // pages scored per candidate size
constexpr int64_t kProbeBytes = int64_t(8) << 20;  // and at most this much read for one
constexpr int32_t kScanLimit = 65536;             // every size up to this is tried

bool PlausibleHeader(const uint8_t* H) {
  return H[kPhPageKind] >= pkDirectory && H[kPhPageKind] <= pkFileData &&
         H[kPhCipher] <= ckRijndael && H[kPhChecksumKind] == csXor;
}

// Whether the page in Page (Size bytes, header first) carries the checksum of
// the bytes its kind stores. The free-space maps store a length that depends
// on the extent size, so any whole-word prefix of at least half the data counts.
bool PageChecksumMatches(const uint8_t* Page, int32_t Size) {
  const int32_t d = Size - kPageHeaderSize;
  const uint8_t* data = Page + kPageHeaderSize;
  const uint32_t want = LoadLE32(Page + kPhChecksum);
  switch (Page[kPhPageKind]) {
    case pkPageMap:
    case pkFileData:
      return CalcChecksum(data, size_t(d), csXor) == want;
    case pkDirectory:
      return CalcChecksum(data, size_t(d / kDirEntrySize * kDirEntrySize), csXor) == want;
    default: {
      uint32_t x = 0;
      for (int32_t n = 0; n + 4 <= d; n += 4) {
        x ^= LoadLE32(data + n);
        if (x == want && n + 4 >= d / 2) return true;
      }
      return false;
    }
  }
}

int32_t Score(TKBXHugeFile& File, int32_t Size) {
  const int64_t pages = File.GetSize() / Size;
  const int64_t limit = std::max<int64_t>(1, std::min<int64_t>(kProbePages, kProbeBytes / Size));
  std::vector<uint8_t> page(static_cast<size_t>(Size));
  int32_t score = 0;
  for (int64_t p = 1; p < pages && p <= limit; ++p) {
    File.SetPosition(p * Size);
    if (File.Read(page.data(), Size) != Size) break;
    if (PlausibleHeader(page.data()) && PageChecksumMatches(page.data(), Size)) ++score;
  }
  return score;
}

}  // namespace

int32_t ProbePageSize(TKBXHugeFile& File, int32_t Hint) {
  const int64_t fileSize = File.GetSize();
  // Candidates: every size up to kScanLimit under which one of pages 1 to 3
  // (the first free-space map pages) begins with a plausible header, the
  // larger powers of two, and the size the damaged header states.
  std::set<int32_t> candidates;
  const int64_t scanBytes = std::min<int64_t>(fileSize, 3 * int64_t(kScanLimit) + kPageHeaderSize);
  std::vector<uint8_t> head(static_cast<size_t>(scanBytes));
  File.SetPosition(0);
  if (File.Read(head.data(), int32_t(scanBytes)) != int32_t(scanBytes)) return 0;
  for (int32_t s = kMinPageSize; s <= kScanLimit && 2 * int64_t(s) <= fileSize; ++s)
    for (int64_t p = 1; p <= 3; ++p)
      if (p * s + kPageHeaderSize <= scanBytes && PlausibleHeader(head.data() + p * s)) {
        candidates.insert(s);
        break;
      }
  for (int64_t s = int64_t(kScanLimit) * 2; s <= kMaxPageSize && 2 * s <= fileSize; s *= 2)
    candidates.insert(int32_t(s));
  if (Hint >= kMinPageSize && Hint <= kMaxPageSize && 2 * int64_t(Hint) <= fileSize)
    candidates.insert(Hint);
  int32_t best = 0, bestScore = 0;
  for (int32_t s : candidates) {
    const int32_t score = Score(File, s);
    if (score > bestScore || (score == bestScore && score > 0 && s == Hint)) {
      best = s;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace kv::archive
