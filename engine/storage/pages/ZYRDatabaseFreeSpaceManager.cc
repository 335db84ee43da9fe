#include "engine/storage/pages/ZYRDatabaseFreeSpaceManager.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/pages/ZYRDiskPageManager.h"

namespace kv::engine {

using namespace dbformat;

namespace {

constexpr uint16_t kMapPageType[3] = {PageTypeIDPFS, PageTypeIDGAM, PageTypeIDSGAM};

bool BitAt(const uint8_t* Bits, int64_t b) { return Bits[b >> 3] & (1u << (b & 7)); }

// First clear bit in [From, Limit) of Bits, or Limit. Full words (64 used
// extents or pages) are passed over at once: bit b of a map is bit b % 8 of
// byte b / 8, so 64 bits read little-endian hold bit b at position b % 64.
int64_t NextClearBit(const uint8_t* Bits, int64_t From, int64_t Limit) {
  int64_t b = From;
  for (; b < Limit && (b & 63) != 0; ++b)
    if (!BitAt(Bits, b)) return b;
  for (; b + 64 <= Limit; b += 64) {
    uint64_t word = LoadLE64(Bits + (b >> 3));
    if (word != ~uint64_t{0}) return b + std::countr_one(word);
  }
  for (; b < Limit; ++b)
    if (!BitAt(Bits, b)) return b;
  return Limit;
}

// Clears bits [From, Limit) of Bits, whole bytes at once; answers whether
// any was set.
bool ClearBits(uint8_t* Bits, int64_t From, int64_t Limit) {
  bool changed = false;
  const auto one = [&](int64_t b) {
    if (!BitAt(Bits, b)) return;
    Bits[b >> 3] = uint8_t(Bits[b >> 3] & ~(1u << (b & 7)));
    changed = true;
  };
  int64_t b = From;
  for (; b < Limit && (b & 7) != 0; ++b) one(b);
  for (; b + 8 <= Limit; b += 8)
    if (Bits[b >> 3] != 0) {
      Bits[b >> 3] = 0;
      changed = true;
    }
  for (; b < Limit; ++b) one(b);
  return changed;
}

}  // namespace

TZYRDatabaseFreeSpaceManager::TZYRDatabaseFreeSpaceManager(TZYRDiskPageManager* PageManager,
                                                           const TZYRLockParams& LockParams)
    : FPageManager(PageManager), FLockParams(LockParams) {}

TZYRDatabaseFreeSpaceManager::~TZYRDatabaseFreeSpaceManager() { ClearBuffers(); }

void TZYRDatabaseFreeSpaceManager::CheckGeometry(int32_t PageSize, int32_t ExtentPageCount) {
  if (ExtentPageCount < kMinExtentPageCount)
    throw EZYRException(50028, "Error - Too small ExtentPageCount: < 4");
  int64_t bits = int64_t{8} * (PageSize - kPageHeaderSize);
  if (bits <= 0 || bits % ExtentPageCount != 0)
    throw EZYRException::CreateFmt(50037, "Error - ExtentPageCount = %d does not divide the %d bits of a map page",
                                   ExtentPageCount, bits);
}

void TZYRDatabaseFreeSpaceManager::ClearBuffers() {
  FDirty[0] = FDirty[1] = FDirty[2] = false;
  // Deciphered maps of an encrypted database do not linger in memory.
  std::fill(FMaps.begin(), FMaps.end(), 0);
  for (int k = 0; k < 3; ++k) FLoaded[k] = -1;
}

void TZYRDatabaseFreeSpaceManager::Forget() {
  ClearBuffers();
  FOpenInterval = 0;
  FTailInUse = false;
}

TZYRDatabaseFreeSpaceManager::TBatch::TBatch(TZYRDatabaseFreeSpaceManager& m) : M(m) {
  M.FBatch = true;
  M.FPageManager->SetDeferGrowth(true);
}

TZYRDatabaseFreeSpaceManager::TBatch::~TBatch() {
  M.FBatch = false;
  M.FPageManager->SetDeferGrowth(false);
}

bool TZYRDatabaseFreeSpaceManager::KeepMaps() const { return FBatch || FPageManager->IsExclusive(); }

void TZYRDatabaseFreeSpaceManager::WriteBack(TZYRFreeSpaceMapKind Kind) {
  if (!FDirty[Kind]) return;
  // Still changed until the write succeeded: a buffer whose write failed
  // holds bits the file lacks (pages in use), and must not be dropped.
  WriteMapPage(FLoaded[Kind], Kind);
  FDirty[Kind] = false;
}

void TZYRDatabaseFreeSpaceManager::WriteBackAll() {
  for (auto kind : {fsmPFS, fsmGAM, fsmSGAM}) WriteBack(kind);
}


uint8_t* TZYRDatabaseFreeSpaceManager::MapPage(TZYRFreeSpaceMapKind Kind) {
  const size_t size = size_t(FPageManager->GetPageSize());
  if (FMaps.size() != 3 * size) {
    FMaps.assign(3 * size, 0);
    for (int k = 0; k < 3; ++k) FLoaded[k] = -1;
  }
  return FMaps.data() + size_t(Kind) * size;
}

uint8_t* TZYRDatabaseFreeSpaceManager::Bits(TZYRFreeSpaceMapKind Kind) {
  return MapPage(Kind) + kPageHeaderSize;
}

bool TZYRDatabaseFreeSpaceManager::GetBit(TZYRFreeSpaceMapKind Kind, int64_t Bit, int32_t NativeCode) {
  int64_t d = FPageManager->GetPageDataSize();
  if (Bit < 0 || Bit >= 8 * d)
    throw EZYRException::CreateFmt(NativeCode, "Error - invalid BitNo = %d, PageDataSize = %d", Bit, d);
  return BitAt(Bits(Kind), Bit);
}

void TZYRDatabaseFreeSpaceManager::SetBit(TZYRFreeSpaceMapKind Kind, int64_t Bit, bool Value,
                                          int32_t NativeCode) {
  GetBit(Kind, Bit, NativeCode);  // range check
  uint8_t& byte = Bits(Kind)[Bit >> 3];
  byte = Value ? uint8_t(byte | (1u << (Bit & 7))) : uint8_t(byte & ~(1u << (Bit & 7)));
}

void TZYRDatabaseFreeSpaceManager::LoadMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind) {
  const bool encrypted = FPageManager->IsEncrypted();
  if (Kind < fsmPFS || Kind > fsmSGAM)
    throw EZYRException::CreateFmt(encrypted ? 10729 : 50013, "Error - unknown FSM page type = %d",
                                   int32_t(Kind));
  if (FLoaded[Kind] == PageNo) return;
  WriteBack(Kind);
  uint8_t* page = MapPage(Kind);
  FLoaded[Kind] = -1;
  FPageManager->ReadPagePart(page, PageNo, -kPageHeaderSize, FPageManager->GetPageSize());
  if (!AcceptMapPage(PageNo, Kind)) {
    static constexpr int32_t plain[3] = {50015, 50016, 50017}, enc[3] = {10726, 10727, 10728};
    throw EZYRException::CreateFmt(encrypted ? enc[Kind] : plain[Kind],
                                   "Error - invalid FSM page, pageNo = %d, page type = %d", PageNo,
                                   int32_t(Kind));
  }
}

