// What the server says about the game, kept for the client's interface: the
// last STATUS (which also acknowledges actions), the OTHERS table, the EVENT
// ring and the NAMES table. Tables are fixed; a new id takes the entry at a
// rotating cursor when the table is full of others.
#include <algorithm>
#include <cstring>

#include "net/client/netclient_internal.h"

namespace {

// An OTHERS entry is reported while its age is at most 2999 ms. An entry that arrived at 1000 is
// still returned at 3999 and no longer at 4000.
constexpr int64_t kOtherFreshMs = 2999;
// An EVENT of this kind also empties the OTHERS entry of the event's subject.
constexpr uint8_t kEventDeath = 4;

// Arrival times of 0 mean "empty", so an arrival at time 0 is stored as 1.
int64_t arrival(const kestu_netclient* c) { return c->present == 0 ? 1 : c->present; }

// Returns the live entry that already holds this player. Otherwise it returns the entry under the
// cursor, which then moves on one place modulo KESTU_NET_TABLE. The cursor entry is taken even
// when other entries are empty, so new ids fill the table as a ring: the id that was stored first
// is overwritten first.
kestu_net_other_entry& other_slot(kestu_netclient* c, uint32_t player) {
  for (kestu_net_other_entry& e : c->others) {
    if (e.arrival_ms != 0 && e.other.player_id == player) return e;
  }
  kestu_net_other_entry& e = c->others[c->others_cursor];
  c->others_cursor = (c->others_cursor + 1) % KESTU_NET_TABLE;
  return e;
}

// Works like other_slot, but player 0 marks an empty name entry.
kestu_net_name_entry& name_slot(kestu_netclient* c, uint32_t player) {
  for (kestu_net_name_entry& e : c->names) {
    if (e.player != 0 && e.player == player) return e;
  }
  kestu_net_name_entry& e = c->names[c->names_cursor];
  c->names_cursor = (c->names_cursor + 1) % KESTU_NET_TABLE;
  return e;
}

}  // namespace

// Ignores a payload that does not parse. Otherwise it copies every STATUS field into the kept
// record, stamps its arrival, and treats the STATUS as the acknowledgement of the action at the
// head of the queue when it echoes the sequence that is being awaited.
void kestu_net_on_status(kestu_netclient* c, const uint8_t* payload, size_t length) {
  kestu_msg_status m;
  if (!kestu_msg_read_status(payload, length, &m)) return;
  kestu_game_status& s = c->status;
  s.vocation = m.vocation;
  s.fighting = m.fighting;
  s.level = m.level;
  s.experience = m.experience;
  s.level_start_experience = m.level_start_experience;
  s.next_level_experience = m.next_level_experience;
  s.attribute_points = m.attribute_points;
  memcpy(s.attributes, m.attributes, sizeof(s.attributes));
  s.hp = m.hp;
  s.hp_max = m.hp_max;
  s.st = m.st;
  s.st_max = m.st_max;
  s.ma = m.ma;
  s.ma_max = m.ma_max;
  s.attack_item = m.attack_item;
  s.defence_item = m.defence_item;
  s.backpack_slots = m.backpack_slots;
  s.item_count = m.item_count;
  memcpy(s.items, m.items, sizeof(s.items));
  c->status_arrival_ms = arrival(c);
  // The head is dropped by moving the rest of the queue down one place. Clearing action_awaiting
  // makes the next action pass send the new head under the next sequence number.
  if (c->action_awaiting && m.action_echo == c->action_sequence && c->action_length > 0) {
    std::copy(c->action_kind + 1, c->action_kind + c->action_length, c->action_kind);
    std::copy(c->action_value + 1, c->action_value + c->action_length, c->action_value);
    c->action_length -= 1;
    c->action_awaiting = false;
  }
}

