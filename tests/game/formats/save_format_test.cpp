// Tests of the save format: canonical text, the fixture, errors with their offsets and round trips.
#include "game/formats/save_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Heap-allocates a save and zeroes every byte, so fields a test never sets are written as zeros,
// for example the content_hash of "0000000000000000".
std::unique_ptr<kestu_roomsave> fresh() {
  auto s = std::make_unique<kestu_roomsave>();
  std::memset(s.get(), 0, sizeof *s);
  return s;
}

// Writes into a 1 MiB buffer and trims it to the returned length. The writer returns 0 when the
// text does not fit, which EXPECT_GT reports as a test failure.
std::string write(const kestu_roomsave& s) {
  std::string buf(1 << 20, '\0');
  size_t n = kestu_roomsave_write(&s, buf.data(), buf.size());
  EXPECT_GT(n, 0u);
  buf.resize(n);
  return buf;
}

struct Outcome {
  int result;
  uint64_t offset;
  std::string message;
};

// The offset is preset to a value no case expects and is reported as 0 on success, so only
// failures ever compare offsets.
Outcome parse(kestu_roomsave* s, const std::string& text) {
  char msg[128];
  uint64_t offset = 99999;
  int r = kestu_roomsave_parse(s, text.data(), text.size(), &offset, msg, sizeof msg);
  return {r, r ? 0 : offset, msg};
}

// Parses into a throwaway zeroed save, for cases that check only the result, message or offset.
Outcome parse(const std::string& text) { return parse(fresh().get(), text); }

TEST(SaveFormat, EmptySaveIsWrittenAndReadBackIdentically) {
  auto s = fresh();
  kestu_text_set(s->room, sizeof s->room, "r");
  s->sim = 21;
  const std::string expected =
      "{\n"
      "  \"kestu_save\": 1,\n"
      "  \"room\": \"r\",\n"
      "  \"content_hash\": \"0000000000000000\",\n"
      "  \"sim\": 21,\n"
      "  \"tick\": 0,\n"
      "  \"rng\": \"0000000000000000\",\n"
      "  \"spawn_seq\": 0,\n"
      "  \"objects\": []\n"
      "}\n";
  // Pins the exact length so that the exact-size and one-byte-short writes below test the real
  // boundary.
  EXPECT_EQ(expected.size(), 165u);
  EXPECT_EQ(write(*s), expected);

  std::string buf(expected.size(), '\0');
  // An exact-size buffer is enough, so the writer needs no room for a terminating NUL; one byte
  // less makes it return 0.
  EXPECT_EQ(kestu_roomsave_write(s.get(), buf.data(), buf.size()), expected.size());
  EXPECT_EQ(kestu_roomsave_write(s.get(), buf.data(), buf.size() - 1), 0u);

  auto back = fresh();
  // Nonzero counts before parsing show that the parser resets them rather than keeping stale
  // entries. The text has no "mechanisms" member, so that member is optional on reading and
  // omitted on writing when the count is 0.
  back->object_count = 7;
  back->mechanism_count = 3;
  ASSERT_EQ(parse(back.get(), expected).result, 1);
  EXPECT_EQ(back->object_count, 0);
  EXPECT_EQ(back->mechanism_count, 0);
  EXPECT_EQ(write(*back), expected);
}

