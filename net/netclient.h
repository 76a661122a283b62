// The net client: one player's session with a game server. It logs in, is
// welcomed into a room, receives the room as a snapshot and keeps its own copy
// in lockstep with the server's by stepping the server's input records at an
// adaptive pace, checks hashes, sends the player's input ahead of the server's
// tick, survives short silences by resuming, starts over after long ones,
// follows transfers and falls back from UDP to the server's TCP relay.
//
// It reads no clock of its own for its session: every update brings the
// present in milliseconds. (The secure transport's handshake timers read the
// transport clock, net/clock.h.) One thread uses a net client at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/record.h"
#include "net/udp.h"

struct kestu_room;
struct kestu_netclient;

enum kestu_netclient_state : uint32_t {
  KESTU_NET_CONNECTING = 0,
  KESTU_NET_SYNCING = 1,
  KESTU_NET_RUNNING = 2,
  KESTU_NET_RESUMING = 3,
  KESTU_NET_FAILED = 4,
  KESTU_NET_LOGGING_IN = 5,
};

// What the last STATUS said about the player's character.
struct kestu_game_status {
  uint8_t vocation;  // 0 none, 1 to 4
  uint8_t fighting;
  uint16_t level;
  uint64_t experience;
  uint64_t level_start_experience;
  uint64_t next_level_experience;
  uint16_t attribute_points;  // to place
  uint16_t attributes[8];     // life, constitution, arcane, strength, speed, intelligence, dexterity, luck
  uint16_t hp, hp_max, st, st_max, ma, ma_max;
  uint8_t attack_item;
  uint8_t defence_item;
  uint8_t backpack_slots;
  uint8_t item_count;  // at most 16
  uint8_t items[16];
};

// Another player (or monster) as the last OTHERS said.
struct kestu_game_other {
  uint32_t player_id;
  uint16_t health;
  uint16_t health_max;
  uint16_t spare;
  uint8_t monster_kind;  // 0 for a player
  uint8_t spare_bytes[2];
};

struct kestu_game_event {
  uint8_t kind;  // 1 hit, 2 critical hit, 3 guarded hit, 4 death, 5 level reached, 6 experience gained
  uint32_t value;
  uint32_t subject;  // player id
  uint16_t amount;
  float x, y;  // world position
  int64_t arrival_ms;
};

// Refreshed at the end of every update.
struct kestu_netclient_stats {
  uint32_t state;  // kestu_netclient_state
  uint32_t player;
  uint64_t tick;             // the room's tick, 0 without a room
  uint64_t newest;           // newest known server tick
  uint64_t server_estimate;  // newest, advanced by the time since it became known and half the round trip
  int32_t buffer;            // present records at or after the room's tick
  int32_t input_lead;        // newest queued input's tick + 1 - the room's tick
  int32_t target;            // playout target in ticks
  int32_t max;               // longest run of ready records seen (at most 600)
  float rtt;                 // ms
  float jitter;              // ms
  uint64_t underruns;
  uint64_t late_reported;
  uint64_t raises;
  uint32_t chunks_held, chunks;
  uint32_t snapshot_bytes;
  uint64_t packets_in, packets_out, bytes_in, bytes_out;
  uint64_t steps;
  uint64_t stalls;
  uint64_t nacks;
  uint64_t hash_checks, mismatches;
  uint64_t start_overs, resumes;
  uint64_t resyncs;      // after a hash mismatch
  uint64_t far_resyncs;  // for being more than 500 ticks behind
  uint64_t snapshots;    // restored
  uint32_t room_index, room_count;
  uint16_t spare;
  uint64_t transfers, denied;
  uint8_t denial_reason;
  uint8_t relay;  // the TCP relay is the carrier
  char server_version[48];
  int64_t join;                      // ms from the first update to catching up
  uint64_t step_time, longest_step;  // ns
  const char* message;               // the failure message, or null
  int32_t login_result;
  uint64_t character_id;
  char character_name[17];
  int64_t relay_retry_ms;  // ms until a closed relay is opened again; 0 when none waits
  // The connection that relay_retry_ms waits after was closed by the relay,
  // which had taken it; else nothing took it (no relay listens on the port).
  uint8_t relay_closed;
  // When the server's last datagram came, on the updates' clock (ms); 0: none yet.
  int64_t heard_ms;
};

// ---- Failure texts ---------------------------------------------------------------------
// The fixed texts of the failed state (the statistics' message), beside the
// refusal, kick and login result texts of net/packet.h.

