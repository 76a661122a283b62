// The thin client's session: states, what it sends in each, the messages it
// answers, and its statistics.
#include "tools/loadbot/thinclient.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/foundation/determinism.h"
#include "game/foundation/record.h"
#include "game/foundation/version.h"
#include "net/client_timing.h"
#include "net/keys.h"
#include "net/messages.h"
#include "net/packet.h"
#include "net/recpack.h"
#include "net/secure.h"
#include "platform/platform.h"
#include "tools/loadbot/output.h"

const char* const TC_STATE_NAMES[7] = {"connecting", "syncing", "ready", "playing", "resuming", "failed", "login"};

namespace {

constexpr uint32_t kMaxChunks = 8192;
// Only the newest inputs one message carries are ever sent, so no more are kept.
constexpr int kQueueSize = KESTU_INPUTS_PER_MESSAGE;

// The client's clocks, in ms. Each is read through its due time below, by the
// update that acts on it and by the next deadline alike, so the two agree.
constexpr int64_t kHelloResendMs = 200;     // HELLO again after more than this
constexpr int64_t kLoginResendMs = 300;     // LOGIN again after more than this
constexpr int64_t kResumeResendMs = 300;    // RESUME again after more than this
constexpr int64_t kJoinResendMs = 500;      // JOIN again after more than this
constexpr int64_t kPingEveryMs = 500;       // PING when this much has passed (the net client's "more than 499")
constexpr int64_t kInputsEveryMs = 16;      // an input step when this much has passed
constexpr int64_t kSilenceMs = 3000;        // more than this without a datagram: resume or restart
constexpr int64_t kOutageMs = 1000;         // more than this without a datagram: a PING sent before measured it
constexpr int64_t kGiveUpMs = 20000;        // more than this unanswered: HELLO or LOGIN fails
constexpr int64_t kResumeGiveUpMs = 30000;  // more than this without a datagram while resuming: restart

// The input stream's own numbers. Its clocks are the net client's
// (net/client_timing.h); these count differently from the net client's and
// give the same datagrams.
// A changed input goes out in this many input steps running, its own send
// included: the net client's one send and its two repeats.
constexpr int kChangedInputSends = 3;
// The lead rises only from at most this, so it never passes 12 ticks, the net
// client's largest lead.
constexpr int32_t kLeadRaisedFromAtMost = 11;
// The next input tick trails the target by at most this many ticks: a client
// far behind queues from there, as the net client with its 32-entry queue does,
// not every tick it missed.
constexpr uint64_t kInputTrailTicks = 32;

// What the next update does with the socket when no readiness is known: up to
// 256 datagrams, until one read finds none. Otherwise the update reads as many
// as the readiness report allows, in one read, or none.
constexpr int kReadUntilEmpty = -1;

}  // namespace

// What a datagram and an update touch comes first, the statistics right
// after, the ring, the inputs and the names last: one thread holds thousands
// of these, and each datagram finds its client out of cache.
struct kestu_thinclient {
  kestu_udp udp;  // first, so that the handle can be polled
  kestu_addr server{};
  uint32_t state = KESTU_TC_CONNECTING;
  const char* message = nullptr;
  uint64_t session_token = 0;
  uint64_t nonce = 0;
  uint64_t transfer_token = 0;
  uint32_t player = 0;
  uint32_t room = 0;
  uint32_t login_room = 0;

  int64_t attempt_start = 0, login_start = 0, last_send = 0, last_receive = 0, last_progress = 0;
  int64_t last_ping = 0, last_join = 0, last_nack = 0, gap_start = 0, last_input_run = 0;
  float rtt = 0;
  int64_t outage_end = 0;  // when the server was heard again after an outage
  bool joined = false;
  bool send_warned = false;
  bool elsewhere = false;       // this login was answered "still logged in elsewhere"
  int reads = kReadUntilEmpty;  // or the most datagrams the reported socket's one read takes

  uint64_t newest = 0;
  // From a completed snapshot on, next_tick is the first record tick not yet
  // held contiguously; tick 0 is a tick like any other.
  bool counting = false;
  uint64_t next_tick = 0;
  kestu_thinclient_stats stats{};
  uint64_t ring[256] = {};
  uint64_t first_join_tick = 0;

