// The net client's session on a fake clock against a scripted peer: states,
// login, WELCOME, refusals and kicks, snapshot assembly, resuming, starting
// over, transfers, the relay and closing under impairment.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "platform/platform.h"
#include "tests/net/netclient_fixture.h"

namespace {

using kestu_test::ByteBuilder;
using kestu_test::Bytes;
using kestu_test::LoginResultPayload;
using kestu_test::ScriptedPeer;
using kestu_test::SnapshotPayload;
using kestu_test::WelcomePayload;

// Adds two helpers on top of NetClientTest: reading a nonce out of a payload the client sent, and
// driving a named login as far as CONNECTING.
class Session : public kestu_test::NetClientTest {
 protected:
  // The nonce of the LOGIN (or HELLO) the client sent last.
  uint64_t NonceOf(const Bytes& payload, size_t at) {
    // Reads eight bytes as a little-endian u64, lowest byte first: bytes 01 00 00 00 00 00 00 00
    // give 1. The payload must hold at least at + 8 bytes. Callers pass 4 for LOGIN, whose nonce
    // follows one u32, and 8 for HELLO, whose nonce follows two.
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(payload[at + size_t(i)]) << (8 * i);
    return v;
  }

  // Logged in with a name, connecting into the room the result named.
  void LoggedInAndConnecting() {
    // Exactly one LOGIN must have gone out. The result echoes its nonce, with code 0, token 0xABC
    // and room 1, and the update after it moves the client to CONNECTING.
    Make("Tester");
    std::vector<Bytes> login = ScriptedPeer::Of(Connect(), KESTU_MSG_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    peer.Send(c, KESTU_MSG_LOGIN_RESULT, LoginResultPayload(NonceOf(login[0], 4), 0, 0xABC, 1));
    After(1);
    ASSERT_EQ(Stats().state, KESTU_NET_CONNECTING);
  }
};

// The .invalid domain is reserved and never resolves. The client still comes back non-null,
// already failed with its own text, and an update sends nothing.
TEST_F(Session, AHostThatDoesNotResolveGivesAFailedClient) {
  c = kestu_netclient_create("no.such.host.invalid", 5019, 1, 1, 1, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Stats().state, KESTU_NET_FAILED);
  EXPECT_STREQ(Stats().message, "cannot resolve the server's host");
  At(100);
  EXPECT_EQ(Stats().state, KESTU_NET_FAILED);
  EXPECT_EQ(Stats().packets_out, 0u);
}

// The nonce falls back when the system's generator fails: to 1 when it gives
// out part way, to the record's address mixed with the time when it gives
// nothing; it is odd either way.
TEST_F(Session, TheNonceFallsBackWhenTheGeneratorFails) {
  // fail_after -1 leaves the generator working, 5 makes it stop part way, 0 makes it give nothing
  // at all.
  const struct {
    int64_t fail_after;
    bool from_address;
  } cases[] = {{-1, false}, {5, false}, {0, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fail_after);
    plat_random_set_failure_after(k.fail_after);
    // The time is read on both sides of Make, so the fallback's seconds can only lie in [before,
    // after].
    const uint64_t before = uint64_t(time(nullptr));
    Make();
    plat_random_set_failure_after(-1);
    const uint64_t after = uint64_t(time(nullptr));
    std::vector<Bytes> hello = ScriptedPeer::Of(Connect(), KESTU_MSG_HELLO);
    ASSERT_EQ(hello.size(), 1u);
    const uint64_t nonce = NonceOf(hello[0], 8);
    EXPECT_EQ(nonce & 1, 1u);
    // A generator that stops part way gives exactly 1, which is odd.
    if (k.fail_after > 0) {
      EXPECT_EQ(nonce, 1u);
    }
    // Rebuilds the fallback for each second the client could have read: its record's address xor t
    // * 0x9E3779B97F4A7C15, with the low bit forced on. One of them must match.
    if (k.from_address) {
      const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(c));
      bool matched = false;
      for (uint64_t t = before; t <= after; ++t) matched |= nonce == ((address ^ (t * 0x9E3779B97F4A7C15ull)) | 1);
      EXPECT_TRUE(matched);
    }
    // With a working generator, the nonce is expected to differ from the value a partial failure
    // gives.
    if (k.fail_after < 0) {
      EXPECT_NE(nonce, 1u);
    }
    // c is cleared so that the next case's Make starts from no client.
    kestu_netclient_destroy(c);
    c = nullptr;
  }
}

// The limit is inclusive: 513 bytes leave the client without a login, still in CONNECTING, while
// 512 take effect and the next update is in LOGGING_IN.
TEST_F(Session, ALoginOfMoreThan512BytesIsIgnored) {
  Make();
  std::string long_name(513, 'a');
  kestu_netclient_set_login(c, 1, 0, long_name.data(), 513);
  EXPECT_EQ(Stats().state, KESTU_NET_CONNECTING);
  kestu_netclient_set_login(c, 1, 0, long_name.data(), 512);
  At(1);
  EXPECT_EQ(Stats().state, KESTU_NET_LOGGING_IN);
}

// Before any session the header token is 0. HELLO is u32 8, u32 21, the u64 nonce, u32 room 1,
// then the name "scripted test" prefixed by its length, 13.
TEST_F(Session, HelloCarriesTheTableFieldsAndRepeatsEvery200Ms) {
  Make();
  std::vector<kestu_test::SentMessage> sent = Connect();
  std::vector<Bytes> hello = ScriptedPeer::Of(sent, KESTU_MSG_HELLO);
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_EQ(sent[0].token, 0u);
  uint64_t nonce = NonceOf(hello[0], 8);
  EXPECT_EQ(nonce & 1, 1u) << "the nonce is odd";
  Bytes expected = ByteBuilder().u32(8).u32(21).u64(nonce).u32(1).u8(13).text("scripted test").bytes;
  EXPECT_EQ(hello[0], expected);
  // The resend is not due 200 ms after the first HELLO, but it is 1 ms later, so more than 200 ms
  // must have passed.
  After(200);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_HELLO).empty());
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_HELLO).size(), 1u);
}

