// The game rules: vocations, attributes and skills, the factors that turn
// attributes into body multipliers, levels and experience, items, monsters,
// the combat roll and a small dice generator. Pure functions over constant
// tables; the game server uses the same definitions, so every constant and
// every float grouping here is part of that agreement.
#pragma once

#include <cstdint>

// ---- Vocations, attributes, skills ---------------------------------------------

enum kestu_vocation {
  KESTU_VOCATION_NONE = 0,
  KESTU_VOCATION_BERSERKER = 1,
  KESTU_VOCATION_MAGICIAN = 2,
  KESTU_VOCATION_FIGHTER = 3,
  KESTU_VOCATION_RANGER = 4,
};

enum kestu_attribute {
  KESTU_ATTR_LIFE = 0,
  KESTU_ATTR_CONSTITUTION = 1,
  KESTU_ATTR_ARCANE = 2,
  KESTU_ATTR_STRENGTH = 3,
  KESTU_ATTR_SPEED = 4,
  KESTU_ATTR_INTELLIGENCE = 5,
  KESTU_ATTR_DEXTERITY = 6,
  KESTU_ATTR_LUCK = 7,
};

inline constexpr int KESTU_VOCATION_COUNT = 5;
inline constexpr int KESTU_ATTRIBUTE_COUNT = 8;
inline constexpr int KESTU_SKILL_COUNT = 14;

// Governing attribute of skills 0..13, and each vocation's attribute (-1 for none).
extern const int kSkillAttribute[KESTU_SKILL_COUNT];
extern const int kVocationAttribute[KESTU_VOCATION_COUNT];

// "none" for numbers outside 0..4.
const char* kestu_vocation_name(int vocation);
// Exact, case-sensitive match of the names; -1 for any other text or null.
int kestu_vocation_parse(const char* text);
// "?" for numbers outside 0..7.
const char* kestu_attribute_name(int attribute);
// 0 outside 0..13.
int kestu_skill_attribute(int skill);

// ---- Player tuning defaults ----------------------------------------------------

// run speed, air speed, ground accel, air accel, jump height, rope climb,
// rope swing, carry mass, throw speed, wall climb speed, grip mass.
inline constexpr int KESTU_RULE_DEFAULT_COUNT = 11;
extern const float kDefaults[KESTU_RULE_DEFAULT_COUNT];
// 0 outside 0..10.
float kestu_rule_default(int index);

// ---- Constants -----------------------------------------------------------------

constexpr int kestu_rule_attribute_start() { return 10; }
constexpr int kestu_rule_points_per_level() { return 1; }
constexpr int kestu_rule_backpack_size() { return 8; }
constexpr int kestu_rule_item_return_seconds() { return 30; }
constexpr int kestu_rule_fight_ticks() { return 600; }
constexpr int kestu_rule_grip_ticks() { return 60; }
constexpr float kestu_rule_close_reach() { return 1.6f; }
constexpr int kestu_rule_attack_pause() { return 30; }
// Body multipliers are limited to [floor, ceiling].
constexpr float kestu_rule_effect_floor() { return 0.333333343f; }
constexpr float kestu_rule_effect_ceiling() { return 3.0f; }

// ---- Items ---------------------------------------------------------------------

enum kestu_item_kind {
  KESTU_ITEM_SWORD = 1,
  KESTU_ITEM_BOW = 2,
  KESTU_ITEM_SHIELD = 3,
  KESTU_ITEM_STAFF = 4,
  KESTU_ITEM_WAND = 5,
  KESTU_ITEM_RING = 6,
};

struct kestu_item_def {
  const char* key;
  const char* name;
  int32_t kind;  // equal to the item's number
  float mass;
  float half_width;
  float half_height;
  int32_t damage_min;
  int32_t damage_max;
  int32_t armour;
  float crit_multiplier;
  int32_t further;  // carried for the game server
};

inline constexpr int kestu_item_count = 6;
extern const kestu_item_def kItems[kestu_item_count];

// The row of item 1..6, or null.
const kestu_item_def* kestu_item(int number);
// 1..6 for a known key, 0 otherwise (also for null).
int kestu_item_find(const char* key);

bool kestu_item_kind_magic(int kind);      // staff, wand, ring
bool kestu_item_kind_offensive(int kind);  // sword, bow, staff, wand
bool kestu_item_kind_range(int kind);      // bow, wand
bool kestu_item_wearable(int vocation, int kind);

// ---- Monsters ------------------------------------------------------------------

// Besides key and name, the fields are carried for the game server only.
struct kestu_monster_def {
  const char* key;
  const char* name;
  int32_t stats[10];
  const char* item_keys[2];  // null for none
  int32_t extra[2];
  float extra_value;
};

inline constexpr int kestu_monster_count = 2;
extern const kestu_monster_def kMonsters[kestu_monster_count];

// The row of monster 1 or 2, or null.
const kestu_monster_def* kestu_monster(int number);
// 1, 2, or 0 for an unknown key.
int kestu_monster_find(const char* key);

// ---- Attributes into factors ---------------------------------------------------

// Attribute points available at a level: 10 per level, 10 for levels of 0 or less.
int kestu_rule_pool(int level);
// 0 up to 10, 0.01 per point up to 0.9 at 100, then approaching 1.
float kestu_rule_share(float a);
// 1/3 at 0 up to 1 at 10, then 1 + share (share doubled for the vocation's own skill).
float kestu_rule_factor(int vocation, int skill, float a);
float kestu_rule_max_factor(int vocation, int skill);
float kestu_rule_combat_skill(int vocation, int skill, float a);
float kestu_rule_crit_chance(float luck);
// Multipliers 0..7 of a player's body (jump, speed, climb, accel, carry,
// throw, swim, grip) from eight attributes in attribute order.
void kestu_rule_body(float multipliers[8], int vocation, const float attributes[KESTU_ATTRIBUTE_COUNT]);

// ---- Levels and experience (64-bit) --------------------------------------------

inline constexpr int KESTU_MAX_LEVEL = 1000;
// Experience at which a level begins: f(L - 1), f(n) = 10n^3 + 40n^2 + 50n.
uint64_t kestu_rule_level_experience(int level);
int kestu_rule_level(uint64_t experience);
// Experience after a death: 5 % lost, never below the start of the level.
uint64_t kestu_rule_death_experience(uint64_t experience);

// 0.1 when a alone is set, 0.01 when both or neither, 0 when b alone.
float kestu_rule_regen(bool a, bool b);

// ---- Dice (xorshift64*) --------------------------------------------------------

uint32_t kestu_dice_next(uint64_t* state);
// In [0, 1), from the top 24 bits of the product.
float kestu_dice_unit(uint64_t* state);

// ---- Combat --------------------------------------------------------------------

struct kestu_combat_request {
  float attack;
  float defence;
  uint8_t roll_to_hit;
  const kestu_item_def* weapon;  // null for none
  const kestu_item_def* armour;  // null for none
  float crit_chance;
};

struct kestu_combat_result {
  uint8_t hit;
  uint8_t critical;
  int32_t damage;
  float attack_roll;
  float defence_roll;
};

void kestu_rule_combat(kestu_combat_result* result, const kestu_combat_request* request, uint64_t* dice);
