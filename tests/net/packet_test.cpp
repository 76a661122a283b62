// Tests of packet framing and the message layouts: fields, limits, optional tails and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/net/net_test_support.h"

namespace {

using kestu_test::ByteBuilder;
using kestu_test::ToHex;
using Bytes = std::vector<uint8_t>;

// One message copied out of a packet into its own bytes, so payloads can be compared after the
// reader is gone.
struct Message {
  uint8_t type;
  Bytes payload;
};

// Opens the packet and calls kestu_packet_next until it returns false. A packet that fails to open
// yields an empty list and leaves *token as the caller set it.
std::vector<Message> ReadAll(const Bytes& packet, uint64_t* token = nullptr) {
  std::vector<Message> out;
  kestu_packet_reader r;
  if (!kestu_packet_open(&r, packet.data(), packet.size())) return out;
  if (token != nullptr) *token = r.token;
  uint8_t type;
  const uint8_t* payload;
  size_t n;
  while (kestu_packet_next(&r, &type, &payload, &n)) out.push_back({type, Bytes(payload, payload + n)});
  return out;
}

TEST(Packet, FramingWritesAndReadsMessagesInOrder) {
  uint8_t buf[64];
  kestu_packet p;
  // kestu_packet_begin writes the 12-byte header at once: the four magic bytes, then the 64-bit
  // token least significant byte first. That is why the hex shows 08 first and 01 last, and why
  // the packet reports no messages yet.
  kestu_packet_begin(&p, buf, sizeof(buf), 0x0102030405060708ull);
  EXPECT_FALSE(kestu_packet_has_messages(&p));
  EXPECT_EQ(ToHex(buf, 12), "4b5354310807060504030201");
  // kestu_packet_add returns 1 when the message was appended and 0 when it was refused. The next
  // line shows that a null payload with length 0 is accepted.
  ASSERT_EQ(kestu_packet_add(&p, 5, "ab", 2), 1);
  ASSERT_EQ(kestu_packet_add(&p, 6, nullptr, 0), 1);
  EXPECT_TRUE(kestu_packet_has_messages(&p));
  // Each message is a type byte, a 16-bit little-endian length and the payload. Type 5 with "ab"
  // gives 05 0200 6162, and type 6 with nothing gives 06 0000.
  EXPECT_EQ(ToHex(buf + 12, p.length - 12),
            "0502006162"
            "060000");

  Bytes packet(buf, buf + p.length);
  uint64_t token = 0;
  std::vector<Message> m = ReadAll(packet, &token);
  EXPECT_EQ(token, 0x0102030405060708ull);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].type, 5);
  EXPECT_EQ(m[0].payload, (Bytes{'a', 'b'}));
  EXPECT_EQ(m[1].type, 6);
  EXPECT_TRUE(m[1].payload.empty());

  // A third message that claims one byte more than is left ends the packet.
  Bytes cut = packet;
  ByteBuilder third;
  third.u8(7).u16(3).text("xy");
  // The appended message is type 7, length 0300, then "xy". kestu_packet_next stops there, and the
  // two whole messages before it are still returned.
  cut.insert(cut.end(), third.bytes.begin(), third.bytes.end());
  EXPECT_EQ(ReadAll(cut).size(), 2u);
  kestu_packet_reader r;
  ASSERT_TRUE(kestu_packet_open(&r, cut.data(), cut.size()));
  uint8_t type;
  const uint8_t* payload;
  size_t n;
  while (kestu_packet_next(&r, &type, &payload, &n)) {
  }
  // After the failed read the cursor is moved to the end, not left at the short message's head.
  EXPECT_EQ(r.cursor, r.end) << "the rest of the packet is dropped";

  // Twelve bytes open with no message; shorter or with another magic, nothing.
  EXPECT_TRUE(kestu_packet_open(&r, packet.data(), 12));
  EXPECT_FALSE(kestu_packet_next(&r, &type, &payload, &n));
  EXPECT_FALSE(kestu_packet_open(&r, packet.data(), 11));
  Bytes other = packet;
  // Only the fourth magic byte differs, and that alone makes open fail.
  other[3] = '2';
  EXPECT_FALSE(kestu_packet_open(&r, other.data(), other.size()));
  // Two trailing bytes are too few for a message head.
  Bytes tail = Bytes(packet.begin(), packet.begin() + 12);
  // Type byte 1 and a single length byte make 2 bytes, one short of the 3-byte message head.
  tail.push_back(1);
  tail.push_back(0);
  EXPECT_TRUE(ReadAll(tail).empty());
}

