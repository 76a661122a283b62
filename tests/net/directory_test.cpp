// Tests of the directory query: entry parsing, the answer over UDP and the relay fallback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/net_test_support.h"

namespace {

using kestu_test::ByteBuilder;
using Bytes = std::vector<uint8_t>;

// Builds a directory payload by hand: one count byte n, then `present` entries of 25 bytes each
// (u32 id, u16, three u8, then a 16-byte zero-padded name). Entry i gets id i + 1 and name room(i
// + 1). Because n and present are separate, a count can claim more entries than actually follow.
Bytes DirectoryPayload(int n, int present) {
  ByteBuilder b;
  b.u8(n);
  for (int i = 0; i < present; ++i) {
    std::string name = "room" + std::to_string(i + 1);
    // For i = 2 this writes id 3, the u16 0x102, the bytes 2, 2, 3, then "room3" followed by 11
    // zero bytes.
    b.u32(i + 1).u16(0x100 + i).u8(i).u8(2).u8(3).text(name).zeros(16 - name.size());
  }
  return b.bytes;
}

TEST(Directory, ParsesEntriesAndRefusesShortPayloads) {
  kestu_directory_entry e[8];
  Bytes three = DirectoryPayload(3, 3);
  // 1 count byte plus 3 entries of 25 bytes gives 76.
  ASSERT_EQ(three.size(), 76u);
  EXPECT_EQ(kestu_directory_parse(three.data(), 75, e, 8), -1) << "one byte short of 1 + 75";
  // A zero length is refused as well, since even the count byte is missing.
  EXPECT_EQ(kestu_directory_parse(three.data(), 0, e, 8), -1);
  // The return value is the number of entries filled in.
  ASSERT_EQ(kestu_directory_parse(three.data(), 76, e, 8), 3);
  EXPECT_EQ(e[2].room_id, 3u);
  EXPECT_EQ(e[2].field16, 0x102);
  // field8 holds the three bytes after the u16, in order. The first is i, so entry 2 reads 2, 2,
  // 3.
  EXPECT_EQ(e[2].field8[0], 2);
  EXPECT_EQ(e[2].field8[1], 2);
  EXPECT_EQ(e[2].field8[2], 3);
  EXPECT_STREQ(e[2].name, "room3");

  Bytes five = DirectoryPayload(5, 5);
  // With room for only 2 of 5 entries, the parse fills 2 and returns 2 instead of failing.
  ASSERT_EQ(kestu_directory_parse(five.data(), five.size(), e, 2), 2);
  EXPECT_EQ(e[1].room_id, 2u);
  Bytes none = DirectoryPayload(0, 0);
  // A count of zero is a valid, empty directory: the result is 0, not -1.
  EXPECT_EQ(kestu_directory_parse(none.data(), none.size(), e, 8), 0);
  // Zero capacity gives 0, even though the payload holds five entries.
  EXPECT_EQ(kestu_directory_parse(five.data(), five.size(), e, 0), 0);

  // The name fills all 16 bytes with no zero after it. The parsed name must still end after the
  // 16th character, so the entry's name field holds at least 17 bytes.
  Bytes full_name = ByteBuilder().u8(1).u32(9).u16(0).u8(0).u8(0).u8(0).text("ABCDEFGHIJKLMNOP").bytes;
  ASSERT_EQ(kestu_directory_parse(full_name.data(), full_name.size(), e, 8), 1);
  EXPECT_STREQ(e[0].name, "ABCDEFGHIJKLMNOP");
}

// A gateway on loopback: a secure UDP endpoint and a TCP relay on the same
// port number, run on its own thread for a bounded time.
class TestGateway {
 public:
  // kUdp answers only on the UDP endpoint. kRelayOnly and kRelayDirectoryNotFirst answer only
  // through the TCP relay; the latter puts another message ahead of the directory. kSilent accepts
  // nothing and answers nothing.
  enum Mode { kUdp, kRelayOnly, kRelayDirectoryNotFirst, kSilent };