inline constexpr const char* KESTU_NET_TEXT_SOCKET = "cannot open a socket";
inline constexpr const char* KESTU_NET_TEXT_RESOLVE = "cannot resolve the server's host";
inline constexpr const char* KESTU_NET_TEXT_VERSION = "version mismatch in WELCOME";
inline constexpr const char* KESTU_NET_TEXT_RESTORE = "snapshot restore failed";
inline constexpr const char* KESTU_NET_TEXT_STEP = "step failed";
inline constexpr const char* KESTU_NET_TEXT_MEMORY = "out of memory";
// In place of "no answer from the server" (login result 100) when, in the
// wait that timed out, the server's relay closed a connection it had taken:
// the relay answered, so neither the keys nor the address are to blame.
inline constexpr const char* KESTU_NET_TEXT_RELAY_CLOSED = "the server's relay closed the connection";
// In its place when UDP got no answer and no connection to the relay's port
// was taken (no server listens there): nothing answered at all, which the
// wait between connections already says.
inline constexpr const char* KESTU_NET_TEXT_RELAY_UNANSWERED = "nothing answers on the relay's port";

// ---- Life ------------------------------------------------------------------------------

// Null only when the record itself cannot be allocated. A socket that does
// not open or a host that does not resolve gives a failed net client
// (KESTU_NET_TEXT_SOCKET, KESTU_NET_TEXT_RESOLVE); workers below 1 become 1;
// the device text is cut at 64 characters.
kestu_netclient* kestu_netclient_create(const char* host, uint16_t port, uint32_t room_id, int workers, int input_delay,
                                        const char* device);
// Destroys the room, the buffers, the relay and the endpoint. Null is ignored.
void kestu_netclient_destroy(kestu_netclient* client);

// ---- Settings ----------------------------------------------------------------------------

// Kind 1 logs in by name (the credential). Ignored above 512 bytes or once
// failed; a connecting client then logs in, any other keeps it for the next
// start-over.
void kestu_netclient_set_login(kestu_netclient* client, uint8_t kind, uint8_t flags, const void* credential,
                               size_t length);
// The TCP relay's port, whether falling back to it is allowed, and whether the
// next update opens it at once.
void kestu_netclient_set_tcp(kestu_netclient* client, uint16_t relay_port, bool fallback_allowed, bool open_now);
// While on, nothing goes over UDP either way (the relay is unaffected).
void kestu_netclient_set_udp_blocked(kestu_netclient* client, bool on);
// While on, nothing is sent and every received packet is discarded unread.
void kestu_netclient_set_blackout(kestu_netclient* client, bool on);
// Remembers the parameters (or none) and applies them to the endpoint.
void kestu_netclient_set_impairment(kestu_netclient* client, const kestu_impairment* parameters, int64_t now_ms);
// Adaptive pacing (on at creation).
void kestu_netclient_set_playout(kestu_netclient* client, bool on);
// While on, a transfer prints nothing (off at creation).
void kestu_netclient_set_quiet(kestu_netclient* client, bool on);
bool kestu_netclient_is_tcp(const kestu_netclient* client);
// Moves to a fresh local port keeping the secure session; 0 and no change
// when no endpoint opens.
int kestu_netclient_rebind(kestu_netclient* client);

// ---- Session ------------------------------------------------------------------------------

// One tick of the session at the present now_ms. step_limit bounds the room
// ticks stepped by this call: 0 no bound, negative none.
void kestu_netclient_update(kestu_netclient* client, int64_t now_ms, int step_limit);
// While running with a session token: asks the server for another room.
void kestu_netclient_request_transfer(kestu_netclient* client, uint32_t room_id);
// With a session token: one BYE; nothing else changes.
void kestu_netclient_bye(kestu_netclient* client);
// The room, lent until the next update or destroy; null before a snapshot.
kestu_room* kestu_netclient_room(kestu_netclient* client);
void kestu_netclient_stats_get(kestu_netclient_stats* out, const kestu_netclient* client);

// ---- Input ---------------------------------------------------------------------------------

// The current input, for the player id the client has now.
void kestu_netclient_set_input(kestu_netclient* client, uint8_t buttons, int8_t stick_x, int8_t stick_y);
// While running: queued inputs for the room's tick and later, oldest first, at
// most capacity; else 0.
int kestu_netclient_pending_inputs(const kestu_netclient* client, kestu_input* out, int capacity);
// Queues an action (at most 8; more are ignored), sent until the server echoes it.
void kestu_netclient_game_action(kestu_netclient* client, uint8_t kind, uint8_t value);

// ---- What the server says about the game ------------------------------------------------------

// False before the first STATUS since the last WELCOME.
bool kestu_netclient_game_status(const kestu_netclient* client, kestu_game_status* out);
// True when an entry for the player arrived at most 2999 ms before the last update's present.
bool kestu_netclient_game_other(const kestu_netclient* client, uint32_t player, kestu_game_other* out);
// The newest events, at most 32 and at most capacity, oldest first.
int kestu_netclient_game_events(const kestu_netclient* client, kestu_game_event* out, int capacity);
// Null for id 0 or an unknown id; valid until the next update.
const char* kestu_netclient_player_name(const kestu_netclient* client, uint32_t player);

// ---- Diagnostics ----------------------------------------------------------------------------

// Nudges the room's first entity so that its hashes differ from the server's.
void kestu_netclient_corrupt(kestu_netclient* client);