  uint64_t snapshot_id = 0;
  uint32_t chunk_count = 0;
  uint32_t chunks_held = 0;
  bool snapshot_active = false;
  uint8_t* chunk_flags = nullptr;

  uint8_t input[3] = {};
  kestu_msg_input queue[kQueueSize] = {};
  int queue_count = 0;
  uint64_t next_input_tick = 0;
  uint8_t last_sent[3] = {};
  bool sent_once = false;
  int repeat = 0;
  int64_t last_inputs_sent = 0;

  int32_t input_lead = 0;
  uint32_t late_count = 0;
  int64_t last_rise = 0, last_lead_change = 0;

  char name[17] = {};
  char device[65] = {};
};

namespace {

// A clock that acts after more than `ms` has passed since `since`, and one that
// acts once `ms` has passed: the first time each acts.
int64_t more_than(int64_t since, int64_t ms) { return since + ms + 1; }
int64_t once_passed(int64_t since, int64_t ms) { return since + ms; }

// The first input step of a session comes at once.
int64_t inputs_due(const kestu_thinclient* c) {
  return c->last_input_run == 0 ? INT64_MIN : once_passed(c->last_input_run, kInputsEveryMs);
}

bool hears_silence(const kestu_thinclient* c) {
  return (c->state == KESTU_TC_SYNCING || c->state == KESTU_TC_READY || c->state == KESTU_TC_PLAYING) &&
         c->last_receive != 0;
}

// Starts fetching every cache line of [from, from + bytes).
void prefetch_lines(const void* from, size_t bytes) {
  const auto* first = static_cast<const char*>(from);
  __builtin_prefetch(first);
  for (size_t at = 64 - (reinterpret_cast<uintptr_t>(from) & 63); at < bytes; at += 64) __builtin_prefetch(first + at);
}

void fail(kestu_thinclient* c, const char* message) {
  c->state = KESTU_TC_FAILED;
  c->message = message;
}

void send_packet(kestu_thinclient* c, const kestu_packet& packet) {
  long sent = kestu_udp_send(&c->udp, &c->server, packet.buffer, packet.length);
  if (sent > 0) {
    c->stats.packets_out++;
    c->stats.bytes_out += packet.length;
    return;
  }
  if (c->send_warned) return;
  c->send_warned = true;
  char address[96];
  kestu_addr_format(&c->server, address, sizeof(address));
  loadbot::output_warning("send to %s failed: %s\n", address, plat_socket_last_error_text());
}

// One message in a packet of its own; one that does not fit is not sent.
template <typename Add>
void send_simple(kestu_thinclient* c, int64_t now, Add add) {
  uint8_t buffer[KESTU_PACKET_MAX_SIZE];
  kestu_packet packet;
  kestu_packet_begin(&packet, buffer, sizeof(buffer), c->session_token);
  if (!add(&packet)) return;
  send_packet(c, packet);
  c->last_send = now;
}

void drop_snapshot(kestu_thinclient* c) {
  free(c->chunk_flags);
  c->chunk_flags = nullptr;
  c->snapshot_active = false;
}

// The session as a new connection finds it: kept are the nonce, the rooms,
// the name and the statistics.
void reset_session(kestu_thinclient* c, int64_t now) {
  drop_snapshot(c);
  c->session_token = 0;
  c->newest = 0;
  c->counting = false;
  c->next_tick = 0;
  c->rtt = 0;
  c->input_lead = 0;
  c->late_count = 0;
  c->queue_count = 0;
  c->next_input_tick = 0;
  c->sent_once = false;
  c->repeat = 0;
  c->joined = false;
  c->first_join_tick = 0;
  c->gap_start = 0;
  c->stats.join_ms = 0;
  c->login_start = 0;
  c->elsewhere = false;
  c->attempt_start = 0;
  c->last_send = 0;
  c->last_receive = now;
}

void restart(kestu_thinclient* c, int64_t now) {
  c->nonce += 2;
  c->stats.reconnects++;
  c->transfer_token = 0;
  reset_session(c, now);
  c->state = c->name[0] != 0 ? KESTU_TC_LOGIN : KESTU_TC_CONNECTING;
}

void send_ping(kestu_thinclient* c, int64_t now) {
  if (now < once_passed(c->last_ping, kPingEveryMs)) return;
  c->last_ping = now;
  send_simple(c, now,
              [&](kestu_packet* p) { return kestu_packet_add_ping(p, uint64_t(now), kestu_ping_round_trip(c->rtt)); });
}

void send_inputs(kestu_thinclient* c, int64_t now) {
  if (now < inputs_due(c)) return;
  c->last_input_run = now;
  // A round trip from a forged echo can be any float: beyond any real one it counts as none.
  float half = c->rtt / 2;
  int64_t d = (half > -1e12f && half < 1e12f ? int64_t(half) : 0) + (now - c->last_progress);
  uint64_t catch_up = d > 0 ? uint64_t(d * 60 / 1000) : 0;
  uint64_t target = c->newest + uint64_t(c->input_lead) + 2 + catch_up;
  if (c->next_input_tick < c->newest) c->next_input_tick = c->newest;
  if (c->next_input_tick + kInputTrailTicks < target) c->next_input_tick = target - kInputTrailTicks;
  for (; c->next_input_tick <= target; ++c->next_input_tick) {
    if (c->queue_count == kQueueSize) {
      memmove(c->queue, c->queue + 1, sizeof(kestu_msg_input) * (kQueueSize - 1));
      c->queue_count--;
    }
    c->queue[c->queue_count++] =
        kestu_msg_input{c->next_input_tick, c->input[0], int8_t(c->input[1]), int8_t(c->input[2])};
  }
  if (c->queue_count == 0) return;
  if (!c->sent_once || memcmp(c->input, c->last_sent, 3) != 0) {
    memcpy(c->last_sent, c->input, 3);
    c->sent_once = true;
    c->repeat = kChangedInputSends;
  }
  bool due = c->repeat > 0 || now - c->last_inputs_sent > KESTU_INPUT_REPEAT_MS;
  if (!due) return;
  if (c->repeat > 0) c->repeat--;
  c->last_inputs_sent = now;
  send_simple(c, now, [&](kestu_packet* p) { return kestu_packet_add_inputs(p, c->queue, c->queue_count); });
}

void count_joined(kestu_thinclient* c, int64_t now) {
  c->joined = true;
  if (c->state == KESTU_TC_READY) c->state = KESTU_TC_PLAYING;
  if (c->stats.join_ms == 0) c->stats.join_ms = uint64_t(now - c->attempt_start);
}

void raise_newest(kestu_thinclient* c, uint64_t tick, int64_t now) {
  if (tick <= c->newest) return;
  c->newest = tick;
  c->last_progress = now;
}

// The thin client keeps no inputs: a skim takes the ticks and events alone,
// the same records a full read would, without building each record whole.
void on_records(kestu_thinclient* c, const uint8_t* payload, size_t length, int64_t now) {
  kestu_recpack_skimmer reader;
  kestu_recpack_skim_open(&reader, payload, length);
  kestu_recpack_skimmed record;
  while (kestu_recpack_skim_next(&reader, &record)) {
    c->stats.records++;
    raise_newest(c, record.tick, now);
    if (c->counting) {
      c->ring[record.tick % 256] = record.tick;
      while (c->ring[c->next_tick % 256] == c->next_tick) c->next_tick++;
    }
    if (!c->joined) {
      for (int e = 0; e < record.event_count; ++e) {
        if (record.events[e].kind == KESTU_EVENT_JOIN && uint32_t(record.events[e].value[0]) == c->player) {
          count_joined(c, now);
          break;
        }
      }
    }
  }
  if (!c->counting || c->next_tick >= c->newest) {
    c->gap_start = 0;
    return;
  }
  if (c->gap_start == 0) {
    c->gap_start = now;
    return;
  }
  uint64_t gap = c->newest - c->next_tick;
  if (gap <= 200) {
    if (now - c->gap_start > 100 && now - c->last_nack > 100) {
      uint64_t first = c->next_tick;
      uint64_t last = c->newest - 1 < first + 127 ? c->newest - 1 : first + 127;
      c->last_nack = now;
      c->stats.nacks++;
      send_simple(c, now, [&](kestu_packet* p) { return kestu_packet_add_nack(p, first, last); });
    }
    return;
  }
  if (c->state == KESTU_TC_READY && c->first_join_tick != 0 && c->first_join_tick + 2 < c->newest) {
    count_joined(c, now);
    c->stats.gap_joins++;
  }
  c->stats.gap_skips++;
  c->next_tick = c->newest;
  c->gap_start = 0;
}

void on_snapshot(kestu_thinclient* c, const uint8_t* payload, size_t length, int64_t now) {
  if (c->state == KESTU_TC_CONNECTING) return;
  kestu_msg_snapshot s;
  if (!kestu_msg_read_snapshot(payload, length, &s)) return;
  if (s.chunk_count == 0 || s.chunk_count > kMaxChunks) return;
  if (c->state == KESTU_TC_PLAYING && !c->snapshot_active && s.snapshot_id <= c->newest) return;
  if (!c->snapshot_active || s.snapshot_id != c->snapshot_id) {
    drop_snapshot(c);
    c->chunk_flags = static_cast<uint8_t*>(calloc(s.chunk_count, 1));
    if (c->chunk_flags == nullptr) return;
    c->snapshot_active = true;
    c->snapshot_id = s.snapshot_id;
    c->chunk_count = s.chunk_count;
    c->chunks_held = 0;
    c->stats.snapshot_bytes += s.total_bytes;
  }
  // The count the snapshot began with bounds the flags, whatever a later chunk says.
  if (s.chunk_index < c->chunk_count) {
    c->chunk_flags[s.chunk_index] = 1;
    while (c->chunks_held < c->chunk_count && c->chunk_flags[c->chunks_held] != 0) c->chunks_held++;
  }
  uint64_t id = c->snapshot_id;
  uint32_t held = c->chunks_held;
  send_simple(c, now, [&](kestu_packet* p) { return kestu_packet_add_snapshot_ack(p, id, held); });
  if (c->chunks_held < c->chunk_count) return;
  drop_snapshot(c);
  c->stats.snapshots++;
  if (id > c->newest) c->newest = id;
  c->next_input_tick = c->newest;
  // No tick is all ones, so a cleared ring holds none, tick 0 included.
  memset(c->ring, 0xff, sizeof(c->ring));
  // Records run from the snapshot's own tick: the first one needed may carry the join.
  c->counting = true;
  c->next_tick = id;
  c->first_join_tick = 0;
  c->last_join = 0;
  c->last_nack = 0;
  c->gap_start = 0;
  c->state = c->joined ? KESTU_TC_PLAYING : KESTU_TC_READY;
}

void on_pong(kestu_thinclient* c, const uint8_t* payload, size_t length, int64_t now) {
  kestu_msg_pong pong;
  if (!kestu_msg_read_pong(payload, length, &pong)) return;
  // A PING that waited out an outage measures the outage.
  if (int64_t(pong.client_time_ms) >= c->outage_end) {
    float sample = float(double(now) - double(pong.client_time_ms));
    c->rtt = c->rtt == 0 ? sample : 0.2f * sample + 0.8f * c->rtt;
  }
  raise_newest(c, pong.server_tick, now);
  if (!pong.has_late_inputs) return;
  if (pong.late_inputs > c->late_count) {
    c->stats.late_inputs += pong.late_inputs - c->late_count;
    c->late_count = pong.late_inputs;
    c->last_rise = now;
    if (now - c->last_lead_change > KESTU_LEAD_RAISE_MS && c->input_lead <= kLeadRaisedFromAtMost) {
      c->input_lead++;
      c->last_lead_change = now;
    }
  } else if (c->input_lead > 0 && now - c->last_rise > KESTU_LEAD_QUIET_MS &&
             now - c->last_lead_change > KESTU_LEAD_QUIET_MS) {
    c->input_lead--;
    c->last_lead_change = now;
  }
}

void on_welcome(kestu_thinclient* c, uint64_t packet_token, const uint8_t* payload, size_t length, int64_t now) {
  if (c->state != KESTU_TC_CONNECTING && c->state != KESTU_TC_RESUMING) return;
  if (c->state == KESTU_TC_RESUMING && packet_token != c->session_token) return;
  kestu_msg_welcome w;
  if (!kestu_msg_read_welcome(payload, length, &w)) return;
  if (w.protocol_version != KESTU_PROTOCOL_VERSION || w.sim_version != KESTU_SIM_VERSION) {
    fail(c, "version mismatch in WELCOME");
    return;
  }
  c->session_token = w.token;
  c->player = w.player_id;
  raise_newest(c, w.server_tick, now);
  if (w.has_room_index) {
    c->stats.room_index = w.room_index;
    c->stats.room_count = w.room_count;
  }
  c->transfer_token = 0;
  c->last_progress = now;
  if (c->state == KESTU_TC_RESUMING) {
    c->stats.resumes++;
    c->state = c->joined ? KESTU_TC_PLAYING : KESTU_TC_SYNCING;
  } else {
    c->state = KESTU_TC_SYNCING;
  }
}

void on_refuse(kestu_thinclient* c, const uint8_t* payload, size_t length, int64_t now) {
  uint8_t reason;
  if (!kestu_msg_read_refuse(payload, length, &reason)) return;
  if (reason == 4) {
    if (c->state == KESTU_TC_RESUMING) restart(c, now);
    return;
  }
  if (reason == 5 && c->state == KESTU_TC_CONNECTING && c->name[0] != 0) {
    restart(c, now);  // a client with a name logs in and comes back
    return;
  }
  fail(c, kestu_refuse_text(reason));
}

void on_kick(kestu_thinclient* c, const uint8_t* payload, size_t length) {
  bool has_reason;
  uint8_t reason;
  kestu_msg_read_kick(payload, length, &has_reason, &reason);
  c->stats.kicks++;
  c->stats.kick_reason = reason;
  if (has_reason && reason == 1) {
    fail(c, "kicked: too slow to keep up");
  } else if (has_reason && reason == 2) {
    fail(c, "kicked: server shutdown");
  } else {
    fail(c, "kicked");
  }
}

void on_transfer(kestu_thinclient* c, const uint8_t* payload, size_t length, int64_t now) {
  if (c->transfer_token != 0) return;
  kestu_msg_transfer t;
  if (!kestu_msg_read_transfer(payload, length, &t)) return;
  c->room = t.room_id;
  c->transfer_token = t.transfer_token;
  c->nonce += 2;
  c->stats.transfers++;
  reset_session(c, now);
  c->state = KESTU_TC_CONNECTING;
}

void on_login_result(kestu_thinclient* c, const uint8_t* payload, size_t length) {
  if (c->state != KESTU_TC_LOGIN) return;
  kestu_msg_login_result r;
  if (!kestu_msg_read_login_result(payload, length, &r) || r.nonce != c->nonce) return;
  if (r.code == 1) {
    c->elsewhere = true;  // LOGIN goes on; the time-out then says why
    c->stats.refusal = kestu_login_result_text(r.code);
    return;
  }
  if (r.code != 0) {
    fail(c, kestu_login_result_text(r.code));
    return;
  }
  c->stats.refusal = nullptr;
  if (!r.has_details) return;
  c->transfer_token = r.transfer_token;
  c->room = r.room_id;
  c->nonce += 2;
  c->state = KESTU_TC_CONNECTING;
  c->last_send = 0;
}

void handle(kestu_thinclient* c, uint64_t token, uint8_t type, const uint8_t* payload, size_t length, int64_t now) {
  switch (type) {
    case KESTU_MSG_WELCOME:
      on_welcome(c, token, payload, length, now);
      break;
    case KESTU_MSG_REFUSE:
      on_refuse(c, payload, length, now);
      break;
    case KESTU_MSG_RECORDS:
      on_records(c, payload, length, now);
      break;
    case KESTU_MSG_HASH:
      if (length >= 16 && (c->state == KESTU_TC_READY || c->state == KESTU_TC_PLAYING ||
                           c->state == KESTU_TC_RESUMING || c->state == KESTU_TC_LOGIN)) {
        c->stats.hash_echoes++;
        send_simple(c, now, [&](kestu_packet* p) { return kestu_packet_add(p, KESTU_MSG_HASH_REPORT, payload, 16); });
      }
      break;
    case KESTU_MSG_SNAPSHOT:
      on_snapshot(c, payload, length, now);
      break;
    case KESTU_MSG_PONG:
      on_pong(c, payload, length, now);
      break;
    case KESTU_MSG_KICK:
      on_kick(c, payload, length);
      break;
    case KESTU_MSG_TRANSFER:
      on_transfer(c, payload, length, now);
      break;
    case KESTU_MSG_TRANSFER_DENIED: {
      kestu_msg_transfer_denied d;
      if (kestu_msg_read_transfer_denied(payload, length, &d)) {
        c->stats.transfers_denied++;
        c->stats.denied_reason = d.reason;
      }
      break;
    }
    case KESTU_MSG_LOGIN_RESULT:
      on_login_result(c, payload, length);
      break;
    default:
      break;
  }
}

// Datagrams one read takes, kept for every client of the thread: one read at
// a time, each handled before the next read.
kestu_udp_burst& burst_scratch() {
  thread_local std::unique_ptr<kestu_udp_burst> burst = std::make_unique<kestu_udp_burst>();
  // The analyser takes the thread's own scratch, freed only as the thread ends, for freed memory.
  return *burst;  // NOLINT(clang-analyzer-cplusplus.NewDelete)
}

// The emulator is pumped first: it takes from the socket what the readiness
// allows, and what falls due in its queue is read from memory. Without it, a
// socket reported readable is read once, for as many datagrams as the report
// allows.
void receive(kestu_thinclient* c, int64_t now) {
  const int reads = c->reads;
  c->reads = kReadUntilEmpty;
  const bool emulated = c->udp.emulator != nullptr;
  if (emulated) kestu_udp_pump_reads(&c->udp, now, reads == kReadUntilEmpty ? KESTU_UDP_RECV_BURST : reads);
  uint8_t buffer[KESTU_UDP_RECV_BUFFER];
  kestu_addr from;
  if (!emulated && reads != kReadUntilEmpty) {
    if (reads == 0) return;
    kestu_udp_burst& burst = burst_scratch();
    if (kestu_udp_recv_burst(&c->udp, &burst, reads) <= 0) return;
    for (long n; (n = kestu_udp_burst_next(&c->udp, &burst, &from, buffer, sizeof(buffer))) >= 0;) {
      if (n > 0) kestu_thinclient_handle_packet(c, buffer, size_t(n), now);
      if (c->state == KESTU_TC_FAILED) return;
    }
    return;
  }
  for (int i = 0; i < KESTU_UDP_RECV_BURST; ++i) {
    long n = kestu_udp_recv(&c->udp, &from, buffer, sizeof(buffer));
    if (n <= 0) return;
    kestu_thinclient_handle_packet(c, buffer, size_t(n), now);
    if (c->state == KESTU_TC_FAILED) return;
  }
}

void send_hello(kestu_thinclient* c, int64_t now) {
  c->session_token = 0;
  kestu_msg_hello hello{};
  hello.nonce = c->nonce;
  hello.room_id = c->room;
  hello.device = c->device;
  hello.device_length = strlen(c->device);
  hello.has_transfer_token = c->transfer_token != 0;
  hello.transfer_token = c->transfer_token;
  send_simple(c, now, [&](kestu_packet* p) { return kestu_packet_add_hello(p, &hello); });
}

void send_login(kestu_thinclient* c, int64_t now) {
  c->session_token = 0;
  kestu_msg_login login{};
  login.nonce = c->nonce;
  login.kind = 1;
  login.flags = 2;
  login.credential = reinterpret_cast<const uint8_t*>(c->name);
  login.credential_length = strlen(c->name);
  login.room_id = c->login_room;
  send_simple(c, now, [&](kestu_packet* p) { return kestu_packet_add_login(p, &login); });
}

void send_by_state(kestu_thinclient* c, int64_t now) {
  switch (c->state) {
    case KESTU_TC_CONNECTING:
      if (c->attempt_start == 0) c->attempt_start = now;
      if (now >= more_than(c->last_send, kHelloResendMs)) send_hello(c, now);
      if (now >= more_than(c->attempt_start, kGiveUpMs)) fail(c, "no answer to HELLO for 20 s");
      break;
    case KESTU_TC_LOGIN:
      if (c->attempt_start == 0) c->attempt_start = now;
      if (c->login_start == 0) c->login_start = now;
      if (now >= more_than(c->last_send, kLoginResendMs)) send_login(c, now);
      if (now >= more_than(c->login_start, kGiveUpMs)) {
        fail(c, c->elsewhere ? kestu_login_result_text(1) : "no answer to the login for 20 s");
      }
      break;
    case KESTU_TC_SYNCING:
      send_ping(c, now);
      break;
    case KESTU_TC_READY:
      if (now >= more_than(c->last_join, kJoinResendMs)) {
        if (c->first_join_tick == 0) c->first_join_tick = c->newest;
        c->last_join = now;
        uint64_t tick = c->newest;
        send_simple(c, now, [&](kestu_packet* p) { return kestu_packet_add_join(p, tick); });
      }
      [[fallthrough]];
    case KESTU_TC_PLAYING:
      send_inputs(c, now);
      send_ping(c, now);
      break;
    case KESTU_TC_RESUMING:
      if (now >= more_than(c->last_send, kResumeResendMs)) {
        uint64_t tick = c->newest;
        send_simple(c, now,
                    [&](kestu_packet* p) { return kestu_packet_add_resume(p, tick, c->device, strlen(c->device)); });
      }
      if (now >= more_than(c->last_receive, kResumeGiveUpMs)) {
        restart(c, now);
      }
      break;
    default:
      break;
  }
}

// The earliest time at which send_by_state or the silence rule acts, the input
// step counted input_slack later: a clock of a start not yet taken (0) is due
// at once.
int64_t state_deadline(const kestu_thinclient* c, int64_t input_slack) {
  int64_t due = INT64_MAX;
  auto clock = [&](int64_t at) { due = at < due ? at : due; };
  if (hears_silence(c)) clock(more_than(c->last_receive, kSilenceMs));
  switch (c->state) {
    case KESTU_TC_CONNECTING:
      if (c->attempt_start == 0) return INT64_MIN;
      clock(more_than(c->last_send, kHelloResendMs));
      clock(more_than(c->attempt_start, kGiveUpMs));
      break;
    case KESTU_TC_LOGIN:
      if (c->attempt_start == 0 || c->login_start == 0) return INT64_MIN;
      clock(more_than(c->last_send, kLoginResendMs));
      clock(more_than(c->login_start, kGiveUpMs));
      break;
    case KESTU_TC_SYNCING:
      clock(once_passed(c->last_ping, kPingEveryMs));
      break;
    case KESTU_TC_READY:
      clock(more_than(c->last_join, kJoinResendMs));
      [[fallthrough]];
    case KESTU_TC_PLAYING: {
      const int64_t inputs = inputs_due(c);
      clock(inputs == INT64_MIN ? inputs : inputs + input_slack);
      clock(once_passed(c->last_ping, kPingEveryMs));
      break;
    }
    case KESTU_TC_RESUMING:
      clock(more_than(c->last_send, kResumeResendMs));
      clock(more_than(c->last_receive, kResumeGiveUpMs));
      break;
    default:
      break;
  }
  return due;
}

void refresh_stats(kestu_thinclient* c) {
  c->stats.state = c->state;
  c->stats.player = c->player;
  c->stats.newest_tick = c->newest;
  c->stats.rtt = c->rtt;
  c->stats.message = c->message;
}

}  // namespace

