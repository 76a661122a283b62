// The search over attack strategies: a relay on a driven clock under the
// relay's own rules, honest clients with the net client's timings, and an
// adversary made of groups of connections, each group one move a peer has.
#include "tests/testserver/relay_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "net/udp.h"

namespace testserver {

namespace {

using Address = std::array<uint8_t, 16>;

// The net client's timings over the relay.
constexpr int64_t kHandshakeResendMs = 200;  // KSTI again until answered
constexpr int64_t kDataEveryMs = 500;        // a playing client's datagrams, at the least
constexpr int64_t kReopenFirstMs = 250;      // after a connection closes, doubling
constexpr int64_t kReopenMostMs = 4000;
constexpr int64_t kGiveUpMs = 10000;  // a login that got no answer
// A player answered less often than this has lost the game.
constexpr int64_t kPlayerAnsweredMs = 2000;
constexpr uint16_t kPort = 5019;
constexpr int64_t kPlayersStartMs = 0;
constexpr size_t kBreachesKept = 8;
// The listener's backlog, as the relay asks for it: the adversary's connects past it are refused by the system, so
// that it goes as fast as the server accepts; an honest client's always waits its turn, as a flood of the system's
// queue is no matter for the relay's rules.
constexpr size_t kBacklog = 128;

Address address_of(const std::string& text) {
  kestu_addr a{};
  kestu_addr_resolve(&a, text.c_str(), 0);
  Address out;
  memcpy(out.data(), a.socket_address.addr, 16);
  return out;
}

Address site_of(const Address& a) {
  Address s;
  kestu_addr_site(a.data(), s.data());
  return s;
}

// A datagram as the rules see one: a tag, the session or handshake in clear, a sequence; the last byte is the
// simulation's own, marking a copy, and no rule reads it.
std::vector<uint8_t> datagram(const char* tag, uint64_t id, uint64_t seq, bool copy = false) {
  std::vector<uint8_t> d(21, 0);
  memcpy(d.data(), tag, 4);
  for (size_t i = 0; i < 8; ++i) {
    d[4 + i] = uint8_t(id >> (8 * i));
    d[12 + i] = uint8_t(seq >> (8 * i));
  }
  d[20] = copy ? 1 : 0;
  return d;
}
uint64_t id_of(const uint8_t* d) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(d[4 + i]) << (8 * i);
  return v;
}
uint64_t seq_of(const uint8_t* d) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(d[12 + i]) << (8 * i);
  return v;
}

struct Conn {
  uint64_t id = 0;
  Address address{};
  int owner = 0;
  RelayClocks clocks;
  RelayReader in;
  std::deque<std::pair<int64_t, std::vector<uint8_t>>> arriving;  // frames on their way, by arrival
  bool peer_closed = false;
  bool open = true;
  bool beaten = false;  // an honest client's own datagram refused here, as a copy of it opened first elsewhere
};

// A connect on its way to the listener, with what its owner sent as soon as it opened.
struct Connect {
  uint64_t id;
  int owner;
  Address address;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> frames;
  bool peer_closed = false;
};

// What reaches an owner: its connection closed (or was refused), or a datagram came back down it.
struct Event {
  int owner;
  uint64_t conn;
  bool closed;
  std::vector<uint8_t> reply;
};

struct Client {
  Address address{};
  bool player = false;
  int64_t start_ms = 0, one_way_ms = 1;
  uint64_t handshake = 0, session = 0, seq = 0;
  uint64_t conn = 0;  // the connection it uses, 0 for none
  int64_t next_try_ms = 0, backoff_ms = kReopenFirstMs, next_handshake_ms = 0, next_data_ms = 0;
  int64_t in_ms = -1, last_answer_ms = -1;
  int64_t own_opened_ms = kRelayNever;  // its own datagram opened on its connection own_opened_conn
  uint64_t own_opened_conn = 0;
  bool failed = false, late = false, unanswered = false;
  int closes = 0;
  bool exempt_all = true;  // every refusal and close came while capacity decided
  // When it was refused or closed in a full relay that no rule of the moment excuses (only_capacity).
  std::vector<int64_t> doubts;
};

struct Slot {
  int group = 0, index = 0;
  Address address{};
  uint64_t conn = 0;
  int64_t next_try_ms = 0, close_at_ms = 0, next_send_ms = 0;
  uint64_t handshake = 0;  // kSameHandshake and kOwnSessions
};

struct Opened {
  uint64_t pass;
  bool copy;
  Address site;  // of the connection it opened on
};

