// The thin client: a protocol-only game client for load tests. It logs in,
// is welcomed, acknowledges a room's snapshot without keeping it, keeps only
// the tick numbers of the records it receives, echoes the server's hashes and
// sends inputs like a real client, but never builds or steps a room, so one
// thread can drive thousands of them. Time comes from the caller's updates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/udp.h"

struct kestu_thinclient;

enum kestu_thinclient_state : uint32_t {
  KESTU_TC_CONNECTING = 0,
  KESTU_TC_SYNCING = 1,
  KESTU_TC_READY = 2,
  KESTU_TC_PLAYING = 3,
  KESTU_TC_RESUMING = 4,
  KESTU_TC_FAILED = 5,
  KESTU_TC_LOGIN = 6,
};

// Names of the states, by value.
extern const char* const TC_STATE_NAMES[7];

struct kestu_thinclient_stats {
  uint32_t state;  // kestu_thinclient_state
  uint32_t player;
  uint32_t room_index;  // from WELCOME's tail; 0 without one
  uint32_t room_count;
  uint64_t newest_tick;
  float rtt;         // ms
  uint64_t join_ms;  // connection attempt to the own join event; 0 until then
  uint64_t packets_in, packets_out;
  uint64_t bytes_in, bytes_out;
  uint64_t records;
  uint64_t hash_echoes;
  uint64_t snapshots;
  uint64_t snapshot_bytes;
  uint64_t reconnects;
  uint64_t resumes;
  uint64_t transfers;
  uint64_t transfers_denied;
  uint64_t late_inputs;
  uint64_t kicks;
  uint64_t nacks;
  uint64_t gap_skips;
  uint64_t gap_joins;
  uint8_t denied_reason;
  uint8_t kick_reason;
  const char* message;    // the failure message, or null
  const char* refusal;    // why the server refuses this login for now (LOGIN goes on), or null
  int64_t last_heard_ms;  // when the server's last datagram came; 0: none yet
};

// Never null. A socket or an address that fails gives a failed client
// ("cannot open socket or resolve host").
kestu_thinclient* kestu_thinclient_create(const char* host, uint16_t port, uint32_t room, const char* device,
                                          uint64_t seed);
void kestu_thinclient_destroy(kestu_thinclient* client);
// The client's endpoint, for polling.
kestu_udp* kestu_thinclient_udp(kestu_thinclient* client);
void kestu_thinclient_set_impairment(kestu_thinclient* client, const kestu_impairment* parameters, int64_t now_ms);
// A valid character name: a connecting client logs in with it.
void kestu_thinclient_set_login(kestu_thinclient* client, const char* name);
void kestu_thinclient_set_input(kestu_thinclient* client, uint8_t buttons, int8_t stick_x, int8_t stick_y);
void kestu_thinclient_update(kestu_thinclient* client, int64_t now_ms);
// What a readiness set just said of the client's socket, for the next update
// only: readable (most > 0), the update reads it once, taking up to `most`
// datagrams (at most KESTU_UDP_BURST; the set reports it again for any left,
// so no read finds it empty); not readable (0), the update leaves it alone.
// Without a word an update reads until the socket is empty, up to 256
// datagrams. Datagrams an emulator holds are read either way; a reported
// socket gives an emulator up to `most`.
void kestu_thinclient_set_readable(kestu_thinclient* client, int most);
// A datagram that a batch took from the client's socket, handled at now (ms)
// as if its update had read it; an emulator queues it instead. The update
// that follows should be told the socket is not readable.
void kestu_thinclient_take(kestu_thinclient* client, kestu_addr* from, const uint8_t* datagram, size_t length,
                           int64_t now_ms);
// A load bot's many clients are out of cache when their datagrams come: these
// start fetching what taking a datagram and the update after it read, a
// stage apart. The client's own fields first; then, once those have come,
// what they lead to (its secure state, the record ring's next place).
void kestu_thinclient_prefetch(const kestu_thinclient* client);
void kestu_thinclient_prefetch_linked(const kestu_thinclient* client);
// The earliest time (ms) at which an update acts with nothing arriving: a
// resend, an input step, a PING, a time-out, a datagram the emulator holds
// falling due. INT64_MIN when the next update acts at once, INT64_MAX for a
// failed client. Read it again after an update or any other call on the client.
// The input step comes at most once per 16 ms and is never owed sooner: with
// input_slack_ms it counts that much later, so that a caller updating the
// client at its reads anyway lets the step ride on one of those.
int64_t kestu_thinclient_next_deadline(const kestu_thinclient* client, int64_t input_slack_ms = 0);
// Only while playing with a session token.
void kestu_thinclient_request_transfer(kestu_thinclient* client, uint32_t room);
// With a session token and not failed: one BYE.
void kestu_thinclient_bye(kestu_thinclient* client);
void kestu_thinclient_stats_get(kestu_thinclient_stats* out, const kestu_thinclient* client);
// The statistics record itself, for a caller that reads a few of its fields
// of thousands of clients: valid until the client is destroyed, refreshed as
// the copy would be.
const kestu_thinclient_stats* kestu_thinclient_stats_view(const kestu_thinclient* client);
// Handles one received packet's plaintext at now (ms), as a datagram would be (for
// the fuzz target, which has no server).
void kestu_thinclient_handle_packet(kestu_thinclient* c, const uint8_t* bytes, size_t n, int64_t now);
