// The net client's player input, round trip and actions: the input queue sent
// ahead of the server's estimated tick by the input lead, the lead that grows
// when the server reports late inputs and shrinks when it stops, PING and
// PONG, and the action queue that resends until STATUS echoes it.
#include <algorithm>
#include <cmath>

#include "game/room/room.h"
#include "net/client/netclient_internal.h"
#include "net/client_timing.h"

namespace {

// The clocks below are "more than" bounds over whole ms (`Clock::elapsed`), so
// 499 acts at 500 ms: PING twice a second, which the thin client writes as
// "at least 500".
constexpr int64_t kPingEveryMs = 499;
// An input pass at most once in any 16 ms: about one per 60 Hz tick.
constexpr int64_t kInputPassMs = 15;
constexpr int64_t kInputRepeatMs = KESTU_INPUT_REPEAT_MS;
// A changed input is what the server must not miss: after its own send it
// goes out in this many passes more, so one lost datagram does not lose it.
constexpr int kInputRepeats = 2;
constexpr int64_t kLeadRaiseMs = KESTU_LEAD_RAISE_MS;
constexpr int64_t kLeadQuietMs = KESTU_LEAD_QUIET_MS;
// The input lead stops at 12 ticks (200 ms ahead of the server): past that the
// player would feel the delay more than the late inputs.
constexpr int32_t kLeadMax = 12;
// An ACTION that STATUS has not echoed goes again after more than this, some
// seven times a second: a lost action is a lost press.
constexpr int64_t kActionResendMs = 149;

struct Ping {
  uint64_t time;
  uint32_t rtt;
};

int write_ping(kestu_packet* packet, const void* context) {
  const auto* p = static_cast<const Ping*>(context);
  return kestu_packet_add_ping(packet, p->time, p->rtt);
}

struct Inputs {
  kestu_msg_input entries[KESTU_INPUTS_PER_MESSAGE];
  int count;
};

int write_inputs(kestu_packet* packet, const void* context) {
  const auto* i = static_cast<const Inputs*>(context);
  return kestu_packet_add_inputs(packet, i->entries, i->count);
}

struct Action {
  uint8_t sequence, kind, value;
};

int write_action(kestu_packet* packet, const void* context) {
  const auto* a = static_cast<const Action*>(context);
  return kestu_packet_add_action(packet, a->sequence, a->kind, a->value);
}

void queue_input(kestu_netclient* c, uint64_t tick) {
  if (c->input_queue_length == KESTU_NET_INPUT_QUEUE) {
    std::copy(c->input_queue + 1, c->input_queue + KESTU_NET_INPUT_QUEUE, c->input_queue);
    c->input_queue_length -= 1;
  }
  c->input_queue[c->input_queue_length++] =
      kestu_net_queued_input{tick, c->input_player, c->input_buttons, c->input_stick_x, c->input_stick_y};
}

bool input_changed(const kestu_netclient* c) {
  return c->input_buttons != c->sent_buttons || c->input_stick_x != c->sent_stick_x ||
         c->input_stick_y != c->sent_stick_y;
}

void send_inputs(kestu_netclient* c) {
  Inputs m{};
  m.count = std::min(KESTU_INPUTS_PER_MESSAGE, c->input_queue_length);
  for (int i = 0; i < m.count; ++i) {
    const kestu_net_queued_input& q = c->input_queue[c->input_queue_length - m.count + i];
    m.entries[i] = kestu_msg_input{q.tick, q.buttons, q.stick_x, q.stick_y};
  }
  kestu_net_send(c, write_inputs, &m);
  c->inputs_sent_any = true;
  c->sent_buttons = c->input_buttons;
  c->sent_stick_x = c->input_stick_x;
  c->sent_stick_y = c->input_stick_y;
  c->last_inputs_ms = c->present;
}

void send_action_head(kestu_netclient* c) {
  Action a{c->action_sequence, c->action_kind[0], c->action_value[0]};
  kestu_net_send(c, write_action, &a);
  c->last_action_ms = c->present;
}

}  // namespace

void kestu_net_ping_work(kestu_netclient* c) {
  if (!c->last_ping.elapsed(c->present, kPingEveryMs)) return;
  Ping p{uint64_t(c->present), kestu_ping_round_trip(c->rtt)};
  kestu_net_send(c, write_ping, &p);
  c->last_ping.at(c->present);
}

