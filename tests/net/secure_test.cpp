// Tests of the secure transport: the handshake's fixed vector, refused handshakes, the replay window,
// sessions, pacing and restarts, and endpoints over loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/secure_admission.h"
#include "net/secure_internal.h"
#include "tests/net/net_test_support.h"

namespace {

using kestu_test::FakeClock;
using kestu_test::Hex;
using kestu_test::ToHex;
using Bytes = std::vector<uint8_t>;

// Builds 32 bytes counting up from `first` and wrapping at 256; for example, Sequence(0x01) gives
// 0x01 through 0x20. The tests use these as fixed private and ephemeral keys, so every handshake
// byte is repeatable.
Bytes Sequence(uint8_t first) {
  Bytes b(32);
  for (int i = 0; i < 32; ++i) b[i] = uint8_t(first + i);
  return b;
}

// The 15-byte DIRECTORY_QUERY packet: "KST1", token 0, type 40, length 0.
const Bytes kQuery = Hex("4b5354310000000000000000280000");

// Runs both halves of the handshake with fixed keys and compares each wire message, and the first
// data datagram, to fixed hex. Any change to key derivation, prologue, framing or sealing breaks
// one of these comparisons.
TEST(Noise, HandshakeGivesTheFixedKeyVector) {
  Bytes server_priv = Sequence(0x01), client_eph = Sequence(0x21), server_eph = Sequence(0x41);
  uint8_t server_pub[32];
  kestu_key_public(server_priv.data(), server_pub);
  EXPECT_EQ(ToHex(server_pub, 32), "07a37cbc142093c8b755dc1b10e86cb426374ad16aa853ed0bdfc0b2b86d1c7c");

  kestu_noise client, server;
  // Both sides are set up with the same 24-byte prologue and the server's public key before any
  // message is written or read.
  kestu_noise_init(&client, kestu_secure_prologue, 24, server_pub);
  // A KSTI is the 4-byte magic, four more header bytes, then the 48-byte first message at offset
  // 8. Bytes 56 to 63 keep their zero initialization, filling out the 64-byte size that Establish
  // checks for.
  uint8_t ksti[64] = {'K', 'S', 'T', 'I', 1, 0, 0, 0};
  // There is no payload (nullptr, 0), so 48 is the size of a bare first message.
  ASSERT_EQ(kestu_noise_write1(&client, client_eph.data(), server_pub, nullptr, 0, ksti + 8), 48u);
  EXPECT_EQ(ToHex(ksti, 64),
            "4b535449010000005869aff450549732cbaaed5e5df9b30a6da31cb0e5742bad5ad4a1a768f1a67b6fa8094b67736fb24689c1"
            "9cb8adb90c0000000000000000");

  // The server gets its own state, set up the same way. read1 uses the server's private key and
  // hands back the client's ephemeral public key in seen_eph, which write2 then needs.
  kestu_noise_init(&server, kestu_secure_prologue, 24, server_pub);
  uint8_t seen_eph[32];
  ASSERT_TRUE(kestu_noise_read1(&server, server_priv.data(), ksti + 8, 48, seen_eph, nullptr));
  uint8_t id_bytes[8] = {0x01, 0x40, 0, 0, 0, 0, 0, 0};  // (1 << 14) | 1
  // A KSTR is the 4-byte magic and the 56-byte second message: the 48 of a bare message plus the
  // 8-byte session id carried as payload.
  uint8_t kstr[60] = {'K', 'S', 'T', 'R'};
  uint8_t s_first[32], s_second[32];
  // write2 also yields the two transport keys. The client must derive the same pair from read2,
  // which the three memcmp checks confirm.
  ASSERT_EQ(kestu_noise_write2(&server, server_eph.data(), seen_eph, id_bytes, 8, kstr + 4, s_first, s_second), 56u);
  EXPECT_EQ(ToHex(kstr, 60),
            "4b53545264b101b1d0be5a8704bd078f9895001fc03e8e9f9522f188dd128d9846d48466ddadabc7e61b1f8f974845d9c762c8"
            "78d3971be8eedb7bac");
  EXPECT_EQ(ToHex(s_first, 32), "6594104c434a030141f249d100df4d1d3c7eb2e0ee6a7c53d9fbf2e43a108053");
  EXPECT_EQ(ToHex(s_second, 32), "e534c6b76636efd4e1e4d10dc08b700669962bee403b4de245ff493b10efe7ce");

  uint8_t payload[8], c_first[32], c_second[32];
  ASSERT_TRUE(kestu_noise_read2(&client, client_eph.data(), kstr + 4, 56, payload, c_first, c_second));
  EXPECT_EQ(memcmp(payload, id_bytes, 8), 0);
  EXPECT_EQ(memcmp(c_first, s_first, 32), 0);
  EXPECT_EQ(memcmp(c_second, s_second, 32), 0);

  // KSTD header: magic, the 8-byte session id (here the id sent in the handshake), then an 8-byte
  // counter left at zero, 20 bytes in all. The header is passed as the associated data of the
  // seal, and the sealed query is written right after it.
  uint8_t kstd[64] = {'K', 'S', 'T', 'D', 0x01, 0x40, 0, 0, 0, 0, 0, 0};  // counter 0 follows
  kestu_aead_seal(c_first, 0, kstd, 20, kQuery.data(), kQuery.size(), kstd + 20);
  // 51 = 20 header bytes + 15 query bytes + 16. Data datagrams elsewhere are plaintext + 36, which
  // matches this same 20 + 16 overhead.
  EXPECT_EQ(ToHex(kstd, 51),
            "4b5354440140000000000000000000000000000051fcae7ac968a44612adfe51a58c799fb9e1ba4a6a807beef4845ec1d3e1"
            "e4");
}

// Checks that read1 refuses a first message with one bit flipped in the ephemeral key (offset 0)
// or in bytes 32 to 47 (offsets 40 and 47), a message one byte short, and an all-zero ephemeral
// key. It also checks that write1 refuses an all-zero server key.
TEST(Noise, ForgedOrShortHandshakeMessagesAndLowOrderKeysFail) {
  Bytes server_priv = Sequence(0x01), client_eph = Sequence(0x21);
  uint8_t server_pub[32];
  kestu_key_public(server_priv.data(), server_pub);
  kestu_noise client, server;
  kestu_noise_init(&client, kestu_secure_prologue, 24, server_pub);
  uint8_t m1[48];
  ASSERT_EQ(kestu_noise_write1(&client, client_eph.data(), server_pub, nullptr, 0, m1), 48u);
  uint8_t eph[32];
  for (int flip : {0, 40, 47}) {
    uint8_t forged[48];
    memcpy(forged, m1, 48);
    forged[flip] ^= 1;
    // The server state is re-initialized before each attempt, so every read starts from the same
    // state whatever an earlier failed read left in it.
    kestu_noise_init(&server, kestu_secure_prologue, 24, server_pub);
    EXPECT_FALSE(kestu_noise_read1(&server, server_priv.data(), forged, 48, eph, nullptr)) << flip;
  }
  kestu_noise_init(&server, kestu_secure_prologue, 24, server_pub);
  EXPECT_FALSE(kestu_noise_read1(&server, server_priv.data(), m1, 47, eph, nullptr));

  // A low-order point gives an all-zero shared secret: a failed handshake.
  uint8_t zero_point[32] = {};
  kestu_noise_init(&client, kestu_secure_prologue, 24, zero_point);
  // With an all-zero server key, write1 returns 0 instead of a message length, so no KSTI can be
  // built.
  EXPECT_EQ(kestu_noise_write1(&client, client_eph.data(), zero_point, nullptr, 0, m1), 0u);
  // Only the ephemeral-key field is zeroed. The rest of m1 is whatever the refused write left, and
  // the server must refuse the message anyway.
  memset(m1, 0, 32);
  kestu_noise_init(&server, kestu_secure_prologue, 24, server_pub);
  EXPECT_FALSE(kestu_noise_read1(&server, server_priv.data(), m1, 48, eph, nullptr));
}

// The client endpoint is still created with an all-zero server key, but every seal returns 0 and
// the state stays at NO_SESSION. The 300 ms steps exceed the 200 ms initiation pacing, so pacing
// is not what holds it back.
TEST(SecureClient, AnAllZeroServerKeyNeverStartsAHandshake) {
  FakeClock clock;
  kestu_udp ep;
  uint8_t zero[32] = {};
  ASSERT_NE(kestu_udp_secure_client(&ep, zero), nullptr);
  kestu_addr to;
  kestu_addr_resolve(&to, "127.0.0.1", 5019);
  uint8_t out[KESTU_SECURE_MAX_DATAGRAM];
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kestu_secure_seal(&ep, &to, kQuery.data(), kQuery.size(), out), 0u);
    EXPECT_EQ(ep.secure_client->state, KESTU_SECURE_NO_SESSION);
    clock.AdvanceMs(300);
  }
  kestu_udp_close(&ep);
}

