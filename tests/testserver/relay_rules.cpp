// The relay's rules on their own. A site is an IPv4 address or an IPv6 /48,
// a source an IPv4 address or an IPv6 /64, as the secure session table
// counts them: one holder of a /48 counts once, however many of its /64s it
// opens connections from. Many IPv4 addresses are many sites; against them
// stands the rule that a connection carrying no player can be taken.
#include "tests/testserver/relay_rules.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <vector>

namespace testserver {

// ---- Keeping a connection -----------------------------------------------------------------------

RelayClocks relay_accepted(int64_t now) {
  RelayClocks c;
  c.accepted_ms = now;
  c.kept_ms = now;
  return c;
}

void relay_keep(RelayClocks* c, kestu_secure_outcome outcome, int64_t now) {
  if (outcome == KESTU_SECURE_DATA_OPENED) {
    c->kept_ms = now;
    c->opened_ms = now;
  } else if (outcome == KESTU_SECURE_HANDSHAKE_NEW && now - c->accepted_ms <= kRelayHandshakesKeepMs) {
    // An answer again from its slot cost nothing and shows nothing: only a fresh one counts.
    c->kept_ms = now;
    c->answered_ms = now;
  }
}

bool relay_idle(const RelayClocks& c, int64_t now) { return now - c.kept_ms > kRelayIdleMs; }

bool relay_live(const RelayClocks& c, int64_t now) { return now - c.opened_ms <= KESTU_SECURE_LIVE_MS; }

bool relay_settling(const RelayClocks& c, int64_t now) { return now - c.answered_ms <= kRelaySettleMs; }

// ---- Admission ---------------------------------------------------------------------------------

namespace {

using Prefix = std::array<uint8_t, 16>;

struct Entry {
  Prefix site, source;
  size_t index;
  bool operator<(const Entry& o) const { return std::tie(site, source, index) < std::tie(o.site, o.source, o.index); }
};

// The connection a site gives up under max-min sharing: the least recently active of its largest source; of
// sources as large, the one whose connection has been quiet longest. The run [from, to) is one site's.
size_t site_candidate(const RelayHeld* held, const std::vector<Entry>& by, size_t from, size_t to) {
  size_t most = 0, candidate = by[from].index;
  for (size_t a = from; a < to;) {
    size_t b = a, least = by[a].index;
    for (; b < to && by[b].source == by[a].source; ++b) {
      if (held[by[b].index].clocks.kept_ms < held[least].clocks.kept_ms) least = by[b].index;
    }
    if (b - a > most || (b - a == most && held[least].clocks.kept_ms < held[candidate].clocks.kept_ms)) {
      most = b - a;
      candidate = least;
    }
    a = b;
  }
  return candidate;
}

}  // namespace

ptrdiff_t relay_admission(const RelayHeld* held, size_t count, const uint8_t address[16], int64_t now, RelayCaps caps,
                          bool may_take_quiet, bool* quiet_take) {
  if (quiet_take != nullptr) *quiet_take = false;
  Prefix asker;
  kestu_addr_site(address, asker.data());
  // Each connection by site, then source, then index: a site's sources and a source's connections lie together,
  // and ties go the same way every time.
  std::vector<Entry> by(count);
  for (size_t i = 0; i < count; ++i) {
    kestu_addr_site(held[i].address, by[i].site.data());
    kestu_addr_source(held[i].address, by[i].source.data());
    by[i].index = i;
  }
  std::sort(by.begin(), by.end());
  size_t mine = 0, most = 0;
  ptrdiff_t given_up = kRelayRefuse;
  for (size_t from = 0; from < count;) {
    size_t to = from;
    while (to < count && by[to].site == by[from].site) ++to;
    const size_t n = to - from;
    if (by[from].site == asker) mine = n;
    const size_t candidate = site_candidate(held, by, from, to);
    // Of sites holding as many, the one whose connection has been quiet longest gives it up.
    if (n > most || (n == most && held[candidate].clocks.kept_ms < held[given_up].clocks.kept_ms)) {
      most = n;
      given_up = ptrdiff_t(candidate);
    }
    from = to;
  }
  if (mine >= caps.per_site) return kRelayRefuse;
  if (count < caps.total) return kRelayAdmit;
  // Taking from a site that would then hold fewer than the asker's only moves the shortage around.
  if (most > mine + 1) return given_up;
  if (!may_take_quiet) return kRelayRefuse;
  // Of the connections that are not live, the least recently active; a settling one only when all of them settle,
  // so a flood of silent connections never takes a client's before its first data, and one of fresh handshakes
  // never keeps a newcomer out. One accepted at now has not been read yet: newcomers in the same pass taking each
  // other's would leave only the last of them to be read.
  ptrdiff_t quiet = kRelayRefuse;
  auto order = [&](size_t i) { return std::make_pair(relay_settling(held[i].clocks, now), held[i].clocks.kept_ms); };
  for (size_t i = 0; i < count; ++i) {
    if (relay_live(held[i].clocks, now) || held[i].clocks.accepted_ms >= now) continue;
    if (quiet == kRelayRefuse || order(i) < order(size_t(quiet))) quiet = ptrdiff_t(i);
  }
  if (quiet_take != nullptr) *quiet_take = quiet != kRelayRefuse;
  return quiet;
}

// A site's takes as a bucket: full (kRelayTakeBurst) at full_at and after,
// one fewer for each kRelayTakeEveryMs before it.
bool RelayTakes::may_take(const uint8_t address[16], int64_t now) {
  forget(now);
  Site site;
  kestu_addr_site(address, site.data());
  const auto it = full_at_.find(site);
  return it == full_at_.end() || it->second - now <= (kRelayTakeBurst - 1) * kRelayTakeEveryMs;
}

void RelayTakes::took(const uint8_t address[16], int64_t now) {
  forget(now);
  Site site;
  kestu_addr_site(address, site.data());
  int64_t& full_at = full_at_.try_emplace(site, now).first->second;
  full_at = std::max(full_at, now) + kRelayTakeEveryMs;
  order_.emplace_back(now, site);
}

void RelayTakes::forget(int64_t now) {
  while (!order_.empty() && now - order_.front().first >= kRelayTakeBurst * kRelayTakeEveryMs) {
    // A site that took again since keeps its entry until its own last take is as old.
    const auto it = full_at_.find(order_.front().second);
    if (it != full_at_.end() && it->second <= now) full_at_.erase(it);
    order_.pop_front();
  }
}

// ---- A pass -------------------------------------------------------------------------------------

bool RelayPass::allows(const Site& site, const uint8_t* datagram, size_t length) {
  if (frames_ == kRelayFramesPerPass) return false;
  if (length >= 4 && memcmp(datagram, "KSTI", 4) == 0) {
    int& count = handshakes_[site];
    if (count == kRelayHandshakesPerSite) return false;
    count += 1;
  }
  frames_ += 1;
  return true;
}

}  // namespace testserver
