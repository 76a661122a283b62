// The net client's side of the relay, against a relay of the test's own that
// passes frames on to a scripted server and cuts the frames coming back as
// each case says: its handshake goes down a new connection as soon as the
// connection is open, each frame is opened the moment its last byte is in and
// not a byte before, and a frame goes into the send buffer only whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/relay_frame.h"
#include "tests/net/netclient_fixture.h"

namespace {

using kestu_test::Bytes;

// A relay in front of the scripted server: it takes the client's connection,
// passes each frame's datagram on to the server from a UDP socket of its own,
// and holds what the server sends back as frames until the test writes them.
class TestRelay {
 public:
  TestRelay() {
    listener_ = plat_socket_tcp6();
    ok_ = listener_ != PLAT_INVALID_SOCKET && plat_socket_set_dual_stack(listener_) &&
          plat_socket_bind_any(listener_, 0) && plat_socket_listen(listener_, 4) && kestu_udp_open(&udp_, 0);
  }
  ~TestRelay() {
    if (connection_ != PLAT_INVALID_SOCKET) plat_socket_close(connection_);
    if (listener_ != PLAT_INVALID_SOCKET) plat_socket_close(listener_);
    kestu_udp_close(&udp_);
  }
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return plat_socket_local_port(listener_); }
  plat_socket udp_socket() const { return udp_.socket; }

  // Takes the client's connection, waiting up to a second.
  bool Accept() {
    plat_pollfd entry{listener_, PLAT_POLL_READ, 0};
    if (plat_socket_poll(&entry, 1, 1000) != 1) return false;
    connection_ = plat_socket_accept(listener_, nullptr);
    return connection_ != PLAT_INVALID_SOCKET && plat_socket_set_nonblocking(connection_) &&
           plat_socket_set_nodelay(connection_);
  }
  // What the client wrote so far, as whole frames' datagrams; the rest stays for later.
  std::vector<Bytes> Up() {
    uint8_t bytes[65536];
    long n;
    while ((n = plat_socket_recv(connection_, bytes, sizeof bytes)) > 0) up_.insert(up_.end(), bytes, bytes + n);
    std::vector<Bytes> datagrams;
    while (up_.size() >= KESTU_RELAY_FRAME_HEADER &&
           up_.size() >= KESTU_RELAY_FRAME_HEADER + kestu_relay_frame_length(up_.data())) {
      const size_t length = kestu_relay_frame_length(up_.data());
      datagrams.emplace_back(up_.begin() + KESTU_RELAY_FRAME_HEADER,
                             up_.begin() + long(KESTU_RELAY_FRAME_HEADER + length));
      up_.erase(up_.begin(), up_.begin() + long(KESTU_RELAY_FRAME_HEADER + length));
    }
    return datagrams;
  }
  // Passes what the client wrote on to the server's port.
  void PassUp(uint16_t server_port) {
    kestu_addr to;
    kestu_addr_resolve(&to, "127.0.0.1", server_port);
    for (const Bytes& d : Up()) kestu_udp_send(&udp_, &to, d.data(), d.size());
  }
  // Frames of what the server sent, held in order; their sizes.
  std::vector<size_t> Down() {
    std::vector<size_t> sizes;
    uint8_t d[KESTU_UDP_RECV_BUFFER];
    kestu_addr from;
    long n;
    while ((n = kestu_udp_recv(&udp_, &from, d, sizeof d)) > 0) {
      const size_t at = down_.size();
      down_.resize(at + KESTU_RELAY_FRAME_HEADER + size_t(n));
      kestu_relay_frame_put(down_.data() + at, PortOf(from), d, uint16_t(n));
      sizes.push_back(KESTU_RELAY_FRAME_HEADER + size_t(n));
    }
    return sizes;
  }
  // Writes the next n bytes held for the client and waits until they can be read there.
  void Write(size_t n, plat_socket client) {
    n = std::min(n, down_.size());
    size_t sent = 0;
    while (sent < n) {
      const long k = plat_socket_send(connection_, down_.data() + sent, n - sent);
      if (k > 0) sent += size_t(k);
    }
    down_.erase(down_.begin(), down_.begin() + long(n));
    plat_pollfd entry{client, PLAT_POLL_READ, 0};
    (void)plat_socket_poll(&entry, 1, 1000);
  }
  size_t held() const { return down_.size(); }