// Reads at most 255 entries. Each one updates that player's entry, or takes the cursor entry, and
// its arrival stamp makes the entry live again.
void kestu_net_on_others(kestu_netclient* c, const uint8_t* payload, size_t length) {
  kestu_msg_other entries[255];
  int n = kestu_msg_read_others(payload, length, entries, 255);
  for (int i = 0; i < n; ++i) {
    const kestu_msg_other& m = entries[i];
    kestu_net_other_entry& e = other_slot(c, m.player_id);
    e.other.player_id = m.player_id;
    e.other.health = m.health;
    e.other.health_max = m.health_max;
    e.other.spare = m.spare;
    e.other.monster_kind = m.monster_kind;
    e.other.spare_bytes[0] = m.spare_bytes[0];
    e.other.spare_bytes[1] = m.spare_bytes[1];
    e.arrival_ms = arrival(c);
  }
}

void kestu_net_on_event(kestu_netclient* c, const uint8_t* payload, size_t length) {
  kestu_msg_event m;
  if (!kestu_msg_read_event(payload, length, &m)) return;
  // The ring slot is event_count modulo KESTU_NET_EVENTS. The count itself keeps growing, so once
  // the ring is full each new event overwrites the oldest. The event's time is the raw present,
  // not arrival().
  c->events[c->event_count % KESTU_NET_EVENTS] =
      kestu_game_event{m.kind, m.value, m.subject, m.amount, m.x, m.y, c->present};
  c->event_count += 1;
  // Removes the subject at once, so kestu_netclient_game_other stops returning it without waiting
  // for it to go stale.
  if (m.kind == kEventDeath) {
    for (kestu_net_other_entry& e : c->others) {
      if (e.arrival_ms != 0 && e.other.player_id == m.subject) e.arrival_ms = 0;
    }
  }
}

void kestu_net_on_names(kestu_netclient* c, const uint8_t* payload, size_t length) {
  kestu_msg_name entries[255];
  int n = kestu_msg_read_names(payload, length, entries, 255);
  for (int i = 0; i < n; ++i) {
    // Names are never emptied here. A player keeps its entry until the cursor reaches it for some
    // other id.
    kestu_net_name_entry& e = name_slot(c, entries[i].player_id);
    e.player = entries[i].player_id;
    memcpy(e.name, entries[i].name, sizeof(e.name));
  }
}

// A WELCOME empties the status and the OTHERS table. Names, events and the queued actions are
// kept. With action_awaiting cleared, the head action goes out again under a fresh sequence
// number.
void kestu_net_forget_game_records_on_welcome(kestu_netclient* c) {
  c->status_arrival_ms = 0;
  c->action_awaiting = false;
  for (kestu_net_other_entry& e : c->others) e.arrival_ms = 0;
}

bool kestu_netclient_game_status(const kestu_netclient* c, kestu_game_status* out) {
  // False until a STATUS has arrived after the latest WELCOME.
  if (c->status_arrival_ms == 0) return false;
  *out = c->status;
  return true;
}

bool kestu_netclient_game_other(const kestu_netclient* c, uint32_t player, kestu_game_other* out) {
  for (const kestu_net_other_entry& e : c->others) {
    if (e.arrival_ms != 0 && e.other.player_id == player && c->present - e.arrival_ms <= kOtherFreshMs) {
      *out = e.other;
      return true;
    }
  }
  return false;
}

int kestu_netclient_game_events(const kestu_netclient* c, kestu_game_event* out, int capacity) {
  uint64_t available = std::min<uint64_t>(c->event_count, KESTU_NET_EVENTS);
  // A negative capacity yields 0 events.
  int n = int(std::min<uint64_t>(available, capacity < 0 ? 0 : uint64_t(capacity)));
  // Copies the newest n events, oldest first. With event_count 10, capacity 3 and a ring of at
  // least 3, it reads slots 7, 8 and 9, each taken modulo the ring size.
  for (int i = 0; i < n; ++i) out[i] = c->events[(c->event_count - uint64_t(n) + uint64_t(i)) % KESTU_NET_EVENTS];
  return n;
}

const char* kestu_netclient_player_name(const kestu_netclient* c, uint32_t player) {
  // 0 marks empty name entries, so it is never looked up.
  if (player == 0) return nullptr;
  for (const kestu_net_name_entry& e : c->names) {
    // The pointer refers into the names table, and a later NAMES message can overwrite the text it
    // points at.
    if (e.player == player) return e.name;
  }
  return nullptr;
}
