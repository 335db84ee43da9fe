#include "archive/PageSizeProbe.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "archive/FreeSpaceManager.h"
#include "archive/KBXChecksum.h"
#include "archive/KBXFormat.h"

namespace kv::archive {

namespace {

constexpr int32_t kScanLimit = 65536;                                      // every size up to this is tried
constexpr int64_t kHeadBytes = 4 * int64_t(kScanLimit) + kPageHeaderSize;  // read once for that
constexpr size_t kFinalists = 8;                   // sizes scored further into the file
constexpr int32_t kProbePages = 64;                // pages scored per finalist
constexpr int64_t kProbeBytes = int64_t(4) << 20;  // and at most this much read for one
constexpr int32_t kMaxExtent = 64;                 // extent sizes whose map lengths are tried

bool PlausibleHeader(const uint8_t* H) {
  return H[kPhPageKind] >= pkDirectory && H[kPhPageKind] <= pkFileData && H[kPhCipher] <= ckRijndael &&
         H[kPhChecksumKind] == csXor;
}

// The bytes a page of Kind stores under page size Size: one length, or for
// the free-space maps, whose length depends on the extent size, each possible one.
std::vector<int32_t> StoredLengths(uint8_t Kind, int32_t Size) {
  const int32_t d = Size - kPageHeaderSize;
  if (Kind == pkPageMap || Kind == pkFileData) return {d};
  if (Kind == pkDirectory) return {d / kDirEntrySize * kDirEntrySize};
  std::set<int32_t> lengths;
  for (int32_t e = 1; e <= kMaxExtent; ++e)
    if (TFreeSpaceManager::GeometryFits(Size, e))
      lengths.insert(Kind == pkPFS ? TFreeSpaceManager::PFSBytesPerPage(Size, e)
                                   : TFreeSpaceManager::GAMBytesPerPage(Size, e));
  return {lengths.begin(), lengths.end()};
}

// The XOR checksum of any word-aligned run of a buffer in constant time:
// prefix XORs of its little-endian words, one table per byte alignment.
class TXorTable {
 public:
  explicit TXorTable(const std::vector<uint8_t>& Bytes) {
    for (size_t a = 0; a < 4; ++a) {
      auto& t = FPrefix[a];
      t.push_back(0);
      for (size_t i = a; i + 4 <= Bytes.size(); i += 4) t.push_back(t.back() ^ LoadLE32(Bytes.data() + i));
    }
  }
  // XOR of the Length div 4 words from From on; From + Length within the buffer.
  uint32_t Of(int64_t From, int64_t Length) const {
    const auto& t = FPrefix[size_t(From % 4)];
    const size_t first = size_t(From / 4), words = size_t(Length / 4);
    return t[first + words] ^ t[first];
  }

 private:
  std::vector<uint32_t> FPrefix[4];  // FPrefix[a][n]: XOR of the first n words from byte a
};

// The stored lengths of each kind under one page size, made once.
class TLengths {
 public:
  explicit TLengths(int32_t Size) : FSize(Size) {}
  const std::vector<int32_t>& Of(uint8_t Kind) {
    auto& l = FByKind[Kind];
    if (l.empty()) l = StoredLengths(Kind, FSize);
    return l;
  }

 private:
  int32_t FSize;
  std::vector<int32_t> FByKind[pkFileData + 1];
};

bool ChecksumMatches(TLengths& Lengths, uint8_t Kind, uint32_t Want,
                     const std::function<uint32_t(int32_t Length)>& XorOf) {
  for (int32_t length : Lengths.Of(Kind))
    if (XorOf(length) == Want) return true;
  return false;
}

// Pages among the first kProbePages under page size Size with a sound header and checksum.
int32_t Score(TKBXHugeFile& File, int32_t Size) {
  const int64_t pages = File.GetSize() / Size;
  const int64_t limit = std::max<int64_t>(1, std::min<int64_t>(kProbePages, kProbeBytes / Size));
  std::vector<uint8_t> page(static_cast<size_t>(Size));
  TLengths lengths(Size);
  int32_t score = 0;
  for (int64_t p = 1; p < pages && p <= limit; ++p) {
    File.SetPosition(p * Size);
    if (File.Read(page.data(), Size) != Size) break;
    if (!PlausibleHeader(page.data())) continue;
    const uint8_t* data = page.data() + kPageHeaderSize;
    score += ChecksumMatches(lengths, page[kPhPageKind], LoadLE32(page.data() + kPhChecksum),
                             [&](int32_t Length) { return CalcChecksum(data, size_t(Length), csXor); });
  }
  return score;
}

}  // namespace

int32_t ProbePageSize(TKBXHugeFile& File, int32_t Hint) {
  const int64_t fileSize = File.GetSize();
  // First every size up to kScanLimit, by the pages that lie in the file's
  // first bytes: these are read once and checked in constant time a page.
  const int64_t headBytes = std::min(fileSize, kHeadBytes);
  std::vector<uint8_t> head(static_cast<size_t>(headBytes));
  File.SetPosition(0);
  if (File.Read(head.data(), int32_t(headBytes)) != int32_t(headBytes)) return 0;
  const TXorTable xors(head);
  std::multimap<int32_t, int32_t, std::greater<>> quick;  // score -> size
  for (int32_t s = kMinPageSize; s <= kScanLimit && 2 * int64_t(s) <= fileSize; ++s) {
    int32_t score = 0;
    TLengths lengths(s);
    for (int64_t at = s; at + s <= headBytes; at += s) {
      const uint8_t* h = head.data() + at;
      if (!PlausibleHeader(h)) continue;
      score += ChecksumMatches(lengths, h[kPhPageKind], LoadLE32(h + kPhChecksum),
                               [&](int32_t Length) { return xors.Of(at + kPageHeaderSize, Length); });
    }
    if (score > 0) quick.emplace(score, s);
  }
  // Then the best of them, the larger powers of two and the size the damaged
  // header states, further into the file.
  std::set<int32_t> finalists;
  for (auto it = quick.begin(); it != quick.end() && finalists.size() < kFinalists; ++it)
    finalists.insert(it->second);
  for (int64_t s = int64_t(kScanLimit) * 2; s <= kMaxPageSize && 2 * s <= fileSize; s *= 2)
    finalists.insert(int32_t(s));
  if (Hint >= kMinPageSize && Hint <= kMaxPageSize && 2 * int64_t(Hint) <= fileSize) finalists.insert(Hint);
  // On a tie the stated size wins, else the larger: the pages of a large size
  // whose stored bytes end in zeros (directory pages and maps not yet full)
  // also verify under its divisors, at the same count.
  int32_t best = 0, bestScore = 0;
  for (int32_t s : finalists) {  // in ascending order
    const int32_t score = Score(File, s);
    if (score > bestScore || (score == bestScore && score > 0 && best != Hint)) {
      best = s;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace kv::archive
