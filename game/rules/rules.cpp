/*
 * Holds the game's fixed rule tables (vocation and attribute names, the skill-to-attribute map,
 * defaults, items and monsters) and pure functions over them: name lookup and parsing, item and
 * monster lookup by 1-based number or key, attribute-based multipliers, the level and experience
 * curve, the death penalty, regeneration and combat. Every function reads only its arguments and
 * the constant tables. The one exception is the dice, which advance a 64-bit state owned by the
 * caller. Combat therefore depends on how many draws it makes and in what order.
 */
#include "game/rules/rules.h"

#include <cmath>
#include <cstring>

namespace {

const char* const kVocationNames[KESTU_VOCATION_COUNT] = {"none", "berserker", "magician", "fighter", "ranger"};

const char* const kAttributeNames[KESTU_ATTRIBUTE_COUNT] = {"life",  "constitution", "arcane",    "strength",
                                                            "speed", "intelligence", "dexterity", "luck"};

// The float with bits 0x3DCCCCD0, slightly above 0.1: the scale of the share's tail.
constexpr float kShareTail = 0.100000024f;
// The float just below 2/3: the slope of the factor below 10.
constexpr float kLowSlope = 0.666666627f;

// Experience at which level n+1 begins: n=1 gives 100 and n=2 gives 80+160+100=340.
uint64_t levelStart(uint64_t n) { return 10 * n * n * n + 40 * n * n + 50 * n; }

// Only vocations 1 to 4 own skills, namely those whose attribute equals the vocation's attribute.
bool isOwnSkill(int vocation, int skill) {
  if (vocation < 1 || vocation > 4) return false;
  return kestu_skill_attribute(skill) == kVocationAttribute[vocation];
}

}  // namespace

const int kSkillAttribute[KESTU_SKILL_COUNT] = {3, 3, 3, 3, 4, 4, 4, 4, 6, 6, 6, 5, 5, 5};
const int kVocationAttribute[KESTU_VOCATION_COUNT] = {-1, 3, 5, 6, 4};

const float kDefaults[KESTU_RULE_DEFAULT_COUNT] = {6.0f, 5.0f, 50.0f, 12.0f, 3.2f, 2.5f, 25.0f, 2.5f, 9.0f, 2.5f, 3.0f};

const kestu_item_def kItems[kestu_item_count] = {
    {"sword", "Test sword", 1, 0.4f, 0.35f, 0.08f, 4, 12, 0, 2.0f, 4},
    {"bow", "Test bow", 2, 0.25f, 0.1f, 0.35f, 3, 9, 0, 2.0f, 3},
    {"shield", "Test shield", 3, 0.5f, 0.22f, 0.26f, 0, 0, 2, 1.0f, 4},
    {"staff", "Test staff", 4, 0.3f, 0.06f, 0.45f, 4, 12, 0, 2.0f, 8},
    {"wand", "Test wand", 5, 0.1f, 0.2f, 0.05f, 3, 9, 0, 2.0f, 6},
    {"ring", "Test ring", 6, 0.05f, 0.1f, 0.1f, 0, 0, 2, 1.0f, 4},
};

const kestu_monster_def kMonsters[kestu_monster_count] = {
    {"grunt", "Grunt", {3, 4, 10, 10, 10, 6, 10, 6, 10, 0}, {"sword", nullptr}, {10, 20}, 9.0f},
    {"caster", "Caster", {2, 4, 10, 10, 10, 6, 6, 10, 10, 0}, {"wand", nullptr}, {15, 30}, 12.0f},
};

const char* kestu_vocation_name(int vocation) {
  // Out-of-range vocations read as the first name rather than failing.
  if (vocation < 0 || vocation >= KESTU_VOCATION_COUNT) return kVocationNames[0];
  return kVocationNames[vocation];
}

// Exact, case-sensitive match; null or unknown text gives -1.
int kestu_vocation_parse(const char* text) {
  if (!text) return -1;
  for (int i = 0; i < KESTU_VOCATION_COUNT; ++i)
    if (std::strcmp(text, kVocationNames[i]) == 0) return i;
  return -1;
}

const char* kestu_attribute_name(int attribute) {
  if (attribute < 0 || attribute >= KESTU_ATTRIBUTE_COUNT) return "?";
  return kAttributeNames[attribute];
}

int kestu_skill_attribute(int skill) {
  if (skill < 0 || skill >= KESTU_SKILL_COUNT) return 0;
  return kSkillAttribute[skill];
}

float kestu_rule_default(int index) {
  if (index < 0 || index >= KESTU_RULE_DEFAULT_COUNT) return 0.0f;
  return kDefaults[index];
}

const kestu_item_def* kestu_item(int number) {
  if (number < 1 || number > kestu_item_count) return nullptr;
  return &kItems[number - 1];
}

