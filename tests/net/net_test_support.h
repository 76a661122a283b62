// Helpers shared by the transport tests: a clock the test drives, hex bytes,
// and bounded waits for loopback datagrams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/kestu_net.h"
#include "platform/platform.h"

namespace kestu_test {

// Installs itself as the transport clock for its lifetime. Starts well above
// zero, since a zero time means "never" to some timers.
struct FakeClock {
  uint64_t ns = 1000000000ull;
  FakeClock() { kestu_net_set_time_source(&FakeClock::Read, this); }
  ~FakeClock() { kestu_net_set_time_source(nullptr, nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  void AdvanceMs(uint64_t ms) { ns += ms * 1000000ull; }
  static uint64_t Read(void* self) { return static_cast<FakeClock*>(self)->ns; }
};

inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// Receives from the endpoint until a datagram (or plaintext) arrives or the
// time-out passes; loopback delivery is quick but not synchronous.
inline long RecvWithin(kestu_udp* endpoint, kestu_addr* from, void* buffer, size_t capacity, int timeout_ms = 2000) {
  uint64_t deadline = plat_ticks() + uint64_t(timeout_ms) * 1000000ull;
  for (;;) {
    long n = kestu_udp_recv(endpoint, from, buffer, capacity);
    if (n != 0) return n;
    uint64_t now = plat_ticks();
    if (now >= deadline) return 0;
    int flag = 0;
    kestu_udp* list[1] = {endpoint};
    kestu_udp_poll(list, 1, int((deadline - now) / 1000000ull) + 1, &flag);
  }
}

inline uint16_t PortOf(const kestu_addr& a) {
  const auto* p = reinterpret_cast<const uint8_t*>(&a.socket_address.port_be);
  return uint16_t(p[0] << 8 | p[1]);
}

// Waits until the endpoint's socket has something to read.
inline bool WaitReadable(kestu_udp* endpoint, int timeout_ms = 2000) {
  int flag = 0;
  kestu_udp* list[1] = {endpoint};
  return kestu_udp_poll(list, 1, timeout_ms, &flag) == 1;
}

// True when the machine can open an IPv6 socket at all (the carrier needs one).
inline bool Ipv6Available() {
  kestu_udp probe;
  if (!kestu_udp_open(&probe, 0)) return false;
  kestu_udp_close(&probe);
  return true;
}

// True when a datagram to ::1 arrives: some machines have IPv6 sockets but no
// IPv6 loopback address.
inline bool Ipv6LoopbackAvailable() {
  kestu_udp probe;
  if (!kestu_udp_open(&probe, 0)) return false;
  kestu_addr self;
  bool ok = kestu_addr_resolve(&self, "::1", kestu_udp_port(&probe)) == 1 &&
            kestu_udp_send(&probe, &self, "?", 1) == 1 && WaitReadable(&probe, 500);
  kestu_udp_close(&probe);
  return ok;
}

// The loopback hosts to run a test over: IPv4 always, IPv6 where it works.
inline std::vector<const char*> LoopbackHosts() {
  std::vector<const char*> hosts = {"127.0.0.1"};
  if (Ipv6LoopbackAvailable()) hosts.push_back("::1");
  return hosts;
}

}  // namespace kestu_test

namespace kestu_test {

// Little-endian bytes written out by hand from the message tables, so the
// codecs are checked against the layout and not against themselves.
struct ByteBuilder {
  std::vector<uint8_t> bytes;
  ByteBuilder& u8(uint64_t v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  ByteBuilder& le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  ByteBuilder& u16(uint64_t v) { return le(v, 2); }
  ByteBuilder& u32(uint64_t v) { return le(v, 4); }
  ByteBuilder& u64(uint64_t v) { return le(v, 8); }
  ByteBuilder& text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  ByteBuilder& zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  ByteBuilder& raw(const std::vector<uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  size_t size() const { return bytes.size(); }
};

}  // namespace kestu_test
