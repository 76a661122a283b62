// The room description: one flat record that says what a room is made of,
// with its defaults, the per-kind defaults of mechanisms, the tables that name
// kinds and operations, and the keys each section of the text format allows.
// The writer leaves out values equal to these defaults and the reader restores
// them, so changing a default changes what every stored room means.
#pragma once

#include <cstdint>

#include "game/foundation/roomdef.h"
#include "physics/math_functions.h"

// ---- Capacities ----------------------------------------------------------------

inline constexpr int KESTU_NOTES_SIZE = 1024;
inline constexpr int KESTU_NOTE_SIZE = 96;
inline constexpr int KESTU_MAX_STATICS = 512;
inline constexpr int KESTU_MAX_DYNAMICS = 1024;
inline constexpr int KESTU_MAX_DOORS = 16;
inline constexpr int KESTU_MAX_ROPES = 16;
inline constexpr int KESTU_MAX_MECHANISMS = 64;
inline constexpr int KESTU_MAX_ZONES = 32;
inline constexpr int KESTU_MAX_ITEM_SPOTS = 64;
inline constexpr int KESTU_MAX_MONSTER_SPOTS = 32;
inline constexpr int KESTU_MAX_RELAY_INPUTS = 8;
inline constexpr int KESTU_MAX_PATH = 8;

// ---- Codes ---------------------------------------------------------------------

// Shape codes of descriptions and saves (not the engine's shape types).
enum kestu_desc_shape {
  KESTU_SHAPE_BOX = 1,
  KESTU_SHAPE_CIRCLE = 2,
  KESTU_SHAPE_SEGMENT = 3,
};

enum kestu_mech_kind {
  KESTU_MECH_PLATFORM = 1,
  KESTU_MECH_MOTOR = 2,
  KESTU_MECH_LEVER = 3,
  KESTU_MECH_PLATE = 4,
  KESTU_MECH_GATE = 5,
  KESTU_MECH_TRAPDOOR = 6,
  KESTU_MECH_COUNTERWEIGHT = 7,
  KESTU_MECH_BOUNCER = 8,
  KESTU_MECH_BELT = 9,
  KESTU_MECH_BUTTON = 10,
  KESTU_MECH_RELAY = 11,
  KESTU_MECH_DISPENSER = 12,
};

enum kestu_relay_op {
  KESTU_RELAY_AND = 1,
  KESTU_RELAY_OR = 2,
  KESTU_RELAY_NOT = 3,
  KESTU_RELAY_TOGGLE = 4,
  KESTU_RELAY_TIMER = 5,
  KESTU_RELAY_HOLD = 6,
  KESTU_RELAY_SEQUENCE = 7,
  KESTU_RELAY_COUNTER = 8,
};

enum kestu_zone_kind {
  KESTU_ZONE_GRAVITY = 1,
  KESTU_ZONE_WATER = 2,
  KESTU_ZONE_WIND = 3,
};

// One-way directions of statics and platforms; 0 is none.
enum kestu_oneway_dir {
  KESTU_ONEWAY_NONE = 0,
  KESTU_ONEWAY_UP = 1,
  KESTU_ONEWAY_RIGHT = 2,
  KESTU_ONEWAY_DOWN = 3,
  KESTU_ONEWAY_LEFT = 4,
};

enum kestu_door_side {
  KESTU_DOOR_BACK = 0,
  KESTU_DOOR_LEFT = 1,
  KESTU_DOOR_RIGHT = 2,
};

// ---- Records -------------------------------------------------------------------

// Movement of a room's players. The first 14 fields carry the keys of the
// "player" section; the last two have no key.
struct kestu_player_tuning {
  float radius;
  float half;
  float density;
  float run_speed;
  float air_speed;
  float ground_accel;
  float air_accel;
  float jump_height;
  float rope_climb;
  float rope_swing;
  float carry_mass;
  float throw_speed;
  float climb_speed;
  int32_t coyote_ticks;  // 0..255
  float swim_factor;
  float grip_mass;
};

