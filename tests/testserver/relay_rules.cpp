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
  c.held_ms = now;
  return c;
}

int64_t relay_kept_ms(const RelayClocks& c) { return std::max(c.held_ms, c.data_ms); }

int64_t relay_active_ms(const RelayClocks& c) {
  return std::max(c.data_ms, c.answered_ms != kRelayNever ? c.answered_ms : c.accepted_ms);
}

bool relay_idle(const RelayClocks& c, int64_t now) { return now - relay_kept_ms(c) > kRelayIdleMs; }

bool relay_live(const RelayClocks& c, int64_t now) { return now - c.opened_ms <= KESTU_SECURE_LIVE_MS; }

bool relay_settling(const RelayClocks& c, int64_t now) {
  return now - (c.answered_ms != kRelayNever ? c.answered_ms : c.accepted_ms) <= kRelaySettleMs;
}

bool relay_settled(const RelayClocks& c, int64_t now) { return relay_live(c, now) || !relay_settling(c, now); }

void RelayKeeping::took(RelayClocks* on, kestu_secure_outcome outcome, uint64_t session, int64_t now) {
  if (outcome == KESTU_SECURE_DATA_OPENED && session != 0) {
    on->data_ms = now;
    if (on->session != session) {
      const auto [it, fresh] = by_session_.try_emplace(session, on);
      if (!fresh) {
        // Marked where its data still opens: this one came first by a copy, or by a way the client left.
        if (now - std::max(it->second->opened_ms, it->second->marked_ms) < kRelayMarkHoldMs) return;
        // The mark moves here: the connection it leaves is no longer live by it.
        it->second->session = 0;
        it->second->opened_ms = kRelayNever;
        it->second = on;
      }
      // The session this one carried before is marked nowhere.
      if (on->session != 0) by_session_.erase(on->session);
      on->session = session;
      on->marked_ms = now;
    }
    on->opened_ms = now;
  } else if (outcome == KESTU_SECURE_HANDSHAKE_NEW && session != 0 && on->session == 0 &&
             by_session_.try_emplace(session, on).second) {
    // The session its handshake made is marked here before its first data, so that a copy of that data read in the
    // same pass goes after it. Not live until its data opens.
    on->session = session;
    on->marked_ms = now;
  }
  if (outcome == KESTU_SECURE_HANDSHAKE_NEW && now - on->accepted_ms <= kRelayHandshakesKeepMs) {
    // An answer again from its slot cost nothing and shows nothing: only a fresh one counts. Its first ends the
    // settling of its accept and begins that of its answer; later ones keep it open and settle it no longer, so a
    // peer answered every second is no more protected than one answered once.
    on->held_ms = now;
    if (on->answered_ms == kRelayNever) on->answered_ms = now;
  }
}

void RelayKeeping::closed(const RelayClocks* c) {
  const auto it = c->session != 0 ? by_session_.find(c->session) : by_session_.end();
  if (it != by_session_.end() && it->second == c) by_session_.erase(it);
}

bool RelayKeeping::elsewhere(const RelayClocks* on, const uint8_t* datagram, size_t length) const {
  // The session a data datagram names stands in clear after its tag; a peer may name any, which only puts its own
  // datagram last.
  if (length < 12 || memcmp(datagram, "KSTD", 4) != 0) return false;
  uint64_t session = 0;
  for (int i = 0; i < 8; ++i) session |= uint64_t(datagram[4 + i]) << (8 * i);
  const auto it = by_session_.find(session);
  return it != by_session_.end() && it->second != on;
}

// ---- Admission ---------------------------------------------------------------------------------

RelayTakeable relay_takeable(const RelayClocks& c, int64_t now) {
  if (relay_live(c, now) || c.accepted_ms >= now) return RelayTakeable::kNever;
  if (!relay_settling(c, now)) return RelayTakeable::kQuiet;
  return c.answered_ms == kRelayNever ? RelayTakeable::kSilent : RelayTakeable::kAnswered;
}

