// The test server's codec against the message tables and the packing rules:
// golden bytes written out by hand, and each side's writer read by the other
// side's independent reader.
#include <gtest/gtest.h>

#include <random>

#include "net/kestu_net.h"
#include "tests/testserver/wire.h"

namespace {

using testserver::Bytes;
using testserver::Writer;

// Builds a zeroed record for the tick, with the inputs and events copied in the order given; each
// count ends equal to its vector's size.
kestu_record Record(uint64_t tick, std::vector<kestu_input> inputs, std::vector<kestu_event> events = {}) {
  kestu_record r{};
  r.tick = tick;
  for (const kestu_input& in : inputs) r.inputs[r.input_count++] = in;
  for (const kestu_event& e : events) r.events[r.event_count++] = e;
  return r;
}

// Copies the bytes from offset from to the end, so a check can look at only what the latest add
// appended; from must not exceed all.size().
Bytes Tail(const Bytes& all, size_t from) { return Bytes(all.begin() + long(from), all.end()); }

// Each writer here starts empty, so its first record is packed against no previous record; the
// second add of tick 301 repeats every input of tick 300.
TEST(TestServerPack, WritesTheGoldenBytes) {
  testserver::PackWriter pack(1149);
  ASSERT_TRUE(pack.add(Record(300, {{7, 4, 0, 0}})));
  EXPECT_EQ(pack.bytes(), (Bytes{0xAC, 0x02, 0x04, 0x01, 0x07, 0x04}));
  ASSERT_TRUE(pack.add(Record(301, {{7, 4, 0, 0}})));
  EXPECT_EQ(Tail(pack.bytes(), 6), (Bytes{0x01, 0x01})) << "an unchanged tick costs two bytes";

  // A repeated tick (301) and an earlier one (299) are both refused, and the unchanged bytes show
  // that a refused add writes nothing.
  Bytes before = pack.bytes();
  EXPECT_FALSE(pack.add(Record(301, {{7, 4, 0, 0}})));
  EXPECT_FALSE(pack.add(Record(299, {{7, 4, 0, 0}})));
  EXPECT_EQ(pack.bytes(), before);

  // A stick of -1 appears in the output as 0xFF, its two's-complement byte.
  testserver::PackWriter sticks(1149);
  ASSERT_TRUE(sticks.add(Record(1, {{2, 0x25, -1, 0}})));
  EXPECT_EQ(sticks.bytes(), (Bytes{0x01, 0x04, 0x01, 0x02, 0xA5, 0x25, 0xFF}));

  // The second record differs from the first only in the third player's buttons (0 to 1); mark is
  // the size after the first record, so Tail isolates the second record's bytes.
  testserver::PackWriter third(1149);
  ASSERT_TRUE(third.add(Record(10, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}})));
  size_t mark = third.bytes().size();
  ASSERT_TRUE(third.add(Record(11, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 0}})));
  EXPECT_EQ(Tail(third.bytes(), mark), (Bytes{0x01, 0x02, 0x04, 0x01})) << "form 2, bitmap 0x04, one value";

  // An event whose values are all zero, in a record with no inputs, is still packed with its kind.
  testserver::PackWriter zero(1149);
  kestu_event empty{};
  empty.kind = 3;
  ASSERT_TRUE(zero.add(Record(5, {}, {empty})));
  EXPECT_EQ(zero.bytes(), (Bytes{0x05, 0x0C, 0x00, 0x01, 0x03, 0x00, 0x00})) << "kind and two mask bytes";
}

// 129 inputs, and then 65 events, are each over the record's limits; the record has tick 1, so
// tick order is not the cause.
TEST(TestServerPack, RefusesOversizedRecordsAndFullBuffers) {
  kestu_record big{};
  big.tick = 1;
  big.input_count = 129;
  testserver::PackWriter pack(1149);
  EXPECT_FALSE(pack.add(big));
  big.input_count = 0;
  big.event_count = 65;
  EXPECT_FALSE(pack.add(big));
  // Capacity 5 is one byte short of the six bytes the golden check shows the tick-300 record
  // takes, so the add fails and leaves the buffer empty.
  testserver::PackWriter small(5);
  EXPECT_FALSE(small.add(Record(300, {{7, 4, 0, 0}})));
  EXPECT_TRUE(small.bytes().empty());
}