// Spawning of boxes by players.
struct kestu_rules {
  int32_t spawn_budget;    // boxes a player may have alive; 0 forbids spawning
  int32_t spawn_cooldown;  // ticks between a player's spawns
  float spawn_size;        // largest half extent of a spawned box
};

struct kestu_static_desc {
  uint8_t shape;  // kestu_desc_shape
  kpVec2 pos;     // box, circle: centre; segment: from
  kpVec2 half;    // box: half extents; circle: radius in x; segment: to
  float angle;
  float friction;
  float restitution;
  uint8_t climbable;
  uint8_t ropes_pass;
  char note[KESTU_NOTE_SIZE];
  uint8_t one_way;  // kestu_oneway_dir
};

struct kestu_dynamic_desc {
  uint8_t shape;  // box or circle
  kpVec2 pos;
  kpVec2 half;  // a circle's radius in x
  float angle;
  float density;
  float friction;
  float restitution;
  float gravity_scale;
};

struct kestu_door_desc {
  uint32_t id;
  kpVec2 pos;   // centre of the area, where an arriving player is placed
  kpVec2 half;  // the area a player must stand in
  char to[KESTU_ROOM_NAME_SIZE];
  uint32_t door;  // the door of the destination room
  uint8_t side;   // kestu_door_side
  char note[KESTU_NOTE_SIZE];
};

struct kestu_rope_desc {
  kpVec2 pos;
  float length;
  int32_t segments;
  char note[KESTU_NOTE_SIZE];
};

struct kestu_zone_desc {
  uint8_t kind;  // kestu_zone_kind
  kpVec2 pos;
  kpVec2 half;
  kpVec2 gravity;  // gravity zones
  float density;   // water
  float drag;      // per second
  kpVec2 flow;     // the velocity the drag pulls toward
  char note[KESTU_NOTE_SIZE];
};

// An item or monster spot; index is the game rules' number for it.
struct kestu_spot_desc {
  uint8_t index;
  kpVec2 pos;
  char note[KESTU_NOTE_SIZE];
};

struct kestu_mech_desc {
  uint8_t kind;   // kestu_mech_kind
  uint8_t shape;  // box, or circle for motors and dispensers
  uint8_t loop;
  uint8_t step;
  uint8_t ropes_pass;
  uint8_t op;        // kestu_relay_op
  uint32_t id;       // the signal it emits; 0 none
  uint32_t trigger;  // the signal it acts on; 0 always
  kpVec2 pos;
  kpVec2 half;
  kpVec2 to;  // gate: open position; counterweight: the second platform's rest
  float speed;
  int32_t wait;  // ticks
  float torque;
  float angle;
  float mass;
  float travel;
  float density;
  float friction;
  float gravity_scale;
  int32_t count;
  int32_t input_count;
  uint32_t inputs[KESTU_MAX_RELAY_INPUTS];
  int32_t path_count;
  float path_x[KESTU_MAX_PATH];
  float path_y[KESTU_MAX_PATH];
  char note[KESTU_NOTE_SIZE];
  uint8_t one_way;  // platform
};

// Large (about 150 KB): keep it on the heap or in static storage.
struct kestu_roomdesc {
  char name[KESTU_ROOM_NAME_SIZE];
  char notes[KESTU_NOTES_SIZE];
  float gravity;
  int32_t players;
  int32_t bodies;
  kpVec2 spawn;
  float bounds[4];  // x1, y1, x2, y2
  kestu_player_tuning tuning;
  kestu_rules rules;
  uint16_t static_count;
  uint16_t dynamic_count;
  uint16_t door_count;
  uint16_t rope_count;
  uint16_t mechanism_count;
  uint16_t zone_count;
  uint16_t item_count;
  uint16_t monster_count;
  kestu_static_desc statics[KESTU_MAX_STATICS];
  kestu_dynamic_desc dynamics[KESTU_MAX_DYNAMICS];
  kestu_door_desc doors[KESTU_MAX_DOORS];
  kestu_rope_desc ropes[KESTU_MAX_ROPES];
  kestu_mech_desc mechanisms[KESTU_MAX_MECHANISMS];
  kestu_zone_desc zones[KESTU_MAX_ZONES];
  kestu_spot_desc items[KESTU_MAX_ITEM_SPOTS];
  kestu_spot_desc monsters[KESTU_MAX_MONSTER_SPOTS];
};