// Returns the 1-based number that kestu_item accepts, or 0 for null or unknown keys.
int kestu_item_find(const char* key) {
  if (!key) return 0;
  for (int i = 0; i < kestu_item_count; ++i)
    if (std::strcmp(key, kItems[i].key) == 0) return i + 1;
  return 0;
}

bool kestu_item_kind_magic(int kind) {
  return kind == KESTU_ITEM_STAFF || kind == KESTU_ITEM_WAND || kind == KESTU_ITEM_RING;
}

bool kestu_item_kind_offensive(int kind) {
  return kind == KESTU_ITEM_SWORD || kind == KESTU_ITEM_BOW || kind == KESTU_ITEM_STAFF || kind == KESTU_ITEM_WAND;
}

bool kestu_item_kind_range(int kind) { return kind == KESTU_ITEM_BOW || kind == KESTU_ITEM_WAND; }

bool kestu_item_wearable(int vocation, int kind) {
  // Kind 0 is never wearable; berserkers and fighters take only non-magic kinds, magicians and
  // rangers only magic ones, and any other vocation takes all.
  if (kind == 0) return false;
  switch (vocation) {
    case KESTU_VOCATION_BERSERKER:
    case KESTU_VOCATION_FIGHTER:
      return !kestu_item_kind_magic(kind);
    case KESTU_VOCATION_MAGICIAN:
    case KESTU_VOCATION_RANGER:
      return kestu_item_kind_magic(kind);
    default:
      return true;
  }
}

const kestu_monster_def* kestu_monster(int number) {
  if (number < 1 || number > kestu_monster_count) return nullptr;
  return &kMonsters[number - 1];
}

int kestu_monster_find(const char* key) {
  if (!key) return 0;
  for (int i = 0; i < kestu_monster_count; ++i)
    if (std::strcmp(key, kMonsters[i].key) == 0) return i + 1;
  return 0;
}

int kestu_rule_pool(int level) {
  // Levels of 0 or below get the same pool as level 1.
  if (level <= 0) return 10;
  // 10 x level overflows 32 bits past level 214748364; saturate there.
  int64_t pool = int64_t{10} * level;
  return pool > INT32_MAX ? INT32_MAX : static_cast<int>(pool);
}

// The share is 0 up to 10, rises linearly to 0.9 at 100 (50 gives 0.4), then approaches 1
// exponentially, with a slope of 0.01 at 100 so the two parts join smoothly.
float kestu_rule_share(float a) {
  if (a <= 10.0f) return 0.0f;
  if (a <= 100.0f) return (a - 10.0f) * 0.01f;
  float x = ((a - 100.0f) * -0.01f) / kShareTail;
  float e = static_cast<float>(std::exp(static_cast<double>(x)));
  return 1.0f - e * kShareTail;
}

float kestu_rule_factor(int vocation, int skill, float a) {
  // Below 10 the factor rises linearly from about 1/3 at 0 to 1 at 10, with negatives clamped;
  // e.g. 4 gives 1 - 6*0.6667/10 = 0.6.
  if (a < 10.0f) {
    if (a < 0.0f) a = 0.0f;
    return 1.0f - ((10.0f - a) * kLowSlope) / 10.0f;
  }
  float share = kestu_rule_share(a);
  // An own skill doubles the share, so the factor tends to 3 instead of 2, matching
  // kestu_rule_max_factor; e.g. 50 gives 1.4, or 1.8 as an own skill.
  if (isOwnSkill(vocation, skill)) share = share * 2.0f;
  return 1.0f + share;
}

float kestu_rule_max_factor(int vocation, int skill) { return isOwnSkill(vocation, skill) ? 3.0f : 2.0f; }

float kestu_rule_combat_skill(int vocation, int skill, float a) {
  return 10.0f * kestu_rule_factor(vocation, skill, a);
}

float kestu_rule_crit_chance(float luck) {
  // Below 10 the chance is luck/100 (5 gives 0.05); above 10 it is 0.1 plus half the share,
  // tending to 0.6.
  if (luck < 0.0f) return 0.0f;
  if (luck < 10.0f) return luck * 0.1f / 10.0f;
  if (luck == 10.0f) return 0.1f;
  return (kestu_rule_share(luck) * 5.0f + 1.0f) * 0.1f;
}

void kestu_rule_body(float multipliers[8], int vocation, const float attributes[KESTU_ATTRIBUTE_COUNT]) {
  float speed = attributes[KESTU_ATTR_SPEED];
  float strength = attributes[KESTU_ATTR_STRENGTH];
  // Skills 4 to 7 scale with speed and 0 to 3 with strength; swim uses skill 3 and grip uses skill
  // 2.
  multipliers[0] = kestu_rule_factor(vocation, 4, speed);     // jump
  multipliers[1] = kestu_rule_factor(vocation, 5, speed);     // speed
  multipliers[2] = kestu_rule_factor(vocation, 6, speed);     // climb
  multipliers[3] = kestu_rule_factor(vocation, 7, speed);     // accel
  multipliers[4] = kestu_rule_factor(vocation, 0, strength);  // carry
  multipliers[5] = kestu_rule_factor(vocation, 1, strength);  // throw
  multipliers[6] = kestu_rule_factor(vocation, 3, strength);  // swim
  multipliers[7] = kestu_rule_factor(vocation, 2, strength);  // grip
}

