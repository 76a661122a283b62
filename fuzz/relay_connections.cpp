// The relay's rules over a relay of its own: connections come from sixteen
// addresses (IPv4 ones, the /64s of one IPv6 /48, hosts of one /64, another
// /48), are kept or not by what the secure layer did with their datagrams,
// write bytes, and are read a pass at a time, on a clock the input moves.
// After each step the bounds of tests/testserver/relay_rules.h hold, written
// here plainly: no more connections than the relay holds; a session marks two
// connections at most, only those are live by it, and its data elsewhere moves
// the mark that has opened none of it for longest, once that has opened none for
// a second; a connection its
// session left stays open on its own data; a newcomer whose site holds its cap
// of settled connections takes one of its own, else is refused; else one gets
// room while there is some, else the connection max-min sharing of places
// that are not live names, else,
// while its site's pace allows, one of a site holding more places that are not
// live than its own (of one holding just one more, a quiet one, unless its own
// holds none), else the one sharing names of the first kind the sites it looks
// at hold, else one of its own, else nothing; of each choice only the first kind (quiet,
// settling silent, settling since an answer) is taken from, the least recently
// active of it, never one live or
// accepted in this pass; a site holding more than its cap of settled ones
// gives up, before a pass, its quiet ones, least recently active first, down
// to its cap; a connection nothing kept for
// 10 s is gone; a turn reads at most 64 KiB, as much as waits up to that; every
// frame a turn completes for the server's port is passed on or dropped then,
// never more than 32 a connection nor 16 handshakes a site; and data naming a
// session is passed on after every other frame of the pass, in the order
// read, when it comes from another site than the session's home (the site of
// its first fresh handshake, forgotten 10 s after it was last marked nowhere)
// or by another connection than the one marked first, when that is of its
// home or it has none; a connection from its home takes a mark from one
// elsewhere at once.
//
// An input is a series of steps, a byte naming each (its value modulo 6):
//   0 connect   u8 address (modulo 16)
//   1 outcome   u8 connection, u8 outcome (modulo 9: kestu_secure_outcome),
//               u8 session (modulo 8, plus 1) that data opened on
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
  uint64_t id = 0;  // never reused: a new connection may sit where a closed one's clocks were
  RelayHeld held;
  std::unique_ptr<testserver::RelayReader> in = std::make_unique<testserver::RelayReader>();
  std::vector<uint8_t> waiting;  // in the kernel, not yet read
  std::vector<uint8_t> unread;   // read, and not yet a whole frame: what the reader should hold
};
// Held by pointer: the keeping rule knows each connection by where its clocks are.
using Connections = std::vector<std::unique_ptr<Connection>>;

// Settling: within a second of its accept and not answered, or of its first fresh answer.
bool Settling(const RelayHeld& h, int64_t now) {
  const int64_t from = h.clocks.answered_ms != testserver::kRelayNever ? h.clocks.answered_ms : h.clocks.accepted_ms;
  return now - from <= 1000;
}
bool Live(const RelayHeld& h, int64_t now) { return h.clocks.session != 0 && now - h.clocks.opened_ms <= 5000; }
// Its data, else its first answer, else its accept.
int64_t Active(const RelayHeld& h) {
  return std::max(h.clocks.data_ms,
                  h.clocks.answered_ms != testserver::kRelayNever ? h.clocks.answered_ms : h.clocks.accepted_ms);
}

// Which may be taken, first kind first, in the rules' own names, worked out plainly here.
using testserver::RelayTakeable;
constexpr int kNever = int(RelayTakeable::kNever);
int Kind(const RelayHeld& h, int64_t now) {
  RelayTakeable kind = RelayTakeable::kAnswered;
  if (Live(h, now) || h.clocks.accepted_ms == now) {
    kind = RelayTakeable::kNever;
  } else if (!Settling(h, now)) {
    kind = RelayTakeable::kQuiet;
  } else if (h.clocks.answered_ms == testserver::kRelayNever) {
    kind = RelayTakeable::kSilent;
  }
  return int(kind);
}
// Of one kind, which goes first: the least recently active.
bool Before(int, int64_t a, int64_t b) { return a < b; }

