// The test game server: game server, gateway and TCP relay on one port
// number, for loopback end-to-end tests of the net client and the load bot.
// UDP carries the game protocol under a secure server; TCP on the same port
// carries relay frames, passed on to the UDP port as datagrams from one UDP
// socket per connection. Its rooms run on the project's own room core, 60
// ticks per second of the caller's clock, so their hashes must equal every
// client's. Fault switches make it go silent, send a wrong hash, kick, refuse,
// deny transfers, drop records, duplicate packets, ignore UDP or never welcome.
//
// Driven by a caller clock: every update brings the present in milliseconds.
// Tests step it and a net client together on a fake clock; the program
// kestu_testserver steps it on the wall clock. One thread drives a server;
// its rooms may be stepped on worker threads of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace testserver {

enum class KeyMode {
  kDevelopment,  // the development key every program knows by default
  kGenerated,    // a fresh key, whose public key is logged for pinning
  kWrong,        // a fresh key nobody knows
};

struct Config {
  uint16_t port = 0;               // 0: any
  std::string bind = "127.0.0.1";  // the address the UDP port and the relay listen on; "::" every one
  int rooms = 2;                   // room ids 1..rooms
  std::string scene = "pile";
  int scene_count = 40;
  uint64_t seed = 1;
  std::string description;  // a room description text: room 1 is built from it, the others from the scene
  int workers = 1;          // physics workers of every room
  int step_threads = 0;     // rooms are stepped on this many threads; 0: on the caller's
  int hash_interval = 60;
  // Sessions a room holds and its player limit (at most 128); 0: each room's
  // own player limit, a description's "limits" "players" or 16 for a scene.
  // A full room refuses HELLO 3 and denies transfers 1.
  int players = 0;
  KeyMode key = KeyMode::kDevelopment;
  std::string development_key;  // the development key's text (54 printable bytes); empty: the process's
  // Characters the server keeps. Every secure session slot may hold one, and as many again wait for their
  // players to come back. When it is full a new name makes the server forget the least recently used
  // character that no session and no unused ticket holds; with none such, LOGIN is answered 5, "the server
  // is full". So is a site (an IPv4 address or an IPv6 /48) that made 256 characters in the last ten
  // minutes that nothing holds.
  int characters = 32768;

  // ---- Products ----
  std::string tick_logs;  // a folder: one tick log per room, "room<ID>.ksul"
  std::string metrics;    // a file that "host" and "room" lines are appended to

  // ---- Fault switches ----
  int silence_ms = 0;       // one silence this long, starting 1 s after the first JOIN
  bool wrong_hash = false;  // one wrong HASH to each session joined for 2.5 s
  int kick_reason = -1;     // KICK every session 1 s after its first JOIN
  int refuse_reason = 0;    // REFUSE every HELLO
  int login_result = -1;    // answer every LOGIN with this code
  int deny_transfers = 0;   // deny every transfer with this reason
  int drop_records_permille = 0;
  bool duplicate = false;       // every packet sealed and sent twice
  bool ignore_udp = false;      // only datagrams from the relay's own sockets are read
  bool no_welcome = false;      // HELLO is never answered
  bool login_required = false;  // HELLO without a login's transfer token is refused (5)

  // One line per event, without the line feed.
  std::function<void(const std::string&)> log;
};

struct Counters {
  uint64_t ticks;     // stepped by every room
  uint64_t sessions;  // live now
  uint64_t welcomes, logins, hash_reports_ok, hash_mismatches, desyncs, forced_desyncs, resyncs, nacks;
  uint64_t snapshots_sent, transfers, denials, actions, byes, kicks, refusals;
  uint64_t relay_connections;  // accepted
  uint64_t relay_refused;      // closed at once: too many in all or from one site
  uint64_t relay_taken_over;   // closed to let another in, or given up by a site past its cap
  // Whole frames not passed on: past what one pass takes from a connection, or of handshakes from a site.
  uint64_t relay_dropped;
  uint64_t relays;  // open now
  uint64_t datagrams_in, datagrams_ignored, packets_out;
  uint64_t handshakes_dropped;  // past a pass's budget of key-work time: dropped unopened
  uint64_t joins;               // sessions whose JOIN took effect
  uint64_t messages_ignored;    // behind the first message of a client's packet
  uint64_t resyncs_ignored;     // within a second of the session's last snapshot restart
  uint64_t characters;          // kept now
  uint64_t tickets;             // unused transfer tokens kept now
  uint64_t metrics_dropped;     // metrics lines the file did not take
};

struct Server;

// Null, with the reason in error, when the sockets cannot be opened, the rooms
// cannot be made or the worker threads cannot start.
Server* create(const Config& config, std::string* error);
void destroy(Server* server);
uint16_t port(const Server* server);
// The static public key as 64 hexadecimal digits.
std::string public_key_text(const Server* server);
// Receives, answers, steps the rooms that are due and sends what they made.
void update(Server* server, int64_t now_ms);
// Waits until a socket is readable or timeout_ms pass.
void wait(Server* server, int timeout_ms);
Counters counters(const Server* server);
// An unforced hash mismatch happened: the run failed.
bool failed(const Server* server);
// Writes the closing checkpoints and metrics lines and closes the files; the
// server then only ends. Called by destroy when not before.
void finish(Server* server);
// The bytes of receive buffer the UDP port got; it asks for kReceiveBuffer.
size_t receive_buffer(const Server* server);
inline constexpr size_t kReceiveBuffer = size_t(8) << 20;
// The start-up line that says the receive buffer is short and how to mend it;
// empty when the port got all it asked for.
std::string receive_buffer_note(size_t granted);
// "summary ticks=room1:T,room2:T welcomes=W hash_reports_ok=H mismatches=M joins=J", and with a
// metrics file " metrics_dropped=D": its lines the file did not take
std::string summary(const Server* server);

}  // namespace testserver