bool TZYRDatabaseFreeSpaceManager::AcceptMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind) {
  uint8_t* page = MapPage(Kind);
  // Map pages are enciphered twice: by us as a whole page, and by the part write.
  if (FPageManager->IsEncrypted())
    FPageManager->GetCipher()->DecryptPage(PageNo, page, size_t(FPageManager->GetPageSize()));
  if (LoadLE16(page + kPageOffType) != kMapPageType[Kind]) return false;
  FLoaded[Kind] = PageNo;
  return true;
}

void TZYRDatabaseFreeSpaceManager::LoadIntervalMaps(int64_t Base) {
  if (FLoaded[fsmGAM] == Base + 1 && FLoaded[fsmSGAM] == Base + 2) return;
  // The interval's first PFS, GAM and SGAM pages lie side by side, as do their
  // buffers: one read brings all three.
  WriteBackAll();
  MapPage(fsmPFS);
  for (int k = 0; k < 3; ++k) FLoaded[k] = -1;
  FPageManager->ReadPages(FMaps.data(), int32_t(Base), 3);
  // A damaged PFS page is reported only if it is needed: LoadMapPage reads it again.
  AcceptMapPage(int32_t(Base), fsmPFS);
  // Damaged GAM or SGAM pages are reported as a single read of each reports them.
  const bool sgam = AcceptMapPage(int32_t(Base + 2), fsmSGAM);
  if (!sgam || !AcceptMapPage(int32_t(Base + 1), fsmGAM)) {
    FLoaded[fsmSGAM] = FLoaded[fsmGAM] = -1;
    LoadMapPage(int32_t(Base + 2), fsmSGAM);
    LoadMapPage(int32_t(Base + 1), fsmGAM);
  }
}