// The relay's port is the scripted peer's, where nothing accepts TCP. UDP goes unanswered too.
TEST_F(Session, LoginWithoutAnyAnswerTriesTheRelayThenFailsAfterTenSeconds) {
  Make("Tester");
  kestu_netclient_set_tcp(c, peer.port(), true, false);
  testing::internal::CaptureStdout();
  // Updates every 10 ms up to 1990 ms stay on UDP. At 2002 the client has switched and printed its
  // one line.
  for (int64_t t = 1; t <= 1990; t += 10) At(t);
  EXPECT_FALSE(kestu_netclient_is_tcp(c));
  At(2002);
  EXPECT_TRUE(kestu_netclient_is_tcp(c));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "no UDP answer for 2 s: falling back to TCP via the relay on port " + std::to_string(peer.port()) + "\n");
  // The ten-second limit on logging in ends between 10001 and 10002. Because every relay
  // connection was refused, the message blames the port, and relay_closed stays 0.
  At(10001);
  EXPECT_EQ(Stats().state, KESTU_NET_LOGGING_IN);
  At(10002);
  EXPECT_EQ(Stats().state, KESTU_NET_FAILED);
  EXPECT_STREQ(Stats().message, "nothing answers on the relay's port") << "what the wait saw, and no key to blame";
  EXPECT_EQ(Stats().login_result, 100);
  EXPECT_EQ(Stats().relay_closed, 0) << "nothing listens on the relay's port: it refused, it closed nothing";
}

