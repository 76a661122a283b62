/*
 * Builds default room descriptions and mechanism records, names kinds, relay operations, zones and
 * one-way directions through small lookup tables, and answers which keys each text-format section
 * allows. Each initialiser clears its record with memset before setting values, so fields not set
 * by hand start at zero. The section table and key arrays are static, so pointers the lookups
 * return stay valid for the program's life.
 */
#include "game/description/roomdesc.h"

#include <cstring>
#include <iterator>

#include "game/rules/rules.h"

// Returns without writing when size is not positive. With size 4 and src "hello", n stops at 3,
// "hel" is copied and one zero byte follows; with a null src, n stays 0 and all 4 bytes are
// zeroed.
void kestu_text_set(char* dst, int size, const char* src) {
  if (size <= 0) return;
  size_t n = 0;
  if (src) {
    size_t limit = static_cast<size_t>(size) - 1;
    while (n < limit && src[n] != '\0') ++n;
    std::memcpy(dst, src, n);
  }
  std::memset(dst + n, 0, static_cast<size_t>(size) - n);
}

void kestu_player_tuning_default(kestu_player_tuning* t) {
  t->radius = 0.35f;
  t->half = 0.55f;
  t->density = 1.0f;
  // Each of these fields takes its default from kestu_rule_default by a fixed index, 0 through 9
  // in field order and 10 for grip_mass; reordering the calls would give fields each other's
  // defaults.
  t->run_speed = kestu_rule_default(0);
  t->air_speed = kestu_rule_default(1);
  t->ground_accel = kestu_rule_default(2);
  t->air_accel = kestu_rule_default(3);
  t->jump_height = kestu_rule_default(4);
  t->rope_climb = kestu_rule_default(5);
  t->rope_swing = kestu_rule_default(6);
  t->carry_mass = kestu_rule_default(7);
  t->throw_speed = kestu_rule_default(8);
  t->climb_speed = kestu_rule_default(9);
  t->coyote_ticks = 4;
  t->swim_factor = 1.0f;
  t->grip_mass = kestu_rule_default(10);
}

void kestu_rules_default(kestu_rules* rules) {
  rules->spawn_budget = 8;
  rules->spawn_cooldown = 30;
  rules->spawn_size = 0.75f;
}

void kestu_roomdesc_init(kestu_roomdesc* desc, const char* name) {
  // Clearing first leaves every count at zero, so a new room has no statics, dynamics, doors,
  // ropes, mechanisms, zones or spots, and every array entry stays zero.
  std::memset(desc, 0, sizeof *desc);
  kestu_text_set(desc->name, KESTU_ROOM_NAME_SIZE, name ? name : "room");
  desc->gravity = -10.0f;
  desc->players = 16;
  desc->bodies = 600;
  desc->spawn = kpVec2{0.0f, 3.0f};
  // bounds holds x1, y1, x2, y2, so the default area spans -200 to 200 in x and -50 to 200 in y.
  desc->bounds[0] = -200.0f;
  desc->bounds[1] = -50.0f;
  desc->bounds[2] = 200.0f;
  desc->bounds[3] = 200.0f;
  kestu_player_tuning_default(&desc->tuning);
  kestu_rules_default(&desc->rules);
}

void kestu_mech_desc_default(kestu_mech_desc* m, int kind) {
  // The memset also clears path, inputs, id, trigger and note, so nothing from an earlier kind
  // survives; fields a case below leaves unset stay zero.
  std::memset(m, 0, sizeof *m);
  m->kind = static_cast<uint8_t>(kind);
  m->shape = KESTU_SHAPE_BOX;
  m->density = 1.0f;
  m->gravity_scale = 1.0f;
  m->friction = 0.6f;
  switch (kind) {
    case KESTU_MECH_MOTOR:
      m->torque = 1000.0f;
      break;
    case KESTU_MECH_LEVER:
      m->torque = 100.0f;
      m->speed = 4.0f;
      m->angle = 0.6f;
      break;
    case KESTU_MECH_PLATE:
      m->wait = 15;
      m->mass = 1.0f;
      break;
    case KESTU_MECH_TRAPDOOR:
      m->wait = 180;
      m->angle = 1.5f;
      m->torque = 200.0f;
      m->speed = 2.0f;
      break;
    case KESTU_MECH_RELAY:
      m->count = 1;
      break;
    case KESTU_MECH_DISPENSER:
      m->count = 1;
      m->wait = 60;
      // Dispensers override the common friction of 0.6 set above.
      m->friction = 0.5f;
      break;
    // Platforms, gates, counterweights, bouncers, belts, buttons and unknown kinds keep only the
    // common defaults.
    default:
      break;
  }
}

// Values match kestu_mech_kind, so the table names each enum value; the array size must stay in
// step with the extern declaration.
const kestu_name_entry kMechKinds[12] = {
    {1, "platform"},      {2, "motor"},   {3, "lever"}, {4, "plate"},   {5, "gate"},   {6, "trapdoor"},
    {7, "counterweight"}, {8, "bouncer"}, {9, "belt"},  {10, "button"}, {11, "relay"}, {12, "dispenser"},
};

const kestu_name_entry kRelayOps[8] = {
    {1, "and"}, {2, "or"}, {3, "not"}, {4, "toggle"}, {5, "timer"}, {6, "hold"}, {7, "sequence"}, {8, "counter"},
};

const kestu_name_entry kZoneKinds[3] = {{1, "gravity"}, {2, "water"}, {3, "wind"}};

namespace {

// Linear search over a fixed table whose size N the template deduces; the first entry with the
// value wins.
template <int N>
const char* nameOf(const kestu_name_entry (&table)[N], int value) {
  for (const kestu_name_entry& e : table)
    if (e.value == value) return e.name;
  return "?";
}

}  // namespace