TEST(Packet, CapacityLimitsWhatFits) {
  std::vector<uint8_t> buf(KESTU_PACKET_MAX_SIZE);
  kestu_packet p;
  kestu_packet_begin(&p, buf.data(), buf.size(), 0);
  // Room is the largest payload that still fits after a 3-byte head. With 12 header bytes used,
  // 1149 implies a capacity of 12 + 3 + 1149 = 1164 bytes.
  EXPECT_EQ(kestu_packet_room(&p), 1149u);
  Bytes payload(1150, 1);
  EXPECT_EQ(kestu_packet_add(&p, 4, payload.data(), 1150), 0);
  EXPECT_EQ(p.length, 12u) << "a refused message leaves the packet as it was";
  EXPECT_EQ(kestu_packet_add(&p, 4, payload.data(), 1149), 1);
  // 12 header + 3 head + 1149 payload = 1164, which fills the buffer exactly.
  EXPECT_EQ(p.length, 1164u);
  EXPECT_EQ(kestu_packet_room(&p), 0u);

  std::vector<uint8_t> huge(70000), big_payload(65536);
  kestu_packet_begin(&p, huge.data(), huge.size(), 0);
  // The 16-bit length field caps a payload at 65535 even when the buffer has room, so 65536 is
  // refused despite 70000 bytes of buffer.
  EXPECT_EQ(kestu_packet_add(&p, 4, big_payload.data(), 65536), 0);
  EXPECT_EQ(kestu_packet_add(&p, 4, big_payload.data(), 65535), 1);

  uint8_t small[15];
  kestu_packet_begin(&p, small, sizeof(small), 0);
  EXPECT_EQ(kestu_packet_room(&p), 0u) << "length + 3 is not below the capacity";
  // Room counts payload bytes only. A message with an empty payload still fits in the last 3
  // bytes, taking the length from 12 to 15.
  EXPECT_EQ(kestu_packet_add(&p, 40, nullptr, 0), 1);
}

TEST(Packet, NameRuleAndResultTexts) {
  // The cases pin the name rule: 3 to 16 characters, the first a letter, the rest letters, digits,
  // _ or -. A space, a leading digit, _ or -, and non-ASCII bytes are each refused.
  struct Case {
    const char* name;
    bool valid;
  } names[] = {{"ab", false},
               {"a_b", true},
               {"Abc-1", true},
               {"1abc", false},
               {"abcdefghijklmnop", true},
               {"abcdefghijklmnopq", false},
               {"ab c", false},
               {"-ab", false},
               {"_ab", false},
               {"ab\xC3\xA9", false},
               {"", false}};
  for (const Case& c : names) EXPECT_EQ(kestu_name_valid(c.name), c.valid) << c.name;
  // A null name is refused rather than read.
  EXPECT_FALSE(kestu_name_valid(nullptr));

  // Codes without their own text (9, 99 and -1 here) fall back to "login failed". 100 has a
  // separate text for a missing answer.
  struct Text {
    int code;
    const char* text;
  } texts[] = {{0, "logged in"},
               {1, "the character is still logged in elsewhere"},
               {2, "no character with this name"},
               {3, "this name is taken"},
               {4, "a name has 3 to 16 letters, digits, _ or -, and starts with a letter"},
               {5, "the server is full"},
               {6, "this server does not take a login by name"},
               {7, "the server speaks another protocol version"},
               {8, "the server does not know this kind of login"},
               {9, "login failed"},
               {99, "login failed"},
               {100, "no answer from the server"},
               {-1, "login failed"}};
  for (const Text& t : texts) EXPECT_STREQ(kestu_login_result_text(t.code), t.text) << t.code;

  // Reasons 0, 4 and 200 have no own text and give plain "rejected".
  struct Refuse {
    uint8_t reason;
    const char* text;
  } refusals[] = {{1, "rejected: protocol version"},
                  {2, "rejected: sim version"},
                  {3, "rejected: room full"},
                  {5, "this server needs a login"},
                  {0, "rejected"},
                  {4, "rejected"},
                  {200, "rejected"}};
  for (const Refuse& r : refusals) EXPECT_STREQ(kestu_refuse_text(r.reason), r.text) << int(r.reason);
  // Without a reason, or with the unknown reason 4, the kick text is plain "kicked".
  EXPECT_STREQ(kestu_kick_text(false, 0), "kicked");
  EXPECT_STREQ(kestu_kick_text(true, 1), "kicked: too slow to keep up");
  EXPECT_STREQ(kestu_kick_text(true, 2), "the server is shutting down");
  EXPECT_STREQ(kestu_kick_text(true, 3), "this character logged in from somewhere else");
  EXPECT_STREQ(kestu_kick_text(true, 4), "kicked");
}

