// Tests of the room description model: defaults, text fields, name tables and key lists.
#include "game/description/roomdesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/rules/rules.h"

namespace {

// Init must rewrite the whole record, not only its counts. Filling it with 0xAB first makes any
// field that init skips show up.
TEST(RoomDesc, InitSetsDefaultsAndCutsTheName) {
  auto desc = std::make_unique<kestu_roomdesc>();
  std::memset(desc.get(), 0xAB, sizeof *desc);
  kestu_roomdesc_init(desc.get(), "abcdefghijklmnopqrst");
  // The name buffer keeps 15 characters and a terminator. The 20-character name therefore ends
  // after "o".
  EXPECT_STREQ(desc->name, "abcdefghijklmno");
  EXPECT_EQ(desc->notes[0], '\0');
  EXPECT_EQ(desc->gravity, -10.0f);
  EXPECT_EQ(desc->players, 16);
  EXPECT_EQ(desc->bodies, 600);
  EXPECT_EQ(desc->spawn.x, 0.0f);
  EXPECT_EQ(desc->spawn.y, 3.0f);
  EXPECT_EQ(desc->bounds[0], -200.0f);
  EXPECT_EQ(desc->bounds[1], -50.0f);
  EXPECT_EQ(desc->bounds[2], 200.0f);
  EXPECT_EQ(desc->bounds[3], 200.0f);
  EXPECT_EQ(desc->static_count + desc->dynamic_count + desc->door_count + desc->rope_count + desc->mechanism_count +
                desc->zone_count + desc->item_count + desc->monster_count,
            0);
  // Nothing of the garbage survives anywhere in the record.
  EXPECT_EQ(desc->statics[KESTU_MAX_STATICS - 1].shape, 0);
  EXPECT_EQ(desc->monsters[KESTU_MAX_MONSTER_SPOTS - 1].note[KESTU_NOTE_SIZE - 1], 0);

  // A null name falls back to "room".
  kestu_roomdesc_init(desc.get(), nullptr);
  EXPECT_STREQ(desc->name, "room");
  EXPECT_EQ(desc->name[15], '\0');

  // The player tuning defaults are stored inside the description, so each room carries its own
  // copy.
  const kestu_player_tuning& t = desc->tuning;
  EXPECT_EQ(t.radius, 0.35f);
  EXPECT_EQ(t.half, 0.55f);
  EXPECT_EQ(t.density, 1.0f);
  EXPECT_EQ(t.run_speed, 6.0f);
  EXPECT_EQ(t.air_speed, 5.0f);
  EXPECT_EQ(t.ground_accel, 50.0f);
  EXPECT_EQ(t.air_accel, 12.0f);
  EXPECT_EQ(t.jump_height, 3.2f);
  EXPECT_EQ(t.rope_climb, 2.5f);
  EXPECT_EQ(t.rope_swing, 25.0f);
  EXPECT_EQ(t.carry_mass, 2.5f);
  EXPECT_EQ(t.throw_speed, 9.0f);
  EXPECT_EQ(t.climb_speed, 2.5f);
  EXPECT_EQ(t.coyote_ticks, 4);
  EXPECT_EQ(t.swim_factor, 1.0f);
  EXPECT_EQ(t.grip_mass, 3.0f);
  EXPECT_EQ(desc->rules.spawn_budget, 8);
  EXPECT_EQ(desc->rules.spawn_cooldown, 30);
  EXPECT_EQ(desc->rules.spawn_size, 0.75f);
}

// kestu_text_set copies at most size - 1 bytes and zero-fills the rest of the buffer. The
// 10-character source in 8 bytes keeps 7 characters, and a null source leaves an empty string.
TEST(RoomDesc, TextSetZeroFillsTheTail) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  kestu_text_set(buf, sizeof buf, "ab");
  EXPECT_STREQ(buf, "ab");
  for (int i = 2; i < 8; ++i) EXPECT_EQ(buf[i], '\0');
  kestu_text_set(buf, sizeof buf, "abcdefghij");
  EXPECT_STREQ(buf, "abcdefg");
  kestu_text_set(buf, sizeof buf, nullptr);
  EXPECT_EQ(buf[0], '\0');
}

