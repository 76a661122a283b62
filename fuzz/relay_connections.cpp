// The relay's rules over a relay of its own: connections come from sixteen
// addresses (IPv4 ones, the /64s of one IPv6 /48, hosts of one /64, another
// /48), are kept or not by what the secure layer did with their datagrams,
// write bytes, and are read a pass at a time, on a clock the input moves.
// After each step the bounds hold: no more connections than the caps allow
// in all and per site; a newcomer gets room while there is some, else the
// connection max-min sharing names, else the least recently active one that
// is not live nor accepted in this pass, a settling one last, else nothing;
// a connection nothing kept for 10 s is gone; a turn reads at most 64 KiB,
// as much as waits up to that; and every frame a turn completes for the
// server's port is passed on or dropped then, never more than 32 a
// connection nor 16 handshakes a site.
//
// An input is a series of steps, a byte naming each (its value modulo 6):
//   0 connect   u8 address (modulo 16)
//   1 outcome   u8 connection, u8 outcome (modulo 9: kestu_secure_outcome)
//   2 clock     u8: the clock moves on this many 47 ms, and idle connections close
//   3 write     u8 connection, u8 length L, u8 repeat R: the next L bytes, R + 1 times
//   4 pass      u8: the connection whose turn comes first
//   5 close     u8 connection: its peer closes it
// A connection byte names one of those open, modulo their number.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "net/kestu_net.h"
#include "tests/testserver/relay_rules.h"