void TZYRDatabaseFreeSpaceManager::SaveMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind) {
  if (Kind < fsmPFS || Kind > fsmSGAM)
    throw EZYRException::CreateFmt(50014, "Error - unknown FSM page type = %d", int32_t(Kind));
  if (FLoaded[Kind] != -1 && FLoaded[Kind] != PageNo) WriteBack(Kind);
  // An exclusive file's maps are written when the store flushes (before a
  // commit's pages, at Flush and at close), not after every change.
  if (KeepMaps()) {
    FLoaded[Kind] = PageNo;
    FDirty[Kind] = true;
    return;
  }
  WriteMapPage(PageNo, Kind);
}

void TZYRDatabaseFreeSpaceManager::WriteMapPage(int32_t PageNo, TZYRFreeSpaceMapKind Kind) {
  const int32_t size = FPageManager->GetPageSize();
  uint8_t* page = MapPage(Kind);
  // A fresh header of zeros in front of the bits (which stay as they are,
  // so a failed write leaves the buffer what it was).
  std::memset(page, 0, kPageHeaderSize);
  std::memcpy(page + kPageOffSignature, kPageSignature, 4);
  StoreLE16(page + kPageOffType, kMapPageType[Kind]);
  StoreLE32(page + kPageOffNextPage, -1);
  StoreLE32(page + kPageOffOwner, kOwnerFreeSpaceMaps);
  if (FPageManager->IsEncrypted()) {
    FScratch.assign(page, page + size);
    FPageManager->GetCipher()->EncryptPage(PageNo, FScratch.data(), size_t(size));
    FPageManager->WritePagePart(FScratch.data(), PageNo, -kPageHeaderSize, size);
    std::fill(FScratch.begin(), FScratch.end(), 0);
  } else {
    FPageManager->WritePagePart(page, PageNo, -kPageHeaderSize, size);
  }
  FLoaded[Kind] = PageNo;
}

TZYRDatabaseFreeSpaceManager::TGeometry TZYRDatabaseFreeSpaceManager::ReadGeometry() {
  // Another process may have changed the maps; an exclusive file only we change.
  if (!FPageManager->IsExclusive()) FPageManager->ReadHeader();
  const auto& h = FPageManager->GetHeader();
  TGeometry g;
  g.DataSize = FPageManager->GetPageDataSize();
  g.BitsPerMap = 8 * g.DataSize;
  g.Extent = h.ExtentPageCount();
  g.Interval = g.Extent * g.BitsPerMap;
  g.PageCount = h.PageCount();
  if (g.PageCount < 3 || g.Extent < kMinExtentPageCount || g.BitsPerMap % g.Extent != 0)
    throw EZYRException::CreateFmt(50036, "Error - invalid page count = %d", h.PageCount());
  return g;
}

template <class Body>
auto TZYRDatabaseFreeSpaceManager::Locked(int32_t LockCode, int32_t UnlockCode, Body body) {
  TZYRStateLockGuard hold(*FPageManager, FLockParams);
  if (!hold.Held())
    throw EZYRException::CreateFmt(LockCode, "Error - cannot lock FreeSpaceManager, RetryCount = %d, Delay = %d",
                                   FLockParams.RetryCount, FLockParams.Delay);
  decltype(body()) result;
  try {
    result = body();
  } catch (...) {
    // A failed call may leave buffers that differ from the file. Changes
    // still waiting are written first: a bit set too many leaks a page, one
    // lost could give a page to two owners. So buffers that still could not
    // be written stay (an exclusive file's maps are those buffers); the
    // rest are dropped and read again.
    try {
      WriteBackAll();
      Forget();
    } catch (...) {
    }
    throw;
  }
  if (!KeepMaps()) Forget();
  if (!hold.Release()) throw EZYRException(UnlockCode, "Error - cannot unlock FreeSpaceManager");
  return result;
}