TEST_F(Session, LoginResultsMoveTheSession) {
  struct Case {
    uint8_t code;
    bool right_nonce;
    uint32_t state;
    const char* message;
  };
  // A wrong nonce (nonce + 2) is ignored, and code 1 keeps the client logging in. Code 2 has its
  // own text, and any other code, such as 9, gives the generic one.
  const Case cases[] = {
      {0, true, KESTU_NET_CONNECTING, nullptr},    {0, false, KESTU_NET_LOGGING_IN, nullptr},
      {1, true, KESTU_NET_LOGGING_IN, nullptr},    {2, true, KESTU_NET_FAILED, "no character with this name"},
      {9, true, KESTU_NET_FAILED, "login failed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.code));
    kestu_netclient_destroy(c);
    Make("Tester", 0x31);
    std::vector<Bytes> login = ScriptedPeer::Of(Connect(), KESTU_MSG_LOGIN);
    ASSERT_EQ(login.size(), 1u);
    uint64_t nonce = NonceOf(login[0], 4);
    // LOGIN is u32 8, the u64 nonce, u8 1, the flags byte 0x31 passed to Make, the name prefixed
    // by its u16 length 6, then u32 1.
    Bytes expected = ByteBuilder().u32(8).u64(nonce).u8(1).u8(0x31).u16(6).text("Tester").u32(1).bytes;
    EXPECT_EQ(login[0], expected);
    // The result names token 0xABC and room 2, and only the right nonce is heard.
    peer.Send(c, KESTU_MSG_LOGIN_RESULT, LoginResultPayload(k.right_nonce ? nonce : nonce + 2, k.code, 0xABC, 2));
    After(1);
    EXPECT_EQ(Stats().state, k.state);
    if (k.message != nullptr) {
      EXPECT_STREQ(Stats().message, k.message);
    }
    if (k.code == 0 && k.right_nonce) {
      // HELLO goes out at once with the new nonce, the room and the transfer token.
      std::vector<Bytes> hello = ScriptedPeer::Of(peer.Take(), KESTU_MSG_HELLO);
      ASSERT_EQ(hello.size(), 1u);
      // The HELLO after a login uses nonce + 2 and room 2, and adds the token 0xABC after the
      // name. The plain HELLO above ends at the name.
      Bytes want = ByteBuilder().u32(8).u32(21).u64(nonce + 2).u32(2).u8(13).text("scripted test").u64(0xABC).bytes;
      EXPECT_EQ(hello[0], want);
      EXPECT_STREQ(Stats().character_name, "Tester");
    }
  }
}

TEST_F(Session, StillLoggedInElsewhereFailsWithItsOwnTextAfterTenSeconds) {
  Make("Tester");
  std::vector<Bytes> login = ScriptedPeer::Of(Connect(), KESTU_MSG_LOGIN);
  ASSERT_EQ(login.size(), 1u);
  // Code 1 leaves the client resending LOGIN while the ten-second limit runs.
  peer.Send(c, KESTU_MSG_LOGIN_RESULT, LoginResultPayload(NonceOf(login[0], 4), 1));
  // LOGIN keeps going, once every 300 ms and a little.
  std::vector<int64_t> sent_at;
  // The peer is polled every millisecond for 3000 ms. Nine sends spaced 301 ms apart span 8 * 301
  // = 2408 ms.
  for (int64_t t = 2; t <= 3002; t += 1) {
    At(t);
    if (!ScriptedPeer::Of(peer.Take(0), KESTU_MSG_LOGIN).empty()) sent_at.push_back(t);
  }
  ASSERT_EQ(sent_at.size(), 9u);
  for (size_t i = 1; i < sent_at.size(); ++i) EXPECT_EQ(sent_at[i] - sent_at[i - 1], 301);
  // Coarser 50 ms steps carry the clock past ten seconds, and the failure keeps its own text.
  for (int64_t t = 3052; t <= 10002; t += 50) At(t);
  EXPECT_EQ(Stats().state, KESTU_NET_FAILED);
  EXPECT_STREQ(Stats().message, "the character is still logged in elsewhere");
}

TEST_F(Session, WelcomeIsCheckedAndStored) {
  struct Case {
    Bytes payload;
    uint32_t state;
    uint32_t room_index;
  };
  // A 71-byte WELCOME is the shortest taken. One byte less is ignored, and the client stays in
  // CONNECTING.
  Bytes short71 = WelcomePayload(9, 3, 100, 60, 21, false);
  ASSERT_EQ(short71.size(), 71u);
  // Ten more bytes, u32 4, u32 6 and u16 0, make an 81-byte WELCOME, whose first added field
  // becomes room_index 4.
  Bytes index81 = short71;
  Bytes index_fields = ByteBuilder().u32(4).u32(6).u16(0).bytes;
  index81.insert(index81.end(), index_fields.begin(), index_fields.end());
  // A WELCOME built with 20 in place of 21 fails as a version mismatch.
  const Case cases[] = {
      {Bytes(short71.begin(), short71.end() - 1), KESTU_NET_CONNECTING, 0},
      {short71, KESTU_NET_SYNCING, 0},
      {index81, KESTU_NET_SYNCING, 4},
      {WelcomePayload(9, 3, 100, 60, 20), KESTU_NET_FAILED, 0},
  };
  for (const Case& k : cases) {
    kestu_netclient_destroy(c);
    Make();
    Connect();
    peer.Send(c, KESTU_MSG_WELCOME, k.payload);
    After(1);
    EXPECT_EQ(Stats().state, k.state) << k.payload.size();
    EXPECT_EQ(Stats().room_index, k.room_index);
    if (k.state == KESTU_NET_SYNCING) {
      EXPECT_EQ(Stats().player, 3u);
      EXPECT_EQ(Stats().newest, 100u);
    }
    if (k.state == KESTU_NET_FAILED) {
      EXPECT_STREQ(Stats().message, "version mismatch in WELCOME");
    }
  }
}

TEST_F(Session, RefusalsAndKicksEndWithTheirTexts) {
  struct Case {
    uint8_t type;
    Bytes payload;
    bool login;
    uint32_t state;
    const char* message;
  };
  // A refusal that asks for a login, sent to the HELLO of a fresh login, ends
  // the session: logging in again would only loop.
  const Case cases[] = {
      {KESTU_MSG_REFUSE, {1}, false, KESTU_NET_FAILED, "rejected: protocol version"},
      {KESTU_MSG_REFUSE, {2}, false, KESTU_NET_FAILED, "rejected: sim version"},
      {KESTU_MSG_REFUSE, {3}, false, KESTU_NET_FAILED, "rejected: room full"},
      {KESTU_MSG_REFUSE, {9}, false, KESTU_NET_FAILED, "rejected"},
      {KESTU_MSG_REFUSE, {5}, false, KESTU_NET_FAILED, "this server needs a login"},
      {KESTU_MSG_REFUSE, {5}, true, KESTU_NET_FAILED, "this server needs a login"},
      {KESTU_MSG_REFUSE, {4}, false, KESTU_NET_CONNECTING, nullptr},
      {KESTU_MSG_REFUSE, {}, false, KESTU_NET_CONNECTING, nullptr},
      {KESTU_MSG_KICK, {}, false, KESTU_NET_FAILED, "kicked"},
      {KESTU_MSG_KICK, {1}, false, KESTU_NET_FAILED, "kicked: too slow to keep up"},
      {KESTU_MSG_KICK, {2}, false, KESTU_NET_FAILED, "the server is shutting down"},
      {KESTU_MSG_KICK, {3}, false, KESTU_NET_FAILED, "this character logged in from somewhere else"},
      {KESTU_MSG_KICK, {7}, false, KESTU_NET_FAILED, "kicked"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.type) << " " << (k.payload.empty() ? -1 : k.payload[0]));
    kestu_netclient_destroy(c);
    if (k.login) {
      LoggedInAndConnecting();
    } else {
      Make();
      Connect();
    }
    peer.Send(c, k.type, k.payload);
    After(1);
    EXPECT_EQ(Stats().state, k.state);
    if (k.message != nullptr) {
      EXPECT_STREQ(Stats().message, k.message);
    }
    // None of these cases starts over, not even the refusals that leave the client connecting.
    EXPECT_EQ(Stats().start_overs, 0u);
  }
}

