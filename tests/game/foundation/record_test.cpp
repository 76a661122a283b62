/*
 * Covers the little-endian byte cursor helpers, the binary encoding of a kestu_record, record
 * normalization and the stable merge sort. A record is a 14-byte head, then 7 bytes per input and
 * 37 per event; the tests pin exact bytes, round-trip empty and full records, and check that
 * writing refuses bad counts and short buffers without touching the buffer while reading refuses
 * bad versions, counts, kinds and every truncation. Normalization sorts inputs by unsigned player
 * and keeps the last input of each. The sort tests compare against std::stable_sort and probe
 * which run the merge takes from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "game/kestu_game.h"

namespace {

// Counts are asserted first so the loops compare only entries both records hold; an ASSERT failure
// returns from this helper only, not from the calling test.
void ExpectSameRecord(const kestu_record& a, const kestu_record& b) {
  ASSERT_EQ(a.tick, b.tick);
  ASSERT_EQ(a.input_count, b.input_count);
  ASSERT_EQ(a.event_count, b.event_count);
  for (int i = 0; i < a.input_count; ++i) {
    EXPECT_EQ(a.inputs[i].player, b.inputs[i].player) << i;
    EXPECT_EQ(a.inputs[i].buttons, b.inputs[i].buttons) << i;
    EXPECT_EQ(a.inputs[i].stick_x, b.inputs[i].stick_x) << i;
    EXPECT_EQ(a.inputs[i].stick_y, b.inputs[i].stick_y) << i;
  }
  for (int i = 0; i < a.event_count; ++i) {
    EXPECT_EQ(a.events[i].kind, b.events[i].kind) << i;
    for (int v = 0; v < KESTU_EVENT_VALUES; ++v) EXPECT_EQ(a.events[i].value[v], b.events[i].value[v]);
  }
}

// A record that uses every field at its extremes.
kestu_record FullRecord() {
  kestu_record r{};
  r.tick = 0x0123456789ABCDEFull;
  r.input_count = KESTU_MAX_INPUTS;
  r.event_count = KESTU_MAX_EVENTS;
  for (int i = 0; i < KESTU_MAX_INPUTS; ++i) {
    // Player ids sit near the top of the 32-bit range and the sticks start at -127 and 127, so
    // signed bytes and high bits must survive the encoding.
    r.inputs[i] = {0xFFFFFF00u + uint32_t(i), uint8_t(i * 3), int8_t(i - 127), int8_t(127 - i)};
  }
  for (int i = 0; i < KESTU_MAX_EVENTS; ++i) {
    // Kinds stay within 1 to 9, which the reader accepts; 0x80000001 times the index wraps modulo
    // 2^32, so the top bit is set for odd multipliers and clear for even ones.
    r.events[i].kind = uint8_t(1 + i % 9);
    for (int v = 0; v < KESTU_EVENT_VALUES; ++v) r.events[i].value[v] = 0x80000001u * uint32_t(i + v);
  }
  return r;
}

TEST(ByteCursor, WritesLowestByteFirstAtAnyAlignment) {
  uint8_t buf[32] = {};
  uint8_t* w = buf + 1;  // deliberately unaligned
  kestu_put_u8(&w, 0xAB);
  kestu_put_u16(&w, 0x1234);
  kestu_put_u32(&w, 0xDEADBEEF);
  kestu_put_u64(&w, 0x0102030405060708ull);
  kestu_put_f32(&w, -0.0f);
  // Each put advances the cursor by its width: 1 + 2 + 4 + 8 + 4 = 19 bytes.
  ASSERT_EQ(w, buf + 1 + 19);
  // -0.0f has pattern 0x80000000, so it ends as three zero bytes and 0x80.
  const uint8_t expected[] = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0x80};
  EXPECT_EQ(0, std::memcmp(buf + 1, expected, sizeof expected));

  const uint8_t* r = buf + 1;
  EXPECT_EQ(kestu_get_u8(&r), 0xAB);
  EXPECT_EQ(kestu_get_u16(&r), 0x1234);
  EXPECT_EQ(kestu_get_u32(&r), 0xDEADBEEFu);
  EXPECT_EQ(kestu_get_u64(&r), 0x0102030405060708ull);
  float z = kestu_get_f32(&r);
  // signbit is needed because -0.0f == 0.0f compares true.
  EXPECT_TRUE(z == 0.0f && std::signbit(z));
  EXPECT_EQ(r, buf + 1 + 19);
}

TEST(ByteCursor, FloatsTravelAsTheirBitPattern) {
  // A NaN compares unequal to itself, so its payload is checked through its bits, which must come
  // back unchanged.
  uint32_t nan_bits = 0x7FC01234u;
  float nan;
  std::memcpy(&nan, &nan_bits, 4);
  uint8_t buf[4];
  uint8_t* w = buf;
  kestu_put_f32(&w, nan);
  const uint8_t* r = buf;
  float back = kestu_get_f32(&r);
  uint32_t back_bits;
  std::memcpy(&back_bits, &back, 4);
  EXPECT_EQ(back_bits, nan_bits);
}

TEST(RecordEncoding, MatchesTheByteLayout) {
  kestu_record r{};
  r.tick = 5;
  r.input_count = 1;
  r.inputs[0] = {7, 0x04, 10, -3};
  uint8_t buf[64];
  // 21 bytes: the 14-byte head, with format byte 1 at offset 0, the tick lowest byte first at 2 to
  // 9 and the input count from offset 10, then one 7-byte input of four player bytes, buttons,
  // stick x and stick y, where -3 is 0xFD.
  ASSERT_EQ(kestu_record_write(&r, buf, sizeof buf), 21u);
  const uint8_t expected[] = {0x01, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 7, 0, 0, 0, 4, 0x0A, 0xFD};
  EXPECT_EQ(0, std::memcmp(buf, expected, sizeof expected));

  kestu_record e{};
  e.tick = 1;
  e.event_count = 1;
  e.events[0].kind = 9;
  for (int v = 0; v < KESTU_EVENT_VALUES; ++v) e.events[0].value[v] = 0x11223344u + uint32_t(v);
  // An event is 37 bytes, its kind then nine 4-byte values, so the first value starts at 15 and
  // value 8 at 15 + 32, its low byte 0x44 + 8.
  ASSERT_EQ(kestu_record_write(&e, buf, sizeof buf), 14u + 37u);
  EXPECT_EQ(buf[14], 9);
  const uint8_t first_value[] = {0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(0, std::memcmp(buf + 15, first_value, 4));
  EXPECT_EQ(buf[15 + 4 * 8], 0x44 + 8);
}

TEST(RecordEncoding, RoundTripsEmptyAndFullRecords) {
  kestu_record empty{};
  empty.tick = 42;
  uint8_t buf[KESTU_RECORD_MAX_BYTES];
  ASSERT_EQ(kestu_record_write(&empty, buf, sizeof buf), 14u);
  kestu_record back;
  // Filling with 0xCC makes any field the reader leaves unset show up.
  std::memset(&back, 0xCC, sizeof back);
  ASSERT_EQ(kestu_record_read(&back, buf, 14), 14u);
  ExpectSameRecord(empty, back);

  kestu_record full = FullRecord();
  // The full record encodes to exactly KESTU_RECORD_MAX_BYTES, the size at both maximum counts.
  ASSERT_EQ(kestu_record_write(&full, buf, sizeof buf), KESTU_RECORD_MAX_BYTES);
  ASSERT_EQ(kestu_record_read(&back, buf, sizeof buf), KESTU_RECORD_MAX_BYTES);
  ExpectSameRecord(full, back);
}

TEST(RecordEncoding, WriteRefusesWithoutTouchingTheBuffer) {
  struct Case {
    const char* name;
    int inputs, events;
    size_t capacity_shortfall;
  } cases[] = {
      {"one byte short", 3, 2, 1},
      {"empty record one byte short", 0, 0, 1},
      {"too many inputs", KESTU_MAX_INPUTS + 1, 0, 0},
      {"too many events", 0, KESTU_MAX_EVENTS + 1, 0},
  };
  for (const Case& c : cases) {
    kestu_record r = FullRecord();
    r.input_count = uint16_t(c.inputs);
    r.event_count = uint16_t(c.events);
    // The buffer is filled with 0x5A and every byte must still hold it after a refusal; with a
    // shortfall of 0 there is room enough, so the count alone must cause the refusal.
    std::vector<uint8_t> buf(kestu_record_encoded_size(c.inputs, c.events) - c.capacity_shortfall, 0x5A);
    EXPECT_EQ(kestu_record_write(&r, buf.data(), buf.size()), 0u) << c.name;
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0x5A; })) << c.name;
  }
}

TEST(RecordEncoding, ReadRefusesMalformedRecords) {
  kestu_record r{};
  r.tick = 9;
  r.input_count = 2;
  r.event_count = 2;
  r.inputs[0] = {1, 0, 0, 0};
  r.inputs[1] = {2, 0, 0, 0};
  r.events[0].kind = 1;
  r.events[1].kind = 2;
  uint8_t good[128];
  size_t size = kestu_record_write(&r, good, sizeof good);
  // Two inputs at 7 bytes and two events at 37 after the 14-byte head: 14 + 14 + 74 = 102.
  ASSERT_EQ(size, 14u + 14u + 74u);

  // Copies the good bytes and changes one, so each case differs from a valid record in a single
  // place.
  auto with = [&](size_t offset, uint8_t byte) {
    std::vector<uint8_t> bad(good, good + size);
    bad[offset] = byte;
    return bad;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"format version 2", with(0, 2)},
      {"format version 0", with(0, 0)},
      {"129 inputs stated",
       [&] {
         // Long enough to hold 129 inputs, so only the stated count can be at fault; the copied 10
         // bytes keep the format byte and the tick.
         std::vector<uint8_t> b(14 + 7 * 129, 0);
         std::memcpy(b.data(), good, 10);
         b[10] = 129;
         return b;
       }()},
      {"65 events stated",
       [&] {
         // Filling with 1 makes every event kind valid, so again only the count of 65 is at fault.
         std::vector<uint8_t> b(14 + 37 * 65, 1);
         std::memcpy(b.data(), good, 10);
         b[10] = 0, b[11] = 0, b[12] = 65, b[13] = 0;
         return b;
       }()},
      {"second event of kind 10", with(14 + 14 + 37, 10)},
      {"first event of kind 0", with(14 + 14, 0)},
      {"event of kind 255", with(14 + 14, 255)},
  };
  for (const Case& c : cases) {
    kestu_record out;
    EXPECT_EQ(kestu_record_read(&out, c.bytes.data(), c.bytes.size()), 0u) << c.name;
  }
  // Every strict prefix of the good record is refused, from an empty buffer to one byte short.
  for (size_t cut = 0; cut < size; ++cut) {
    kestu_record out;
    EXPECT_EQ(kestu_record_read(&out, good, cut), 0u) << "cut at " << cut;
  }
}

// A wrong format byte and a buffer one byte short of the head are both refused before the output
// is written, so the tick keeps its 0xCC fill.
TEST(RecordEncoding, EarlyRefusalLeavesTheRecordUntouched) {
  uint8_t bytes[14] = {2, 0};
  kestu_record out;
  std::memset(&out, 0xCC, sizeof out);
  EXPECT_EQ(kestu_record_read(&out, bytes, 14), 0u);
  EXPECT_EQ(kestu_record_read(&out, bytes, 13), 0u);
  EXPECT_EQ(out.tick, 0xCCCCCCCCCCCCCCCCull);
}

TEST(RecordEncoding, BytesAfterTheRecordAreNotRead) {
  kestu_record r{};
  r.tick = 3;
  uint8_t buf[20];
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_EQ(kestu_record_write(&r, buf, sizeof buf), 14u);
  kestu_record out;
  // The read reports only the 14 bytes the record takes and ignores the trailing 0xEE bytes.
  EXPECT_EQ(kestu_record_read(&out, buf, sizeof buf), 14u);
  EXPECT_EQ(out.tick, 3u);
}

// Player 5 appears twice; only its later entry, buttons 3, is kept, and players end in ascending
// order 3, 5.
TEST(RecordNormalize, SortsByPlayerAndKeepsTheLastInputOfEach) {
  kestu_record r{};
  r.input_count = 3;
  r.inputs[0] = {5, 1, 0, 0};
  r.inputs[1] = {3, 2, 0, 0};
  r.inputs[2] = {5, 3, 0, 0};
  r.event_count = 2;
  r.events[0].kind = 4;
  r.events[1].kind = 2;
  kestu_record_normalize(&r);
  ASSERT_EQ(r.input_count, 2);
  EXPECT_EQ(r.inputs[0].player, 3u);
  EXPECT_EQ(r.inputs[1].player, 5u);
  EXPECT_EQ(r.inputs[1].buttons, 3);
  // Events keep their order.
  EXPECT_EQ(r.events[0].kind, 4);
  EXPECT_EQ(r.events[1].kind, 2);
}

// Counts above the maxima are cut down to them. Ids count down from 0x80000000 + 63; with more
// than 64 inputs they cross below 0x80000000, where a signed order would place them wrongly.
TEST(RecordNormalize, OrdersPlayersAsUnsignedAndClampsCounts) {
  kestu_record r{};
  r.input_count = 200;
  r.event_count = 70;
  for (int i = 0; i < KESTU_MAX_INPUTS; ++i) r.inputs[i] = {uint32_t(0x80000000u + 63 - i), 0, 0, 0};
  kestu_record_normalize(&r);
  EXPECT_EQ(r.input_count, KESTU_MAX_INPUTS);
  EXPECT_EQ(r.event_count, KESTU_MAX_EVENTS);
  for (int i = 1; i < r.input_count; ++i) EXPECT_LT(r.inputs[i - 1].player, r.inputs[i].player);
}

struct Keyed {
  int key;
  int position;
};

// The third argument is the context pointer, used to count calls; keys lie in 0 to 4, so the
// difference cannot overflow.
int CompareKeys(const void* a, const void* b, void* calls) {
  ++*static_cast<int*>(calls);
  return static_cast<const Keyed*>(a)->key - static_cast<const Keyed*>(b)->key;
}

TEST(StableSort, AgreesWithTheLibraryStableSortOnManyTies) {
  std::mt19937 rng(7);
  for (size_t n : {0u, 1u, 2u, 3u, 17u, 128u, 1000u}) {
    std::vector<Keyed> items(n);
    // Only five key values give long runs of ties; position keeps the original index so stability
    // can be checked.
    for (size_t i = 0; i < n; ++i) items[i] = {int(rng() % 5), int(i)};
    std::vector<Keyed> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<Keyed> scratch(n);
    int calls = 0;
    // scratch holds n elements for the sort to work in.
    kestu_sort_stable(items.data(), n, sizeof(Keyed), CompareKeys, &calls, scratch.data());
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(items[i].key, expected[i].key);
      EXPECT_EQ(items[i].position, expected[i].position);
    }
    // Zero or one element needs no comparison at all.
    if (n <= 1) {
      EXPECT_EQ(calls, 0);
    }
  }
}

int AlwaysBefore(const void*, const void*, void*) { return -1; }

TEST(StableSort, AsksTheRightHeadFirst) {
  // A comparator without a strict order exposes which head the merge asks
  // about: the right one is taken whenever it is called "before".
  int items[] = {1, 2, 3};
  int scratch[3];
  // Every answer being "before", each merge step takes from the right run, so 1, 2, 3 comes out 3,
  // 2, 1.
  kestu_sort_stable(items, 3, sizeof(int), AlwaysBefore, nullptr, scratch);
  EXPECT_EQ(items[0], 3);
  EXPECT_EQ(items[1], 2);
  EXPECT_EQ(items[2], 1);
}

}  // namespace
