// One tick of a room: events, the players' inputs, spawn cooldowns,
// mechanisms, zone forces, the physics step, darts and the out-of-bounds
// pass, in that order. The game server steps the same records in the same
// order; every phase below reads what the phases before it left.
#include <cstring>

#include "game/character/carry.h"
#include "game/foundation/determinism.h"
#include "game/room/room_attack.h"
#include "game/room/room_internal.h"
#include "game/zone/zone.h"

namespace {

// Event words carry floats as their raw bits; memcpy reinterprets them without a pointer cast.
float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Inclusive test against the door's box: a point exactly on its edge, such as pos.x + half.x,
// still counts as inside.
bool door_holds(const kestu_door_desc& door, kpVec2 p) {
  return kpAbsFloat(p.x - door.pos.x) <= door.half.x && kpAbsFloat(p.y - door.pos.y) <= door.half.y;
}

// Reads the description without a null check, so it must only be called when the room has one.
kpVec2 spawn_point(const kestu_room* room) { return room->desc->spawn; }

// Puts a player's body back at a point, upright and at rest.
void place_body(kpBodyId body, kpVec2 position) {
  kpBody_SetTransform(body, position, kpRot_identity);
  kpBody_SetLinearVelocity(body, {0.0f, 0.0f});
  kpBody_SetAngularVelocity(body, 0.0f);
}

// ---- Events ---------------------------------------------------------------------------------

void event_join(kestu_room* room, const kestu_event& e) {
  uint32_t id = e.value[0];
  // A join for an id already present is dropped, as is one past either the room's own player limit
  // or the table size.
  if (room_player_find(room, id) != nullptr) return;
  if (room->player_count >= room->def.player_limit || room->player_count >= KESTU_ROOM_PLAYERS) return;
  // A room whose player count disagrees with its places may find no place.
  int place = room_place_free(room);
  if (place < 0) return;
  kpVec2 p = {as_float(e.value[2]), as_float(e.value[3])};
  // A point of exactly (0, 0) means none was given: the description's spawn is used, else a spot
  // by place, so place 0 gets x -5, place 2 gets 0 and place 4 gets 5, all at height 3.
  if (p.x == 0.0f && p.y == 0.0f) {
    p = room->desc != nullptr ? spawn_point(room) : kpVec2{float(place) * 2.5f - 5.0f, 3.0f};
  }
  kpBodyId body = kestu_character_create_body(room->world, &room->tuning, p.x, p.y);
  int slot = room_entity_make(room, KESTU_ENTITY_PLAYER, body, id);
  if (slot < 0) return;
  // The place is taken only after the entity is made, so a failed slot leaves the place free.
  kestu_player& player = room_place_take(room, place);
  player.id = id;
  player.entity = room_entity_id(room, slot);
  kestu_character_init(&player.character);
  kestu_body_default(&player.body);
  kestu_body_apply(&room->tuning, &player.body, &player.tuning);
  if (room->desc != nullptr) {
    for (int i = 0; i < room->desc->door_count && i < KESTU_MAX_DOORS; ++i) {
      const kestu_door_desc& door = room->desc->doors[i];
      // Only side doors set facing: standing in a left door faces the player right (+1), in a
      // right door left (-1); the first door holding the point wins.
      if ((door.side == KESTU_DOOR_LEFT || door.side == KESTU_DOOR_RIGHT) && door_holds(door, p)) {
        player.character.facing = door.side == KESTU_DOOR_LEFT ? 1 : -1;
        break;
      }
    }
  }
  ++room->player_count;
}

void event_leave(kestu_room* room, const kestu_event& e) {
  kestu_player* player = room_player_find(room, e.value[0]);
  if (player == nullptr) return;
  // Holds are dropped while the player's body still has its slot; the place is cleared last, after
  // its entity id has been used.
  room_player_drop_holds(player);
  int slot = room_slot_of(room, player->entity);
  if (slot >= 0) room_slot_free(room, slot);
  room_place_clear(room, player);
  --room->player_count;
}

void event_spawn_box(kestu_room* room, const kestu_event& e) {
  float w = as_float(e.value[4]);
  float h = as_float(e.value[5]);
  // A zero width asks for a random size: both sides are drawn from 0.25 to 0.75 and the given
  // height is ignored; each draw advances the room's generator.
  if (w == 0.0f) {
    w = kestu_rng_uniform(&room->rng, 0.25f, 0.75f);
    h = kestu_rng_uniform(&room->rng, 0.25f, 0.75f);
  }
  room_spawn_box(room, as_float(e.value[2]), as_float(e.value[3]), w, h, as_float(e.value[6]), 0);
}

void event_remove_box(kestu_room* room, const kestu_event& e) {
  int slot = room_slot_of(room, e.value[1]);
  if (slot < 0 || room->slots[slot].kind != KESTU_ENTITY_BOX) return;
  // Carriers let go before the slot is freed, so no player keeps a carry on the box's body.
  room_release_carriers(room, e.value[1]);
  room_slot_free(room, slot);
}

void event_impulse(kestu_room* room, const kestu_event& e) {
  int slot = room_slot_of(room, e.value[1]);
  if (slot < 0) return;
  kpVec2 impulse = {as_float(e.value[7]), as_float(e.value[8])};
  // Each component must lie strictly inside (-1000, 1000); NaN fails every comparison and is
  // refused too.
  if (!(-1000.0f < impulse.x && impulse.x < 1000.0f && -1000.0f < impulse.y && impulse.y < 1000.0f)) return;
  kpBody_ApplyLinearImpulseToCenter(room->slots[slot].body, impulse, true);
}

void event_body(kestu_room* room, const kestu_event& e) {
  kestu_player* player = room_player_find(room, e.value[0]);
  if (player == nullptr) return;
  // Only the first seven multipliers come from the event (value[2] to value[8]); the others keep
  // what they had.
  for (int k = 0; k < 7; ++k) player->body.multipliers[k] = as_float(e.value[2 + k]);
  kestu_body_apply(&room->tuning, &player->body, &player->tuning);
}

void event_equipment(kestu_room* room, const kestu_event& e) {
  kestu_player* player = room_player_find(room, e.value[0]);
  if (player == nullptr) return;
  // The low byte picks the attack mode, anything from 3 up falling back to 0, and bit 8 sets the
  // guard: 0x105 gives mode 0 and guard 1.
  uint32_t mode = e.value[1] & 0xFFu;
  player->body.mode = uint8_t(mode < 3 ? mode : 0);
  player->body.guard = uint8_t((e.value[1] >> 8) & 1u);
  player->body.multipliers[KESTU_BODY_GRIP] = as_float(e.value[2]);
  float extra = as_float(e.value[3]);
  // Extra mass outside (0, 1000), NaN included, becomes 0.
  player->body.multipliers[KESTU_BODY_EXTRA_MASS] = extra > 0.0f && extra < 1000.0f ? extra : 0.0f;
  kestu_body_apply(&room->tuning, &player->body, &player->tuning);
}

void event_respawn(kestu_room* room, const kestu_event& e) {
  kestu_player* player = room_player_find(room, e.value[0]);
  if (player == nullptr) return;
  int slot = room_slot_of(room, player->entity);
  if (slot < 0) return;
  room_player_drop_holds(player);
  kestu_character_reset(&player->character);
  kpVec2 p = {as_float(e.value[2]), as_float(e.value[3])};
  // Unlike a join, a zero point without a description stays at (0, 0).
  if (p.x == 0.0f && p.y == 0.0f && room->desc != nullptr) p = spawn_point(room);
  place_body(room->slots[slot].body, p);
}

void apply_events(kestu_room* room, const kestu_record& record) {
  // Counts past the array's size are clamped so the loop never reads beyond the events.
  int count = record.event_count < KESTU_MAX_EVENTS ? record.event_count : KESTU_MAX_EVENTS;
  for (int i = 0; i < count; ++i) {
    const kestu_event& e = record.events[i];
    switch (e.kind) {
      case KESTU_EVENT_JOIN:
        event_join(room, e);
        break;
      case KESTU_EVENT_LEAVE:
        event_leave(room, e);
        break;
      case KESTU_EVENT_SPAWN_BOX:
        event_spawn_box(room, e);
        break;
      case KESTU_EVENT_REMOVE_BOX:
        event_remove_box(room, e);
        break;
      case KESTU_EVENT_IMPULSE:
        event_impulse(room, e);
        break;
      case KESTU_EVENT_BODY:
        event_body(room, e);
        break;
      case KESTU_EVENT_EQUIPMENT:
        event_equipment(room, e);
        break;
      case KESTU_EVENT_SPAWN_ITEM:
        room_spawn_item(room, e.value[1], as_float(e.value[2]), as_float(e.value[3]));
        break;
      case KESTU_EVENT_RESPAWN:
        event_respawn(room, e);
        break;
      default:
        break;
    }
  }
}

// ---- Inputs ----------------------------------------------------------------------------------

// Buttons set now and clear in the buttons the character had before this
// tick's movement step.
struct Press {
  uint8_t held;
  uint8_t previous;
  bool newly(uint8_t bit) const { return (held & bit) != 0 && (previous & bit) == 0; }
};

float body_mass_of(const kestu_room* room, kestu_entity_id id) {
  int slot = room_slot_of(room, id);
  // A stale or unknown id weighs nothing.
  return slot < 0 ? 0.0f : kpBody_GetMass(room->slots[slot].body);
}

void input_attack(kestu_room* room, kestu_player& player, kestu_input* input) {
  kestu_character& ch = player.character;
  // Shoot and strike hand the input to the character first and act only when it reports true; with
  // no attack the aim is dropped and the attack pause still counts down, and other modes do
  // nothing.
  switch (player.body.mode) {
    case KESTU_ATTACK_SHOOT:
      if (kestu_character_aim(&ch, input)) room_shoot(room, player);
      break;
    case KESTU_ATTACK_STRIKE:
      if (kestu_character_strike(&ch, input)) room_strike(room, player);
      break;
    case KESTU_ATTACK_NONE:
      ch.aiming = 0;
      if (ch.attack_pause != 0) --ch.attack_pause;
      break;
    default:
      break;
  }
}

void input_grip(kestu_room* room, kestu_player& player, kpBodyId body) {
  kestu_character& ch = player.character;
  // The load is the body's mass plus the equipped extra mass plus any carried box.
  float load = kpBody_GetMass(body) + player.body.multipliers[KESTU_BODY_EXTRA_MASS];
  if (ch.carried != 0) load = load + body_mass_of(room, ch.carried);
  if (!kestu_character_grip(&ch, &player.tuning, load)) return;
  // When the grip call reports true, a rope hold is let go with a 60-tick pause before regrabbing,
  // else a wall cling ends with a 60-tick wall pause.
  if (ch.rope != 0) {
    kestu_rope_let_go(&ch, &player.rope_joint);
    ch.regrab_pause = 60;
  } else if (ch.clinging) {
    ch.clinging = 0;
    ch.wall_pause = 60;
  }
}

// Use with a description: a door, else the nearest lever or button, else a
// pick-up or a throw.
void input_use(kestu_room* room, kestu_player& player, kpBodyId body, const kestu_input& input, Press press) {
  const kestu_roomdesc& d = *room->desc;
  kestu_character& ch = player.character;
  kpVec2 p = kpBody_GetPosition(body);
  bool newly = press.newly(KESTU_BUTTON_USE);

  for (int i = 0; i < d.door_count && i < KESTU_MAX_DOORS; ++i) {
    // Standing in any door ends the use here even without a new press; only a new press queues a
    // request, and requests past the table's size are dropped.
    if (!door_holds(d.doors[i], p)) continue;
    if (newly && room->door_request_count < KESTU_ROOM_DOOR_REQUESTS) {
      room->door_requests[room->door_request_count++] = {player.id, uint32_t(i)};
    }
    return;
  }

  int nearest = -1;
  // Distances are compared squared: 2.56 is 1.6 squared, and a mechanism exactly 1.6 m away is out
  // of reach.
  float best = 2.56f;  // within 1.6 m
  for (int j = 0; j < room->mech_count; ++j) {
    const kestu_mech_desc& m = d.mechanisms[j];
    if (m.kind != KESTU_MECH_LEVER && m.kind != KESTU_MECH_BUTTON) continue;
    float q = kpDistanceSquared(m.pos, p);
    if (q < best) {
      best = q;
      nearest = j;
    }
  }
  if (nearest >= 0) {
    const kestu_mech_desc& m = d.mechanisms[nearest];
    // A button is pressed on every tick the key is held, a lever toggles only on a new press.
    if (m.kind == KESTU_MECH_BUTTON) {
      kestu_mech_button_press(&room->mech_states[nearest]);
    } else if (newly) {
      kestu_mech_lever_toggle(&m, &room->mech_states[nearest], &room->mech_bodies[nearest]);
    }
    return;
  }

  if (!newly) return;
  if (ch.carried == 0) {
    if (ch.rope != 0 || ch.clinging || ch.throw_pause != 0) return;
    // The boxes some player carries, found once rather than per box.
    uint64_t carried[kRoomSlotWords] = {};
    for (int i : room_active_places(room)) {
      int c = room_slot_of(room, room->players[i].character.carried);
      // One bit per slot, 64 to a word: slot 70 sets bit 6 of word 1.
      if (c >= 0) carried[c >> 6] |= uint64_t{1} << (c & 63);
    }
    int pick = -1;
    float closest = 1.69f;  // within 1.3 m
    constexpr uint32_t boxes = room_kind(KESTU_ENTITY_BOX);
    for (int s : room_live(room, boxes)) {
      const kestu_entity_slot& slot = room->slots[s];
      if ((carried[s >> 6] >> (s & 63) & 1u) != 0) continue;
      // Boxes heavier than the player's carry limit are skipped; of the rest the nearest within
      // 1.3 m wins, the first found on a tie.
      if (kpBody_GetMass(slot.body) > player.tuning.carry_mass) continue;
      float q = kpDistanceSquared(kpBody_GetPosition(slot.body), p);
      if (q < closest) {
        closest = q;
        pick = s;
      }
    }
    if (pick < 0) return;
    kestu_carry_hold(room->world, body, room->slots[pick].body, &player.tuning, &player.carry_joint);
    ch.carried = room_entity_id(room, pick);
    uint32_t tag = room->slots[pick].tag;
    uint32_t item = tag & ~(KESTU_TAG_ITEM | KESTU_TAG_DISPENSED);
    // A pickup impact is recorded only for an item box that no dispenser made and whose item
    // number, with both flag bits cleared, is nonzero.
    if ((tag & KESTU_TAG_DISPENSED) == 0 && (tag & KESTU_TAG_ITEM) != 0 && item != 0) {
      kestu_impact impact{};
      impact.position = p;
      impact.attacker = player.id;
      impact.kind = KESTU_IMPACT_PICKUP;
      impact.item = uint8_t(item);
      impact.entity = ch.carried;
      room_impact_add(room, impact);
    }
  } else {
    // apply_input has already cleared a carried id whose slot is gone, so the slot found here
    // exists.
    int slot = room_slot_of(room, ch.carried);
    kestu_carry_throw(body, room->slots[slot].body, &player.carry_joint, &player.tuning, ch.facing, input.stick_x,
                      input.stick_y);
    ch.throw_pause = 20;
    ch.carried = 0;
  }
}

// The live boxes with this tag, and in *oldest the one with the lowest serial
// (-1 when there is none).
int boxes_tagged(const kestu_room* room, uint32_t tag, int* oldest) {
  int count = 0;
  *oldest = -1;
  constexpr uint32_t boxes = room_kind(KESTU_ENTITY_BOX);
  for (int s : room_live(room, boxes)) {
    const kestu_entity_slot& slot = room->slots[s];
    if (slot.tag != tag) continue;
    ++count;
    // A strict less-than keeps the first slot found when two serials are equal.
    if (*oldest < 0 || slot.serial < room->slots[*oldest].serial) *oldest = s;
  }
  return count;
}

void input_spawn(kestu_room* room, kestu_player& player, kpBodyId body) {
  int oldest;
  // Called only with a positive budget, so a count at or over it means at least one box and a
  // valid oldest; with a budget of 3 and 3 boxes the oldest goes and the count is back to 3 after
  // the spawn.
  if (boxes_tagged(room, player.id, &oldest) >= room->rules.spawn_budget) room_slot_free(room, oldest);
  // Sizes below 0.25 are raised to it, so the draw range never inverts.
  float s = room->rules.spawn_size < 0.25f ? 0.25f : room->rules.spawn_size;
  float w = kestu_rng_uniform(&room->rng, 0.25f, s);
  float h = kestu_rng_uniform(&room->rng, 0.25f, s);
  kpVec2 p = kpBody_GetPosition(body);
  room_spawn_box(room, p.x, p.y + 3.0f, w, h, 0.0f, player.id);
  int cooldown = room->rules.spawn_cooldown;
  // The cooldown is clamped into a byte: 300 becomes 255, -5 becomes 0.
  player.spawn_cooldown = uint8_t(cooldown < 0 ? 0 : (cooldown > 255 ? 255 : cooldown));
}

void apply_input(kestu_room* room, kestu_player& player, kestu_input input) {
  int own = room_slot_of(room, player.entity);
  // A player whose entity is gone gets no input this tick.
  if (own < 0) return;
  kpBodyId body = room->slots[own].body;
  kestu_character& ch = player.character;
  // "Newly pressed" reads the buttons from before the movement step below,
  // which overwrites them.
  Press press = {input.buttons, ch.prev_buttons};

  input_attack(room, player, &input);
  // Guarding needs both the equipped guard and the button held this tick.
  ch.guarding = uint8_t(player.body.guard != 0 && (input.buttons & KESTU_BUTTON_GUARD) != 0);
  // A carried box freed since the last tick is let go here, before anything reads its mass or
  // body.
  if (ch.carried != 0 && room_slot_of(room, ch.carried) < 0) {
    kestu_carry_release(&player.carry_joint);
    ch.carried = 0;
  }
  input_grip(room, player, body);

  kpVec2 p = kpBody_GetPosition(body);
  kpVec2 gravity = kpWorld_GetGravity(room->world);
  kestu_zone_env env;
  const kestu_zone_desc* zones = room->desc != nullptr ? room->desc->zones : nullptr;
  int zone_count = room->desc != nullptr ? room->desc->zone_count : 0;
  // The zone environment at the body's position before the rope and movement step feeds that step.
  kestu_zone_env_at(&env, zones, zone_count, gravity, p.x, p.y);
  kestu_rope_player_step(room->ropes, room->rope_count, &ch, room->world, body, &player.rope_joint, &player.tuning,
                         &input, &env);

  if ((input.buttons & KESTU_BUTTON_USE) != 0 && room->desc != nullptr) input_use(room, player, body, input, press);
  if (press.newly(KESTU_BUTTON_SPAWN) && player.spawn_cooldown == 0 && room->rules.spawn_budget > 0) {
    input_spawn(room, player, body);
  }
}

void apply_inputs(kestu_room* room, const kestu_record& record) {
  int count = record.input_count < KESTU_MAX_INPUTS ? record.input_count : KESTU_MAX_INPUTS;
  // Inputs mostly come in the players' place order, so the place after the
  // last one found is looked at before the whole search. Ids are unique
  // among active players, so either way finds the same player.
  int next = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t id = record.inputs[i].player;
    kestu_player* player = nullptr;
    if (next < KESTU_ROOM_PLAYERS && room->players[next].active != 0 && room->players[next].id == id) {
      player = &room->players[next];
    } else {
      player = room_player_find(room, id);
    }
    if (player == nullptr) continue;
    // The next guess is the place after the one just served: inputs for places 0, 1, 2 each hit on
    // the guess, and one for place 5 after place 2 falls back to the search and sets the guess to
    // 6.
    next = int(player - room->players) + 1;
    apply_input(room, *player, record.inputs[i]);
  }
}