TEST_F(Session, ALoginRefusedAfterATransferIsTriedOnceMore) {
  LoggedInAndConnecting();
  peer.Take();
  peer.Send(c, KESTU_MSG_WELCOME, WelcomePayload(77, 5, 30));
  After(1);
  ASSERT_EQ(Stats().state, KESTU_NET_SYNCING);
  testing::internal::CaptureStdout();
  // TRANSFER is u32 room 2, u16 0, then the u64 token 0x5150. Its printed line is captured and
  // thrown away.
  peer.Send(c, KESTU_MSG_TRANSFER, ByteBuilder().u32(2).u16(0).u64(0x5150).bytes);
  After(1);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(Stats().state, KESTU_NET_CONNECTING);
  // The transfer's token was refused: a fresh login may mend that.
  peer.Send(c, KESTU_MSG_REFUSE, Bytes{5});
  After(1);
  EXPECT_EQ(Stats().state, KESTU_NET_LOGGING_IN);
  EXPECT_EQ(Stats().start_overs, 1u);
  std::vector<Bytes> login = ScriptedPeer::Of(peer.Take(), KESTU_MSG_LOGIN);
  ASSERT_EQ(login.size(), 1u);
  peer.Send(c, KESTU_MSG_LOGIN_RESULT, LoginResultPayload(NonceOf(login[0], 4), 0, 0xDEF, 1));
  After(1);
  ASSERT_EQ(Stats().state, KESTU_NET_CONNECTING);
  ASSERT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_HELLO).size(), 1u);
  // Refused again with the fresh login's token: the session ends.
  peer.Send(c, KESTU_MSG_REFUSE, Bytes{5});
  After(1);
  EXPECT_EQ(Stats().state, KESTU_NET_FAILED);
  EXPECT_STREQ(Stats().message, "this server needs a login");
  EXPECT_EQ(Stats().start_overs, 1u);
}

