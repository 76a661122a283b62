// Internal to the net client: its record and the calls its parts make of each
// other. The session (states, login, snapshot, transfer), the relay, the
// lockstep (records, playout, hashes), the input and round-trip rules and the
// game records each live in their own file and share this record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/record.h"
#include "net/messages.h"
#include "net/netclient.h"
#include "net/udp.h"
#include "platform/socket.h"

// ---- Sizes and timers ---------------------------------------------------------------------

inline constexpr int KESTU_NET_RING = 1024;
// A record slot holds the version-1 encoding of the largest record.
inline constexpr size_t KESTU_NET_RECORD_SLOT_BYTES = 3280;
static_assert(KESTU_RECORD_MAX_BYTES <= KESTU_NET_RECORD_SLOT_BYTES);
inline constexpr uint32_t KESTU_NET_MAX_CHUNKS = 8192;
// The most the chunks of one snapshot can carry; a larger announced total is
// refused like a failed allocation.
inline constexpr uint64_t KESTU_NET_MAX_SNAPSHOT_BYTES = uint64_t(KESTU_NET_MAX_CHUNKS) * KESTU_SNAPSHOT_CHUNK_SIZE;
static_assert(KESTU_NET_MAX_SNAPSHOT_BYTES == 9248768);
inline constexpr int KESTU_NET_MAX_RUN = 600;
inline constexpr int KESTU_NET_INPUT_QUEUE = 32;
inline constexpr int KESTU_NET_ACTION_QUEUE = 8;
inline constexpr int KESTU_NET_TABLE = 128;  // NAMES and OTHERS entries
inline constexpr int KESTU_NET_EVENTS = 32;
inline constexpr int KESTU_NET_SKEW_SAMPLES = 64;
inline constexpr size_t KESTU_NET_RELAY_RECV = 65536;
inline constexpr size_t KESTU_NET_RELAY_SEND = 262144;
inline constexpr int KESTU_NET_RECV_BURST = 1024;

inline constexpr int64_t KESTU_NET_HELLO_MS = 200;
inline constexpr int64_t KESTU_NET_LOGIN_MS = 300;
inline constexpr int64_t KESTU_NET_LOGIN_TIMEOUT_MS = 10000;
// Connecting without a WELCOME gives up after this long, as the thin client does.
inline constexpr int64_t KESTU_NET_CONNECT_TIMEOUT_MS = 20000;
// The login result code the client sets itself when the server stays silent.
inline constexpr int32_t KESTU_NET_NO_ANSWER = 100;
inline constexpr int64_t KESTU_NET_RESUME_MS = 300;
inline constexpr int64_t KESTU_NET_SILENCE_MS = 3000;
// The server sends many times a second: a datagram after more than this long
// (ms) without one ends an outage, and a PING sent before it measured the
// outage, not the round trip.
inline constexpr int64_t KESTU_NET_OUTAGE_MS = 1000;
inline constexpr int64_t KESTU_NET_START_OVER_MS = 30000;
inline constexpr int64_t KESTU_NET_FALLBACK_MS = 2000;
inline constexpr int64_t KESTU_NET_RELAY_QUIET_MS = 3000;
// A relay that closes the connection is reopened after a wait that starts
// here and doubles up to the limit, so a relay that refuses cannot make the
// client reconnect every frame.
inline constexpr int64_t KESTU_NET_RELAY_RETRY_FIRST_MS = 250;
inline constexpr int64_t KESTU_NET_RELAY_RETRY_LIMIT_MS = 4000;

// A time that may not have happened yet.
struct kestu_net_when {
  bool set = false;
  int64_t ms = 0;
  // True when never set or when more than interval ms lie between it and now.
  bool elapsed(int64_t now, int64_t interval) const { return !set || now - ms > interval; }
  void at(int64_t now) {
    set = true;
    ms = now;
  }
  void clear() { set = false; }
};

// A record slot's header; its bytes live apart (record_bytes), so that scans
// over the ring touch only the headers.
struct kestu_net_record_slot {
  uint64_t tick;
  uint16_t length;
  bool present;
};

struct kestu_net_hash_entry {
  uint64_t tick;
  uint64_t hash;
  bool valid;
};

struct kestu_net_queued_input {
  uint64_t tick;
  uint32_t player;
  uint8_t buttons;
  int8_t stick_x;
  int8_t stick_y;
};

struct kestu_net_other_entry {
  kestu_game_other other;
  int64_t arrival_ms;  // 0: empty
};

struct kestu_net_name_entry {
  uint32_t player;  // 0: empty
  char name[KESTU_CHARACTER_NAME_MAX + 1];
};

