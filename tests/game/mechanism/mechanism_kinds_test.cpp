// Tests of the mechanism kind table's predicates.
#include <gtest/gtest.h>

#include "game/kestu_game.h"

namespace {

// Which kinds have bodies, joints and signals decides what the room builds and
// what the description reader accepts; unknown kinds count as having a body.
TEST(MechanismKindTest, PredicatesFollowTheKindTable) {
  struct Row {
    int kind;
    bool emits, joint, second, isStatic, body;
  };
  const Row rows[] = {
      {0, false, false, false, false, true},
      {KESTU_MECH_PLATFORM, false, false, false, false, true},
      {KESTU_MECH_MOTOR, false, true, false, false, true},
      {KESTU_MECH_LEVER, true, true, false, false, true},
      {KESTU_MECH_PLATE, true, false, false, false, true},
      {KESTU_MECH_GATE, false, false, false, false, true},
      {KESTU_MECH_TRAPDOOR, false, true, false, false, true},
      {KESTU_MECH_COUNTERWEIGHT, false, false, true, false, true},
      {KESTU_MECH_BOUNCER, false, false, false, true, true},
      {KESTU_MECH_BELT, false, false, false, true, true},
      {KESTU_MECH_BUTTON, true, false, false, true, true},
      {KESTU_MECH_RELAY, true, false, false, false, false},
      {KESTU_MECH_DISPENSER, false, false, false, false, false},
      {13, false, false, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(kestu_mech_emits(row.kind), row.emits);
    EXPECT_EQ(kestu_mech_has_joint(row.kind), row.joint);
    EXPECT_EQ(kestu_mech_has_second(row.kind), row.second);
    EXPECT_EQ(kestu_mech_is_static(row.kind), row.isStatic);
    EXPECT_EQ(kestu_mech_has_body(row.kind), row.body);
  }
}

}  // namespace