// Level L starts at levelStart(L-1), so level 2 needs 100; levels above the maximum are capped.
uint64_t kestu_rule_level_experience(int level) {
  if (level <= 1) return 0;
  if (level > KESTU_MAX_LEVEL) level = KESTU_MAX_LEVEL;
  return levelStart(static_cast<uint64_t>(level - 1));
}

// Returns a level from 1 to KESTU_MAX_LEVEL: 99 experience gives 1, while 100 gives 2 because
// levelStart(1) is not above 100 but levelStart(2)=340 is.
int kestu_rule_level(uint64_t experience) {
  // f is increasing, so the smallest L with f(L) > x is found by bisection.
  int lo = 1, hi = KESTU_MAX_LEVEL;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (levelStart(static_cast<uint64_t>(mid)) > experience)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Takes 5% rounded down but never drops below the start of the current level: 400 falls to 380,
// while 350 would fall to 333 and is held at 340.
uint64_t kestu_rule_death_experience(uint64_t experience) {
  double loss = static_cast<double>(experience) * 0.05000000074505806;
  uint64_t after = experience - static_cast<uint64_t>(loss);
  uint64_t floor = kestu_rule_level_experience(kestu_rule_level(experience));
  return after < floor ? floor : after;
}

// a alone gives 0.1, b alone 0, and both or neither 0.01.
float kestu_rule_regen(bool a, bool b) {
  if (a && !b) return 0.1f;
  if (!a && b) return 0.0f;
  return 0.01f;
}

namespace {

constexpr uint64_t kDiceSeed = 0x3F721DFFE39B342ull;
constexpr uint64_t kDiceMultiplier = 0x2545F4914F6CDD1Dull;

// A zero state is reseeded and yields its product without a shift first.
uint64_t diceProduct(uint64_t* state) {
  // A xorshift step followed by a multiply; a zero state must be replaced, since shifting and
  // xoring zero always gives zero.
  uint64_t s = *state;
  if (s == 0) {
    *state = kDiceSeed;
    return kDiceSeed * kDiceMultiplier;
  }
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  *state = s;
  return s * kDiceMultiplier;
}

}  // namespace

// The top 32 bits of the multiplied state.
uint32_t kestu_dice_next(uint64_t* state) { return static_cast<uint32_t>(diceProduct(state) >> 32); }

// The top 24 bits scaled by 2^-24, giving a value in [0, 1).
float kestu_dice_unit(uint64_t* state) { return static_cast<float>(diceProduct(state) >> 40) * 5.9604644775390625e-8f; }

// No weapon gives an all-zero result with no dice drawn. Otherwise the draws are: two for to-hit
// only when requested, one for damage, and one for the crit only on a hit. A miss subtracts 0.9 of
// the maximum, so a sword (4 to 12) rolling 12 on a miss gives 1.2, rounded to 1. Armour is
// subtracted last, and the result is rounded half up with a floor of 0.
void kestu_rule_combat(kestu_combat_result* result, const kestu_combat_request* request, uint64_t* dice) {
  *result = kestu_combat_result{};
  const kestu_item_def* weapon = request->weapon;
  if (!weapon) return;
  result->hit = 1;
  if (request->roll_to_hit) {
    float u1 = kestu_dice_unit(dice);
    float u2 = kestu_dice_unit(dice);
    result->attack_roll = request->attack * u1;
    result->defence_roll = u2 * request->defence;
    result->hit = (result->attack_roll - result->defence_roll > 0.0f) ? 1 : 0;
  }
  int32_t m = weapon->damage_min;
  int32_t M = weapon->damage_max;
  float u3 = kestu_dice_unit(dice);
  int32_t r = static_cast<int32_t>(u3 * static_cast<float>(M - m + 1));
  float value;
  if (!result->hit) {
    value = static_cast<float>(m + r) - 0.9f * static_cast<float>(M);
  } else {
    value = static_cast<float>(m + r);
    float u4 = kestu_dice_unit(dice);
    if (request->crit_chance > u4) {
      result->critical = 1;
      value = value * weapon->crit_multiplier;
    }
  }
  if (request->armour) value = value - static_cast<float>(request->armour->armour);
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): the rule rounds by adding a half and truncating
  result->damage = value > 0.0f ? static_cast<int32_t>(value + 0.5f) : 0;
}