// Random runs of records packed by the server and unpacked by the library's
// reader come back whole: the two readings of the packing rules agree.
TEST(TestServerPack, LibraryReaderUnpacksWhatTheServerPacks) {
  // The fixed seed makes each of the 50 runs the same on every execution.
  std::mt19937 rng(7);
  for (int run = 0; run < 50; ++run) {
    testserver::PackWriter pack(1149);
    std::vector<kestu_record> written;
    // Ticks start below 100000 and step by 1 to 3, so they always increase, as add requires.
    uint64_t tick = rng() % 100000;
    for (int i = 0; i < 12; ++i) {
      kestu_record r{};
      r.tick = tick;
      tick += 1 + rng() % 3;
      // After the first record, two draws in three keep the previous player count; otherwise the
      // count is drawn from 0 to 5.
      int players = i > 0 && rng() % 3 != 0 ? written.back().input_count : int(rng() % 6);
      for (int p = 0; p < players; ++p) {
        // Three draws in four reuse the previous record's id at the same position; otherwise p*3
        // plus 0..2 is used, which keeps freshly drawn ids distinct, e.g. p=1 gives 3..5 and p=2
        // gives 6..8.
        uint32_t id = i > 0 && p < written.back().input_count && rng() % 4 != 0 ? written.back().inputs[p].player
                                                                                : uint32_t(p) * 3 + uint32_t(rng() % 3);
        // Buttons are nonzero about one draw in three, stick_x one in three and stick_y one in
        // five, so most fields are zero or unchanged from the previous tick.
        r.inputs[r.input_count++] = kestu_input{id, uint8_t(rng() % 3 == 0 ? rng() : 0), int8_t(rng() % 3 ? 0 : rng()),
                                                int8_t(rng() % 5 ? 0 : rng())};
      }
      // Normalizing happens before the record is both packed and kept, so the comparison below is
      // against the normalized form.
      kestu_record_normalize(&r);
      // Zero to two events of kind 1..9 are added, each value zero on half the draws.
      for (int e = int(rng() % 3); e > 0; --e) {
        kestu_event& ev = r.events[r.event_count++];
        ev = kestu_event{};
        ev.kind = uint8_t(1 + rng() % 9);
        for (uint32_t& v : ev.value) v = rng() % 2 ? 0 : uint32_t(rng());
      }
      // A refused record means the 1149-byte buffer is full; only the records accepted before it
      // are expected back.
      if (!pack.add(r)) break;
      written.push_back(r);
    }
    // The library reader must return every written record in order, field by field, and then
    // report no more, with no extra record after the last.
    kestu_recpack_reader reader;
    kestu_recpack_open(&reader, pack.bytes().data(), pack.bytes().size());
    kestu_record got;
    for (const kestu_record& want : written) {
      ASSERT_TRUE(kestu_recpack_next(&reader, &got));
      ASSERT_EQ(got.tick, want.tick);
      ASSERT_EQ(got.input_count, want.input_count);
      ASSERT_EQ(got.event_count, want.event_count);
      for (int i = 0; i < want.input_count; ++i) {
        EXPECT_EQ(got.inputs[i].player, want.inputs[i].player);
        EXPECT_EQ(got.inputs[i].buttons, want.inputs[i].buttons);
        EXPECT_EQ(got.inputs[i].stick_x, want.inputs[i].stick_x);
        EXPECT_EQ(got.inputs[i].stick_y, want.inputs[i].stick_y);
      }
      for (int e = 0; e < want.event_count; ++e) {
        EXPECT_EQ(got.events[e].kind, want.events[e].kind);
        for (int k = 0; k < KESTU_EVENT_VALUES; ++k) EXPECT_EQ(got.events[e].value[k], want.events[e].value[k]);
      }
    }
    EXPECT_FALSE(kestu_recpack_next(&reader, &got));
  }
}

TEST(TestServerWire, PacketFramingFollowsTheTable) {
  // The empty payload gives 15 bytes: the magic, the token low byte first (0x08 down to 0x01), the
  // type 40, and a two-byte length of zero.
  Bytes p = testserver::packet(0x0102030405060708ull, testserver::kDirectoryQuery, {});
  EXPECT_EQ(p, (Bytes{'K', 'S', 'T', '1', 8, 7, 6, 5, 4, 3, 2, 1, 40, 0, 0}));

  uint64_t token;
  std::vector<testserver::Message> messages;
  // A bare 12-byte header with a zero token is a valid packet that holds no messages.
  Bytes header = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(testserver::read_packet(header.data(), header.size(), &token, &messages));
  EXPECT_TRUE(messages.empty());
  Bytes two = header;
  // Three messages follow: type 14 with length 0, type 12 with the two bytes AA BB, and type 16
  // claiming two bytes where only CC remains.
  for (uint8_t b : {14, 0, 0, 12, 2, 0, 0xAA, 0xBB, 16, 2, 0, 0xCC}) two.push_back(b);
  ASSERT_TRUE(testserver::read_packet(two.data(), two.size(), &token, &messages));
  ASSERT_EQ(messages.size(), 2u) << "the third claims one byte more than is left";
  EXPECT_EQ(messages[0].type, testserver::kBye);
  EXPECT_EQ(messages[1].length, 2u);
  Bytes other = header;
  // Changing the magic's fourth byte to '2' makes it a different magic.
  other[3] = '2';
  EXPECT_FALSE(testserver::read_packet(other.data(), other.size(), &token, &messages));
  // Eleven bytes are one short of the 12-byte header.
  EXPECT_FALSE(testserver::read_packet(header.data(), 11, &token, &messages));
}

