// Tests of the field schema: its rows and sections, when rows apply, and shown units.
#include "editor/schema/field_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The schema's sections in order, each with the format's keys that the
// inspector offers no row for.
struct NotEditable {
  const char* section;
  std::vector<std::string> keys;
};
const NotEditable kNotEditable[] = {
    {"statics", {}},
    {"dynamics", {}},
    {"doors", {}},
    {"ropes", {}},
    {"mechanisms", {}},
    {"zones", {}},
    {"room",
     {
         "kestu_room",  // the format's version, written by the writer
         // objects and lists with sections of their own
         "limits",
         "player",
         "rules",
         "statics",
         "dynamics",
         "doors",
         "ropes",
         "mechanisms",
         "zones",
         // kept as read: the editor places no items or monsters
         "items",
         "monsters",
     }},
    {"limits", {}},
    {"player", {}},
    {"rules", {}},
};

// Every row edits a key the room format allows in its section, the sections
// stay together in the format's order, and every key the format allows has a
// row or is named above as not editable.
TEST(FieldSchema, EveryKeyOfTheFormatHasARowOrIsNamedNotEditable) {
  const std::vector<Field>& rows = schema();
  SColl previous = kSStatics;
  for (const Field& f : rows) {
    ASSERT_GE(f.scoll, previous) << f.key;  // sections stay together, in order
    previous = f.scoll;
    const kestu_key_list* keys = kestu_roomdesc_keys(kNotEditable[f.scoll].section);
    ASSERT_NE(keys, nullptr);
    bool known = false;
    for (int k = 0; k < keys->count; ++k) known |= std::string(keys->keys[k]) == f.key;
    EXPECT_TRUE(known) << kNotEditable[f.scoll].section << " " << f.key;
  }
  for (int section = 0; section < 10; ++section) {
    const NotEditable& n = kNotEditable[section];
    const kestu_key_list* keys = kestu_roomdesc_keys(n.section);
    ASSERT_NE(keys, nullptr) << n.section;
    for (int k = 0; k < keys->count; ++k) {
      const std::string key = keys->keys[k];
      bool row = false;
      for (const Field& f : rows) row |= f.scoll == section && key == f.key;
      const bool named = std::find(n.keys.begin(), n.keys.end(), key) != n.keys.end();
      EXPECT_TRUE(row || named) << n.section << " \"" << key << "\" has no row";
      EXPECT_FALSE(row && named) << n.section << " \"" << key << "\" has a row after all";
    }
  }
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
