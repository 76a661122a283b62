// Tests of the game rules: names, wearing, factors, multipliers, levels, regeneration, dice and combat.
#include "game/rules/rules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

// Compares floats by bit pattern, so a result one ulp off fails and shows in hex.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Lookups are case sensitive; a vocation that fails to parse gives -1 while an unknown item or
// monster gives 0, and names out of range fall back to "none" or "?".
TEST(Rules, NamesAndLookupsRefuseUnknownValues) {
  EXPECT_EQ(kestu_vocation_parse("ranger"), 4);
  EXPECT_EQ(kestu_vocation_parse("none"), 0);
  EXPECT_EQ(kestu_vocation_parse("Ranger"), -1);
  EXPECT_EQ(kestu_vocation_parse(nullptr), -1);
  EXPECT_STREQ(kestu_vocation_name(2), "magician");
  EXPECT_STREQ(kestu_vocation_name(5), "none");
  EXPECT_STREQ(kestu_vocation_name(-1), "none");
  EXPECT_STREQ(kestu_attribute_name(7), "luck");
  EXPECT_STREQ(kestu_attribute_name(8), "?");
  EXPECT_EQ(kestu_skill_attribute(13), 5);
  EXPECT_EQ(kestu_skill_attribute(14), 0);
  EXPECT_EQ(kestu_rule_default(10), 3.0f);
  EXPECT_EQ(kestu_rule_default(11), 0.0f);

  EXPECT_EQ(kestu_item_find("ring"), 6);
  EXPECT_EQ(kestu_item_find("Ring"), 0);
  EXPECT_EQ(kestu_item(0), nullptr);
  EXPECT_EQ(kestu_item(7), nullptr);
  // Each item reports its own index as its kind, and its key finds it again.
  for (int i = 1; i <= kestu_item_count; ++i) {
    EXPECT_EQ(kestu_item(i)->kind, i);
    EXPECT_EQ(kestu_item_find(kestu_item(i)->key), i);
  }
  EXPECT_EQ(kestu_monster_find("caster"), 2);
  EXPECT_EQ(kestu_monster_find("orc"), 0);
  EXPECT_EQ(kestu_monster(3), nullptr);
  EXPECT_STREQ(kestu_monster(1)->name, "Grunt");
}

TEST(Rules, WearingFollowsVocation) {
  EXPECT_FALSE(kestu_item_wearable(KESTU_VOCATION_MAGICIAN, KESTU_ITEM_SHIELD));
  EXPECT_TRUE(kestu_item_wearable(KESTU_VOCATION_MAGICIAN, KESTU_ITEM_RING));
  EXPECT_FALSE(kestu_item_wearable(KESTU_VOCATION_RANGER, KESTU_ITEM_BOW));
  EXPECT_TRUE(kestu_item_wearable(KESTU_VOCATION_BERSERKER, KESTU_ITEM_SHIELD));
  EXPECT_FALSE(kestu_item_wearable(KESTU_VOCATION_FIGHTER, KESTU_ITEM_WAND));
  EXPECT_TRUE(kestu_item_wearable(KESTU_VOCATION_NONE, KESTU_ITEM_STAFF));
  EXPECT_FALSE(kestu_item_wearable(KESTU_VOCATION_NONE, 0));
}