TEST(SaveFormat, ObjectsAndMechanismsAreWrittenCanonically) {
  auto s = fresh();
  // Quotes, backslashes and control bytes cannot stand in the reader's strings.
  kestu_text_set(s->room, sizeof s->room, "a\"b\\c\nd");
  s->content_hash = 0xDEADBEEF01234567ull;
  s->sim = 21;
  s->tick = 1234;
  s->rng = 0xFull;
  s->spawn_seq = 4294967295u;
  s->object_count = 2;
  // Fields in order: shape, awake, owner, seq, pos, rot, vel, w, half, density, friction,
  // restitution, gravity_scale. The box has restitution 0 and gravity_scale 1, and neither is
  // written; the circle writes only half.x, as "radius", and its non-default restitution and
  // gravity_scale.
  s->objects[0] = kestu_save_object{1, 1, 7, 8, {0.5f, -2}, {1, 0}, {0.1f, 0}, -0.25f, {0.5f, 0.75f}, 1, 0.6f, 0, 1};
  s->objects[1] = kestu_save_object{2, 0, 0, 9, {1, 1}, {0.8f, 0.6f}, {0, 0}, 0, {0.3f, 0}, 2, 0, 0.5f, -1};
  s->mechanism_count = 2;
  // Fields in order: index, target, dir, wait, on, last, pos, rot, vel, w, has_second, pos2, vel2.
  // A last of 0 and a has_second of 0 leave "last", "pos2" and "vel2" out; the second mechanism
  // writes all three.
  s->mechanisms[0] = kestu_save_mech{3, 1, -1, 60, 1, 0, {1, 2}, {1, 0}, {0, 0}, 0, 0, {0, 0}, {0, 0}};
  s->mechanisms[1] = kestu_save_mech{4, 0, 1, 0, 0, 5, {0, 0}, {0, 1}, {0, 0}, 1.5f, 1, {3, 4}, {0, -1}};
  EXPECT_EQ(
      write(*s),
      "{\n"
      "  \"kestu_save\": 1,\n"
      "  \"room\": \"a'b/c d\",\n"
      "  \"content_hash\": \"deadbeef01234567\",\n"
      "  \"sim\": 21,\n"
      "  \"tick\": 1234,\n"
      "  \"rng\": \"000000000000000f\",\n"
      "  \"spawn_seq\": 4294967295,\n"
      "  \"objects\": [\n"
      "    {\"shape\": \"box\", \"owner\": 7, \"seq\": 8, \"pos\": [0.5, -2], \"rot\": [1, 0], \"vel\": [0.1, 0], "
      "\"w\": -0.25, \"awake\": true, \"half\": [0.5, 0.75], \"density\": 1, \"friction\": 0.6},\n"
      "    {\"shape\": \"circle\", \"owner\": 0, \"seq\": 9, \"pos\": [1, 1], \"rot\": [0.8, 0.6], \"vel\": [0, 0], "
      "\"w\": 0, \"awake\": false, \"radius\": 0.3, \"density\": 2, \"friction\": 0, \"restitution\": 0.5, "
      "\"gravity_scale\": -1}\n"
      "  ],\n"
      "  \"mechanisms\": [\n"
      "    {\"index\": 3, \"target\": 1, \"dir\": -1, \"wait\": 60, \"on\": true, \"pos\": [1, 2], \"rot\": [1, 0], "
      "\"vel\": [0, 0], \"w\": 0},\n"
      "    {\"index\": 4, \"target\": 0, \"dir\": 1, \"wait\": 0, \"on\": false, \"last\": 5, \"pos\": [0, 0], "
      "\"rot\": [0, 1], \"vel\": [0, 0], \"w\": 1.5, \"pos2\": [3, 4], \"vel2\": [0, -1]}\n"
      "  ]\n"
      "}\n");
}

// A save text built from a header and one object and one mechanism entry,
// each given as ordered members that a case can replace or drop.
using Members = std::vector<std::pair<std::string, std::string>>;

// Joins members into a one-line JSON object in their given order. Values are raw JSON text, so
// strings must carry their own quotes.
std::string object(const Members& m) {
  std::string s = "{";
  for (size_t i = 0; i < m.size(); ++i) s += (i ? ", \"" : "\"") + m[i].first + "\": " + m[i].second;
  return s + "}";
}

// An empty value drops every member with that key; otherwise every match is replaced, or the pair
// is appended when the key is absent. An empty key with an empty value leaves the list unchanged.
Members with(Members m, const std::string& key, const std::string& value) {
  bool found = false;
  for (auto it = m.begin(); it != m.end();) {
    if (it->first == key) {
      found = true;
      if (value.empty()) {
        it = m.erase(it);
        continue;
      }
      it->second = value;
    }
    ++it;
  }
  if (!found && !value.empty()) m.emplace_back(key, value);
  return m;
}

// The hex strings are shorter than 16 digits, so the reader accepts short hex: "ab" reads as 0xAB.
const Members kHeader = {{"kestu_save", "1"}, {"room", "\"r\""}, {"content_hash", "\"ab\""}, {"sim", "21"},
                         {"tick", "5"},       {"rng", "\"1\""},  {"spawn_seq", "2"}};
// Restitution and gravity_scale are left out, so reading this entry relies on their defaults.
const Members kBox = {{"shape", "\"box\""},   {"owner", "1"},    {"seq", "2"},       {"pos", "[0, 1]"},
                      {"rot", "[1, 0]"},      {"vel", "[0, 0]"}, {"w", "0"},         {"awake", "true"},
                      {"half", "[0.5, 0.5]"}, {"density", "1"},  {"friction", "0.6"}};