// The verdict admission must give, as properties: the same rules, written plainly.
void CheckAdmission(const Connections& c, const uint8_t* asker, int64_t now, bool may_take_quiet, ptrdiff_t verdict,
                    testserver::RelayVerdict how) {
  using testserver::RelayVerdict;
  std::map<std::array<uint8_t, 16>, size_t> per_site, per_source;
  size_t settled = 0;
  for (const auto& x : c) {
    per_site[Site(x->held.address)] += 1;
    per_source[Source(x->held.address)] += 1;
    if (Site(x->held.address) == Site(asker) && (Live(x->held, now) || !Settling(x->held, now))) settled += 1;
  }
  auto own = [&](const RelayHeld& h) { return Site(h.address) == Site(asker); };
  // The first kind among those the filter lets through and the least recently active of it: kind 3 when none may
  // be taken.
  auto first = [&](auto&& in) {
    int kind = kNever;
    int64_t active = 0;
    for (const auto& x : c) {
      if (!in(x->held)) continue;
      const int k = Kind(x->held, now);
      const int64_t t = Active(x->held);
      if (k < kind || (k == kind && Before(k, t, active))) kind = k, active = t;
    }
    return std::make_pair(kind, active);
  };
  auto is_taken = [&](int kind, int64_t active) {
    Check(verdict >= 0 && size_t(verdict) < c.size());
    const RelayHeld& taken = c[size_t(verdict)]->held;
    Check(Kind(taken, now) == kind && Active(taken) == active);
  };
  // Its own site's, when nothing else gives it one.
  auto own_take = [&]() {
    const auto [kind, active] = first(own);
    if (kind == kNever) return Check(verdict == kRelayRefuse && how == RelayVerdict::kRefused);
    Check(how == RelayVerdict::kOwnSite);
    is_taken(kind, active);
    Check(own(c[size_t(verdict)]->held));
  };
  if (settled >= kCaps.per_site) return own_take();
  if (c.size() < kCaps.total) return Check(verdict == kRelayAdmit && how == RelayVerdict::kAdmitted);
  // Places that are not live, by site.
  std::map<std::array<uint8_t, 16>, size_t> spare;
  for (const auto& x : c) spare[Site(x->held.address)] += Live(x->held, now) ? 0 : 1;
  const size_t my_spare = spare[Site(asker)];
  auto eligible = [&](const RelayHeld& h) { return spare[Site(h.address)] > my_spare + 1; };
  // Sites holding more of them than the asker's would with it, with one of the kind: the largest of them gives one
  // up, from its largest source with one of that kind, the least recently active of that source. False when none.
  auto shared = [&](int kind) {
    size_t most = 0;
    for (const auto& x : c) {
      if (eligible(x->held) && Kind(x->held, now) == kind && kind < kNever)
        most = std::max(most, spare[Site(x->held.address)]);
    }
    if (most == 0) return false;
    Check(how == RelayVerdict::kShare && verdict >= 0 && size_t(verdict) < c.size());
    const RelayHeld& taken = c[size_t(verdict)]->held;
    const auto site = Site(taken.address), source = Source(taken.address);
    Check(spare[site] == most && Kind(taken, now) == kind && !own(taken));
    for (const auto& x : c) {
      const RelayHeld& h = x->held;
      if (Site(h.address) != site || Kind(h, now) != kind) continue;
      Check(per_source[Source(h.address)] <= per_source[source]);
      if (Source(h.address) == source) Check(!Before(kind, Active(h), Active(taken)));
    }
    return true;
  };
  // First of the first kind among other sites' connections.
  if (shared(first([&](const RelayHeld& h) { return !own(h); }).first)) return;
  // A site holding more places that are not live than the asker's; of one holding just one more, a quiet one only,
  // unless the asker holds none.
  auto larger_one = [&](const RelayHeld& h) {
    const size_t n = spare[Site(h.address)];
    return n > my_spare && (my_spare == 0 || n > my_spare + 1 || Kind(h, now) == int(RelayTakeable::kQuiet));
  };
  const auto larger = first(larger_one);
  if (may_take_quiet && larger.first < kNever) {
    Check(how == RelayVerdict::kQuiet);
    is_taken(larger.first, larger.second);
    return Check(larger_one(c[size_t(verdict)]->held));
  }
  // Then of the first kind among the larger sites' own.
  if (shared(first(eligible).first)) return;
  own_take();
}

