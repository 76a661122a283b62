/*
 * Checks the version 1 room text parser and its format probe through their C interface alone,
 * feeding whole texts and inspecting the filled room description, the reported line and the
 * message. Every parse goes through Parse, which wraps kestu_roomtext_v1_parse and captures its
 * result, line and message. Success is expected to return the full text length and failure to
 * return 0. The tests cover keyword values and defaults, first-problem error reporting, rope
 * segment derivation, element capacities, where comments land, and message truncation.
 */
#include "tools/roomtext/roomtext_v1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Holds one parse outcome. The line starts at -1 so a test can tell whether the parser wrote it,
// and each parse gets a fresh, value-initialized description on the heap.
struct Parsed {
  std::unique_ptr<kestu_roomdesc> desc = std::make_unique<kestu_roomdesc>();
  size_t result = 0;
  int32_t line = -1;
  std::string message;
};

Parsed Parse(const std::string& text) {
  Parsed p;
  char message[128];
  // Prefilled with 'x' so the tests see only text the parser wrote, ended by its own terminator;
  // 128 bytes hold every message these tests expect.
  std::memset(message, 'x', sizeof message);
  p.result = kestu_roomtext_v1_parse(p.desc.get(), text.data(), text.size(), &p.line, message, sizeof message);
  p.message = message;
  return p;
}

constexpr const char* kHeader = "kestu room 1\n";