// "on", "last", "pos2" and "vel2" are left out, so all four are optional.
const Members kMech = {{"index", "0"},    {"target", "0"},   {"dir", "1"},      {"wait", "0"},
                       {"pos", "[0, 0]"}, {"rot", "[1, 0]"}, {"vel", "[0, 0]"}, {"w", "0"}};

// Byte offsets where the case's object entry and its mechanism entry begin, which is where the
// parser reports errors inside an entry.
struct Built {
  std::string text;
  uint64_t object_at, mech_at;
};

// Dropping the header's closing brace lets the arrays be appended. A valid box always comes first,
// so the case's object is the second entry, and object_at is taken after its indent.
Built build(const Members& header, const std::string& obj, const std::string& mech) {
  std::string text = object(header);
  text.pop_back();
  text += ",\n  \"objects\": [\n    " + object(kBox) + ",\n    ";
  uint64_t object_at = text.size();
  text += obj + "\n  ],\n  \"mechanisms\": [\n    ";
  uint64_t mech_at = text.size();
  text += mech + "\n  ]\n}\n";
  return {text, object_at, mech_at};
}

TEST(SaveFormat, FixtureReads) {
  auto s = fresh();
  // The circle's radius lands in half.x with half.y left at 0. The missing restitution,
  // gravity_scale and pos2/vel2 read as 0, 1 and has_second 0.
  Built b = build(kHeader, object(with(with(kBox, "shape", "\"circle\""), "radius", "0.25")), object(kMech));
  Outcome o = parse(s.get(), b.text);
  ASSERT_EQ(o.result, 1) << o.message;
  EXPECT_EQ(s->content_hash, 0xABu);
  EXPECT_EQ(s->rng, 1u);
  EXPECT_EQ(s->tick, 5u);
  ASSERT_EQ(s->object_count, 2);
  EXPECT_EQ(s->objects[1].shape, KESTU_SHAPE_CIRCLE);
  EXPECT_EQ(s->objects[1].half.x, 0.25f);
  EXPECT_EQ(s->objects[1].half.y, 0.0f);
  EXPECT_EQ(s->objects[1].restitution, 0.0f);
  EXPECT_EQ(s->objects[1].gravity_scale, 1.0f);
  ASSERT_EQ(s->mechanism_count, 1);
  EXPECT_EQ(s->mechanisms[0].dir, 1);
  EXPECT_EQ(s->mechanisms[0].has_second, 0);
}