void TZYRDatabaseFreeSpaceManager::FlushMaps() {
  if (!FDirty[fsmPFS] && !FDirty[fsmGAM] && !FDirty[fsmSGAM]) return;
  Locked(50000, 50003, [this] {
    WriteBackAll();
    return 0;
  });
}

void TZYRDatabaseFreeSpaceManager::InitNew() {
  if (FPageManager->GetExtentPageCount() < kMinExtentPageCount)
    throw EZYRException(50028, "Error - Too small ExtentPageCount: < 4");
  Forget();
  for (int b = 0; b < 3; ++b) SetBit(fsmPFS, b, true, 50005);
  SetBit(fsmGAM, 0, true, 50008);
  FPageManager->AddPages(3);
  SaveMapPage(1, fsmGAM);
  SaveMapPage(2, fsmSGAM);
  SaveMapPage(0, fsmPFS);
  WriteBackAll();
  ClearBuffers();
}

int32_t TZYRDatabaseFreeSpaceManager::AllocatePage() {
  return Locked(50000, 50003, [this] {
    TGeometry g = ReadGeometry();
    // Only growing changes the header, and Grow writes it after the maps.
    return Allocate(g);
  });
}

void TZYRDatabaseFreeSpaceManager::AllocatePages(int32_t Count, std::vector<int32_t>& Out) {
  Locked(50000, 50003, [&] {
    TGeometry g = ReadGeometry();
    const size_t before = Out.size();
    Out.reserve(before + size_t(std::max(Count, 0)));
    // A shared file's maps and growth wait, as an exclusive file's do, and
    // are written in the usual order once the run ends: size, maps, header.
    {
      TBatch batch(*this);
      for (int32_t k = 0; k < Count; ++k) {
        try {
          Out.push_back(Allocate(g));
        } catch (...) {
          if (Out.size() == before) throw;
          break;
        }
        g.PageCount = FPageManager->GetHeader().PageCount();
      }
    }
    if (!FPageManager->IsExclusive()) FPageManager->FlushDeferred();
    return 0;
  });
}

int32_t TZYRDatabaseFreeSpaceManager::Allocate(const TGeometry& g) {
  const int64_t L = g.PageCount;
  const int64_t intervals = (L - 1) / g.Interval + 1;
  for (int64_t i = std::min(FOpenInterval, intervals); i < intervals; ++i) {
    const int64_t base = i * g.Interval;
    LoadIntervalMaps(base);
    const int64_t pagesHere = std::min(L - base, g.Interval);
    const int64_t extents = (pagesHere + g.Extent - 1) / g.Extent;  // with at least one page
    bool sgamMended = false, sgamTail = false;
    for (int64_t x = NextClearBit(Bits(fsmSGAM), 0, extents); x < extents;
         x = NextClearBit(Bits(fsmSGAM), x + 1, extents)) {
      const int64_t first = base + x * g.Extent;
      const int64_t pfs = (first / g.BitsPerMap) * g.BitsPerMap;
      LoadMapPage(int32_t(pfs), fsmPFS);
      const int64_t end = std::min(first + g.Extent, L);
      int64_t n = pfs + NextClearBit(Bits(fsmPFS), first - pfs, end - pfs);
      if (n < end) {
        SetBit(fsmPFS, n - pfs, true, 50024);
        const bool gamChanged = !GetBit(fsmGAM, x, 50023);
        SetBit(fsmGAM, x, true, 50023);
        bool full = first + g.Extent <= L;
        for (int64_t b = first; full && b < first + g.Extent; ++b) full = GetBit(fsmPFS, b - pfs, 50025);
        if (full) SetBit(fsmSGAM, x, true, 50023);
        // Only the maps whose bits changed are written back.
        if (gamChanged) SaveMapPage(int32_t(base + 1), fsmGAM);
        if (full || sgamMended) SaveMapPage(int32_t(base + 2), fsmSGAM);
        SaveMapPage(int32_t(pfs), fsmPFS);
        return int32_t(n);
      }
      if (first + g.Extent > L) {  // the tail extent is used up: grow
        sgamTail = true;
        break;
      }
      // Full but not marked so: mark it, and the next search skips it.
      SetBit(fsmSGAM, x, true, 50023);
      sgamMended = true;
    }
    if (sgamMended) SaveMapPage(int32_t(base + 2), fsmSGAM);
    // Every extent of the interval is in use and marked so now.
    if (!sgamTail) FOpenInterval = i + 1;
  }
  return Grow(g);
}

