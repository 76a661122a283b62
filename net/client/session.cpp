// The net client's session: the states and their timers, HELLO and LOGIN,
// WELCOME, REFUSE, LOGIN_RESULT, KICK and TRANSFER, snapshot assembly, the
// silence rule and starting over.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/foundation/encoding.h"
#include "game/foundation/version.h"
#include "game/room/room.h"
#include "net/client/netclient_internal.h"

namespace {

// ---- Outgoing session messages ----------------------------------------------------------

int write_hello(kestu_packet* packet, const void* context) {
  // The context is the client itself; a transfer token of 0 is sent as no token at all, and any
  // other value goes out with its flag set.
  const auto* c = static_cast<const kestu_netclient*>(context);
  kestu_msg_hello hello{};
  hello.nonce = c->nonce;
  hello.room_id = c->enter_room;
  hello.device = c->device;
  hello.device_length = c->device_length;
  hello.has_transfer_token = c->transfer_token != 0;
  hello.transfer_token = c->transfer_token;
  return kestu_packet_add_hello(packet, &hello);
}

// The nonce sent here is the one on_login_result requires a reply to echo; a reply carrying an
// older nonce is dropped there.
int write_login(kestu_packet* packet, const void* context) {
  const auto* c = static_cast<const kestu_netclient*>(context);
  kestu_msg_login login{};
  login.nonce = c->nonce;
  login.kind = c->login_kind;
  login.flags = c->login_flags;
  login.credential = c->credential;
  login.credential_length = c->credential_length;
  login.room_id = c->login_room;
  return kestu_packet_add_login(packet, &login);
}

// RESUME carries the tick the room has reached, as kestu_net_room_tick reports it, and the device
// text, and is sent with the current token, unlike HELLO and LOGIN.
int write_resume(kestu_packet* packet, const void* context) {
  const auto* c = static_cast<const kestu_netclient*>(context);
  return kestu_packet_add_resume(packet, kestu_net_room_tick(c), c->device, c->device_length);
}

// Context for write_ack, built on the stack in on_snapshot and read only during the kestu_net_send
// call that takes it.
struct Ack {
  uint64_t id;
  uint32_t leading;
};

int write_ack(kestu_packet* packet, const void* context) {
  const auto* a = static_cast<const Ack*>(context);
  return kestu_packet_add_snapshot_ack(packet, a->id, a->leading);
}

// HELLO and LOGIN go out without a session token.
void send_without_token(kestu_netclient* c, kestu_net_message_writer write) {
  // Clearing the token before the send makes the packet go out tokenless; stamping last_sent
  // afterwards paces the next resend in connecting_work and logging_in_work.
  c->token = 0;
  kestu_net_send(c, write, c);
  c->last_sent.at(c->present);
}

// ---- States -------------------------------------------------------------------------------

// Why a wait that began at the time got no answer: the server's relay closed
// the connections it took (so the keys and the address are not to blame), the
// relay's port took none (nothing listens there: no server at all), or the
// relay carried the datagrams and still nothing answered them.
const char* unanswered_text(const kestu_netclient* c, int64_t began) {
  // A relay close at or after the start of this wait outranks the other explanations.
  if (c->relay_closed.set && c->relay_closed.ms >= began) return KESTU_NET_TEXT_RELAY_CLOSED;
  // A connection that ended untaken set the wait before the next, and only
  // one the relay took was ever closed by it; a taken one that stays quiet
  // is reopened without a wait.
  const bool relay_took_none =
      c->relay_active && c->relay_retry_wait_ms != 0 && !c->relay_closed_last && !c->relay_accepted;
  if (relay_took_none) return KESTU_NET_TEXT_RELAY_UNANSWERED;
  return kestu_login_result_text(KESTU_NET_NO_ANSWER);
}

// The first call after enter_connecting stamps the start; with last_sent cleared it also sends
// HELLO at once. Entered at 1000 ms, HELLO goes out at 1000, then whenever more than 200 ms have
// passed since the last one, and the client fails at the first call after 21000 ms.
void connecting_work(kestu_netclient* c) {
  if (!c->connect_start.set) c->connect_start.at(c->present);
  if (c->present - c->connect_start.ms > KESTU_NET_CONNECT_TIMEOUT_MS) {
    kestu_net_fail(c, unanswered_text(c, c->connect_start.ms));
    return;
  }
  if (c->last_sent.elapsed(c->present, KESTU_NET_HELLO_MS)) send_without_token(c, write_hello);
  kestu_net_relay_fallback_check(c);
}

// The fallback check comes first, before the state test and the time-out, so the relay can open
// however the wait goes.
void logging_in_work(kestu_netclient* c) {
  kestu_net_relay_fallback_check(c);
  if (c->state != KESTU_NET_LOGGING_IN) return;
  if (!c->login_start.set) c->login_start.at(c->present);
  if (c->present - c->login_start.ms > KESTU_NET_LOGIN_TIMEOUT_MS) {
    // "Still logged in elsewhere" is the better explanation when the server said so.
    if (c->login_result == 1) {
      kestu_net_fail(c, kestu_login_result_text(1));
    } else {
      // The result is recorded as the client's own no-answer code, so login_result explains the
      // failure too.
      c->login_result = KESTU_NET_NO_ANSWER;
      kestu_net_fail(c, unanswered_text(c, c->login_start.ms));
    }
    return;
  }
  if (c->last_sent.elapsed(c->present, KESTU_NET_LOGIN_MS)) send_without_token(c, write_login);
}

// RESUME is resent every 300 ms or more; after 30 s without the session stamping last_received,
// the session is given up and begins again from HELLO or LOGIN.
void resuming_work(kestu_netclient* c) {
  if (c->last_sent.elapsed(c->present, KESTU_NET_RESUME_MS)) {
    kestu_net_send(c, write_resume, c);
    c->last_sent.at(c->present);
  }
  if (c->present - c->last_received > KESTU_NET_START_OVER_MS) kestu_net_start_over(c);
}

// HELLO goes out at once, and the time-out counts from here.
void enter_connecting(kestu_netclient* c) {
  // Clearing both timers makes the next connecting_work send HELLO and restart the 20 s time-out.
  c->state = KESTU_NET_CONNECTING;
  c->last_sent.clear();
  c->connect_start.clear();
  c->hello_after_login = false;
}

// The room, its records and the per-room flags go; the secure channel stays.
void leave_room(kestu_netclient* c) {
  // The room is destroyed before the records are cleared; the nonce grows by 2, so it stays odd,
  // and the token and newest tick go back to none.
  kestu_room_destroy(c->room);
  c->room = nullptr;
  kestu_net_drop_snapshot(c);
  kestu_net_clear_rings(c);
  c->nonce += 2;
  kestu_net_forget_inputs(c);
  c->token = 0;
  c->newest = 0;
  c->rtt = 0;
}

// ---- Incoming session messages ---------------------------------------------------------------

void on_welcome(kestu_netclient* c, const uint8_t* payload, size_t length) {
  // WELCOME is only taken while connecting or resuming; any other state ignores it.
  if (c->state != KESTU_NET_CONNECTING && c->state != KESTU_NET_RESUMING) return;
  kestu_msg_welcome w;
  if (!kestu_msg_read_welcome(payload, length, &w)) return;
  if (w.protocol_version != KESTU_PROTOCOL_VERSION || w.sim_version != KESTU_SIM_VERSION) {
    kestu_net_fail(c, KESTU_NET_TEXT_VERSION);
    return;
  }
  // While resuming, a WELCOME for a session other than the one held is ignored.
  if (c->state == KESTU_NET_RESUMING && w.token != c->token) return;
  c->token = w.token;
  c->player = w.player_id;
  // Only 15 bytes are taken, with the terminator at index 15, whatever the size of the field.
  memcpy(c->room_name, w.room_name, 15);
  c->room_name[15] = 0;
  c->scene_count = w.scene_count;
  c->seed = w.seed;
  c->box_limit = w.box_limit;
  c->player_limit = w.player_limit;
  // The newest known tick only ever grows here.
  if (w.server_tick > c->newest) c->newest = w.server_tick;
  c->welcome_spare[0] = w.spare[0];
  c->welcome_spare[1] = w.spare[1];
  c->hash_interval = w.hash_interval;
  if (w.has_room_index) {
    c->room_index = w.room_index;
    c->room_count = w.room_count;
    c->welcome_spare_u16 = w.spare_u16;
  }
  // An empty server version leaves the text from an earlier WELCOME.
  if (w.server_version[0] != 0) memcpy(c->server_version, w.server_version, sizeof(c->server_version));
  c->transfer_token = 0;
  c->hello_after_login = false;
  kestu_net_forget_game_records_on_welcome(c);
  c->newest_known_ms = c->present;
  // A resume that still has its room goes straight back to running; otherwise the client waits in
  // syncing for a snapshot.
  if (c->state == KESTU_NET_RESUMING) {
    c->stats.resumes += 1;
    c->state = c->room != nullptr ? KESTU_NET_RUNNING : KESTU_NET_SYNCING;
  } else {
    c->state = KESTU_NET_SYNCING;
  }
}

void on_refuse(kestu_netclient* c, const uint8_t* payload, size_t length) {
  uint8_t reason;
  if (!kestu_msg_read_refuse(payload, length, &reason)) return;
  // Reason 5 while connecting with a login configured starts over into LOGIN, unless this HELLO
  // already carried a fresh login's transfer token, in which case logging in again cannot help and
  // the client fails.
  if (reason == 5) {
    if (c->login_kind != 0 && c->state == KESTU_NET_CONNECTING && !c->hello_after_login) {
      kestu_net_start_over(c);
    } else {
      kestu_net_fail(c, kestu_refuse_text(reason));
    }
  } else if (reason == 4) {
    // Reason 4 matters only while resuming, where it starts over; in every other state it is
    // ignored.
    if (c->state == KESTU_NET_RESUMING) kestu_net_start_over(c);
  } else {
    kestu_net_fail(c, kestu_refuse_text(reason));
  }
}

void on_login_result(kestu_netclient* c, const uint8_t* payload, size_t length) {
  if (c->state != KESTU_NET_LOGGING_IN) return;
  kestu_msg_login_result r;
  // The reply must echo the current nonce; replies to an earlier LOGIN are dropped unread.
  if (!kestu_msg_read_login_result(payload, length, &r) || r.nonce != c->nonce) return;
  c->login_result = r.code;
  if (r.code == 1) return;  // still logged in elsewhere: LOGIN keeps going
  if (r.code != 0) {
    kestu_net_fail(c, kestu_login_result_text(r.code));
    return;
  }
  // A success without details leaves the state as it is, so LOGIN keeps being resent until the
  // time-out.
  if (!r.has_details) return;
  c->character_id = r.character_id;
  c->transfer_token = r.transfer_token;
  c->enter_room = r.room_id;
  memcpy(c->character_name, r.name, sizeof(c->character_name));
  // enter_connecting clears hello_after_login, so the flag is set after it; the nonce steps by 2
  // to stay odd for the new HELLO.
  enter_connecting(c);
  c->nonce += 2;
  c->hello_after_login = true;
}

void on_kick(kestu_netclient* c, const uint8_t* payload, size_t length) {
  bool has_reason;
  uint8_t reason;
  // Any KICK ends the client, with or without a readable reason.
  kestu_msg_read_kick(payload, length, &has_reason, &reason);
  kestu_net_fail(c, kestu_kick_text(has_reason, reason));
}

void on_transfer(kestu_netclient* c, const uint8_t* payload, size_t length) {
  kestu_msg_transfer t;
  // While a transfer token is held, from a transfer or login until WELCOME clears it, further
  // TRANSFERs are ignored.
  if (!kestu_msg_read_transfer(payload, length, &t) || c->transfer_token != 0) return;
  // The target room is stored before leave_room, which leaves enter_room alone, so the next HELLO
  // asks for it.
  c->enter_room = t.room_id;
  leave_room(c);
  c->stats.transfers += 1;
  c->transfer_token = t.transfer_token;
  enter_connecting(c);
  // Counting the TRANSFER as heard restarts the clock that resuming_work measures 30 s against.
  c->last_received = c->present;
  if (c->quiet) return;
  printf("transfer to room %u\n", t.room_id);
  fflush(stdout);
}

void on_transfer_denied(kestu_netclient* c, const uint8_t* payload, size_t length) {
  kestu_msg_transfer_denied d;
  if (!kestu_msg_read_transfer_denied(payload, length, &d)) return;
  c->stats.denied += 1;
  c->stats.denial_reason = d.reason;
}

// ---- Snapshot assembly ----------------------------------------------------------------------

bool begin_assembly(kestu_netclient* c, const kestu_msg_snapshot& s) {
  // Any assembly already under way is discarded before the new buffers are taken.
  kestu_net_drop_snapshot(c);
  // Room for at least one byte, so an empty total still gets a buffer to free.
  c->snapshot = static_cast<uint8_t*>(calloc(s.total_bytes > 0 ? s.total_bytes : 1, 1));
  c->chunk_held = static_cast<uint8_t*>(calloc(s.chunk_count, 1));
  // If either allocation fails both are freed and the chunk is ignored, as if never received.
  if (c->snapshot == nullptr || c->chunk_held == nullptr) {
    kestu_net_drop_snapshot(c);
    return false;
  }
  c->assembling = true;
  c->snapshot_id = s.snapshot_id;
  c->snapshot_total = s.total_bytes;
  c->snapshot_chunks = s.chunk_count;
  c->snapshot_leading = 0;
  return true;
}

void finish_assembly(kestu_netclient* c) {
  // The buffers are freed whether or not the restore worked; a failed restore ends the client.
  kestu_room* room = kestu_room_restore(c->snapshot, c->snapshot_total, c->workers);
  kestu_net_drop_snapshot(c);
  if (room == nullptr) {
    kestu_net_fail(c, KESTU_NET_TEXT_RESTORE);
    return;
  }
  kestu_room_destroy(c->room);
  c->room = room;
  c->stats.snapshots += 1;
  // Hashes of the previous room say nothing about the restored one.
  for (kestu_net_hash_entry& h : c->hashes) h = kestu_net_hash_entry{};
  c->server_hash_pending = false;
  c->state = KESTU_NET_RUNNING;
  c->next_input_tick = kestu_room_tick(room);
  // When not yet caught up, every tick known so far is backlog to step through before joining.
  if (!c->caught_up) c->backlog_end = c->newest;
}

void on_snapshot(kestu_netclient* c, const uint8_t* payload, size_t length) {
  if (c->state != KESTU_NET_SYNCING && c->state != KESTU_NET_RUNNING) return;
  kestu_msg_snapshot s;
  if (!kestu_msg_read_snapshot(payload, length, &s)) return;
  // A snapshot for a tick the running room has already reached is stale and ignored, unless one is
  // being assembled.
  if (c->state == KESTU_NET_RUNNING && !c->assembling && kestu_room_tick(c->room) >= s.snapshot_id) return;
  // A snapshot id other than the one being assembled starts over with the new one; the limits are
  // checked first so a refused announcement leaves the current assembly intact.
  if (!c->assembling || c->snapshot_id != s.snapshot_id) {
    if (s.chunk_count == 0 || s.chunk_count > KESTU_NET_MAX_CHUNKS) return;
    if (s.total_bytes > KESTU_NET_MAX_SNAPSHOT_BYTES) return;
    if (!begin_assembly(c, s)) return;
  } else if (s.chunk_count == 0 || s.chunk_count > KESTU_NET_MAX_CHUNKS) {
    return;
  }
  // The bounds are those the assembly began with: a later chunk that
  // announces more cannot reach past the buffers.
  uint64_t offset = uint64_t(s.chunk_index) * KESTU_SNAPSHOT_CHUNK_SIZE;
  // Duplicate, out-of-range or overlong chunks are not stored but are still acknowledged. The
  // leading count is the run of held chunks from index 0: with 0, 1 and 3 held it is 2, and it
  // jumps to 4 once chunk 2 arrives.
  if (s.chunk_index < c->snapshot_chunks && !c->chunk_held[s.chunk_index] &&
      offset + s.data_length <= c->snapshot_total) {
    if (s.data_length > 0) memcpy(c->snapshot + offset, s.data, s.data_length);
    c->chunk_held[s.chunk_index] = 1;
    while (c->snapshot_leading < c->snapshot_chunks && c->chunk_held[c->snapshot_leading]) {
      c->snapshot_leading += 1;
    }
  }
  // Every parsed chunk is answered with the leading count, so the server learns progress even from
  // repeats.
  Ack ack{c->snapshot_id, c->snapshot_leading};
  kestu_net_send(c, write_ack, &ack);
  if (c->snapshot_leading == c->snapshot_chunks) finish_assembly(c);
}

}  // namespace