// The window accepts counters from next - 1024 up, plus anything at or above next. With next =
// 1031, counter 7 is exactly 1024 below and fresh, while 6 is 1025 below and stale.
TEST(ReplayWindow, AcceptsEachCounterOnceWithinTheWindow) {
  kestu_replay_window w{};
  kestu_replay_mark(&w, 1030);
  ASSERT_EQ(w.next, 1031u);
  // Only 1030 was marked, so 1029 is unmarked and still inside the window.
  EXPECT_TRUE(kestu_replay_fresh(&w, 7)) << "1024 below next";
  kestu_replay_mark(&w, 7);
  EXPECT_FALSE(kestu_replay_fresh(&w, 7));
  EXPECT_FALSE(kestu_replay_fresh(&w, 6)) << "1025 below next";
  EXPECT_FALSE(kestu_replay_fresh(&w, 1030));
  EXPECT_TRUE(kestu_replay_fresh(&w, 1029));

  // Moving up clears the bits passed over, so counters that share a bit with
  // old ones are fresh again.
  kestu_replay_mark(&w, 1031 + 7);
  EXPECT_TRUE(kestu_replay_fresh(&w, 1031));
  EXPECT_FALSE(kestu_replay_fresh(&w, 1038));

  // 2000 above next clears the whole window and becomes the top.
  uint64_t top = w.next + 2000;
  kestu_replay_mark(&w, top);
  EXPECT_EQ(w.next, top + 1);
  // With next = top + 1, the fresh range starts at top + 1 - 1024 = top - 1023. top - 1025 is 1026
  // below next, so it is stale.
  for (uint64_t x = top - 1023; x < top; ++x) ASSERT_TRUE(kestu_replay_fresh(&w, x)) << x;
  EXPECT_FALSE(kestu_replay_fresh(&w, top));
  EXPECT_FALSE(kestu_replay_fresh(&w, top - 1025));
}