TEST(ClientMessages, AreWrittenAsTheTablesLayThemOut) {
  const std::string device = "abc";
  const uint8_t credential[] = {'B', 'o', 'b'};
  // Each input is written as a u64 and three single bytes, 11 bytes per entry after a count byte.
  // The two signed values go out as two's complement bytes: -1 as FF, 127 as 7F, -127 as 81.
  kestu_msg_input inputs[2] = {{5, 0x21, -1, 127}, {6, 0, 0, -127}};
  // Among the cases, PING with 70000 is clamped to 65535 rather than wrapped to 4464. ACTION
  // writes its three arguments as three raw bytes. BYE, RESYNC and DIRECTORY_QUERY carry an empty
  // payload.
  struct Case {
    const char* name;
    std::function<int(kestu_packet*)> add;
    uint8_t type;
    Bytes payload;
  } cases[] = {
      {"HELLO",
       [&](kestu_packet* p) {
         // The expected payload begins with the u32 values 8 and 21, which are not fields of this
         // struct, so add_hello writes them itself. They match the protocol_version and
         // sim_version the WELCOME tests read. After them come the 64-bit field, the u32 7, a
         // length byte and the device text.
         kestu_msg_hello h{0x0102030405060708ull, 7, device.data(), device.size(), false, 0};
         return kestu_packet_add_hello(p, &h);
       },
       1, ByteBuilder().u32(8).u32(21).u64(0x0102030405060708ull).u32(7).u8(3).text("abc").bytes},
      {"HELLO with a transfer token",
       [&](kestu_packet* p) {
         // With the flag set, the transfer token follows the device text as a u64. A null device
         // of length 0 writes only a 0 length byte.
         kestu_msg_hello h{9, 2, nullptr, 0, true, 0x1122334455667788ull};
         return kestu_packet_add_hello(p, &h);
       },
       1, ByteBuilder().u32(8).u32(21).u64(9).u32(2).u8(0).u64(0x1122334455667788ull).bytes},
      {"INPUTS", [&](kestu_packet* p) { return kestu_packet_add_inputs(p, inputs, 2); }, 6,
       ByteBuilder().u8(2).u64(5).u8(0x21).u8(0xFF).u8(0x7F).u64(6).u8(0).u8(0).u8(0x81).bytes},
      {"HASH_REPORT", [](kestu_packet* p) { return kestu_packet_add_hash_report(p, 60, 0xDEADBEEFCAFEF00Dull); }, 7,
       ByteBuilder().u64(60).u64(0xDEADBEEFCAFEF00Dull).bytes},
      {"NACK", [](kestu_packet* p) { return kestu_packet_add_nack(p, 100, 227); }, 8,
       ByteBuilder().u64(100).u64(227).bytes},
      {"SNAPSHOT_ACK", [](kestu_packet* p) { return kestu_packet_add_snapshot_ack(p, 9, 3); }, 10,
       ByteBuilder().u64(9).u32(3).bytes},
      {"JOIN", [](kestu_packet* p) { return kestu_packet_add_join(p, 1000); }, 11, ByteBuilder().u64(1000).bytes},
      {"PING", [](kestu_packet* p) { return kestu_packet_add_ping(p, 123456, 42); }, 12,
       ByteBuilder().u64(123456).u16(42).bytes},
      {"PING with a long round trip", [](kestu_packet* p) { return kestu_packet_add_ping(p, 1, 70000); }, 12,
       ByteBuilder().u64(1).u16(65535).bytes},
      {"BYE", [](kestu_packet* p) { return kestu_packet_add_bye(p); }, 14, {}},
      {"RESUME", [](kestu_packet* p) { return kestu_packet_add_resume(p, 77, "d", 1); }, 15,
       ByteBuilder().u64(77).u8(1).text("d").bytes},
      {"RESYNC", [](kestu_packet* p) { return kestu_packet_add_resync(p); }, 16, {}},
      {"DESYNC", [](kestu_packet* p) { return kestu_packet_add_desync(p, 1, 2, 3, "dev", 3); }, 17,
       ByteBuilder().u64(1).u64(2).u64(3).u8(3).text("dev").bytes},
      {"TRANSFER_REQUEST", [](kestu_packet* p) { return kestu_packet_add_transfer_request(p, 4); }, 19,
       ByteBuilder().u32(4).bytes},
      {"ACTION", [](kestu_packet* p) { return kestu_packet_add_action(p, 1, 2, 3); }, 26, Bytes{1, 2, 3}},
      {"DIRECTORY_QUERY", [](kestu_packet* p) { return kestu_packet_add_directory_query(p); }, 40, {}},
      {"LOGIN",
       [&](kestu_packet* p) {
         // KESTU_LOGIN_BY_NAME is written as 1 and kestu_login_create_flags(2) as 0x21. The
         // credential length goes out as a u16 and the trailing 3 as a u32, all after the same
         // leading 8 as HELLO.
         kestu_msg_login l{5, KESTU_LOGIN_BY_NAME, kestu_login_create_flags(2), credential, 3, 3};
         return kestu_packet_add_login(p, &l);
       },
       42, ByteBuilder().u32(8).u64(5).u8(1).u8(0x21).u16(3).text("Bob").u32(3).bytes},
  };
  // Each case writes into a fresh packet with token 0x0A0B. The expected bytes are built
  // independently as magic, token, type, u16 payload length and payload. Comparing hex strings
  // makes a failure show the differing bytes.
  for (const Case& c : cases) {
    uint8_t buf[KESTU_PACKET_MAX_SIZE];
    kestu_packet p;
    kestu_packet_begin(&p, buf, sizeof(buf), 0x0A0B);
    ASSERT_EQ(c.add(&p), 1) << c.name;
    Bytes expected = ByteBuilder().text("KST1").u64(0x0A0B).u8(c.type).u16(c.payload.size()).raw(c.payload).bytes;
    EXPECT_EQ(ToHex(buf, p.length), ToHex(expected.data(), expected.size())) << c.name;
  }

  uint8_t buf[KESTU_PACKET_MAX_SIZE];
  kestu_packet p;
  kestu_packet_begin(&p, buf, sizeof(buf), 0);
  ASSERT_TRUE(kestu_packet_add_directory_query(&p));
  // With token 0 the whole packet is the header, type 40 (0x28) and a zero length: 15 bytes.
  EXPECT_EQ(ToHex(buf, p.length), "4b5354310000000000000000280000");
}

