// Tests of the engine's core services: counted allocation and its hooks, the log and the length scale.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/core/core.h"
#include "physics/kp.h"

namespace {

// Records, in call order, each size and alignment passed to the allocation hook and each size
// passed to the free hook.
struct HookLog {
  std::vector<std::pair<uint64_t, int>> allocs;
  std::vector<uint64_t> frees;
};
// The hooks are plain functions, so they reach the fixture's log through this pointer, which is
// set only while a test runs.
HookLog* g_hooks = nullptr;

// aligned_alloc requires the size to be a multiple of the alignment. The sizes the engine passes
// here are rounded to 64, which meets that.
void* RecordingAlloc(uint64_t size, int alignment) {
  g_hooks->allocs.push_back({size, alignment});
  return std::aligned_alloc(size_t(alignment), size);
}
void RecordingFree(void* mem, uint64_t size) {
  g_hooks->frees.push_back(size);
  std::free(mem);
}

std::vector<std::string>* g_messages = nullptr;
void CaptureLog(const char* message) { g_messages->push_back(message); }

// SetUp points the globals at this fixture's members and sends log output into messages. TearDown
// restores the default allocator, the default log and a scale of 1 before nulling the globals, so
// no hook or callback runs against a null pointer.
class CoreServices : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hooks = &hooks;
    g_messages = &messages;
    kpSetLogCallback(CaptureLog);
  }
  void TearDown() override {
    kpSetAllocator(nullptr, nullptr);
    kpSetLogCallback(nullptr);
    kpSetLengthUnitsPerMeter(1.0f);
    g_hooks = nullptr;
    g_messages = nullptr;
  }
  HookLog hooks;
  std::vector<std::string> messages;
};

// Zero-byte requests return null, and freeing null with a nonzero size leaves the count alone.
TEST_F(CoreServices, ZeroSizeAndNullAreNotCounted) {
  int64_t before = kpGetByteCount();
  EXPECT_EQ(kpAlloc(0), nullptr);
  EXPECT_EQ(kpAllocZero(0), nullptr);
  kpFree(nullptr, 100);
  EXPECT_EQ(kpGetByteCount(), before);
}

// The byte count follows the requested sizes, 1 and then 65. The hooks see sizes rounded up to
// multiples of 64 with alignment 64, so 1 becomes 64 and 65 becomes 128. Frees pass the same
// rounded sizes.
TEST_F(CoreServices, HooksSeeRoundedSizesAndCountSeesRequested) {
  kpSetAllocator(RecordingAlloc, RecordingFree);
  int64_t before = kpGetByteCount();
  void* one = kpAlloc(1);
  EXPECT_EQ(kpGetByteCount(), before + 1);
  void* big = kpAlloc(65);
  kpFree(one, 1);
  kpFree(big, 65);
  EXPECT_EQ(kpGetByteCount(), before);
  ASSERT_EQ(hooks.allocs.size(), 2u);
  EXPECT_EQ(hooks.allocs[0], (std::pair<uint64_t, int>{64, 64}));
  EXPECT_EQ(hooks.allocs[1], (std::pair<uint64_t, int>{128, 64}));
  EXPECT_EQ(hooks.frees, (std::vector<uint64_t>{64, 128}));
}

// A hook that hands out one fixed block records what it was asked for, so a
// request far beyond memory can be followed without allocating it.
alignas(64) unsigned char g_fakeBlock[64];
uint64_t g_fakeAllocSize = 0, g_fakeFreeSize = 0;
// Returns the same 64-byte block for any size and only remembers the request, so nothing large is
// ever allocated.
void* FakeAlloc(uint64_t size, int) {
  g_fakeAllocSize = size;
  return g_fakeBlock;
}
void FakeFree(void*, uint64_t size) { g_fakeFreeSize = size; }

TEST_F(CoreServices, RequestsAbove4GiBReachTheHooksWhole) {
  kpSetAllocator(FakeAlloc, FakeFree);
  // 5 GiB plus one byte does not fit in 32 bits. The hooks receive 5 GiB + 64, so the size is
  // rounded to 64 without being cut, and the signed count adds the full size.
  const uint64_t size = (5ull << 30) + 1;
  int64_t before = kpGetByteCount();
  void* p = kpAlloc(size);
  EXPECT_EQ(kpGetByteCount(), before + int64_t(size));
  kpFree(p, size);
  EXPECT_EQ(g_fakeAllocSize, (5ull << 30) + 64);
  EXPECT_EQ(g_fakeFreeSize, (5ull << 30) + 64);
  EXPECT_EQ(kpGetByteCount(), before);
}

// Hands out a number of blocks, then none.
std::atomic<int> g_blocksLeft{0};
void* RunsOut(uint64_t size, int alignment) {
  // fetch_sub returns the value before the decrement, so a start of 300 yields 300 blocks and then
  // null.
  if (g_blocksLeft.fetch_sub(1) <= 0) return nullptr;
  return std::aligned_alloc(size_t(alignment), size);
}
void FreeBlock(void* mem, uint64_t) { std::free(mem); }