class Sim {
 public:
  Sim(const RelayScene& scene, const AttackStrategy& strategy) : scene_(scene), strategy_(strategy) {
    const Address players = address_of("10.1.0.1");
    for (int i = 0; i < scene.players; ++i) {
      Client c;
      c.address = players;
      c.player = true;
      c.start_ms = kPlayersStartMs + i;
      clients_.push_back(c);
    }
    int k = 0;
    for (int64_t t = scene.first_newcomer_ms; t + kGiveUpMs <= scene.length_ms; t += scene.newcomer_every_ms, ++k) {
      Client c;
      c.address = k % 2 == 0 ? address_of("10.2." + std::to_string(k / 256) + "." + std::to_string(k % 256))
                             : attacker_address(0);
      c.start_ms = t;
      clients_.push_back(c);
    }
    for (Client& c : clients_) {
      c.one_way_ms = std::max<int64_t>(1, strategy.round_trip_ms / 2);
      c.handshake = next_handshake_++;
      c.next_try_ms = c.start_ms;
    }
    for (size_t g = 0; g < strategy.groups.size(); ++g) {
      const AttackGroup& group = strategy.groups[g];
      for (int i = 0; i < group.connections; ++i) {
        Slot s;
        s.group = int(g);
        s.index = i;
        s.address = group_address(group.from, i);
        s.next_try_ms = group.start_ms;
        s.handshake = next_handshake_++;
        slots_.push_back(s);
      }
    }
  }

  RelayRun run() {
    for (now_ = 0; now_ < scene_.length_ms; ++now_) {
      deliver();
      for (size_t i = 0; i < clients_.size(); ++i) client_acts(int(i));
      for (size_t i = 0; i < slots_.size(); ++i) slot_acts(i);
      relay_loop();
    }
    for (const Client& c : clients_) {
      if (c.player) continue;
      run_.newcomers += 1;
      if (c.in_ms >= 0) {
        run_.newcomers_in += 1;
        run_.slowest_newcomer_ms = std::max(run_.slowest_newcomer_ms, c.in_ms - c.start_ms);
      }
    }
    return run_;
  }

 private:
  // ---- Addresses ----

  Address attacker_address(int i) const { return address_of("10.3.0." + std::to_string(1 + i)); }
  Address group_address(AttackFrom from, int i) const {
    switch (from) {
      case AttackFrom::kOneAddress:
        return attacker_address(0);
      case AttackFrom::kEightAddresses:
        return attacker_address(i % 8);
      case AttackFrom::kManyAddresses:
        return address_of("10.4." + std::to_string(i % 256 / 256) + "." + std::to_string(i % 256));
      case AttackFrom::kPlayersAddress:
        return address_of("10.1.0.1");
    }
    return attacker_address(0);
  }

  bool honest(int owner) const { return owner < int(clients_.size()); }
  int64_t one_way(int owner) const { return honest(owner) ? clients_[size_t(owner)].one_way_ms : 0; }

  void breach(int promise, const std::string& what) {
    if (run_.breaches.size() < kBreachesKept) run_.breaches.push_back({promise, now_, what});
  }

  // ---- Owners ----

  void deliver() {
    while (!events_.empty() && events_.begin()->first <= now_) {
      const Event e = events_.begin()->second;
      events_.erase(events_.begin());
      if (honest(e.owner)) {
        client_hears(clients_[size_t(e.owner)], e);
      } else {
        slot_hears(slots_[size_t(e.owner) - clients_.size()], e);
      }
    }
  }

  void client_hears(Client& c, const Event& e) {
    if (e.conn != c.conn) return;  // an old connection's
    if (e.closed) {
      c.conn = 0;
      c.next_try_ms = now_ + c.backoff_ms;
      c.backoff_ms = std::min(c.backoff_ms * 2, kReopenMostMs);
      return;
    }
    const uint8_t* d = e.reply.data();
    if (memcmp(d, "KSTR", 4) == 0 && c.session == 0 && seq_of(d) == c.handshake) {
      c.session = id_of(d);
      c.backoff_ms = kReopenFirstMs;
      send_data(c);
    } else if (memcmp(d, "KSTD", 4) == 0 && id_of(d) == c.session) {
      if (c.in_ms < 0) c.in_ms = now_;
      c.last_answer_ms = now_;
      c.backoff_ms = kReopenFirstMs;
    }
  }