TEST(ClientMessages, OutOfRangeFieldsAreRefused) {
  uint8_t buf[KESTU_PACKET_MAX_SIZE];
  kestu_packet p;
  kestu_packet_begin(&p, buf, sizeof(buf), 0);
  std::string device(65, 'd');
  kestu_msg_hello h{1, 1, device.data(), 65, false, 0};
  // A 65-byte device is refused and 64 is accepted. RESUME and DESYNC below refuse the same 65
  // bytes.
  EXPECT_EQ(kestu_packet_add_hello(&p, &h), 0);
  h.device_length = 64;
  EXPECT_EQ(kestu_packet_add_hello(&p, &h), 1);
  kestu_packet_begin(&p, buf, sizeof(buf), 0);
  EXPECT_EQ(kestu_packet_add_resume(&p, 1, device.data(), 65), 0);
  EXPECT_EQ(kestu_packet_add_desync(&p, 1, 2, 3, device.data(), 65), 0);
  kestu_msg_input in[5] = {};
  // An input count of 0 or 5 is refused.
  EXPECT_EQ(kestu_packet_add_inputs(&p, in, 0), 0);
  EXPECT_EQ(kestu_packet_add_inputs(&p, in, 5), 0);
  std::vector<uint8_t> credential(513, 'c');
  kestu_msg_login l{1, 1, 0, credential.data(), 513, 1};
  // A 513-byte credential is refused and 512 is accepted.
  EXPECT_EQ(kestu_packet_add_login(&p, &l), 0);
  l.credential_length = 512;
  EXPECT_EQ(kestu_packet_add_login(&p, &l), 1);
  // Only the 512-byte LOGIN landed since the restart. The length is 12 header + 3 head + u32 + u64
  // + two bytes + u16 length + credential + u32 = 547, so every refused add left the length
  // unchanged.
  EXPECT_EQ(p.length, 12u + 3 + 4 + 8 + 1 + 1 + 2 + 512 + 4);

  uint8_t tiny[20];
  kestu_packet_begin(&p, tiny, sizeof(tiny), 0);
  EXPECT_EQ(kestu_packet_add_join(&p, 1), 0) << "3 + 8 bytes do not fit in 8";
  // A refusal for lack of room also leaves just the header.
  EXPECT_EQ(p.length, 12u);
}

// What PING carries from a measured round trip: anything not a plain
// non-negative number is 0, and no float overflows the conversion.
TEST(ClientMessages, PingRoundTripFromAMeasurement) {
  const struct {
    float measured;
    uint32_t sent;
  } cases[] = {
      {0.0f, 0},         {-0.0f, 0},     {42.9f, 42},       {-3.0f, 0},     {NAN, 0},
      {65535.0f, 65535}, {1e10f, 65535}, {INFINITY, 65535}, {-INFINITY, 0},
  };
  // 42.9 becomes 42, so fractions are dropped rather than rounded.
  for (const auto& c : cases) EXPECT_EQ(kestu_ping_round_trip(c.measured), c.sent) << c.measured;
}

// Builds the 71 bytes every WELCOME needs. These are a u64 and three u32s (20 bytes), then a room
// name in a fixed 16-byte field padded with zeros. After that come a u32, a u64, three u32s, a u64
// and three single bytes.
ByteBuilder WelcomeHead() {
  ByteBuilder b;
  b.u64(0x1234).u32(17).u32(8).u32(21);
  b.text("Lobby").zeros(11).u32(2).u64(0xABCDEF).u32(400).u32(16).u32(0xFFFF);
  b.u64(9000).u8(5).u8(6).u8(60);
  return b;
}