TEST_F(Session, ConnectingWithoutAWelcomeGivesUpAfterTwentySeconds) {
  LoggedInAndConnecting();
  const int64_t start = now;
  int hellos = 0;
  // Every 50 ms for 20 s. HELLO every 250 ms gives about 80 sends, so 75 leaves slack.
  for (int64_t t = start; t <= start + 20000; t += 50) {
    At(t);
    hellos += int(ScriptedPeer::Of(peer.Take(0), KESTU_MSG_HELLO).size());
  }
  EXPECT_EQ(Stats().state, KESTU_NET_CONNECTING);
  EXPECT_GE(hellos, 75) << "HELLO keeps going, every 250 ms at this update rate";
  // The limit is strict: the client is still connecting at 20000 ms and has failed at 20001.
  At(start + 20001);
  EXPECT_EQ(Stats().state, KESTU_NET_FAILED);
  EXPECT_STREQ(Stats().message, "no answer from the server");

  // The time-out counts from entering connecting: a transfer starts it anew.
  kestu_netclient_destroy(c);
  Make();
  StartRunning(30);
  // 15 s of silence is spent resuming. This time must not count toward the connecting limit that
  // the transfer starts.
  At(now + 15000);  // silence, with a token: resuming
  peer.Send(c, KESTU_MSG_WELCOME, WelcomePayload(77, 5, 40));
  After(1);
  ASSERT_EQ(Stats().state, KESTU_NET_RUNNING);
  testing::internal::CaptureStdout();
  peer.Send(c, KESTU_MSG_TRANSFER, ByteBuilder().u32(2).u16(0).u64(0x5150).bytes);
  After(1);
  testing::internal::GetCapturedStdout();
  // The 20 s runs from the transfer: the client is still connecting at 19999 and has failed at
  // 20001.
  const int64_t moved = now;
  At(moved + 19999);
  EXPECT_EQ(Stats().state, KESTU_NET_CONNECTING);
  At(moved + 20001);
  EXPECT_EQ(Stats().state, KESTU_NET_FAILED);
}

TEST_F(Session, SnapshotChunksAreAcknowledgedByTheirLeadingRun) {
  Make();
  Connect();
  peer.Send(c, KESTU_MSG_WELCOME, WelcomePayload(9, 3, 40));
  After(1);
  Bytes snap = kestu_test::RoomSnapshotAt(40);
  ASSERT_GT(snap.size(), 2u * 1129) << "three chunks at least";
  uint32_t total = uint32_t(snap.size());
  // Chunks carry 1129 bytes, and count rounds up: a total of 3400 gives (3400 + 1128) / 1129 = 4.
  uint32_t count = (total + 1128) / 1129;
  auto chunk = [&](uint32_t i) {
    size_t at = size_t(i) * 1129;
    return Bytes(snap.begin() + long(at), snap.begin() + long(std::min(snap.size(), at + 1129)));
  };
  // The order is chunk 2, then 0, then 3 to the end, and chunk 1 last. Until 1 comes there is a
  // gap after 0.
  std::vector<uint32_t> order = {2, 0};
  for (uint32_t i = 3; i < count; ++i) order.push_back(i);
  order.push_back(1);
  std::vector<uint32_t> acks;
  for (uint32_t i : order) {
    peer.Send(c, KESTU_MSG_SNAPSHOT, SnapshotPayload(40, total, i, count, chunk(i)));
    After(1);
    // Each 12-byte ack starts with the tick 40, and bytes 8 and 9 hold, as a little-endian u16,
    // how many chunks from 0 are held without a gap.
    for (const Bytes& a : ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK)) {
      ASSERT_EQ(a.size(), 12u);
      EXPECT_EQ(a[0], 40);
      acks.push_back(uint32_t(a[8] | a[9] << 8));
    }
  }
  // The acks are 0 after chunk 2, 1 after chunk 0, still 1 for each chunk after the gap, and count
  // once chunk 1 fills it.
  std::vector<uint32_t> expected = {0, 1};
  for (uint32_t i = 3; i < count; ++i) expected.push_back(1);
  expected.push_back(count);
  EXPECT_EQ(acks, expected);
  EXPECT_EQ(Stats().state, KESTU_NET_RUNNING);
  EXPECT_EQ(Stats().tick, 40u);
  EXPECT_EQ(Stats().snapshots, 1u);
}

