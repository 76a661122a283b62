// Internal to the test server's tests: a client by hand over the secure
// transport with the development key, for the tests that build packets
// themselves and read what comes back message by message.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "net/kestu_net.h"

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
  // Every message of every packet waiting, in order, to each(type, payload, length).
  template <typename Each>
  void ForEachMessage(Each each) {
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
};

}  // namespace kestu_test
