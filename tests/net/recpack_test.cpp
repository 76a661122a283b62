// Tests of record packs: pinned bytes, round trips across every form and refusal of malformed packs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/net/net_test_support.h"

namespace {

using kestu_test::ToHex;
using Bytes = std::vector<uint8_t>;

kestu_record Record(uint64_t tick, std::vector<kestu_input> inputs, std::vector<kestu_event> events = {}) {
  kestu_record r{};
  r.tick = tick;
  r.input_count = uint16_t(inputs.size());
  r.event_count = uint16_t(events.size());
  for (size_t i = 0; i < inputs.size(); ++i) r.inputs[i] = inputs[i];
  for (size_t i = 0; i < events.size(); ++i) r.events[i] = events[i];
  return r;
}

void ExpectSame(const kestu_record& a, const kestu_record& b) {
  ASSERT_EQ(a.tick, b.tick);
  ASSERT_EQ(a.input_count, b.input_count);
  ASSERT_EQ(a.event_count, b.event_count);
  for (int i = 0; i < a.input_count; ++i) {
    EXPECT_EQ(a.inputs[i].player, b.inputs[i].player);
    EXPECT_EQ(a.inputs[i].buttons, b.inputs[i].buttons);
    EXPECT_EQ(a.inputs[i].stick_x, b.inputs[i].stick_x);
    EXPECT_EQ(a.inputs[i].stick_y, b.inputs[i].stick_y);
  }
  for (int e = 0; e < a.event_count; ++e) {
    EXPECT_EQ(a.events[e].kind, b.events[e].kind);
    for (int k = 0; k < KESTU_EVENT_VALUES; ++k) EXPECT_EQ(a.events[e].value[k], b.events[e].value[k]);
  }
}

std::vector<kestu_record> ReadAll(const uint8_t* bytes, size_t length, bool* ended_clean = nullptr) {
  kestu_recpack_reader reader;
  kestu_recpack_open(&reader, bytes, length);
  std::vector<kestu_record> out;
  kestu_record r;
  while (kestu_recpack_next(&reader, &r)) out.push_back(r);
  if (ended_clean != nullptr) *ended_clean = reader.cursor == reader.end;
  EXPECT_FALSE(kestu_recpack_next(&reader, &r)) << "nothing more after the end";
  return out;
}

struct Pack {
  std::vector<uint8_t> buffer;
  kestu_recpack pack;
  explicit Pack(size_t capacity = 4096) : buffer(capacity) { kestu_recpack_begin(&pack, buffer.data(), capacity); }
  int Add(const kestu_record& r) { return kestu_recpack_add(&pack, &r); }
  std::string Hex() const { return ToHex(buffer.data(), pack.length); }
};

// The first record's tick is written whole: 300 as a little-endian base-128 varint is 0x2c with
// the continuation bit set, giving ac, then 300 >> 7 = 2, giving 02.
TEST(RecordPack, KnownPacksHaveTheirExactBytes) {
  Pack p;
  ASSERT_EQ(p.Add(Record(300, {{7, 4, 0, 0}})), 1);
  EXPECT_EQ(p.Hex(), "ac0204010704");
  ASSERT_EQ(p.Add(Record(301, {{7, 4, 0, 0}})), 1);
  EXPECT_EQ(p.Hex(),
            "ac0204010704"
            "0101")
      << "an unchanged tick costs two bytes";

  // Tick 300 again or 299 is refused and changes nothing.
  EXPECT_EQ(p.Add(Record(301, {{7, 4, 0, 0}})), 0);
  // Ticks must strictly increase, so a repeat of the last tick (301) or a smaller one (299) is
  // refused, and neither length nor count moves.
  EXPECT_EQ(p.Add(Record(299, {{7, 4, 0, 0}})), 0);
  EXPECT_EQ(p.Hex(), "ac02040107040101");
  EXPECT_EQ(p.pack.count, 2u);

  Pack b;
  // With no earlier record, the tick is a difference from zero, so tick 1 opens the pack as 01.
  ASSERT_EQ(b.Add(Record(1, {{3, 0x25, -1, 0}})), 1);
  EXPECT_EQ(b.Hex(),
            "01"
            "04"
            "01"
            "03"
            "a525ff");

  // Only the third input changed: form 2, bitmap 0x04 and one value.
  Pack c;
  ASSERT_EQ(c.Add(Record(10, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}})), 1);
  // Capturing the length before the second add lets the check cover only the second record's
  // bytes, whose tick difference is 12 - 10 = 2.
  size_t before = c.pack.length;
  ASSERT_EQ(c.Add(Record(12, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 5}})), 1);
  // The third input has index 2, so its change bit is 1 << 2 = 0x04.
  EXPECT_EQ(ToHex(c.buffer.data() + before, c.pack.length - before),
            "02"
            "02"
            "04"
            "41"
            "05");

  // An event whose values are all zero is its kind and two mask bytes.
  Pack e;
  // Value-initialisation leaves every value zero, so no mask bit is set and no value bytes follow.
  kestu_event zero{};
  zero.kind = 2;
  ASSERT_EQ(e.Add(Record(5, {}, {zero})), 1);
  EXPECT_EQ(e.Hex(),
            "05"
            "0c"
            "00"
            "01"
            "020000");

  // value[0] and value[1] as varints, the rest as 4 bytes, -0.0f counted as set.
  kestu_event ev{};
  ev.kind = 1;
  ev.value[0] = 300;
  ev.value[1] = 0;
  ev.value[2] = 0x80000000u;
  ev.value[8] = 0x01020304u;
  Pack f;
  ASSERT_EQ(f.Add(Record(5, {}, {ev})), 1);
  EXPECT_EQ(f.Hex(),
            "05"
            "0c"
            "00"
            "01"
            "01"
            "0501"
            "ac02"
            "00000080"
            "04030201");
}