struct kestu_netclient {
  // ---- Session and identity ----
  kestu_udp endpoint;
  kestu_addr server;
  uint16_t server_port;
  uint32_t state;
  const char* message;  // fixed text once failed
  uint64_t token;
  uint64_t nonce;  // always odd
  uint32_t player;
  int workers;
  int input_delay;
  char device[KESTU_DEVICE_TEXT_MAX + 1];
  size_t device_length;

  // From WELCOME.
  char room_name[17];
  uint32_t scene_count;
  uint64_t seed;
  uint32_t box_limit;
  uint32_t player_limit;
  uint8_t welcome_spare[2];
  uint8_t hash_interval;
  uint32_t room_index, room_count;
  uint16_t welcome_spare_u16;
  char server_version[KESTU_SERVER_VERSION_MAX + 1];

  kestu_room* room;     // owned
  uint32_t enter_room;  // sent in HELLO
  uint32_t login_room;  // sent in LOGIN
  uint64_t transfer_token;

  uint8_t login_kind;  // 0: no login
  uint8_t login_flags;
  uint16_t credential_length;
  uint8_t credential[KESTU_CREDENTIAL_MAX];
  int32_t login_result;
  uint64_t character_id;
  char character_name[KESTU_CHARACTER_NAME_MAX + 1];

  // Snapshot assembly: count and total are those it began with.
  bool assembling;
  uint8_t* snapshot;    // owned
  uint8_t* chunk_held;  // owned, one flag per chunk
  uint32_t snapshot_total;
  uint32_t snapshot_chunks;
  uint32_t snapshot_leading;
  uint64_t snapshot_id;

  // Timers.
  int64_t present;
  kestu_net_when first_update;
  kestu_net_when last_sent;  // HELLO, LOGIN or RESUME
  int64_t last_received;     // 0: never
  bool ever_received;
  int64_t heard_ms;       // when a datagram last came; 0: never (last_received is also moved by the session's steps)
  int64_t outage_end_ms;  // when the server was heard again after an outage; 0: none yet
  kestu_net_when login_start;
  kestu_net_when connect_start;  // of this spell of connecting
  // The HELLO being sent carries the transfer token of a fresh login: a
  // refusal that asks for a login then cannot be mended by logging in again.
  bool hello_after_login;
  kestu_net_when fallback_reference;

  // Switches.
  bool udp_blocked;
  bool blackout;
  bool playout;
  bool quiet;  // no "transfer to room" line
  bool impairment_on;
  kestu_impairment impairment;
  bool send_failure_reported;

  // ---- TCP relay ----
  plat_socket relay_socket;
  bool relay_active;
  bool fallback_allowed;
  uint16_t relay_port;
  bool relay_open_requested;
  bool relay_received;  // on this connection
  // The relay took this connection: it became writable without an error, or
  // carried bytes either way. A refused connect never does.
  bool relay_accepted;
  // When the relay last closed a connection it had taken, and whether the
  // last connection to end ended so; a wait that saw it fails with its own text.
  kestu_net_when relay_closed;
  bool relay_closed_last;
  int64_t relay_connect_ms;
  kestu_net_when relay_reopen;  // when a closed relay is opened again
  int64_t relay_retry_wait_ms;  // the next wait; 0: the first
  uint8_t* relay_recv;          // owned, KESTU_NET_RELAY_RECV
  size_t relay_recv_fill;
  uint8_t* relay_send;  // owned, KESTU_NET_RELAY_SEND, allocated on the first open
  size_t relay_send_fill;

  // ---- Lockstep ----
  kestu_net_record_slot ring[KESTU_NET_RING];
  uint8_t* record_bytes;  // owned, KESTU_NET_RECORD_SLOT_BYTES for each slot
  uint64_t newest;
  int64_t newest_known_ms;
  kestu_net_hash_entry hashes[KESTU_NET_RING];
  bool server_hash_pending;
  uint64_t server_hash_tick;
  uint64_t server_hash;

  // Playout.
  int32_t target;
  double accumulator;
  kestu_net_when last_paced;
  int32_t longest_run;
  float skew_samples[KESTU_NET_SKEW_SAMPLES];
  int skew_count;
  int skew_next;
  bool skew_reference_set;
  int64_t skew_reference_ms;
  uint64_t skew_reference_tick;
  float jitter;

  float rtt;  // 0: not measured

  // Input.
  uint32_t input_player;
  uint8_t input_buttons;
  int8_t input_stick_x, input_stick_y;
  kestu_net_queued_input input_queue[KESTU_NET_INPUT_QUEUE];
  int input_queue_length;
  uint64_t next_input_tick;
  kestu_net_when last_input_pass;
  bool inputs_sent_any;
  uint8_t sent_buttons;
  int8_t sent_stick_x, sent_stick_y;
  int input_repeats;
  int64_t last_inputs_ms;
  int32_t input_lead;  // 0 to 12
  uint32_t last_late;
  int64_t last_lead_change_ms;
  int64_t last_late_increase_ms;
  int32_t input_lead_stat;

