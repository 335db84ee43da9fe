/*
 * Checks the engine's memory manager, which knows the size of each block, keeps a current total
 * and a peak, and reports failures as native error codes. Where totals matter, a local
 * TZYRMemoryManager starts them at 0, while the block wrapper uses the shared EngineMemoryManager
 * and is measured against a total taken beforehand. Pointers are passed as variables the manager
 * can change, so that freeing sets them to null and resizing replaces them.
 */
#include "engine/base/runtime/ZYRMemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/base/runtime/ZYRException.h"
#include "tests/support/NativeError.h"

namespace kv::engine {
namespace {

using kv::test::NativeErrorOf;

TEST(TZYRMemoryManager, AllocatesCountsAndFrees) {
  TZYRMemoryManager m;
  uint8_t* p = static_cast<uint8_t*>(m.AllocMem(1));
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(m.GetMemSize(p), 1);
  EXPECT_EQ(m.GetMemSize(nullptr), 0);
  EXPECT_EQ(m.AllocatedSize(), 1);
  m.FreeAndNillMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.AllocatedSize(), 0);
  EXPECT_EQ(m.PeakAllocatedSize(), 1);

  // Small and large blocks (heap and virtual memory) are aligned for any type.
  for (int64_t size : {1, 13, 100, 4096, 3 << 20}) {
    void* q = m.GetMem(size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % alignof(std::max_align_t), 0u) << size;
    // Writing the block to its last byte must not count as an overrun when it is freed. Since each
    // block is freed before the next is taken, the peak is the largest one, 3 MiB.
    std::memset(q, 0xAB, size);
    m.FreeAndNillMem(q);
  }
  EXPECT_EQ(m.AllocatedSize(), 0);
  EXPECT_EQ(m.PeakAllocatedSize(), 3 << 20);
}

TEST(TZYRMemoryManager, RefusesBadPointersAndSizes) {
  TZYRMemoryManager m;
  alignas(16) uint8_t foreign[64] = {};
  void* f = foreign + 32;
  void* nil = nullptr;
  EXPECT_EQ(NativeErrorOf([&] { m.FreeAndNillMem(f); }), 30001);
  EXPECT_EQ(f, foreign + 32);  // nothing released, the pointer kept
  EXPECT_EQ(NativeErrorOf([&] { m.FreeAndNillMem(nil); }), 30001);
  EXPECT_EQ(NativeErrorOf([&] { m.GetMemSize(f); }), 30005);
  EXPECT_EQ(NativeErrorOf([&] { m.ReallocMem(f, 10); }), 30014);
  EXPECT_EQ(NativeErrorOf([&] { m.GetMem(0); }), 30286);
  EXPECT_EQ(NativeErrorOf([&] { m.AllocMem(0); }), 30286);
  EXPECT_EQ(NativeErrorOf([&] { m.GetMem(-1); }), 30015);
  EXPECT_EQ(NativeErrorOf([&] { m.GetMem(int64_t{1} << 31); }), 30015);
  EXPECT_EQ(m.AllocatedSize(), 0);
  try {
    // Error 30002 from the inner step is wrapped in 30014, which is why the text carries two
    // suffixes.
    m.ReallocMem(f, 10);
  } catch (const EZYRException& e) {
    EXPECT_STREQ(e.what(),
                 "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
  }
}

TEST(TZYRMemoryManager, WriteBehindTheEndIsDetectedAndTheBlockStillFreed) {
  TZYRMemoryManager m;
  void* keep = m.GetMem(7);
  uint8_t* p = static_cast<uint8_t*>(m.GetMem(10));
  // Byte 10 is the first one behind the 10 bytes asked for. The free reports it with 30137, yet
  // the total falls to the 7 bytes of keep.
  p[10] = 0x55;
  EXPECT_EQ(NativeErrorOf([&] { m.FreeAndNillMem(p); }), 30137);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m.AllocatedSize(), 7);
  m.FreeAndNillMem(keep);
}

TEST(TZYRMemoryManager, LimitRefusesTheBlockThatWouldPassIt) {
  TZYRMemoryManager m;
  m.SetMemoryLimit(100);
  void* a = m.GetMem(60);
  void* b = nullptr;
  try {
    // 60 + 41 = 101 passes the limit and is refused; 60 + 40 = 100 just reaches it and is allowed.
    b = m.GetMem(41);
    ADD_FAILURE() << "limit not applied";
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 30004);
    EXPECT_STREQ(e.what(), "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
  }
  EXPECT_EQ(m.AllocatedSize(), 60);
  b = m.GetMem(40);
  EXPECT_LE(m.GetFreeMemorySize(), 100);
  m.FreeAndNillMem(a);
  m.FreeAndNillMem(b);
  // A limit of 0 means none: as a real limit it would leave no free memory.
  m.SetMemoryLimit(0);
  EXPECT_GT(m.GetFreeMemorySize(), 0);
}

TEST(TZYRMemoryManager, ReallocKeepsDataAndZeroesGrowth) {
  TZYRMemoryManager m;
  uint8_t* p = static_cast<uint8_t*>(m.GetMem(10));
  for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(i + 1);
  m.ReallocAndZeroMem(p, 20);
  ASSERT_EQ(m.GetMemSize(p), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(p[i], i < 10 ? i + 1 : 0) << i;
  m.ReallocMem(p, 5);
  ASSERT_EQ(m.GetMemSize(p), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], i + 1);
  EXPECT_EQ(m.AllocatedSize(), 5);

  // An overrun of the old block is reported, but the data lives on in the new one.
  p[5] = 0;
  EXPECT_EQ(NativeErrorOf([&] { m.ReallocMem(p, 8); }), 30014);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m.GetMemSize(p), 8);
  EXPECT_EQ(p[4], 5);
  m.FreeAndNillMem(p);
  EXPECT_EQ(m.AllocatedSize(), 0);

