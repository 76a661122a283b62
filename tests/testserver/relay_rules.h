// Internal to the test game server: the relay's rules that need no socket,
// which the relay, its tests, its fuzz target and the search over attack
// strategies share. What keeps a connection open, who may open one when the
// relay is full, what one pass takes of each connection and in which order,
// and how the bytes a connection sends become frames {u16 port, u16 length,
// datagram}. Every rule reads the clock it is given and nothing else, so a
// test can drive it.
//
// What the rules promise, against any peer short of dropping a player's data
// (the search in relay_search.h tries strategies against each, and the test
// suite runs it):
//  1. A live player's connection is never taken or closed.
//  2. A client from any address gets in within its 10 s unless the relay holds
//     kRelayCaps.total live connections, then or within the second a newcomer
//     settles (more players came at once than it holds, and the client lost
//     the race to one of them), or its own site kRelayCaps.per_site;
//     or its site, its players or peers, holds its share of a full relay: as
//     many places that carry no player as any other site (one fewer than a
//     site whose one more still settles: a take would only swap the two), or
//     a site that held none of those takes its only one and holds no more
//     places in all than its site has left; or peers of its own site spend
//     its pace of takes (RelayTakes) or take its places faster than it goes
//     live.
//  3. One site holds no more places than its fair share while newcomers from
//     other sites wait: a full relay is shared max-min by site in places that
//     carry no player, and no site takes a place from a site holding fewer.
//  4. A copy of a player's datagram from another site than the player's wins
//     a race for that datagram only: the original is never put behind its
//     copy, and the player's connection stays live, as does the next one it
//     opens.
// What only capacity decides, and no rule here: a relay or a site full of live
// connections, or filling with them (each a completed handshake's, two at most
// a session, and their traffic); a peer whose copies of a player's datagrams
// always come first, or come from the player's own site, which carries the
// player's traffic; and peers of a newcomer's own site, which is one party to
// every rule here: no rule tells them apart from it before its first data. A
// newcomer there, answered at once, is taken after every older place of the
// site; beside peers opening connections with fresh handshakes as fast as the
// server accepts, it is answered only as often as its site's handshake budget
// in the secure layer reaches it among theirs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/relay_frame.h"
#include "net/secure.h"
#include "net/udp.h"

