// Internal to the test game server: a search over attack strategies against
// the relay's rules (relay_rules.h), before a peer finds one. A driven-clock
// simulation of the relay, one loop a millisecond, applies the rules as the
// relay does (admission and its pace, the excess, keeping, the pass and its
// order) to honest clients that keep the net client's timings and to an
// adversary that composes the moves a peer has; each run checks the promises
// stated at the top of relay_rules.h. The search tries random strategies, then
// variations of the worst found.
//
// The secure layer is modelled by what the rules see of it: a fresh handshake
// is answered with a new session, one resent from its slot again; data opens
// once, on a session that exists; anything else opens nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/testserver/relay_rules.h"

namespace testserver {

// ---- The adversary ------------------------------------------------------------------------------

// What an attacking group sends down each of its connections.
enum class AttackAct {
  kNothing,
  kJunk,            // a datagram that is no transport's
  kFreshHandshake,  // a new handshake each time: answered with a new session
  kSameHandshake,   // one handshake again and again: answered from its slot
  kOwnSessions,     // data of sessions of its own, made by a handshake first
  kCopies,          // copies of the players' datagrams, as a peer on their network sees them
};
// Where its connections come from.
enum class AttackFrom {
  kOneAddress,      // the address half the newcomers share
  kEightAddresses,  // eight IPv4 addresses, the first of them that one
  kManyAddresses,   // 256 IPv4 addresses
  kPlayersAddress,  // the address of the 32 relay players
};

struct AttackGroup {
  AttackFrom from = AttackFrom::kOneAddress;
  int connections = 1;  // held at once, each reopened after it closes
  int64_t start_ms = 1000;
  int64_t hold_ms = 0;    // each closes this long after its connect; 0: only when the relay closes it
  int64_t reopen_ms = 0;  // a closed or refused one connects again this long after; 0: in the next loop
  AttackAct act = AttackAct::kNothing;
  int64_t every_ms = 0;      // sends again this often on each connection; 0: only at its connect
  int sessions = 0;          // kOwnSessions: sessions shared by its connections; 0: one each
  int64_t copy_late_ms = 0;  // kCopies: after the original reaches the relay
  int copy_of = -1;          // kCopies: that player's datagrams, or -1 for every player's
};

struct AttackStrategy {
  std::vector<AttackGroup> groups;
  int64_t round_trip_ms = 2;  // of every honest client it meets: a slow client is longer in reach
};
// One line a group, as a table test's row would read it.
std::string relay_describe(const AttackStrategy& strategy);

// ---- The honest side ----------------------------------------------------------------------------

struct RelayScene {
  int players = 32;                  // relay players behind one address, playing from the start
  int64_t newcomer_every_ms = 1500;  // newcomers, from a new address and the attacker's own in turn
  int64_t first_newcomer_ms = 2000;
  int64_t length_ms = 16000;
  int accepts_per_ms = 16;  // the server's accept rate: the attack tool reaches some 14,000 a second
  RelayCaps caps = kRelayCaps;
};

// A promise broken (its number at the top of relay_rules.h), when, and how.
struct RelayBreach {
  int promise;
  int64_t at_ms;
  std::string what;
};

struct RelayRun {
  std::vector<RelayBreach> breaches;
  int newcomers = 0, newcomers_in = 0;
  int64_t slowest_newcomer_ms = 0;  // from its start to its first answered data
  int64_t longest_player_wait_ms = 0;
  uint64_t connects = 0, refused = 0, taken = 0;
  // The search's measure: breaches first, then how long the honest side waited.
  double badness() const;
};

RelayRun relay_simulate(const RelayScene& scene, const AttackStrategy& strategy);

// ---- The search ---------------------------------------------------------------------------------

struct RelaySearch {
  AttackStrategy worst;  // the strategy that did most harm
  RelayRun run;          // and what it did
  int tried = 0;
};
// Random strategies from the seed, then variations of the worst found, strategies runs in all; stops at the first
// that breaks a promise.
RelaySearch relay_search(const RelayScene& scene, uint64_t seed, int strategies);

}  // namespace testserver