void kestu_net_on_pong(kestu_netclient* c, const uint8_t* payload, size_t length) {
  kestu_msg_pong p;
  if (!kestu_msg_read_pong(payload, length, &p)) return;
  // A PING that waited out an outage measures the outage.
  if (int64_t(p.client_time_ms) >= c->outage_end_ms) {
    float sample = float(c->present - int64_t(p.client_time_ms));
    c->rtt = c->rtt == 0.0f ? sample : 0.8f * c->rtt + 0.2f * sample;
  }
  if (p.server_tick > c->newest) {
    c->newest = p.server_tick;
    c->newest_known_ms = c->present;
  }
  if (!p.has_late_inputs) return;
  if (p.late_inputs > c->last_late) {
    c->stats.late_reported += p.late_inputs - c->last_late;
    c->last_late = p.late_inputs;
    c->last_late_increase_ms = c->present;
    if (c->present - c->last_lead_change_ms > kLeadRaiseMs && c->input_lead <= kLeadMax - 1) {
      c->input_lead += 1;
      c->stats.raises += 1;
      c->last_lead_change_ms = c->present;
    }
  } else if (c->input_lead > 0 && c->present - c->last_late_increase_ms > kLeadQuietMs &&
             c->present - c->last_lead_change_ms > kLeadQuietMs) {
    c->input_lead -= 1;
    c->last_lead_change_ms = c->present;
  }
}

void kestu_net_input_work(kestu_netclient* c) {
  if (!c->last_input_pass.elapsed(c->present, kInputPassMs)) return;
  c->last_input_pass.at(c->present);
  int64_t ahead = int64_t(c->input_lead) + int64_t(c->input_delay);
  uint64_t estimate = kestu_net_server_estimate(c);
  uint64_t target = ahead >= 0 || estimate >= uint64_t(-ahead) ? estimate + uint64_t(ahead) : 0;
  uint64_t room_tick = kestu_room_tick(c->room);
  if (c->next_input_tick < room_tick) c->next_input_tick = room_tick;
  // Only the last 32 entries survive the queue, so the loop starts where they
  // do; a far-off server tick cannot make it run for ever.
  uint64_t last = target + 1;
  uint64_t first = c->next_input_tick;
  if (last >= uint64_t(KESTU_NET_INPUT_QUEUE - 1) && first < last - uint64_t(KESTU_NET_INPUT_QUEUE - 1)) {
    first = last - uint64_t(KESTU_NET_INPUT_QUEUE - 1);
  }
  if (first <= last) {
    for (uint64_t tick = first; tick <= last; ++tick) queue_input(c, tick);
    c->next_input_tick = last + 1;
  }
  c->input_lead_stat = int32_t(int64_t(last) - int64_t(room_tick));
  if (c->input_queue_length == 0) return;
  if (!c->inputs_sent_any || input_changed(c)) {
    c->input_repeats = kInputRepeats;
    send_inputs(c);
  } else if (c->input_repeats > 0) {
    c->input_repeats -= 1;
    send_inputs(c);
  } else if (c->present - c->last_inputs_ms > kInputRepeatMs) {
    send_inputs(c);
  }
}

void kestu_net_forget_inputs(kestu_netclient* c) {
  c->input_queue_length = 0;
  c->sent_join = false;
  c->caught_up = false;
}

void kestu_net_action_work(kestu_netclient* c) {
  if (c->action_length == 0) return;
  if (!c->action_awaiting) {
    c->action_sequence = c->action_sequence == 255 ? 1 : uint8_t(c->action_sequence + 1);
    c->action_awaiting = true;
    send_action_head(c);
  } else if (c->present - c->last_action_ms > kActionResendMs) {
    send_action_head(c);
  }
}

// ---- Public calls ------------------------------------------------------------------------------

void kestu_netclient_set_input(kestu_netclient* c, uint8_t buttons, int8_t stick_x, int8_t stick_y) {
  c->input_player = c->player;
  c->input_buttons = buttons;
  c->input_stick_x = stick_x;
  c->input_stick_y = stick_y;
}

int kestu_netclient_pending_inputs(const kestu_netclient* c, kestu_input* out, int capacity) {
  if (c->state != KESTU_NET_RUNNING || c->room == nullptr) return 0;
  uint64_t room_tick = kestu_room_tick(c->room);
  int count = 0;
  for (int i = 0; i < c->input_queue_length && count < capacity; ++i) {
    const kestu_net_queued_input& q = c->input_queue[i];
    if (q.tick < room_tick) continue;
    out[count++] = kestu_input{q.player, q.buttons, q.stick_x, q.stick_y};
  }
  return count;
}

void kestu_netclient_game_action(kestu_netclient* c, uint8_t kind, uint8_t value) {
  if (c->action_length == KESTU_NET_ACTION_QUEUE) return;
  c->action_kind[c->action_length] = kind;
  c->action_value[c->action_length] = value;
  c->action_length += 1;
}