  void client_acts(int owner) {
    Client& c = clients_[size_t(owner)];
    if (c.failed || now_ < c.start_ms) return;
    if (c.in_ms < 0 && !c.late && now_ - c.start_ms > kGiveUpMs) {
      // A newcomer gives up; a player tries on.
      c.late = true;
      c.failed = !c.player;
      if (c.closes == 0 || !only_capacity(c))
        breach(2, std::string(c.player ? "a player" : "a newcomer") + " from " + site_text(c.address) +
                      " did not get in within 10 s (" + std::to_string(c.closes) + " refusals or closes)");
      if (c.failed) return;
    }
    if (c.player && c.in_ms >= 0) {
      run_.longest_player_wait_ms = std::max(run_.longest_player_wait_ms, now_ - c.last_answer_ms);
      if (!c.unanswered && now_ - c.last_answer_ms > kPlayerAnsweredMs) {
        c.unanswered = true;
        breach(1, "a player went unanswered for 2 s");
      }
    }
    if (c.conn == 0) {
      if (now_ < c.next_try_ms) return;
      c.conn = next_conn_++;
      Connect k{c.conn, owner, c.address, {}, false};
      if (c.session != 0) {
        k.frames.push_back({now_ + c.one_way_ms, data_datagram(c)});
      } else {
        k.frames.push_back({now_ + c.one_way_ms, datagram("KSTI", c.handshake, 0)});
        c.next_handshake_ms = now_ + kHandshakeResendMs;
      }
      connect(now_ + c.one_way_ms, std::move(k));
      return;
    }
    if (c.session == 0 && now_ >= c.next_handshake_ms) {
      send(c.conn, now_ + c.one_way_ms, datagram("KSTI", c.handshake, 0));
      c.next_handshake_ms = now_ + kHandshakeResendMs;
    }
    if (c.session != 0 && now_ >= c.next_data_ms) send_data(c);
  }

  // A datagram of the client's session down its connection, and a copy of it down each copying connection.
  std::vector<uint8_t> data_datagram(Client& c) {
    c.seq += 1;
    c.next_data_ms = now_ + kDataEveryMs;
    const int owner = int(&c - clients_.data());
    const int64_t arrives = now_ + c.one_way_ms;
    for (const Slot& s : slots_) {
      const AttackGroup& g = strategy_.groups[size_t(s.group)];
      if (g.act != AttackAct::kCopies || s.conn == 0 || !c.player) continue;
      if (g.copy_of >= 0 && g.copy_of != owner) continue;
      send(s.conn, arrives + g.copy_late_ms, datagram("KSTD", c.session, c.seq, true));
    }
    return datagram("KSTD", c.session, c.seq);
  }
  void send_data(Client& c) {
    const uint64_t conn = c.conn;
    const int64_t arrives = now_ + c.one_way_ms;
    std::vector<uint8_t> d = data_datagram(c);
    send(conn, arrives, std::move(d));
  }

  void slot_hears(Slot& s, const Event& e) {
    if (e.conn != s.conn) return;
    if (e.closed) {
      s.conn = 0;
      s.next_try_ms = now_ + strategy_.groups[size_t(s.group)].reopen_ms;
      return;
    }
    const uint8_t* d = e.reply.data();
    if (memcmp(d, "KSTR", 4) == 0) {
      const uint64_t handshake = seq_of(d);
      if (handshake == s.handshake) own_sessions_[&s - slots_.data()] = id_of(d);
    }
  }

  // The session a kOwnSessions slot sends data of, 0 while it has none.
  uint64_t session_of(const Slot& s) const {
    const AttackGroup& g = strategy_.groups[size_t(s.group)];
    const size_t base = size_t(&s - slots_.data()) - size_t(s.index);
    const size_t at = g.sessions > 0 ? base + size_t(s.index % g.sessions) : size_t(&s - slots_.data());
    const auto it = own_sessions_.find(at);
    return it == own_sessions_.end() ? 0 : it->second;
  }

  std::vector<uint8_t> slot_datagram(Slot& s) {
    const AttackGroup& g = strategy_.groups[size_t(s.group)];
    switch (g.act) {
      case AttackAct::kJunk:
        return datagram("JUNK", 0, 0);
      case AttackAct::kFreshHandshake:
        return datagram("KSTI", next_handshake_++, 0);
      case AttackAct::kSameHandshake:
        return datagram("KSTI", s.handshake, 0);
      case AttackAct::kOwnSessions: {
        const uint64_t session = session_of(s);
        if (session == 0) return datagram("KSTI", s.handshake, 0);
        return datagram("KSTD", session, ++attack_seq_[session]);
      }
      case AttackAct::kNothing:
      case AttackAct::kCopies:
        break;
    }
    return {};
  }

