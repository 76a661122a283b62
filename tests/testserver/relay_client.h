// Internal to the test server's tests and its attack tool: a client by hand
// over the relay. Its secure client, without a socket of its own, seals
// packets for the server's port; they go down a TCP connection as frames, and
// the frames that come back are opened on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/clock.h"
#include "net/kestu_net.h"
#include "platform/socket.h"

namespace kestu_test {

class RelayChannel {
 public:
  // A secure client for the development key, to the server's port on 127.0.0.1.
  explicit RelayChannel(uint16_t port) : port_(port) {
    uint8_t key[KESTU_KEY_SIZE];
    kestu_key_development(nullptr, key);
    kestu_udp_secure_client(&ep_, key);
    kestu_addr_resolve(&server_, "127.0.0.1", port);
  }
  ~RelayChannel() { kestu_udp_close(&ep_); }
  RelayChannel(const RelayChannel&) = delete;
  RelayChannel& operator=(const RelayChannel&) = delete;

  // The datagram as a frame down the connection; the bytes the connection took, or -1.
  long Write(plat_socket tcp, const uint8_t* datagram, size_t length) const {
    std::vector<uint8_t> frame(KESTU_RELAY_FRAME_HEADER + length);
    kestu_relay_frame_put(frame.data(), port_, datagram, uint16_t(length));
    return plat_socket_send(tcp, frame.data(), frame.size());
  }
  // Seals the packet and sends what sealing gave: its handshake, again at most every 200 ms, until it is answered
  // (the packet is held meanwhile), then the packet itself. The sealed length, 0 when nothing went.
  size_t Send(plat_socket tcp, const uint8_t* packet, size_t length) {
    uint8_t sealed[KESTU_SECURE_MAX_DATAGRAM];
    const size_t n = kestu_secure_seal(&ep_, &server_, packet, length, sealed);
    if (n > 0) (void)Write(tcp, sealed, n);
    if (n == KESTU_SECURE_KSTI_SIZE) handshake_sent_ns_ = kestu_net_clock_ns();
    return n;
  }
  // The handshake under way again, 200 ms after it last went, as the net client resends it until it is answered: a
  // server drops the handshakes its key work has no time for. Nothing once the session stands.
  void Resend(plat_socket tcp) {
    const uint64_t now = kestu_net_clock_ns();
    if (now - handshake_sent_ns_ < KESTU_SECURE_KSTI_RESEND_NS) return;
    uint8_t ksti[KESTU_SECURE_KSTI_SIZE];
    const size_t n = kestu_secure_client_handshake_now(&ep_, ksti);
    if (n == 0) return;
    (void)Write(tcp, ksti, n);
    handshake_sent_ns_ = now;
  }
  // Opens every whole frame at the front of `in`, the bytes read from the connection, and takes it out; a reply
  // the client must send at once (its held packet, once the handshake is answered) goes straight back, and each
  // packet that opened goes to opened(plain, length).
  template <typename Opened>
  void Open(plat_socket tcp, std::vector<uint8_t>* in, Opened&& opened) {
    while (in->size() >= KESTU_RELAY_FRAME_HEADER &&
           in->size() >= KESTU_RELAY_FRAME_HEADER + kestu_relay_frame_length(in->data())) {
      const size_t length = kestu_relay_frame_length(in->data());
      uint8_t plain[2048], reply[KESTU_SECURE_MAX_DATAGRAM];
      size_t reply_length = 0;
      kestu_addr from = server_;
      const size_t n = kestu_secure_open(&ep_, &from, in->data() + KESTU_RELAY_FRAME_HEADER, length, plain,
                                         sizeof plain, reply, &reply_length);
      in->erase(in->begin(), in->begin() + long(KESTU_RELAY_FRAME_HEADER + length));
      if (reply_length > 0) (void)Write(tcp, reply, reply_length);
      if (n > 0) opened(static_cast<const uint8_t*>(plain), n);
    }
  }
  // Its secure client, as sealing by hand or a look at its state needs it.
  kestu_udp* endpoint() { return &ep_; }
  const kestu_addr& server() const { return server_; }

 private:
  uint16_t port_;
  kestu_udp ep_{};
  kestu_addr server_{};
  uint64_t handshake_sent_ns_ = 0;
};

}  // namespace kestu_test