  // Across the heap and virtual memory, and within virtual memory.
  uint8_t* q = static_cast<uint8_t*>(m.GetMem(100));
  for (int i = 0; i < 100; ++i) q[i] = static_cast<uint8_t>(i);
  // The peak checked at the end comes from these moves, where the old and the new block exist
  // together: 2 + 5 = 7 MiB, then 5 + 3 = 8 MiB.
  for (int64_t size : {int64_t{2} << 20, int64_t{5} << 20, int64_t{3} << 20, int64_t{100}}) {
    m.ReallocAndZeroMem(q, size);
    ASSERT_EQ(m.GetMemSize(q), size);
    EXPECT_EQ(m.AllocatedSize(), size);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(q[i], i);
    if (size > 100) { EXPECT_EQ(q[size - 1], 0); }
  }
  m.FreeAndNillMem(q);
  // Old and new block count together while the data moves, as with a new block.
  EXPECT_EQ(m.PeakAllocatedSize(), int64_t{8} << 20);
}

TEST(TZYRMemoryManager, MoveOverlappedActsAsAMemoryMove) {
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The source comes first. A plain forward copy would read bytes it had already overwritten and
  // leave 1, 2, 1, 2, 1, 2, 1, 8.
  TZYRMemoryManager::MoveOverlapped(b, b + 2, 5);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 8}));
  TZYRMemoryManager::MoveOverlapped(b + 2, b, 5);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 4, 5, 8}));
}

TEST(TZYRMemoryManager, TotalsStayExactAcrossThreads) {
  TZYRMemoryManager m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&m] {
      // Sizes run from 1 to 97, and one lost update among the 8000 pairs could leave the total off
      // 0.
      for (int i = 0; i < 2000; ++i) {
        void* p = m.GetMem(1 + i % 97);
        m.FreeAndNillMem(p);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(m.AllocatedSize(), 0);
  EXPECT_GT(m.PeakAllocatedSize(), 0);
}

TEST(TZYRMemoryBlock, OwnsItsBlock) {
  int64_t before = EngineMemoryManager().AllocatedSize();
  {
    TZYRMemoryBlock b(16, true);
    EXPECT_EQ(b.Size(), 16);
    EXPECT_EQ(EngineMemoryManager().AllocatedSize(), before + 16);
    b.Resize(32, true);
    EXPECT_EQ(b.Data()[31], 0);
    // Both b and c are destroyed at the closing brace, but the block belongs to c alone by then,
    // so it is freed once.
    TZYRMemoryBlock c(std::move(b));
    EXPECT_EQ(c.Size(), 32);
  }
  EXPECT_EQ(EngineMemoryManager().AllocatedSize(), before);
}

}  // namespace
}  // namespace kv::engine