namespace testserver {

// ---- Keeping a connection -----------------------------------------------------------------------

// A connection that nothing kept for this long closes: a player's client sends at least every 500 ms.
inline constexpr int64_t kRelayIdleMs = 10000;
// Handshakes keep a connection only this long after its accept: a client makes its session at once, and a
// connection that then shows nothing but handshakes carries no player.
inline constexpr int64_t kRelayHandshakesKeepMs = 10000;
// A connection settles this long after its accept until its first fresh handshake is answered, and this long after
// that first answer: a client sends its handshake as soon as the connection is open, and its first data a round trip
// after the answer. A settling connection is taken only after every quiet one of those a rule looks at
// (RelayTakeable).
inline constexpr int64_t kRelaySettleMs = 1000;
// A session's marks stay on the connections its data opens on while that data keeps coming: its data opening on a
// third moves a mark only once the marked one has opened none of it for this long. A client sends at least every
// 500 ms and carries its session to a new connection only when its old one is gone.
inline constexpr int64_t kRelayMarkHoldMs = 1000;
// A clock not yet set: long before any time the server runs at, and far from overflow when subtracted.
inline constexpr int64_t kRelayNever = INT64_MIN / 4;

// What keeps a connection open, and live.
struct RelayClocks {
  int64_t accepted_ms = 0;
  int64_t held_ms = 0;                // its accept, or the last fresh handshake answered in its first 10 s
  int64_t answered_ms = kRelayNever;  // the first fresh handshake answered in its first 10 s
  int64_t data_ms = kRelayNever;      // the last data of any session opened here
  uint64_t session = 0;               // the session marked on it, or 0
  int64_t opened_ms = kRelayNever;    // that session's last data opened here
  int64_t marked_ms = kRelayNever;    // when the mark came here
};

// A connection accepted at now.
RelayClocks relay_accepted(int64_t now);
// When something last kept it: the later of held_ms and data_ms.
int64_t relay_kept_ms(const RelayClocks& c);
// When it last showed a player: its last data, else its first answer, else its accept. Of the connections that may
// be taken, the one that showed one least recently goes first.
int64_t relay_active_ms(const RelayClocks& c);
// Nothing kept it for kRelayIdleMs: it closes. Its own silence is the only thing that closes a connection on a clock.
bool relay_idle(const RelayClocks& c, int64_t now);
// Its session's data was opened on it within KESTU_SECURE_LIVE_MS: live, as a secure session is.
bool relay_live(const RelayClocks& c, int64_t now);
// Within kRelaySettleMs of its accept and not yet answered, or of its first answer, as above.
bool relay_settling(const RelayClocks& c, int64_t now);
// Live, or no longer settling: what a site's cap counts.
bool relay_settled(const RelayClocks& c, int64_t now);

// What the secure layer's open of each datagram a connection passed on did
// keeps the connection, or not. Data that opens keeps the connection it came
// by for 10 s. A session makes live only the connections it is marked on, two
// at most: the connection its handshake was answered on (when that carries no
// mark yet), and the first two its data opens on; its data opening on a third
// moves the mark of the one that has opened none of it for longest, once that
// one is closed or has had the mark and opened none of its data for
// kRelayMarkHoldMs (a client that opens a new connection carries its session
// over when the old one is gone). A connection a mark left stays open on its
// own data and is not live, so it may be taken as any that is not live.
// Holding the relay therefore costs a completed session and its traffic for
// each connection held, and one for each two held live.
//
// A copy of a player's datagram sent down another connection opens only when
// it is passed on before the original: the original is then refused as a
// replay, and the copy keeps its own connection open, and live by the
// session's second mark, but takes no mark from the player's connection while
// the player's own data keeps opening there. The site the session's fresh
// handshake came from is its home: data from there is passed on before data
// from any other site read in the same pass (RelayPass), and takes a mark from
// a connection of another site at once; of two of the home site, the one
// marked first goes first. So a copy never opens before an original read in
// the same pass while the player's connection stands, a copy from elsewhere
// never does, and a player that comes back on a new connection while copies
// from elsewhere hold its session's marks is live there at once. A session
// marked nowhere keeps its home kRelayIdleMs. A peer whose copies always come
// first, or come from the player's own site once the player came back, carries
// the player's traffic; no rule here can tell it from the player.
//
// A fresh answer to a handshake keeps a connection in its first
// kRelayHandshakesKeepMs; anything else (a handshake answered again from its
// slot, refused, data that did not open) keeps nothing. Connections are the
// callers', and stay where they are until closed.
class RelayKeeping {
 public:
  // The outcome of a datagram the connection from address passed on at now; session is the one its data opened on,
  // or the one a fresh handshake's answer made.
  void took(RelayClocks* on, const uint8_t address[16], kestu_secure_outcome outcome, uint64_t session, int64_t now);
  // The connection closes at now: its session is marked there no more.
  void closed(const RelayClocks* c, int64_t now);
  // The datagram, come by the connection on from address, is data of a session whose handshake came from another
  // site, or that is marked first on another connection of the site it came from (of any, when the relay did not
  // see it): a pass passes it on after every other frame it read (RelayPass::finish), so that of a copy and its
  // original read in one pass, the original opens.
  bool elsewhere(const RelayClocks* on, const uint8_t address[16], const uint8_t* datagram, size_t length) const;
  // Sessions marked on a connection.
  size_t marked() const { return marked_; }