int32_t TZYRDatabaseFreeSpaceManager::Grow(const TGeometry& g) {
  // Every page below L is in use here, so only the new pages change the maps.
  const int64_t L = g.PageCount;
  if (L > INT32_MAX - 4) throw EZYRException::CreateFmt(50036, "Error - invalid page count = %d", int32_t(L));
  const int64_t S = ((L - 1) / g.Interval) * g.Interval;  // first page of the last interval
  if (L - S == g.Interval) {
    // A new interval: its PFS, GAM and SGAM pages, then the page handed out.
    WriteBackAll();
    ClearBuffers();  // the interval hint stays: no page below L is free
    for (int b = 0; b < 4; ++b) SetBit(fsmPFS, b, true, 50018);
    SetBit(fsmGAM, 0, true, 50018);
    if (g.Extent == 4) SetBit(fsmSGAM, 0, true, 50019);
    FPageManager->AddPages(4);
    SaveMapPage(int32_t(L + 1), fsmGAM);
    SaveMapPage(int32_t(L + 2), fsmSGAM);
    SaveMapPage(int32_t(L), fsmPFS);
    FPageManager->WriteGrownHeader();
    FTailInUse = true;
    return int32_t(L + 3);
  }
  LoadIntervalMaps(S);
  const int64_t x = (L - S) / g.Extent;
  int32_t result;
  int64_t pfs;
  if (L % g.BitsPerMap == 0) {
    // A new PFS page at L inside the last interval, then the page handed out.
    pfs = L;
    WriteBack(fsmPFS);
    FLoaded[fsmPFS] = -1;
    std::memset(MapPage(fsmPFS), 0, size_t(FPageManager->GetPageSize()));
    SetBit(fsmPFS, 0, true, 50018);
    SetBit(fsmPFS, 1, true, 50018);
    FPageManager->AddPages(2);
    result = int32_t(L + 1);
  } else {
    pfs = (L / g.BitsPerMap) * g.BitsPerMap;
    LoadMapPage(int32_t(pfs), fsmPFS);
    SetBit(fsmPFS, L - pfs, true, 50021);
    FPageManager->AddPages(1);
    result = int32_t(L);
  }
  const bool gamChanged = !GetBit(fsmGAM, x, 50020);
  SetBit(fsmGAM, x, true, 50020);
  const bool completed = (result + 1 - S) % g.Extent == 0;
  if (completed) SetBit(fsmSGAM, x, true, 50022);
  if (gamChanged) SaveMapPage(int32_t(S + 1), fsmGAM);
  if (completed) SaveMapPage(int32_t(S + 2), fsmSGAM);
  SaveMapPage(int32_t(pfs), fsmPFS);
  FPageManager->WriteGrownHeader();
  FTailInUse = true;  // the page handed out is the last one
  return result;
}

void TZYRDatabaseFreeSpaceManager::FreeChecked(const TGeometry& g, int32_t PageNo) {
  if (PageNo < 0 || PageNo >= g.PageCount)
    throw EZYRException::CreateFmt(50034, "Error - invalid PageNo = %d, page count = %d", PageNo,
                                   int32_t(g.PageCount));
  const int64_t n = PageNo;
  if (n % g.BitsPerMap == 0)
    throw EZYRException::CreateFmt(50001, "Error - cannot free PFS page, pageNo = %d", PageNo);
  const int64_t rel = n % g.Interval;
  if (rel == 1 || rel == 2)
    throw EZYRException::CreateFmt(50035, "Error - cannot free map page, pageNo = %d", PageNo);
  FreeInMaps(g, n);
}

void TZYRDatabaseFreeSpaceManager::FreePage(int32_t PageNo) {
  Locked(50002, 50004, [&] {
    FreeChecked(ReadGeometry(), PageNo);
    return 0;
  });
}