TEST(TestServerWire, ServerMessagesReadBackThroughTheLibrary) {
  testserver::Welcome w{};
  w.token = 0x1122334455667788ull;
  w.player = 9;
  w.room_name = "pile";
  w.scene_count = 40;
  w.seed = 3;
  w.server_tick = 1234;
  w.hash_interval = 60;
  w.room_index = 2;
  w.room_count = 5;
  w.server_version = "kestu testserver 1";
  Bytes welcome = testserver::welcome(w);
  // 81 bytes come before the version, then one more byte, then the version text itself.
  ASSERT_EQ(welcome.size(), 81u + 1 + w.server_version.size());
  kestu_msg_welcome rw;
  ASSERT_TRUE(kestu_msg_read_welcome(welcome.data(), welcome.size(), &rw));
  EXPECT_EQ(rw.token, w.token);
  EXPECT_EQ(rw.player_id, 9u);
  EXPECT_EQ(rw.protocol_version, 8u);
  EXPECT_EQ(rw.sim_version, 21u);
  EXPECT_STREQ(rw.room_name, "pile");
  EXPECT_EQ(rw.scene_count, 40u);
  EXPECT_EQ(rw.server_tick, 1234u);
  EXPECT_EQ(rw.hash_interval, 60);
  EXPECT_TRUE(rw.has_room_index);
  EXPECT_EQ(rw.room_index, 2u);
  EXPECT_EQ(rw.room_count, 5u);
  EXPECT_STREQ(rw.server_version, "kestu testserver 1");
  // The longest version a client reads goes whole; a longer one is cut to it.
  for (size_t length : {KESTU_SERVER_VERSION_MAX, KESTU_SERVER_VERSION_MAX + 1}) {
    w.server_version = std::string(length, 'v');
    Bytes cut = testserver::welcome(w);
    ASSERT_TRUE(kestu_msg_read_welcome(cut.data(), cut.size(), &rw)) << length;
    EXPECT_EQ(std::string(rw.server_version), std::string(KESTU_SERVER_VERSION_MAX, 'v')) << length;
  }

  // The first ten bytes of the welcome serve as arbitrary chunk data; 30 bytes is a 20-byte fixed
  // part plus those ten.
  Bytes snap = testserver::snapshot(77, 5000, 2, 5, welcome.data(), 10);
  ASSERT_EQ(snap.size(), 30u);
  kestu_msg_snapshot rs;
  ASSERT_TRUE(kestu_msg_read_snapshot(snap.data(), snap.size(), &rs));
  EXPECT_EQ(rs.snapshot_id, 77u);
  EXPECT_EQ(rs.total_bytes, 5000u);
  EXPECT_EQ(rs.chunk_index, 2u);
  EXPECT_EQ(rs.chunk_count, 5u);
  EXPECT_EQ(rs.data_length, 10u);

  // 20 bytes is the echoed time (8), the server tick (8) and the late-input count (4);
  // has_late_inputs shows the reader saw that optional count.
  Bytes pong = testserver::pong(55, 66, 3);
  EXPECT_EQ(pong.size(), 20u);
  kestu_msg_pong rp;
  ASSERT_TRUE(kestu_msg_read_pong(pong.data(), pong.size(), &rp));
  EXPECT_EQ(rp.client_time_ms, 55u);
  EXPECT_EQ(rp.server_tick, 66u);
  EXPECT_TRUE(rp.has_late_inputs);
  EXPECT_EQ(rp.late_inputs, 3u);

  Bytes transfer = testserver::transfer(2, 0xABCDEFull);
  EXPECT_EQ(transfer.size(), 14u);
  kestu_msg_transfer rt;
  ASSERT_TRUE(kestu_msg_read_transfer(transfer.data(), transfer.size(), &rt));
  EXPECT_EQ(rt.room_id, 2u);
  EXPECT_EQ(rt.transfer_token, 0xABCDEFull);

  Bytes denied = testserver::transfer_denied(4, 7);
  kestu_msg_transfer_denied rd;
  ASSERT_TRUE(kestu_msg_read_transfer_denied(denied.data(), denied.size(), &rd));
  EXPECT_EQ(rd.reason, 7);

  testserver::Status st{};
  st.echo = 5;
  st.level = 3;
  st.points = 4;
  st.attributes[7] = 99;
  st.ma_max = 40;
  st.items = {1, 2, 3};
  Bytes status = testserver::status(st);
  // 63 fixed bytes plus one byte for each item, three here.
  EXPECT_EQ(status.size(), 63u + 3);
  kestu_msg_status rst;
  ASSERT_TRUE(kestu_msg_read_status(status.data(), status.size(), &rst));
  EXPECT_EQ(rst.action_echo, 5);
  EXPECT_EQ(rst.level, 3);
  EXPECT_EQ(rst.attribute_points, 4);
  EXPECT_EQ(rst.attributes[7], 99);
  EXPECT_EQ(rst.ma_max, 40);
  ASSERT_EQ(rst.item_count, 3);
  EXPECT_EQ(rst.items[2], 3);

  testserver::LoginResult lr{};
  lr.nonce = 0x55;
  lr.code = 0;
  lr.character_id = 1000;
  lr.transfer_token = 0x77;
  lr.room = 1;
  lr.name = "Tester";
  Bytes login = testserver::login_result(lr);
  // A result with code 0 carries its details: 30 bytes plus the six bytes of "Tester".
  EXPECT_EQ(login.size(), 30u + 6);
  kestu_msg_login_result rl;
  ASSERT_TRUE(kestu_msg_read_login_result(login.data(), login.size(), &rl));
  EXPECT_TRUE(rl.has_details);
  EXPECT_EQ(rl.transfer_token, 0x77u);
  EXPECT_STREQ(rl.name, "Tester");
  lr.code = 1;
  // With code 1 only 9 bytes remain, the 8-byte nonce and the code, so the details are left out.
  EXPECT_EQ(testserver::login_result(lr).size(), 9u);

  // Fifty four-letter rooms are offered; the writer stops at 45, and the message stays within
  // kPayloadMax (1149).
  std::vector<testserver::Room> rooms(50, testserver::Room{1, 0, "room"});
  Bytes dir = testserver::directory(rooms);
  kestu_directory_entry entries[64];
  EXPECT_EQ(kestu_directory_parse(dir.data(), dir.size(), entries, 64), 45) << "as many as fit one message";
  EXPECT_LE(dir.size(), testserver::kPayloadMax);
}