// Freeing null does nothing, so this can be called when no snapshot is held.
void kestu_net_drop_snapshot(kestu_netclient* c) {
  free(c->snapshot);
  free(c->chunk_held);
  c->snapshot = nullptr;
  c->chunk_held = nullptr;
  c->assembling = false;
  c->snapshot_total = 0;
  c->snapshot_chunks = 0;
  c->snapshot_leading = 0;
}

// With a login configured the session goes back through LOGIN rather than HELLO.
void kestu_net_start_over(kestu_netclient* c) {
  leave_room(c);
  enter_connecting(c);
  if (c->login_kind != 0) c->state = KESTU_NET_LOGGING_IN;
  // A retried login must not create the character a second time.
  c->login_flags &= uint8_t(~KESTU_LOGIN_CREATE);
  c->stats.start_overs += 1;
  c->transfer_token = 0;
  // Clearing the login start gives the retried login a fresh 10 s time-out.
  c->login_start.clear();
  c->last_received = c->present;
}

// Only syncing and running watch for silence, and never before anything was heard; more than 3 s
// without a packet resumes with the token held, or starts over without one.
void kestu_net_check_silence(kestu_netclient* c) {
  if (c->state != KESTU_NET_SYNCING && c->state != KESTU_NET_RUNNING) return;
  if (c->last_received == 0 || c->present - c->last_received <= KESTU_NET_SILENCE_MS) return;
  if (c->token != 0) {
    c->state = KESTU_NET_RESUMING;
    c->last_sent.clear();
    kestu_net_drop_snapshot(c);
  } else {
    kestu_net_start_over(c);
  }
}