 private:
  struct Mark {
    RelayClocks* on = nullptr;
    std::array<uint8_t, 16> site{};
  };
  using Marks = std::array<Mark, 2>;  // the first set first
  struct Session {
    Marks marks;
    std::array<uint8_t, 16> home{};  // the site its fresh handshake was answered to
    bool homed = false;
    int64_t unmarked_ms = 0;  // when it was last left marked nowhere
  };
  Session* find(uint64_t session);
  const Session* find(uint64_t session) const;
  void mark(RelayClocks* on, const uint8_t address[16], uint64_t session, int64_t now);
  // The connection's mark goes; the connection keeps its clocks (closed), or is no longer live by it (unmark).
  void drop(const RelayClocks* c, int64_t now);
  void unmark(RelayClocks* c, int64_t now);
  // The session is marked nowhere since now; its home is forgotten kRelayIdleMs later unless it is marked again.
  void forget(uint64_t session, int64_t now);
  void prune(int64_t now);
  std::unordered_map<uint64_t, Session> by_session_;
  std::deque<std::pair<int64_t, uint64_t>> unmarked_;  // oldest first
  size_t marked_ = 0;
};

// ---- Admission ---------------------------------------------------------------------------------

struct RelayCaps {
  size_t total;     // connections open at once
  size_t per_site;  // of them from one site (kestu_addr_site: an IPv4 address or an IPv6 /48) that have settled
};
// Two descriptors each keep 256 well within the usual limit of 1,024; 32 a
// site leave room for many players behind one NAT or on one test host.
inline constexpr RelayCaps kRelayCaps{256, 32};

// An open connection as admission sees it.
struct RelayHeld {
  uint8_t address[16];  // the peer's
  RelayClocks clocks;
};

inline constexpr ptrdiff_t kRelayAdmit = -1;
inline constexpr ptrdiff_t kRelayRefuse = -2;

// What admission gives a new connection, and by which rule.
enum class RelayVerdict {
  kAdmitted,  // there was room
  kOwnSite,   // its site was at its cap, or nothing else may be taken: it takes one of its own site's
  kShare,     // max-min sharing takes one of a site holding more
  kQuiet,     // the least recently active one that may be taken, of a site holding more than its own
  kRefused,
};

// Which connections a newcomer may take, first kind first: of the kinds a choice looks at, only the first that has
// one is taken from, and of that kind the least recently active (relay_active_ms). A newcomer is answered at once
// and is then the youngest of the last kind: a peer that reopens as fast as the server accepts takes every other
// place of that kind before the newcomer's, which by then has shown its first data and is live.
enum class RelayTakeable {
  kQuiet = 0,     // neither live nor settling
  kSilent = 1,    // settling silent since its accept
  kAnswered = 2,  // settling since its first answer: a client's first data is a round trip away
  kNever = 3,     // live, or accepted at now (not read yet)
};
RelayTakeable relay_takeable(const RelayClocks& c, int64_t now);

// What a new connection from the address gets at now: kRelayAdmit, kRelayRefuse or the index of the connection it
// takes, which closes; *how says by which rule. Of each rule's choice, only the first kind (RelayTakeable) that has
// one is taken from, the least recently active of that kind.
//  1. A site's cap counts its settled connections (relay_settled). Its site at its cap: one of its own site's;
//     else refused, as they are all players. Its settling ones do not count: they are a client's first round trip,
//     or a peer's that opens its connections again as fast as they close, and a newcomer cannot be told from such
//     a peer before it shows something, so it is given the same first second beside them. Past the cap once they
//     settle, the site gives its excess up (relay_excess).
//  2. Room left: admitted.
//  3. A full relay is shared max-min fairly, by site and then by source (kestu_addr_source) inside it, in places
//     that carry no player (that are not live): the asker takes from the largest source of the largest site
//     holding more of them than the asker's would with it; of the first kind among other sites' connections, so
//     that a larger site's settling ones are not taken while a smaller site's quiet one may be, by rule 4.
//  4. Else, when its site may still take one (RelayTakes), one of a site holding more places that carry no player
//     (that are not live) than the asker's; of a site holding just one more, only a quiet one, unless the asker's
//     holds none, as that take would only swap which of the two holds more. So connections that carry no player
//     keep nobody out, nothing takes a player's, and a site never takes from a smaller one: one address holding
//     places that never settle cannot take a newcomer's from another, nor two sites a place apart each other's
//     newcomers in turn.
//  5. Else sharing as in rule 3, of the first kind among the connections of the sites it shares from: a site whose
//     pace its peers spent still gets its share.
//  6. Else one of its own site's: a swap that changes no site's share, so that a newcomer gets in beside peers of
//     its own address that hold places and carry no player.
//  7. Else refused.
ptrdiff_t relay_admission(const RelayHeld* held, size_t count, const uint8_t address[16], int64_t now, RelayCaps caps,
                          bool may_take_quiet = true, RelayVerdict* how = nullptr);

// The connections that sites holding more than their cap of settled connections give up at now, least recently
// active first: those neither live nor settling, until the site is back at its cap. Ascending indices.
std::vector<size_t> relay_excess(const RelayHeld* held, size_t count, int64_t now, RelayCaps caps);
// How often the relay looks for excess: a second's settling ends a tenth of a second late at most.
inline constexpr int64_t kRelayExcessEveryMs = 100;

// How many connections a site may take by rule 4: up to its cap at once, so
// that the relay players of one NAT all get in, and then one a second.
// Connections that carry nobody, reopened as fast as the relay closes them,
// then turn a full relay over at a second's pace a site rather than as fast
// as the server accepts, and players' datagrams do not wait behind the churn.
inline constexpr int64_t kRelayTakeEveryMs = 1000;
inline constexpr int64_t kRelayTakeBurst = int64_t(kRelayCaps.per_site);

class RelayTakes {
 public:
  // Whether the address's site may take one at now.
  bool may_take(const uint8_t address[16], int64_t now);
  // The address's site took one at now.
  void took(const uint8_t address[16], int64_t now);
  // Sites whose takes are not yet back in full.
  size_t sites() const { return full_at_.size(); }

