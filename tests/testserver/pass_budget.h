// Internal to the test game server: the dispatcher's rule for the handshakes
// of one pass, which needs no socket. Every new handshake costs the server a
// key exchange, and a flood from many addresses, each under its site's own
// budget, could still fill its core: players would wait behind it and fresh
// clients' handshakes queue for seconds in the receive buffer. So a pass
// reads its socket dry, handles the data of established sessions first, and
// then gives key work to the pass's handshakes in turn while a budget of the
// wall time lasts. The rest are dropped in that pass, never kept for a later
// one: a client resends its handshake every 200 ms.
//
// The turns go round by site, as the admission rules count one (an IPv4
// address, an IPv6 /48: kestu_addr_site): one handshake a site a round, the
// sites whose key work lies furthest back first. A newcomer has had none, so
// its first handshake is served in the pass it arrives in however many sites
// flood. Past its share a flood costs the dispatcher the reading and dropping
// of its datagrams alone. One from more sites than the budget serves in a
// second (some thousands) keeps every one of them fresh and the debt at its
// bound: a newcomer then gets in at some of its resends only. The dispatcher
// and the tests drive both clocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace testserver {

// ---- The budget of key-work time ---------------------------------------------------------------

// Key work may take this share of the wall time: a key exchange costs about
// 180 us here, so half a core answers 2,700 a second, five times the load
// bot's fastest ramp, and the other half is left to players and rooms.
inline constexpr int64_t kKeyWorkSharePercent = 50;
// Credit a pass may find after a quiet spell: about 55 handshakes at once (a
// NAT's 40 players coming back together), while a player's datagram read in
// the same pass waits less than a tick. A fresh site's handshake may also
// run the budget this far into debt, so a pass that finds the credit spent by
// a flood still serves a newcomer.
inline constexpr int64_t kKeyWorkBurstNs = 10000000;
// A site is fresh when it had no key work for this long: a client's
// handshake, or its new one after its session ended. A flooding site that
// the budget serves is served far more often.
inline constexpr int64_t kFreshSiteNs = 1000000000;

class KeyWorkBudget {
 public:
  // Credits the share of the wall time since the last pass, up to the burst;
  // the first pass starts with the burst. A clock that went back credits nothing.
  void refill(int64_t now_ns);
  // A handshake may start while credit is left, so a pass with any starts one
  // whatever it costs, its overrun paid back from later passes; a fresh
  // site's also while the debt is within the burst.
  bool may_start(bool fresh) const { return balance_ns_ > (fresh ? -kKeyWorkBurstNs : 0); }
  // Key work that took ns of the wall clock. A debt stops at twice the burst,
  // so a handshake the scheduler held stops key work only briefly.
  void spend(int64_t ns);
  int64_t balance_ns() const { return balance_ns_; }

 private:
  bool started_ = false;
  int64_t last_ns_ = 0;
  int64_t balance_ns_ = 0;
};

// ---- The turns ----------------------------------------------------------------------------------

// Sites share turns by keyed hash, so a table of fixed size serves any
// number of them; sites that collide share a turn, which with 200 flooding
// sites befalls one newcomer in 80.
inline constexpr uint32_t kTurnBuckets = 16384;
inline constexpr size_t kTurnKeyBytes = 16;

class HandshakeTurns {
 public:
  // The key of the hash; kept from peers, who could otherwise pick addresses
  // sharing a newcomer's turn.
  explicit HandshakeTurns(const uint8_t key[kTurnKeyBytes]);

  // The turn a handshake from the 16-byte address waits in.
  uint32_t bucket_of(const uint8_t address[16]) const;
  // The order in which the pass's handshakes get key work, given each one's
  // bucket in the order they arrived: round after round, one handshake a
  // bucket a round, the buckets served least recently first, ties by arrival.
  // Writes their indices into order.
  void order(std::span<const uint32_t> buckets, std::vector<uint32_t>* order);
  // The bucket had no key work for kFreshSiteNs before now.
  bool fresh(uint32_t bucket, int64_t now_ns) const {
    return last_ns_[bucket] == kNever || now_ns - last_ns_[bucket] >= kFreshSiteNs;
  }
  // Key work was done at now for a handshake of the bucket: its turn comes last.
  void served(uint32_t bucket, int64_t now_ns) { last_ns_[bucket] = now_ns; }

 private:
  static constexpr int64_t kNever = INT64_MIN;
  uint8_t key_[kTurnKeyBytes];
  std::vector<int64_t> last_ns_ = std::vector<int64_t>(kTurnBuckets, kNever);  // the bucket's last key work
  std::vector<uint32_t> rounds_ = std::vector<uint32_t>(kTurnBuckets, 0);      // scratch, zero between passes
};

// ---- One pass ----------------------------------------------------------------------------------

// What a pass did with its handshakes.
struct HandshakePass {
  size_t opened = 0;   // given to the secure layer
  size_t dropped = 0;  // past the budget, dropped unopened
};

// What opening one handshake cost: the wall-clock ns it took, and whether key
// work was done (a handshake answered again from its slot, or refused by its
// site's budget before any, keeps its site's turn).
struct HandshakeCost {
  int64_t ns;
  bool key_work;
};

// Gives the pass's handshakes (each one's bucket, in arrival order) key work
// at now_ns in turn, open(i) for the i-th, while the budget lets them start;
// the rest are dropped. order is scratch.
template <typename Open>
HandshakePass run_handshakes(int64_t now_ns, std::span<const uint32_t> buckets, KeyWorkBudget* budget,
                             HandshakeTurns* turns, std::vector<uint32_t>* order, Open&& open) {
  HandshakePass pass;
  if (buckets.empty()) return pass;
  budget->refill(now_ns);
  turns->order(buckets, order);
  for (const uint32_t i : *order) {
    const uint32_t bucket = buckets[i];
    if (!budget->may_start(turns->fresh(bucket, now_ns))) continue;
    const HandshakeCost cost = open(size_t(i));
    budget->spend(cost.ns);
    if (cost.key_work) turns->served(bucket, now_ns);
    pass.opened += 1;
  }
  pass.dropped = buckets.size() - pass.opened;
  return pass;
}

}  // namespace testserver
