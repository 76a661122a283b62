// The room: one simulated room, a physics world plus the room's own fixed
// tables that give every simulated body an entity identity, hold the players,
// ropes and mechanisms, and collect what happened during a tick. It is built
// from a test scene or a room description (with an optional save), advanced
// one tick per input record, read through the views below, hashed and
// snapshotted. The game server runs the same room on the same inputs, so every
// step's order and constant is part of the state hash the peers compare.
//
// A room is used from one thread at a time; its world may run worker threads
// during a step. The room itself is opaque: everything outside reads it
// through these calls and writes nothing but records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/character/character.h"
#include "game/description/roomdesc.h"
#include "game/formats/save_format.h"
#include "game/foundation/record.h"
#include "game/mechanism/mechanism.h"
#include "game/foundation/roomdef.h"
#include "physics/kp.h"

struct kestu_room;

// ---- Capacities and constants ---------------------------------------------------------

inline constexpr int KESTU_ROOM_SLOTS = 2048;
inline constexpr int KESTU_ROOM_PLAYERS = 128;
inline constexpr int KESTU_ROOM_ROPES = 16;
inline constexpr int KESTU_ROOM_ROPE_SEGMENTS = 64;
inline constexpr int KESTU_ROOM_MECHANISMS = 64;
inline constexpr int KESTU_ROOM_IMPACTS = 32;
inline constexpr int KESTU_ROOM_DOOR_REQUESTS = 128;
// A scene room turns at most this many scene bodies into entities.
inline constexpr int KESTU_ROOM_SCENE_ENTITIES = 1920;
// The room's generator is seeded with the definition's seed XOR "kestu".
inline constexpr uint64_t KESTU_ROOM_SEED_MIX = 0x6b65737475ull;
// One tick: the float nearest 1/60 s, in 4 sub-steps.
inline constexpr float KESTU_ROOM_TIME_STEP = 0.0166666675f;
inline constexpr int KESTU_ROOM_SUB_STEPS = 4;
// Darts fly at 24 m/s and live 240 ticks unless they hit something.
inline constexpr float KESTU_DART_SPEED = 24.0f;
inline constexpr int16_t KESTU_DART_LIFE = 240;

// Tag bits: an item's tag is its number with bit 30 set, a dispensed box's
// the dispenser's index with bit 31 set, a mechanism's second body its index
// with bit 16 set.
inline constexpr uint32_t KESTU_TAG_ITEM = 0x40000000u;
inline constexpr uint32_t KESTU_TAG_DISPENSED = 0x80000000u;
inline constexpr uint32_t KESTU_TAG_SECOND_BODY = 0x10000u;

// ---- Entities -------------------------------------------------------------------------

enum kestu_entity_kind {
  KESTU_ENTITY_FREE = 0,
  KESTU_ENTITY_BOX = 1,
  KESTU_ENTITY_PLAYER = 2,
  KESTU_ENTITY_ROPE_SEGMENT = 3,
  KESTU_ENTITY_MECH_BODY = 4,
  KESTU_ENTITY_DART = 5,
};

// Slot index | generation << 16. 0 names no entity: generations are never 0.
typedef uint32_t kestu_entity_id;

// One live entity as the views report it.
struct kestu_entity_info {
  kestu_entity_id id;
  uint32_t tag;  // the owner: player id, item, dispenser, rope or mechanism index
  uint8_t kind;  // kestu_entity_kind
  uint8_t awake;
  kpVec2 position;  // body origin
  kpRot rotation;
  kpVec2 velocity;
  float angular_velocity;
  int8_t facing;     // players: the character's facing; others 1
  uint8_t grounded;  // players only
  uint8_t holding;   // players: 1 on a rope, else the clinging flag
  float mass;
  uint8_t item;      // items: the item number
  uint8_t aiming;    // players only
  uint8_t guarding;  // players only
  uint8_t shape;     // first shape: 1 polygon, 2 circle, 4 capsule, 0 otherwise
  float extent_x;    // polygon: largest |x| of its vertices; circle, capsule: radius
  float extent_y;    // polygon: largest |y|; capsule: half the distance of its centres; circle: 0
};

// ---- Players --------------------------------------------------------------------------

// One player place; free while active is 0.
struct kestu_player {
  uint32_t id;
  kestu_entity_id entity;
  uint8_t active;
  kestu_character character;
  uint8_t spawn_cooldown;  // ticks until the spawn button works again
  kpJointId rope_joint;    // holds the player on a rope
  kpJointId carry_joint;   // holds the carried body
  kestu_body body;
  kestu_player_tuning tuning;  // effective: the room's base tuning through the body
};