kestu_thinclient* kestu_thinclient_create(const char* host, uint16_t port, uint32_t room, const char* device,
                                          uint64_t seed) {
  auto* c = new kestu_thinclient();
  c->room = room;
  c->login_room = room;
  snprintf(c->device, sizeof(c->device), "%s", device != nullptr ? device : "");
  uint64_t rng;
  kestu_rng_seed(&rng, 12345 + seed * 0x9E3779B97F4A7C15ull);
  uint64_t high = kestu_rng_u32(&rng);
  uint64_t low = kestu_rng_u32(&rng);
  c->nonce = (high << 32 | low) | 1;
  uint8_t key[32];
  kestu_server_key(host, port, key);
  if (!kestu_udp_open(&c->udp, 0) || !kestu_addr_resolve(&c->server, host, port) ||
      kestu_udp_secure_client(&c->udp, key) == nullptr) {
    fail(c, "cannot open socket or resolve host");
  }
  refresh_stats(c);
  return c;
}

void kestu_thinclient_destroy(kestu_thinclient* c) {
  if (c == nullptr) return;
  drop_snapshot(c);
  kestu_udp_close(&c->udp);
  delete c;
}

kestu_udp* kestu_thinclient_udp(kestu_thinclient* c) { return &c->udp; }

void kestu_thinclient_set_impairment(kestu_thinclient* c, const kestu_impairment* parameters, int64_t now_ms) {
  kestu_udp_set_impairment(&c->udp, parameters, now_ms);
}