// The all-ones counter is never accepted, and marking it leaves the window untouched. As a result
// next stops at kLast and never wraps past it to zero.
TEST(ReplayWindow, TheLastCounterIsNeverFresh) {
  constexpr uint64_t kLast = ~uint64_t(0);
  const struct {
    const char* what;
    std::vector<uint64_t> marked;
    uint64_t counter;
    bool fresh;
    uint64_t next_after_mark;
  } cases[] = {
      {"last on an empty window", {}, kLast, false, 0},
      {"the one before it", {}, kLast - 1, true, kLast},
      {"last once next reached it", {kLast - 1}, kLast, false, kLast},
      {"below the top, within the window", {kLast - 1}, kLast - 2, true, kLast},
      {"a wrapped counter stays far below", {kLast - 1}, 0, false, kLast},
      {"the top again", {kLast - 1}, kLast - 1, false, kLast},
  };
  // Each case starts from an empty window, marks the listed counters, checks freshness, marks the
  // counter if it was fresh, then tries to mark kLast. For example, "the one before it": kLast - 1
  // is fresh, marking it sets next to kLast, and the kLast mark leaves next there.
  for (const auto& c : cases) {
    kestu_replay_window w{};
    for (uint64_t m : c.marked) kestu_replay_mark(&w, m);
    EXPECT_EQ(kestu_replay_fresh(&w, c.counter), c.fresh) << c.what;
    if (c.fresh) kestu_replay_mark(&w, c.counter);
    kestu_replay_mark(&w, kLast);  // changes nothing, whatever a caller does
    EXPECT_EQ(w.next, c.next_after_mark) << c.what;
    EXPECT_FALSE(kestu_replay_fresh(&w, kLast)) << c.what;
  }
}

// A client and a server endpoint with no sockets: datagrams pass by hand.
class SecurePair : public ::testing::Test {
 protected:
  // The server takes the same fixed private key as the Noise test. The client is built from the
  // public key read back from the server. The two addresses only label datagrams; no socket is
  // opened.
  void SetUp() override {
    Bytes priv = Sequence(0x01);
    server_ = kestu_secure_server_create(priv.data());
    ASSERT_NE(server_, nullptr);
    kestu_udp_secure_server(&server_ep_, server_);
    uint8_t pub[32];
    kestu_secure_server_public_key(server_, pub);
    client_ = kestu_udp_secure_client(&client_ep_, pub);
    ASSERT_NE(client_, nullptr);
    kestu_addr_resolve(&server_addr_, "127.0.0.1", 5019);
    kestu_addr_resolve(&client_addr_, "127.0.0.1", 40000);
  }
  // The endpoints are closed before the server they were given is destroyed.
  void TearDown() override {
    kestu_udp_close(&client_ep_);
    kestu_udp_close(&server_ep_);
    kestu_secure_server_destroy(server_);
  }

  // The buffer starts at the largest datagram and is cut to the length seal returns. A 0 return
  // leaves an empty vector, which the tests read as "nothing to send".
  Bytes Seal(const Bytes& packet, const kestu_addr* to = nullptr) {
    Bytes out(KESTU_SECURE_MAX_DATAGRAM);
    out.resize(kestu_secure_seal(&client_ep_, to ? to : &server_addr_, packet.data(), packet.size(), out.data()));
    return out;
  }
  Bytes ServerSeal(const Bytes& packet, const kestu_addr& to) {
    Bytes out(KESTU_SECURE_MAX_DATAGRAM);
    out.resize(kestu_secure_seal(&server_ep_, &to, packet.data(), packet.size(), out.data()));
    return out;
  }

  struct Opened {
    Bytes plaintext;
    Bytes reply;
    uint64_t session;
  };
  // reply_length is preset to 99, so a call that fails to write it shows up as a 99-byte reply
  // instead of an empty one. `from` is a copy, and open sets its session field when it opens data
  // for a session; that value is returned in `session`.
  Opened Open(kestu_udp* ep, const Bytes& datagram, kestu_addr from, size_t capacity = 2048) {
    Opened o;
    o.plaintext.resize(capacity);
    o.reply.resize(KESTU_SECURE_MAX_DATAGRAM);
    size_t reply_length = 99;
    size_t n = kestu_secure_open(ep, &from, datagram.data(), datagram.size(), o.plaintext.data(), capacity,
                                 o.reply.data(), &reply_length);
    o.plaintext.resize(n);
    o.reply.resize(reply_length);
    o.session = from.session;
    return o;
  }
  // Server-side opens appear to come from the fixture's client address.
  Opened ServerOpen(const Bytes& d, size_t capacity = 2048) { return Open(&server_ep_, d, client_addr_, capacity); }
  // What the server's open says it did with the datagram.
  kestu_secure_outcome Outcome(const Bytes& d, const kestu_addr& from) {
    uint8_t plain[2048], reply[KESTU_SECURE_MAX_DATAGRAM];
    kestu_addr sender = from;
    size_t reply_length = 0;
    auto outcome = kestu_secure_outcome(-1);
    kestu_secure_open_relayed(&server_ep_, &sender, from.socket_address.addr, d.data(), d.size(), plain, sizeof plain,
                              reply, &reply_length, &outcome);
    return outcome;
  }
  Opened ClientOpen(const Bytes& d) { return Open(&client_ep_, d, server_addr_); }

  // Runs the handshake with `first` held; returns the session as the server names it.
  kestu_addr Establish(const Bytes& first = kQuery) {
    Bytes ksti = Seal(first);
    EXPECT_EQ(ksti.size(), 64u);
    Opened r = ServerOpen(ksti);
    EXPECT_EQ(r.reply.size(), 60u);
    Opened held = ClientOpen(r.reply);
    EXPECT_EQ(client_->state, KESTU_SECURE_ESTABLISHED);
    EXPECT_EQ(held.reply.size(), first.size() + 36);
    Opened data = ServerOpen(held.reply);
    EXPECT_EQ(data.plaintext, first);
    kestu_addr to_client = client_addr_;
    to_client.session = data.session;
    return to_client;
  }