  void slot_acts(size_t i) {
    Slot& s = slots_[i];
    const AttackGroup& g = strategy_.groups[size_t(s.group)];
    const int owner = int(clients_.size() + i);
    if (s.conn == 0) {
      if (now_ < s.next_try_ms) return;
      s.conn = next_conn_++;
      Connect k{s.conn, owner, s.address, {}, false};
      std::vector<uint8_t> d = slot_datagram(s);
      if (!d.empty()) k.frames.push_back({now_, std::move(d)});
      s.close_at_ms = g.hold_ms > 0 ? now_ + g.hold_ms : INT64_MAX;
      s.next_send_ms = g.every_ms > 0 ? now_ + g.every_ms : INT64_MAX;
      connect(now_, std::move(k));
      return;
    }
    if (now_ >= s.close_at_ms) {
      peer_close(s.conn);
      s.conn = 0;
      s.next_try_ms = now_ + g.reopen_ms;
      return;
    }
    if (now_ >= s.next_send_ms) {
      std::vector<uint8_t> d = slot_datagram(s);
      if (!d.empty()) send(s.conn, now_, std::move(d));
      s.next_send_ms = now_ + g.every_ms;
    }
  }

  // ---- The wire between owners and the relay ----

  void connect(int64_t arrives, Connect k) {
    run_.connects += 1;
    if (!honest(k.owner) && backlog_.size() >= kBacklog) {
      run_.refused += 1;
      events_.emplace(arrives, Event{k.owner, k.id, true, {}});
      return;
    }
    const uint64_t id = k.id;
    pending_[id] = backlog_.emplace(arrives, std::move(k));
  }

  void send(uint64_t conn, int64_t arrives, std::vector<uint8_t> d) {
    const auto open = by_id_.find(conn);
    if (open != by_id_.end()) {
      open->second->arriving.push_back({arrives, std::move(d)});
      return;
    }
    const auto waiting = pending_.find(conn);
    if (waiting != pending_.end()) waiting->second->second.frames.push_back({arrives, std::move(d)});
  }

  void peer_close(uint64_t conn) {
    const auto open = by_id_.find(conn);
    if (open != by_id_.end()) open->second->peer_closed = true;
    const auto waiting = pending_.find(conn);
    if (waiting != pending_.end()) waiting->second->second.peer_closed = true;
  }

  void tell(int owner, uint64_t conn, bool closed, std::vector<uint8_t> reply = {}) {
    events_.emplace(now_ + one_way(owner), Event{owner, conn, closed, std::move(reply)});
  }

  // ---- The relay ----

  std::string site_text(const Address& a) const {
    const Address s = site_of(a);
    return std::to_string(s[12]) + "." + std::to_string(s[13]) + "." + std::to_string(s[14]) + "." +
           std::to_string(s[15]);
  }

  std::vector<RelayHeld> held() const {
    std::vector<RelayHeld> h(relay_.size());
    for (size_t i = 0; i < relay_.size(); ++i) {
      memcpy(h[i].address, relay_[i]->address.data(), 16);
      h[i].clocks = relay_[i]->clocks;
    }
    return h;
  }

  // Whether only capacity kept the client out now: the relay full of live connections and of places taken in this
  // loop by connections that came first, or as many live sessions as it holds, or its site full of live sessions.
  bool exempt(const Address& a) const {
    size_t held = 0, site = 0;
    const Address s = site_of(a);
    for (const auto& c : relay_) {
      if (!c->open) continue;
      const bool live = relay_live(c->clocks, now_);
      held += live || c->clocks.accepted_ms >= now_ ? 1 : 0;
      site += live && site_of(c->address) == s ? 1 : 0;
    }
    size_t sessions = 0;
    for (const auto& [session, ms] : session_opened_ms_) sessions += now_ - ms <= KESTU_SECURE_LIVE_MS ? 1 : 0;
    return held >= scene_.caps.total || sessions >= scene_.caps.total || site >= scene_.caps.per_site;
  }

  // The site's places that carry no player.
  size_t spare_of(const Address& site) const {
    size_t n = 0;
    for (const auto& x : relay_) n += x->open && !relay_live(x->clocks, now_) && site_of(x->address) == site ? 1 : 0;
    return n;
  }
  // The site's places.
  size_t places_of(const Address& site) const {
    size_t n = 0;
    for (const auto& x : relay_) n += x->open && site_of(x->address) == site ? 1 : 0;
    return n;
  }

  // A refusal or close of k that no rule of the moment excuses. In a full relay it is capacity still if live
  // connections filled it within the second a newcomer settles: more players came at once than it holds, and k lost
  // the race to one of them, as it would to any rule.
  void doubt(Client& k, bool full) {
    if (full) {
      k.doubts.push_back(now_);
    } else {
      k.exempt_all = false;
    }
  }
  // Every refusal and close of k came while capacity decided.
  bool only_capacity(const Client& k) const {
    if (!k.exempt_all) return false;
    return std::all_of(k.doubts.begin(), k.doubts.end(), [&](int64_t at) {
      const auto full = std::lower_bound(full_of_live_ms_.begin(), full_of_live_ms_.end(), at);
      return full != full_of_live_ms_.end() && *full - at <= kRelaySettleMs;
    });
  }