void kestu_thinclient_set_login(kestu_thinclient* c, const char* name) {
  if (c->state == KESTU_TC_FAILED || name == nullptr || !kestu_name_valid(name)) return;
  snprintf(c->name, sizeof(c->name), "%s", name);
  if (c->state == KESTU_TC_CONNECTING) c->state = KESTU_TC_LOGIN;
  refresh_stats(c);
}

void kestu_thinclient_set_input(kestu_thinclient* c, uint8_t buttons, int8_t stick_x, int8_t stick_y) {
  c->input[0] = buttons;
  c->input[1] = uint8_t(stick_x);
  c->input[2] = uint8_t(stick_y);
}

void kestu_thinclient_update(kestu_thinclient* c, int64_t now) {
  if (c->state == KESTU_TC_FAILED) return;
  receive(c, now);
  if (c->state != KESTU_TC_FAILED && hears_silence(c) && now >= more_than(c->last_receive, kSilenceMs)) {
    if (c->session_token != 0) {
      c->state = KESTU_TC_RESUMING;
      c->last_send = 0;
      drop_snapshot(c);
    } else {
      restart(c, now);
    }
  }
  if (c->state != KESTU_TC_FAILED) send_by_state(c, now);
  refresh_stats(c);
}

void kestu_thinclient_take(kestu_thinclient* c, kestu_addr* from, const uint8_t* datagram, size_t length, int64_t now) {
  if (c->state == KESTU_TC_FAILED) return;
  uint8_t buffer[KESTU_UDP_RECV_BUFFER];
  long n = kestu_udp_take(&c->udp, now, from, datagram, length, buffer, sizeof(buffer));
  if (n > 0) kestu_thinclient_handle_packet(c, buffer, size_t(n), now);
}

