// Entity slots and the recipes that make entities: the room's only way to
// give a body an identity, so that creation, the step and the restore agree
// on which slot and serial every entity takes.
#include <cstring>

#include "game/character/carry.h"
#include "game/rules/rules.h"
#include "game/room/room_internal.h"

namespace {

// Players and any other kind return null, so taking or freeing such a slot changes no counter.
int32_t* live_count_of(kestu_room* room, uint8_t kind) {
  switch (kind) {
    case KESTU_ENTITY_BOX:
      return &room->box_count;
    case KESTU_ENTITY_ROPE_SEGMENT:
      return &room->rope_segment_count;
    case KESTU_ENTITY_MECH_BODY:
      return &room->mech_body_count;
    case KESTU_ENTITY_DART:
      return &room->dart_count;
    default:
      return nullptr;  // players are counted by their places
  }
}

// Index 130 lands in word 2 (130 >> 6) at bit 2 (130 & 63).
void set_bit(uint64_t* words, int index) { words[index >> 6] |= uint64_t{1} << (index & 63); }
void clear_bit(uint64_t* words, int index) { words[index >> 6] &= ~(uint64_t{1} << (index & 63)); }

kpBodyId make_dynamic(kestu_room* room, kpVec2 position, kpRot rotation) {
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.position = position;
  def.rotation = rotation;
  return kpCreateBody(room->world, &def);
}

// The body gets a box shape centred on it, with the given density and friction; the other shape
// settings stay at their defaults.
void add_box_shape(kpBodyId body, float w, float h, float density, float friction) {
  kpShapeDef def = kpDefaultShapeDef();
  def.density = density;
  def.material.friction = friction;
  kpPolygon box = kpMakeBox(w, h);
  kpCreatePolygonShape(body, &def, &box);
}

}  // namespace

// ---- Slots ----------------------------------------------------------------------------------

int room_slot_of(const kestu_room* room, kestu_entity_id id) {
  // The low 16 bits are the slot and the high 16 the generation, so id 0x00030005 names slot 5
  // only while its generation is 3.
  uint32_t index = id & 0xFFFFu;
  if (index >= uint32_t(KESTU_ROOM_SLOTS)) return -1;
  const kestu_entity_slot& slot = room->slots[index];
  // An id is rejected if its slot is free, even when the generation matches, or if the slot has
  // been freed and reused since the id was made.
  if (slot.kind == KESTU_ENTITY_FREE || slot.generation != (id >> 16)) return -1;
  return int(index);
}

int room_slot_take(kestu_room* room, uint8_t kind, kpBodyId body, uint32_t tag) {
  if (room->free_count == 0) return -1;
  // Popping from the top reuses the most recently freed slot first.
  int index = room->free_stack[--room->free_count];
  kestu_entity_slot& slot = room->slots[index];
  slot.kind = kind;
  slot.body = body;
  slot.tag = tag;
  // Every take uses up a serial. ticks and velocity start from zero, and callers such as
  // room_spawn_dart set them afterwards.
  slot.serial = room->serial++;
  slot.ticks = 0;
  slot.velocity = {0.0f, 0.0f};
  if (int32_t* count = live_count_of(room, kind)) ++*count;
  // kind must be below kRoomEntityKinds, or the live row is out of range.
  set_bit(room->live[kind], index);
  return index;
}

void room_slot_free(kestu_room* room, int index) {
  kestu_entity_slot& slot = room->slots[index];
  if (kpBody_IsValid(slot.body)) kpDestroyBody(slot.body);
  if (int32_t* count = live_count_of(room, slot.kind)) --*count;
  clear_bit(room->live[slot.kind], index);
  slot.generation = uint16_t(slot.generation + 1);
  // 65535 + 1 wraps to 0 and is moved on to 1, which keeps generation 0 unused.
  if (slot.generation == 0) slot.generation = 1;
  slot.kind = KESTU_ENTITY_FREE;
  slot.tag = 0;
  slot.body = kp_nullBodyId;
  room->free_stack[room->free_count++] = uint16_t(index);
}

int room_entity_make(kestu_room* room, uint8_t kind, kpBodyId body, uint32_t tag) {
  // A body the engine refused (a non-finite position or rotation from an
  // event or a save) is handled like a full table: no entity, nothing else.
  if (!kpBody_IsValid(body)) return -1;
  int slot = room_slot_take(room, kind, body, tag);
  // On a full table the body is destroyed here, so callers never destroy it themselves.
  if (slot < 0) kpDestroyBody(body);
  return slot;
}

// ---- Live lists ----------------------------------------------------------------------------------

void room_lists_rebuild(kestu_room* room) {
  std::memset(room->live, 0, sizeof room->live);
  std::memset(room->active_places, 0, sizeof room->active_places);
  for (int s = 0; s < KESTU_ROOM_SLOTS; ++s) {
    uint8_t kind = room->slots[s].kind;
    // Kinds at or beyond kRoomEntityKinds get no live bit.
    if (kind != KESTU_ENTITY_FREE && kind < kRoomEntityKinds) set_bit(room->live[kind], s);
  }
  for (int i = 0; i < KESTU_ROOM_PLAYERS; ++i) {
    if (room->players[i].active) set_bit(room->active_places, i);
  }
}

// ---- Recipes -----------------------------------------------------------------------------------

int room_spawn_box(kestu_room* room, float x, float y, float w, float h, float angle, uint32_t tag) {
  if (room->box_count >= room->def.box_limit) return -1;
  // The negated test also rejects NaN, since every comparison with NaN is false. Sizes must lie
  // strictly between 0.01 and 10.
  if (!(0.01f < w && w < 10.0f && 0.01f < h && h < 10.0f)) return -1;
  kpBodyId body = make_dynamic(room, {x, y}, kpMakeRot(angle));
  if (!kpBody_IsValid(body)) return -1;
  add_box_shape(body, w, h, 1.0f, 0.5f);
  return room_entity_make(room, KESTU_ENTITY_BOX, body, tag);
}