TEST_F(Session, SnapshotMessagesOutOfBoundsAreIgnoredWithoutAnAnswer) {
  Make();
  Connect();
  peer.Send(c, KESTU_MSG_WELCOME, WelcomePayload(9, 3, 40));
  After(1);
  Bytes data(1129, 0xEE);
  struct Case {
    uint32_t total, index, count;
    bool acknowledged;
  };
  // The count must be from 1 to 8192. The total may reach 8192 * 1129 = 9248768 bytes but not one
  // more.
  const Case cases[] = {
      {5000, 0, 9000, false},     // too many chunks
      {5000, 0, 8193, false},     // one chunk too many
      {5000, 0, 0, false},        // none
      {9248769, 0, 8192, false},  // more than the chunks can carry
      {9248768, 0, 8192, true},   // the most they can carry
  };
  for (const Case& k : cases) {
    peer.Send(c, KESTU_MSG_SNAPSHOT, SnapshotPayload(40, k.total, k.index, k.count, data));
    After(1);
    EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK).size(), k.acknowledged ? 1u : 0u)
        << k.count << " " << k.total;
  }
  // An assembly keeps the count and total it began with: a later chunk of the
  // same snapshot that announces more cannot write past them.
  peer.Send(c, KESTU_MSG_SNAPSHOT, SnapshotPayload(41, 2000, 0, 2, data));
  After(1);
  // Out-of-range chunks of a started assembly are still answered, each with the unchanged leading
  // run of 1.
  peer.Send(c, KESTU_MSG_SNAPSHOT, SnapshotPayload(41, 900000, 700, 800, data));
  After(1);
  peer.Send(c, KESTU_MSG_SNAPSHOT, SnapshotPayload(41, 900000, 1, 800, Bytes(1000, 1)));
  After(1);
  std::vector<Bytes> acks = ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK);
  ASSERT_EQ(acks.size(), 3u);
  EXPECT_EQ(acks[0][8], 1);
  EXPECT_EQ(acks[1][8], 1) << "chunk 700 of a 2-chunk assembly is not taken";
  EXPECT_EQ(acks[2][8], 1) << "1129 + 1000 bytes do not fit a total of 2000";
  EXPECT_EQ(Stats().chunks, 2u);
  EXPECT_EQ(Stats().snapshot_bytes, 2000u);
  // The last chunk one byte longer than the total leaves is not taken either.
  peer.Send(c, KESTU_MSG_SNAPSHOT, SnapshotPayload(41, 2000, 1, 2, Bytes(872, 1)));
  After(1);
  acks = ScriptedPeer::Of(peer.Take(), KESTU_MSG_SNAPSHOT_ACK);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0][8], 1) << "1129 + 872 bytes do not fit a total of 2000";
  // A snapshot that completes but does not restore fails the session.
  peer.Send(c, KESTU_MSG_SNAPSHOT, SnapshotPayload(41, 2000, 1, 2, Bytes(871, 1)));
  After(1);
  EXPECT_EQ(Stats().state, KESTU_NET_FAILED);
  EXPECT_STREQ(Stats().message, "snapshot restore failed");
}

TEST_F(Session, SilenceResumesAndAWelcomeWithTheSameTokenRunsOn) {
  Make();
  // Token 77. The RECORDS message is the last thing heard, and silence is timed from it.
  StartRunning(30, 60, 77);
  peer.Send(c, KESTU_MSG_RECORDS, kestu_test::EmptyRecords(30, 40));
  After(1);
  int64_t last_heard = now;
  // After 3000 ms of silence the client is still running; after 3001 it is resuming and sends
  // RESUME at once.
  At(last_heard + 3000);
  EXPECT_EQ(Stats().state, KESTU_NET_RUNNING);
  At(last_heard + 3001);
  EXPECT_EQ(Stats().state, KESTU_NET_RESUMING);
  std::vector<kestu_test::SentMessage> sent = peer.Take();
  std::vector<Bytes> resume = ScriptedPeer::Of(sent, KESTU_MSG_RESUME);
  ASSERT_EQ(resume.size(), 1u) << "RESUME at once";
  uint64_t tick = Stats().tick;
  // RESUME carries the current tick and the length-prefixed name, under the session's token 77.
  EXPECT_EQ(resume[0], ByteBuilder().u64(tick).u8(13).text("scripted test").bytes);
  EXPECT_EQ(ScriptedPeer::Of(sent, KESTU_MSG_RESUME).size(), 1u);
  for (const kestu_test::SentMessage& m : sent) {
    if (m.type == KESTU_MSG_RESUME) {
      EXPECT_EQ(m.token, 77u);
    }
  }
  // RESUME repeats after more than 300 ms: not at +300, but at +301.
  After(300);
  EXPECT_TRUE(ScriptedPeer::Of(peer.Take(), KESTU_MSG_RESUME).empty());
  After(1);
  EXPECT_EQ(ScriptedPeer::Of(peer.Take(), KESTU_MSG_RESUME).size(), 1u);

  // Only a WELCOME with the session's token 77 resumes. It returns to running without a new
  // snapshot, and newest takes its 200.
  peer.Send(c, KESTU_MSG_WELCOME, WelcomePayload(78, 5, 200));
  After(1);
  EXPECT_EQ(Stats().state, KESTU_NET_RESUMING) << "another token is not ours";
  peer.Send(c, KESTU_MSG_WELCOME, WelcomePayload(77, 5, 200));
  After(1);
  kestu_netclient_stats s = Stats();
  EXPECT_EQ(s.state, KESTU_NET_RUNNING);
  EXPECT_EQ(s.resumes, 1u);
  EXPECT_EQ(s.snapshots, 1u);
  EXPECT_EQ(s.newest, 200u);
}