TEST(ServerMessages, WelcomeCarriesItsOptionalTail) {
  kestu_msg_welcome w;
  ByteBuilder b = WelcomeHead();
  ASSERT_EQ(b.size(), 71u);
  // One byte short of that head, the message is refused outright.
  EXPECT_FALSE(kestu_msg_read_welcome(b.bytes.data(), 70, &w));
  ASSERT_TRUE(kestu_msg_read_welcome(b.bytes.data(), 71, &w));
  EXPECT_EQ(w.token, 0x1234u);
  EXPECT_EQ(w.player_id, 17u);
  EXPECT_EQ(w.protocol_version, 8u);
  EXPECT_EQ(w.sim_version, 21u);
  EXPECT_STREQ(w.room_name, "Lobby");
  EXPECT_EQ(w.scene_count, 2u);
  EXPECT_EQ(w.seed, 0xABCDEFu);
  EXPECT_EQ(w.box_limit, 400u);
  EXPECT_EQ(w.player_limit, 16u);
  EXPECT_EQ(w.server_tick, 9000u);
  EXPECT_EQ(w.spare[0], 5);
  EXPECT_EQ(w.spare[1], 6);
  EXPECT_EQ(w.hash_interval, 60);
  // Without a tail, has_room_index is false and server_version is an empty string.
  EXPECT_FALSE(w.has_room_index);
  EXPECT_STREQ(w.server_version, "");

  // The room tail is 10 bytes: room_index, room_count and a u16, giving 81 in all.
  b.u32(3).u32(7).u16(0xBEEF);
  ASSERT_EQ(b.size(), 81u);
  ASSERT_TRUE(kestu_msg_read_welcome(b.bytes.data(), b.size(), &w));
  EXPECT_TRUE(w.has_room_index);
  EXPECT_EQ(w.room_index, 3u);
  EXPECT_EQ(w.room_count, 7u);
  EXPECT_EQ(w.spare_u16, 0xBEEF);
  EXPECT_STREQ(w.server_version, "");

  ByteBuilder v = b;
  // The version follows the room tail as a length byte and that many characters.
  v.u8(5).text("1.2.3");
  ASSERT_TRUE(kestu_msg_read_welcome(v.bytes.data(), v.size(), &w));
  EXPECT_STREQ(w.server_version, "1.2.3");
  ByteBuilder cut = b;
  cut.u8(6).text("1.2.3");
  // A version that does not fit is dropped while the rest of the message is still accepted.
  ASSERT_TRUE(kestu_msg_read_welcome(cut.bytes.data(), cut.size(), &w));
  EXPECT_STREQ(w.server_version, "") << "a version running past the payload is not taken";
  ByteBuilder longest = b, too_long = b;
  // 47 characters is the longest version taken. 48 gives an empty string even though all 48 bytes
  // are present.
  longest.u8(47).text(std::string(47, 'v'));
  too_long.u8(48).text(std::string(48, 'v'));
  ASSERT_TRUE(kestu_msg_read_welcome(longest.bytes.data(), longest.size(), &w));
  EXPECT_EQ(std::string(w.server_version), std::string(47, 'v'));
  ASSERT_TRUE(kestu_msg_read_welcome(too_long.bytes.data(), too_long.size(), &w));
  EXPECT_STREQ(w.server_version, "");

  // A full 16-byte room name comes out whole and terminated.
  ByteBuilder named;
  // The 24 zero bytes stand for scene_count, seed, box_limit, player_limit and the u32 after them,
  // keeping the total at 71. The name field holds no zero byte, yet the reader returns it
  // terminated.
  named.u64(1).u32(1).u32(8).u32(21).text("ABCDEFGHIJKLMNOP").zeros(24).u64(0).u8(0).u8(0).u8(0);
  ASSERT_TRUE(kestu_msg_read_welcome(named.bytes.data(), named.size(), &w));
  EXPECT_STREQ(w.room_name, "ABCDEFGHIJKLMNOP");
}

