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

// "session", "reopen" and "junk", as the file says; session takes addresses x each connections.
bool is_player_flood(const std::string& mode);
void flood_players(const std::string& mode, uint16_t port, int addresses, int each, const std::atomic<bool>& stop,
                   Clock::time_point start, FloodCounts* counts);

// Relay players from 127.0.0.2, from from_ms on, and newcomers every 2 s beside them.
class RelayPlayers {
 public:
  RelayPlayers(uint16_t port, int players, int64_t from_ms);
  ~RelayPlayers();
  // Steps every player; newcomers come while `newcomers` holds.
  void Step(int64_t now, bool newcomers);
  // No newcomer is still deciding.
  bool Settled() const;
  void Report(int64_t now) const;

 private:
  struct State;
  uint16_t port_;
  int count_;
  int64_t from_ms_;
  std::unique_ptr<State> state_;
};

}  // namespace relay_attack