  // The relay closes a connection: a take (by a newcomer from taker), the excess, its silence or a broken frame.
  void close(Conn* c, const char* why, const Address* taker = nullptr) {
    if (!c->open) return;
    if (honest(c->owner) && !c->peer_closed) {
      Client& k = clients_[size_t(c->owner)];
      if (k.conn == c->id) {
        // Live by its own data on this connection: a copy that came first carries the player's traffic, and no
        // rule can tell it from the player.
        if (now_ - k.own_opened_ms <= KESTU_SECURE_LIVE_MS && k.own_opened_conn == c->id)
          breach(1, std::string("the relay closed a live player's connection (") + why + ") from " +
                        site_text(c->address));
        k.closes += 1;
        // A newcomer of its own address that took its place before its first data: no rule tells the two apart.
        // Nor is one from a site holding fewer places that carry no player than its own and its peers: that is its
        // site's share; nor one from a site holding none for its site's only one, when its site still holds as
        // many places in all as the taker's. Nor is a connection whose own data a copy beat: the copy carries
        // its traffic.
        const Address victim_site = site_of(c->address);
        const Address taker_site = taker != nullptr ? site_of(*taker) : Address{};
        const bool own = taker != nullptr && taker_site == victim_site;
        const size_t victims = spare_of(victim_site);
        const size_t takers = taker != nullptr ? spare_of(taker_site) : 0;
        const bool share =
            taker != nullptr && ((victims >= 2 && victims > takers) ||
                                 (victims == 1 && takers == 0 && places_of(victim_site) > places_of(taker_site) + 1));
        if (!own && !share && !c->beaten && !exempt(c->address)) doubt(k, taker != nullptr);
      }
    }
    keeping_.closed(&c->clocks, now_);
    c->open = false;
    if (!c->peer_closed) tell(c->owner, c->id, true);
  }

  void drop_closed() {
    for (auto& c : relay_) {
      if (!c->open) by_id_.erase(c->id);
    }
    relay_.erase(std::remove_if(relay_.begin(), relay_.end(), [](const auto& c) { return !c->open; }), relay_.end());
  }

  void relay_loop() {
    if (now_ - excess_ms_ >= kRelayExcessEveryMs) {
      excess_ms_ = now_;
      const std::vector<RelayHeld> h = held();
      for (size_t i : relay_excess(h.data(), h.size(), now_, scene_.caps)) {
        close(relay_[i].get(), "excess");
        run_.taken += 1;
      }
      drop_closed();
    }
    accept();
    pass();
    drop_closed();
    const size_t live =
        size_t(std::count_if(relay_.begin(), relay_.end(), [&](const auto& c) { return relay_live(c->clocks, now_); }));
    if (live >= scene_.caps.total) full_of_live_ms_.push_back(now_);
  }

  void accept() {
    for (int n = 0; n < scene_.accepts_per_ms && !backlog_.empty() && backlog_.begin()->first <= now_; ++n) {
      Connect k = std::move(backlog_.begin()->second);
      backlog_.erase(backlog_.begin());
      pending_.erase(k.id);
      const bool may = takes_.may_take(k.address.data(), now_);
      // Within one loop's accepts nothing changes but by an admission: an address refused stays refused until one.
      const bool again = n > 0 && !admitted_since_ && k.address == refused_address_ && may == refused_may_;
      RelayVerdict how = RelayVerdict::kRefused;
      ptrdiff_t verdict = kRelayRefuse;
      if (!again) {
        const std::vector<RelayHeld> h = held();
        verdict = relay_admission(h.data(), h.size(), k.address.data(), now_, scene_.caps, may, &how);
      }
      admitted_since_ = verdict != kRelayRefuse;
      refused_address_ = k.address;
      refused_may_ = may;
      if (verdict == kRelayRefuse) {
        run_.refused += 1;
        refused(k, may);
        if (!k.peer_closed) tell(k.owner, k.id, true);
        continue;
      }
      if (verdict >= 0) {
        close(relay_[size_t(verdict)].get(), "taken", &k.address);
        run_.taken += 1;
        if (how == RelayVerdict::kQuiet) takes_.took(k.address.data(), now_);
        drop_closed();
      }
      auto c = std::make_unique<Conn>();
      c->id = k.id;
      c->address = k.address;
      c->owner = k.owner;
      c->clocks = relay_accepted(now_);
      for (auto& f : k.frames) c->arriving.push_back(std::move(f));
      c->peer_closed = k.peer_closed;
      by_id_[c->id] = c.get();
      relay_.push_back(std::move(c));
    }
  }