TEST(ServerMessages, FixedLayoutsAreReadAndShortOnesRefused) {
  uint8_t reason = 0;
  // An empty REFUSE payload is refused. One byte is the whole reason.
  EXPECT_FALSE(kestu_msg_read_refuse(nullptr, 0, &reason));
  uint8_t three = 3;
  ASSERT_TRUE(kestu_msg_read_refuse(&three, 1, &reason));
  EXPECT_EQ(reason, 3);

  Bytes hash = ByteBuilder().u64(120).u64(0x0123456789ABCDEFull).bytes;
  kestu_msg_hash h;
  // HASH is exactly a u64 tick and a u64 room hash, 16 bytes.
  EXPECT_FALSE(kestu_msg_read_hash(hash.data(), 15, &h));
  ASSERT_TRUE(kestu_msg_read_hash(hash.data(), 16, &h));
  EXPECT_EQ(h.tick, 120u);
  EXPECT_EQ(h.room_hash, 0x0123456789ABCDEFull);

  Bytes snap = ByteBuilder().u64(300).u32(5000).u32(2).u32(5).text("data").bytes;
  kestu_msg_snapshot s;
  // SNAPSHOT needs a 20-byte head of a u64 and three u32s. Whatever follows is the chunk data,
  // here 4 bytes.
  EXPECT_FALSE(kestu_msg_read_snapshot(snap.data(), 19, &s));
  ASSERT_TRUE(kestu_msg_read_snapshot(snap.data(), snap.size(), &s));
  EXPECT_EQ(s.snapshot_id, 300u);
  EXPECT_EQ(s.total_bytes, 5000u);
  EXPECT_EQ(s.chunk_index, 2u);
  EXPECT_EQ(s.chunk_count, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data), s.data_length), "data");

  Bytes pong = ByteBuilder().u64(777).u64(4242).u32(3).bytes;
  kestu_msg_pong p;
  EXPECT_FALSE(kestu_msg_read_pong(pong.data(), 15, &p));
  // PONG needs 16 bytes. has_late_inputs is set only when a further 4 bytes are in the payload, as
  // at length 20.
  ASSERT_TRUE(kestu_msg_read_pong(pong.data(), 16, &p));
  EXPECT_EQ(p.client_time_ms, 777u);
  EXPECT_EQ(p.server_tick, 4242u);
  EXPECT_FALSE(p.has_late_inputs);
  ASSERT_TRUE(kestu_msg_read_pong(pong.data(), 20, &p));
  EXPECT_TRUE(p.has_late_inputs);
  EXPECT_EQ(p.late_inputs, 3u);

  bool has_reason = true;
  // KICK accepts an empty payload and clears has_reason. A single byte sets it and becomes the
  // reason.
  ASSERT_TRUE(kestu_msg_read_kick(nullptr, 0, &has_reason, &reason));
  EXPECT_FALSE(has_reason);
  ASSERT_TRUE(kestu_msg_read_kick(&three, 1, &has_reason, &reason));
  EXPECT_TRUE(has_reason);
  EXPECT_EQ(reason, 3);

  Bytes transfer = ByteBuilder().u32(4).u16(0xAAAA).u64(0x99).bytes;
  kestu_msg_transfer t;
  // TRANSFER is 14 bytes: the room id, a u16 that is not checked here, and the u64 token.
  EXPECT_FALSE(kestu_msg_read_transfer(transfer.data(), 13, &t));
  ASSERT_TRUE(kestu_msg_read_transfer(transfer.data(), 14, &t));
  EXPECT_EQ(t.room_id, 4u);
  EXPECT_EQ(t.transfer_token, 0x99u);

  Bytes denied = ByteBuilder().u32(4).u8(2).bytes;
  kestu_msg_transfer_denied d;
  EXPECT_FALSE(kestu_msg_read_transfer_denied(denied.data(), 4, &d));
  ASSERT_TRUE(kestu_msg_read_transfer_denied(denied.data(), 5, &d));
  EXPECT_EQ(d.room_id, 4u);
  EXPECT_EQ(d.reason, 2);

  // EVENT is 19 bytes. The last two u32s are the IEEE-754 bit patterns of 1.5 and -2.0, read back
  // as the floats x and y.
  Bytes event = ByteBuilder().u8(3).u32(99).u32(12).u16(250).u32(0x3FC00000).u32(0xC0000000).bytes;
  kestu_msg_event e;
  EXPECT_FALSE(kestu_msg_read_event(event.data(), 18, &e));
  ASSERT_TRUE(kestu_msg_read_event(event.data(), 19, &e));
  EXPECT_EQ(e.kind, 3);
  EXPECT_EQ(e.value, 99u);
  EXPECT_EQ(e.subject, 12u);
  EXPECT_EQ(e.amount, 250);
  EXPECT_EQ(e.x, 1.5f);
  EXPECT_EQ(e.y, -2.0f);
}

