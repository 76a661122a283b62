// The net client's life, settings, its one way out, the update's order and
// the statistics record.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "game/foundation/encoding.h"
#include "game/room/room.h"
#include "net/client/netclient_internal.h"
#include "net/keys.h"
#include "net/secure.h"
#include "platform/platform.h"

namespace {

// Eight bytes from the system's generator, odd. Not a secret: it only tells
// one login attempt's answer from another's. When the generator gives out part
// way the nonce is 1; when it gives nothing, the record's address mixed with
// the time still tells two clients apart.
uint64_t draw_nonce(const kestu_netclient* c) {
  uint8_t bytes[8];
  const int64_t drawn = plat_random_draw(bytes, sizeof bytes);
  uint64_t nonce = 0;
  // A negative return means the generator gave nothing.
  if (drawn < 0) {
    nonce = uint64_t(reinterpret_cast<uintptr_t>(c)) ^ (uint64_t(time(nullptr)) * 0x9E3779B97F4A7C15ull);
  } else if (drawn < int64_t(sizeof bytes)) {
    nonce = 1;
  } else {
    for (int i = 0; i < 8; ++i) nonce |= uint64_t(bytes[i]) << (8 * i);
  }
  // Setting the low bit also means the nonce is never 0.
  return nonce | 1;
}

// The device text is cut at KESTU_DEVICE_TEXT_MAX bytes, and a null device gives empty text. The
// terminator is written at that length, so the buffer needs room for it.
void copy_device(kestu_netclient* c, const char* device) {
  size_t n = 0;
  if (device != nullptr) {
    while (n < KESTU_DEVICE_TEXT_MAX && device[n] != 0) ++n;
    memcpy(c->device, device, n);
  }
  c->device[n] = 0;
  c->device_length = n;
}

struct PayloadMessage {
  uint8_t type;
  const uint8_t* payload;
  size_t length;
};

int write_payload(kestu_packet* packet, const void* context) {
  const auto* m = static_cast<const PayloadMessage*>(context);
  return kestu_packet_add(packet, m->type, m->payload, m->length);
}

void report_send_failure(kestu_netclient* c) {
  // Only the first send failure is printed, and later ones stay silent.
  if (c->send_failure_reported) return;
  c->send_failure_reported = true;
  char address[96];
  kestu_addr_format(&c->server, address, sizeof(address));
  fprintf(stderr, "send to %s failed: %s\n", address, plat_socket_last_error_text());
}

void receive_udp(kestu_netclient* c) {
  uint8_t buffer[KESTU_UDP_RECV_BUFFER];
  // Reads at most KESTU_NET_RECV_BURST datagrams per update, and stops at the first read that
  // returns nothing or an error.
  for (int i = 0; i < KESTU_NET_RECV_BURST; ++i) {
    kestu_addr from;
    long n = kestu_udp_recv(&c->endpoint, &from, buffer, sizeof(buffer));
    if (n <= 0) break;
    // During a blackout, datagrams are drained and dropped without marking the server as heard.
    if (c->blackout) continue;
    c->stats.packets_in += 1;
    c->stats.bytes_in += uint64_t(n);
    kestu_net_heard(c);
    // The packet's token is not checked: the secure session already binds the sender.
    kestu_net_handle_packet(c, buffer, size_t(n));
  }
}

}  // namespace

// Returns null only when the client itself cannot be allocated. Every other failure returns a
// client in the FAILED state, with a message that the statistics record shows.
kestu_netclient* kestu_netclient_create(const char* host, uint16_t port, uint32_t room_id, int workers, int input_delay,
                                        const char* device) {
  auto* c = new (std::nothrow) kestu_netclient();
  if (c == nullptr) return nullptr;
  c->relay_socket = PLAT_INVALID_SOCKET;
  c->workers = workers < 1 ? 1 : workers;
  c->input_delay = input_delay;
  c->enter_room = room_id;
  c->login_room = room_id;
  c->server_port = port;
  c->playout = true;
  c->target = 2;
  copy_device(c, device);
  // The record ring's bytes, one slot of KESTU_NET_RECORD_SLOT_BYTES per ring entry, which
  // kestu_net_slot_bytes addresses by tick.
  c->record_bytes = static_cast<uint8_t*>(malloc(size_t(KESTU_NET_RING) * KESTU_NET_RECORD_SLOT_BYTES));
  c->relay_recv = static_cast<uint8_t*>(malloc(KESTU_NET_RELAY_RECV));
  if (c->record_bytes == nullptr || c->relay_recv == nullptr) {
    kestu_net_fail(c, KESTU_NET_TEXT_MEMORY);
    kestu_net_refresh_stats(c);
    return c;
  }
  // Port 0 leaves the local port to the system.
  const bool opened = kestu_udp_open(&c->endpoint, 0);
  if (!opened || host == nullptr || !kestu_addr_resolve(&c->server, host, port)) {
    kestu_net_fail(c, opened ? KESTU_NET_TEXT_RESOLVE : KESTU_NET_TEXT_SOCKET);
    kestu_net_refresh_stats(c);
    return c;
  }
  uint8_t key[32];
  // The secure client's key is derived from the host and port.
  kestu_server_key(host, port, key);
  if (kestu_udp_secure_client(&c->endpoint, key) == nullptr) {
    kestu_net_fail(c, KESTU_NET_TEXT_MEMORY);
    kestu_net_refresh_stats(c);
    return c;
  }
  c->nonce = draw_nonce(c);
  // CONNECTING waits for kestu_netclient_set_login to move the client on to LOGGING_IN.
  c->state = KESTU_NET_CONNECTING;
  kestu_net_refresh_stats(c);
  return c;
}