TEST(TestServerWire, ClientMessagesFromTheTablesAndFromTheLibrary) {
  // HELLO written by hand from the table, with and without a transfer token.
  Bytes hello = Writer().u32(8).u32(21).u64(0x33).u32(2).u8(3).raw("dev", 3).bytes;
  // The fields are in table order: protocol, sim, nonce, room, then a device length byte of 3 and
  // the text "dev".
  testserver::Hello h;
  ASSERT_TRUE(testserver::read_hello(hello.data(), hello.size(), &h));
  EXPECT_EQ(h.nonce, 0x33u);
  EXPECT_EQ(h.room, 2u);
  EXPECT_EQ(h.device, "dev");
  EXPECT_FALSE(h.has_transfer_token);
  // Appending a u64 to the same bytes adds the optional transfer token.
  Bytes with_token = Writer{hello}.u64(0x99).bytes;
  ASSERT_TRUE(testserver::read_hello(with_token.data(), with_token.size(), &h));
  EXPECT_TRUE(h.has_transfer_token);
  EXPECT_EQ(h.transfer_token, 0x99u);
  // Dropping the last byte leaves two bytes where the length byte promises three.
  EXPECT_FALSE(testserver::read_hello(hello.data(), hello.size() - 1, &h)) << "device text cut short";

  // The library's writers, read by the server.
  uint8_t buffer[1164];
  kestu_packet p;
  uint64_t token;
  std::vector<testserver::Message> m;
  // Each call starts a fresh packet in buffer with token 5, adds one message through the library
  // and reads the packet back with the server's reader; the returned payload points into buffer,
  // which the next call overwrites, so each message is read before the next call. An empty read
  // returns a zeroed message, so the caller's reader fails instead of indexing m.
  auto one = [&](auto add) {
    kestu_packet_begin(&p, buffer, sizeof(buffer), 5);
    EXPECT_TRUE(add());
    EXPECT_TRUE(testserver::read_packet(buffer, p.length, &token, &m));
    EXPECT_EQ(m.size(), 1u);
    return m.empty() ? testserver::Message{} : m[0];
  };

  kestu_msg_login login{};
  login.nonce = 0x1234;
  login.kind = 1;
  login.flags = 0x31;
  // The credential is the six letters, without the literal's terminating NUL.
  login.credential = reinterpret_cast<const uint8_t*>("Tester");
  login.credential_length = 6;
  login.room_id = 1;
  testserver::Message lm = one([&] { return kestu_packet_add_login(&p, &login); });
  testserver::Login l;
  ASSERT_TRUE(testserver::read_login(lm.payload, lm.length, &l));
  EXPECT_EQ(l.protocol, 8u);
  EXPECT_EQ(l.nonce, 0x1234u);
  EXPECT_EQ(l.flags, 0x31);
  EXPECT_EQ(l.credential, "Tester");
  EXPECT_EQ(l.room, 1u);

  // The longest credential a LOGIN carries.
  const std::string longest(512, 'c');
  // longest outlives each use of login, whose credential points into it.
  login.credential = reinterpret_cast<const uint8_t*>(longest.data());
  login.credential_length = longest.size();
  testserver::Message longest_login = one([&] { return kestu_packet_add_login(&p, &login); });
  ASSERT_TRUE(testserver::read_login(longest_login.payload, longest_login.length, &l));
  EXPECT_EQ(l.credential, longest);

  // Four inputs, as many as INPUTS carries.
  kestu_msg_input inputs[4] = {{40, 3, -5, 0}, {41, 0x80, 0, 7}, {42, 0, 0, 0}, {43, 1, 1, 1}};
  testserver::Message im = one([&] { return kestu_packet_add_inputs(&p, inputs, 4); });
  std::vector<testserver::Input> got;
  ASSERT_TRUE(testserver::read_inputs(im.payload, im.length, &got));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3].tick, 43u);
  EXPECT_EQ(got[0].stick_x, -5);
  EXPECT_EQ(got[1].tick, 41u);
  EXPECT_EQ(got[1].buttons, 0x80);

  testserver::Message dm = one([&] { return kestu_packet_add_desync(&p, 60, 1, 2, "dev", 3); });
  testserver::Desync d;
  ASSERT_TRUE(testserver::read_desync(dm.payload, dm.length, &d));
  EXPECT_EQ(d.tick, 60u);
  EXPECT_EQ(d.server, 2u);
  EXPECT_EQ(d.device, "dev");

  testserver::Message rm = one([&] { return kestu_packet_add_resume(&p, 77, "x", 1); });
  testserver::Resume r;
  ASSERT_TRUE(testserver::read_resume(rm.payload, rm.length, &r));
  EXPECT_EQ(r.tick, 77u);

  // An RTT of 70000 does not fit in 16 bits; the library writes 65535, the largest value that
  // does.
  testserver::Message pm = one([&] { return kestu_packet_add_ping(&p, 1000, 70000); });
  testserver::Ping ping;
  ASSERT_TRUE(testserver::read_ping(pm.payload, pm.length, &ping));
  EXPECT_EQ(ping.rtt, 65535);

  testserver::Message am = one([&] { return kestu_packet_add_snapshot_ack(&p, 9, 3); });
  testserver::Ack ack;
  ASSERT_TRUE(testserver::read_snapshot_ack(am.payload, am.length, &ack));
  EXPECT_EQ(ack.leading, 3u);

  testserver::Message nm = one([&] { return kestu_packet_add_nack(&p, 103, 109); });
  testserver::Range range;
  ASSERT_TRUE(testserver::read_nack(nm.payload, nm.length, &range));
  EXPECT_EQ(range.last, 109u);
  // One byte short of the two tick values is refused.
  EXPECT_FALSE(testserver::read_nack(nm.payload, nm.length - 1, &range));

  // A count of 5, one more than INPUTS carries, is refused even though no input bytes follow it.
  Bytes five_inputs = Writer().u8(5).bytes;
  EXPECT_FALSE(testserver::read_inputs(five_inputs.data(), five_inputs.size(), &got));
}

TEST(TestServerWire, NameRule) {
  const std::pair<const char*, bool> cases[] = {
      {"ab", false},
      {"a_b", true},
      {"Abc-1", true},
      {"1abc", false},
      {"abcdefghijklmnopq", false},
      {"abc def", false},
      {"abcdefghijklmnop", true},
  };
  // The cases cover each bound: 2 characters is too short, 17 too long, 16 allowed, a leading
  // digit refused, and a space refused.
  for (const auto& [name, valid] : cases) EXPECT_EQ(testserver::name_valid(name), valid) << name;
}

}  // namespace