// Before a pass, the relay gives up what sites past their cap of settled connections must: plainly, each such
// site's connections that are neither live nor settling, least recently active first, down to its cap.
void GiveUpExcess(Connections* c, int64_t now, testserver::RelayKeeping* keeping) {
  std::vector<RelayHeld> held;
  for (const auto& x : *c) held.push_back(x->held);
  const std::vector<size_t> given = testserver::relay_excess(held.data(), held.size(), now, kCaps);
  std::map<std::array<uint8_t, 16>, size_t> settled, takeable, gone;
  for (const auto& x : *c) {
    const auto site = Site(x->held.address);
    if (Live(x->held, now) || !Settling(x->held, now)) settled[site] += 1;
    if (Kind(x->held, now) == int(RelayTakeable::kQuiet)) takeable[site] += 1;
  }
  for (size_t k = 0; k < given.size(); ++k) {
    Check(given[k] < c->size() && (k == 0 || given[k] > given[k - 1]));
    const RelayHeld& h = (*c)[given[k]]->held;
    Check(Kind(h, now) == int(RelayTakeable::kQuiet));
    gone[Site(h.address)] += 1;
    // None kept of its site that showed a player less recently.
    for (const auto& x : *c) {
      if (Site(x->held.address) != Site(h.address) || Kind(x->held, now) != int(RelayTakeable::kQuiet)) continue;
      if (Active(x->held) < Active(h))
        Check(std::find_if(given.begin(), given.end(), [&](size_t i) { return &(*c)[i]->held == &x->held; }) !=
              given.end());
    }
  }
  for (const auto& [site, n] : settled) {
    const size_t excess = n > kCaps.per_site ? n - kCaps.per_site : 0;
    Check(gone[site] == std::min(excess, takeable[site]));
  }
  for (size_t k = given.size(); k-- > 0;) {
    keeping->closed(&(*c)[given[k]]->held.clocks, now);
    c->erase(c->begin() + ptrdiff_t(given[k]));
  }
}

// A site's quiet takes, written plainly: each takes a second of its credit, and up to its burst may be taken
// ahead of time.
struct Pace {
  std::map<std::array<uint8_t, 16>, int64_t> full_at;
  bool may(const uint8_t* address, int64_t now) {
    const auto it = full_at.find(Site(address));
    return it == full_at.end() || it->second - now <= (testserver::kRelayTakeBurst - 1) * testserver::kRelayTakeEveryMs;
  }
  void took(const uint8_t* address, int64_t now) {
    int64_t& at = full_at.try_emplace(Site(address), now).first->second;
    at = std::max(at, now) + testserver::kRelayTakeEveryMs;
  }
};

void CheckCaps(const Connections& c) { Check(c.size() <= kCaps.total); }

// Each session's marks in the order they were set, by connection id: a mark that goes leaves the other first, and a
// new one comes after it. Brought up to date from the connections after each step.
std::map<uint64_t, std::vector<uint64_t>> g_marks;
// Each session's home, the site its first fresh handshake came from, and since when a session is marked nowhere:
// a home is forgotten when a datagram's outcome comes more than 10 s after that.
std::map<uint64_t, std::array<uint8_t, 16>> g_home;
std::map<uint64_t, int64_t> g_unmarked;