// Uses every keyword with and without its optional fields, mixed with a tab indent, a CRLF ending,
// trailing comments and no final newline.
TEST(RoomTextV1, ReadsEveryKeywordIntoTheDescription) {
  const std::string text =
      "# made by hand\n"
      "kestu room 1   # dropped\n"
      "name a_very_long_room_name_here   # the name\n"
      "gravity -9.5\n"
      "limits 12 300\n"
      "spawn 1 2.5\n"
      "bounds -10 -5 10 20\n"
      "player radius 0.4  # dropped\n"
      "player coyote_ticks 6\n"
      "rule spawn_size 0.5  # dropped\n"
      "rule spawn_budget 3  # budget\n"
      "rule spawn_cooldown 45\n"
      "static box 0 -1 20 1  # floor\n"
      "static box 1 2 3 4 0.5 0.9\n"
      "static circle 5 6 0.75\n"
      "\tstatic circle 5 6 0.75 0.2\r\n"
      "static segment 0 0 4 2\n"
      "static segment 0 0 4 2 0.1\n"
      "dyn box 1 1 0.5 0.5\n"
      "dyn box 1 1 0.5 0.5 0.3 2 0.7\n"
      "dyn circle 2 2 0.4 3  # ball\n"
      "door 7 3 1 0.5 1 destination_room_abcdef 4294967295  # exit\n"
      "rope 0 10 5\n"
      "rope 0 10 40 64";
  Parsed p = Parse(text);
  // On failure the streamed line and message show which line was refused.
  ASSERT_EQ(p.result, text.size()) << p.line << ": " << p.message;
  const kestu_roomdesc& d = *p.desc;
  // The name is expected to be cut to its first 15 characters, and the door destination below is
  // cut the same way.
  EXPECT_STREQ(d.name, "a_very_long_roo");
  // Only some comments join the notes, each separated by a single space: the leading line and
  // those on name, rule spawn_budget and dyn circle. Comments on the header, player and rule
  // spawn_size lines are expected to vanish, and comments on static and door lines become those
  // elements' own notes.
  EXPECT_STREQ(d.notes, "made by hand the name budget ball");
  EXPECT_EQ(d.gravity, -9.5f);
  EXPECT_EQ(d.players, 12);
  EXPECT_EQ(d.bodies, 300);
  EXPECT_EQ(d.spawn.x, 1.0f);
  EXPECT_EQ(d.spawn.y, 2.5f);
  EXPECT_EQ(d.bounds[0], -10.0f);
  EXPECT_EQ(d.bounds[1], -5.0f);
  EXPECT_EQ(d.bounds[2], 10.0f);
  EXPECT_EQ(d.bounds[3], 20.0f);

  kestu_player_tuning tuning;
  kestu_player_tuning_default(&tuning);
  tuning.radius = 0.4f;
  tuning.coyote_ticks = 6;
  // Comparing the whole struct against the defaults with just the two edits shows every other
  // tuning field is expected to keep its default value.
  EXPECT_EQ(0, std::memcmp(&d.tuning, &tuning, sizeof tuning));
  EXPECT_EQ(d.rules.spawn_size, 0.5f);
  EXPECT_EQ(d.rules.spawn_budget, 3);
  EXPECT_EQ(d.rules.spawn_cooldown, 45);

  ASSERT_EQ(d.static_count, 6);
  struct StaticCase {
    uint8_t shape;
    float x, y, hx, hy, angle, friction;
    const char* note;
  };
  // Omitted optional fields give angle 0 and friction 0.6; a circle keeps its radius in half.x
  // with half.y 0, and a segment keeps its second point in half.
  const StaticCase statics[] = {
      {KESTU_SHAPE_BOX, 0, -1, 20, 1, 0, 0.6f, "floor"}, {KESTU_SHAPE_BOX, 1, 2, 3, 4, 0.5f, 0.9f, ""},
      {KESTU_SHAPE_CIRCLE, 5, 6, 0.75f, 0, 0, 0.6f, ""}, {KESTU_SHAPE_CIRCLE, 5, 6, 0.75f, 0, 0, 0.2f, ""},
      {KESTU_SHAPE_SEGMENT, 0, 0, 4, 2, 0, 0.6f, ""},    {KESTU_SHAPE_SEGMENT, 0, 0, 4, 2, 0, 0.1f, ""},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const kestu_static_desc& s = d.statics[i];
    const StaticCase& e = statics[i];
    EXPECT_EQ(s.shape, e.shape);
    EXPECT_EQ(s.pos.x, e.x);
    EXPECT_EQ(s.pos.y, e.y);
    EXPECT_EQ(s.half.x, e.hx);
    EXPECT_EQ(s.half.y, e.hy);
    EXPECT_EQ(s.angle, e.angle);
    EXPECT_EQ(s.friction, e.friction);
    EXPECT_EQ(s.restitution, 0.0f);
    EXPECT_EQ(s.climbable + s.ropes_pass + s.one_way, 0);
    EXPECT_STREQ(s.note, e.note);
  }

  ASSERT_EQ(d.dynamic_count, 3);
  struct DynCase {
    uint8_t shape;
    float x, y, hx, hy, angle, density, friction;
  };
  // Dynamic defaults differ from statics: density 1 and friction 0.5, and a circle's fourth number
  // is read as its density.
  const DynCase dynamics[] = {
      {KESTU_SHAPE_BOX, 1, 1, 0.5f, 0.5f, 0, 1, 0.5f},
      {KESTU_SHAPE_BOX, 1, 1, 0.5f, 0.5f, 0.3f, 2, 0.7f},
      {KESTU_SHAPE_CIRCLE, 2, 2, 0.4f, 0, 0, 3, 0.5f},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const kestu_dynamic_desc& s = d.dynamics[i];
    const DynCase& e = dynamics[i];
    EXPECT_EQ(s.shape, e.shape);
    EXPECT_EQ(s.pos.x, e.x);
    EXPECT_EQ(s.pos.y, e.y);
    EXPECT_EQ(s.half.x, e.hx);
    EXPECT_EQ(s.half.y, e.hy);
    EXPECT_EQ(s.angle, e.angle);
    EXPECT_EQ(s.density, e.density);
    EXPECT_EQ(s.friction, e.friction);
    EXPECT_EQ(s.restitution, 0.0f);
    EXPECT_EQ(s.gravity_scale, 1.0f);
  }

  ASSERT_EQ(d.door_count, 1);
  EXPECT_EQ(d.doors[0].id, 7u);
  EXPECT_EQ(d.doors[0].pos.x, 3.0f);
  EXPECT_EQ(d.doors[0].pos.y, 1.0f);
  EXPECT_EQ(d.doors[0].half.x, 0.5f);
  EXPECT_EQ(d.doors[0].half.y, 1.0f);
  EXPECT_STREQ(d.doors[0].to, "destination_roo");
  // The largest 32-bit unsigned value is accepted as a destination door; the refusal test shows
  // that 4294967296 is rejected.
  EXPECT_EQ(d.doors[0].door, 4294967295u);
  EXPECT_EQ(d.doors[0].side, 0);
  EXPECT_STREQ(d.doors[0].note, "exit");

  // The first rope gets 10 segments derived from length 5; the second keeps its explicit 64.
  ASSERT_EQ(d.rope_count, 2);
  EXPECT_EQ(d.ropes[0].pos.y, 10.0f);
  EXPECT_EQ(d.ropes[0].length, 5.0f);
  EXPECT_EQ(d.ropes[0].segments, 10);
  EXPECT_EQ(d.ropes[1].length, 40.0f);
  EXPECT_EQ(d.ropes[1].segments, 64);
  EXPECT_EQ(d.mechanism_count + d.zone_count + d.item_count + d.monster_count, 0);
}