// A linear congruential generator with a fixed seed makes the 200 records repeatable. Ticks start
// at 2^40 so their varints take several bytes. Each record adds a player, drops one (keeping at
// least one), changes one player's buttons, changes the first player's stick_y, or leaves the
// players alone, so every form appears.
TEST(RecordPack, RecordsRoundTripAcrossEveryForm) {
  std::vector<kestu_record> records;
  uint64_t tick = 1ull << 40;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Only the upper 24 bits of the 32-bit state are returned.
    return seed >> 8;
  };
  std::vector<kestu_input> players = {{0, 0, 0, 0}, {5, 33, -127, 127}, {0xFFFFFFFFu, 255, 1, -1}};
  for (int i = 0; i < 200; ++i) {
    // Each step adds 1 to 3, so ticks stay strictly increasing, as the writer requires.
    tick += 1 + next() % 3;
    int change = int(next() % 6);
    if (change == 0) players.push_back({next(), uint8_t(next()), int8_t(next()), 0});
    if (change == 1 && players.size() > 1) players.pop_back();
    if (change == 2) players[next() % players.size()].buttons = uint8_t(next());
    if (change == 3) players[0].stick_y = int8_t(next());
    std::vector<kestu_event> events;
    if (next() % 4 == 0) {
      kestu_event e{};
      e.kind = uint8_t(1 + next() % 9);
      // About one value in three is zero, so the masks vary from event to event.
      for (int k = 0; k < KESTU_EVENT_VALUES; ++k) e.value[k] = next() % 3 == 0 ? 0 : next() * 977u;
      events.push_back(e);
    }
    records.push_back(Record(tick, players, events));
  }
  Pack p(1 << 16);
  for (const kestu_record& r : records) ASSERT_EQ(p.Add(r), 1);
  bool clean = false;
  std::vector<kestu_record> back = ReadAll(p.buffer.data(), p.pack.length, &clean);
  // Clean means the reader stopped with its cursor at the end, not at a fault part way through.
  EXPECT_TRUE(clean);
  ASSERT_EQ(back.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) ExpectSame(back[i], records[i]);

  // The largest record round-trips too.
  kestu_record big{};
  // Every field sits at an extreme. Ids that are multiples of 0x02000000 make large id
  // differences, and all-ones values set every mask bit and give the longest value encodings.
  big.tick = UINT64_MAX;
  big.input_count = KESTU_MAX_INPUTS;
  big.event_count = KESTU_MAX_EVENTS;
  for (int i = 0; i < KESTU_MAX_INPUTS; ++i) big.inputs[i] = {uint32_t(i) * 0x02000000u, 0xFF, -128, 127};
  for (int e = 0; e < KESTU_MAX_EVENTS; ++e) {
    big.events[e].kind = 9;
    for (int k = 0; k < KESTU_EVENT_VALUES; ++k) big.events[e].value[k] = 0xFFFFFFFFu;
  }
  Pack q(1 << 16);
  ASSERT_EQ(q.Add(big), 1);
  back = ReadAll(q.buffer.data(), q.pack.length);
  ASSERT_EQ(back.size(), 1u);
  ExpectSame(back[0], big);
}

