// Internal to the room; not part of game/kestu_game.h.
// The room's own tables, allocated zeroed as one block, and the slot and
// entity operations that creation, the step and the restore share. Slots are
// handed out from a stack (the most recently freed first), so the order in
// which entities come and go decides their ids, and with them the hash.
#pragma once

#include <bit>
#include <cstdint>
#include <iterator>

#include "game/character/rope.h"
#include "game/description/roomdesc.h"
#include "game/mechanism/mechanism.h"
#include "game/room/room.h"
#include "physics/kp.h"

// The live lists: one bit set per entity kind over the slots, and one over
// the player places, in index order (see "Live lists" below).
inline constexpr int kRoomEntityKinds = KESTU_ENTITY_DART + 1;
inline constexpr int kRoomSlotWords = KESTU_ROOM_SLOTS / 64;
inline constexpr int kRoomPlaceWords = KESTU_ROOM_PLAYERS / 64;
static_assert(KESTU_ROOM_SLOTS % 64 == 0 && KESTU_ROOM_PLAYERS % 64 == 0);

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
  // Derived from the slots and places; see "Live lists".
  uint64_t live[kRoomEntityKinds][kRoomSlotWords];  // by kind; row 0 stays empty
  uint64_t active_places[kRoomPlaceWords];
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

// ---- Live lists ------------------------------------------------------------------------------
// The step, the hash and the views walk what is live rather than every slot
// or place, in the same index order. The lists are derived: neither hashed
// nor snapshotted, kept by room_slot_take/free and room_place_take/clear, and
// rebuilt by a restore. A walk reads its word afresh after every visit, so a
// slot freed or taken during the walk is passed over or met exactly as a scan
// of every slot would.

// A set of entity kinds for the walks: bit k stands for kind k.
inline constexpr uint32_t room_kind(int kind) { return 1u << kind; }
inline constexpr uint32_t kRoomAnyKind = room_kind(KESTU_ENTITY_BOX) | room_kind(KESTU_ENTITY_PLAYER) |
                                         room_kind(KESTU_ENTITY_ROPE_SEGMENT) | room_kind(KESTU_ENTITY_MECH_BODY) |
                                         room_kind(KESTU_ENTITY_DART);

// The set bits of a bit set in index order, for a range-for. Words gives the
// word count and reads word w.
template <typename Words>
struct room_walk {
  struct iterator {
    const Words* words;
    int w;
    uint64_t bits;  // word w from the index visited now on

    int operator*() const { return w * 64 + std::countr_zero(bits); }
    iterator& operator++() {
      // bits ^ (bits - 1) masks everything up to the index just visited.
      bits = (*words)(w) & ~(bits ^ (bits - 1));
      settle();
      return *this;
    }
    void settle() {
      while (bits == 0 && ++w < Words::kCount) bits = (*words)(w);
    }
    bool operator!=(std::default_sentinel_t) const { return w < Words::kCount; }
  };

  Words words;
  iterator begin() const {
    iterator it{&words, 0, words(0)};
    it.settle();
    return it;
  }
  std::default_sentinel_t end() const { return {}; }
};

struct room_slot_words {
  static constexpr int kCount = kRoomSlotWords;
  const kestu_room* room;
  uint32_t kinds;
  uint64_t operator()(int w) const {
    uint64_t bits = 0;
    for (int k = KESTU_ENTITY_BOX; k < kRoomEntityKinds; ++k) {
      if ((kinds & room_kind(k)) != 0) bits |= room->live[k][w];
    }
    return bits;
  }
};

struct room_place_words {
  static constexpr int kCount = kRoomPlaceWords;
  const kestu_room* room;
  uint64_t operator()(int w) const { return room->active_places[w]; }
};

// The live slots whose kind is in `kinds`, in slot order.
inline room_walk<room_slot_words> room_live(const kestu_room* room, uint32_t kinds) { return {{room, kinds}}; }
// The active player places, in place order.
inline room_walk<room_place_words> room_active_places(const kestu_room* room) { return {{room}}; }

// Rebuilds the lists from the slots' kinds and the places' active flags.
void room_lists_rebuild(kestu_room* room);

// ---- Entity recipes ---------------------------------------------------------------------------
// Each returns the new slot, or -1 when its conditions fail or no slot is free.

int room_spawn_box(kestu_room* room, float x, float y, float w, float h, float angle, uint32_t tag);
int room_spawn_item(kestu_room* room, uint32_t item, float x, float y);
int room_spawn_dispensed(kestu_room* room, int mechanism);
int room_spawn_dart(kestu_room* room, kpVec2 position, kpVec2 velocity, uint32_t tag);

// ---- Players ------------------------------------------------------------------------------

// The first place whose active flag is 0, or -1 when all are in use.
int room_place_free(const kestu_room* room);
// Clears the place and marks it active; the caller fills it.
kestu_player& room_place_take(kestu_room* room, int place);
// Clears the whole place, which is then free.
void room_place_clear(kestu_room* room, kestu_player* player);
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