void TZYRDatabaseFreeSpaceManager::FreePages(const std::vector<int32_t>& Pages) {
  Locked(50002, 50004, [&] {
    TGeometry g = ReadGeometry();
    {
      TBatch batch(*this);
      for (int32_t no : Pages) {
        FreeChecked(g, no);
        g.PageCount = FPageManager->GetHeader().PageCount();  // the tail may have been cut
      }
    }
    // Maps, then header, then the cut (or growth) size: see FlushDeferred.
    if (!FPageManager->IsExclusive()) FPageManager->FlushDeferred();
    return 0;
  });
}

void TZYRDatabaseFreeSpaceManager::FreeInMaps(const TGeometry& g, int64_t n) {
  const int64_t pfs = (n / g.BitsPerMap) * g.BitsPerMap;
  LoadMapPage(int32_t(pfs), fsmPFS);
  if (!GetBit(fsmPFS, n - pfs, 50005)) return;  // already free: nothing changes
  SetBit(fsmPFS, n - pfs, false, 50005);
  FOpenInterval = std::min(FOpenInterval, n / g.Interval);
  SaveMapPage(int32_t(pfs), fsmPFS);
  const int64_t first = (n / g.Extent) * g.Extent;
  int64_t used = 0;
  for (int64_t b = first; b < first + g.Extent; ++b) used += GetBit(fsmPFS, b - pfs, 50006);
  const int64_t base = (n / g.Interval) * g.Interval;
  const int64_t x = (first - base) / g.Extent;
  // A map is written back only when its bit really changes.
  if (used == 0) {
    LoadMapPage(int32_t(base + 1), fsmGAM);
    if (GetBit(fsmGAM, x, 50008)) {
      SetBit(fsmGAM, x, false, 50008);
      SaveMapPage(int32_t(base + 1), fsmGAM);
    }
  }
  if (used < g.Extent) {
    LoadMapPage(int32_t(base + 2), fsmSGAM);
    if (GetBit(fsmSGAM, x, 50009)) {
      SetBit(fsmSGAM, x, false, 50009);
      SaveMapPage(int32_t(base + 2), fsmSGAM);
    }
  }
  TruncateFreeTail(g, n);  // writes the header when the page count changes
}

void TZYRDatabaseFreeSpaceManager::Reclaim(const std::vector<int32_t>& Pages) {
  Locked(50002, 50004, [&] {
    ClearBeyondEnd(ReadGeometry());
    for (int32_t no : Pages) {
      // The page count may have gone down with the tail freed before.
      const TGeometry g = ReadGeometry();
      const int64_t n = no, rel = n % g.Interval;
      if (n < 3 || n >= g.PageCount || n % g.BitsPerMap == 0 || rel == 1 || rel == 2) continue;
      FreeInMaps(g, n);
    }
    return 0;
  });
}

void TZYRDatabaseFreeSpaceManager::ClearBeyondEnd(const TGeometry& g) {
  const int64_t L = g.PageCount;
  const int64_t pfs = ((L - 1) / g.BitsPerMap) * g.BitsPerMap;
  LoadMapPage(int32_t(pfs), fsmPFS);
  // Bits past the end, a byte at a time (this runs at every lone connect).
  GetBit(fsmPFS, g.BitsPerMap - 1, 50005);  // range check
  if (ClearBits(Bits(fsmPFS), L - pfs, g.BitsPerMap)) SaveMapPage(int32_t(pfs), fsmPFS);
  // Extents of the last interval that reach past the end: none is full, and
  // one wholly past it holds no page in use.
  const int64_t base = ((L - 1) / g.Interval) * g.Interval;
  const int64_t tail = (L - base) / g.Extent;  // the first extent that reaches past the end
  int64_t tailUsed = 0;
  if ((L - base) % g.Extent != 0)
    for (int64_t b = base + tail * g.Extent; b < L; ++b) tailUsed += GetBit(fsmPFS, b - pfs, 50006);
  for (auto kind : {fsmGAM, fsmSGAM}) {
    LoadMapPage(int32_t(base + kind), kind);
    GetBit(kind, g.BitsPerMap - 1, 50023);  // range check
    int64_t from = tail;
    bool changed = false;
    // The extent the end cuts is in use when a page of it is.
    if (kind == fsmGAM && tailUsed > 0 && tail < g.BitsPerMap) {
      changed = !GetBit(kind, tail, 50023);
      SetBit(kind, tail, true, 50023);
      ++from;
    }
    if (ClearBits(Bits(kind), from, g.BitsPerMap)) changed = true;
    if (changed) SaveMapPage(int32_t(base + kind), kind);
  }
  FTailInUse = false;  // not known any more
}