namespace {

using Prefix = std::array<uint8_t, 16>;

struct Entry {
  Prefix site, source;
  size_t index;
  bool operator<(const Entry& o) const { return std::tie(site, source, index) < std::tie(o.site, o.source, o.index); }
};

// Of the connections a choice looks at, only the first kind (RelayTakeable) that has one may be taken.
struct Takeable {
  const RelayHeld* held;
  int64_t now;
  RelayTakeable kind = RelayTakeable::kQuiet;

  RelayTakeable kind_of(size_t i) const { return relay_takeable(held[i].clocks, now); }
  bool may(size_t i) const { return kind != RelayTakeable::kNever && kind_of(i) == kind; }
  // Over the connections the choice looks at: the first kind it may take.
  template <typename Each>
  void choose_among(Each&& each) {
    kind = RelayTakeable::kNever;
    each([&](size_t i) { kind = std::min(kind, kind_of(i)); });
  }
  // Which of two of the kind goes first: the least recently active.
  bool before(size_t a, size_t b) const { return relay_active_ms(held[a].clocks) < relay_active_ms(held[b].clocks); }
  // The one of the kind that goes first of those each gives, or kRelayRefuse.
  template <typename Each>
  ptrdiff_t least(Each&& each) const {
    ptrdiff_t best = kRelayRefuse;
    if (kind == RelayTakeable::kNever) return best;
    each([&](size_t i) {
      if (may(i) && (best == kRelayRefuse || before(i, size_t(best)))) best = ptrdiff_t(i);
    });
    return best;
  }
  // Both: the first kind among those each gives, and the least recently active of it.
  template <typename Each>
  ptrdiff_t first_least(Each&& each) {
    choose_among(each);
    return least(each);
  }
};

struct Run {
  size_t from, to;
};

// Each connection by site, then source, then index: a site's sources and a source's connections lie together,
// and ties go the same way every time.
std::vector<Entry> by_site(const RelayHeld* held, size_t count) {
  std::vector<Entry> by(count);
  for (size_t i = 0; i < count; ++i) {
    kestu_addr_site(held[i].address, by[i].site.data());
    kestu_addr_source(held[i].address, by[i].source.data());
    by[i].index = i;
  }
  std::sort(by.begin(), by.end());
  return by;
}

std::vector<Run> sites_of(const std::vector<Entry>& by) {
  std::vector<Run> sites;
  for (size_t from = 0; from < by.size();) {
    size_t to = from;
    while (to < by.size() && by[to].site == by[from].site) ++to;
    sites.push_back({from, to});
    from = to;
  }
  return sites;
}

}  // namespace