  // A new handshake of the endpoint's client from the given address (the
  // fixture's client address by default); true when the server answered. With
  // data, the held packet goes to the server too, so the slot leaves half-open.
  bool Handshake(kestu_udp* ep, const kestu_addr& from, bool data = false) {
    // Forcing NO_SESSION makes the seal start a new KSTI even when the endpoint is already
    // established.
    ep->secure_client->state = KESTU_SECURE_NO_SESSION;
    Bytes out(KESTU_SECURE_MAX_DATAGRAM);
    out.resize(kestu_secure_seal(ep, &server_addr_, kQuery.data(), kQuery.size(), out.data()));
    Opened r = Open(&server_ep_, out, from);
    // Only a 60-byte KSTR counts as an answer. A KSTX, or no reply at all, means the server did
    // not take the handshake.
    if (r.reply.size() != 60) return false;
    Opened held = Open(ep, r.reply, server_addr_);
    if (data) Open(&server_ep_, held.reply, from);
    return ep->secure_client->state == KESTU_SECURE_ESTABLISHED;
  }
  bool Handshake(kestu_udp* ep) { return Handshake(ep, client_addr_); }

  kestu_secure_counters Stats() {
    kestu_secure_counters c;
    kestu_secure_server_stats(server_, &c);
    return c;
  }

  // Fills the rest of the table through the admission door, as the server
  // would answer handshakes from the address (and open data on each when
  // `data`), without the key work: the slots keep no keys, which no test of
  // them needs. Returns the slots taken.
  std::vector<uint32_t> Fill(const char* address, uint32_t count, bool data) {
    kestu_addr from;
    kestu_addr_resolve(&from, address, 1024);
    uint8_t source[16], message[48] = {};
    kestu_addr_source(from.socket_address.addr, source);
    std::vector<uint32_t> taken;
    // The admission calls take milliseconds, derived from the fake clock's nanoseconds.
    const int64_t now = int64_t(clock_.ns / 1000000);
    for (uint32_t i = 0; i < count; ++i) {
      // Writing i into the stored message makes each slot's recorded message different.
      memcpy(message, &i, sizeof i);
      const int32_t at = kestu_secure_slot_for_handshake(server_, source, now);
      if (at < 0) break;
      kestu_secure_clear_slot(server_, uint32_t(at));
      server_->slots[at].session_id = (uint64_t(i + 1) << KESTU_SECURE_SLOT_BITS) | uint64_t(at);
      kestu_secure_slot_answered(server_, uint32_t(at), source, uint16_t(i), message, now);
      if (data) kestu_secure_slot_active(server_, uint32_t(at), now);
      taken.push_back(uint32_t(at));
    }
    return taken;
  }

  FakeClock clock_;
  kestu_udp client_ep_, server_ep_;
  kestu_secure_server* server_ = nullptr;
  kestu_secure_client* client_ = nullptr;
  kestu_addr server_addr_{}, client_addr_{};
};

// After the handshake, the largest packet that fits is 1164 bytes: 1164 + 36 = 1200. One byte more
// makes the seal return 0 on both the client and the server.
TEST_F(SecurePair, HandshakeCarriesPacketsBothWays) {
  kestu_addr to_client = Establish();
  EXPECT_NE(to_client.session, 0u);
  EXPECT_EQ(to_client.session, client_->session_id);
  EXPECT_EQ(client_->send_counter, 1u) << "the held packet went out as counter 0";

  Bytes packet(1164, 0x5A);
  Bytes sealed = Seal(packet);
  ASSERT_EQ(sealed.size(), 1200u);
  EXPECT_EQ(ServerOpen(sealed).plaintext, packet);
  EXPECT_EQ(Seal(Bytes(1165, 1)).size(), 0u);

  Bytes answer = {'K', 'S', 'T', '1', 9};
  Bytes down = ServerSeal(answer, to_client);
  ASSERT_EQ(down.size(), answer.size() + 36);
  EXPECT_EQ(ClientOpen(down).plaintext, answer);
  // The same datagram opened twice: the second open finds its counter already marked.
  EXPECT_TRUE(ClientOpen(down).plaintext.empty()) << "a replay delivers nothing";

  kestu_addr nobody = to_client;
  nobody.session = 0;
  // A destination with session 0 names no session, so the server has nothing to seal with.
  EXPECT_EQ(ServerSeal(answer, nobody).size(), 0u);
  EXPECT_EQ(ServerSeal(Bytes(1165, 1), to_client).size(), 0u);

  kestu_secure_counters c = Stats();
  EXPECT_EQ(c.handshakes, 1u);
  EXPECT_EQ(c.recent, 1u);
  EXPECT_EQ(c.bad + c.replays + c.unknown + c.full, 0u);
}

