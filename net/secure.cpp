/*
 * Sends each endpoint-level secure call to whichever side is attached: the server when one is set,
 * else the client, else nothing, returning 0. Seal and open both test the server first, so an
 * endpoint holding both acts as the server. Plain open goes through the relayed open, using the
 * sender's own address as origin.
 */
#include "net/secure.h"

#include "net/secure_internal.h"
#include "net/udp.h"

void kestu_udp_secure_server(kestu_udp* endpoint, kestu_secure_server* server) { endpoint->secure_server = server; }

bool kestu_udp_is_secure(const kestu_udp* endpoint) {
  return endpoint->secure_client != nullptr || endpoint->secure_server != nullptr;
}

size_t kestu_secure_seal(kestu_udp* endpoint, const kestu_addr* to, const void* packet, size_t length, uint8_t* out) {
  if (endpoint->secure_server != nullptr)
    return kestu_secure_server_seal(endpoint->secure_server, to, packet, length, out);
  if (endpoint->secure_client != nullptr)
    return kestu_secure_client_seal(endpoint->secure_client, to, packet, length, out);
  return 0;
}

size_t kestu_secure_open(kestu_udp* endpoint, kestu_addr* sender, const uint8_t* datagram, size_t length,
                         uint8_t* plaintext, size_t capacity, uint8_t* reply, size_t* reply_length) {
  // With the sender's address as origin, its sessions count against its own source; outcome is
  // left null.
  return kestu_secure_open_relayed(endpoint, sender, sender->socket_address.addr, datagram, length, plaintext, capacity,
                                   reply, reply_length);
}

size_t kestu_secure_open_relayed(kestu_udp* endpoint, kestu_addr* sender, const uint8_t origin[16],
                                 const uint8_t* datagram, size_t length, uint8_t* plaintext, size_t capacity,
                                 uint8_t* reply, size_t* reply_length, kestu_secure_outcome* outcome) {
  *reply_length = 0;
  // Cleared first, so an open that fails, or one on the client, leaves no session.
  sender->session = 0;
  kestu_secure_outcome ignored = KESTU_SECURE_IGNORED;
  // A null outcome points at a local, so the server side can always write it.
  if (outcome == nullptr) outcome = &ignored;
  *outcome = KESTU_SECURE_IGNORED;
  if (endpoint->secure_server != nullptr) {
    return kestu_secure_server_open(endpoint->secure_server, sender, origin, datagram, length, plaintext, capacity,
                                    reply, reply_length, outcome);
  }
  if (endpoint->secure_client != nullptr) {
    // The client side takes no sender or outcome, so outcome stays KESTU_SECURE_IGNORED.
    return kestu_secure_client_open(endpoint->secure_client, datagram, length, plaintext, capacity, reply,
                                    reply_length);
  }
  return 0;
}