TEST_F(Session, LongSilenceStartsOverIntoLoggingInWithoutCreating) {
  Make("Tester", 0x31);
  std::vector<Bytes> login = ScriptedPeer::Of(Connect(), KESTU_MSG_LOGIN);
  ASSERT_EQ(login.size(), 1u);
  uint64_t nonce = NonceOf(login[0], 4);
  peer.Send(c, KESTU_MSG_LOGIN_RESULT, LoginResultPayload(nonce, 0, 0xABC, 1));
  After(1);
  peer.Take();
  StartRunning(30, 60, 77);
  int64_t last_heard = now;
  // Once resuming, the client keeps at it up to 30 s after it last heard anything.
  At(last_heard + 3001);
  ASSERT_EQ(Stats().state, KESTU_NET_RESUMING);
  for (int64_t t = last_heard + 3100; t <= last_heard + 30000; t += 100) At(t);
  EXPECT_EQ(Stats().state, KESTU_NET_RESUMING);
  peer.Take();
  // At 30001 it starts over into LOGGING_IN and drops the room and its tick.
  At(last_heard + 30001);
  kestu_netclient_stats s = Stats();
  EXPECT_EQ(s.state, KESTU_NET_LOGGING_IN);
  EXPECT_EQ(s.start_overs, 1u);
  EXPECT_EQ(s.tick, 0u) << "the room is gone";
  EXPECT_EQ(kestu_netclient_room(c), nullptr);
  After(1);
  std::vector<Bytes> again = ScriptedPeer::Of(peer.Take(), KESTU_MSG_LOGIN);
  ASSERT_EQ(again.size(), 1u);
  // Byte 13 is the flags byte. 0x31 becomes 0x30, clearing its lowest bit, so the second login
  // does not create.
  EXPECT_EQ(NonceOf(again[0], 4), nonce + 4) << "+2 for the login, +2 for the start-over";
  EXPECT_EQ(again[0][13], 0x30) << "the create flag is cleared";
}

TEST_F(Session, ARefusedResumeStartsOver) {
  Make();
  StartRunning(30);
  At(now + 3001);
  ASSERT_EQ(Stats().state, KESTU_NET_RESUMING);
  // Refusal 4 while resuming starts over. Without a login the client goes back to CONNECTING,
  // whereas the same refusal to a first HELLO starts nothing over.
  peer.Send(c, KESTU_MSG_REFUSE, Bytes{4});
  After(1);
  EXPECT_EQ(Stats().state, KESTU_NET_CONNECTING);
  EXPECT_EQ(Stats().start_overs, 1u);
}

TEST_F(Session, TransferMovesToTheNewRoomOnce) {
  Make();
  StartRunning(30, 60, 77);
  Bytes transfer = ByteBuilder().u32(2).u16(0).u64(0x5150).bytes;
  testing::internal::CaptureStdout();
  peer.Send(c, KESTU_MSG_TRANSFER, transfer);
  After(1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "transfer to room 2\n");
  kestu_netclient_stats s = Stats();
  EXPECT_EQ(s.state, KESTU_NET_CONNECTING);
  EXPECT_EQ(s.transfers, 1u);
  EXPECT_EQ(s.tick, 0u);
  std::vector<kestu_test::SentMessage> sent = peer.Take();
  std::vector<Bytes> hello = ScriptedPeer::Of(sent, KESTU_MSG_HELLO);
  ASSERT_EQ(hello.size(), 1u) << "HELLO at once";
  // The new HELLO goes out with token 0 in its header and the transfer's token at its end.
  EXPECT_EQ(sent.back().token, 0u);
  ByteBuilder tail;
  tail.u32(2).u8(13).text("scripted test").u64(0x5150);
  // Bytes 0 to 15 are u32, u32 and the u64 nonce. After them come room 2, the name and the token
  // 0x5150.
  EXPECT_EQ(Bytes(hello[0].begin() + 16, hello[0].end()), tail.bytes);
  // A second TRANSFER while the token is held is ignored.
  peer.Send(c, KESTU_MSG_TRANSFER, ByteBuilder().u32(3).u16(0).u64(0x6160).bytes);
  After(1);
  EXPECT_EQ(Stats().transfers, 1u);
}

