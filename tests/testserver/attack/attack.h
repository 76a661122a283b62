// Internal to kestu_relay_attack: what its floods share, so that a flood can
// live in a file of its own. Everything here speaks to 127.0.0.1 only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/testserver/handshakes.h"

namespace relay_attack {

using Clock = std::chrono::steady_clock;

// ---- Shared by the floods (relay_attack.cpp) -------------------------------------------------------

int64_t now_ms(Clock::time_point start);
// The frame {port, length, datagram} a relay client sends.
std::vector<uint8_t> frame(uint16_t port, const std::vector<uint8_t>& datagram);
using kestu_test::handshakes;
// A non-blocking TCP connection from the host to the server's port, or PLAT_INVALID_SOCKET.
plat_socket connect_from(const char* host, uint16_t port);
// False once the peer closed or reset the connection; what came is dropped, or kept.
bool drain(plat_socket s, std::vector<uint8_t>* kept = nullptr);

// What a flood did, for its closing line.
struct FloodCounts {
  uint64_t sent = 0;      // frames or datagrams
  uint64_t reopened = 0;  // connections opened
};

// ---- Many addresses, one relay connection each (many_addresses.cpp) ---------------------------------

// "resend": 256 addresses, each sending one saved handshake frame on its
// connection at once and every 8 s; a closed one opens again 100 ms later.
// "reconnect": 300 addresses, each opening its connection again as soon as
// it closes, and sending the saved handshake on it first when handshakes is
// set. Until stop; counts go to counts.
bool is_many_addresses(const std::string& mode);
// The ith flooding address: 127.1.0.1 on, clear of the probes' 127.0.0.x.
std::string many_host(size_t i);
void flood_many_addresses(const std::string& mode, uint16_t port, bool handshakes,
                          const std::vector<uint8_t>& saved_handshake, const std::atomic<bool>& stop,
                          Clock::time_point start, FloodCounts* counts);

// ---- Relay players and the floods that aim at them (relay_players.cpp) -----------------------------

// The relay players' address, unless the tool is told another.
inline constexpr const char* kPlayersHost = "127.0.0.2";

// The sealed datagrams one player sent, for a peer that copies them: each with when it went.
struct CopyTap;
// At 0 ms, one copy in first_every (0: none) goes just before its original, so that it wins that race.
std::shared_ptr<CopyTap> make_copy_tap(int first_every = 0);

// What a flood aimed at relay players does.
struct PlayerFlood {
  std::string mode;  // "session", "reopen", "junk", "fresh", "copy" or "hold", as relay_players.cpp says
  uint16_t port = 0;
  int addresses = 8, each = 32;  // session: addresses x each connections; hold: each connections
  std::string from;              // junk, fresh, copy and hold: the flood's own address
  int hold_ms = 900;             // hold: how long after its connect each connection is closed
  bool handshakes = false;       // hold: a fresh handshake at each open
  int copy_ms = 0;               // copy: how long after the original each copy goes
  std::shared_ptr<CopyTap> tap;  // copy: the copied player's datagrams
};
bool is_player_flood(const std::string& mode);
void flood_players(const PlayerFlood& flood, const std::atomic<bool>& stop, Clock::time_point start,
                   FloodCounts* counts);

// Relay players from host (kPlayersHost unless named), from from_ms on, and newcomers every 2 s beside them: each
// from an address of its own, or with own_newcomers every other one from the players' address; spares more
// players from host, beyond its share, retrying as the players do. With a tap, the first player's datagrams (with
// tap_all every player's) go to it as they go out.
class RelayPlayers {
 public:
  RelayPlayers(uint16_t port, std::string host, int players, int64_t from_ms, bool own_newcomers,
               std::shared_ptr<CopyTap> tap, bool tap_all = false, int spares = 0);
  ~RelayPlayers();
  // Steps every player; newcomers come while `newcomers` holds.
  void Step(int64_t now, bool newcomers);
  // No newcomer is still deciding.
  bool Settled() const;
  void Report(int64_t now) const;

 private:
  struct State;
  uint16_t port_;
  std::string host_;
  int count_;
  int64_t from_ms_;
  bool own_newcomers_;
  bool tap_all_;
  int spares_;
  std::unique_ptr<State> state_;
};

}  // namespace relay_attack
