// Internal to the room; not part of game/kestu_game.h.
// The room's own tables, allocated zeroed as one block, and the slot and
// entity operations that creation, the step and the restore share. Slots are
// handed out from a stack (the most recently freed first), so the order in
// which entities come and go decides their ids, and with them the hash.
#pragma once

#include <cstdint>

#include "game/character/rope.h"
#include "game/description/roomdesc.h"
#include "game/mechanism/mechanism.h"
#include "game/room/room.h"
#include "physics/kp.h"

struct kestu_entity_slot {
  uint8_t kind;         // kestu_entity_kind; 0 free
  uint16_t generation;  // never 0
  uint32_t tag;
  uint32_t serial;
  kpBodyId body;
  int16_t ticks;    // a dart's remaining life
  kpVec2 velocity;  // a dart's velocity before the current physics step
};

struct kestu_room {
  kestu_roomdef def;  // text pointers cleared, name[15] always NUL
  char* text;         // owned copy of the description text; null for a scene room
  uint32_t text_length;
  uint64_t content_hash;
  kestu_roomdesc* desc;  // owned; null for a scene room
  kestu_player_tuning tuning;
  kestu_rules rules;
  float bounds[4];  // x1, y1, x2, y2
  uint8_t has_bounds;
  uint32_t serial;
  kestu_door_request door_requests[KESTU_ROOM_DOOR_REQUESTS];
  int32_t door_request_count;
  uint64_t tick;
  uint64_t rng;
  kpWorldId world;  // owned
  kestu_entity_slot slots[KESTU_ROOM_SLOTS];
  uint16_t free_stack[KESTU_ROOM_SLOTS];
  int32_t free_count;
  int32_t box_count;
  int32_t player_count;
  int32_t rope_segment_count;
  int32_t dart_count;
  kestu_impact impacts[KESTU_ROOM_IMPACTS];
  uint64_t impact_total;
  kestu_player players[KESTU_ROOM_PLAYERS];
  kestu_rope ropes[KESTU_ROOM_ROPES];
  int16_t rope_slots[KESTU_ROOM_ROPES][KESTU_ROOM_ROPE_SEGMENTS];
  int32_t rope_count;
  kestu_mech_bodies mech_bodies[KESTU_ROOM_MECHANISMS];
  kestu_mech_state mech_states[KESTU_ROOM_MECHANISMS];
  int16_t mech_slot[KESTU_ROOM_MECHANISMS];
  int16_t mech_slot2[KESTU_ROOM_MECHANISMS];
  int32_t mech_count;
  int32_t mech_body_count;
};

// ---- Rooms ------------------------------------------------------------------------------

// A zeroed room with every slot free (kind 0, generation 1), the free stack
// holding 2047 down to 0, and the default tuning and rules; null when out of memory.
kestu_room* room_allocate();
// Parses the description text into the room's own description and copies and
// hashes the text; takes the tuning, rules and bounds from it. False when the
// text does not parse or memory runs out.
bool room_attach_text(kestu_room* room, const char* text, uint32_t length);

// ---- Slots and entities --------------------------------------------------------------------

inline kestu_entity_id room_entity_id(const kestu_room* room, int slot) {
  return uint32_t(slot) | uint32_t(room->slots[slot].generation) << 16;
}
// The slot an id names while it is live, else -1.
int room_slot_of(const kestu_room* room, kestu_entity_id id);

// Takes the top free slot for a body: kind, tag and the next serial, and
// counts it among the boxes, rope segments, mechanism bodies or darts. -1
// when no slot is free; the caller then destroys the body.
int room_slot_take(kestu_room* room, uint8_t kind, kpBodyId body, uint32_t tag);
// Destroys the body, moves the generation on (skipping 0), frees the slot
// and uncounts it.
void room_slot_free(kestu_room* room, int index);
// Takes a slot for a freshly made body; a null body (refused by the engine)
// or a full table makes no entity, and the body is destroyed. The slot or -1.
int room_entity_make(kestu_room* room, uint8_t kind, kpBodyId body, uint32_t tag);

// ---- Entity recipes ---------------------------------------------------------------------------
// Each returns the new slot, or -1 when its conditions fail or no slot is free.

int room_spawn_box(kestu_room* room, float x, float y, float w, float h, float angle, uint32_t tag);
int room_spawn_item(kestu_room* room, uint32_t item, float x, float y);
int room_spawn_dispensed(kestu_room* room, int mechanism);
int room_spawn_dart(kestu_room* room, kpVec2 position, kpVec2 velocity, uint32_t tag);

// ---- Players ------------------------------------------------------------------------------

// The first active place with that id, or null.
kestu_player* room_player_find(kestu_room* room, uint32_t id);
const kestu_player* room_player_find(const kestu_room* room, uint32_t id);
// Lets go of the rope, drops the carry and clears the carried entity.
void room_player_drop_holds(kestu_player* player);
// Every active player carrying the entity lets it go.
void room_release_carriers(kestu_room* room, kestu_entity_id id);

// ---- Impacts ------------------------------------------------------------------------------

// Records an impact for the tick being stepped into the ring.
void room_impact_add(kestu_room* room, kestu_impact impact);

// ---- Queries ------------------------------------------------------------------------------

// The closest hit of a ray that skips one body, sensors, one-way shapes it
// passes and, when skip_bullets is set, bullet bodies.
struct room_ray_hit {
  bool hit;
  kpShapeId shape;
  kpVec2 point;
  float fraction;
};
room_ray_hit room_cast_ray(kpWorldId world, kpVec2 origin, kpVec2 translation, kpBodyId skip, bool skip_bullets);

inline bool room_same_body(kpBodyId a, kpBodyId b) {
  return a.index1 == b.index1 && a.world0 == b.world0 && a.generation == b.generation;
}