// ---- What happened in a tick ----------------------------------------------------------

enum kestu_impact_kind {
  KESTU_IMPACT_HIT = 0,  // a dart or shot hit
  KESTU_IMPACT_STRIKE = 1,
  KESTU_IMPACT_SHOT = 2,
  KESTU_IMPACT_PICKUP = 3,
};

// One hit, shot, strike or pick-up; the room keeps the last 32.
struct kestu_impact {
  uint64_t tick;  // the stepped tick + 1
  kpVec2 position;
  uint32_t attacker;  // player id
  uint32_t victim;    // player id, 0 for none
  kpVec2 direction;
  uint8_t kind;  // kestu_impact_kind
  uint8_t victim_guarding;
  uint8_t item;     // pick-ups: the item number
  uint32_t entity;  // pick-ups: the entity picked up
};

// A player asked to go through a door this tick.
struct kestu_door_request {
  uint32_t player;
  uint32_t door;  // index in the description's door list
};

// ---- Views of ropes, mechanisms and shapes ---------------------------------------------

struct kestu_rope_view {
  kpVec2 anchor;
  float length;  // segment count x segment length
  int32_t count;
  kestu_entity_id segments[KESTU_ROOM_ROPE_SEGMENTS];
  kpVec2 position[KESTU_ROOM_ROPE_SEGMENTS];
  kpRot rotation[KESTU_ROOM_ROPE_SEGMENTS];
  kpVec2 velocity[KESTU_ROOM_ROPE_SEGMENTS];
  float angular_velocity[KESTU_ROOM_ROPE_SEGMENTS];
  uint8_t awake[KESTU_ROOM_ROPE_SEGMENTS];
};

struct kestu_mech_view {
  kestu_entity_id first;   // 0 for none
  kestu_entity_id second;  // 0 for none
  kestu_mech_state state;
  kpVec2 position;
  kpRot rotation;
  kpVec2 velocity;
  float angular_velocity;
  kpVec2 position2;  // the second body's pose; all zero without one
  kpRot rotation2;
  kpVec2 velocity2;
  float angular_velocity2;
  uint8_t awake;  // either body awake
  uint8_t has_second;
};

// Shape codes of the views (not the engine's shape types).
enum kestu_view_shape {
  KESTU_VIEW_POLYGON = 1,
  KESTU_VIEW_CIRCLE = 2,
  KESTU_VIEW_SEGMENT = 3,
  KESTU_VIEW_CAPSULE = 4,
};

// One shape near a point, with what the client's prediction needs to rebuild it.
struct kestu_nearby_shape {
  kestu_entity_id entity;  // 0 for statics and for non-dynamic bodies other than mechanism bodies
  uint8_t kind;            // the entity's kind, 0 with entity 0
  uint8_t shape;           // kestu_view_shape
  uint8_t awake;
  uint8_t fixed_rotation;
  uint8_t climbable;      // filter category 4
  uint8_t one_way;        // one-way direction
  uint8_t rope_blocking;  // filter category 8
  kpVec2 position;
  kpRot rotation;
  kpVec2 velocity;
  float angular_velocity;
  float density;
  float friction;
  float restitution;
  float gravity_scale;
  int32_t count;  // points used: polygon vertices (at most 8), circle 1, capsule 2, segment 2
  float xs[8];    // in the body's frame
  float ys[8];
  float radius;  // polygon rounding, circle or capsule radius
};

// ---- Creation and destruction -----------------------------------------------------------

// A room from a test scene (no description text) or from a description with
// an optional save. workers is the physics world's worker count. None, with
// everything freed, when the description or the save does not parse, a saved
// rotation is not one the engine accepts, the scene name is unknown, or no
// world can be made. Running out of entity slots is not a failure.
kestu_room* kestu_room_create(const kestu_roomdef* def, int workers);
// Destroys the world, the text copy, the description and the room. Null is ignored.
void kestu_room_destroy(kestu_room* room);

// ---- Step --------------------------------------------------------------------------------

enum kestu_step_result {
  KESTU_STEP_OK = 0,
  KESTU_STEP_FPENV = 1,  // the floating-point environment is not the deterministic one
  KESTU_STEP_TICK = 2,   // the record is for another tick
};

// One tick from a normalised record: 0, and the tick advances; 1 or 2 leave
// the room exactly as it was. Requests that cannot be met are skipped.
int kestu_room_step(kestu_room* room, const kestu_record* record);

// ---- Accessors ---------------------------------------------------------------------------