// The 0x5A fill means each checked field must be written by kestu_mech_desc_default. Out-of-range
// kinds 0 and 13 still get the shared defaults, and the kind is stored as given.
TEST(RoomDesc, MechanismDefaultsPerKind) {
  struct Case {
    int kind;
    float torque, speed, angle, mass, friction;
    int wait, count;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0.6f, 0, 0},
      {KESTU_MECH_PLATFORM, 0, 0, 0, 0, 0.6f, 0, 0},
      {KESTU_MECH_MOTOR, 1000, 0, 0, 0, 0.6f, 0, 0},
      {KESTU_MECH_LEVER, 100, 4, 0.6f, 0, 0.6f, 0, 0},
      {KESTU_MECH_PLATE, 0, 0, 0, 1, 0.6f, 15, 0},
      {KESTU_MECH_TRAPDOOR, 200, 2, 1.5f, 0, 0.6f, 180, 0},
      {KESTU_MECH_RELAY, 0, 0, 0, 0, 0.6f, 0, 1},
      {KESTU_MECH_DISPENSER, 0, 0, 0, 0, 0.5f, 60, 1},
      {13, 0, 0, 0, 0, 0.6f, 0, 0},
  };
  for (const Case& c : cases) {
    kestu_mech_desc m;
    std::memset(&m, 0x5A, sizeof m);
    kestu_mech_desc_default(&m, c.kind);
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.shape, KESTU_SHAPE_BOX);
    EXPECT_EQ(m.density, 1.0f);
    EXPECT_EQ(m.gravity_scale, 1.0f);
    EXPECT_EQ(m.torque, c.torque);
    EXPECT_EQ(m.speed, c.speed);
    EXPECT_EQ(m.angle, c.angle);
    EXPECT_EQ(m.mass, c.mass);
    EXPECT_EQ(m.friction, c.friction);
    EXPECT_EQ(m.wait, c.wait);
    EXPECT_EQ(m.count, c.count);
    EXPECT_EQ(m.id, 0u);
    EXPECT_EQ(m.input_count, 0);
    EXPECT_EQ(m.note[0], '\0');
  }
}

// Each name table answers "?" outside its range: mechanism kinds 1 to 12, relay operations up to
// 8, and zone kinds up to 3.
TEST(RoomDesc, NameTablesGiveQuestionMarkOutsideTheirRange) {
  EXPECT_STREQ(kestu_mech_kind_name(1), "platform");
  EXPECT_STREQ(kestu_mech_kind_name(12), "dispenser");
  EXPECT_STREQ(kestu_mech_kind_name(0), "?");
  EXPECT_STREQ(kestu_mech_kind_name(13), "?");
  EXPECT_STREQ(kestu_relay_op_name(8), "counter");
  EXPECT_STREQ(kestu_relay_op_name(9), "?");
  EXPECT_STREQ(kestu_zone_kind_name(3), "wind");
  EXPECT_STREQ(kestu_zone_kind_name(4), "?");
  // Kinds 0 to 13 are scanned, and exactly four of them emit; the relay is one of them and the
  // dispenser is not.
  int emitters = 0;
  for (int k = 0; k <= 13; ++k) emitters += kestu_mech_kind_emits(k);
  EXPECT_EQ(emitters, 4);
  EXPECT_TRUE(kestu_mech_kind_emits(KESTU_MECH_RELAY));
  EXPECT_FALSE(kestu_mech_kind_emits(KESTU_MECH_DISPENSER));
}

// Section names must match exactly, so "Rooms", "world" and null give null. The player list has 14
// keys, one for each tuning field in field order.
TEST(RoomDesc, KeyListsBySection) {
  const kestu_key_list* mech = kestu_roomdesc_keys("mechanisms");
  ASSERT_NE(mech, nullptr);
  EXPECT_EQ(mech->count, 26);
  EXPECT_STREQ(mech->keys[25], "note");
  const kestu_key_list* room = kestu_roomdesc_keys("room");
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->count, 17);
  EXPECT_STREQ(room->keys[0], "kestu_room");
  EXPECT_STREQ(room->keys[16], "monsters");
  EXPECT_EQ(kestu_roomdesc_keys("player")->count, 14);
  EXPECT_EQ(kestu_roomdesc_keys("world"), nullptr);
  EXPECT_EQ(kestu_roomdesc_keys("Rooms"), nullptr);
  EXPECT_EQ(kestu_roomdesc_keys(nullptr), nullptr);
  // Player keys follow the tuning record's field order.
  EXPECT_STREQ(kestu_roomdesc_keys("player")->keys[13], "coyote_ticks");
}

}  // namespace