void FollowMarks(const Connections& c, int64_t at) {
  std::map<uint64_t, std::vector<uint64_t>> now;
  for (const auto& x : c) {
    if (x->held.clocks.session != 0) now[x->held.clocks.session].push_back(x->id);
  }
  for (const auto& [session, ids] : g_marks) {
    if (!now.contains(session)) g_unmarked[session] = at;
  }
  for (auto& [session, ids] : now) {
    std::vector<uint64_t> ordered;
    for (uint64_t id : g_marks[session]) {
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) ordered.push_back(id);
    }
    for (uint64_t id : ids) {
      if (std::find(ordered.begin(), ordered.end(), id) == ordered.end()) ordered.push_back(id);
    }
    ids = ordered;
  }
  g_marks = std::move(now);
}

// Data of the session come by the connection goes last in a pass: from another site than its home, or by another
// connection than the one marked first when that is of its home (or it has none).
bool GoesLast(const Connections& c, const RelayHeld* on, uint64_t session);

// The connection a session marked first, of those it marks, or null.
const RelayHeld* FirstMark(const Connections& c, uint64_t session) {
  const auto it = g_marks.find(session);
  if (it == g_marks.end()) return nullptr;
  for (const auto& x : c) {
    if (x->id == it->second.front()) return &x->held;
  }
  return nullptr;
}

bool GoesLast(const Connections& c, const RelayHeld* on, uint64_t session) {
  const auto home = g_home.find(session);
  if (home != g_home.end() && Site(on->address) != home->second) return true;
  const RelayHeld* first = FirstMark(c, session);
  return first != nullptr && first != on && (home == g_home.end() || Site(first->address) == home->second);
}

// A session marks two connections at most, the keeping rule knows each session marked, and only a marked
// connection is live; a pass puts data last exactly when GoesLast says.
void CheckMarks(const Connections& c, const testserver::RelayKeeping& keeping, int64_t now) {
  FollowMarks(c, now);
  std::map<uint64_t, int> marks;
  for (const auto& x : c) {
    if (x->held.clocks.session != 0) Check(++marks[x->held.clocks.session] <= 2);
    Check(testserver::relay_live(x->held.clocks, now) == Live(x->held, now));
  }
  Check(keeping.marked() == marks.size());
  uint8_t data[20] = {'K', 'S', 'T', 'D'};
  for (const auto& x : c) {
    for (uint8_t session = 1; session <= 8; ++session) {
      data[4] = session;
      Check(keeping.elsewhere(&x->held.clocks, x->held.address, data, sizeof data) == GoesLast(c, &x->held, session));
    }
  }
}