const char* kestu_mech_kind_name(int kind) { return nameOf(kMechKinds, kind); }
const char* kestu_relay_op_name(int op) { return nameOf(kRelayOps, op); }
const char* kestu_zone_kind_name(int kind) { return nameOf(kZoneKinds, kind); }

bool kestu_mech_kind_emits(int kind) {
  return kind == KESTU_MECH_LEVER || kind == KESTU_MECH_PLATE || kind == KESTU_MECH_BUTTON || kind == KESTU_MECH_RELAY;
}

namespace roomdesc {
// Keys allowed at the document's top level, including each section name that kSections below maps
// to its own key array.
const char* const kRoomKeys[17] = {"kestu_room", "name",       "notes", "gravity", "limits",   "spawn",
                                   "bounds",     "player",     "rules", "statics", "dynamics", "doors",
                                   "ropes",      "mechanisms", "zones", "items",   "monsters"};
const char* const kLimitKeys[2] = {"players", "bodies"};
const char* const kPlayerKeys[14] = {"radius",       "half",        "density",     "run_speed",   "air_speed",
                                     "ground_accel", "air_accel",   "jump_height", "rope_climb",  "rope_swing",
                                     "carry_mass",   "throw_speed", "climb_speed", "coyote_ticks"};
const char* const kRuleKeys[3] = {"spawn_budget", "spawn_cooldown", "spawn_size"};
const char* const kStaticKeys[13] = {"shape",    "pos",         "half",      "radius",     "from",    "to",  "angle",
                                     "friction", "restitution", "climbable", "ropes_pass", "one_way", "note"};
const char* const kDynamicKeys[9] = {"shape",   "pos",      "half",        "radius",       "angle",
                                     "density", "friction", "restitution", "gravity_scale"};
const char* const kDoorKeys[7] = {"id", "pos", "half", "to", "door", "side", "note"};
const char* const kRopeKeys[4] = {"pos", "length", "segments", "note"};
const char* const kMechKeys[26] = {
    "kind",     "id",         "pos",     "half",          "radius", "path",   "speed", "wait",   "loop",
    "step",     "trigger",    "torque",  "angle",         "mass",   "to",     "other", "travel", "density",
    "friction", "ropes_pass", "one_way", "gravity_scale", "op",     "inputs", "count", "note"};
const char* const kZoneKeys[8] = {"kind", "pos", "half", "gravity", "density", "drag", "flow", "note"};
const char* const kItemKeys[3] = {"item", "pos", "note"};
const char* const kMonsterKeys[3] = {"monster", "pos", "note"};
}  // namespace roomdesc

namespace {

// kestu_key_list_of takes each count from its array's declared size, so adding a key to an array
// needs no count change here.
const kestu_key_section kSections[] = {
    {"room", kestu_key_list_of(roomdesc::kRoomKeys)},       {"limits", kestu_key_list_of(roomdesc::kLimitKeys)},
    {"player", kestu_key_list_of(roomdesc::kPlayerKeys)},   {"rules", kestu_key_list_of(roomdesc::kRuleKeys)},
    {"statics", kestu_key_list_of(roomdesc::kStaticKeys)},  {"dynamics", kestu_key_list_of(roomdesc::kDynamicKeys)},
    {"doors", kestu_key_list_of(roomdesc::kDoorKeys)},      {"ropes", kestu_key_list_of(roomdesc::kRopeKeys)},
    {"mechanisms", kestu_key_list_of(roomdesc::kMechKeys)}, {"zones", kestu_key_list_of(roomdesc::kZoneKeys)},
    {"items", kestu_key_list_of(roomdesc::kItemKeys)},      {"monsters", kestu_key_list_of(roomdesc::kMonsterKeys)},
};

}  // namespace

const kestu_key_list* kestu_key_section_find(const kestu_key_section* sections, int count, const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < count; ++i)
    if (std::strcmp(sections[i].name, name) == 0) return &sections[i].list;
  return nullptr;
}

const kestu_key_list* kestu_roomdesc_keys(const char* section) {
  // std::size counts kSections at compile time, so a new section needs only a new entry above.
  return kestu_key_section_find(kSections, static_cast<int>(std::size(kSections)), section);
}

const char* kestu_oneway_name(int direction) {
  static constexpr const char* kNames[5] = {"", "up", "right", "down", "left"};
  // Negative directions and those above 4 fall back to the same text as index 0 rather than
  // reading outside the table.
  return direction >= 0 && direction <= 4 ? kNames[direction] : "";
}

int kestu_oneway_from_name(const char* text) {
  if (text == nullptr) return 0;
  // Starting at 1 means only the four named directions can match; every other text, like null,
  // gives 0, the same as no one-way.
  for (int direction = 1; direction <= 4; ++direction) {
    if (std::strcmp(text, kestu_oneway_name(direction)) == 0) return direction;
  }
  return 0;
}

// ---- Kind predicates -----------------------------------------------------------

bool kestu_mech_emits(int kind) { return kestu_mech_kind_emits(kind); }

bool kestu_mech_has_joint(int kind) {
  return kind == KESTU_MECH_MOTOR || kind == KESTU_MECH_LEVER || kind == KESTU_MECH_TRAPDOOR;
}

bool kestu_mech_has_second(int kind) { return kind == KESTU_MECH_COUNTERWEIGHT; }

bool kestu_mech_is_static(int kind) {
  return kind == KESTU_MECH_BOUNCER || kind == KESTU_MECH_BELT || kind == KESTU_MECH_BUTTON;
}

// Any kind outside the enum also answers true here.
bool kestu_mech_has_body(int kind) { return kind != KESTU_MECH_RELAY && kind != KESTU_MECH_DISPENSER; }
