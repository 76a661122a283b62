#include "editor/schema/field_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_test_support.h"

namespace {

using edtest::emptyRoom;
using edtest::mech;
using edtest::place;

bool shows(const kestu_roomdesc& room, Ref r, const std::string& label) {
  for (const Field& f : schema()) {
    if (f.scoll == scollOf(r.coll) && label == f.label) return fieldApplies(f, room, r);
  }
  ADD_FAILURE() << "no row labelled " << label;
  return false;
}

TEST(FieldSchema, NinetyOneRowsInTenSections) {
  const std::vector<Field>& rows = schema();
  ASSERT_EQ(rows.size(), 91u);
  std::vector<int> counts(10, 0);
  SColl previous = kSStatics;
  for (const Field& f : rows) {
    ASSERT_GE(f.scoll, previous) << f.key;  // sections stay together, in order
    previous = f.scoll;
    ++counts[f.scoll];
    // Every key is one the room format allows in that section.
    static const char* const kSectionNames[] = {"statics", "dynamics", "doors",  "ropes",  "mechanisms",
                                                "zones",   "room",     "limits", "player", "rules"};
    const kestu_key_list* keys = kestu_roomdesc_keys(kSectionNames[f.scoll]);
    ASSERT_NE(keys, nullptr);
    bool known = false;
    for (int k = 0; k < keys->count; ++k) known |= std::string(keys->keys[k]) == f.key;
    EXPECT_TRUE(known) << kSectionNames[f.scoll] << " " << f.key;
  }
  EXPECT_EQ(counts, (std::vector<int>{13, 9, 7, 4, 26, 8, 5, 2, 14, 3}));
  EXPECT_EQ(scollOf(kCollZones), kSZones);
  EXPECT_EQ(scollOf(kCollSpawn), kSZones);
}

TEST(FieldSchema, RowsApplyByKindShapeAndCondition) {
  auto room = emptyRoom();
  Ref roundMotor = place(*room, "motor", 0, 0);
  mech(*room, roundMotor).shape = KESTU_SHAPE_CIRCLE;
  Ref boxMotor = place(*room, "motor", 0, 0);
  Ref relay = place(*room, "relay", 0, 0);
  Ref counter = place(*room, "relay", 0, 0);
  mech(*room, counter).op = KESTU_RELAY_COUNTER;
  Ref dispenser = place(*room, "dispenser", 0, 0);
  Ref lever = place(*room, "lever", 0, 0);
  Ref gate = place(*room, "gate", 0, 0);
  Ref segment = place(*room, "segment", 0, 0);
  Ref wall = place(*room, "wall", 0, 0);
  Ref water = place(*room, "water", 0, 0);

  struct Case {
    Ref ref;
    const char* label;
    bool shown;
  } cases[] = {
      {roundMotor, "radius", true},  {roundMotor, "half extents", false},
      {boxMotor, "radius", false},   {boxMotor, "half extents", true},
      {relay, "radius", false},      {relay, "half extents", false},
      {counter, "count", true},      {relay, "count", false},
      {dispenser, "count", true},    {dispenser, "wait", true},
      {lever, "id (signal)", true},  {lever, "trigger", false},
      {gate, "id (signal)", false},  {gate, "trigger", true},
      {gate, "open position", true}, {gate, "other platform", false},
      {segment, "from", true},       {segment, "to", true},
      {segment, "position", false},  {segment, "half extents", false},
      {segment, "angle", false},     {wall, "angle", true},
      {wall, "from", false},         {water, "gravity", false},
      {water, "flow", true},         {water, "density", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shows(*room, c.ref, c.label), c.shown) << elemLabel(*room, c.ref) << ": " << c.label;
}

TEST(FieldSchema, WaitsShowInSecondsAndAnglesInDegrees) {
  EXPECT_EQ(waitText(45), "0.75 s");
  EXPECT_EQ(waitText(90), "1.50 s");
  EXPECT_EQ(waitTicks(0.76f), 46);
  EXPECT_EQ(waitTicks(0.51f), 31);
  EXPECT_EQ(waitTicks(1000.0f), 60000);
  EXPECT_FLOAT_EQ(angleToDegrees(1.5707964f), 90.0f);
  EXPECT_EQ(degreesToAngle(angleToDegrees(0.6f)), 0.6f);
}

TEST(FieldSchema, RecordsOfEachSection) {
  auto room = emptyRoom();
  Ref rope = place(*room, "rope", 0, 0);
  EXPECT_EQ(fieldRecord(kSRopes, *room, rope), &room->ropes[rope.index]);
  EXPECT_EQ(fieldRecord(kSRopes, *room, Ref{kCollRopes, 1}), nullptr);
  EXPECT_EQ(fieldRecord(kSPlayer, *room, Ref{}), &room->tuning);
  EXPECT_EQ(fieldRecord(kSRules, *room, Ref{}), &room->rules);
  EXPECT_EQ(fieldRecord(kSLimits, *room, Ref{}), room.get());
}

}  // namespace