// A world given 300 blocks, filled with boxes far beyond them.
void GrowAWorldUntilItRunsOut() {
  g_blocksLeft = 300;
  kpWorldDef def = kpDefaultWorldDef();
  kpWorldId world = kpCreateWorld(&def);
  const kpPolygon box = kpMakeBox(0.5f, 0.5f);
  const kpShapeDef shape = kpDefaultShapeDef();
  for (int i = 0; i < 100000; ++i) {
    kpBodyDef body = kpDefaultBodyDef();
    body.type = kpDynamicBody;
    const int row = i / 100, column = i % 100;
    body.position = {float(column), float(row)};
    kpCreatePolygonShape(kpCreateBody(world, &body), &shape, &box);
  }
}

// Every caller writes into the block it gets: memory that runs out ends the
// process with a message and status 1, where a world growing its tree once
// wrote through the null pointer.
TEST_F(CoreServices, MemoryThatRunsOutEndsTheProcessWithAMessage) {
  // Each EXPECT_EXIT runs its statement in a child process. In the threadsafe style the child runs
  // this test again from the start, so the allocator and counter settings made above hold there
  // too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto ends = testing::ExitedWithCode(1);
  // With no blocks left the first hook call fails. The message shows the rounded size: 100 and 70
  // become 128, and growing to 200 becomes 256. The regex requires exactly one prefixed line.
  g_blocksLeft = 0;
  kpSetAllocator(RunsOut, FreeBlock);
  EXPECT_EXIT(kpAlloc(100), ends, "^Physics: out of memory allocating 128 bytes\n$");
  EXPECT_EXIT(kpAllocZero(70), ends, "allocating 128 bytes");
  EXPECT_EXIT(kpGrowAllocZero(nullptr, 0, 200), ends, "allocating 256 bytes");
  // The helper resets the budget to 300 inside the child, so the world is created and then fails
  // partway through adding boxes.
  EXPECT_EXIT(GrowAWorldUntilItRunsOut(), ends, "^Physics: out of memory allocating [0-9]+ bytes\n$");
  // The default allocator is restored first, so the request of 2^62 bytes, already a multiple of
  // 64, goes to the system allocator.
  kpSetAllocator(nullptr, nullptr);
#ifndef KESTU_SANITIZE  // the sanitizer's own allocator stops such a request first
  EXPECT_EXIT(kpAlloc(uint64_t(1) << 62), ends, "allocating 4611686018427387904 bytes");
#endif
}

// The default allocator also gives 64-byte alignment, and kpAllocZero zeroes all 70 requested
// bytes.
TEST_F(CoreServices, BlocksAreLineAlignedAndZeroedAsAsked) {
  auto* p = static_cast<unsigned char*>(kpAllocZero(70));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(p[i], 0) << i;
  kpFree(p, 70);
}

TEST_F(CoreServices, GrowKeepsOldBytesAndZeroesTheRest) {
  int64_t before = kpGetByteCount();
  auto* old = static_cast<unsigned char*>(kpAlloc(16));
  for (int i = 0; i < 16; ++i) old[i] = static_cast<unsigned char>(i + 1);
  auto* grown = static_cast<unsigned char*>(kpGrowAllocZero(old, 16, 48));
  // The count moves from 16 to 48 bytes because the old block is released, not kept alongside the
  // new one.
  EXPECT_EQ(kpGetByteCount(), before + 48);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grown[i], i + 1);
  for (int i = 16; i < 48; ++i) EXPECT_EQ(grown[i], 0);
  kpFree(grown, 48);
  EXPECT_EQ(kpGetByteCount(), before);
}

// Zero, a negative value, NaN and infinity each fail the check, log the check's text once and
// leave the scale at 1.
TEST_F(CoreServices, BadLengthScaleIsRefusedWithOneMessage) {
  const float bad[] = {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  for (float value : bad) {
    messages.clear();
    kpSetLengthUnitsPerMeter(value);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "invalid input: kpIsValidFloat( lengthUnits ) && lengthUnits > 0.0f in kpSetLengthUnitsPerMeter\n");
    EXPECT_EQ(kpGetLengthUnitsPerMeter(), 1.0f);
  }
  kpSetLengthUnitsPerMeter(2.0f);
  // The valid value 2 logs nothing, so only the message from the last bad value remains. Slop,
  // speculative distance and the huge limit are read at 2 units per meter.
  EXPECT_TRUE(messages.size() == 1u);
  EXPECT_EQ(kpGetLengthUnitsPerMeter(), 2.0f);
  EXPECT_EQ(kpLinearSlop(), 0.01f);
  EXPECT_EQ(kpSpeculativeDistance(), 0.04f);
  EXPECT_EQ(kpHuge(), 200000.0f);
}

// A 600-character message comes out as its first 511 characters.
TEST_F(CoreServices, LongMessagesAreCutTo511Characters) {
  std::string text(600, 'x');
  kpLog("%s", text.c_str());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::string(511, 'x'));
}

// With no callback, messages go to standard output with the "Physics: " prefix and a newline.
TEST_F(CoreServices, DefaultLogPrefixesPhysics) {
  kpSetLogCallback(nullptr);
  testing::internal::CaptureStdout();
  kpLog("hello %d", 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Physics: hello 7\n");
}

// The state hashes and snapshot images are of 32-bit floats.
TEST(Precision, TheEngineComputesInSinglePrecision) { EXPECT_FALSE(kpIsDoublePrecision()); }

}  // namespace