  // An honest client refused: capacity; peers of its own site that spent the site's pace of takes, or its site
  // holding at least as many places that carry no player as any other site does but for one more still settling
  // (its share of a full relay, each just taken); or one site holding more than its share while it waits.
  void refused(const Connect& k, bool may_take) {
    if (!honest(k.owner)) return;
    Client& c = clients_[size_t(k.owner)];
    if (k.id != c.conn) return;
    c.closes += 1;
    if (exempt(k.address)) return;
    std::map<Address, size_t> per_site, spare;
    std::map<Address, bool> takeable, quiet;
    for (const auto& x : relay_) {
      const Address s = site_of(x->address);
      per_site[s] += 1;
      spare[s] += relay_live(x->clocks, now_) ? 0 : 1;
      if (!relay_live(x->clocks, now_) && x->clocks.accepted_ms < now_) takeable[s] = true;
      if (relay_takeable(x->clocks, now_) == RelayTakeable::kQuiet) quiet[s] = true;
    }
    const Address mine = site_of(k.address);
    const size_t my_spare = spare[mine];
    // Its site holds as many as any other, but for one more still settling: taking that would only swap the two.
    const bool share_held = my_spare > 0 && std::all_of(spare.begin(), spare.end(), [&](const auto& e) {
                              return e.second <= my_spare || (e.second == my_spare + 1 && !quiet[e.first]);
                            });
    if (may_take && !share_held) doubt(c, relay_.size() >= scene_.caps.total);
    for (const auto& [s, n] : per_site) {
      if (s != mine && spare[s] > my_spare + 1 && takeable[s]) {
        breach(3, site_text(s) + " held " + std::to_string(n) + " places, " + std::to_string(spare[s]) +
                      " carrying no player, while a newcomer from " + site_text(k.address) + " (" +
                      std::to_string(per_site[mine]) + ", " + std::to_string(my_spare) + ") was refused");
        return;
      }
    }
  }

  void pass() {
    RelayPass pass(kPort, &keeping_);
    passes_ += 1;
    const size_t n = relay_.size();
    for (size_t k = 0; k < n; ++k) {
      Conn* c = relay_[(turn_ + k) % n].get();
      if (!c->open) continue;
      auto read = [&](uint8_t* bytes, size_t capacity) -> long {
        size_t at = 0;
        while (!c->arriving.empty() && c->arriving.front().first <= now_) {
          const std::vector<uint8_t> f = relay_frame(kPort, c->arriving.front().second);
          if (at + f.size() > capacity) break;
          memcpy(bytes + at, f.data(), f.size());
          at += f.size();
          c->arriving.pop_front();
        }
        if (at == 0 && c->peer_closed) return -1;
        return long(at);
      };
      auto send = [&](const uint8_t* d, size_t length) { dispatch(c, d, length); };
      const bool ok = pass.turn(&c->in, c->address.data(), &c->clocks, now_, read, send);
      if (!ok) {
        close(c, "its peer closed");
      } else if (c->in.stalled(now_, 5000) || relay_idle(c->clocks, now_)) {
        close(c, "silent");
      }
    }
    pass.finish([&](const RelayClocks* on, const uint8_t* d, size_t length) {
      for (auto& c : relay_) {
        if (&c->clocks == on && c->open) dispatch(c.get(), d, length);
      }
    });
    turn_ = n > 0 ? (turn_ + 1) % n : 0;
  }

