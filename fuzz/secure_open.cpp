// Opens arbitrary datagrams on both sides of the secure transport: a server
// with a known key and a client with an established session.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/kestu_net.h"

namespace {

struct Sides {
  kestu_secure_server* server = nullptr;
  kestu_udp server_ep, client_ep;
  kestu_addr server_addr{}, client_addr{};

  Sides() {
    uint8_t priv[KESTU_KEY_SIZE];
    for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) priv[i] = uint8_t(i + 1);
    server = kestu_secure_server_create(priv);
    kestu_udp_secure_server(&server_ep, server);
    uint8_t pub[KESTU_KEY_SIZE];
    kestu_secure_server_public_key(server, pub);
    kestu_udp_secure_client(&client_ep, pub);
    kestu_addr_resolve(&server_addr, "127.0.0.1", 5019);
    kestu_addr_resolve(&client_addr, "127.0.0.1", 40000);
    uint8_t d[KESTU_SECURE_MAX_DATAGRAM], reply[KESTU_SECURE_MAX_DATAGRAM], plain[2048];
    const uint8_t query[15] = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0};
    size_t n = kestu_secure_seal(&client_ep, &server_addr, query, sizeof(query), d);
    size_t reply_length = 0;
    kestu_addr from = client_addr;
    kestu_secure_open(&server_ep, &from, d, n, plain, sizeof(plain), reply, &reply_length);
    memcpy(d, reply, reply_length);
    from = server_addr;
    kestu_secure_open(&client_ep, &from, d, reply_length, plain, sizeof(plain), reply, &reply_length);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sides sides;
  if (size == 0) return 0;
  bool to_server = (data[0] & 1) != 0;
  size_t capacity = data[0] >> 1;  // small capacities reach the too-small path
  if (capacity == 127) capacity = 2048;
  uint8_t plain[2048], reply[KESTU_SECURE_MAX_DATAGRAM];
  size_t reply_length = 0;
  kestu_addr from = to_server ? sides.client_addr : sides.server_addr;
  kestu_udp* ep = to_server ? &sides.server_ep : &sides.client_ep;
  size_t n = kestu_secure_open(ep, &from, data + 1, size - 1, plain, capacity, reply, &reply_length);
  if (n > capacity || n > size || reply_length > KESTU_SECURE_MAX_DATAGRAM) __builtin_trap();
  return 0;
}