TEST(SaveFormat, ErrorsCarryMessageAndOffset) {
  enum Where { HEADER, OBJECT, MECH };
  struct Case {
    Where where;
    std::string key, value;
    const char* message;  // null: read, as the value at its limit
  };
  // Each message is what follows the "bad save: " prefix. An empty value removes the member, and
  // an empty key for an entry replaces the whole entry with a non-object.
  const Case cases[] = {
      {HEADER, "kestu_save", "2", "kestu_save must be 1"},
      {HEADER, "kestu_save", "1.0", "kestu_save must be 1"},
      {HEADER, "room", "5", "room"},
      {HEADER, "room", "", "room"},
      {HEADER, "content_hash", "171", "content_hash (hex string)"},
      {HEADER, "content_hash", "\"0x1\"", "content_hash (hex string)"},
      {HEADER, "content_hash", "\"00000000000000001\"", "content_hash (hex string)"},
      {HEADER, "sim", "-1", "sim"},
      {HEADER, "sim", "4294967296", "sim"},
      {HEADER, "tick", "1.5", "tick"},
      {HEADER, "tick", "9223372036854775808", "tick"},
      {HEADER, "rng", "\"g\"", "rng (hex string)"},
      {HEADER, "spawn_seq", "-1", "spawn_seq"},
      {HEADER, "mechanisms", "5", "mechanisms (array)"},
      {OBJECT, "", "", "object entry is not a JSON object"},
      {OBJECT, "shape", "\"tri\"", "shape must be \"box\" or \"circle\""},
      {OBJECT, "owner", "-1", "owner"},
      {OBJECT, "seq", "4294967296", "seq"},
      {OBJECT, "pos", "[1]", "pos"},
      {OBJECT, "rot", "", "rot"},
      {OBJECT, "vel", "\"x\"", "vel"},
      {OBJECT, "w", "", "w"},
      {OBJECT, "awake", "1", "awake"},
      {OBJECT, "half", "[1, 0]", "half"},
      {OBJECT, "density", "0", "density"},
      {OBJECT, "friction", "-0.1", "friction"},
      {OBJECT, "restitution", "1.5", "restitution"},
      {OBJECT, "gravity_scale", "11", "gravity_scale"},
      {OBJECT, "rot", "[0.5, 0.5]", "rot is not a unit rotation"},
      {OBJECT, "rot", "[1, 0.71]", "rot is not a unit rotation"},
      {MECH, "", "", "mechanism entry is not a JSON object"},
      {MECH, "index", "64", "mechanism index"},
      {MECH, "target", "256", "mechanism target"},
      {MECH, "dir", "0", "mechanism dir"},
      {MECH, "wait", "65536", "mechanism wait"},
      {MECH, "on", "1", "mechanism on"},
      {MECH, "last", "256", "mechanism last"},
      {MECH, "pos2", "[1, 1]", "mechanism pos2, vel2"},
      {MECH, "pos", "", "mechanism pos"},
      {MECH, "rot", "[1]", "mechanism rot"},
      {MECH, "vel", "", "mechanism vel"},
      {MECH, "w", "[0]", "mechanism w"},
      {MECH, "rot", "[0, 0]", "mechanism rot is not a unit rotation"},
      // Each limit itself is read.
      {HEADER, "content_hash", "\"ffffffffffffffff\"", nullptr},
      {HEADER, "sim", "4294967295", nullptr},
      {HEADER, "tick", "9223372036854775807", nullptr},
      {HEADER, "spawn_seq", "0", nullptr},
      {OBJECT, "owner", "4294967295", nullptr},
      {OBJECT, "seq", "4294967295", nullptr},
      {OBJECT, "friction", "0", nullptr},
      {OBJECT, "restitution", "1", nullptr},
      {OBJECT, "restitution", "0", nullptr},
      {OBJECT, "gravity_scale", "10", nullptr},
      {OBJECT, "gravity_scale", "-10", nullptr},
      {MECH, "index", "63", nullptr},
      {MECH, "target", "255", nullptr},
      {MECH, "dir", "-1", nullptr},
      {MECH, "wait", "65535", nullptr},
      {MECH, "last", "255", nullptr},
  };
  // Every case starts from the valid fixture, so its one change is the only reason a parse can
  // fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.value);
    Members header = kHeader, obj = kBox, mech = kMech;
    std::string obj_text, mech_text;
    if (c.where == HEADER) header = with(header, c.key, c.value);
    if (c.where == OBJECT) obj = with(obj, c.key, c.value);
    if (c.where == MECH) mech = with(mech, c.key, c.value);
    // A number for the object and an array for the mechanism test entries that are not JSON
    // objects at all.
    obj_text = c.where == OBJECT && c.key.empty() ? "7" : object(obj);
    mech_text = c.where == MECH && c.key.empty() ? "[0]" : object(mech);
    Built b = build(header, obj_text, mech_text);
    Outcome o = parse(b.text);
    if (c.message == nullptr) {
      EXPECT_EQ(o.result, 1) << o.message;
      continue;
    }
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.message, std::string("bad save: ") + c.message);
    // Header errors carry offset 0; entry errors point at the first byte of the offending entry,
    // not at the bad member.
    EXPECT_EQ(o.offset, c.where == OBJECT ? b.object_at : c.where == MECH ? b.mech_at : 0u);
  }

  // A circle of radius 0, and rotations inside the open window (0.5, 1.5) of
  // squared length, which (0.6, 0.6) at 0.72 is too.
  Built circle = build(kHeader, object(with(with(kBox, "shape", "\"circle\""), "radius", "0")), object(kMech));
  EXPECT_EQ(parse(circle.text).message, "bad save: radius");
  // Squared lengths: [1, 0.7] gives 1.49 and is read, [1, 0.71] gives 1.5041 and [0.5, 0.5] gives
  // 0.5, and both of those are refused above, since the window is open.
  for (const char* rot : {"[1, 0]", "[0.8, 0.6]", "[0.6, 0.6]", "[1, 0.7]"})
    EXPECT_EQ(parse(build(kHeader, object(with(kBox, "rot", rot)), object(kMech)).text).result, 1) << rot;
}