TEST_F(Session, ARelayThatClosesAtOnceIsReopenedAfterAGrowingWait) {
  plat_socket listener = plat_socket_tcp6();
  ASSERT_NE(listener, PLAT_INVALID_SOCKET);
  ASSERT_TRUE(plat_socket_set_dual_stack(listener) && plat_socket_bind_any(listener, 0) &&
              plat_socket_listen(listener, 8) && plat_socket_set_nonblocking(listener));
  Make();
  // With the last flag set the client goes to the relay without waiting on UDP first.
  kestu_netclient_set_tcp(c, plat_socket_local_port(listener), true, true);
  std::vector<int64_t> opened;
  int64_t longest_retry = 0;
  for (int64_t t = 1; t <= 10000; t += 10) {
    At(t);
    longest_retry = std::max(longest_retry, Stats().relay_retry_ms);
    // accept on a non-blocking listener drains every pending connection, and each is closed as
    // soon as it is taken.
    for (;;) {
      plat_socket accepted = plat_socket_accept(listener, nullptr);
      if (accepted == PLAT_INVALID_SOCKET) break;
      opened.push_back(t);
      plat_socket_close(accepted);
    }
    // The 2 ms sleep lets the close arrive before the next update reads the socket.
    if (!opened.empty() && opened.back() == t) plat_sleep_ms(2);  // let the close reach the client
  }
  plat_socket_close(listener);
  EXPECT_TRUE(kestu_netclient_is_tcp(c));
  // Six opens fit in 10 s: waits of 250 + 500 + 1000 + 2000 + 4000 ms plus the steps. A seventh
  // would need another 4000 ms.
  EXPECT_EQ(longest_retry, 4000);
  EXPECT_EQ(Stats().relay_closed, 1) << "the relay took each connection before it closed it";
  // Each connection ends at the update after it opened; the wait then
  // doubles from 0.25 s and stays at 4 s.
  ASSERT_EQ(opened.size(), 6u);
  const int64_t waits[] = {250, 500, 1000, 2000, 4000};
  for (size_t i = 1; i < opened.size(); ++i) {
    SCOPED_TRACE(i);
    // Each wait adds 10 to 30 ms. The close is seen at the next 10 ms update, and reopening waits
    // for the update after the wait ends.
    EXPECT_GE(opened[i] - opened[i - 1], waits[i - 1] + 10);
    EXPECT_LE(opened[i] - opened[i - 1], waits[i - 1] + 30);
  }
}

TEST_F(Session, ImpairmentDoesNotHoldBackTheByeOfAClosingClient) {
  Make();
  StartRunning(30, 60, 77);
  // This impairment is set just before BYE.
  kestu_impairment slow{500, 0, 0, 0, 0, 1};
  kestu_netclient_set_impairment(c, &slow, now);
  // The client is destroyed straight after bye, yet the peer still gets BYE with token 77, so it
  // went out at once.
  kestu_netclient_bye(c);
  kestu_netclient_destroy(c);
  c = nullptr;
  std::vector<kestu_test::SentMessage> sent = peer.Take(500);
  ASSERT_EQ(ScriptedPeer::Of(sent, KESTU_MSG_BYE).size(), 1u);
  EXPECT_EQ(sent.back().token, 77u);
}

TEST_F(Session, FallingBackToTheRelaySaysThatTheImpairmentStaysBehind) {
  for (bool impaired : {false, true}) {
    SCOPED_TRACE(impaired);
    kestu_netclient_destroy(c);
    Make("Tester");
    kestu_netclient_set_tcp(c, peer.port(), true, false);
    // Every packet is lost, so falling back happens whether or not the impairment is set. Only the
    // second printed line differs.
    kestu_impairment lossy{0, 0, 1000, 0, 0, 1};  // nothing gets through
    if (impaired) kestu_netclient_set_impairment(c, &lossy, 1);
    testing::internal::CaptureStdout();
    At(1);
    At(2002);
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected =
        "no UDP answer for 2 s: falling back to TCP via the relay on port " + std::to_string(peer.port()) + "\n";
    if (impaired) expected += "the impairment emulator does not apply to the relay\n";
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