TEST(RoomTextV1, RefusesWithTheLineAndMessageOfTheFirstProblem) {
  struct Case {
    const char* text;
    int32_t line;
    const char* message;
  };
  const Case cases[] = {
      {"", 0, "empty: the first line must be: kestu room 1"},
      {" \n\t\r\n", 0, "empty: the first line must be: kestu room 1"},
      {"kestu room 2\n", 1, "unsupported room format version (this parser reads version 1)"},
      {"\n# note\nkestu room 2", 3, "unsupported room format version (this parser reads version 1)"},
      {"kestu room one", 1, "the first line must be: kestu room 1"},
      {"kestu room 1 more", 1, "the first line must be: kestu room 1"},
      {"kestu\troom", 1, "the first line must be: kestu room 1"},
      {"name x\nkestu room 1", 1, "the first line must be: kestu room 1"},
      {"kestu room 1 a b c d e f g h i j", 1, "too many fields"},
      {"kestu room 1\n\nstatic box 1 2 3 4 5 6 a b c d e", 3, "too many fields"},
      {"kestu room 1\nname wall # c d e f g h i j k l m", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = Parse(c.text);
    // A null message marks a case expected to succeed and consume the whole text.
    if (!c.message) {
      EXPECT_EQ(p.result, std::strlen(c.text)) << p.message;
      continue;
    }
    EXPECT_EQ(p.result, 0u);
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.message, c.message);
  }
}