  // The private key is fixed (bytes 0xA0 upward), so the public key is the same in every run. Up
  // to 20 times, a UDP port is opened and the TCP listener is bound to the same number; if that
  // number is taken for TCP, both sockets are closed and another is tried. port_ stays 0 when no
  // pair is found or UDP cannot open, which each test checks before use.
  explicit TestGateway(Mode mode) : mode_(mode) {
    uint8_t priv[32];
    for (int i = 0; i < 32; ++i) priv[i] = uint8_t(0xA0 + i);
    server_ = kestu_secure_server_create(priv);
    kestu_secure_server_public_key(server_, public_key_);
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
      if (!kestu_udp_open(&udp_, 0)) return;
      uint16_t port = kestu_udp_port(&udp_);
      listener_ = plat_socket_tcp6();
      if (plat_socket_set_dual_stack(listener_) && plat_socket_bind_any(listener_, port) &&
          plat_socket_listen(listener_, 4) && plat_socket_set_timeouts(listener_, 100)) {
        port_ = port;
        break;
      }
      plat_socket_close(listener_);
      listener_ = PLAT_INVALID_SOCKET;
      kestu_udp_close(&udp_);
    }
    kestu_udp_secure_server(&udp_, server_);
    started_ = plat_thread_start(&thread_, &TestGateway::Run, this);
    EXPECT_TRUE(started_);
  }

  // stop_ is set before the join, so the loop leaves within one poll or accept time-out. The
  // thread is joined before any socket, or the server it uses, is released.
  ~TestGateway() {
    stop_ = true;
    if (started_) plat_thread_join(&thread_);
    // The endpoint's link to the server is cut before closing. The server is destroyed last, after
    // both sockets that use it are gone.
    udp_.secure_server = nullptr;
    kestu_udp_close(&udp_);
    plat_socket_close(listener_);
    kestu_secure_server_destroy(server_);
  }

  uint16_t port() const { return port_; }
  const uint8_t* public_key() const { return public_key_; }
  // These counters are atomics written by the gateway thread and read by the test thread.
  int udp_queries() const { return udp_queries_; }
  int relay_connections() const { return relay_connections_; }
  int relay_answers() const { return relay_answers_; }

 private:
  // Thread entry point: the platform thread takes a plain function and a void pointer.
  static void Run(void* self) { static_cast<TestGateway*>(self)->Loop(); }

  // The answer packet; the relay variant may put another message first.
  Bytes Answer(bool other_first) {
    Bytes payload = DirectoryPayload(2, 2);
    uint8_t buf[KESTU_PACKET_MAX_SIZE];
    kestu_packet p;
    kestu_packet_begin(&p, buf, sizeof(buf), 0);
    if (other_first) {
      EXPECT_TRUE(kestu_packet_add(&p, KESTU_MSG_EVENT, "x", 1));
      EXPECT_TRUE(kestu_packet_add(&p, KESTU_MSG_DIRECTORY, "\x05", 1));  // does not parse
    }
    // The parseable directory message, with entries room1 and room2, is always present. With
    // other_first it is the third message.
    EXPECT_TRUE(kestu_packet_add(&p, KESTU_MSG_DIRECTORY, payload.data(), payload.size()));
    return Bytes(buf, buf + p.length);
  }

  // Only the first message of the plaintext is examined; anything after it is ignored.
  static bool IsQuery(const uint8_t* bytes, size_t length) {
    kestu_packet_reader r;
    uint8_t type;
    const uint8_t* payload;
    size_t n;
    return kestu_packet_open(&r, bytes, length) && kestu_packet_next(&r, &type, &payload, &n) &&
           type == KESTU_MSG_DIRECTORY_QUERY;
  }