void kestu_thinclient_prefetch(const kestu_thinclient* c) { prefetch_lines(c, offsetof(kestu_thinclient, ring)); }

void kestu_thinclient_prefetch_linked(const kestu_thinclient* c) {
  kestu_udp_prefetch(&c->udp);
  __builtin_prefetch(&c->ring[c->next_tick % 256]);
  // The input fields the update after the datagrams reads.
  prefetch_lines(c->input, offsetof(kestu_thinclient, name) - offsetof(kestu_thinclient, input));
}

void kestu_thinclient_set_readable(kestu_thinclient* c, int most) {
  c->reads = most <= 0 ? 0 : most < KESTU_UDP_BURST ? most : KESTU_UDP_BURST;
}

int64_t kestu_thinclient_next_deadline(const kestu_thinclient* c, int64_t input_slack_ms) {
  if (c->state == KESTU_TC_FAILED) return INT64_MAX;
  int64_t state = state_deadline(c, input_slack_ms > 0 ? input_slack_ms : 0);
  int64_t emulated = kestu_udp_next_due(&c->udp);
  return state < emulated ? state : emulated;
}

void kestu_thinclient_request_transfer(kestu_thinclient* c, uint32_t room) {
  if (c->state != KESTU_TC_PLAYING || c->session_token == 0) return;
  send_simple(c, c->last_send, [&](kestu_packet* p) { return kestu_packet_add_transfer_request(p, room); });
}

