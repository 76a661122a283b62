// Which connection a full relay gives up: sources are counted as the secure
// session table counts them, so that one host cannot hold the relay by
// opening connections from many addresses of its /64.
#include "tests/testserver/relay_rules.h"

#include <algorithm>
#include <array>
#include <vector>

namespace testserver {

ptrdiff_t relay_admission(const RelayHeld* held, size_t count, const uint8_t address[16], RelayCaps caps) {
  using Source = std::array<uint8_t, 16>;
  Source asker;
  kestu_addr_source(address, asker.data());
  // Each connection by its source, so that a source's connections lie together.
  std::vector<std::pair<Source, size_t>> by_source(count);
  for (size_t i = 0; i < count; ++i) {
    kestu_addr_source(held[i].address, by_source[i].first.data());
    by_source[i].second = i;
  }
  std::sort(by_source.begin(), by_source.end());
  size_t mine = 0, most = 0;
  ptrdiff_t given_up = kRelayRefuse;
  for (size_t from = 0; from < count;) {
    size_t to = from, least = by_source[from].second;
    for (; to < count && by_source[to].first == by_source[from].first; ++to) {
      const size_t i = by_source[to].second;
      if (held[i].active_ms < held[least].active_ms) least = i;
    }
    const size_t n = to - from;
    if (by_source[from].first == asker) mine = n;
    // Of sources holding as many, the one whose connection has been quiet longest gives it up.
    if (n > most || (n == most && held[least].active_ms < held[given_up].active_ms)) {
      most = n;
      given_up = ptrdiff_t(least);
    }
    from = to;
  }
  if (mine >= caps.per_source) return kRelayRefuse;
  if (count < caps.total) return kRelayAdmit;
  // Taking from a source that would then hold fewer than the asker only moves the shortage around.
  return most > mine + 1 ? given_up : kRelayRefuse;
}

}  // namespace testserver