TEST(ServerMessages, ListsStopAtCutOrOverlongEntries) {
  kestu_msg_name names[8];
  // Entries are a u32 id, a length byte and the name. The count byte says 4, but the return is the
  // number of entries actually read.
  Bytes list = ByteBuilder()
                   .u8(4)
                   .u32(1)
                   .u8(3)
                   .text("Ann")
                   .u32(2)
                   .u8(0)
                   .u32(3)
                   .u8(17)
                   .text(std::string(17, 'x'))
                   .u32(4)
                   .u8(3)
                   .text("Bob")
                   .bytes;
  ASSERT_EQ(kestu_msg_read_names(list.data(), list.size(), names, 8), 2) << "stops at the 17-byte name";
  EXPECT_EQ(names[0].player_id, 1u);
  EXPECT_STREQ(names[0].name, "Ann");
  EXPECT_EQ(names[1].player_id, 2u);
  // A zero-length name is a valid entry and reads as an empty string.
  EXPECT_STREQ(names[1].name, "");
  // The second entry claims 5 name bytes but has only 2, so only Ann is read.
  Bytes cut = ByteBuilder().u8(2).u32(1).u8(3).text("Ann").u32(2).u8(5).text("Bo").bytes;
  EXPECT_EQ(kestu_msg_read_names(cut.data(), cut.size(), names, 8), 1);
  EXPECT_EQ(kestu_msg_read_names(list.data(), list.size(), names, 1), 1) << "capacity bounds the count";
  // An empty payload has no count byte and gives -1. A list whose first entry is cut gives 0
  // instead.
  EXPECT_EQ(kestu_msg_read_names(list.data(), 0, names, 8), -1);

  kestu_msg_other others[4];
  // Each entry is 13 bytes: a u32 id, three u16s and three bytes. The trailing 6 bytes are too
  // short for a second entry, so the declared count of 3 is not reached.
  Bytes o = ByteBuilder().u8(3).u32(7).u16(80).u16(100).u16(5).u8(2).u8(9).u8(8).u32(8).u16(1).bytes;
  ASSERT_EQ(kestu_msg_read_others(o.data(), o.size(), others, 4), 1) << "fewer than 13 bytes remain";
  EXPECT_EQ(others[0].player_id, 7u);
  EXPECT_EQ(others[0].health, 80);
  EXPECT_EQ(others[0].health_max, 100);
  EXPECT_EQ(others[0].monster_kind, 2);
  EXPECT_EQ(kestu_msg_read_others(o.data(), 0, others, 4), -1);
}

// Each list's last entry at exactly its size is read, and one byte short of it
// is not: a short entry taken whole reads past the payload as a phantom player.
TEST(ServerMessages, ListEntriesAtExactlyTheirSizeAreReadAndOneShortAreNot) {
  kestu_msg_name names[4];
  // One count byte, then 7 bytes for id 1, length 2 and "Al", then 5 for id 9 with an empty name:
  // 13 in all.
  ByteBuilder two_names = ByteBuilder().u8(2).u32(1).u8(2).text("Al").u32(9).u8(0);
  ASSERT_EQ(two_names.size(), 13u) << "the second entry is the bare 5 bytes of id and length";
  EXPECT_EQ(kestu_msg_read_names(two_names.bytes.data(), 13, names, 4), 2);
  EXPECT_EQ(names[1].player_id, 9u);
  EXPECT_EQ(kestu_msg_read_names(two_names.bytes.data(), 12, names, 4), 1) << "4 bytes left: no length byte";
  // 1 + 4 + 1 + 16 = 22 bytes, the longest name ending exactly at the payload's end. One byte less
  // leaves no entry and returns 0.
  ByteBuilder full_name = ByteBuilder().u8(1).u32(3).u8(16).text(std::string(16, 'n'));
  ASSERT_EQ(kestu_msg_read_names(full_name.bytes.data(), full_name.size(), names, 4), 1);
  EXPECT_EQ(std::string(names[0].name), std::string(16, 'n')) << "a name ending at the payload's end";
  EXPECT_EQ(kestu_msg_read_names(full_name.bytes.data(), full_name.size() - 1, names, 4), 0);

  kestu_msg_other others[4];
  ByteBuilder two = ByteBuilder().u8(2);
  // Each entry is 13 bytes, so two entries plus the count byte make 27.
  for (uint32_t id : {7u, 8u}) two.u32(id).u16(80).u16(100).u16(0).u8(1).u8(0).u8(0);
  ASSERT_EQ(two.size(), 27u);
  ASSERT_EQ(kestu_msg_read_others(two.bytes.data(), 27, others, 4), 2) << "the second entry ends at the payload's end";
  EXPECT_EQ(others[1].player_id, 8u);
  EXPECT_EQ(kestu_msg_read_others(two.bytes.data(), 26, others, 4), 1) << "12 bytes left are no entry";
}

// Builds the 63 bytes of a STATUS before its items. These are three bytes, a u16 level, three u64
// experience values and a u16, then eight u16 attributes and six more u16s. Last come three item
// bytes and the item count passed in.
ByteBuilder StatusHead(uint8_t items) {
  ByteBuilder b;
  b.u8(9).u8(2).u8(1).u16(12).u64(5000).u64(4000).u64(6000).u16(3);
  for (int i = 0; i < 8; ++i) b.u16(10 + i);
  b.u16(90).u16(100).u16(40).u16(50).u16(20).u16(30).u8(4).u8(5).u8(6).u8(items);
  return b;
}