TEST(RoomTextV1, RefusesABadLineWithItsKeywordsMessage) {
  struct Case {
    const char* line;
    const char* message;
  };
  // Usage strings given for a wrong field count or an unknown shape; a field that is not a number
  // gets the shorter NUMBERS message instead.
  const char* kStaticForms =
      "static box X Y HW HH [ANGLE] [FRICTION] | circle X Y R [FRICTION] | segment X1 Y1 X2 Y2 [FRICTION]";
  const char* kDynForms = "dyn box X Y HW HH [ANGLE] [DENSITY] [FRICTION] | circle X Y R [DENSITY] [FRICTION]";
  const char* kDoor = "door ID X Y HW HH DEST_ROOM DEST_DOOR";
  const char* kRope = "rope X Y LENGTH [SEGMENTS] (length 0.5..200)";
  // A non-number ahead of a wrong shape, as in static hull 1 q, gives the NUMBERS message. rule
  // other 1.5 shows the value is checked before the key. Door ids and destination doors must fit
  // unsigned 32 bits, so negatives, 4294967296 and 1.5 all give the door usage.
  const Case cases[] = {
      {"name", "name NAME"},
      {"name a b", "name NAME"},
      {"gravity", "gravity GY"},
      {"gravity down", "gravity GY"},
      {"limits 1", "limits MAX_PLAYERS MAX_BODIES"},
      {"limits 1 2.5", "limits MAX_PLAYERS MAX_BODIES"},
      {"spawn 1", "spawn X Y"},
      {"spawn 1 y", "spawn X Y"},
      {"bounds 1 2 3", "bounds X1 Y1 X2 Y2"},
      {"bounds 1 2 3 q", "bounds X1 Y1 X2 Y2"},
      {"player radius", "player KEY VALUE"},
      {"player size 1", "unknown player key"},
      {"player carry_mass 1", "unknown player key"},
      {"player radius big", "player KEY VALUE: bad number"},
      {"player coyote_ticks 1.5", "player coyote_ticks TICKS"},
      {"rule spawn_budget", "rule KEY VALUE"},
      {"rule spawn_size x", "rule spawn_size: bad number"},
      {"rule spawn_budget 1.5", "rule KEY VALUE: bad integer"},
      {"rule other 1.5", "rule KEY VALUE: bad integer"},
      {"rule other 3", "unknown rule key"},
      {"static", "static box|circle|segment NUMBERS"},
      {"static box 1 2 x 4", "static box|circle|segment NUMBERS"},
      {"static hull 1 q", "static box|circle|segment NUMBERS"},
      {"static box 1 2 3", kStaticForms},
      {"static box 1 2 3 4 5 6 7", kStaticForms},
      {"static circle 1 2", kStaticForms},
      {"static circle 1 2 3 4 5", kStaticForms},
      {"static segment 1 2 3 4 5 6", kStaticForms},
      {"static hull 1 2 3 4", kStaticForms},
      {"dyn", "dyn box|circle NUMBERS"},
      {"dyn circle 1 2 r", "dyn box|circle NUMBERS"},
      {"dyn box 1 2 3 4 5 6 7 8", kDynForms},
      {"dyn circle 1 2 3 4 5 6", kDynForms},
      {"dyn segment 0 0 1 1", kDynForms},
      {"door 1 0 0 1 1 hall", kDoor},
      {"door 1 x 0 1 1 hall 2", kDoor},
      {"door -1 0 0 1 1 hall 2", kDoor},
      {"door 1 0 0 1 1 hall -2", kDoor},
      {"door 4294967296 0 0 1 1 hall 2", kDoor},
      {"door 1 0 0 1 1 hall 4294967296", kDoor},
      {"door 1.5 0 0 1 1 hall 2", kDoor},
      {"rope 0 0", kRope},
      {"rope 0 0 5 6 7", kRope},
      {"rope 0 y 5", kRope},
      {"rope 0 0 0.5", kRope},
      {"rope 0 0 200.01", kRope},
      {"rope 0 0 1e30", kRope},
      {"rope 0 0 40", "rope: too many segments"},
      {"rope 0 0 32.25", "rope: too many segments"},
      {"rope 0 0 5 65", "rope: too many segments"},
      {"rope 0 0 5 9223372036854775807", "rope: too many segments"},
      {"rope 0 0 5 0", "rope: SEGMENTS must be a positive integer"},
      {"rope 0 0 5 -3", "rope: SEGMENTS must be a positive integer"},
      {"rope 0 0 5 2.5", "rope: SEGMENTS must be a positive integer"},
      {"wall 1 2", "unknown keyword"},
      {"a b c d e f g h i j k l m", "too many fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Three lines above the header: the line number counts them.
    Parsed p = Parse(std::string("# a\n\n# b\n") + kHeader + c.line + "\nname after");
    EXPECT_EQ(p.result, 0u);
    EXPECT_EQ(p.line, 5);
    EXPECT_EQ(p.message, c.message);
  }
}

TEST(RoomTextV1, DerivesRopeSegmentsFromTheLength) {
  struct Case {
    const char* line;
    float length;
    int32_t segments;
  };
  // The expectations fit twice the length rounded to nearest, with a floor of 2 and a cap of 64.
  // Length 5 gives 10, 32.2 gives 64.4 and so 64, and 0.6 gives 1.2, raised to 2. 32.25 would give
  // 64.5 and so 65, which the refusal test rejects. An explicit 1 is raised to 2, while an
  // explicit 7 is kept.
  const Case cases[] = {
      {"rope 0 0 5", 5.0f, 10},        {"rope 0 0 0.6", 0.6f, 2}, {"rope 0 0 32.2", 32.2f, 64},
      {"rope 0 0 200 64", 200.0f, 64}, {"rope 0 0 3 1", 3.0f, 2}, {"rope 0 0 40 64", 40.0f, 64},
      {"rope 0 0 1.2 7", 1.2f, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Only the header precedes the rope line, so any failure here comes from the rope itself.
    Parsed p = Parse(std::string(kHeader) + c.line);
    ASSERT_NE(p.result, 0u) << p.message;
    EXPECT_EQ(p.desc->ropes[0].length, c.length);
    EXPECT_EQ(p.desc->ropes[0].segments, c.segments);
  }
}

// Fills each element kind to its capacity, which must succeed, then adds one more of the same
// line.
TEST(RoomTextV1, RefusesTheElementPastEachCapacity) {
  struct Case {
    const char* line;
    int capacity;
    const char* message;
  };
  const Case cases[] = {
      {"static box 0 0 1 1\n", KESTU_MAX_STATICS, "too many statics"},
      {"dyn circle 0 0 1\n", KESTU_MAX_DYNAMICS, "too many dynamics"},
      {"door 1 0 0 1 1 a 1\n", KESTU_MAX_DOORS, "too many doors"},
      {"rope 0 0 5\n", KESTU_MAX_ROPES, "too many ropes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = kHeader;
    for (int i = 0; i < c.capacity; ++i) text += c.line;
    Parsed full = Parse(text);
    EXPECT_EQ(full.result, text.size()) << full.message;
    Parsed over = Parse(text + c.line);
    EXPECT_EQ(over.result, 0u);
    EXPECT_EQ(over.line, c.capacity + 2);
    EXPECT_EQ(over.message, c.message);
  }
}

TEST(RoomTextV1, PlacesCommentsAsTheirLinesSay) {
  const std::string long_comment(100, 'c');
  const std::string note95(95, 'n');
  // The first comment loses its surrounding blanks and CRLF but keeps its inner double space, a
  // bare # adds nothing, and # needs no space before it on the name line.
  Parsed p = Parse(std::string("#   spaced  out \t\r\n#\n") + kHeader + "name wall#note\n" + "static box 0 0 1 1 #" +
                   long_comment + "\n" + "static box 0 0 1 1 # " + note95 + "\n" + "rope 0 0 5 #rope note\n" +
                   "door 1 0 0 1 1 a 1 #  \n" + "player half 0.5 # gone\n" + "rule spawn_cooldown 5 #cool\n");
  ASSERT_NE(p.result, 0u) << p.message;
  EXPECT_EQ(std::string(p.desc->name), "wall");
  // A 100-character comment on a static goes whole into the notes and leaves the static's note
  // empty. A 95-character one stays as the static's note. A comment of only blanks gives an empty
  // door note and adds nothing to the notes.
  EXPECT_EQ(std::string(p.desc->notes), "spaced  out note " + long_comment + " cool");
  EXPECT_STREQ(p.desc->statics[0].note, "");
  EXPECT_EQ(std::string(p.desc->statics[1].note), note95);
  EXPECT_STREQ(p.desc->ropes[0].note, "rope note");
  EXPECT_STREQ(p.desc->doors[0].note, "");
}

TEST(RoomTextV1, KeepsCommentsOfAFailedParseAndCutsTheNotes) {
  // Comments read before a failure are kept in the notes even though no header was found.
  Parsed only = Parse("# first\n\n  # second\n");
  EXPECT_EQ(only.result, 0u);
  EXPECT_EQ(only.line, 0);
  EXPECT_EQ(only.message, "empty: the first line must be: kestu room 1");
  EXPECT_STREQ(only.desc->notes, "first second");

  std::string many = kHeader;
  // Thirty comments of 59 letters each, joined by spaces, overflow the notes, which are expected
  // to fill to exactly KESTU_NOTES_SIZE - 1 characters; index 59 is the space after the first
  // comment.
  for (int i = 0; i < 30; ++i) many += "# " + std::string(59, char('a' + i % 26)) + "\n";
  Parsed cut = Parse(many);
  ASSERT_NE(cut.result, 0u);
  EXPECT_EQ(std::strlen(cut.desc->notes), size_t(KESTU_NOTES_SIZE - 1));
  EXPECT_EQ(cut.desc->notes[59], ' ');
}

TEST(RoomTextV1, CutsTheMessageToItsBufferAndTakesNoBuffers) {
  auto desc = std::make_unique<kestu_roomdesc>();
  const std::string text = "kestu room 7";
  char message[6];
  std::memset(message, 'x', sizeof message);
  int32_t line = -1;
  EXPECT_EQ(kestu_roomtext_v1_parse(desc.get(), text.data(), text.size(), &line, message, sizeof message), 0u);
  // A 6-byte buffer keeps the first 5 characters of the version message plus its terminator.
  EXPECT_STREQ(message, "unsup");
  EXPECT_EQ(line, 1);
  // The line and message pointers may both be null when the message size is 0.
  EXPECT_EQ(kestu_roomtext_v1_parse(desc.get(), text.data(), text.size(), nullptr, nullptr, 0), 0u);
  EXPECT_EQ(kestu_roomtext_v1_parse(desc.get(), "kestu room 1", 12, nullptr, nullptr, 0), 12u);
  // A header-only text with no final newline is accepted and leaves the name as room.
  EXPECT_STREQ(desc->name, "room");
}

// The probe accepts only texts beginning exactly with kestu room, with or without the version. It
// rejects any leading blank or comment line and any doubled space.
TEST(RoomTextV1, IsKnownByItsExactOpening) {
  struct Case {
    const char* text;
    bool is;
  };
  const Case cases[] = {
      {"kestu room", true},           {"kestu room 1\nname a", true}, {"kestu roo", false},
      {"kestu  room 1", false},       {"# x\nkestu room 1", false},   {" kestu room 1", false},
      {"{\"kestu_room\": 2}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kestu_roomtext_v1_is(c.text, std::strlen(c.text)), c.is) << c.text;
}

}  // namespace