// ---- Mechanisms ----------------------------------------------------------------------------------

void step_mechanisms(kestu_room* room) {
  const kestu_roomdesc* d = room->desc;
  // Mechanisms step in list order, each reading its trigger's signal at the moment it is stepped.
  for (int j = 0; j < room->mech_count; ++j) {
    const kestu_mech_desc& m = d->mechanisms[j];
    kestu_mech_state& state = room->mech_states[j];
    if (m.kind == KESTU_MECH_RELAY) {
      uint8_t signals[KESTU_MAX_RELAY_INPUTS] = {};
      // A relay reads at most KESTU_MAX_RELAY_INPUTS signals; the unused ones stay 0.
      int n = m.input_count < KESTU_MAX_RELAY_INPUTS ? m.input_count : KESTU_MAX_RELAY_INPUTS;
      for (int i = 0; i < n; ++i) signals[i] = kestu_room_signal(room, m.inputs[i]);
      kestu_mech_relay_step(&m, &state, signals);
    } else if (m.kind == KESTU_MECH_DISPENSER) {
      // Dispensed boxes are tagged with the dispenser's index under the dispensed flag, so each
      // dispenser counts only its own.
      uint32_t tag = KESTU_TAG_DISPENSED | uint32_t(j);
      int oldest;
      int live = boxes_tagged(room, tag, &oldest);
      if (kestu_mech_dispenser_step(&m, &state, kestu_room_signal(room, m.trigger), live)) {
        // When the dispenser is full the oldest box is let go by any carrier and freed before the
        // new one is made.
        if (live >= m.count && oldest >= 0) {
          room_release_carriers(room, room_entity_id(room, oldest));
          room_slot_free(room, oldest);
        }
        room_spawn_dispensed(room, j);
      }
    } else {
      kestu_mech_step(&m, &state, &room->mech_bodies[j], kestu_room_signal(room, m.trigger));
    }
  }
}

