// Internal to the test server's tests: a client by hand over the secure
// transport with the development key, for the tests that build packets
// themselves and read what comes back message by message. Like every client
// it sends its handshake again every 200 ms until it is answered: the server
// drops the handshakes a pass has no time for.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/kestu_net.h"
#include "net/secure_internal.h"

namespace kestu_test {

class SecurePeer {
 public:
  // From any port of the source address (a loopback one such as 127.0.0.2), or of any address.
  explicit SecurePeer(uint16_t port, const char* source = nullptr) {
    kestu_addr at{};
    if (source != nullptr) kestu_addr_resolve(&at, source, 0);
    EXPECT_EQ(source != nullptr ? kestu_udp_open_at(&ep_, &at) : kestu_udp_open(&ep_, 0), 1) << source;
    uint8_t key[32];
    kestu_key_development(nullptr, key);
    kestu_udp_secure_client(&ep_, key);
    kestu_addr_resolve(&server_, "127.0.0.1", port);
  }
  ~SecurePeer() { kestu_udp_close(&ep_); }
  SecurePeer(const SecurePeer&) = delete;
  SecurePeer& operator=(const SecurePeer&) = delete;

 protected:
  // Seals the packet for the server; until the handshake is answered it is
  // held, and each receive sends the handshake again once 200 ms have passed.
  long SendSealed(const uint8_t* packet, size_t length) {
    held_.assign(packet, packet + length);
    return kestu_udp_send(&ep_, &server_, packet, length);
  }

  // Every message of every packet waiting, in order, to each(type, payload, length).
  template <typename Each>
  void ForEachMessage(Each each) {
    if (!held_.empty() && ep_.secure_client->state == KESTU_SECURE_HANDSHAKING) {
      kestu_udp_send(&ep_, &server_, held_.data(), held_.size());
    } else {
      held_.clear();
    }
    uint8_t buffer[2048];
    kestu_addr from;
    long n;
    while ((n = kestu_udp_recv(&ep_, &from, buffer, sizeof buffer)) > 0) {
      kestu_packet_reader r;
      if (!kestu_packet_open(&r, buffer, size_t(n))) continue;
      uint8_t type;
      const uint8_t* payload;
      size_t length;
      while (kestu_packet_next(&r, &type, &payload, &length)) each(type, payload, length);
    }
  }

  kestu_udp ep_;
  kestu_addr server_{};

 private:
  std::vector<uint8_t> held_;  // the packet the handshake carries, until answered
};

}  // namespace kestu_test