TEST(ServerMessages, StatusCarriesUpToSixteenItems) {
  kestu_msg_status s;
  ByteBuilder none = StatusHead(0);
  ASSERT_EQ(none.size(), 63u);
  EXPECT_FALSE(kestu_msg_read_status(none.bytes.data(), 62, &s));
  ASSERT_TRUE(kestu_msg_read_status(none.bytes.data(), 63, &s));
  EXPECT_EQ(s.action_echo, 9);
  EXPECT_EQ(s.vocation, 2);
  EXPECT_EQ(s.fighting, 1);
  EXPECT_EQ(s.level, 12);
  EXPECT_EQ(s.experience, 5000u);
  EXPECT_EQ(s.level_start_experience, 4000u);
  EXPECT_EQ(s.next_level_experience, 6000u);
  EXPECT_EQ(s.attribute_points, 3);
  EXPECT_EQ(s.attributes[0], 10);
  EXPECT_EQ(s.attributes[7], 17);
  EXPECT_EQ(s.hp, 90);
  EXPECT_EQ(s.ma_max, 30);
  EXPECT_EQ(s.attack_item, 4);
  EXPECT_EQ(s.defence_item, 5);
  EXPECT_EQ(s.backpack_slots, 6);
  EXPECT_EQ(s.item_count, 0);

  ByteBuilder full = StatusHead(16);
  for (int i = 0; i < 16; ++i) full.u8(100 + i);
  ASSERT_TRUE(kestu_msg_read_status(full.bytes.data(), full.size(), &s));
  EXPECT_EQ(s.item_count, 16);
  EXPECT_EQ(s.items[15], 115);
  // A count of 17 is refused even though all 17 item bytes are present, so 16 is the most
  // accepted.
  ByteBuilder over = StatusHead(17);
  for (int i = 0; i < 17; ++i) over.u8(1);
  s.level = 77;
  EXPECT_FALSE(kestu_msg_read_status(over.bytes.data(), over.size(), &s));
  EXPECT_EQ(s.level, 77) << "an ignored message changes nothing";
  ByteBuilder cut = StatusHead(3);
  cut.u8(1);
  // A count of 3 with one item byte is refused, because every declared item must be in the
  // payload.
  EXPECT_FALSE(kestu_msg_read_status(cut.bytes.data(), cut.size(), &s));
}

TEST(ServerMessages, LoginResultDetailsNeedCodeZeroAndThirtyBytes) {
  kestu_msg_login_result r;
  // LOGIN_RESULT needs 9 bytes, a u64 nonce and a code byte. Code 1 carries no details.
  Bytes busy = ByteBuilder().u64(55).u8(1).bytes;
  EXPECT_FALSE(kestu_msg_read_login_result(busy.data(), 8, &r));
  ASSERT_TRUE(kestu_msg_read_login_result(busy.data(), 9, &r));
  EXPECT_EQ(r.nonce, 55u);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.has_details);

  // Details after code 0 are a u64 character id, a u64 transfer token, a u32 room id and a
  // length-prefixed name. That is 9 + 8 + 8 + 4 + 1 = 30 bytes before the name's characters.
  Bytes ok = ByteBuilder().u64(55).u8(0).u64(1001).u64(0x7777).u32(3).u8(4).text("Hero").bytes;
  ASSERT_TRUE(kestu_msg_read_login_result(ok.data(), ok.size(), &r));
  EXPECT_TRUE(r.has_details);
  EXPECT_EQ(r.character_id, 1001u);
  EXPECT_EQ(r.transfer_token, 0x7777u);
  EXPECT_EQ(r.room_id, 3u);
  EXPECT_STREQ(r.name, "Hero");
  // At 29 bytes the length byte is missing and has_details stays false. At 30 the details are
  // taken, but the 4 name bytes are absent, so the name is empty.
  ASSERT_TRUE(kestu_msg_read_login_result(ok.data(), 29, &r));
  EXPECT_FALSE(r.has_details);
  ASSERT_TRUE(kestu_msg_read_login_result(ok.data(), 30, &r));
  EXPECT_TRUE(r.has_details);
  EXPECT_STREQ(r.name, "") << "the name runs past the payload";
  Bytes overlong = ByteBuilder().u64(55).u8(0).u64(1).u64(2).u32(3).u8(17).text(std::string(17, 'n')).bytes;
  // A 17-byte name is dropped as a name only, and the message is still accepted with an empty
  // name.
  ASSERT_TRUE(kestu_msg_read_login_result(overlong.data(), overlong.size(), &r));
  EXPECT_STREQ(r.name, "");
}

}  // namespace