TEST(Rules, FactorsAtTheirEdgesAreTheComputedFloats) {
  EXPECT_EQ(bits(kestu_rule_factor(0, 4, 0.0f)), 0x3EAAAAACu);
  // A negative attribute value gives the same bits as 0, and 10 gives exactly 1.
  EXPECT_EQ(bits(kestu_rule_factor(0, 4, -5.0f)), 0x3EAAAAACu);
  EXPECT_EQ(kestu_rule_factor(0, 4, 10.0f), 1.0f);
  // At 100 the factor depends on vocation: 1.9 for a berserker, 2.8 for a ranger.
  EXPECT_EQ(kestu_rule_factor(KESTU_VOCATION_BERSERKER, 4, 100.0f), 1.89999998f);
  EXPECT_EQ(kestu_rule_factor(KESTU_VOCATION_RANGER, 4, 100.0f), 2.79999995f);
  // Beyond 100 the share approaches 1 without reaching it, continuously.
  float above = kestu_rule_share(100.5f);
  EXPECT_GT(above, kestu_rule_share(100.0f));
  EXPECT_LT(above, 0.91f);
  EXPECT_LT(kestu_rule_share(150.0f), 1.0f);
  EXPECT_GT(kestu_rule_share(150.0f), 0.99f);
  // By 10000 the share has rounded to exactly 1 in float.
  EXPECT_EQ(kestu_rule_share(10000.0f), 1.0f);
  EXPECT_EQ(kestu_rule_max_factor(KESTU_VOCATION_RANGER, 4), 3.0f);
  EXPECT_EQ(kestu_rule_max_factor(KESTU_VOCATION_NONE, 4), 2.0f);
  EXPECT_EQ(kestu_rule_combat_skill(0, 0, 10.0f), 10.0f);

  // Crit chance is 0 for a negative value and 0.1 at 10.
  EXPECT_EQ(kestu_rule_crit_chance(-1.0f), 0.0f);
  EXPECT_EQ(kestu_rule_crit_chance(10.0f), 0.1f);
  EXPECT_EQ(bits(kestu_rule_crit_chance(100.0f)), 0x3F0CCCCDu);
  EXPECT_EQ(bits(kestu_rule_effect_floor()), bits(0.333333343f));
}

TEST(Rules, BodyMultipliersTakeSpeedAndStrengthSkills) {
  // A ranger's own attribute is speed: movement doubles its share, strength does not.
  float attrs[8] = {10, 10, 10, 55, 100, 10, 10, 10};
  float m[8];
  // m[0..3] equal the ranger factor for attribute 4 at 100, the value in attrs[4]; m[4..7] equal
  // the factor for attribute 0 at 55, the value attrs[3] holds, while attrs[0] is 10.
  kestu_rule_body(m, KESTU_VOCATION_RANGER, attrs);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m[i], 2.79999995f) << i;
  float strength = kestu_rule_factor(KESTU_VOCATION_RANGER, 0, 55.0f);
  EXPECT_GT(strength, 1.4f);
  EXPECT_LT(strength, 1.5f);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(m[i], strength) << i;
}

TEST(Rules, LevelsAndExperienceUse64Bits) {
  // Level 2 starts at 100 experience and level 3 at 340; level 1000 is the top, so higher levels
  // ask the same experience and any larger total stays at 1000.
  EXPECT_EQ(kestu_rule_level(0), 1);
  EXPECT_EQ(kestu_rule_level(99), 1);
  EXPECT_EQ(kestu_rule_level(100), 2);
  EXPECT_EQ(kestu_rule_level_experience(1), 0u);
  EXPECT_EQ(kestu_rule_level_experience(-3), 0u);
  EXPECT_EQ(kestu_rule_level_experience(3), 340u);
  EXPECT_EQ(kestu_rule_level_experience(1000), 10009999980ull);
  EXPECT_EQ(kestu_rule_level_experience(5000), 10009999980ull);
  // Past 32 bits the level still follows the table.
  EXPECT_EQ(kestu_rule_level(kestu_rule_level_experience(1000) - 1), 999);
  EXPECT_EQ(kestu_rule_level(kestu_rule_level_experience(1000)), 1000);
  EXPECT_EQ(kestu_rule_level(UINT64_MAX), 1000);
  // Each threshold maps to its level and one less to the level below, across all 1000 levels.
  for (int level = 1; level <= 1000; ++level) {
    ASSERT_EQ(kestu_rule_level(kestu_rule_level_experience(level)), level);
    if (level > 1) {
      ASSERT_EQ(kestu_rule_level(kestu_rule_level_experience(level) - 1), level - 1);
    }
  }
  // The results fit a 5 % loss that stops at the threshold of the level held: 1000 loses 50, while
  // 100 and the level-1000 threshold lose nothing, since any loss would drop them a level.
  EXPECT_EQ(kestu_rule_death_experience(100), 100u);
  EXPECT_EQ(kestu_rule_death_experience(1000), 950u);
  EXPECT_EQ(kestu_rule_death_experience(10009999980ull), 10009999980ull);
  EXPECT_EQ(kestu_rule_death_experience(20000000000ull), 18999999986ull);  // the factor is the float 0.05
  EXPECT_EQ(kestu_rule_pool(0), 10);
  EXPECT_EQ(kestu_rule_pool(7), 70);
  EXPECT_EQ(kestu_rule_pool(INT32_MAX), INT32_MAX);  // saturates instead of overflowing
}