// ---- After the inputs --------------------------------------------------------------------------------

void count_down_cooldowns(kestu_room* room) {
  // Runs after the inputs, so a cooldown set this tick loses one at once: set to 20 at tick T it
  // reaches 0 after tick T + 19, and the next spawn can happen at T + 20.
  for (int i : room_active_places(room)) {
    kestu_player& p = room->players[i];
    if (p.spawn_cooldown > 0) --p.spawn_cooldown;
  }
}

void apply_zones(kestu_room* room) {
  if (room->desc == nullptr || room->desc->zone_count == 0) return;
  kpVec2 gravity = kpWorld_GetGravity(room->world);
  for (int s : room_live(room, kRoomAnyKind)) {
    kestu_zone_apply(room->desc->zones, room->desc->zone_count, gravity, room->slots[s].body);
  }
}

void record_dart_velocities(kestu_room* room) {
  constexpr uint32_t darts = room_kind(KESTU_ENTITY_DART);
  // Dart velocities are kept from before the physics step, for room_judge_darts after it.
  for (int s : room_live(room, darts)) {
    room->slots[s].velocity = kpBody_GetLinearVelocity(room->slots[s].body);
  }
}

bool outside(const float bounds[4], kpVec2 p) {
  // Bounds read as min x, min y, max x, max y, inclusive; a NaN position counts as outside.
  return !(bounds[0] <= p.x && p.x <= bounds[2] && bounds[1] <= p.y && p.y <= bounds[3]);
}