 private:
  static uint16_t PortOf(const kestu_addr& a) { return kestu_test::PortOf(a); }

  bool ok_ = false;
  plat_socket listener_ = PLAT_INVALID_SOCKET;
  plat_socket connection_ = PLAT_INVALID_SOCKET;
  kestu_udp udp_{};
  Bytes up_, down_;
};

class NetClientRelay : public kestu_test::NetClientTest {
 protected:
  // A client logging in over a relay of its own, whose connection the relay has taken.
  void OpenOverTheRelay() {
    kestu_netclient_destroy(c);
    relay_ = std::make_unique<TestRelay>();
    ASSERT_TRUE(relay_->ok());
    Make("Relay");
    kestu_netclient_set_tcp(c, relay_->port(), true, true);
    At(now);
    ASSERT_TRUE(kestu_netclient_is_tcp(c));
    ASSERT_TRUE(relay_->Accept());
  }
  // The client's relay socket, which the test waits on.
  plat_socket ClientSocket() const { return c->relay_socket; }

  std::unique_ptr<TestRelay> relay_ = std::make_unique<TestRelay>();
};

// The client emptied its send buffer when it opened the relay and sent its
// handshake again only at its next resend, 200 ms on. Until its first data a
// connection is one a relay may give to a newcomer, and a peer that reopens as
// fast as the relay accepts reaches it sooner the longer it shows nothing.
TEST_F(NetClientRelay, TheHandshakeLeavesAsSoonAsTheConnectionIsOpen) {
  TestRelay& relay = *relay_;
  ASSERT_TRUE(relay.ok());
  Make("Relay");
  kestu_netclient_set_tcp(c, relay.port(), true, false);
  testing::internal::CaptureStdout();
  // UDP goes unanswered: the peer never reads. The relay opens after 2 s, just after a resend over UDP.
  for (int64_t t = 1; !kestu_netclient_is_tcp(c) && t <= 2500; ++t) At(t);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(kestu_netclient_is_tcp(c));
  ASSERT_TRUE(relay.Accept());
  const int64_t opened = now;
  std::vector<Bytes> up;
  for (int64_t t = opened; up.empty() && t <= opened + 300; ++t) {
    At(t);
    plat_pollfd entry{ClientSocket(), PLAT_POLL_WRITE, 0};
    (void)plat_socket_poll(&entry, 1, 100);
    up = relay.Up();
    if (up.empty()) {
      plat_sleep_ms(1);
      up = relay.Up();
    }
  }
  ASSERT_EQ(up.size(), 1u) << "nothing came down the connection in 300 ms";
  EXPECT_EQ(std::string(up[0].begin(), up[0].begin() + 4), "KSTI");
  EXPECT_EQ(up[0].size(), KESTU_SECURE_KSTI_SIZE);
  EXPECT_LE(now - opened, 1) << "the handshake waited for its resend";
}