// Accepts null. The room and snapshot go first, then the buffers, the relay and the UDP endpoint.
void kestu_netclient_destroy(kestu_netclient* c) {
  if (c == nullptr) return;
  kestu_room_destroy(c->room);
  c->room = nullptr;
  kestu_net_drop_snapshot(c);
  free(c->record_bytes);
  kestu_net_relay_close(c);
  free(c->relay_recv);
  free(c->relay_send);
  kestu_udp_close(&c->endpoint);
  delete c;
}

void kestu_net_fail(kestu_netclient* c, const char* message) {
  // A failed client stays failed: update returns at once, and set_login refuses.
  c->state = KESTU_NET_FAILED;
  c->message = message;
}

// ---- Settings -------------------------------------------------------------------------------

void kestu_netclient_set_login(kestu_netclient* c, uint8_t kind, uint8_t flags, const void* credential, size_t length) {
  // A credential over KESTU_CREDENTIAL_MAX is ignored whole. Only a CONNECTING client starts
  // logging in, and a later call only replaces the stored login.
  if (length > KESTU_CREDENTIAL_MAX || c->state == KESTU_NET_FAILED) return;
  c->login_kind = kind;
  c->login_flags = flags;
  c->credential_length = uint16_t(length);
  if (length > 0) memcpy(c->credential, credential, length);
  if (c->state == KESTU_NET_CONNECTING) {
    c->state = KESTU_NET_LOGGING_IN;
    c->login_start.clear();
    c->last_sent.clear();
  }
}

void kestu_netclient_set_tcp(kestu_netclient* c, uint16_t relay_port, bool fallback_allowed, bool open_now) {
  c->relay_port = relay_port;
  c->fallback_allowed = fallback_allowed;
  // The relay is opened at the next update, not here.
  c->relay_open_requested = open_now;
}

void kestu_netclient_set_udp_blocked(kestu_netclient* c, bool on) { c->udp_blocked = on; }

void kestu_netclient_set_blackout(kestu_netclient* c, bool on) { c->blackout = on; }

void kestu_netclient_set_impairment(kestu_netclient* c, const kestu_impairment* parameters, int64_t now_ms) {
  c->impairment_on = parameters != nullptr;
  // Kept so rebind can apply the same impairment to the new socket.
  if (parameters != nullptr) c->impairment = *parameters;
  if (c->endpoint.socket != PLAT_INVALID_SOCKET) kestu_udp_set_impairment(&c->endpoint, parameters, now_ms);
}

void kestu_netclient_set_playout(kestu_netclient* c, bool on) { c->playout = on; }

void kestu_netclient_set_quiet(kestu_netclient* c, bool on) { c->quiet = on; }

bool kestu_netclient_is_tcp(const kestu_netclient* c) { return c->relay_active; }

int kestu_netclient_rebind(kestu_netclient* c) {
  kestu_udp fresh;
  // When the new socket cannot be opened, returns 0 and keeps the old endpoint.
  if (!kestu_udp_open(&fresh, 0)) return 0;
  // The secure session moves with its keys and counters; the server sees the
  // same session from a new port.
  fresh.secure_client = c->endpoint.secure_client;
  // The secure client is taken out of the old endpoint before that endpoint is closed.
  c->endpoint.secure_client = nullptr;
  kestu_udp_close(&c->endpoint);
  c->endpoint = fresh;
  if (c->impairment_on) kestu_udp_set_impairment(&c->endpoint, &c->impairment, c->present);
  return 1;
}

kestu_room* kestu_netclient_room(kestu_netclient* c) { return c->room; }

void kestu_netclient_request_transfer(kestu_netclient* c, uint32_t room_id) {
  // A transfer needs a running client that holds a token.
  if (c->state != KESTU_NET_RUNNING || c->token == 0) return;
  uint8_t payload[4];
  uint8_t* cursor = payload;
  kestu_put_u32(&cursor, room_id);
  kestu_net_send_payload(c, KESTU_MSG_TRANSFER_REQUEST, payload, sizeof(payload));
}

void kestu_netclient_bye(kestu_netclient* c) {
  if (c->token == 0) return;
  kestu_net_send_payload(c, KESTU_MSG_BYE, nullptr, 0);
}

// ---- Sending ----------------------------------------------------------------------------------