  void Loop() {
    // plat_ticks counts nanoseconds, so the loop gives up after 10 s even if stop_ is never set.
    uint64_t give_up = plat_ticks() + 10000000000ull;
    while (!stop_ && plat_ticks() < give_up) {
      if (mode_ == kUdp) {
        // A 20 ms wait keeps the loop checking stop_ and the deadline.
        if (!kestu_test::WaitReadable(&udp_, 20)) continue;
        uint8_t plain[2048];
        kestu_addr from;
        long n = kestu_udp_recv(&udp_, &from, plain, sizeof(plain));
        if (n > 0 && IsQuery(plain, size_t(n))) {
          ++udp_queries_;
          // The UDP answer always puts an event message first, yet AnsweredOverUdp expects two
          // entries. So the client's UDP path reads past other messages, unlike the relay path.
          Bytes answer = Answer(true);
          kestu_udp_send(&udp_, &from, answer.data(), answer.size());
        }
      } else if (mode_ != kSilent) {
        // This blocks for up to the listener's 100 ms time-out. Each accepted connection is served
        // to its end before the next accept.
        plat_socket client = plat_socket_accept(listener_, nullptr);
        if (client == PLAT_INVALID_SOCKET) continue;
        ++relay_connections_;
        // A 1 s receive time-out bounds each frame read, so a client that stops sending frees the
        // loop.
        plat_socket_set_timeouts(client, 1000);
        Relay(client);
        plat_socket_close(client);
      } else {
        plat_sleep_ms(10);
      }
    }
  }

  static bool RecvExact(plat_socket s, uint8_t* buf, size_t n) {
    for (size_t got = 0; got < n;) {
      long r = plat_socket_recv(s, buf + got, n - got);
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  }

  static bool SendFrame(plat_socket s, const uint8_t* d, size_t n) {
    Bytes frame(KESTU_RELAY_FRAME_HEADER + n);
    kestu_relay_frame_put(frame.data(), 0, d, uint16_t(n));
    return plat_socket_send(s, frame.data(), frame.size()) == long(frame.size());
  }

  // Frames carry datagrams for the secure server; answers go back framed.
  void Relay(plat_socket s) {
    kestu_udp relay_side;
    relay_side.secure_server = server_;
    kestu_addr peer;
    // Frames carry no source address, so one fixed address stands for the peer when opening and
    // sealing.
    kestu_addr_resolve(&peer, "127.0.0.1", 1);
    // At most 8 frames are served per connection; a failed read or an oversized frame ends it
    // early.
    for (int frames = 0; frames < 8 && !stop_; ++frames) {
      uint8_t head[KESTU_RELAY_FRAME_HEADER];
      if (!RecvExact(s, head, sizeof head)) break;
      const size_t n = kestu_relay_frame_length(head);
      uint8_t datagram[2048], plain[2048], reply[KESTU_SECURE_MAX_DATAGRAM];
      // A length above the 2048-byte buffer drops the connection rather than reading the frame.
      if (n > sizeof(datagram) || !RecvExact(s, datagram, n)) break;
      size_t reply_length = 0;
      // Besides any plaintext, opening may produce a reply datagram (reply_length > 0). It is
      // framed back before any answer.
      size_t got = kestu_secure_open(&relay_side, &peer, datagram, n, plain, sizeof(plain), reply, &reply_length);
      if (reply_length > 0) SendFrame(s, reply, reply_length);
      if (got > 0 && IsQuery(plain, got)) {
        // In kRelayDirectoryNotFirst the event goes first; RelayLooksOnlyAtTheFirstMessage relies
        // on this.
        Bytes answer = Answer(mode_ == kRelayDirectoryNotFirst);
        uint8_t sealed[KESTU_SECURE_MAX_DATAGRAM];
        // The answer is sealed with the same relay_side state and peer that opened the query.
        size_t m = kestu_secure_seal(&relay_side, &peer, answer.data(), answer.size(), sealed);
        ++relay_answers_;  // counted first: the query may return as soon as the frame lands
        SendFrame(s, sealed, m);
      }
    }
  }

  Mode mode_;
  kestu_secure_server* server_ = nullptr;
  uint8_t public_key_[32] = {};
  kestu_udp udp_;
  plat_socket listener_ = PLAT_INVALID_SOCKET;
  uint16_t port_ = 0;
  plat_thread thread_{};
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> udp_queries_{0};
  std::atomic<int> relay_connections_{0};
  std::atomic<int> relay_answers_{0};
};

class GatewayQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gateway's listener is a dual-stack IPv6 socket, so the test is skipped where IPv6
    // sockets cannot open.
    if (!kestu_test::Ipv6Available()) GTEST_SKIP() << "no IPv6 sockets on this machine";
    // The server key table is process-wide, so pins are cleared before and after each test to keep
    // them from leaking between tests.
    kestu_server_key_reset();
  }
  void TearDown() override { kestu_server_key_reset(); }
};

