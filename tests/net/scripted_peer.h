// A scripted game server for the net client's tests: a secure UDP endpoint on
// loopback with the development key that answers handshakes, hands the test
// every message the client sent, and sends whatever bytes the test builds from
// the message tables. Nothing in it knows the protocol's rules.
#pragma once

#include <cstring>
#include <vector>

#include "net/client/netclient_internal.h"
#include "net/kestu_net.h"
#include "tests/net/net_test_support.h"

namespace kestu_test {

using Bytes = std::vector<uint8_t>;

struct SentMessage {
  uint8_t type;
  uint64_t token;
  Bytes payload;
};

class ScriptedPeer {
 public:
  ScriptedPeer() {
    uint8_t key[KESTU_KEY_SIZE];
    kestu_key_development(key, nullptr);
    server_ = kestu_secure_server_create(key);
    EXPECT_TRUE(kestu_udp_open(&udp_, 0));
    kestu_udp_secure_server(&udp_, server_);
  }
  ~ScriptedPeer() {
    kestu_udp_close(&udp_);
    kestu_secure_server_destroy(server_);
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t port() const { return kestu_udp_port(&udp_); }

  // Every message the client has sent since the last call, oldest first,
  // waiting up to wait_ms for the first datagram.
  std::vector<SentMessage> Take(int wait_ms = 20) {
    std::vector<SentMessage> out;
    if (wait_ms > 0) WaitReadable(&udp_, wait_ms);
    uint8_t plain[KESTU_UDP_RECV_BUFFER];
    for (;;) {
      kestu_addr from;
      long n = kestu_udp_recv(&udp_, &from, plain, sizeof(plain));
      if (n <= 0) break;
      client_ = from;
      known_ = true;
      Split(plain, size_t(n), &out);
    }
    return out;
  }

  // The messages of one type among those taken.
  static std::vector<Bytes> Of(const std::vector<SentMessage>& sent, uint8_t type) {
    std::vector<Bytes> out;
    for (const SentMessage& m : sent) {
      if (m.type == type) out.push_back(m.payload);
    }
    return out;
  }

  // Sends one packet holding the messages, with a token of 0, to the client
  // last heard from, and waits until the client's socket has it.
  void Send(const kestu_netclient* client, const std::vector<std::pair<uint8_t, Bytes>>& messages) {
    ByteBuilder b;
    b.text("KST1").u64(0);
    for (const auto& [type, payload] : messages) b.u8(type).u16(payload.size()).raw(payload);
    SendRaw(client, b.bytes);
  }
  void Send(const kestu_netclient* client, uint8_t type, const Bytes& payload) { Send(client, {{type, payload}}); }

  void SendRaw(const kestu_netclient* client, const Bytes& packet) { SendRawTo(client->endpoint.socket, packet); }

  // The same for any client whose socket the test knows.
  void SendTo(plat_socket socket, uint8_t type, const Bytes& payload, uint64_t token = 0) {
    ByteBuilder b;
    b.text("KST1").u64(token);
    b.u8(type).u16(payload.size()).raw(payload);
    SendRawTo(socket, b.bytes);
  }
  void SendRawTo(plat_socket socket, const Bytes& packet) {
    if (!known_) return;
    kestu_udp_send(&udp_, &client_, packet.data(), packet.size());
    kestu_udp probe;
    probe.socket = socket;
    WaitReadable(&probe, 1000);
  }

 private:
  static void Split(const uint8_t* p, size_t n, std::vector<SentMessage>* out) {
    if (n < 12 || memcmp(p, "KST1", 4) != 0) return;
    uint64_t token = 0;
    for (int i = 0; i < 8; ++i) token |= uint64_t(p[4 + i]) << (8 * i);
    size_t at = 12;
    while (n - at >= 3) {
      size_t length = size_t(p[at + 1] | p[at + 2] << 8);
      if (n - at - 3 < length) break;
      out->push_back(SentMessage{p[at], token, Bytes(p + at + 3, p + at + 3 + length)});
      at += 3 + length;
    }
  }

  kestu_udp udp_;
  kestu_secure_server* server_ = nullptr;
  kestu_addr client_{};
  bool known_ = false;
};

}  // namespace kestu_test