void kestu_thinclient_bye(kestu_thinclient* c) {
  if (c->session_token == 0 || c->state == KESTU_TC_FAILED) return;
  send_simple(c, c->last_send, [&](kestu_packet* p) { return kestu_packet_add_bye(p); });
}

void kestu_thinclient_stats_get(kestu_thinclient_stats* out, const kestu_thinclient* c) { *out = c->stats; }

const kestu_thinclient_stats* kestu_thinclient_stats_view(const kestu_thinclient* c) { return &c->stats; }

void kestu_thinclient_handle_packet(kestu_thinclient* c, const uint8_t* bytes, size_t n, int64_t now) {
  c->stats.packets_in++;
  c->stats.bytes_in += n;
  if (c->stats.last_heard_ms != 0 && now - c->stats.last_heard_ms > kOutageMs) c->outage_end = now;
  c->stats.last_heard_ms = now;
  c->last_receive = now;
  kestu_packet_reader reader;
  if (kestu_packet_open(&reader, bytes, n)) {
    uint8_t type;
    const uint8_t* payload;
    size_t length;
    while (c->state != KESTU_TC_FAILED && kestu_packet_next(&reader, &type, &payload, &length)) {
      handle(c, reader.token, type, payload, length, now);
    }
  }
  // A failure shows at once: a failed client's updates refresh nothing.
  refresh_stats(c);
}
