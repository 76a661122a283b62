// Tests of the stack allocator: line-sized requests, heap fallback, growth and large sizes.
#include "physics/core/stack_allocator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "physics/kp.h"

namespace {

int ArenaBytesTaken(int request) {
  kpStackAllocator alloc = kpCreateStack(4096);
  void* block = kpStackAlloc(&alloc, request, "probe");
  int taken = alloc.offset;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  kpStackFree(&alloc, block);
  EXPECT_EQ(alloc.offset, 0);
  kpDestroyStack(&alloc);
  return taken;
}

TEST(StackAllocator, RequestsTakeWhole64ByteLines) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 64}, {64, 64}, {65, 128}, {4096, 4096}};
  for (auto [request, taken] : cases) EXPECT_EQ(ArenaBytesTaken(request), taken) << request;
}

TEST(StackAllocator, ShortArenaFallsBackToTheHeapAndReleasesNewestFirst) {
  int64_t before = kpGetByteCount();
  kpStackAllocator alloc = kpCreateStack(2048);
  char* first = static_cast<char*>(kpStackAlloc(&alloc, 2000, "fills"));
  EXPECT_EQ(first, alloc.buffer);
  EXPECT_EQ(alloc.offset, 2048);
  EXPECT_FALSE(alloc.entries[0].usedHeap);

  char* second = static_cast<char*>(kpStackAlloc(&alloc, 1, "spills"));
  EXPECT_TRUE(second < alloc.buffer || second >= alloc.buffer + 2048);
  EXPECT_TRUE(alloc.entries[1].usedHeap);
  EXPECT_EQ(alloc.offset, 2048);
  EXPECT_EQ(kpGetStackAllocation(&alloc), 2112);

  kpStackFree(&alloc, second);
  EXPECT_EQ(alloc.offset, 2048);
  kpStackFree(&alloc, first);
  EXPECT_EQ(alloc.offset, 0);
  EXPECT_EQ(kpGetStackAllocation(&alloc), 0);
  EXPECT_EQ(alloc.entryCount, 0);

  // The peak survives the frees, and the arena grows to half again that peak.
  EXPECT_EQ(kpGetMaxStackAllocation(&alloc), 2112);
  kpGrowStack(&alloc);
  EXPECT_EQ(kpGetStackCapacity(&alloc), 2112 + 1056);
  void* again = kpStackAlloc(&alloc, 2112, "fits now");
  EXPECT_FALSE(alloc.entries[0].usedHeap);
  kpStackFree(&alloc, again);
  kpDestroyStack(&alloc);
  EXPECT_EQ(kpGetByteCount(), before);
}

TEST(StackAllocator, GrowIsANoOpWhileThePeakFits) {
  kpStackAllocator alloc = kpCreateStack(2048);
  char* buffer = alloc.buffer;
  kpStackFree(&alloc, kpStackAlloc(&alloc, 2048, "exact"));
  kpGrowStack(&alloc);
  EXPECT_EQ(alloc.buffer, buffer);
  EXPECT_EQ(kpGetStackCapacity(&alloc), 2048);
  kpDestroyStack(&alloc);
}

TEST(StackAllocator, EntryArrayDoublesOnThe33rdLiveBlock) {
  kpStackAllocator alloc = kpCreateStack(2048);
  void* blocks[33];
  for (int i = 0; i < 33; ++i) blocks[i] = kpStackAlloc(&alloc, 64, "small");
  EXPECT_EQ(alloc.entryCapacity, 64);
  EXPECT_EQ(alloc.entryCount, 33);
  // 32 blocks fill the arena; the 33rd spilled, and the entries kept their records.
  EXPECT_EQ(alloc.entries[31].pointer, alloc.buffer + 31 * ptrdiff_t{64});
  EXPECT_TRUE(alloc.entries[32].usedHeap);
  for (int i = 32; i >= 0; --i) kpStackFree(&alloc, blocks[i]);
  EXPECT_EQ(alloc.offset, 0);
  kpDestroyStack(&alloc);
}

// Blocks above a megabyte are never touched by these tests, so the hook hands
// out a placeholder address instead of memory.
char g_placeholder[64];
int g_hugeAllocations = 0;
void* PlaceholderForHugeBlocks(uint64_t size, int alignment) {
  if (size <= (1u << 20)) return std::aligned_alloc(size_t(alignment), size);
  g_hugeAllocations += 1;
  return g_placeholder;
}
void FreeUnlessPlaceholder(void* mem, uint64_t) {
  if (mem != g_placeholder) std::free(mem);
}

TEST(StackAllocator, SizesNearTwoGigabytesDoNotOverflow) {
  kpSetAllocator(PlaceholderForHugeBlocks, FreeUnlessPlaceholder);
  kpStackAllocator alloc = kpCreateStack(2048);
  void* huge = kpStackAlloc(&alloc, INT_MAX, "huge");
  EXPECT_TRUE(alloc.entries[0].usedHeap);
  EXPECT_EQ(alloc.entries[0].size, int64_t(1) << 31);
  EXPECT_EQ(alloc.offset, 0);
  EXPECT_EQ(kpGetMaxStackAllocation(&alloc), INT_MAX);
  kpStackFree(&alloc, huge);
  EXPECT_EQ(kpGetStackAllocation(&alloc), 0);

  // Half again a 2 GiB peak does not fit an int: the arena stops at the
  // largest multiple of 64 that does, and stays there.
  kpGrowStack(&alloc);
  EXPECT_EQ(kpGetStackCapacity(&alloc), INT_MAX & ~63);
  int allocations = g_hugeAllocations;
  kpGrowStack(&alloc);
  EXPECT_EQ(g_hugeAllocations, allocations);
  kpDestroyStack(&alloc);
  kpSetAllocator(nullptr, nullptr);
}

}  // namespace