TEST(RecordPack, WriterRefusesWhatItCannotCarry) {
  // Each over-large count is refused before anything is written, so the length stays 0 after both.
  kestu_record r = Record(1, {});
  r.input_count = 129;
  Pack p;
  EXPECT_EQ(p.Add(r), 0);
  r.input_count = 0;
  r.event_count = 65;
  EXPECT_EQ(p.Add(r), 0);
  EXPECT_EQ(p.pack.length, 0u);

  // A record that does not fit leaves the earlier ones and the delta base.
  Pack small(10);
  // The first record takes 6 of the 10 bytes, and the two-input record does not fit in the 4 that
  // remain. The refusal must also keep 300 as the delta base: 302 reads back correctly only if its
  // difference was taken from 300, not from the refused 301.
  ASSERT_EQ(small.Add(Record(300, {{7, 4, 0, 0}})), 1);
  EXPECT_EQ(small.Add(Record(301, {{7, 4, 0, 0}, {9, 40, 1, 1}})), 0);
  EXPECT_EQ(small.pack.length, 6u);
  EXPECT_EQ(small.pack.count, 1u);
  ASSERT_EQ(small.Add(Record(302, {{7, 4, 0, 0}})), 1);
  std::vector<kestu_record> back = ReadAll(small.buffer.data(), small.pack.length);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].tick, 302u);
}

TEST(RecordPack, MalformedPacksYieldTheRecordsBeforeTheFault) {
  Pack p;
  ASSERT_EQ(p.Add(Record(300, {{7, 4, 0, 0}})), 1);
  ASSERT_EQ(p.Add(Record(305, {{7, 4, 0, 0}, {8, 0x40, 3, 0}})), 1);
  // Every cut from 7 bytes up to one short of the full pack falls inside the second record, so
  // only the first record can be read.
  for (size_t cut = 7; cut < p.pack.length; ++cut) {
    std::vector<kestu_record> back = ReadAll(p.buffer.data(), cut);
    ASSERT_EQ(back.size(), 1u) << cut;
    EXPECT_EQ(back[0].tick, 300u);
  }

  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"form 1 first", {0x05, 0x01}},
      {"form 2 first", {0x05, 0x02, 0x00}},
      {"high flag bits without a form", {0x05, 0x10}},
      {"129 inputs", {0x05, 0x04, 0x81, 0x01}},
      {"65 events", {0x05, 0x08, 0x41}},
      {"an eleven-byte varint", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00}},
      {"a varint past 64 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}},
      {"a player id difference past 32 bits", {0x05, 0x04, 0x01, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00}},
      {"an event value[0] past 32 bits", {0x05, 0x08, 0x01, 0x01, 0x01, 0x00, 0x80, 0x80, 0x80, 0x80, 0x10}},
      {"a cut event", {0x05, 0x08, 0x01, 0x01, 0x04, 0x00, 0x01, 0x02}},
  };
  // Each fault sits in the first record, so a reader must return nothing at all.
  for (const Case& c : cases) {
    EXPECT_TRUE(ReadAll(c.bytes.data(), c.bytes.size()).empty()) << c.what;
  }

  // The largest u64 in ten bytes is accepted, and a tick sum past 64 bits is not.
  Bytes max_tick = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00};
  std::vector<kestu_record> back = ReadAll(max_tick.data(), max_tick.size());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].tick, UINT64_MAX);
  max_tick.push_back(0x01);
  max_tick.push_back(0x00);
  EXPECT_EQ(ReadAll(max_tick.data(), max_tick.size()).size(), 1u);
}

