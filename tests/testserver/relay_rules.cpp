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

namespace {

std::array<uint8_t, 16> site_of(const uint8_t address[16]) {
  std::array<uint8_t, 16> site;
  kestu_addr_site(address, site.data());
  return site;
}

}  // namespace

RelayKeeping::Session* RelayKeeping::find(uint64_t session) {
  const auto it = by_session_.find(session);
  return it == by_session_.end() ? nullptr : &it->second;
}

const RelayKeeping::Session* RelayKeeping::find(uint64_t session) const {
  const auto it = by_session_.find(session);
  return it == by_session_.end() ? nullptr : &it->second;
}

void RelayKeeping::forget(uint64_t session, int64_t now) {
  Session& s = by_session_[session];
  if (s.marks[0].on != nullptr) return;
  s.unmarked_ms = now;
  unmarked_.emplace_back(now, session);
}

void RelayKeeping::prune(int64_t now) {
  // A session marked nowhere keeps its home while its client may still carry it to a new connection.
  while (!unmarked_.empty() && now - unmarked_.front().first > kRelayIdleMs) {
    const auto [at, session] = unmarked_.front();
    unmarked_.pop_front();
    const auto it = by_session_.find(session);
    if (it != by_session_.end() && it->second.marks[0].on == nullptr && it->second.unmarked_ms == at)
      by_session_.erase(it);
  }
}

void RelayKeeping::drop(const RelayClocks* c, int64_t now) {
  Session* s = c->session != 0 ? find(c->session) : nullptr;
  if (s == nullptr) return;
  Marks& m = s->marks;
  if (m[0].on != c && m[1].on != c) return;
  (m[0].on == c ? m[0] : m[1]) = Mark{};
  if (m[0].on == nullptr) std::swap(m[0], m[1]);
  if (m[0].on == nullptr) {
    marked_ -= 1;
    forget(c->session, now);
  }
}

void RelayKeeping::unmark(RelayClocks* c, int64_t now) {
  drop(c, now);
  c->session = 0;
  c->opened_ms = kRelayNever;
}

void RelayKeeping::mark(RelayClocks* on, const uint8_t address[16], uint64_t session, int64_t now) {
  // The session this one carried before is marked here no more.
  if (on->session != 0) unmark(on, now);
  Marks& m = by_session_[session].marks;
  if (m[0].on == nullptr) marked_ += 1;
  (m[0].on == nullptr ? m[0] : m[1]) = Mark{on, site_of(address)};
  on->session = session;
  on->marked_ms = now;
}

void RelayKeeping::took(RelayClocks* on, const uint8_t address[16], kestu_secure_outcome outcome, uint64_t session,
                        int64_t now) {
  prune(now);
  if (outcome == KESTU_SECURE_DATA_OPENED && session != 0) {
    on->data_ms = now;
    if (on->session != session) {
      Session* s = find(session);
      if (s != nullptr && s->marks[1].on != nullptr) {
        // Marked twice where its data still opens: one came first by a copy, or by a way the client left. A
        // connection from the site the session's handshake came from takes the mark of one from another site at
        // once; else the mark that has opened none of it for longest moves here once it has opened none for the
        // hold.
        Marks& m = s->marks;
        auto last = [](const Mark& x) { return std::max(x.on->opened_ms, x.on->marked_ms); };
        const bool home_here = s->homed && site_of(address) == s->home;
        auto away = [&](const Mark& x) { return s->homed && x.site != s->home; };
        Mark* stale = last(m[0]) <= last(m[1]) ? &m[0] : &m[1];
        if (home_here && (away(m[0]) || away(m[1]))) {
          if (!away(*stale)) stale = stale == &m[0] ? &m[1] : &m[0];
        } else if (now - last(*stale) < kRelayMarkHoldMs) {
          return;
        }
        // The connection it leaves is no longer live by it.
        unmark(stale->on, now);
      }
      mark(on, address, session, now);
    }
    on->opened_ms = now;
  } else if (outcome == KESTU_SECURE_HANDSHAKE_NEW && session != 0) {
    Session& s = by_session_[session];
    if (!s.homed) {
      s.home = site_of(address);
      s.homed = true;
    }
    // The session its handshake made is marked here before its first data, so that a copy of that data read in the
    // same pass goes after it. Not live until its data opens.
    if (on->session == 0 && s.marks[0].on == nullptr) {
      mark(on, address, session, now);
    } else if (s.marks[0].on == nullptr) {
      forget(session, now);
    }
  }
  if (outcome == KESTU_SECURE_HANDSHAKE_NEW && now - on->accepted_ms <= kRelayHandshakesKeepMs) {
    // An answer again from its slot cost nothing and shows nothing: only a fresh one counts. Its first ends the
    // settling of its accept and begins that of its answer; later ones keep it open and settle it no longer, so a
    // peer answered every second is no more protected than one answered once.
    on->held_ms = now;
    if (on->answered_ms == kRelayNever) on->answered_ms = now;
  }
}

