// A peer's address, as the carrier, the impairment emulator and the secure
// transport pass it around. The calls that resolve, compare and print one are
// the carrier's (net/udp.h).
#pragma once

#include <cstdint>

#include "platform/socket.h"

// A peer address. IPv4 peers are held as IPv4-mapped IPv6 addresses.
struct kestu_addr {
  plat_sockaddr6 socket_address;
  // The secure session id the peer's datagram carried (server side); 0 when none.
  uint64_t session;
};