void TZYRDatabaseFreeSpaceManager::TruncateFreeTail(const TGeometry& g, int64_t Freed) {
  const int64_t last = g.PageCount - 1;
  // Known in use and not the page just freed: the tail stays as it is.
  if (FTailInUse && Freed != last) return;
  const int64_t pfs = (last / g.BitsPerMap) * g.BitsPerMap;
  LoadMapPage(int32_t(pfs), fsmPFS);
  // The PFS page's own bit is set, so the walk ends at it at the latest.
  int64_t newLast = last;
  while (newLast > pfs && !GetBit(fsmPFS, newLast - pfs, 50033)) --newLast;
  if (newLast < last) FPageManager->SetLastPageNo(int32_t(newLast));
  FTailInUse = true;
}

bool TZYRDatabaseFreeSpaceManager::IsMapPage(const TGeometry& g, int64_t n) {
  const int64_t rel = n % g.Interval;
  return n % g.BitsPerMap == 0 || rel == 1 || rel == 2;
}

std::vector<uint8_t> TZYRDatabaseFreeSpaceManager::GetPageUse() {
  return Locked(50030, 50031, [this] {
    const TGeometry g = ReadGeometry();
    std::vector<uint8_t> use(size_t(g.PageCount), 0);
    for (int64_t pfs = 0; pfs < g.PageCount; pfs += g.BitsPerMap) {
      LoadMapPage(int32_t(pfs), fsmPFS);
      const uint8_t* map = Bits(fsmPFS);
      for (int64_t b = 0; b < std::min(g.BitsPerMap, g.PageCount - pfs); ++b)
        use[size_t(pfs + b)] = IsMapPage(g, pfs + b) ? 2 : BitAt(map, b) ? 1 : 0;
    }
    return use;
  });
}

void TZYRDatabaseFreeSpaceManager::SyncExtentMaps() {
  Locked(50002, 50004, [this] {
    const TGeometry g = ReadGeometry();
    for (int64_t base = 0; base < g.PageCount; base += g.Interval) {
      // Extents wholly below the end; ClearBeyondEnd sets the last ones.
      const int64_t extents = std::min(g.BitsPerMap, (g.PageCount - base) / g.Extent);
      for (auto kind : {fsmGAM, fsmSGAM}) {
        bool changed = false;
        for (int64_t x = 0; x < extents; ++x) {
          const int64_t first = base + x * g.Extent, pfs = (first / g.BitsPerMap) * g.BitsPerMap;
          LoadMapPage(int32_t(pfs), fsmPFS);
          int64_t used = 0;
          for (int64_t b = first; b < first + g.Extent; ++b) used += GetBit(fsmPFS, b - pfs, 50006);
          LoadMapPage(int32_t(base + kind), kind);
          // An SGAM bit may stay clear on a full extent: only a wrong one set goes.
          const bool have = GetBit(kind, x, 50023);
          const bool want = kind == fsmGAM ? used > 0 : have && used == g.Extent;
          if (have != want) {
            SetBit(kind, x, want, 50023);
            changed = true;
          }
        }
        if (changed) SaveMapPage(int32_t(base + kind), kind);
      }
    }
    ClearBeyondEnd(g);
    return 0;
  });
}

int32_t TZYRDatabaseFreeSpaceManager::GetFreePageCount() {
  return Locked(50030, 50031, [this] {
    TGeometry g = ReadGeometry();
    int64_t free = 0;
    for (int64_t pfs = 0; pfs < g.PageCount; pfs += g.BitsPerMap) {
      LoadMapPage(int32_t(pfs), fsmPFS);
      const int64_t bits = std::min(g.BitsPerMap, g.PageCount - pfs);
      const uint8_t* map = Bits(fsmPFS);
      int64_t used = 0, b = 0;
      for (; b + 64 <= bits; b += 64) used += std::popcount(LoadLE64(map + (b >> 3)));
      for (; b < bits; ++b) used += BitAt(map, b);
      free += bits - used;
    }
    return int32_t(free);
  });
}

}  // namespace kv::engine
