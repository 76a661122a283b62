/*
 * Checks the tick log format: a fixed header, then chunks, each a 5-byte head of one type byte and
 * a little-endian 32-bit payload length followed by the payload. The tests pin the header's
 * 56-byte layout, show that both writing and reading it need 60 bytes of room, refuse foreign
 * magic and log versions, and check that chunk reads point into the caller's buffer and refuse any
 * stated length that does not fit. A last test builds a header, room text, three records and a
 * hash checkpoint, then cuts the log at every length: a cut inside a chunk must be refused, one at
 * a boundary must read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/foundation/record.h"
#include "game/foundation/tick_log.h"

namespace {

kestu_log_header SampleHeader() {
  kestu_log_header h{};
  h.sim_version = 21;
  // Eight bytes copy the name with its terminator; the rest of the 16-byte field stays zero from
  // h{}.
  std::memcpy(h.def.name, "pyramid", 8);
  h.def.count = 20;
  h.def.seed = 0x1122334455667788ull;
  // -1 checks the signed limit is stored in two's complement, as four 0xFF bytes.
  h.def.box_limit = -1;
  h.def.player_limit = 64;
  h.first_tick = 1000;
  return h;
}

TEST(TickLogHeader, MatchesTheByteLayoutAndReadsBack) {
  kestu_log_header h = SampleHeader();
  // Bytes behind the terminator must not reach the output; the expected header has zeros there.
  std::memcpy(h.def.name + 8, "\0stale!", 8);  // bytes behind the terminator
  uint8_t buf[64];
  std::memset(buf, 0xAA, sizeof buf);
  // Given room for 60, the write uses 56 and buf[56] keeps its 0xAA fill. Order: magic, log
  // version 1, sim version, 16-byte name, count, seed, box and player limits, first tick, each
  // lowest byte first; 1000 is 0xE8 0x03.
  ASSERT_EQ(kestu_log_write_header(&h, buf, 60), 56u);
  const uint8_t expected[56] = {'K',  'S',  'U',  'L',  1,    0,    0,    0,    21, 0, 0, 0,              //
                                'p',  'y',  'r',  'a',  'm',  'i',  'd',  0,    0,  0, 0, 0, 0, 0, 0, 0,  // NUL-padded
                                20,   0,    0,    0,                                                      //
                                0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,                           //
                                0xFF, 0xFF, 0xFF, 0xFF, 64,   0,    0,    0,                              //
                                0xE8, 0x03, 0,    0,    0,    0,    0,    0};
  EXPECT_EQ(0, std::memcmp(buf, expected, 56));
  EXPECT_EQ(buf[56], 0xAA);

  kestu_log_header back;
  std::memset(&back, 0x55, sizeof back);
  // The read is also given 60 bytes; the refusals below show it needs four beyond the header.
  ASSERT_EQ(kestu_log_read_header(&back, buf, 60), 56u);
  EXPECT_EQ(back.sim_version, 21u);
  EXPECT_STREQ(back.def.name, "pyramid");
  EXPECT_EQ(back.def.name[15], '\0');
  EXPECT_EQ(back.def.count, 20);
  EXPECT_EQ(back.def.seed, h.def.seed);
  EXPECT_EQ(back.def.box_limit, -1);
  EXPECT_EQ(back.def.player_limit, 64);
  EXPECT_EQ(back.first_tick, 1000u);
  // The header holds no text or save data, so those pointers come back null with zero lengths.
  EXPECT_EQ(back.def.text, nullptr);
  EXPECT_EQ(back.def.text_length, 0u);
  EXPECT_EQ(back.def.save, nullptr);
  EXPECT_EQ(back.def.save_length, 0u);
}

// A name filling all 16 bytes keeps its stored bytes, but the last is replaced by the terminator,
// so 15 characters survive.
TEST(TickLogHeader, KeepsStoredNameBytesButEndsTheName) {
  uint8_t buf[60] = {};
  kestu_log_header h = SampleHeader();
  ASSERT_EQ(kestu_log_write_header(&h, buf, sizeof buf), 56u);
  std::memcpy(buf + 12, "sixteen-bytes-xy", 16);
  kestu_log_header back;
  ASSERT_EQ(kestu_log_read_header(&back, buf, sizeof buf), 56u);
  EXPECT_EQ(0, std::memcmp(back.def.name, "sixteen-bytes-x", 16));
}

TEST(TickLogHeader, RefusesShortOrForeignHeaders) {
  uint8_t good[60] = {};
  kestu_log_header h = SampleHeader();
  ASSERT_EQ(kestu_log_write_header(&h, good, sizeof good), 56u);
  struct Case {
    const char* name;
    size_t offset;
    uint8_t byte;
    size_t length;
  } cases[] = {
      {"header alone, without the four bytes after it", 0, 'K', 56},
      {"one byte short of 60", 0, 'K', 59},
      {"wrong magic", 3, 'X', 60},
      {"lower-case magic", 0, 'k', 60},
      {"log format version 2", 4, 2, 60},
      {"log format version 0", 4, 0, 60},
  };
  // Each case changes one byte or the length; a refusal must leave first_tick's 0x55 fill, and
  // offset 3 lies in the magic while offset 4 starts the log version.
  for (const Case& c : cases) {
    uint8_t bytes[60];
    std::memcpy(bytes, good, sizeof bytes);
    bytes[c.offset] = c.byte;
    kestu_log_header back;
    std::memset(&back, 0x55, sizeof back);
    EXPECT_EQ(kestu_log_read_header(&back, bytes, c.length), 0u) << c.name;
    EXPECT_EQ(back.first_tick, 0x5555555555555555ull) << c.name;
  }
  // Every length below 60 is refused, including exactly 56.
  for (size_t cut = 0; cut < 60; ++cut) {
    kestu_log_header back;
    EXPECT_EQ(kestu_log_read_header(&back, good, cut), 0u) << cut;
  }
  // Other sim versions are the caller's to refuse.
  good[8] = 20;
  kestu_log_header back;
  ASSERT_EQ(kestu_log_read_header(&back, good, sizeof good), 56u);
  EXPECT_EQ(back.sim_version, 20u);

  uint8_t small[59];
  // Writing also refuses a capacity of 59, so writes and reads agree on 60.
  EXPECT_EQ(kestu_log_write_header(&h, small, sizeof small), 0u);
}

TEST(TickLogChunks, WriteAndReadBack) {
  const char text[] = "{\"kestu_room\": 2}";
  uint8_t buf[64];
  size_t n = kestu_log_write_chunk(KESTU_LOG_ROOM_TEXT, text, sizeof text - 1, buf, sizeof buf);
  ASSERT_EQ(n, sizeof text - 1 + 5);
  // ROOM_TEXT is type 3, and the length 17 fits in the first length byte, so the other three are
  // zero.
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[1], sizeof text - 1);
  EXPECT_EQ(buf[2] | buf[3] | buf[4], 0);

  uint8_t type = 0;
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  // The whole chunk size is returned, and payload points at buf + 5, so it stays valid only as
  // long as buf does.
  ASSERT_EQ(kestu_log_read_chunk(buf, n, &type, &payload, &length), n);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(payload, buf + 5) << "the payload is not copied";
  EXPECT_EQ(length, sizeof text - 1);

  // An empty payload is a whole chunk of five bytes.
  ASSERT_EQ(kestu_log_write_chunk(KESTU_LOG_SAVE_TEXT, nullptr, 0, buf, 5), 5u);
  // A null payload of zero length is accepted, and SAVE_TEXT reads back as type 4.
  ASSERT_EQ(kestu_log_read_chunk(buf, 5, &type, &payload, &length), 5u);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(length, 0u);
}

TEST(TickLogChunks, RefuseWhatDoesNotFit) {
  uint8_t buf[200] = {};
  // A 10-byte payload needs 15 bytes, one more than the 14 given; a length above UINT32_MAX cannot
  // fit the four length bytes, so it is refused even with unbounded room.
  EXPECT_EQ(kestu_log_write_chunk(1, buf, 10, buf + 100, 14), 0u);
  EXPECT_EQ(kestu_log_write_chunk(1, buf, uint64_t(UINT32_MAX) + 1, buf + 100, SIZE_MAX), 0u);

  // Head stating 100 bytes with 99 after it; and every head of 4 bytes or fewer.
  uint8_t head[5 + 100] = {1, 100, 0, 0, 0};
  uint8_t type = 9;
  const uint8_t* payload = nullptr;
  uint32_t length = 7;
  EXPECT_EQ(kestu_log_read_chunk(head, 5 + 99, &type, &payload, &length), 0u);
  // With all 100 payload bytes present the chunk reads as 105 bytes.
  EXPECT_EQ(kestu_log_read_chunk(head, 5 + 100, &type, &payload, &length), 105u);
  // Every cut before 105 fails, whether it ends inside the head or inside the payload.
  for (size_t cut = 0; cut < 105; ++cut) {
    EXPECT_EQ(kestu_log_read_chunk(head, cut, &type, &payload, &length), 0u) << cut;
  }
  // A length near 2^32 must not wrap the size check.
  uint8_t huge[8] = {1, 0xFF, 0xFF, 0xFF, 0xFF};
  // Computed in 32 bits, 5 + 0xFFFFFFFF would wrap to 4, which these 8 bytes would seem to
  // satisfy.
  EXPECT_EQ(kestu_log_read_chunk(huge, sizeof huge, &type, &payload, &length), 0u);
}

TEST(TickLogChunks, HashCheckpointsAreSixteenBytes) {
  uint8_t buf[32];
  // A hash chunk is 5 + 16 = 21 bytes, so 20 is refused; its type is 2 and its payload is the tick
  // then the hash, each eight bytes lowest first.
  EXPECT_EQ(kestu_log_write_hash(7, 9, buf, 20), 0u);
  ASSERT_EQ(kestu_log_write_hash(0x0102030405060708ull, 0xA1B2C3D4E5F60718ull, buf, 21), 21u);
  const uint8_t expected[21] = {2, 16, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0x18, 0x07, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(0, std::memcmp(buf, expected, 21));

  uint8_t type;
  const uint8_t* payload;
  uint32_t length;
  ASSERT_EQ(kestu_log_read_chunk(buf, 21, &type, &payload, &length), 21u);
  uint64_t tick = 0, hash = 0;
  // The result is 1 only for a payload of exactly 16 bytes; 15 and 17 both give 0.
  ASSERT_EQ(kestu_log_read_hash(payload, length, &tick, &hash), 1);
  EXPECT_EQ(tick, 0x0102030405060708ull);
  EXPECT_EQ(hash, 0xA1B2C3D4E5F60718ull);
  EXPECT_EQ(kestu_log_read_hash(payload, 15, &tick, &hash), 0);
  EXPECT_EQ(kestu_log_read_hash(payload, 17, &tick, &hash), 0);
}

// A whole log walked chunk by chunk: every cut at a chunk boundary is a valid
// shorter log, every cut inside a chunk is refused where it falls.
TEST(TickLog, CutsInsideAChunkAreRefusedAndCutsBetweenChunksAreNot) {
  // 4096 bytes is well beyond what this log needs, so no write below runs out of room.
  std::vector<uint8_t> log(4096);
  size_t used = 0;
  kestu_log_header h = SampleHeader();
  used += kestu_log_write_header(&h, log.data(), log.size());
  // Offsets after the header and after each chunk; these are the only cut ends that must read.
  std::vector<size_t> boundaries = {used};
  const char desc[] = "{}";
  used += kestu_log_write_chunk(KESTU_LOG_ROOM_TEXT, desc, 2, log.data() + used, log.size() - used);
  boundaries.push_back(used);
  for (uint64_t tick = 1000; tick < 1003; ++tick) {
    kestu_record r{};
    r.tick = tick;
    r.input_count = 1;
    r.inputs[0] = {4, 1, 0, 0};
    uint8_t rec[64];
    size_t rn = kestu_record_write(&r, rec, sizeof rec);
    used += kestu_log_write_chunk(KESTU_LOG_RECORD, rec, rn, log.data() + used, log.size() - used);
    boundaries.push_back(used);
  }
  used += kestu_log_write_hash(1003, 77, log.data() + used, log.size() - used);
  boundaries.push_back(used);

  // Every end from the header size to the full log is tried, walking chunks from just after the
  // header.
  for (size_t end = KESTU_LOG_HEADER_BYTES; end <= used; ++end) {
    size_t at = KESTU_LOG_HEADER_BYTES;
    bool refused = false;
    uint64_t next_tick = h.first_tick;
    while (at < end) {
      uint8_t type;
      const uint8_t* payload;
      uint32_t length;
      size_t n = kestu_log_read_chunk(log.data() + at, end - at, &type, &payload, &length);
      if (n == 0) {
        refused = true;
        break;
      }
      if (type == KESTU_LOG_RECORD) {
        kestu_record r;
        ASSERT_EQ(kestu_record_read(&r, payload, length), length);
        // Records must arrive with consecutive ticks starting at the header's first_tick, 1000.
        EXPECT_EQ(r.tick, next_tick++);
      }
      at += n;
    }
    bool boundary = std::find(boundaries.begin(), boundaries.end(), end) != boundaries.end();
    // A cut is refused exactly when it falls strictly inside a chunk.
    EXPECT_EQ(refused, !boundary) << "log cut at " << end;
  }
}

}  // namespace