const kestu_roomdef* kestu_room_def(const kestu_room* room);                  // text pointers cleared
const kestu_roomdesc* kestu_room_desc(const kestu_room* room);                // null for a scene room
const kestu_player_tuning* kestu_room_player_tuning(const kestu_room* room);  // the base tuning
uint64_t kestu_room_content_hash(const kestu_room* room);
uint64_t kestu_room_tick(const kestu_room* room);
int kestu_room_player_count(const kestu_room* room);
int kestu_room_rope_count(const kestu_room* room);
int kestu_room_mech_count(const kestu_room* room);
uint64_t kestu_room_impact_total(const kestu_room* room);
// Players, boxes, rope segments, mechanism bodies and darts.
int kestu_room_entity_count(const kestu_room* room);
int kestu_room_awake_count(const kestu_room* room);
float kestu_room_gravity_y(const kestu_room* room);
// The physics world's deep state hash.
uint64_t kestu_room_engine_hash(const kestu_room* room);

// ---- Views and queries -------------------------------------------------------------------
// Read-only; records are filled into the caller's memory.

bool kestu_room_entity_valid(const kestu_room* room, kestu_entity_id id);
// Every live entity in slot order, until capacity; the number filled.
int kestu_room_entities(const kestu_room* room, kestu_entity_info* infos, int capacity);
// The place an active player holds, from 0: the player's number in the room,
// whatever id the server gave it (a join takes the first free place); -1
// when no active place has that player id.
int kestu_room_player_place(const kestu_room* room, uint32_t player);
// Each returns true and copies when an active place has that player id, else false.
bool kestu_room_player_entity(const kestu_room* room, uint32_t player, kestu_entity_id* id);
bool kestu_room_player_character(const kestu_room* room, uint32_t player, kestu_character* character);
// Either output may be null.
bool kestu_room_player_body(const kestu_room* room, uint32_t player, kestu_body* body, kestu_player_tuning* tuning);
// False for an index outside 0..count - 1. Segment entries beyond the rope's
// count are left as they were: zero the view first.
bool kestu_room_rope_view(const kestu_room* room, int index, kestu_rope_view* view);
bool kestu_room_mech_view(const kestu_room* room, int index, kestu_mech_view* view);
// 1 for id 0; else the output of the first emitting mechanism with that id; 0 for none.
uint8_t kestu_room_signal(const kestu_room* room, uint32_t id);
// This tick's door requests, at most capacity; the number copied.
int kestu_room_door_requests(const kestu_room* room, kestu_door_request* requests, int capacity);
// The last min(total, 32) impacts, oldest first, at most capacity; the number copied.
int kestu_room_impacts(const kestu_room* room, kestu_impact* impacts, int capacity);
// Shapes whose bounds overlap the square of half size h around (x, y), in the
// world's overlap order, at most capacity; the number filled. Rope segments
// never show: the default query filter does not see them.
int kestu_room_nearby(const kestu_room* room, float x, float y, float h, kestu_nearby_shape* shapes, int capacity);
// True when the ray from (x1, y1) to (x2, y2) hits a solid shape, skipping the
// ignored entity, darts, sensors and one-way shapes it passes; the closest
// hit's fraction goes to fraction when given. A zero-length ray hits nothing.
bool kestu_room_cast_solid(const kestu_room* room, float x1, float y1, float x2, float y2, kestu_entity_id ignored,
                           float* fraction);
// Fills a save with the room's boxes and mechanisms (not players, darts or ropes).
void kestu_room_save_export(const kestu_room* room, kestu_roomsave* save);

// ---- Hash and snapshot --------------------------------------------------------------------

// The 64-bit fingerprint peers compare every tick.
uint64_t kestu_room_hash(const kestu_room* room);
// Adds dx to the entity's horizontal velocity when the id is valid: a
// diagnostic that makes the room diverge from its peers.
void kestu_room_perturb(kestu_room* room, kestu_entity_id id, float dx);

inline constexpr uint32_t KESTU_SNAPSHOT_FORMAT = 10;
// Bytes of a snapshot besides the text, the entries and the world image.
inline constexpr int64_t KESTU_SNAPSHOT_FIXED_BYTES = 11110;

// The snapshot's size. The image ("KSUS") is written only when buffer is
// given and capacity holds it; -1 when the world image's size changed between
// measuring and writing.
int64_t kestu_room_snapshot(const kestu_room* room, void* buffer, size_t capacity);
// A new room from a snapshot, or null (everything made so far freed, world
// included) for bytes that are not a consistent snapshot of this version.
kestu_room* kestu_room_restore(const void* bytes, size_t length, int workers);