// The running state's work is not done here; states without a case do nothing.
void kestu_net_session_work(kestu_netclient* c) {
  switch (c->state) {
    case KESTU_NET_CONNECTING:
      connecting_work(c);
      break;
    case KESTU_NET_LOGGING_IN:
      logging_in_work(c);
      break;
    case KESTU_NET_SYNCING:
      kestu_net_ping_work(c);
      break;
    case KESTU_NET_RESUMING:
      resuming_work(c);
      break;
    default:
      break;
  }
}

// A packet that does not open is dropped whole; unknown message types are skipped and the rest
// still handled.
void kestu_net_handle_packet(kestu_netclient* c, const uint8_t* bytes, size_t length) {
  kestu_packet_reader reader;
  if (!kestu_packet_open(&reader, bytes, length)) return;
  uint8_t type;
  const uint8_t* payload;
  size_t n;
  // Failed is terminal: whatever follows in the packet is not acted on.
  while (c->state != KESTU_NET_FAILED && kestu_packet_next(&reader, &type, &payload, &n)) {
    switch (type) {
      case KESTU_MSG_WELCOME:
        on_welcome(c, payload, n);
        break;
      case KESTU_MSG_REFUSE:
        on_refuse(c, payload, n);
        break;
      case KESTU_MSG_LOGIN_RESULT:
        on_login_result(c, payload, n);
        break;
      case KESTU_MSG_KICK:
        on_kick(c, payload, n);
        break;
      case KESTU_MSG_TRANSFER:
        on_transfer(c, payload, n);
        break;
      case KESTU_MSG_TRANSFER_DENIED:
        on_transfer_denied(c, payload, n);
        break;
      case KESTU_MSG_SNAPSHOT:
        on_snapshot(c, payload, n);
        break;
      case KESTU_MSG_RECORDS:
        kestu_net_on_records(c, payload, n);
        break;
      case KESTU_MSG_HASH:
        kestu_net_on_hash(c, payload, n);
        break;
      case KESTU_MSG_PONG:
        kestu_net_on_pong(c, payload, n);
        break;
      case KESTU_MSG_STATUS:
        kestu_net_on_status(c, payload, n);
        break;
      case KESTU_MSG_OTHERS:
        kestu_net_on_others(c, payload, n);
        break;
      case KESTU_MSG_EVENT:
        kestu_net_on_event(c, payload, n);
        break;
      case KESTU_MSG_NAMES:
        kestu_net_on_names(c, payload, n);
        break;
      default:
        break;
    }
  }
}