TEST_F(GatewayQuery, AnsweredOverUdp) {
  TestGateway gateway(TestGateway::kUdp);
  ASSERT_NE(gateway.port(), 0);
  // Pins the gateway's public key. Without a pin the client uses the development key, which
  // FailsWithAWrongKeyOrNoGateway shows does not work.
  kestu_server_key_set("127.0.0.1", gateway.port(), gateway.public_key());
  kestu_directory_entry e[4];
  int count = -1;
  ASSERT_EQ(kestu_gateway_list("127.0.0.1", gateway.port(), e, 4, &count, 3000), 1);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(e[0].room_id, 1u);
  EXPECT_STREQ(e[1].name, "room2");
  EXPECT_EQ(gateway.udp_queries(), 1);
  EXPECT_EQ(gateway.relay_connections(), 0);
}

TEST_F(GatewayQuery, FallsBackToTheRelayWhenUdpIsBlocked) {
  TestGateway gateway(TestGateway::kRelayOnly);
  ASSERT_NE(gateway.port(), 0);
  const char* host = kestu_test::LoopbackHosts().back();
  kestu_server_key_set(host, gateway.port(), gateway.public_key());
  kestu_directory_entry e[4];
  int count = -1;
  uint64_t start = plat_ticks();
  // Nothing answers on UDP in this mode, so the query can only succeed through the relay.
  ASSERT_EQ(kestu_gateway_list(host, gateway.port(), e, 4, &count, 300), 1);
  // Converts nanosecond ticks to whole milliseconds. The 290 ms bound leaves 10 ms of slack under
  // the 300 ms of UDP tries.
  uint64_t elapsed_ms = (plat_ticks() - start) / 1000000;
  EXPECT_GE(elapsed_ms, 290u) << "three UDP tries of 100 ms come first";
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(e[0].name, "room1");
  EXPECT_EQ(gateway.relay_connections(), 1);
  EXPECT_EQ(gateway.relay_answers(), 1);
}