namespace {

using testserver::kRelayAdmit;
using testserver::kRelayRefuse;
using testserver::RelayHeld;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr testserver::RelayCaps kCaps{6, 3};  // small, so that inputs reach a full relay and full sites
constexpr uint16_t kPort = 5000;
constexpr size_t kWaitingMost = size_t(1) << 20;  // bytes waiting on one connection, to keep inputs fast

std::array<uint8_t, 16> Address(uint8_t which) {
  static const char* const kAddresses[16] = {
      "10.0.0.1",        "10.0.0.2",        "10.0.0.3",        "10.0.0.4",         // four IPv4 sites
      "2001:db8:1:1::1", "2001:db8:1:2::1", "2001:db8:1:3::1", "2001:db8:1:4::1",  // /64s of one /48
      "2001:db8:1:5::1", "2001:db8:1:6::1", "2001:db8:1:7::1", "2001:db8:1:8::1",  //
      "2001:db8:1:1::2", "2001:db8:1:1::3",                                        // more hosts of one /64
      "2001:db8:2:1::1", "2001:db8:2:2::1",                                        // another /48
  };
  kestu_addr a{};
  kestu_addr_resolve(&a, kAddresses[which % 16], 0);
  std::array<uint8_t, 16> out;
  memcpy(out.data(), a.socket_address.addr, 16);
  return out;
}

std::array<uint8_t, 16> Site(const uint8_t* address) {
  std::array<uint8_t, 16> s;
  kestu_addr_site(address, s.data());
  return s;
}

std::array<uint8_t, 16> Source(const uint8_t* address) {
  std::array<uint8_t, 16> s;
  kestu_addr_source(address, s.data());
  return s;
}

struct Connection {
  RelayHeld held;
  std::unique_ptr<testserver::RelayReader> in = std::make_unique<testserver::RelayReader>();
  std::vector<uint8_t> waiting;  // in the kernel, not yet read
  std::vector<uint8_t> unread;   // read, and not yet a whole frame: what the reader should hold
};

// The verdict admission must give, as properties: the same rules, written plainly.
void CheckAdmission(const std::vector<Connection>& c, const uint8_t* asker, int64_t now, ptrdiff_t verdict) {
  std::map<std::array<uint8_t, 16>, size_t> per_site, per_source;
  for (const Connection& x : c) {
    per_site[Site(x.held.address)] += 1;
    per_source[Source(x.held.address)] += 1;
  }
  const size_t mine = per_site[Site(asker)];
  if (mine >= kCaps.per_site) return Check(verdict == kRelayRefuse);
  if (c.size() < kCaps.total) return Check(verdict == kRelayAdmit);
  size_t most = 0;
  for (const auto& [site, n] : per_site) most = std::max(most, n);
  if (most > mine + 1) {
    Check(verdict >= 0 && size_t(verdict) < c.size());
    const RelayHeld& taken = c[size_t(verdict)].held;
    const auto site = Site(taken.address), source = Source(taken.address);
    Check(per_site[site] == most);
    for (const Connection& x : c) {
      if (Site(x.held.address) != site) continue;
      Check(per_source[Source(x.held.address)] <= per_source[source]);
      if (Source(x.held.address) == source) Check(x.held.clocks.kept_ms >= taken.clocks.kept_ms);
    }
    return;
  }
  // Live ones and those accepted at now never, settling ones last, each the least recently active first.
  auto kept = [&](const RelayHeld& h) { return testserver::relay_live(h.clocks, now) || h.clocks.accepted_ms == now; };
  auto rank = [&](const RelayHeld& h) {
    return std::make_tuple(kept(h), testserver::relay_settling(h.clocks, now), h.clocks.kept_ms);
  };
  const auto least = std::min_element(
      c.begin(), c.end(), [&](const Connection& a, const Connection& b) { return rank(a.held) < rank(b.held); });
  if (kept(least->held)) return Check(verdict == kRelayRefuse);
  Check(verdict >= 0 && size_t(verdict) < c.size());
  Check(rank(c[size_t(verdict)].held) == rank(least->held));
}

void CheckCaps(const std::vector<Connection>& c) {
  Check(c.size() <= kCaps.total);
  std::map<std::array<uint8_t, 16>, size_t> per_site;
  for (const Connection& x : c) Check(++per_site[Site(x.held.address)] <= kCaps.per_site);
}

// One pass over every connection, first from the one named; false connections close.
void Pass(std::vector<Connection>* c, size_t first, int64_t now) {
  testserver::RelayPass pass(kPort);
  std::map<std::array<uint8_t, 16>, int> handshakes;  // passed, by site
  std::vector<bool> keep(c->size(), true);
  for (size_t k = 0; k < c->size(); ++k) {
    const size_t i = (first + k) % c->size();
    Connection& x = (*c)[i];
    size_t read = 0;
    auto reading = [&](uint8_t* bytes, size_t capacity) {
      Check(read == 0);  // one read a turn
      read = std::min(capacity, x.waiting.size());
      if (read > 0) memcpy(bytes, x.waiting.data(), read);
      return long(read);
    };
    int passed = 0;
    auto send = [&](const uint8_t* datagram, size_t length) {
      passed += 1;
      if (length >= 4 && memcmp(datagram, "KSTI", 4) == 0) handshakes[Site(x.held.address)] += 1;
    };
    const uint64_t dropped = pass.dropped();
    const bool ok = pass.turn(x.in.get(), x.held.address, now, reading, send);
    Check(read == std::min(x.waiting.size(), testserver::kRelayReadPerPass));
    // The frames the bytes read complete, by a plain reading of what came.
    x.unread.insert(x.unread.end(), x.waiting.begin(), x.waiting.begin() + long(read));
    x.waiting.erase(x.waiting.begin(), x.waiting.begin() + long(read));
    int completed = 0;
    bool too_long = false;
    size_t at = 0;
    while (x.unread.size() - at >= testserver::kRelayFrameHeader) {
      const uint8_t* h = x.unread.data() + at;
      const size_t whole = testserver::kRelayFrameHeader + size_t(h[2] | h[3] << 8);
      if (whole > testserver::kRelayFrameMax) {
        too_long = true;
        break;
      }
      if (x.unread.size() - at < whole) break;
      completed += uint16_t(h[0] | h[1] << 8) == kPort ? 1 : 0;
      at += whole;
    }
    x.unread.erase(x.unread.begin(), x.unread.begin() + long(at));
    Check(ok == !too_long);
    Check(passed <= testserver::kRelayFramesPerPass);
    Check(uint64_t(passed) + (pass.dropped() - dropped) == uint64_t(completed));
    if (ok) Check(x.in->fill == x.unread.size() && std::equal(x.unread.begin(), x.unread.end(), x.in->held));
    keep[i] = ok;
  }
  for (const auto& [site, n] : handshakes) Check(n <= testserver::kRelayHandshakesPerSite);
  size_t k = 0;
  c->erase(std::remove_if(c->begin(), c->end(), [&](const Connection&) { return !keep[k++]; }), c->end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  std::vector<Connection> c;
  int64_t now = 1000000;
  while (at < size) {
    const uint8_t step = next() % 6;
    if (step == 0) {
      const std::array<uint8_t, 16> address = Address(next());
      std::vector<RelayHeld> held;
      for (const Connection& x : c) held.push_back(x.held);
      const ptrdiff_t verdict = testserver::relay_admission(held.data(), held.size(), address.data(), now, kCaps);
      CheckAdmission(c, address.data(), now, verdict);
      if (verdict >= 0) c.erase(c.begin() + verdict);
      if (verdict != kRelayRefuse) {
        Connection x;
        memcpy(x.held.address, address.data(), 16);
        x.held.clocks = testserver::relay_accepted(now);
        c.push_back(std::move(x));
      }
      CheckCaps(c);
    } else if (step == 1) {
      const uint8_t which = next(), outcome = next();
      if (c.empty()) continue;
      testserver::RelayClocks& clocks = c[which % c.size()].held.clocks;
      const testserver::RelayClocks before = clocks;
      testserver::relay_keep(&clocks, kestu_secure_outcome(outcome % 9), now);
      // Only data and a fresh handshake in the first 10 s keep a connection; data alone makes it live.
      const bool keeps = outcome % 9 == KESTU_SECURE_DATA_OPENED ||
                         (outcome % 9 == KESTU_SECURE_HANDSHAKE_NEW && now - before.accepted_ms <= 10000);
      Check(clocks.kept_ms == (keeps ? now : before.kept_ms));
      Check(testserver::relay_live(clocks, now) ==
            (outcome % 9 == KESTU_SECURE_DATA_OPENED || testserver::relay_live(before, now)));
    } else if (step == 2) {
      now += 47 * int64_t(next());
      c.erase(std::remove_if(c.begin(), c.end(),
                             [&](const Connection& x) { return testserver::relay_idle(x.held.clocks, now); }),
              c.end());
      for (const Connection& x : c) Check(now - x.held.clocks.kept_ms <= 10000);
    } else if (step == 3) {
      const uint8_t which = next(), length = next(), repeat = next();
      const size_t from = std::min(at, size), n = std::min<size_t>(length, size - from);
      at = from + n;
      if (c.empty()) continue;
      std::vector<uint8_t>& waiting = c[which % c.size()].waiting;
      for (int r = 0; r <= repeat && waiting.size() + n <= kWaitingMost; ++r) {
        waiting.insert(waiting.end(), data + from, data + from + n);
      }
    } else if (step == 4) {
      const uint8_t first = next();
      if (!c.empty()) Pass(&c, first % c.size(), now);
    } else {
      const uint8_t which = next();
      if (!c.empty()) c.erase(c.begin() + which % c.size());
    }
  }
  return 0;
}