int room_spawn_item(kestu_room* room, uint32_t item, float x, float y) {
  const kestu_item_def* def = item <= uint32_t(kestu_item_count) ? kestu_item(int(item)) : nullptr;
  if (def == nullptr || room->box_count >= room->def.box_limit) return -1;
  kpBodyId body = make_dynamic(room, {x, y}, kpRot_identity);
  if (!kpBody_IsValid(body)) return -1;
  // The density that makes the body weigh the item's mass.
  float density = def->mass / (4.0f * def->half_width * def->half_height);
  add_box_shape(body, def->half_width, def->half_height, density, 0.5f);
  return room_entity_make(room, KESTU_ENTITY_BOX, body, KESTU_TAG_ITEM | item);
}

int room_spawn_dispensed(kestu_room* room, int mechanism) {
  if (room->box_count >= room->def.box_limit) return -1;
  // mechanism must index the room's description, so this only serves rooms built from one.
  const kestu_mech_desc& m = room->desc->mechanisms[mechanism];
  kpBodyDef bodyDef = kpDefaultBodyDef();
  bodyDef.type = kpDynamicBody;
  bodyDef.position = m.pos;
  bodyDef.gravityScale = m.gravity_scale;
  kpBodyId body = kpCreateBody(room->world, &bodyDef);
  if (!kpBody_IsValid(body)) return -1;
  float density = m.density <= 0.0f ? 1.0f : m.density;
  if (m.shape == KESTU_SHAPE_CIRCLE) {
    kpShapeDef def = kpDefaultShapeDef();
    def.density = density;
    def.material.friction = m.friction;
    kpCircle circle = {{0.0f, 0.0f}, m.half.x};
    kpCreateCircleShape(body, &def, &circle);
  } else {
    add_box_shape(body, m.half.x, m.half.y, density, m.friction);
  }
  return room_entity_make(room, KESTU_ENTITY_BOX, body, KESTU_TAG_DISPENSED | uint32_t(mechanism));
}

// Darts are not limited by box_limit; only a full table or an invalid body stops one.
int room_spawn_dart(kestu_room* room, kpVec2 position, kpVec2 velocity, uint32_t tag) {
  kpBodyDef bodyDef = kpDefaultBodyDef();
  bodyDef.type = kpDynamicBody;
  bodyDef.position = position;
  bodyDef.linearVelocity = velocity;
  bodyDef.motionLocks.angularZ = true;
  bodyDef.isBullet = true;
  kpBodyId body = kpCreateBody(room->world, &bodyDef);
  if (!kpBody_IsValid(body)) return -1;
  kpShapeDef def = kpDefaultShapeDef();
  def.density = 4.420971f;  // 0.05 kg in a circle of 0.06 m
  def.material.friction = 0.5f;
  kpCircle circle = {{0.0f, 0.0f}, 0.06f};
  kpCreateCircleShape(body, &def, &circle);
  int slot = room_entity_make(room, KESTU_ENTITY_DART, body, tag);
  // Set after the take, which resets ticks to 0.
  if (slot >= 0) room->slots[slot].ticks = KESTU_DART_LIFE;
  return slot;
}

// ---- Players -------------------------------------------------------------------------------------

int room_place_free(const kestu_room* room) {
  for (int w = 0; w < kRoomPlaceWords; ++w) {
    uint64_t free = ~room->active_places[w];
    // Inverting the word makes free places set bits: a word 0b0111 yields place w * 64 + 3.
    if (free != 0) return w * 64 + std::countr_zero(free);
  }
  return -1;
}

kestu_player& room_place_take(kestu_room* room, int place) {
  kestu_player& player = room->players[place];
  // The whole place is reset to its default value before it is marked active.
  player = kestu_player{};
  player.active = 1;
  set_bit(room->active_places, place);
  return player;
}

void room_place_clear(kestu_room* room, kestu_player* player) {
  // The place index is the pointer's offset, so player must point into room->players.
  clear_bit(room->active_places, int(player - room->players));
  *player = kestu_player{};
}

kestu_player* room_player_find(kestu_room* room, uint32_t id) {
  for (int i : room_active_places(room)) {
    if (room->players[i].id == id) return &room->players[i];
  }
  return nullptr;
}

const kestu_player* room_player_find(const kestu_room* room, uint32_t id) {
  // The const overload shares the mutable search, which only reads.
  return room_player_find(const_cast<kestu_room*>(room), id);
}

void room_player_drop_holds(kestu_player* player) {
  // The rope and the carry joint are released before carried is cleared.
  kestu_rope_let_go(&player->character, &player->rope_joint);
  kestu_carry_release(&player->carry_joint);
  player->character.carried = 0;
}

void room_release_carriers(kestu_room* room, kestu_entity_id id) {
  // Every active player holding the entity lets it go, not only the first one found.
  for (int i : room_active_places(room)) {
    kestu_player& p = room->players[i];
    if (p.character.carried == id) {
      kestu_carry_release(&p.carry_joint);
      p.character.carried = 0;
    }
  }
}

// ---- Impacts --------------------------------------------------------------------------------------

void room_impact_add(kestu_room* room, kestu_impact impact) {
  // Impacts are stamped with the tick being stepped into. The ring index wraps, so entry
  // impact_total % KESTU_ROOM_IMPACTS is overwritten once the ring is full.
  impact.tick = room->tick + 1;
  room->impacts[room->impact_total % KESTU_ROOM_IMPACTS] = impact;
  ++room->impact_total;
}