TEST(Rules, RegenerationByFlags) {
  // Regeneration is 0.1 with only the first flag, 0.01 with both or neither, and 0 with only the
  // second.
  EXPECT_EQ(kestu_rule_regen(true, false), 0.1f);
  EXPECT_EQ(kestu_rule_regen(true, true), 0.01f);
  EXPECT_EQ(kestu_rule_regen(false, false), 0.01f);
  EXPECT_EQ(kestu_rule_regen(false, true), 0.0f);
}

TEST(Rules, DiceFromZeroReseedsWithoutShifting) {
  // These values pin the generator's exact output from state 0, so any change to it fails here.
  uint64_t s = 0;
  EXPECT_EQ(kestu_dice_next(&s), 226735074u);
  EXPECT_EQ(s, 0x3F721DFFE39B342ull);
  s = 0;
  EXPECT_EQ(kestu_dice_unit(&s), 0.05279082f);
  EXPECT_EQ(kestu_dice_unit(&s), 0.33112025f);
  for (int i = 0; i < 1000; ++i) {
    float u = kestu_dice_unit(&s);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

// Finds a dice state whose next unit draws satisfy the predicate, so a test
// can reach a branch of the combat roll without guessing states.
template <typename Pred>
uint64_t stateWhere(Pred pred) {
  // Seeds are tried from 1 upward on a copy and the seed itself is returned, so the roll under
  // test draws the same four units; the loop never ends if no seed fits.
  for (uint64_t seed = 1;; ++seed) {
    uint64_t s = seed;
    float u[4];
    for (float& x : u) x = kestu_dice_unit(&s);
    if (pred(u)) return seed;
  }
}

TEST(Rules, CombatRollBranches) {
  const kestu_item_def* sword = kestu_item(KESTU_ITEM_SWORD);
  kestu_combat_result res;
  uint64_t s = 42;

  kestu_combat_request none{10, 10, 1, nullptr, nullptr, 1};
  // Without a weapon there is no hit and no damage, and no draw is taken, leaving the state at 42.
  kestu_rule_combat(&res, &none, &s);
  EXPECT_EQ(res.hit, 0);
  EXPECT_EQ(res.damage, 0);
  EXPECT_EQ(s, 42u);

  // A miss with r = 8 still deals (4 + 8) - 10.8 = 1.2, rounded to 1.
  s = stateWhere([](const float* u) { return u[0] * 1 - u[1] * 10 <= 0 && static_cast<int>(u[2] * 9) == 8; });
  // The predicate uses this request's first two fields, 1 and 10: the first draw times 1 does not
  // exceed the second times 10, and the third draw gives r = 8.
  kestu_combat_request miss{1, 10, 1, sword, nullptr, 0};
  kestu_rule_combat(&res, &miss, &s);
  EXPECT_EQ(res.hit, 0);
  EXPECT_EQ(res.damage, 1);

  // Without the roll every strike hits; a certain critical doubles, armour subtracts.
  uint64_t seed = stateWhere([](const float* u) { return static_cast<int>(u[0] * 9) == 3; });
  // With no attack draw the first draw sets r: int(u[0] * 9) = 3 gives 4 + 3 = 7, doubled to 14 by
  // the certain critical, less 2 for the shield.
  s = seed;
  kestu_combat_request crit{0, 0, 0, sword, kestu_item(KESTU_ITEM_SHIELD), 2};
  kestu_rule_combat(&res, &crit, &s);
  EXPECT_EQ(res.hit, 1);
  EXPECT_EQ(res.critical, 1);
  EXPECT_EQ(res.damage, (4 + 3) * 2 - 2);
  EXPECT_EQ(res.attack_roll, 0.0f);

  // Restarting from the same seed draws r = 3 again, so only the last field differs: 0 gives no
  // critical and 7 damage.
  s = seed;
  kestu_combat_request plain{0, 0, 0, sword, nullptr, 0};
  kestu_rule_combat(&res, &plain, &s);
  EXPECT_EQ(res.critical, 0);
  EXPECT_EQ(res.damage, 7);

  // Armour above the damage clamps to 0.
  s = seed;
  kestu_combat_request ring{0, 0, 0, kestu_item(KESTU_ITEM_RING), kestu_item(KESTU_ITEM_RING), 0};
  kestu_rule_combat(&res, &ring, &s);
  EXPECT_EQ(res.damage, 0);
}

}  // namespace