// One pass over every connection, first from the one named; false connections close.
void Pass(Connections* c, size_t first, int64_t now, testserver::RelayKeeping* keeping) {
  FollowMarks(*c, now);
  testserver::RelayPass pass(kPort, keeping);
  // Data naming a session marked first on another connection than the one it came by, plainly; the marks do not
  // move during a pass.
  auto marked_elsewhere = [&](const RelayHeld* on, const uint8_t* d, size_t length) {
    if (length < 12 || memcmp(d, "KSTD", 4) != 0) return false;
    uint64_t session = 0;
    for (int i = 0; i < 8; ++i) session |= uint64_t(d[4 + i]) << (8 * i);
    return GoesLast(*c, on, session);
  };
  struct Turn {
    const testserver::RelayClocks* on;
    int passed;
    uint64_t dropped, completed;
  };
  std::vector<Turn> turns;
  std::map<std::array<uint8_t, 16>, int> handshakes;  // passed, by site
  std::vector<bool> keep(c->size(), true);
  for (size_t k = 0; k < c->size(); ++k) {
    const size_t i = (first + k) % c->size();
    Connection& x = *(*c)[i];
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
      Check(!marked_elsewhere(&x.held, datagram, length));
    };
    const uint64_t dropped = pass.dropped();
    const bool ok = pass.turn(x.in.get(), x.held.address, &x.held.clocks, now, reading, send);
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
    // What the turn held back is counted at the end of the pass.
    turns.push_back({&x.held.clocks, passed, pass.dropped() - dropped, uint64_t(completed)});
    if (ok) Check(x.in->fill == x.unread.size() && std::equal(x.unread.begin(), x.unread.end(), x.in->held));
    keep[i] = ok;
  }
  // Held back to the end of the pass: only data marked elsewhere, and every frame a turn completed for the server's
  // port passed on, dropped or held back; at most 32 a connection.
  std::map<const testserver::RelayClocks*, int> held;
  pass.finish([&](const testserver::RelayClocks* on, const uint8_t* datagram, size_t length) {
    const auto it = std::find_if(c->begin(), c->end(), [&](const auto& x) { return &x->held.clocks == on; });
    Check(it != c->end() && marked_elsewhere(&(*it)->held, datagram, length));
    held[on] += 1;
  });
  for (const Turn& t : turns) {
    Check(t.passed + held[t.on] <= testserver::kRelayFramesPerPass);
    Check(uint64_t(t.passed + held[t.on]) + t.dropped == t.completed);
  }
  for (const auto& [site, n] : handshakes) Check(n <= testserver::kRelayHandshakesPerSite);
  for (size_t i = 0; i < c->size(); ++i) {
    if (!keep[i]) keeping->closed(&(*c)[i]->held.clocks, now);
  }
  size_t k = 0;
  c->erase(std::remove_if(c->begin(), c->end(), [&](const auto&) { return !keep[k++]; }), c->end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  Connections c;
  uint64_t next_id = 1;
  g_marks.clear();
  g_home.clear();
  g_unmarked.clear();
  testserver::RelayKeeping keeping;
  testserver::RelayTakes takes;
  Pace pace;
  int64_t now = 1000000;
  auto close = [&](size_t i) {
    keeping.closed(&c[i]->held.clocks, now);
    c.erase(c.begin() + ptrdiff_t(i));
  };
  while (at < size) {
    const uint8_t step = next() % 6;
    if (step == 0) {
      const std::array<uint8_t, 16> address = Address(next());
      std::vector<RelayHeld> held;
      for (const auto& x : c) held.push_back(x->held);
      const bool may = takes.may_take(address.data(), now);
      Check(may == pace.may(address.data(), now));
      testserver::RelayVerdict how;
      const ptrdiff_t verdict =
          testserver::relay_admission(held.data(), held.size(), address.data(), now, kCaps, may, &how);
      CheckAdmission(c, address.data(), now, may, verdict, how);
      if (how == testserver::RelayVerdict::kQuiet) {
        takes.took(address.data(), now);
        pace.took(address.data(), now);
      }
      if (verdict >= 0) close(size_t(verdict));
      if (verdict != kRelayRefuse) {
        auto x = std::make_unique<Connection>();
        x->id = next_id++;
        memcpy(x->held.address, address.data(), 16);
        x->held.clocks = testserver::relay_accepted(now);
        c.push_back(std::move(x));
      }
      CheckCaps(c);
      FollowMarks(c, now);
    } else if (step == 1) {
      const uint8_t which = next(), outcome = next() % 9, session = uint8_t(1 + next() % 8);
      if (c.empty()) continue;
      testserver::RelayClocks& clocks = c[which % c.size()]->held.clocks;
      std::vector<testserver::RelayClocks> before;
      for (const auto& x : c) before.push_back(x->held.clocks);
      const testserver::RelayClocks was = clocks;
      const uint8_t* address = c[which % c.size()]->held.address;
      // A home is forgotten 10 s after its session was last marked nowhere.
      for (auto it = g_home.begin(); it != g_home.end();) {
        const auto since = g_unmarked.find(it->first);
        const bool unmarked = !g_marks.contains(it->first);
        it = unmarked && since != g_unmarked.end() && now - since->second > 10000 ? g_home.erase(it) : std::next(it);
      }
      const auto home = g_home.find(session);
      // A session marked on two other connections keeps both while each opened its data within the last second,
      // unless the data comes from its home and one of them does not.
      int marked_elsewhere = 0;
      int64_t stalest = INT64_MAX;
      bool marked_anywhere = false, one_away = false;
      for (const auto& x : c) {
        if (x->held.clocks.session != session) continue;
        marked_anywhere = true;
        if (&x->held.clocks == &clocks) continue;
        marked_elsewhere += 1;
        stalest = std::min(stalest, std::max(x->held.clocks.opened_ms, x->held.clocks.marked_ms));
        one_away = one_away || (home != g_home.end() && Site(x->held.address) != home->second);
      }
      const bool home_here = home != g_home.end() && Site(address) == home->second;
      const bool held_elsewhere = marked_elsewhere == 2 && !(home_here && one_away) && now - stalest < 1000;
      keeping.took(&clocks, address, kestu_secure_outcome(outcome), session, now);
      if (outcome == KESTU_SECURE_HANDSHAKE_NEW) {
        g_home.try_emplace(session, Site(address));
        // Answered without a mark: marked nowhere since now.
        if (clocks.session != session && !g_marks.contains(session)) g_unmarked[session] = now;
      }
      // Only data and a fresh handshake in the first 10 s keep a connection; data alone makes it live, and marks it
      // unless its mark is held elsewhere; only the first fresh answer settles it.
      // A fresh handshake's session is marked where it was answered when that carries no mark and it none yet.
      const bool data_opened = outcome == KESTU_SECURE_DATA_OPENED;
      const bool marks = data_opened && (was.session == session || !held_elsewhere);
      const bool handshake_marks = outcome == KESTU_SECURE_HANDSHAKE_NEW && was.session == 0 && !marked_anywhere;
      const bool answered = outcome == KESTU_SECURE_HANDSHAKE_NEW && now - was.accepted_ms <= 10000;
      const bool keeps = data_opened || answered;
      Check(testserver::relay_kept_ms(clocks) == (keeps ? now : testserver::relay_kept_ms(was)));
      Check(testserver::relay_live(clocks, now) == (marks || testserver::relay_live(was, now)));
      Check(clocks.session == (marks || handshake_marks ? session : was.session));
      Check(clocks.answered_ms == (answered && was.answered_ms == testserver::kRelayNever ? now : was.answered_ms));
      // No other connection is kept any less: one its session left keeps its own data.
      for (size_t i = 0; i < c.size(); ++i) {
        Check(c[i]->held.clocks.data_ms == (&c[i]->held.clocks == &clocks && data_opened ? now : before[i].data_ms));
        Check(testserver::relay_kept_ms(c[i]->held.clocks) >= testserver::relay_kept_ms(before[i]));
      }
      CheckMarks(c, keeping, now);
    } else if (step == 2) {
      now += 47 * int64_t(next());
      for (size_t i = c.size(); i-- > 0;) {
        if (testserver::relay_idle(c[i]->held.clocks, now)) close(i);
      }
      for (const auto& x : c) Check(now - testserver::relay_kept_ms(x->held.clocks) <= 10000);
      FollowMarks(c, now);
    } else if (step == 3) {
      const uint8_t which = next(), length = next(), repeat = next();
      const size_t from = std::min(at, size), n = std::min<size_t>(length, size - from);
      at = from + n;
      if (c.empty()) continue;
      std::vector<uint8_t>& waiting = c[which % c.size()]->waiting;
      for (int r = 0; r <= repeat && waiting.size() + n <= kWaitingMost; ++r) {
        waiting.insert(waiting.end(), data + from, data + from + n);
      }
    } else if (step == 4) {
      const uint8_t first = next();
      GiveUpExcess(&c, now, &keeping);
      if (!c.empty()) Pass(&c, first % c.size(), now, &keeping);
      CheckMarks(c, keeping, now);
    } else {
      const uint8_t which = next();
      if (!c.empty()) close(which % c.size());
      CheckMarks(c, keeping, now);
    }
  }
  return 0;
}