ptrdiff_t relay_admission(const RelayHeld* held, size_t count, const uint8_t address[16], int64_t now, RelayCaps caps,
                          bool may_take_quiet, RelayVerdict* how) {
  RelayVerdict unused;
  RelayVerdict& verdict = how != nullptr ? *how : unused;
  verdict = RelayVerdict::kRefused;
  Prefix asker;
  kestu_addr_site(address, asker.data());
  const std::vector<Entry> by = by_site(held, count);
  const std::vector<Run> sites = sites_of(by);
  size_t settled = 0;
  Run own{0, 0};
  std::vector<bool> of_asker(count);
  // Each site's places that carry no player: live ones are no site's to give.
  std::vector<size_t> spare(sites.size());
  size_t my_spare = 0;
  for (size_t s = 0; s < sites.size(); ++s) {
    const Run& site = sites[s];
    for (size_t k = site.from; k < site.to; ++k) spare[s] += relay_live(held[by[k].index].clocks, now) ? 0 : 1;
    if (by[site.from].site != asker) continue;
    my_spare = spare[s];
    own = site;
    for (size_t k = site.from; k < site.to; ++k) {
      of_asker[by[k].index] = true;
      settled += relay_settled(held[by[k].index].clocks, now) ? 1 : 0;
    }
  }
  auto over = [&](Run r) {
    return [&by, r](auto&& f) {
      for (size_t k = r.from; k < r.to; ++k) f(by[k].index);
    };
  };
  Takeable take{held, now};

  if (settled >= caps.per_site) {
    const ptrdiff_t own_take = take.first_least(over(own));
    if (own_take != kRelayRefuse) verdict = RelayVerdict::kOwnSite;
    return own_take;
  }
  if (count < caps.total) {
    verdict = RelayVerdict::kAdmitted;
    return kRelayAdmit;
  }
  // Sharing looks at the first kind among other sites' connections, so that it takes no settling one of a larger
  // site while a quiet one of a smaller site may be taken by rule 4.
  take.choose_among([&](auto&& f) {
    for (size_t i = 0; i < count; ++i) {
      if (!of_asker[i]) f(i);
    }
  });
  // Sites holding more places that carry no player than the asker's would with it, the largest first; of sites as
  // large, the one whose connection goes first of its kind. Live places are no site's to give, so players behind
  // one address do not make it the largest.
  ptrdiff_t shared = kRelayRefuse;
  size_t shared_size = 0;
  for (size_t s = 0; s < sites.size(); ++s) {
    const Run& site = sites[s];
    const size_t n = spare[s];
    if (n <= my_spare + 1 || n < shared_size) continue;
    // Inside the site, its largest source with one that may be taken gives it up.
    ptrdiff_t candidate = kRelayRefuse;
    size_t source_size = 0;
    for (size_t a = site.from; a < site.to;) {
      size_t b = a;
      while (b < site.to && by[b].source == by[a].source) ++b;
      const ptrdiff_t least = take.least(over({a, b}));
      if (least != kRelayRefuse &&
          (b - a > source_size || (b - a == source_size && take.before(size_t(least), size_t(candidate))))) {
        source_size = b - a;
        candidate = least;
      }
      a = b;
    }
    if (candidate == kRelayRefuse) continue;
    if (n > shared_size || take.before(size_t(candidate), size_t(shared))) {
      shared_size = n;
      shared = candidate;
    }
  }
  if (shared != kRelayRefuse) {
    verdict = RelayVerdict::kShare;
    return shared;
  }
  if (may_take_quiet) {
    // Only of sites holding more places that carry no player than the asker's: a site never takes from a smaller.
    auto larger = [&](auto&& f) {
      for (size_t s = 0; s < sites.size(); ++s) {
        if (spare[s] <= my_spare) continue;
        for (size_t k = sites[s].from; k < sites[s].to; ++k) f(by[k].index);
      }
    };
    const ptrdiff_t quiet = take.first_least(larger);
    if (quiet != kRelayRefuse) {
      verdict = RelayVerdict::kQuiet;
      return quiet;
    }
  }
  const ptrdiff_t swap = take.first_least(over(own));
  if (swap != kRelayRefuse) verdict = RelayVerdict::kOwnSite;
  return swap;
}

std::vector<size_t> relay_excess(const RelayHeld* held, size_t count, int64_t now, RelayCaps caps) {
  std::vector<size_t> out;
  if (count <= caps.per_site) return out;
  const std::vector<Entry> by = by_site(held, count);
  const Takeable take{held, now, RelayTakeable::kQuiet};
  for (const Run& site : sites_of(by)) {
    size_t settled = 0;
    std::vector<size_t> given;
    for (size_t k = site.from; k < site.to; ++k) {
      settled += relay_settled(held[by[k].index].clocks, now) ? 1 : 0;
      if (take.may(by[k].index)) given.push_back(by[k].index);
    }
    if (settled <= caps.per_site) continue;
    // Ties as admission breaks them: by source, then index.
    std::stable_sort(given.begin(), given.end(), [&](size_t a, size_t b) { return take.before(a, b); });
    given.resize(std::min(given.size(), settled - caps.per_site));
    out.insert(out.end(), given.begin(), given.end());
  }
  std::sort(out.begin(), out.end());
  return out;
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