void kestu_net_send(kestu_netclient* c, kestu_net_message_writer write, const void* context) {
  // A blackout drops every send, and the statistics do not count it.
  if (c->blackout) return;
  uint8_t bytes[KESTU_PACKET_MAX_SIZE];
  kestu_packet packet;
  kestu_packet_begin(&packet, bytes, sizeof(bytes), c->token);
  // A writer that returns 0 sends nothing.
  if (!write(&packet, context)) return;
  if (c->relay_active) {
    uint8_t sealed[KESTU_SECURE_MAX_DATAGRAM];
    // The relay carries datagrams sealed here, while the UDP path hands the plain packet to
    // kestu_udp_send.
    size_t n = kestu_secure_seal(&c->endpoint, &c->server, bytes, packet.length, sealed);
    if (n > 0) kestu_net_relay_send(c, sealed, n);
  } else {
    if (c->udp_blocked) return;
    if (kestu_udp_send(&c->endpoint, &c->server, bytes, packet.length) <= 0) {
      report_send_failure(c);
      return;
    }
  }
  // The counted size is the plain packet's length, on either path.
  c->stats.packets_out += 1;
  c->stats.bytes_out += packet.length;
}

void kestu_net_send_payload(kestu_netclient* c, uint8_t type, const uint8_t* payload, size_t length) {
  PayloadMessage m{type, payload, length};
  kestu_net_send(c, write_payload, &m);
}

// ---- Update -------------------------------------------------------------------------------------

void kestu_netclient_update(kestu_netclient* c, int64_t now_ms, int step_limit) {
  if (c->state == KESTU_NET_FAILED) return;
  c->present = now_ms;
  // The first update's time is what the join duration in the statistics is measured from.
  if (!c->first_update.set) c->first_update.at(now_ms);
  if (!c->fallback_reference.set && (c->state == KESTU_NET_CONNECTING || c->state == KESTU_NET_LOGGING_IN)) {
    c->fallback_reference.at(now_ms);
  }
  if (c->relay_open_requested) {
    c->relay_open_requested = false;
    kestu_net_relay_open(c);
  }
  // Delayed datagrams are released before receiving, so they are read in this same update.
  kestu_udp_pump(&c->endpoint, now_ms);
  if (c->relay_active) {
    kestu_net_relay_step(c);
  } else if (!c->udp_blocked) {
    receive_udp(c);
  }
  // The silence check can fail the client, so the state is tested again.
  if (c->state != KESTU_NET_FAILED) kestu_net_check_silence(c);
  if (c->state == KESTU_NET_RUNNING) {
    kestu_net_running_work(c, step_limit);
  } else if (c->state != KESTU_NET_FAILED) {
    kestu_net_session_work(c);
  }
  // The statistics are refreshed on every update that is not already failed.
  kestu_net_refresh_stats(c);
}

// ---- Statistics ---------------------------------------------------------------------------------

void kestu_net_heard(kestu_netclient* c) {
  // A gap over KESTU_NET_OUTAGE_MS marks the end of an outage. kestu_net_on_pong ignores the round
  // trip of any PING sent before that moment.
  if (c->heard_ms != 0 && c->present - c->heard_ms > KESTU_NET_OUTAGE_MS) c->outage_end_ms = c->present;
  c->heard_ms = c->present;
  c->last_received = c->present;
  c->ever_received = true;
}

void kestu_net_refresh_stats(kestu_netclient* c) {
  kestu_netclient_stats& s = c->stats;
  s.state = c->state;
  s.player = c->player;
  s.tick = kestu_net_room_tick(c);
  s.newest = c->newest;
  s.server_estimate = kestu_net_server_estimate(c);
  int32_t buffer = 0;
  for (const kestu_net_record_slot& slot : c->ring) {
    // Without a room every present slot counts. With a room, only slots at or after its tick
    // count.
    if (slot.present && (c->room == nullptr || slot.tick >= s.tick)) ++buffer;
  }
  s.buffer = buffer;
  s.input_lead = c->input_lead_stat;
  s.target = c->target;
  s.max = c->longest_run;
  s.rtt = c->rtt;
  s.heard_ms = c->heard_ms;
  s.jitter = c->jitter;
  // Snapshot progress is reported only while a snapshot is being assembled, and reads 0 otherwise.
  s.chunks_held = c->assembling ? c->snapshot_leading : 0;
  s.chunks = c->assembling ? c->snapshot_chunks : 0;
  s.snapshot_bytes = c->assembling ? c->snapshot_total : 0;
  s.room_index = c->room_index;
  s.room_count = c->room_count;
  s.spare = c->welcome_spare_u16;
  s.relay = c->relay_active ? 1 : 0;
  memcpy(s.server_version, c->server_version, sizeof(s.server_version));
  s.message = c->message;
  s.login_result = c->login_result;
  s.character_id = c->character_id;
  memcpy(s.character_name, c->character_name, sizeof(s.character_name));
  bool waiting = c->relay_active && c->relay_socket == PLAT_INVALID_SOCKET && c->relay_reopen.set;
  // At least 1 while waiting to reopen the relay, so 0 always means not waiting.
  s.relay_retry_ms = waiting ? std::max<int64_t>(1, c->relay_reopen.ms - c->present) : 0;
  s.relay_closed = c->relay_closed_last ? 1 : 0;
}

// The copy is as of the last refresh, which each update makes.
void kestu_netclient_stats_get(kestu_netclient_stats* out, const kestu_netclient* c) { *out = c->stats; }