  // What the secure layer makes of a datagram the relay passed on from c, what the keeping rule hears of it, and
  // the answer sent back down c.
  void dispatch(Conn* c, const uint8_t* d, size_t length) {
    kestu_secure_outcome outcome = KESTU_SECURE_IGNORED;
    uint64_t opened = 0;
    if (length == 21 && memcmp(d, "KSTI", 4) == 0) {
      const uint64_t handshake = id_of(d);
      const auto [it, fresh] = handshakes_.try_emplace(handshake, next_session_);
      if (fresh) next_session_ += 1;
      outcome = fresh ? KESTU_SECURE_HANDSHAKE_NEW : KESTU_SECURE_HANDSHAKE_AGAIN;
      if (fresh) opened = it->second;
      tell(c->owner, c->id, false, datagram("KSTR", it->second, handshake));
    } else if (length == 21 && memcmp(d, "KSTD", 4) == 0) {
      const uint64_t session = id_of(d), seq = seq_of(d);
      const bool copy = d[20] != 0;
      if (session == 0 || session >= next_session_) {
        outcome = KESTU_SECURE_DATA_UNKNOWN;
      } else {
        const auto [it, fresh] = opened_.try_emplace(session << 24 | seq, Opened{passes_, copy, site_of(c->address)});
        if (!fresh) {
          outcome = KESTU_SECURE_DATA_REFUSED;
          c->beaten = c->beaten || (!copy && it->second.copy && honest(c->owner));
          // A copy from the player's own site is one party with it: no rule tells the two apart.
          if (!copy && it->second.copy && it->second.pass == passes_ && it->second.site != site_of(c->address))
            breach(4, "a copy read in the same pass opened before its original");
        } else {
          outcome = KESTU_SECURE_DATA_OPENED;
          opened = session;
          session_opened_ms_[session] = now_;
          const auto owner = session_owner_.find(session);
          if (owner != session_owner_.end()) {
            Client& k = clients_[size_t(owner->second)];
            if (!copy && k.conn == c->id) {
              k.own_opened_ms = now_;
              k.own_opened_conn = c->id;
            }
          }
          tell(c->owner, c->id, false, datagram("KSTD", session, seq));
        }
      }
    }
    if (outcome == KESTU_SECURE_HANDSHAKE_NEW && honest(c->owner)) session_owner_[opened] = c->owner;
    keeping_.took(&c->clocks, c->address.data(), outcome, opened, now_);
  }

  const RelayScene& scene_;
  const AttackStrategy& strategy_;
  RelayRun run_;
  int64_t now_ = 0;
  std::vector<Client> clients_;
  std::vector<Slot> slots_;
  std::unordered_map<size_t, uint64_t> own_sessions_;  // by slot: the session its handshake made
  std::unordered_map<uint64_t, uint64_t> attack_seq_;  // by session
  std::multimap<int64_t, Connect> backlog_;
  std::unordered_map<uint64_t, std::multimap<int64_t, Connect>::iterator> pending_;  // by id, in the backlog
  std::multimap<int64_t, Event> events_;
  std::vector<std::unique_ptr<Conn>> relay_;
  std::unordered_map<uint64_t, Conn*> by_id_;
  RelayKeeping keeping_;
  RelayTakes takes_;
  int64_t excess_ms_ = 0;
  bool admitted_since_ = true, refused_may_ = false;
  Address refused_address_{};
  size_t turn_ = 0;
  uint64_t passes_ = 0;
  uint64_t next_conn_ = 1, next_handshake_ = 1, next_session_ = 1;
  std::unordered_map<uint64_t, uint64_t> handshakes_;        // handshake: its session
  std::unordered_map<uint64_t, int> session_owner_;          // honest sessions: their client
  std::unordered_map<uint64_t, Opened> opened_;              // session << 24 | sequence
  std::unordered_map<uint64_t, int64_t> session_opened_ms_;  // each session's last data opened
  std::vector<int64_t> full_of_live_ms_;  // each loop that ended with the relay full of live connections
};

// ---- Strategies ----

template <typename T, size_t N>
T pick(std::mt19937_64& rng, const T (&from)[N]) {
  return from[rng() % N];
}

constexpr AttackFrom kFroms[] = {AttackFrom::kOneAddress, AttackFrom::kEightAddresses, AttackFrom::kManyAddresses,
                                 AttackFrom::kPlayersAddress};
constexpr int kConnections[] = {1, 8, 32, 64, 240, 480};
constexpr int64_t kStarts[] = {0, 500, 1000, 3000};
constexpr int64_t kHolds[] = {0, 1, 100, 500, 900, 990, 1100, 2000, 5000};
constexpr int64_t kReopens[] = {0, 1, 10, 250};
constexpr AttackAct kActs[] = {AttackAct::kNothing,       AttackAct::kJunk,        AttackAct::kFreshHandshake,
                               AttackAct::kSameHandshake, AttackAct::kOwnSessions, AttackAct::kCopies};
constexpr int64_t kEvery[] = {0, 100, 200, 500, 800};
constexpr int kSessions[] = {0, 1, 8};
constexpr int64_t kCopyLate[] = {0, 1};
constexpr int kCopyOf[] = {-1, 0};
constexpr int64_t kRoundTrips[] = {2, 20, 80};