TEST_F(GatewayQuery, RelayLooksOnlyAtTheFirstMessage) {
  TestGateway gateway(TestGateway::kRelayDirectoryNotFirst);
  ASSERT_NE(gateway.port(), 0);
  kestu_server_key_set("127.0.0.1", gateway.port(), gateway.public_key());
  kestu_directory_entry e[4];
  int count = -1;
  // The relay still delivers one answer, but its first message is an event, so the query fails
  // with count 0.
  EXPECT_EQ(kestu_gateway_list("127.0.0.1", gateway.port(), e, 4, &count, 30), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(gateway.relay_answers(), 1) << "the answer came, with another message first";
}

TEST_F(GatewayQuery, FailsWithAWrongKeyOrNoGateway) {
  {
    TestGateway gateway(TestGateway::kUdp);
    ASSERT_NE(gateway.port(), 0);
    // No pinned key: the development key, which this gateway does not hold.
    kestu_directory_entry e[4];
    int count = -1;
    // The query is sealed to the development key, which the gateway's server does not hold, so no
    // query is counted.
    EXPECT_EQ(kestu_gateway_list("127.0.0.1", gateway.port(), e, 4, &count, 60), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(gateway.udp_queries(), 0);
  }
  TestGateway silent(TestGateway::kSilent);
  ASSERT_NE(silent.port(), 0);
  kestu_server_key_set("127.0.0.1", silent.port(), silent.public_key());
  kestu_directory_entry e[4];
  int count = -1;
  EXPECT_EQ(kestu_gateway_list("127.0.0.1", silent.port(), e, 4, &count, 60), 0) << "the relay never answers";
  // A null host also yields 0.
  EXPECT_EQ(kestu_gateway_list(nullptr, 1, e, 4, &count, 60), 0);
}

// A gateway that answers, but with datagrams that do not open (another key,
// another program), is told from one that says nothing.
TEST_F(GatewayQuery, CountsTheAnswersThatDoNotOpen) {
  // A plain endpoint with no secure server, so every reply it sends is unsealed text.
  kestu_udp junk;
  ASSERT_TRUE(kestu_udp_open(&junk, 0));
  const uint16_t port = kestu_udp_port(&junk);
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread answering([&] {
    while (!stop) {
      kestu_udp* list[1] = {&junk};
      int flag = 0;
      // 10 ms polls keep the thread checking stop.
      if (kestu_udp_poll(list, 1, 10, &flag) <= 0) continue;
      uint8_t datagram[2048];
      kestu_addr from;
      // Drains every waiting datagram and answers each one, counting the answers.
      while (kestu_udp_recv(&junk, &from, datagram, sizeof(datagram)) > 0) {
        const char reply[] = "KSTD not sealed for anyone: 36 bytes or more";
        kestu_udp_send(&junk, &from, reply, sizeof(reply));
        ++answered;
      }
    }
  });
  kestu_directory_entry e[4];
  int count = -1;
  // 99 is a marker that the call must overwrite.
  uint64_t unopened = 99;
  // The optional last argument receives the number of answers that did not open.
  EXPECT_EQ(kestu_gateway_list("127.0.0.1", port, e, 4, &count, 90, &unopened), 0);
  stop = true;
  answering.join();
  kestu_udp_close(&junk);
  // Each answer that came before the query gave up is counted.
  EXPECT_GE(unopened, 1u);
  EXPECT_LE(unopened, uint64_t(answered.load()));

  char text[200];
  const struct {
    uint64_t unopened;
    const char* says;
  } cases[] = {
      {0, "gateway h:5019 did not answer the directory query"},
      {1, "gateway h:5019 answered the directory query with 1 datagram that did not open"},
      {3, "gateway h:5019 answered the directory query with 3 datagrams that did not open"},
  };
  // 0 reads as no answer at all; 1 takes the singular "datagram", 3 the plural.
  for (const auto& c : cases)
    EXPECT_STREQ(kestu_directory_unanswered(text, sizeof text, "h", 5019, c.unopened), c.says);
}

// Nothing listening on the relay's port is told from a server that listens
// but does not answer (another key): only the first refuses the connection.
TEST_F(GatewayQuery, APortNobodyListensOnRefusesTheRelay) {
  uint16_t port = 0;
  {
    // kSilent never accepts, but its listener is bound and listening, so a connection attempt is
    // not refused.
    TestGateway silent(TestGateway::kSilent);
    port = silent.port();
    ASSERT_NE(port, 0);
    EXPECT_FALSE(kestu_gateway_port_refused("127.0.0.1", port, 1000)) << "the relay listens";
  }
  EXPECT_TRUE(kestu_gateway_port_refused("127.0.0.1", port, 1000)) << "the gateway has gone";
  EXPECT_FALSE(kestu_gateway_port_refused("host.invalid", port, 1000)) << "no host: nothing to connect to";
}

}  // namespace