void out_of_bounds(kestu_room* room) {
  if (!room->has_bounds) return;
  // Rope segments and mechanism bodies stay wherever they are.
  constexpr uint32_t kinds =
      room_kind(KESTU_ENTITY_BOX) | room_kind(KESTU_ENTITY_PLAYER) | room_kind(KESTU_ENTITY_DART);
  for (int s : room_live(room, kinds)) {
    kestu_entity_slot& slot = room->slots[s];
    if (!outside(room->bounds, kpBody_GetPosition(slot.body))) continue;
    // Boxes and darts outside are freed, players are put back at the spawn point instead.
    if (slot.kind != KESTU_ENTITY_PLAYER) {
      room_slot_free(room, s);
      continue;
    }
    for (int i : room_active_places(room)) {
      kestu_player& p = room->players[i];
      // The player is matched by comparing its id with the entity's tag.
      if (p.id != slot.tag) continue;
      room_player_drop_holds(&p);
      kestu_character_reset(&p.character);
    }
    place_body(slot.body, spawn_point(room));
  }
}

}  // namespace

int kestu_room_step(kestu_room* room, const kestu_record* record) {
  // A wrong floating-point environment or a record for another tick refuses the step before
  // anything changes, and the tick advances only after every phase has run.
  if (!kestu_fpenv_ok()) return KESTU_STEP_FPENV;
  if (record->tick != room->tick) return KESTU_STEP_TICK;
  // Door requests last one tick: they are cleared before the inputs that queue them.
  room->door_request_count = 0;
  apply_events(room, *record);
  apply_inputs(room, *record);
  count_down_cooldowns(room);
  step_mechanisms(room);
  apply_zones(room);
  record_dart_velocities(room);
  kpWorld_Step(room->world, KESTU_ROOM_TIME_STEP, KESTU_ROOM_SUB_STEPS);
  room_judge_darts(room);
  out_of_bounds(room);
  ++room->tick;
  return KESTU_STEP_OK;
}