void RelayKeeping::closed(const RelayClocks* c, int64_t now) { drop(c, now); }

bool RelayKeeping::elsewhere(const RelayClocks* on, const uint8_t address[16], const uint8_t* datagram,
                             size_t length) const {
  // The session a data datagram names stands in clear after its tag; a peer may name any, which only puts its own
  // datagram last.
  if (length < 12 || memcmp(datagram, "KSTD", 4) != 0) return false;
  uint64_t session = 0;
  for (int i = 0; i < 8; ++i) session |= uint64_t(datagram[4 + i]) << (8 * i);
  const Session* s = find(session);
  if (s == nullptr) return false;
  // Data from any other site than the one its handshake came from goes after the rest, also while the player comes
  // back on a new connection; of its own site (or of a session whose handshake the relay did not see), the connection
  // marked first goes first, when that is of its own site.
  if (s->homed && site_of(address) != s->home) return true;
  const Mark& first = s->marks[0];
  return first.on != nullptr && first.on != on && (!s->homed || first.site == s->home);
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
  // Each site's places that carry no player: live ones are no site's to give.
  std::vector<size_t> spare(sites.size());
  size_t my_spare = 0;
  for (size_t s = 0; s < sites.size(); ++s) {
    const Run& site = sites[s];
    for (size_t k = site.from; k < site.to; ++k) spare[s] += relay_live(held[by[k].index].clocks, now) ? 0 : 1;
    if (by[site.from].site != asker) continue;
    my_spare = spare[s];
    own = site;
    for (size_t k = site.from; k < site.to; ++k) settled += relay_settled(held[by[k].index].clocks, now) ? 1 : 0;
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
  // Sites holding more places that carry no player than the asker's would with it, the largest first; of sites as
  // large, the one whose connection goes first of its kind. Live places are no site's to give, so players behind
  // one address do not make it the largest.
  auto eligible = [&](size_t s) { return spare[s] > my_spare + 1; };
  auto share = [&]() {
    ptrdiff_t shared = kRelayRefuse;
    size_t shared_size = 0;
    for (size_t s = 0; s < sites.size(); ++s) {
      const Run& site = sites[s];
      const size_t n = spare[s];
      if (!eligible(s) || n < shared_size) continue;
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
    if (shared != kRelayRefuse) verdict = RelayVerdict::kShare;
    return shared;
  };
  // Sharing looks first at the first kind among other sites' connections, so that it takes no settling one of a
  // larger site while a quiet one of a smaller site may be taken by rule 4.
  take.choose_among([&](auto&& f) {
    for (size_t s = 0; s < sites.size(); ++s) {
      if (by[sites[s].from].site == asker) continue;
      for (size_t k = sites[s].from; k < sites[s].to; ++k) f(by[k].index);
    }
  });
  if (const ptrdiff_t shared = share(); shared != kRelayRefuse) return shared;
  if (may_take_quiet) {
    // Only of sites holding more places that carry no player than the asker's: a site never takes from a smaller.
    // From a site holding one more, a take only swaps which of the two holds more: of its quiet ones then, which
    // carry nobody, unless the asker holds none.
    auto larger = [&](auto&& f) {
      for (size_t s = 0; s < sites.size(); ++s) {
        if (spare[s] <= my_spare) continue;
        const bool quiet_only = my_spare > 0 && spare[s] == my_spare + 1;
        for (size_t k = sites[s].from; k < sites[s].to; ++k) {
          const size_t i = by[k].index;
          if (!quiet_only || relay_takeable(held[i].clocks, now) == RelayTakeable::kQuiet) f(i);
        }
      }
    };
    const ptrdiff_t quiet = take.first_least(larger);
    if (quiet != kRelayRefuse) {
      verdict = RelayVerdict::kQuiet;
      return quiet;
    }
  }
  // Rule 4 gave nothing, or its site's pace is spent: the larger sites share the first kind among their own.
  take.choose_among([&](auto&& f) {
    for (size_t s = 0; s < sites.size(); ++s) {
      if (!eligible(s)) continue;
      for (size_t k = sites[s].from; k < sites[s].to; ++k) f(by[k].index);
    }
  });
  if (const ptrdiff_t shared = share(); shared != kRelayRefuse) return shared;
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
