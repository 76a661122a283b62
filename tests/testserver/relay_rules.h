// Internal to the test game server: the relay's rules that need no socket,
// which the relay, its tests and its fuzz target share. Who may open a
// connection when the relay is full, and how the bytes a connection sends
// become frames {u16 port, u16 length, datagram}.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/udp.h"

namespace testserver {

// ---- Admission --------------------------------------------------------------------------------

struct RelayCaps {
  size_t total;       // connections open at once
  size_t per_source;  // of them from one source (kestu_addr_source: an IPv4 address or an IPv6 /64)
};
// Two descriptors each keep 256 well within the usual limit of 1,024; 32 a
// source leave room for many players behind one NAT or on one test host.
inline constexpr RelayCaps kRelayCaps{256, 32};

// An open connection as admission sees it.
struct RelayHeld {
  uint8_t address[16];  // the peer's
  int64_t active_ms;    // the last datagram of its that the secure layer took, or its accept
};

inline constexpr ptrdiff_t kRelayAdmit = -1;
inline constexpr ptrdiff_t kRelayRefuse = -2;

// What a new connection from the address gets: kRelayAdmit while there is
// room; when the relay is full, the index of the connection it takes (the
// least recently active of the source holding the most, if that source holds
// more than the asker would with it), so a full relay is shared max-min fairly
// by source; kRelayRefuse otherwise, and always when the asker's source holds
// its cap.
ptrdiff_t relay_admission(const RelayHeld* held, size_t count, const uint8_t address[16], RelayCaps caps);

// ---- Frames -------------------------------------------------------------------------------------

inline constexpr size_t kRelayFrameHeader = 4;
// No datagram the server reads is longer, so no longer frame is held.
inline constexpr size_t kRelayFrameMax = kRelayFrameHeader + KESTU_UDP_RECV_BUFFER;

// A connection's incoming bytes: between reads it holds at most one frame
// that is not yet whole, and when its first byte came.
struct RelayReader {
  uint8_t held[kRelayFrameMax];
  size_t fill = 0;
  int64_t frame_started_ms = 0;

  // Takes n bytes read at now: take(port, datagram, length) for every frame
  // they complete, in order. False on a frame longer than kRelayFrameMax; what
  // came before it was taken.
  template <typename Take>
  bool feed(const uint8_t* bytes, size_t n, int64_t now, Take&& take);
  // The frame held began more than ms before now.
  bool stalled(int64_t now, int64_t ms) const { return fill > 0 && now - frame_started_ms > ms; }
};

template <typename Take>
bool RelayReader::feed(const uint8_t* bytes, size_t n, int64_t now, Take&& take) {
  auto port_of = [](const uint8_t* h) { return uint16_t(h[0] | h[1] << 8); };
  auto whole_of = [](const uint8_t* h) { return kRelayFrameHeader + size_t(h[2] | h[3] << 8); };
  size_t at = 0;
  if (fill > 0) {
    // The header first, then the rest of the frame it names.
    size_t k = fill < kRelayFrameHeader ? std::min(kRelayFrameHeader - fill, n) : 0;
    memcpy(held + fill, bytes, k);
    fill += k;
    at = k;
    if (fill < kRelayFrameHeader) return true;
    const size_t whole = whole_of(held);
    if (whole > kRelayFrameMax) return false;
    k = std::min(whole - fill, n - at);
    memcpy(held + fill, bytes + at, k);
    fill += k;
    at += k;
    if (fill < whole) return true;
    fill = 0;
    take(port_of(held), held + kRelayFrameHeader, whole - kRelayFrameHeader);
  }
  // Whole frames are taken where they lie; only a frame's unfinished start is kept.
  while (n - at >= kRelayFrameHeader) {
    const size_t whole = whole_of(bytes + at);
    if (whole > kRelayFrameMax) return false;
    if (n - at < whole) break;
    take(port_of(bytes + at), bytes + at + kRelayFrameHeader, whole - kRelayFrameHeader);
    at += whole;
  }
  if (at < n) {
    memcpy(held, bytes + at, n - at);
    fill = n - at;
    frame_started_ms = now;
  }
  return true;
}

}  // namespace testserver