TEST(SaveFormat, DocumentLevelFailures) {
  // Leading whitespace is skipped, yet the offset stays 0 because this is a document-level error.
  Outcome o = parse("  [1, 2]");
  EXPECT_EQ(o.message, "bad save: the document is not an object");
  EXPECT_EQ(o.offset, 0u);

  // Syntax errors carry no "bad save: " prefix. Offset 26 is the "5", counting from the "{" at 0:
  // the newline is byte 17 and the closing quote of "room" is byte 24, so 26 is where the colon
  // was expected.
  o = parse("{\"kestu_save\": 1,\n \"room\" 5}");
  EXPECT_EQ(o.message, "not valid JSON");
  EXPECT_EQ(o.offset, 26u);

  std::string header = object(kHeader);
  header.pop_back();
  // Unlike "mechanisms", the "objects" array is required.
  o = parse(header + "}");
  EXPECT_EQ(o.message, "bad save: objects (array)");

  // The most objects and mechanisms a save holds are read; one more is refused.
  std::string many = header + ", \"objects\": [";
  // 2048 boxes is the largest object count read; the full array is about 400 KB of text.
  for (int i = 0; i < 2048; ++i) many += (i ? "," : "") + object(kBox);
  auto full = fresh();
  o = parse(full.get(), many + "], \"mechanisms\": []}");
  EXPECT_EQ(o.result, 1) << o.message;
  EXPECT_EQ(full->object_count, 2048);
  // The 2049th entry is refused as a whole-document error at offset 0, not at the extra entry.
  o = parse(many + "," + object(kBox) + "]}");
  EXPECT_EQ(o.message, "bad save: too many objects");
  EXPECT_EQ(o.offset, 0u);

  std::string mechs = header + ", \"objects\": [], \"mechanisms\": [";
  for (int i = 0; i < 64; ++i) mechs += (i ? "," : "") + object(kMech);
  // Reuses the save that holds 2048 objects; 64 mechanisms are read and a 65th is refused.
  o = parse(full.get(), mechs + "]}");
  EXPECT_EQ(o.result, 1) << o.message;
  EXPECT_EQ(full->mechanism_count, 64);
  o = parse(mechs + "," + object(kMech) + "]}");
  EXPECT_EQ(o.message, "bad save: too many mechanisms");

  // The message is cut to its buffer; null outputs are allowed.
  auto s = fresh();
  // A six-byte buffer receives five characters of the message and a terminating NUL.
  char msg[6];
  EXPECT_EQ(kestu_roomsave_parse(s.get(), "[]", 2, nullptr, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "bad s");
  // A null offset together with a null message and size 0 still returns the failure.
  EXPECT_EQ(kestu_roomsave_parse(s.get(), "[]", 2, nullptr, nullptr, 0), 0);
}

// Pins an asymmetry: a negative tick is read and stored as the unsigned value 2^64 - 2. Written
// back, that value exceeds the signed 64-bit limit the reader allows, so the written text is
// refused.
TEST(SaveFormat, NegativeTickIsWrittenUnsignedAndThenRefused) {
  auto s = fresh();
  Outcome o = parse(s.get(), build(with(kHeader, "tick", "-2"), object(kBox), object(kMech)).text);
  ASSERT_EQ(o.result, 1) << o.message;
  EXPECT_EQ(s->tick, 0xFFFFFFFFFFFFFFFEull);
  std::string text = write(*s);
  EXPECT_NE(text.find("\"tick\": 18446744073709551614,"), std::string::npos);
  EXPECT_EQ(parse(text).message, "bad save: tick");
}

// Draws random bit patterns until one is finite and below the magnitude bound, so exponents and
// subnormals of every size test the writer's float text.
float randomFloat(std::mt19937& rng) {
  for (;;) {
    float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (std::isfinite(f) && std::fabs(f) < 4.6e18f) return f;
  }
}

// Uniform on 100001 steps with both ends reachable. For example, a draw of 50000 with lo -10 and
// hi 10 gives -10 + 20 * 0.5 = 0.
float randomIn(std::mt19937& rng, float lo, float hi) {
  return lo + (hi - lo) * static_cast<float>(rng() % 100001) / 100000.0f;
}

// An angle in [0, 2π) in 100000 steps, with cos and sin giving a vector of near-unit length, well
// inside the reader's rotation window.
kpVec2 randomRot(std::mt19937& rng) {
  double a = static_cast<double>(rng() % 100000) * 6.2831853 / 100000.0;
  return kpVec2{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

// Zeroing first also clears unused slots and the pos2/vel2 of mechanisms without a second body.
// Room characters include a quote, a backslash and a tab, which the writer substitutes.
void randomSave(std::mt19937& rng, kestu_roomsave* s) {
  std::memset(s, 0, sizeof *s);
  std::string room;
  for (uint32_t n = rng() % 20, i = 0; i < n; ++i) room += "ab\"\\\tz-_"[rng() % 8];
  kestu_text_set(s->room, sizeof s->room, room.c_str());
  s->content_hash = (uint64_t{rng()} << 32) | rng();
  s->sim = rng();
  // The shift keeps the tick within the signed 64-bit range the reader accepts.
  s->tick = ((uint64_t{rng()} << 32) | rng()) >> 1;
  s->rng = (uint64_t{rng()} << 32) | rng();
  s->spawn_seq = rng();
  s->object_count = static_cast<int32_t>(rng() % 12);
  for (int i = 0; i < s->object_count; ++i) {
    kestu_save_object& o = s->objects[i];
    o.shape = rng() % 2 ? KESTU_SHAPE_BOX : KESTU_SHAPE_CIRCLE;
    o.awake = rng() % 2;
    o.owner = rng();
    o.seq = rng();
    o.pos = {randomFloat(rng), randomFloat(rng)};
    o.rot = randomRot(rng);
    o.vel = {randomFloat(rng), randomFloat(rng)};
    o.w = randomFloat(rng);
    o.half = {randomIn(rng, 0.01f, 5), o.shape == KESTU_SHAPE_BOX ? randomIn(rng, 0.01f, 5) : 0.0f};
    o.density = randomIn(rng, 0.01f, 10);
    o.friction = randomIn(rng, 0, 2);
    // Half of the objects keep the default restitution and gravity_scale, so the members are both
    // omitted and written.
    o.restitution = rng() % 2 ? randomIn(rng, 0, 1) : 0.0f;
    o.gravity_scale = rng() % 2 ? randomIn(rng, -10, 10) : 1.0f;
  }
  s->mechanism_count = static_cast<int32_t>(rng() % 5);
  for (int i = 0; i < s->mechanism_count; ++i) {
    kestu_save_mech& m = s->mechanisms[i];
    m.index = rng() % 64;
    m.target = static_cast<uint8_t>(rng());
    m.dir = rng() % 2 ? 1 : -1;
    m.wait = static_cast<uint16_t>(rng());
    m.on = rng() % 2;
    m.last = rng() % 2 ? static_cast<uint8_t>(rng()) : 0;
    m.pos = {randomFloat(rng), randomFloat(rng)};
    m.rot = randomRot(rng);
    m.vel = {randomFloat(rng), randomFloat(rng)};
    m.w = randomFloat(rng);
    m.has_second = rng() % 2;
    if (m.has_second) {
      m.pos2 = {randomFloat(rng), randomFloat(rng)};
      m.vel2 = {randomFloat(rng), randomFloat(rng)};
    }
  }
}

// Compares text rather than structs, since substituted room characters and float printing change
// the bytes. The check is that a written save, once read, writes back the same text.
TEST(SaveFormat, SeededSavesRoundTripAsText) {
  std::mt19937 rng(77);
  auto s = fresh();
  auto back = fresh();
  for (int round = 0; round < 60; ++round) {
    randomSave(rng, s.get());
    std::string first = write(*s);
    Outcome o = parse(back.get(), first);
    ASSERT_EQ(o.result, 1) << o.message << " at " << o.offset << "\n" << first;
    ASSERT_EQ(write(*back), first);
  }
}

TEST(SaveFormat, EveryCutIsRefused) {
  std::mt19937 rng(5);
  auto s = fresh();
  // Repeats until both arrays are nonempty, so cuts land inside object and mechanism entries too.
  do randomSave(rng, s.get());
  while (s->object_count == 0 || s->mechanism_count == 0);
  std::string text = write(*s);
  auto back = fresh();
  for (size_t cut = 0; cut < text.size(); ++cut) {
    // Only a prefix followed by nothing but whitespace keeps the whole document. Since the text
    // ends in "}\n", that is the cut that drops only the final newline, and every shorter prefix
    // must be refused.
    bool only_space = text.find_first_not_of(" \t\r\n", cut) == std::string::npos;
    EXPECT_EQ(parse(back.get(), text.substr(0, cut)).result != 0, only_space) << cut;
  }
}

}  // namespace