// A skim is the full read without the inputs: over every cut and every byte
// spoiled of a pack of every form, it yields the same ticks and events and
// stops at the same record.
TEST(RecordPack, ASkimTakesAndRefusesExactlyWhatAFullReadDoes) {
  // Each skimmed record is copied into a full record with no inputs, so ExpectSame can compare it
  // with a full read.
  auto skim_all = [](const uint8_t* bytes, size_t length) {
    kestu_recpack_skimmer skimmer;
    kestu_recpack_skim_open(&skimmer, bytes, length);
    std::vector<kestu_record> out;
    kestu_recpack_skimmed r;
    while (kestu_recpack_skim_next(&skimmer, &r)) {
      kestu_record full{};
      full.tick = r.tick;
      full.event_count = r.event_count;
      for (int e = 0; e < r.event_count; ++e) full.events[e] = r.events[e];
      out.push_back(full);
    }
    EXPECT_FALSE(kestu_recpack_skim_next(&skimmer, &r)) << "nothing more after the end";
    return out;
  };
  // Zeroing input_count makes ExpectSame skip the inputs. Equal sizes mean both readers stopped
  // after the same record.
  auto expect_alike = [&](const Bytes& bytes, const std::string& what) {
    std::vector<kestu_record> full = ReadAll(bytes.data(), bytes.size());
    std::vector<kestu_record> skim = skim_all(bytes.data(), bytes.size());
    ASSERT_EQ(skim.size(), full.size()) << what;
    for (size_t i = 0; i < full.size(); ++i) {
      full[i].input_count = 0;
      SCOPED_TRACE(what);
      ExpectSame(skim[i], full[i]);
    }
  };
  kestu_event join{};
  join.kind = 1;
  join.value[0] = 8;
  // value[0] is written as a varint and value[4] as four bytes, so the skimmer must step over both
  // encodings.
  join.value[4] = 0xDEADBEEFu;
  Pack p;
  ASSERT_EQ(p.Add(Record(300, {{7, 4, 0, 0}})), 1);                           // full
  ASSERT_EQ(p.Add(Record(301, {{7, 4, 0, 0}})), 1);                           // same
  ASSERT_EQ(p.Add(Record(305, {{7, 4, 0, 0}, {8, 0x40, 3, 0}}, {join})), 1);  // full, an event
  ASSERT_EQ(p.Add(Record(306, {{7, 40, -3, 0}, {8, 0x40, 3, 9}})), 1);        // changed
  ASSERT_EQ(p.Add(Record(307, {})), 1);                                       // no inputs
  // The jump to 2^40 gives a tick difference that needs a long varint.
  ASSERT_EQ(p.Add(Record(1ull << 40, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 255, 0, 0}}, {join, join})), 1);
  ASSERT_EQ(p.Add(Record((1ull << 40) + 1, {{1, 1, 1, 1}, {2, 3, 2, 2}, {3, 255, 0, 0}})), 1);
  // Nine inputs, so the change bitmap takes two bytes, and player ids past one varint byte.
  std::vector<kestu_input> nine;
  for (uint32_t i = 0; i < 9; ++i) nine.push_back({i * 200, uint8_t(i), int8_t(i), 0});
  ASSERT_EQ(p.Add(Record((1ull << 40) + 2, nine)), 1);  // full
  nine[8].buttons = 77;
  nine[2].stick_y = -1;
  ASSERT_EQ(p.Add(Record((1ull << 40) + 3, nine)), 1);  // changed
  const Bytes pack(p.buffer.begin(), p.buffer.begin() + long(p.pack.length));
  // All nine records added above must be skimmed from the intact pack before the cuts and spoiled
  // bytes are tried.
  ASSERT_EQ(skim_all(pack.data(), pack.size()).size(), 9u);
  // Cuts run from the empty pack up to the whole pack, which covers every boundary inside every
  // record.
  for (size_t cut = 0; cut <= pack.size(); ++cut) {
    expect_alike(Bytes(pack.begin(), pack.begin() + long(cut)), "cut at " + std::to_string(cut));
  }
  for (size_t at = 0; at < pack.size(); ++at) {
    // Each byte is set to 0, 0xFF and 0x80 in turn and also has its low bit flipped. These hit
    // flag, varint and length bytes alike, and both readers must accept or refuse each result
    // identically.
    for (uint8_t spoiled : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80), uint8_t(pack[at] ^ 0x01)}) {
      Bytes bytes = pack;
      bytes[at] = spoiled;
      expect_alike(bytes, "byte " + std::to_string(at) + " = " + std::to_string(spoiled));
    }
  }
}

}  // namespace
