// Internal to the test server's tests and its attack tool: handshakes made
// ahead, as a flood or a test sends them without a client behind each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/kestu_net.h"

namespace kestu_test {

// Fresh handshakes for the development key to the server's port on
// 127.0.0.1, each with its own ephemeral key: each a new key exchange for it.
inline std::vector<std::vector<uint8_t>> handshakes(uint16_t port, size_t count) {
  uint8_t key[KESTU_KEY_SIZE];
  kestu_key_development(nullptr, key);
  kestu_addr server;
  kestu_addr_resolve(&server, "127.0.0.1", port);
  kestu_udp ep{};
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < count; ++i) {
    kestu_udp_secure_client(&ep, key);
    std::vector<uint8_t> d(KESTU_SECURE_MAX_DATAGRAM);
    const uint8_t packet[12] = {};
    d.resize(kestu_secure_seal(&ep, &server, packet, sizeof packet, d.data()));
    out.push_back(d);
  }
  kestu_udp_close(&ep);
  return out;
}

}  // namespace kestu_test