// Each frame is opened at the update after its last byte came, and no byte
// before; frames that come together are taken apart where they meet.
TEST_F(NetClientRelay, AFrameIsOpenedWhenItsLastByteComesWhateverTheCuts) {
  const struct {
    const char* name;
    size_t piece;  // bytes written at a time, an update after each
  } cases[] = {
      {"a byte at a time", 1},
      {"cut inside the header", 3},
      {"cut after the header", KESTU_RELAY_FRAME_HEADER},
      {"cut inside datagrams", 700},
      {"everything at once", 1 << 20},
  };
  for (const auto& cut : cases) {
    SCOPED_TRACE(cut.name);
    OpenOverTheRelay();
    TestRelay& r = *relay_;
    // Writes what the server sent back, a piece at a time, and checks after
    // each update that exactly the frames whose last byte came were opened:
    // every one a packet but the handshake's answer, when it comes first.
    auto deliver = [&](bool answer_first) {
      const std::vector<size_t> sizes = r.Down();
      ASSERT_FALSE(sizes.empty());
      size_t written = 0, whole = 0, next_end = sizes[0];
      const uint64_t packets = Stats().packets_in;
      while (r.held() > 0) {
        const size_t n = std::min(cut.piece, r.held());
        r.Write(n, ClientSocket());
        written += n;
        while (whole < sizes.size() && written >= next_end) {
          whole += 1;
          if (whole < sizes.size()) next_end += sizes[whole];
        }
        At(now);
        const uint64_t expected = whole - (answer_first && whole > 0 ? 1 : 0);
        ASSERT_EQ(Stats().packets_in - packets, expected) << "after " << written << " bytes";
      }
    };
    r.PassUp(peer.port());
    (void)peer.Take();  // the handshake, answered
    deliver(true);
    ASSERT_EQ(kestu_secure_client_unopened(c->endpoint.secure_client), 0u);
    r.PassUp(peer.port());
    ASSERT_EQ(kestu_test::ScriptedPeer::Of(peer.Take(), KESTU_MSG_LOGIN).size(), 1u) << "logged in once established";
    // The login's result, then the welcome and the snapshot in chunks of up to 1,129 bytes, several frames at once.
    peer.SendTo(r.udp_socket(), KESTU_MSG_LOGIN_RESULT, kestu_test::LoginResultPayload(c->nonce, 0));
    deliver(false);
    ASSERT_EQ(Stats().state, KESTU_NET_CONNECTING);
    r.PassUp(peer.port());
    ASSERT_EQ(kestu_test::ScriptedPeer::Of(peer.Take(), KESTU_MSG_HELLO).size(), 1u);
    peer.SendTo(r.udp_socket(), KESTU_MSG_WELCOME, kestu_test::WelcomePayload(77, 5, 30));
    const Bytes snap = kestu_test::RoomSnapshotAt(30);
    const uint32_t count = uint32_t((snap.size() + 1128) / 1129);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = size_t(i) * 1129;
      const Bytes chunk(snap.begin() + long(at), snap.begin() + long(std::min(snap.size(), at + 1129)));
      peer.SendTo(r.udp_socket(), KESTU_MSG_SNAPSHOT,
                  kestu_test::SnapshotPayload(30, uint32_t(snap.size()), i, count, chunk));
    }
    deliver(false);
    EXPECT_EQ(Stats().state, KESTU_NET_RUNNING);
    EXPECT_EQ(kestu_secure_client_unopened(c->endpoint.secure_client), 0u);
  }
}

// The send buffer takes a frame that fills it to its last byte, and drops
// whole one that would need a byte more; nothing else changes.
TEST_F(NetClientRelay, AFrameFillsTheSendBufferToItsLastByteAndNoFurther) {
  // The relay's connection closed under it: nothing is sent, and the buffer stays to be filled by hand.
  OpenOverTheRelay();
  ASSERT_NE(c->relay_send, nullptr);
  kestu_net_relay_close(c);
  const Bytes datagram(1200, 0x5a);
  const struct {
    const char* name;
    size_t free;  // bytes left in the buffer
    bool taken;
  } cases[] = {
      {"room to spare", KESTU_RELAY_FRAME_HEADER + datagram.size() + 1, true},
      {"exactly its room", KESTU_RELAY_FRAME_HEADER + datagram.size(), true},
      {"a byte short", KESTU_RELAY_FRAME_HEADER + datagram.size() - 1, false},
      {"the header's room short", datagram.size(), false},
      {"full", 0, false},
  };
  for (const auto& k : cases) {
    const size_t fill = KESTU_NET_RELAY_SEND - k.free;
    c->relay_send_fill = fill;
    c->relay_send[fill - 1] = 0x11;
    kestu_net_relay_send(c, datagram.data(), datagram.size());
    EXPECT_EQ(c->relay_send_fill, k.taken ? fill + KESTU_RELAY_FRAME_HEADER + datagram.size() : fill) << k.name;
    EXPECT_EQ(c->relay_send[fill - 1], 0x11) << k.name;
    if (k.taken) {
      EXPECT_EQ(kestu_relay_frame_length(c->relay_send + fill), datagram.size()) << k.name;
      EXPECT_EQ(c->relay_send[fill + KESTU_RELAY_FRAME_HEADER + datagram.size() - 1], 0x5a) << k.name;
    }
  }
}

}  // namespace