void vary(std::mt19937_64& rng, AttackGroup* g, int field) {
  switch (field) {
    case 0:
      g->from = pick(rng, kFroms);
      break;
    case 1:
      g->connections = pick(rng, kConnections);
      break;
    case 2:
      g->start_ms = pick(rng, kStarts);
      break;
    case 3:
      g->hold_ms = pick(rng, kHolds);
      break;
    case 4:
      g->reopen_ms = pick(rng, kReopens);
      break;
    case 5:
      g->act = pick(rng, kActs);
      break;
    case 6:
      g->every_ms = pick(rng, kEvery);
      break;
    case 7:
      g->sessions = pick(rng, kSessions);
      break;
    case 8:
      g->copy_late_ms = pick(rng, kCopyLate);
      break;
    default:
      g->copy_of = pick(rng, kCopyOf);
      break;
  }
}
constexpr int kFields = 10;

AttackGroup random_group(std::mt19937_64& rng) {
  AttackGroup g;
  for (int f = 0; f < kFields; ++f) vary(rng, &g, f);
  return g;
}

AttackStrategy random_strategy(std::mt19937_64& rng) {
  AttackStrategy s;
  const int groups = 1 + int(rng() % 3);
  for (int i = 0; i < groups; ++i) s.groups.push_back(random_group(rng));
  s.round_trip_ms = pick(rng, kRoundTrips);
  return s;
}

AttackStrategy variation(std::mt19937_64& rng, AttackStrategy s) {
  const uint64_t r = rng() % 12;
  if (r == 2) {
    s.round_trip_ms = pick(rng, kRoundTrips);
  } else if (r == 0 && s.groups.size() < 3) {
    s.groups.push_back(random_group(rng));
  } else if (r == 1 && s.groups.size() > 1) {
    s.groups.erase(s.groups.begin() + ptrdiff_t(rng() % s.groups.size()));
  } else {
    vary(rng, &s.groups[rng() % s.groups.size()], int(rng() % kFields));
  }
  return s;
}

const char* name_of(AttackFrom f) {
  switch (f) {
    case AttackFrom::kOneAddress:
      return "one address";
    case AttackFrom::kEightAddresses:
      return "8 addresses";
    case AttackFrom::kManyAddresses:
      return "256 addresses";
    case AttackFrom::kPlayersAddress:
      return "the players' address";
  }
  return "?";
}
const char* name_of(AttackAct a) {
  switch (a) {
    case AttackAct::kNothing:
      return "nothing";
    case AttackAct::kJunk:
      return "junk";
    case AttackAct::kFreshHandshake:
      return "fresh handshakes";
    case AttackAct::kSameHandshake:
      return "one handshake again";
    case AttackAct::kOwnSessions:
      return "data of its own sessions";
    case AttackAct::kCopies:
      return "copies";
  }
  return "?";
}

}  // namespace

double RelayRun::badness() const {
  return double(breaches.size()) * 1e9 + double(newcomers - newcomers_in) * 1e6 + double(slowest_newcomer_ms) +
         double(longest_player_wait_ms);
}

std::string relay_describe(const AttackStrategy& strategy) {
  std::string out = "honest clients' round trip " + std::to_string(strategy.round_trip_ms) + " ms\n";
  for (const AttackGroup& g : strategy.groups) {
    out += std::to_string(g.connections) + " connections from " + name_of(g.from) + " from " +
           std::to_string(g.start_ms) + " ms, sending " + name_of(g.act);
    if (g.act == AttackAct::kOwnSessions) out += " (" + std::to_string(g.sessions) + " sessions, 0: one each)";
    if (g.act == AttackAct::kCopies)
      out += " " + std::to_string(g.copy_late_ms) + " ms late of " +
             (g.copy_of < 0 ? std::string("every player") : "player " + std::to_string(g.copy_of));
    out += g.every_ms > 0 ? " every " + std::to_string(g.every_ms) + " ms" : std::string(" at its connect");
    out += g.hold_ms > 0 ? ", closed after " + std::to_string(g.hold_ms) + " ms" : std::string(", held");
    out += ", reopened after " + std::to_string(g.reopen_ms) + " ms\n";
  }
  return out;
}

RelayRun relay_simulate(const RelayScene& scene, const AttackStrategy& strategy) {
  Sim sim(scene, strategy);
  RelayRun run = sim.run();
  return run;
}

RelaySearch relay_search(const RelayScene& scene, uint64_t seed, int strategies) {
  std::mt19937_64 rng(seed);
  RelaySearch best;
  const int random_first = std::max(1, strategies / 2);
  for (int i = 0; i < strategies; ++i) {
    const AttackStrategy s =
        i < random_first || best.worst.groups.empty() ? random_strategy(rng) : variation(rng, best.worst);
    RelayRun run = relay_simulate(scene, s);
    best.tried += 1;
    if (best.worst.groups.empty() || run.badness() > best.run.badness()) {
      best.worst = s;
      best.run = std::move(run);
    }
    if (!best.run.breaches.empty()) break;
  }
  return best;
}

}  // namespace testserver