// Each case gives a datagram and the plaintext capacity, the expected increases in the bad, replay
// and unknown counters, and whether a 12-byte KSTX should come back. KSTD layout: magic at 0 to 3,
// session id at 4 to 11, counter at 12 to 19, sealed bytes from 20.
TEST_F(SecurePair, BadDatagramsDeliverNothingAndAreCounted) {
  Establish();
  Bytes genuine = Seal({1, 2, 3});
  Bytes next = Seal({4, 5, 6});

  struct Case {
    const char* what;
    Bytes datagram;
    size_t capacity;
    uint64_t bad, replays, unknown;
    bool kstx;
  };
  Bytes forged = genuine;
  // Offset 21 lies inside the sealed bytes.
  forged[21] ^= 0x80;
  Bytes forged_header = genuine;
  forged_header[19] ^= 0x80;  // the counter is authenticated too
  Bytes unknown = genuine;
  // Offset 11 is the top byte of the session id, above the slot bits, so the id points at an
  // existing slot but does not match its session.
  unknown[11] ^= 0x40;
  Bytes zero_id = genuine;
  memset(zero_id.data() + 4, 0, 8);
  std::vector<Case> cases = {
      {"forged tag", forged, 2048, 1, 0, 0, false},
      {"forged counter", forged_header, 2048, 1, 0, 0, false},
      {"plaintext capacity too small", genuine, 2, 1, 0, 0, false},
      {"unknown session", unknown, 2048, 0, 0, 1, true},
      {"session 0", zero_id, 2048, 0, 0, 1, true},
      // Short datagrams and unknown magics are ignored without counting.
      {"three bytes", Bytes{'K', 'S', 'T'}, 2048, 0, 0, 0, false},
      {"KSTD of 35 bytes", Bytes(genuine.begin(), genuine.begin() + 35), 2048, 0, 0, 0, false},
      {"KSTI of 63 bytes", Bytes(63, 'K'), 2048, 0, 0, 0, false},
      {"unknown magic", Bytes{'K', 'S', 'T', 'Q', 0, 0, 0, 0}, 2048, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    kestu_secure_counters before = Stats();
    Opened o = ServerOpen(c.datagram, c.capacity);
    kestu_secure_counters after = Stats();
    EXPECT_TRUE(o.plaintext.empty()) << c.what;
    EXPECT_EQ(o.session, 0u) << c.what;
    EXPECT_EQ(after.bad - before.bad, c.bad) << c.what;
    EXPECT_EQ(after.replays - before.replays, c.replays) << c.what;
    EXPECT_EQ(after.unknown - before.unknown, c.unknown) << c.what;
    if (c.kstx) {
      ASSERT_EQ(o.reply.size(), 12u) << c.what;
      EXPECT_EQ(memcmp(o.reply.data(), "KSTX", 4), 0);
      EXPECT_EQ(memcmp(o.reply.data() + 4, c.datagram.data() + 4, 8), 0) << "names the id it did not know";
    } else {
      EXPECT_TRUE(o.reply.empty()) << c.what;
    }
  }

  // None of that moved the window: the genuine datagrams still go through once.
  EXPECT_EQ(ServerOpen(genuine).plaintext, (Bytes{1, 2, 3}));
  // `next` was sealed after `genuine` with a higher counter, yet both still open. Accepting a
  // later counter does not push an earlier, unmarked one out of the window.
  EXPECT_EQ(ServerOpen(next).plaintext, (Bytes{4, 5, 6}));
  uint64_t replays = Stats().replays;
  EXPECT_TRUE(ServerOpen(genuine).plaintext.empty());
  EXPECT_EQ(Stats().replays, replays + 1);

  // A counter far behind the window counts as a replay.
  client_->send_counter = 3000;
  EXPECT_FALSE(ServerOpen(Seal({7})).plaintext.empty());
  client_->send_counter = 3001 - 1025;
  EXPECT_TRUE(ServerOpen(Seal({8})).plaintext.empty());
  EXPECT_EQ(Stats().replays, replays + 2);
  client_->send_counter = 3001 - 1024;
  EXPECT_FALSE(ServerOpen(Seal({9})).plaintext.empty());
}

// A KSTR that is short by one byte, long by one byte, or forged is ignored and leaves the
// handshake pending. The genuine KSTR can still finish it afterwards.
TEST_F(SecurePair, ClientIgnoresMalformedResponsesAndRestartsAfterReset) {
  Bytes ksti = Seal(kQuery);
  Opened r = ServerOpen(ksti);
  ASSERT_EQ(r.reply.size(), 60u);
  Bytes short_kstr(r.reply.begin(), r.reply.end() - 1);
  Bytes long_kstr = r.reply;
  long_kstr.push_back(0);
  Bytes forged_kstr = r.reply;
  forged_kstr[40] ^= 1;
  for (const Bytes& d : {short_kstr, long_kstr, forged_kstr}) {
    Opened o = ClientOpen(d);
    EXPECT_TRUE(o.reply.empty());
    EXPECT_EQ(client_->state, KESTU_SECURE_HANDSHAKING);
  }
  Opened held = ClientOpen(r.reply);
  ASSERT_EQ(client_->state, KESTU_SECURE_ESTABLISHED) << "a forged response changed nothing";
  EXPECT_NE(ServerOpen(held.reply).session, 0u);

  EXPECT_TRUE(ClientOpen(r.reply).reply.empty()) << "a response while established is ignored";
  EXPECT_EQ(client_->state, KESTU_SECURE_ESTABLISHED);

  // A KSTX naming another session changes nothing; one naming ours resets it.
  Bytes kstx = {'K', 'S', 'T', 'X', 0, 0, 0, 0, 0, 0, 0, 0};
  memcpy(kstx.data() + 4, &client_->session_id, 8);
  Bytes other = kstx;
  other[5] ^= 1;
  ClientOpen(other);
  ClientOpen(Bytes(kstx.begin(), kstx.end() - 1));
  EXPECT_EQ(client_->state, KESTU_SECURE_ESTABLISHED);
  ClientOpen(kstx);
  EXPECT_EQ(client_->state, KESTU_SECURE_NO_SESSION);
  EXPECT_EQ(Seal(kQuery).size(), 64u) << "the next seal starts a new handshake";
}

// The first seal sends a KSTI at time 0. Later seals within 200 ms send nothing but replace the
// held packet. At exactly 200 ms the identical KSTI is resent, and only the last held packet, {3},
// crosses as counter 0 (byte 12).
TEST_F(SecurePair, ClientHoldsTheLatestPacketAndPacesItsInitiations) {
  Bytes first = Seal({1});
  ASSERT_EQ(first.size(), 64u);
  clock_.AdvanceMs(100);
  EXPECT_EQ(Seal({2}).size(), 0u);
  clock_.AdvanceMs(99);
  EXPECT_EQ(Seal({3}).size(), 0u) << "within 200 ms of the last initiation";
  clock_.AdvanceMs(1);
  Bytes resent = Seal({3});
  EXPECT_EQ(resent, first) << "resent as it was";

  Opened r = ServerOpen(resent);
  Opened held = ClientOpen(r.reply);
  ASSERT_EQ(held.reply.size(), 1u + 36);
  EXPECT_EQ(held.reply[12], 0) << "counter 0";
  EXPECT_EQ(ServerOpen(held.reply).plaintext, (Bytes{3})) << "only the latest packet survives";
  EXPECT_EQ(Stats().handshakes, 1u);
}

// Up to 5000 ms the same KSTI is resent unchanged. At 5001 ms the client starts over with a new
// ephemeral key in bytes 8 to 39.
TEST_F(SecurePair, UnansweredHandshakeStartsOverAfterFiveSeconds) {
  Bytes first = Seal({1});
  clock_.AdvanceMs(5000);
  EXPECT_EQ(Seal({2}), first) << "5 s is not yet more than 5 s";
  clock_.AdvanceMs(1);
  Bytes second = Seal({3});
  ASSERT_EQ(second.size(), 64u);
  EXPECT_NE(Bytes(second.begin() + 8, second.begin() + 40), Bytes(first.begin() + 8, first.begin() + 40))
      << "a new ephemeral key";

  // The old handshake's response no longer completes anything.
  Opened stale = ServerOpen(first);
  ClientOpen(stale.reply);
  EXPECT_EQ(client_->state, KESTU_SECURE_HANDSHAKING);
  Opened fresh = ServerOpen(second);
  ClientOpen(fresh.reply);
  EXPECT_EQ(client_->state, KESTU_SECURE_ESTABLISHED);

  // An established session is not restarted by the passing of time.
  clock_.AdvanceMs(60000);
  EXPECT_EQ(Seal({4}).size(), 1u + 36);
}

// Sealing to another port drops the established session and sends a new KSTI. The session field of
// the destination plays no part in matching the peer. The second seal, 10 ms later, is held under
// the 200 ms pacing.
TEST_F(SecurePair, AnotherDestinationDropsTheSession) {
  Establish();
  kestu_addr elsewhere;
  kestu_addr_resolve(&elsewhere, "127.0.0.1", 5020);
  EXPECT_EQ(Seal({1}, &elsewhere).size(), 64u);
  EXPECT_EQ(client_->state, KESTU_SECURE_HANDSHAKING);
  kestu_addr same_with_session = elsewhere;
  same_with_session.session = 77;
  clock_.AdvanceMs(10);
  EXPECT_EQ(Seal({2}, &same_with_session).size(), 0u) << "same port and address: the same peer";
}

// Both sides send at most up to counter kLast - 1, which matches the replay window never accepting
// kLast. The client then handshakes again. The server drops the slot (session id 0), so the
// client's next KSTD draws a KSTX.
TEST_F(SecurePair, SendersStopBeforeTheLastCounter) {
  constexpr uint64_t kLast = ~uint64_t(0);
  kestu_addr to_client = Establish();
  uint64_t session = client_->session_id;

  // The client sends its second-to-last counter, then starts a new handshake.
  client_->send_counter = kLast - 1;
  Bytes up = Seal({1});
  ASSERT_EQ(up.size(), 1u + 36);
  EXPECT_EQ(ServerOpen(up).plaintext, (Bytes{1}));
  Bytes again = Seal({2});
  ASSERT_EQ(again.size(), 64u) << "a KSTI, not the last counter";
  EXPECT_EQ(client_->state, KESTU_SECURE_HANDSHAKING);
  Opened held = ClientOpen(ServerOpen(again).reply);
  ASSERT_EQ(client_->state, KESTU_SECURE_ESTABLISHED);
  EXPECT_NE(client_->session_id, session);
  Opened data = ServerOpen(held.reply);
  EXPECT_EQ(data.plaintext, (Bytes{2})) << "the held packet crosses on counter 0";
  to_client.session = data.session;

  // The server sends its second-to-last counter, then drops the slot.
  server_->slots[to_client.session & 16383].send_counter = kLast - 1;
  EXPECT_EQ(ClientOpen(ServerSeal({3}, to_client)).plaintext, (Bytes{3}));
  EXPECT_TRUE(ServerSeal({4}, to_client).empty());
  EXPECT_EQ(server_->slots[to_client.session & 16383].session_id, 0u);
  Opened unknown = ServerOpen(Seal({5}));
  ASSERT_EQ(unknown.reply.size(), 12u) << "KSTX";
  ClientOpen(unknown.reply);
  EXPECT_EQ(client_->state, KESTU_SECURE_NO_SESSION) << "the client handshakes again on its next send";
}

// The loop advances 5 ms every 19 opens: about 1053 steps, roughly 5.3 s, at 3800 opens a second.
// Every resend gets back the identical KSTR, and the handshake count stays at 1, so no new key
// work is done.
TEST_F(SecurePair, AResentInitiationIsAnsweredFromItsSlot) {
  Bytes ksti = Seal(kQuery);
  Bytes first = ServerOpen(ksti).reply;
  ASSERT_EQ(first.size(), 60u);
  // One initiation resent about 3,800 times a second for over 5 s.
  for (int i = 0; i < 20000; ++i) {
    if (i % 19 == 0) clock_.AdvanceMs(5);
    ASSERT_EQ(ServerOpen(ksti).reply, first) << i;
  }
  EXPECT_EQ(Stats().handshakes, 1u);
  EXPECT_EQ(Stats().recent, 1u);

  // The same message from another port is another client's business: a new slot.
  kestu_addr other_port;
  kestu_addr_resolve(&other_port, "127.0.0.1", 40001);
  // The same bytes from another port take a new slot and get a different response.
  Bytes second = Open(&server_ep_, ksti, other_port).reply;
  ASSERT_EQ(second.size(), 60u);
  EXPECT_NE(second, first);

  kestu_udp fresh_ep;
  ASSERT_NE(kestu_udp_secure_client(&fresh_ep, client_->server_key), nullptr);
  kestu_addr elsewhere;
  kestu_addr_resolve(&elsewhere, "127.0.0.2", 40000);
  EXPECT_TRUE(Handshake(&fresh_ep, elsewhere)) << "a fresh handshake completes at once";
  kestu_udp_close(&fresh_ep);

  // The resent initiation's session works once the held packet arrives.
  ClientOpen(first);
  ASSERT_EQ(client_->state, KESTU_SECURE_ESTABLISHED);
  EXPECT_EQ(ServerOpen(Seal({9})).plaintext, (Bytes{9}));
}

// The table full of the half-open slots that one valid initiation from many
// addresses and ports leaves; a flood of it goes on.
TEST_F(SecurePair, AFloodOfHandshakesTakesOnlyHalfOpenSlots) {
  kestu_addr established = Establish();
  Bytes junk_ksti;
  {
    kestu_udp flooder;
    ASSERT_NE(kestu_udp_secure_client(&flooder, client_->server_key), nullptr);
    junk_ksti.resize(KESTU_SECURE_MAX_DATAGRAM);
    // The flooder is a real client built with the server's key, so its KSTI is valid.
    junk_ksti.resize(kestu_secure_seal(&flooder, &server_addr_, kQuery.data(), kQuery.size(), junk_ksti.data()));
    kestu_udp_close(&flooder);
  }
  ASSERT_EQ(junk_ksti.size(), 64u);
  for (int host = 0; host < 100; ++host) {
    Fill(("10.0.0." + std::to_string(host + 1)).c_str(), 170, false);
    clock_.AdvanceMs(40);
  }
  ASSERT_EQ(kestu_secure_held(server_), KESTU_SECURE_SESSION_SLOTS);
  // Past a full table, every one is answered with a new session: each takes a half-open slot.
  for (int port = 0; port < 200; ++port) {
    kestu_addr from;
    kestu_addr_resolve(&from, ("10.0.0." + std::to_string(port % 100 + 1)).c_str(), uint16_t(20000 + port));
    ASSERT_EQ(Outcome(junk_ksti, from), KESTU_SECURE_HANDSHAKE_NEW) << port;
  }
  kestu_secure_counters c = Stats();
  EXPECT_EQ(c.full, 0u);
  EXPECT_EQ(c.recent, uint64_t(KESTU_SECURE_SESSION_SLOTS));

  // The established session goes on both ways.
  EXPECT_EQ(ServerOpen(Seal({1, 2})).plaintext, (Bytes{1, 2}));
  EXPECT_EQ(ClientOpen(ServerSeal({3}, established)).plaintext, (Bytes{3}));

  // A fresh handshake from a new address completes at once, and its session works.
  kestu_udp fresh_ep;
  ASSERT_NE(kestu_udp_secure_client(&fresh_ep, client_->server_key), nullptr);
  kestu_addr newcomer;
  kestu_addr_resolve(&newcomer, "192.0.2.7", 40000);
  ASSERT_TRUE(Handshake(&fresh_ep, newcomer));
  Bytes out(KESTU_SECURE_MAX_DATAGRAM);
  out.resize(kestu_secure_seal(&fresh_ep, &server_addr_, kQuery.data(), kQuery.size(), out.data()));
  EXPECT_EQ(Open(&server_ep_, out, newcomer).plaintext, kQuery);
  kestu_udp_close(&fresh_ep);
}

// Two addresses hold every other slot and keep each live: a fresh client takes
// the least recently active of the larger's, and the sessions around go on.
TEST_F(SecurePair, AFreshClientIsAnsweredAtATableFullOfLiveSessionsFromTwoAddresses) {
  kestu_addr established = Establish();
  const std::vector<uint32_t> first = Fill("10.0.0.2", KESTU_SECURE_DATA_PER_SOURCE, true);
  const std::vector<uint32_t> second = Fill("10.0.0.3", KESTU_SECURE_DATA_PER_SOURCE - 1, true);
  ASSERT_EQ(first.size() + second.size() + 1, KESTU_SECURE_SESSION_SLOTS);
  clock_.AdvanceMs(KESTU_SECURE_LIVE_MS);
  EXPECT_EQ(ServerOpen(Seal({1})).plaintext, (Bytes{1}));

  kestu_udp fresh_ep;
  ASSERT_NE(kestu_udp_secure_client(&fresh_ep, client_->server_key), nullptr);
  kestu_addr newcomer;
  kestu_addr_resolve(&newcomer, "192.0.2.7", 40000);
  ASSERT_TRUE(Handshake(&fresh_ep, newcomer, true));
  EXPECT_EQ(server_->slots[first[0]].session_id, fresh_ep.secure_client->session_id)
      << "the least recently active slot of the larger";
  EXPECT_EQ(Stats().full, 0u);
  EXPECT_EQ(ClientOpen(ServerSeal({3}, established)).plaintext, (Bytes{3}));
  kestu_udp_close(&fresh_ep);
}

// A dispatcher keeps its accounts by what each open did: new key work, a
// resend answered for nothing, data opened, refused or for no session.
class SecureOutcome : public SecurePair {};

// Goes through each outcome in turn: a new handshake, a resend from the same source, a forged tag,
// a 3-byte datagram, data opened, a replay, and an unknown session. It then drains one source's
// handshake budget.
TEST_F(SecureOutcome, EveryOpenSaysWhatItDid) {
  kestu_udp other_ep;
  ASSERT_NE(kestu_udp_secure_client(&other_ep, client_->server_key), nullptr);
  Bytes ksti(KESTU_SECURE_MAX_DATAGRAM);
  ksti.resize(kestu_secure_seal(&other_ep, &server_addr_, kQuery.data(), kQuery.size(), ksti.data()));
  kestu_udp_close(&other_ep);
  kestu_addr a, b, limited;
  kestu_addr_resolve(&a, "10.0.0.1", 1024);
  kestu_addr_resolve(&b, "10.0.0.2", 1024);
  kestu_addr_resolve(&limited, "10.0.0.4", 1024);
  EXPECT_EQ(Outcome(ksti, a), KESTU_SECURE_HANDSHAKE_NEW);
  EXPECT_EQ(Outcome(ksti, a), KESTU_SECURE_HANDSHAKE_AGAIN);
  Bytes forged = ksti;
  // Offset 40 is 32 bytes into the 48-byte message, past the ephemeral key.
  forged[8 + 32] ^= 1;
  EXPECT_EQ(Outcome(forged, b), KESTU_SECURE_HANDSHAKE_BAD);
  EXPECT_EQ(Outcome(Bytes(ksti.begin(), ksti.begin() + 3), a), KESTU_SECURE_IGNORED);

  Bytes ksti_of_client = Seal(kQuery);
  Opened answer = ServerOpen(ksti_of_client);
  Bytes held = ClientOpen(answer.reply).reply;
  EXPECT_EQ(Outcome(held, client_addr_), KESTU_SECURE_DATA_OPENED);
  EXPECT_EQ(Outcome(held, client_addr_), KESTU_SECURE_DATA_REFUSED) << "a replay";
  Bytes unknown = Seal({1});
  unknown[11] ^= 0x40;
  EXPECT_EQ(Outcome(unknown, client_addr_), KESTU_SECURE_DATA_UNKNOWN);

  uint8_t source[16];
  kestu_addr_source(limited.socket_address.addr, source);
  const int64_t now = int64_t(clock_.ns / 1000000);
  // Takes tokens until the budget for that source refuses.
  while (kestu_secure_budget_take(server_, source, now)) {
  }
  const kestu_secure_counters before = Stats();
  EXPECT_EQ(Outcome(ksti, limited), KESTU_SECURE_HANDSHAKE_LIMITED);
  EXPECT_EQ(Outcome(forged, limited), KESTU_SECURE_HANDSHAKE_LIMITED);
  EXPECT_EQ(Stats().limited, before.limited + 2);
  // Once the budget is exhausted, the forged KSTI is counted as limited and not as bad, so the tag
  // was not checked.
  EXPECT_EQ(Stats().bad, before.bad) << "the forged tag was never read: no key work";
}

// Runs the same exchange over real UDP sockets for each loopback host, skipping when IPv6 sockets
// are unavailable.
TEST_F(SecurePair, EndpointsCarryTheHandshakeAndDataOverLoopback) {
  if (!kestu_test::Ipv6Available()) GTEST_SKIP() << "no IPv6 sockets on this machine";
  for (const char* host : kestu_test::LoopbackHosts()) {
    kestu_udp server_ep, client_ep;
    ASSERT_EQ(kestu_udp_open(&server_ep, 0), 1);
    ASSERT_EQ(kestu_udp_open(&client_ep, 0), 1);
    kestu_udp_secure_server(&server_ep, server_);
    uint8_t pub[32];
    kestu_secure_server_public_key(server_, pub);
    ASSERT_NE(kestu_udp_secure_client(&client_ep, pub), nullptr);
    ASSERT_TRUE(kestu_udp_is_secure(&client_ep));
    kestu_addr to;
    ASSERT_EQ(kestu_addr_resolve(&to, host, kestu_udp_port(&server_ep)), 1);

    const std::string hello = "KST1 hello over " + std::string(host);
    // The first send only starts the handshake and holds the packet, yet it reports the full
    // length as sent.
    EXPECT_EQ(kestu_udp_send(&client_ep, &to, hello.data(), hello.size()), long(hello.size()))
        << "held during the handshake, reported sent";
    char buf[2048];
    kestu_addr from;
    // The server answers the initiation inside its receive and returns no plaintext.
    ASSERT_TRUE(kestu_test::WaitReadable(&server_ep));
    // The server's receive answers the KSTI itself and returns 0 bytes of plaintext.
    EXPECT_EQ(kestu_udp_recv(&server_ep, &from, buf, sizeof(buf)), 0);
    // The client's receive takes the response and sends the held packet.
    ASSERT_TRUE(kestu_test::WaitReadable(&client_ep));
    // The client's receive takes the KSTR, returns 0, and sends the held packet on to the server.
    EXPECT_EQ(kestu_udp_recv(&client_ep, &from, buf, sizeof(buf)), 0);
    long n = kestu_test::RecvWithin(&server_ep, &from, buf, sizeof(buf));
    ASSERT_EQ(n, long(hello.size())) << host;
    EXPECT_EQ(std::string(buf, size_t(n)), hello);
    EXPECT_EQ(from.session, client_ep.secure_client->session_id);

    for (int i = 0; i < 3; ++i) {
      std::string down = "down " + std::to_string(i), up = "up " + std::to_string(i);
      ASSERT_EQ(kestu_udp_send(&server_ep, &from, down.data(), down.size()), long(down.size()));
      kestu_addr back;
      n = kestu_test::RecvWithin(&client_ep, &back, buf, sizeof(buf));
      ASSERT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), down);
      ASSERT_EQ(kestu_udp_send(&client_ep, &to, up.data(), up.size()), long(up.size()));
      n = kestu_test::RecvWithin(&server_ep, &from, buf, sizeof(buf));
      ASSERT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), up);
    }
    // 1165 bytes is one more than the 1164 that fit in a sealed datagram, so the send fails with
    // -1.
    EXPECT_EQ(kestu_udp_send(&client_ep, &to, buf, 1165), -1) << "too long to seal";
    // The endpoint's link to server_ is cleared before closing it. server_ belongs to the fixture
    // and is used again for the next host and in TearDown.
    server_ep.secure_server = nullptr;
    kestu_udp_close(&server_ep);
    kestu_udp_close(&client_ep);
  }
}

}  // namespace