 private:
  using Site = std::array<uint8_t, 16>;
  void forget(int64_t now);
  // When each site that took one lately may take its whole burst again.
  std::map<Site, int64_t> full_at_;
  // Each take, oldest first: a site's burst is back in full at most
  // kRelayTakeBurst seconds after its last, so entries are forgotten then.
  std::deque<std::pair<int64_t, Site>> order_;
};

// ---- Frames -------------------------------------------------------------------------------------

inline constexpr size_t kRelayFrameHeader = KESTU_RELAY_FRAME_HEADER;
// No datagram the server reads is longer, so no longer frame is held.
inline constexpr size_t kRelayFrameMax = kRelayFrameHeader + KESTU_UDP_RECV_BUFFER;

// The frame of a datagram, as a client sends it and the relay sends it back.
inline std::vector<uint8_t> relay_frame(uint16_t port, const uint8_t* datagram, size_t length) {
  std::vector<uint8_t> f(kRelayFrameHeader + length);
  kestu_relay_frame_put(f.data(), port, datagram, uint16_t(length));
  return f;
}
inline std::vector<uint8_t> relay_frame(uint16_t port, const std::vector<uint8_t>& datagram) {
  return relay_frame(port, datagram.data(), datagram.size());
}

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
  auto port_of = [](const uint8_t* h) { return kestu_relay_frame_port(h); };
  auto whole_of = [](const uint8_t* h) { return kRelayFrameHeader + kestu_relay_frame_length(h); };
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

// ---- A pass -------------------------------------------------------------------------------------

// What one pass reads of a connection: a client sends a few small frames a
// tick, so only a flooder ever has more waiting; its kernel buffer holds the
// rest and its own sends wait.
inline constexpr size_t kRelayReadPerPass = size_t(64) << 10;
// Frames one pass passes on from a connection, and handshakes from a site: a
// client sends one or two a tick, and a handshake again only after 200 ms.
// Each handshake costs the dispatcher a key exchange.
inline constexpr int kRelayFramesPerPass = 32;
inline constexpr int kRelayHandshakesPerSite = 16;

// One pass of the relay over its connections. Each connection's turn reads
// once, at most kRelayReadPerPass bytes, and passes on at most
// kRelayFramesPerPass of its frames and kRelayHandshakesPerSite handshakes of
// its site in the whole pass; the frames past that are dropped, not kept for
// later, so a stream neither holds the dispatcher nor piles up behind it. Data
// of a session from another site than its home, or by another connection than
// its first mark (RelayKeeping::elsewhere), is held back to the end of the
// pass: of a copy from elsewhere and its original read in one pass, the
// original opens.
class RelayPass {
 public:
  // Frames naming another port than the server's are ignored: the relay is its front door, not a way to other ports.
  // keeping: what says which data goes last, or null for none (not owned).
  explicit RelayPass(uint16_t port, const RelayKeeping* keeping = nullptr)
      : port_(port), keeping_(keeping), bytes_(kRelayReadPerPass) {}

  // One connection's turn at now: read(buffer, capacity) returns the bytes it
  // read, 0 when none wait, negative when the peer closed or the connection
  // broke; send(datagram, length) passes a frame on now. on: the connection's
  // clocks, which name it to finish. False when the peer closed, the read
  // failed or a frame is too long: the frames before it went or are held.
  template <typename Read, typename Send>
  bool turn(RelayReader* in, const uint8_t address[16], const RelayClocks* on, int64_t now, Read&& read, Send&& send);
  // The end of the pass: send_last(on, datagram, length) for each frame held back, in the order read. The caller
  // skips those of connections closed since.
  template <typename SendLast>
  void finish(SendLast&& send_last);
  // Frames dropped so far, past what the pass allows.
  uint64_t dropped() const { return dropped_; }

 private:
  using Site = std::array<uint8_t, 16>;
  bool allows(const Site& site, const uint8_t* datagram, size_t length);

  uint16_t port_;
  const RelayKeeping* keeping_;
  std::vector<uint8_t> bytes_;
  int frames_ = 0;                  // of the connection whose turn it is
  std::map<Site, int> handshakes_;  // by site
  uint64_t dropped_ = 0;
  std::vector<std::pair<const RelayClocks*, std::vector<uint8_t>>> last_;
};

template <typename Read, typename Send>
bool RelayPass::turn(RelayReader* in, const uint8_t address[16], const RelayClocks* on, int64_t now, Read&& read,
                     Send&& send) {
  const long n = read(bytes_.data(), kRelayReadPerPass);
  if (n < 0) return false;
  Site site;
  kestu_addr_site(address, site.data());
  frames_ = 0;
  return in->feed(bytes_.data(), size_t(n), now, [&](uint16_t port, const uint8_t* datagram, size_t length) {
    if (port != port_) return;
    if (!allows(site, datagram, length)) {
      dropped_ += 1;
    } else if (keeping_ != nullptr && keeping_->elsewhere(on, address, datagram, length)) {
      last_.emplace_back(on, std::vector<uint8_t>(datagram, datagram + length));
    } else {
      send(datagram, length);
    }
  });
}

template <typename SendLast>
void RelayPass::finish(SendLast&& send_last) {
  for (const auto& [on, datagram] : last_) send_last(on, datagram.data(), datagram.size());
  last_.clear();
}

}  // namespace testserver