// ---- Defaults ------------------------------------------------------------------

// Clears the whole record, names it (at most 15 characters; "room" for null)
// and sets every default.
void kestu_roomdesc_init(kestu_roomdesc* desc, const char* name);
void kestu_player_tuning_default(kestu_player_tuning* tuning);
void kestu_rules_default(kestu_rules* rules);
// Overwrites the whole mechanism with the defaults of its kind.
void kestu_mech_desc_default(kestu_mech_desc* mech, int kind);

// Copies at most size - 1 bytes of src and zero-fills the rest, so a record's
// bytes depend only on its values. A null src gives the empty text.
void kestu_text_set(char* dst, int size, const char* src);

// ---- Name tables ---------------------------------------------------------------

struct kestu_name_entry {
  int value;
  const char* name;
};

extern const kestu_name_entry kMechKinds[12];
extern const kestu_name_entry kRelayOps[8];
extern const kestu_name_entry kZoneKinds[3];

// "?" for any value the table does not name.
const char* kestu_mech_kind_name(int kind);
const char* kestu_relay_op_name(int op);
const char* kestu_zone_kind_name(int kind);
// Lever, plate, button and relay emit a signal.
bool kestu_mech_kind_emits(int kind);
// "up", "right", "down", "left" for 1 to 4; the empty text for 0 and above 4.
const char* kestu_oneway_name(int direction);
// 1 to 4 for the exact names above, else 0 (null included).
int kestu_oneway_from_name(const char* text);

// ---- Kind predicates -----------------------------------------------------------
// Kinds outside 1..12 answer false everywhere but kestu_mech_has_body, which
// only relays and dispensers fail, so a reader of unknown kinds stays strict.

// Levers, plates, buttons and relays emit a signal under their id.
bool kestu_mech_emits(int kind);
// Motors, levers and trapdoors turn on a hinge joint.
bool kestu_mech_has_joint(int kind);
// Counterweights have a second body.
bool kestu_mech_has_second(int kind);
// Bouncers, belts and buttons are static bodies.
bool kestu_mech_is_static(int kind);
// Every kind but relays and dispensers has a body.
bool kestu_mech_has_body(int kind);

// ---- Keys of the text format ---------------------------------------------------

struct kestu_key_list {
  const char* const* keys;
  int count;
};

// The list over a fixed array of keys.
template <int N>
constexpr kestu_key_list kestu_key_list_of(const char* const (&keys)[N]) {
  return kestu_key_list{keys, N};
}

// A format's section and the keys it allows.
struct kestu_key_section {
  const char* name;
  kestu_key_list list;
};

// The keys of the section named so among `count` sections, matched exactly;
// null for a null or unknown name.
const kestu_key_list* kestu_key_section_find(const kestu_key_section* sections, int count, const char* name);

namespace roomdesc {
extern const char* const kRoomKeys[17];
extern const char* const kLimitKeys[2];
extern const char* const kPlayerKeys[14];
extern const char* const kRuleKeys[3];
extern const char* const kStaticKeys[13];
extern const char* const kDynamicKeys[9];
extern const char* const kDoorKeys[7];
extern const char* const kRopeKeys[4];
extern const char* const kMechKeys[26];
extern const char* const kZoneKeys[8];
extern const char* const kItemKeys[3];
extern const char* const kMonsterKeys[3];
}  // namespace roomdesc

// The keys a section allows ("room" for the document, "limits", "player",
// "rules", "statics", ...), matched exactly; null for any other name.
const kestu_key_list* kestu_roomdesc_keys(const char* section);