  // JOIN, gaps, PING.
  kestu_net_when last_join;
  bool sent_join;
  bool caught_up;
  // The newest tick known when the room was restored while not caught up:
  // the backlog to step before joining.
  uint64_t backlog_end;
  kestu_net_when last_nack;
  kestu_net_when last_resync;
  kestu_net_when last_ping;

  // ---- Game records ----
  kestu_net_name_entry names[KESTU_NET_TABLE];
  int names_cursor;
  kestu_net_other_entry others[KESTU_NET_TABLE];
  int others_cursor;
  kestu_game_event events[KESTU_NET_EVENTS];
  uint64_t event_count;
  kestu_game_status status;
  int64_t status_arrival_ms;  // 0: none
  uint8_t action_kind[KESTU_NET_ACTION_QUEUE];
  uint8_t action_value[KESTU_NET_ACTION_QUEUE];
  int action_length;
  uint8_t action_sequence;
  bool action_awaiting;
  int64_t last_action_ms;

  kestu_netclient_stats stats;
};

// ---- Sending (netclient.cpp) ------------------------------------------------------------

// The one way out: a packet of at most 1164 bytes with the current token and
// the one message the writer adds. Nothing leaves while blacked out.
using kestu_net_message_writer = int (*)(kestu_packet* packet, const void* context);
void kestu_net_send(kestu_netclient* c, kestu_net_message_writer write, const void* context);
// Convenience for messages built as a payload in the caller's memory.
void kestu_net_send_payload(kestu_netclient* c, uint8_t type, const uint8_t* payload, size_t length);
void kestu_net_fail(kestu_netclient* c, const char* message);

// ---- Session (session.cpp) ----------------------------------------------------------------

// Handles every message of one received plaintext packet in order.
// A datagram from the server came at present: the silence clocks, and the
// end of an outage after a long one.
void kestu_net_heard(kestu_netclient* c);
void kestu_net_handle_packet(kestu_netclient* c, const uint8_t* bytes, size_t length);
void kestu_net_start_over(kestu_netclient* c);
void kestu_net_drop_snapshot(kestu_netclient* c);
void kestu_net_session_work(kestu_netclient* c);
void kestu_net_check_silence(kestu_netclient* c);

// ---- Relay (relay.cpp) ----------------------------------------------------------------------

void kestu_net_relay_open(kestu_netclient* c);
void kestu_net_relay_close(kestu_netclient* c);
void kestu_net_relay_step(kestu_netclient* c);
// Frames a sealed datagram into the send buffer (dropped when it does not
// fit) and flushes.
void kestu_net_relay_send(kestu_netclient* c, const uint8_t* datagram, size_t length);
// The fallback check of the connecting and logging-in states.
void kestu_net_relay_fallback_check(kestu_netclient* c);

// ---- Lockstep (lockstep.cpp) ------------------------------------------------------------------

void kestu_net_on_records(kestu_netclient* c, const uint8_t* payload, size_t length);
void kestu_net_on_hash(kestu_netclient* c, const uint8_t* payload, size_t length);
void kestu_net_running_work(kestu_netclient* c, int step_limit);
void kestu_net_clear_rings(kestu_netclient* c);
inline uint8_t* kestu_net_slot_bytes(kestu_netclient* c, uint64_t tick) {
  return c->record_bytes + size_t(tick % KESTU_NET_RING) * KESTU_NET_RECORD_SLOT_BYTES;
}
uint64_t kestu_net_room_tick(const kestu_netclient* c);
uint64_t kestu_net_server_estimate(const kestu_netclient* c);

// ---- Inputs, round trip and actions (inputs.cpp) -----------------------------------------------

void kestu_net_on_pong(kestu_netclient* c, const uint8_t* payload, size_t length);
void kestu_net_ping_work(kestu_netclient* c);
void kestu_net_input_work(kestu_netclient* c);
void kestu_net_action_work(kestu_netclient* c);
// Forgets the queued inputs, the sent-JOIN and caught-up flags.
void kestu_net_forget_inputs(kestu_netclient* c);

// ---- Game records (game_records.cpp) ------------------------------------------------------------

void kestu_net_on_status(kestu_netclient* c, const uint8_t* payload, size_t length);
void kestu_net_on_others(kestu_netclient* c, const uint8_t* payload, size_t length);
void kestu_net_on_event(kestu_netclient* c, const uint8_t* payload, size_t length);
void kestu_net_on_names(kestu_netclient* c, const uint8_t* payload, size_t length);
// What WELCOME forgets: the status, the awaited echo and the OTHERS table.
void kestu_net_forget_game_records_on_welcome(kestu_netclient* c);

// ---- Statistics (netclient.cpp) ---------------------------------------------------------------

void kestu_net_refresh_stats(kestu_netclient* c);
