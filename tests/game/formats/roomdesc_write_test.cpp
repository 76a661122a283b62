/*
 * Checks the room description writer against exact expected texts. These cover the default room, a
 * room with one element of every kind, sanitised texts, entries dropped when they hold defaults,
 * buffer capacity limits, tick counts and rope segment counts that must survive a round trip. A
 * seeded generator builds random rooms limited to values the reader could produce. Each room is
 * written, read back, compared field by field and written again. The helpers fresh, write and read
 * wrap the C API so each test states only its room and its expected text.
 */
#include "game/formats/roomdesc_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "game/formats/roomdesc_read.h"
#include "game/mechanism/mechanism.h"
#include "game/rules/rules.h"

namespace {

// Heap-allocates a description owned by the returned pointer and initialises it through
// kestu_roomdesc_init, passing the name, or nullptr, straight through.
std::unique_ptr<kestu_roomdesc> fresh(const char* name = nullptr) {
  auto d = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(d.get(), name);
  return d;
}

std::string write(const kestu_roomdesc& d) {
  // 1 << 18 is 262144 bytes, far more than any room here needs. The writer returns 0 when the text
  // does not fit, so EXPECT_GT catches that, and the resize trims the buffer to the bytes actually
  // written.
  std::string buf(1 << 18, '\0');
  size_t n = kestu_roomdesc_write(&d, buf.data(), buf.size());
  EXPECT_GT(n, 0u);
  buf.resize(n);
  return buf;
}

// Reads text that must be accepted.
std::unique_ptr<kestu_roomdesc> read(const std::string& text) {
  auto d = std::make_unique<kestu_roomdesc>();
  char message[160];
  int32_t line = 0;
  // The parser returns how many bytes it consumed. Anything short of the whole text fails the
  // check and prints the parser's message, its line and the full text. The message buffer's size
  // is passed as its capacity.
  EXPECT_EQ(kestu_roomdesc_parse(d.get(), text.data(), text.size(), &line, message, sizeof message), text.size())
      << message << " at line " << line << "\n"
      << text;
  return d;
}

// Expected text for a room initialised with the name "a" and nothing else changed. Other tests
// build their expectations by editing this string.
const std::string kDefaultRoomA =
    "{\n"
    "  \"kestu_room\": 2,\n"
    "  \"name\": \"a\",\n"
    "  \"gravity\": -10,\n"
    "  \"limits\": {\"players\": 16, \"bodies\": 600},\n"
    "  \"spawn\": [0, 3],\n"
    "  \"bounds\": [-200, -50, 200, 200]\n"
    "}\n";

TEST(RoomdescWrite, DefaultRoomIsEightLinesAndFitsExactly) {
  auto d = fresh("a");
  // Checking the length first separates a change to this literal from a mismatch in the writer's
  // output.
  ASSERT_EQ(kDefaultRoomA.size(), 153u);
  EXPECT_EQ(write(*d), kDefaultRoomA);

  // The text is not terminated: it fills a buffer of exactly its size. Any
  // smaller capacity gives 0 and leaves every byte past the capacity alone.
  std::string buf(kDefaultRoomA.size() + 8, '#');
  // With a capacity exactly equal to the text's length the write succeeds. The eight '#' bytes
  // after it stay untouched, so no terminator is appended.
  EXPECT_EQ(kestu_roomdesc_write(d.get(), buf.data(), kDefaultRoomA.size()), kDefaultRoomA.size());
  EXPECT_EQ(buf.substr(0, kDefaultRoomA.size()), kDefaultRoomA);
  EXPECT_EQ(buf.substr(kDefaultRoomA.size()), std::string(8, '#'));
  // Tries every capacity from 0 up to one byte short. Only the bytes at and past the capacity are
  // checked; bytes below it may have been written.
  for (size_t capacity = 0; capacity < kDefaultRoomA.size(); ++capacity) {
    std::string small(kDefaultRoomA.size() + 8, '#');
    ASSERT_EQ(kestu_roomdesc_write(d.get(), small.data(), capacity), 0u) << capacity;
    ASSERT_EQ(small.substr(capacity), std::string(small.size() - capacity, '#')) << capacity;
  }
}

// One element of every kind with values off their defaults, read from a
// compact text and written canonically: the order of keys, the layout of
// lines and what is left out.
TEST(RoomdescWrite, CanonicalTextOfEveryElementKind) {
  // Keys are shuffled, and several entries equal their defaults or do not apply to the element's
  // shape or kind. Examples are the box's radius, the circle static's friction of 0.6 and the
  // second water zone's drag of 2; all of them vanish in the canonical text.
  const std::string compact = R"({"kestu_room": 2, "name": "every", "notes": "n", "gravity": -9.8,
    "limits": {"bodies": 100}, "spawn": [0.5, -1], "bounds": [-10, -10, 10, 1e+09],
    "player": {"coyote_ticks": 0, "radius": 0.4, "climb_speed": 3},
    "rules": {"spawn_size": 0.5, "spawn_budget": 0},
    "statics": [
      {"note": "s", "one_way": "up", "ropes_pass": true, "climbable": true, "restitution": 0.5, "friction": 1,
       "angle": 0.25, "half": [2, 1], "pos": [0, -1], "shape": "box", "radius": 9},
      {"shape": "circle", "pos": [1, 2], "radius": 0.5, "friction": 0.6},
      {"shape": "segment", "from": [0, 0], "to": [3, 4]}],
    "dynamics": [
      {"gravity_scale": -1, "restitution": 1, "friction": 0, "density": 2, "angle": 1, "half": [1, 2], "pos": [3, 4], "shape": "box"},
      {"shape": "circle", "pos": [0, 0], "radius": 0.1, "angle": 3}],
    "doors": [
      {"note": "d", "side": "left", "door": 4294967295, "to": "hall", "half": [1, 2], "pos": [5, 1], "id": 7},
      {"id": 8, "pos": [0, 0], "half": [1, 1], "to": "", "door": 0, "side": "back"},
      {"id": 9, "pos": [0, 0], "half": [1, 1], "to": "x", "door": 1, "side": "right"}],
    "ropes": [{"note": "r", "segments": 10, "length": 4.5, "pos": [1, 9]}],
    "mechanisms": [
      {"kind": "platform", "trigger": 3, "pos": [0, 1], "half": [1, 0.25], "path": [[2, 0], [2, 2]], "speed": 1.5,
       "loop": true, "step": true, "one_way": "down", "ropes_pass": true, "friction": 0.7, "note": "p"},
      {"kind": "motor", "id": 9, "pos": [0, 0], "radius": 0.5, "speed": 0, "torque": 50, "density": 3},
      {"kind": "lever", "id": 1, "pos": [1, 1], "half": [0.1, 0.5], "wait": 2, "speed": 4, "angle": 0.7, "torque": 100},
      {"kind": "plate", "id": 2, "pos": [2, 2], "half": [0.5, 0.1], "speed": 9},
      {"kind": "gate", "trigger": 1, "pos": [3, 3], "half": [0.2, 1], "to": [3, 5], "speed": 1},
      {"kind": "trapdoor", "trigger": 2, "pos": [4, 4], "half": [1, 0.1], "wait": 4, "speed": 2, "mass": 0.5, "angle": 1.5},
      {"kind": "counterweight", "trigger": 1, "pos": [5, 5], "half": [1, 0.1], "other": [7, 5], "travel": -2, "speed": 1},
      {"kind": "bouncer", "pos": [6, 6], "half": [1, 0.2], "speed": 5, "angle": -0.5},
      {"kind": "belt", "pos": [7, 7], "half": [2, 0.2], "speed": -1, "ropes_pass": false},
      {"kind": "button", "id": 3, "pos": [8, 8], "half": [0.3, 0.1], "wait": 0.25},
      {"kind": "relay", "id": 4, "pos": [9, 9], "op": "counter", "inputs": [1, 2, 3], "count": 1, "wait": 0.5, "note": "c"},
      {"kind": "relay", "id": 5, "pos": [0, 0], "op": "or", "inputs": [4]},
      {"kind": "dispenser", "pos": [10, 10], "radius": 0.3, "count": 2, "wait": 2, "density": 4, "friction": 0.5,
       "gravity_scale": 0}],
    "zones": [
      {"kind": "gravity", "pos": [0, 20], "half": [5, 5], "gravity": [0, 10], "note": "g"},
      {"kind": "water", "pos": [0, -5], "half": [5, 2], "density": 1.5, "drag": 2},
      {"kind": "water", "pos": [0, -5], "half": [5, 2], "flow": [0, 1]},
      {"kind": "wind", "pos": [0, 9], "half": [3, 3], "flow": [0, 0], "drag": 4}],
    "items": [{"pos": [1, 1], "item": "bow", "note": "i"}],
    "monsters": [{"monster": "caster", "pos": [2, 2]}]})";
  // The canonical layout puts each top-level key on its own line with two spaces and each element
  // on its own line with four spaces. Keys come in a fixed order per kind, "limits" always carries
  // both counts, and "door": 4294967295 shows the full unsigned 32-bit range kept.
  const std::string canonical =
      "{\n"
      "  \"kestu_room\": 2,\n"
      "  \"name\": \"every\",\n"
      "  \"notes\": \"n\",\n"
      "  \"gravity\": -9.8,\n"
      "  \"limits\": {\"players\": 16, \"bodies\": 100},\n"
      "  \"spawn\": [0.5, -1],\n"
      "  \"bounds\": [-10, -10, 10, 1e+09],\n"
      "  \"player\": {\"radius\": 0.4, \"climb_speed\": 3, \"coyote_ticks\": 0},\n"
      "  \"rules\": {\"spawn_budget\": 0, \"spawn_size\": 0.5},\n"
      "  \"statics\": [\n"
      "    {\"shape\": \"box\", \"pos\": [0, -1], \"half\": [2, 1], \"angle\": 0.25, \"friction\": 1, "
      "\"restitution\": 0.5, \"climbable\": true, \"ropes_pass\": true, \"one_way\": \"up\", \"note\": \"s\"},\n"
      "    {\"shape\": \"circle\", \"pos\": [1, 2], \"radius\": 0.5},\n"
      "    {\"shape\": \"segment\", \"from\": [0, 0], \"to\": [3, 4]}\n"
      "  ],\n"
      "  \"dynamics\": [\n"
      "    {\"shape\": \"box\", \"pos\": [3, 4], \"half\": [1, 2], \"angle\": 1, \"density\": 2, \"friction\": 0, "
      "\"restitution\": 1, \"gravity_scale\": -1},\n"
      "    {\"shape\": \"circle\", \"pos\": [0, 0], \"radius\": 0.1}\n"
      "  ],\n"
      "  \"doors\": [\n"
      "    {\"id\": 7, \"pos\": [5, 1], \"half\": [1, 2], \"to\": \"hall\", \"door\": 4294967295, \"side\": \"left\", "
      "\"note\": \"d\"},\n"
      "    {\"id\": 8, \"pos\": [0, 0], \"half\": [1, 1], \"to\": \"\", \"door\": 0},\n"
      "    {\"id\": 9, \"pos\": [0, 0], \"half\": [1, 1], \"to\": \"x\", \"door\": 1, \"side\": \"right\"}\n"
      "  ],\n"
      "  \"ropes\": [\n"
      "    {\"pos\": [1, 9], \"length\": 4.5, \"segments\": 10, \"note\": \"r\"}\n"
      "  ],\n"
      "  \"mechanisms\": [\n"
      "    {\"kind\": \"platform\", \"trigger\": 3, \"pos\": [0, 1], \"half\": [1, 0.25], \"path\": [[2, 0], [2, 2]], "
      "\"loop\": true, \"step\": true, \"speed\": 1.5, \"friction\": 0.7, \"ropes_pass\": true, \"one_way\": \"down\", "
      "\"note\": \"p\"},\n"
      "    {\"kind\": \"motor\", \"id\": 9, \"pos\": [0, 0], \"radius\": 0.5, \"speed\": 0, \"torque\": 50, "
      "\"density\": 3},\n"
      "    {\"kind\": \"lever\", \"id\": 1, \"pos\": [1, 1], \"half\": [0.1, 0.5], \"wait\": 2, \"angle\": 0.7},\n"
      "    {\"kind\": \"plate\", \"id\": 2, \"pos\": [2, 2], \"half\": [0.5, 0.1]},\n"
      "    {\"kind\": \"gate\", \"trigger\": 1, \"pos\": [3, 3], \"half\": [0.2, 1], \"to\": [3, 5], \"speed\": 1},\n"
      "    {\"kind\": \"trapdoor\", \"trigger\": 2, \"pos\": [4, 4], \"half\": [1, 0.1], \"wait\": 4, \"mass\": 0.5},\n"
      "    {\"kind\": \"counterweight\", \"trigger\": 1, \"pos\": [5, 5], \"half\": [1, 0.1], \"other\": [7, 5], "
      "\"travel\": -2, \"speed\": 1},\n"
      "    {\"kind\": \"bouncer\", \"pos\": [6, 6], \"half\": [1, 0.2], \"speed\": 5, \"angle\": -0.5},\n"
      "    {\"kind\": \"belt\", \"pos\": [7, 7], \"half\": [2, 0.2], \"speed\": -1},\n"
      "    {\"kind\": \"button\", \"id\": 3, \"pos\": [8, 8], \"half\": [0.3, 0.1], \"wait\": 0.25},\n"
      "    {\"kind\": \"relay\", \"id\": 4, \"pos\": [9, 9], \"op\": \"counter\", \"inputs\": [1, 2, 3], \"count\": 1, "
      "\"wait\": 0.5, \"note\": \"c\"},\n"
      "    {\"kind\": \"relay\", \"id\": 5, \"pos\": [0, 0], \"op\": \"or\", \"inputs\": [4]},\n"
      "    {\"kind\": \"dispenser\", \"pos\": [10, 10], \"radius\": 0.3, \"count\": 2, \"wait\": 2, \"density\": 4, "
      "\"gravity_scale\": 0}\n"
      "  ],\n"
      "  \"zones\": [\n"
      "    {\"kind\": \"gravity\", \"pos\": [0, 20], \"half\": [5, 5], \"gravity\": [0, 10], \"note\": \"g\"},\n"
      "    {\"kind\": \"water\", \"pos\": [0, -5], \"half\": [5, 2], \"density\": 1.5},\n"
      "    {\"kind\": \"water\", \"pos\": [0, -5], \"half\": [5, 2], \"flow\": [0, 1]},\n"
      "    {\"kind\": \"wind\", \"pos\": [0, 9], \"half\": [3, 3], \"drag\": 4, \"flow\": [0, 0]}\n"
      "  ],\n"
      "  \"items\": [\n"
      "    {\"item\": \"bow\", \"pos\": [1, 1], \"note\": \"i\"}\n"
      "  ],\n"
      "  \"monsters\": [\n"
      "    {\"monster\": \"caster\", \"pos\": [2, 2]}\n"
      "  ]\n"
      "}\n";
  // Reading the compact text and writing it must give the canonical text.
  auto d = read(compact);
  EXPECT_EQ(write(*d), canonical);
  // Reading the canonical text and writing it again must reproduce it, so the canonical form is a
  // fixed point.
  EXPECT_EQ(write(*read(canonical)), canonical);
}

TEST(RoomdescWrite, SmallChangesAddTheirEntries) {
  auto d = fresh("a");
  // Changing one tuning value adds a "player" object holding only that value.
  d->tuning.radius = 0.4f;
  std::string expected = kDefaultRoomA;
  // size() - 3 is just before the closing "\n}\n", so the new entry follows "bounds" with a
  // leading comma.
  expected.insert(expected.size() - 3, ",\n  \"player\": {\"radius\": 0.4}");
  EXPECT_EQ(write(*d), expected);

  // The swim factor and the grip mass are never written.
  d = fresh("a");
  // Both values differ from what init sets, yet the text stays the default one.
  d->tuning.swim_factor = 2.0f;
  d->tuning.grip_mass = 9.0f;
  EXPECT_EQ(write(*d), kDefaultRoomA);

  // Texts: a quote becomes an apostrophe, a backslash a slash, control bytes
  // spaces; the name is cut to 15 bytes even without its terminator.
  d = fresh("a");
  // The notes hold a quote, a backslash, a tab, a 0x01 byte and a two-byte UTF-8 sequence. The tab
  // and 0x01 each become one space and the bytes at or above 0x80 pass through unchanged.
  kestu_text_set(d->notes, sizeof d->notes, "say \"hi\"\\\t\x01\xc3\xa9");
  // Fills the whole name array with 'n', leaving no terminating zero byte.
  std::memset(d->name, 'n', sizeof d->name);
  std::string text = write(*d);
  EXPECT_NE(text.find("  \"name\": \"nnnnnnnnnnnnnnn\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"notes\": \"say 'hi'/  \xc3\xa9\",\n"), std::string::npos) << text;

  // A plate with its kind's defaults writes kind, id, pos and half only.
  d = fresh("a");
  // Raises the count by hand on a room from init, so only this one mechanism is written.
  d->mechanism_count = 1;
  kestu_mech_desc_default(&d->mechanisms[0], KESTU_MECH_PLATE);
  d->mechanisms[0].id = 2;
  d->mechanisms[0].half = kpVec2{0.5f, 0.1f};
  text = write(*d);
  // The leading newline with four spaces and the trailing newline with no comma show the plate is
  // the only element of the array.
  EXPECT_NE(text.find("\n    {\"kind\": \"plate\", \"id\": 2, \"pos\": [0, 0], \"half\": [0.5, 0.1]}\n"),
            std::string::npos)
      << text;
}

// Every tick count the reader can produce (0 to 1000 s) survives being
// written in seconds and read back.
TEST(RoomdescWrite, WaitInSecondsKeepsEveryTickCount) {
  // 64 plates a room, each with its own tick count.
  auto d = fresh("w");
  // Every plate gets id 1 and a unit half, so only the wait differs between them.
  d->mechanism_count = KESTU_MAX_MECHANISMS;
  for (kestu_mech_desc& plate : d->mechanisms) {
    kestu_mech_desc_default(&plate, KESTU_MECH_PLATE);
    plate.id = 1;
    plate.half = kpVec2{1.0f, 1.0f};
  }
  auto back = std::make_unique<kestu_roomdesc>();
  std::vector<char> buf(1 << 14);
  // Each pass covers 64 consecutive tick counts. 60000 ticks is 1000 s at 60 ticks per second. The
  // last pass starts at 59968 = 937 × 64, and min clamps its values past 60000 down to 60000.
  for (int32_t first = 0; first <= 60000; first += KESTU_MAX_MECHANISMS) {
    for (int i = 0; i < KESTU_MAX_MECHANISMS; ++i) d->mechanisms[i].wait = std::min(first + i, 60000);
    size_t n = kestu_roomdesc_write(d.get(), buf.data(), buf.size());
    ASSERT_GT(n, 0u);
    // kestu_roomdesc_read returns the number of bytes consumed. Anything but n means the written
    // text was rejected.
    ASSERT_EQ(kestu_roomdesc_read(back.get(), buf.data(), n), n) << first;
    // Integer tick counts must match exactly, so the seconds form must round back to the same
    // tick.
    for (int i = 0; i < KESTU_MAX_MECHANISMS; ++i) ASSERT_EQ(back->mechanisms[i].wait, d->mechanisms[i].wait);
  }
}

// A rope the reader gave more than 64 segments is written without them, so
// reading derives the same count; a count it could not have derived is kept
// as stored, and the reader refuses it.
TEST(RoomdescWrite, LongRopeKeepsItsDerivedCount) {
  // With no segments given, the reader derives them from the length: 2 × 40 + 0.5 = 80.5,
  // truncated to 80.
  auto d = read("{\"kestu_room\": 2, \"ropes\": [{\"pos\": [0, 50], \"length\": 40, \"note\": \"long\"}]}");
  ASSERT_EQ(d->ropes[0].segments, 80);
  std::string text = write(*d);
  // "segments" is absent because 80 is what reading derives again from length 40.
  EXPECT_NE(text.find("{\"pos\": [0, 50], \"length\": 40, \"note\": \"long\"}"), std::string::npos) << text;
  auto back = read(text);
  EXPECT_EQ(back->ropes[0].segments, 80);
  EXPECT_EQ(write(*back), text);

  // 70 is not what length 40 derives, so it must be written explicitly.
  d->ropes[0].segments = 70;
  text = write(*d);
  EXPECT_NE(text.find("\"segments\": 70"), std::string::npos);
  char message[64];
  int32_t line = 0;
  // The parse returns 0, and the message names the offending field.
  EXPECT_EQ(kestu_roomdesc_parse(back.get(), text.data(), text.size(), &line, message, sizeof message), 0u);
  EXPECT_STREQ(message, "segments");
}

// ---- Generated descriptions: write, read, write ---------------------------------

// Values drawn only from what the reader can produce: in range, the derived
// fields derived, the fields it leaves alone at their defaults.
struct Gen {
  // Seeded per test case, so a failing seed reproduces the same room.
  std::mt19937 rng;

  explicit Gen(uint32_t seed) : rng(seed) {}
  // n must be at least 1; the result lies in [0, n).
  int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
  bool coin() { return pick(2) == 0; }
  // One draw in four is the largest 32-bit value, so that edge is exercised often.
  uint32_t u32() { return pick(4) == 0 ? 4294967295u : static_cast<uint32_t>(rng()); }
  // Takes the top 24 bits and scales them by 2^-24, giving a value in [0, 1) that every float
  // holds exactly.
  float unit() { return static_cast<float>(rng() >> 8) * (1.0f / 16777216.0f); }

  // Any float the reader accepts: magnitudes below 2^62, subnormals included,
  // mostly with long shortest forms.
  float any() {
    // Each of the first three cases has a 1/6 chance, and the small integers lie in [-100, 99].
    // The remaining half of the draws keep a random sign and mantissa under the biased exponent
    // 0..188. Exponent 0 gives subnormals, and 188 is 2^61, so magnitudes stay below 2^62 and
    // never reach infinity or NaN.
    switch (pick(6)) {
      case 0:
        return 0.0f;
      case 1:
        return -0.0f;
      case 2:
        return static_cast<float>(pick(200) - 100);
      default: {
        uint32_t exponent = static_cast<uint32_t>(pick(127 + 62));
        uint32_t bits = (rng() & 0x807FFFFFu) | exponent << 23;
        return std::bit_cast<float>(bits);
      }
    }
  }
  // Any zero, including -0 and a subnormal draw whose mantissa is zero, is replaced by 1.5 so the
  // result is strictly positive.
  float positive() {
    float x = std::fabs(any());
    return x > 0.0f ? x : 1.5f;
  }
  // Within [lo, hi], the ends included and often drawn.
  float closed(float lo, float hi) {
    // Each end has a 1/5 chance. The fmin and fmax clamp keeps rounding in lo + t × (hi - lo) from
    // stepping outside the range.
    switch (pick(5)) {
      case 0:
        return lo;
      case 1:
        return hi;
      default:
        return std::fmin(hi, std::fmax(lo, lo + unit() * (hi - lo)));
    }
  }
  // Strictly between lo and hi.
  float open(float lo, float hi) { return closed(std::nextafter(lo, hi), std::nextafter(hi, lo)); }
  kpVec2 pair() { return kpVec2{any(), any()}; }
  // Bytes 1 to 255, quotes, backslashes and control bytes included.
  void text(char* out, size_t size, size_t longest) {
    // sizeof - 1 drops the literal's terminating zero, so no zero byte is ever drawn.
    static const char kSpecial[] = "\"\\\t\n\x01\x1f\x7f\x80\xff";
    // A quarter of texts are exactly longest bytes; the rest have a length uniform in 0..longest.
    size_t n = pick(4) == 0 ? longest : static_cast<size_t>(pick(static_cast<int>(longest) + 1));
    for (size_t i = 0; i < n; ++i)
      out[i] = coin() ? kSpecial[pick(sizeof kSpecial - 1)] : static_cast<char>(1 + pick(255));
    // Zeroes the tail of the array. Callers pass longest below size, so the text always stays
    // terminated.
    std::memset(out + n, 0, size - n);
  }
  // Seconds in [0, 1000] times 60, rounded to nearest, give 0..60000. This is the same range the
  // wait test covers.
  int32_t ticks() { return static_cast<int32_t>(closed(0.0f, 1000.0f) * 60.0f + 0.5f); }
};

// Shapes 1 to 3 include segments. A box gets an angle, and a circle has its half.y cleared; the
// memset leaves everything else zero.
void genStatic(Gen& g, kestu_static_desc& s) {
  std::memset(&s, 0, sizeof s);
  s.shape = static_cast<uint8_t>(1 + g.pick(3));
  s.pos = g.pair();
  s.half = g.pair();
  if (s.shape == KESTU_SHAPE_BOX) s.angle = g.any();
  if (s.shape == KESTU_SHAPE_CIRCLE) s.half.y = 0.0f;
  // Half the time the friction is 0.6, which the canonical test shows is omitted for statics.
  s.friction = g.coin() ? 0.6f : g.closed(0.0f, 10.0f);
  s.restitution = g.coin() ? 0.0f : g.closed(0.0f, 1.0f);
  s.climbable = static_cast<uint8_t>(g.coin());
  s.ropes_pass = static_cast<uint8_t>(g.coin());
  // one_way takes five values, 0 to 4.
  s.one_way = static_cast<uint8_t>(g.pick(5));
  g.text(s.note, sizeof s.note, sizeof s.note - 1);
}

// Only shapes 1 and 2 are drawn for dynamics. A circle keeps a zero half.y and angle.
void genDynamic(Gen& g, kestu_dynamic_desc& d) {
  std::memset(&d, 0, sizeof d);
  d.shape = static_cast<uint8_t>(1 + g.pick(2));
  d.pos = g.pair();
  d.half = g.pair();
  if (d.shape == KESTU_SHAPE_BOX)
    d.angle = g.any();
  else
    d.half.y = 0.0f;
  d.density = g.coin() ? 1.0f : g.any();
  d.friction = g.coin() ? 0.5f : g.any();
  d.restitution = g.closed(0.0f, 1.0f);
  // Half the time the gravity scale is left at 1; otherwise it lies within [-10, 10].
  d.gravity_scale = g.coin() ? 1.0f : g.closed(-10.0f, 10.0f);
}

void genDoor(Gen& g, kestu_door_desc& d) {
  std::memset(&d, 0, sizeof d);
  d.id = g.u32();
  d.pos = g.pair();
  // Door halves are strictly positive, unlike static halves, which take any float.
  d.half = kpVec2{g.positive(), g.positive()};
  g.text(d.to, sizeof d.to, sizeof d.to - 1);
  d.door = g.u32();
  // side takes the values 0 to 2.
  d.side = static_cast<uint8_t>(g.pick(3));
  g.text(d.note, sizeof d.note, sizeof d.note - 1);
}

void genRope(Gen& g, kestu_rope_desc& r) {
  std::memset(&r, 0, sizeof r);
  r.pos = g.pair();
  // Lengths from 32.25 up derive more than 64 segments: 2 × 32.25 + 0.5 = 65. Shorter lengths stay
  // above 0.5, and one rope in eight is exactly 200.
  r.length = g.pick(3) == 0 ? g.closed(32.25f, 200.0f) : g.open(0.5f, 200.0f);
  if (g.pick(8) == 0) r.length = 200.0f;
  int32_t derived = static_cast<int32_t>(2.0f * r.length + 0.5f);
  // Half the ropes use the derived count, floored at 2; the rest use any count from 2 to 64, which
  // must then be written explicitly.
  r.segments = g.coin() ? (derived < 2 ? 2 : derived) : 2 + g.pick(63);
  g.text(r.note, sizeof r.note, sizeof r.note - 1);
}

// Density 1 and drag 2 are set first as defaults, so that leaving them unchanged tests their
// omission.
void genZone(Gen& g, kestu_zone_desc& z) {
  std::memset(&z, 0, sizeof z);
  z.kind = static_cast<uint8_t>(1 + g.pick(3));
  z.pos = g.pair();
  z.half = kpVec2{g.positive(), g.positive()};
  z.density = 1.0f;
  z.drag = 2.0f;
  // Gravity zones get only a gravity vector; water and wind never do.
  if (z.kind == KESTU_ZONE_GRAVITY) {
    z.gravity = kpVec2{g.open(-100.0f, 100.0f), g.open(-100.0f, 100.0f)};
  } else {
    if (z.kind == KESTU_ZONE_WATER && g.coin()) z.density = g.positive();
    // The nextafter bound keeps the drag strictly below 60.
    if (g.coin()) z.drag = g.closed(0.0f, std::nextafter(60.0f, 0.0f));
    // Wind zones always get a flow, water zones only half the time.
    if (z.kind == KESTU_ZONE_WIND || g.coin()) z.flow = kpVec2{g.open(-100.0f, 100.0f), g.open(-100.0f, 100.0f)};
  }
  g.text(z.note, sizeof z.note, sizeof z.note - 1);
}

// Starts from the kind's defaults and changes only fields that the kind uses and the reader could
// produce.
void genMechanism(Gen& g, kestu_mech_desc& m, int kind) {
  kestu_mech_desc_default(&m, kind);
  const bool emits = kestu_mech_kind_emits(kind);
  // Emitting kinds get ids 1 to 1000, dispensers get 0, and every other kind gets any unsigned
  // 32-bit value.
  m.id = emits ? 1 + static_cast<uint32_t>(g.pick(1000)) : (kind == KESTU_MECH_DISPENSER ? 0 : g.u32());
  // Only kinds that do not emit can carry a trigger.
  m.trigger = emits ? 0 : (g.coin() ? 0 : g.u32());
  m.pos = g.pair();
  g.text(m.note, sizeof m.note, sizeof m.note - 1);
  if (kind == KESTU_MECH_RELAY) {
    m.op = static_cast<uint8_t>(1 + g.pick(8));
    // Sequence relays get 2 to 8 inputs, and every other op gets 1 to 8.
    m.input_count = (m.op == KESTU_RELAY_SEQUENCE ? 2 : 1) + g.pick(m.op == KESTU_RELAY_SEQUENCE ? 7 : 8);
    for (int i = 0; i < m.input_count; ++i)
      m.inputs[i] = g.coin() ? 4294967295u : 1 + static_cast<uint32_t>(g.pick(99));
    if (m.op == KESTU_RELAY_COUNTER) m.count = 1 + g.pick(255);
    // Ops from the timer value upward carry a wait, and timer and hold need at least one tick.
    if (m.op >= KESTU_RELAY_TIMER) m.wait = g.ticks();
    if ((m.op == KESTU_RELAY_TIMER || m.op == KESTU_RELAY_HOLD) && m.wait < 1) m.wait = 1;
    // Relays return before the body fields, so their shape, half and friction keep their defaults.
    return;
  }
  // Only motors and dispensers can be circles, each with a coin-flip chance.
  const bool round = (kind == KESTU_MECH_MOTOR || kind == KESTU_MECH_DISPENSER) && g.coin();
  const bool limited = kind == KESTU_MECH_BOUNCER || kind == KESTU_MECH_BELT || kind == KESTU_MECH_BUTTON ||
                       kind == KESTU_MECH_DISPENSER;
  m.shape = round ? KESTU_SHAPE_CIRCLE : KESTU_SHAPE_BOX;
  // Bouncers, belts, buttons and dispensers keep half.x within (0, 10]; other kinds take any
  // positive float.
  m.half.x = limited ? g.closed(std::nextafter(0.0f, 1.0f), 10.0f) : g.positive();
  if (!round) m.half.y = g.positive();
  if (kind == KESTU_MECH_TRAPDOOR) {
    // A trapdoor is twice as wide as it is tall. If halving a tiny subnormal gives zero, it falls
    // back to 1 × 0.5.
    m.half.y = m.half.x * 0.5f;
    if (!(m.half.y > 0.0f)) m.half = kpVec2{1.0f, 0.5f};
  }
  m.friction = g.coin() ? m.friction : g.any();
  // ropes_pass is set only on kinds that have a body.
  m.ropes_pass = static_cast<uint8_t>(kestu_mech_has_body(kind) && g.coin());
  switch (kind) {
    case KESTU_MECH_PLATFORM:
      // The path holds 1 to 8 points with any coordinates.
      m.path_count = 1 + g.pick(8);
      for (int i = 0; i < m.path_count; ++i) {
        m.path_x[i] = g.any();
        m.path_y[i] = g.any();
      }
      m.loop = static_cast<uint8_t>(g.coin());
      m.step = static_cast<uint8_t>(g.coin());
      // A stepping platform needs a trigger, and only a platform that does not step gets a wait.
      if (m.step && m.trigger == 0) m.trigger = 1;
      if (!m.step) m.wait = g.ticks();
      m.one_way = static_cast<uint8_t>(g.pick(5));
      m.speed = g.positive();
      break;
    case KESTU_MECH_MOTOR:
      m.speed = g.any();
      m.torque = g.positive();
      m.density = g.any();
      break;
    case KESTU_MECH_LEVER:
    case KESTU_MECH_TRAPDOOR:
      if (g.coin()) m.speed = g.positive();
      // Angles stay strictly within (0.05, 3).
      if (g.coin()) m.angle = g.open(0.05f, 3.0f);
      if (g.coin()) m.torque = g.positive();
      if (g.coin()) m.density = g.any();
      if (g.coin()) m.wait = g.ticks();
      if (kind == KESTU_MECH_TRAPDOOR) {
        m.mass = g.coin() ? 0.0f : g.positive();
        // A trapdoor with zero mass needs a trigger; 2 is used when none was drawn.
        if (m.mass == 0.0f && m.trigger == 0) m.trigger = 2;
      }
      break;
    case KESTU_MECH_PLATE:
      m.mass = g.positive();
      if (g.coin()) m.wait = g.ticks();
      break;
    case KESTU_MECH_GATE:
    case KESTU_MECH_COUNTERWEIGHT:
      // Gates and counterweights are always triggered.
      if (m.trigger == 0) m.trigger = 1;
      m.to = g.pair();
      m.speed = g.positive();
      if (kind == KESTU_MECH_COUNTERWEIGHT) m.travel = g.coin() ? g.positive() : -g.positive();
      break;
    case KESTU_MECH_BOUNCER:
    case KESTU_MECH_BELT:
    case KESTU_MECH_BUTTON:
      // Angles stay strictly within (-3.2, 3.2).
      m.angle = g.open(-3.2f, 3.2f);
      if (kind == KESTU_MECH_BOUNCER) m.speed = g.positive();
      if (kind == KESTU_MECH_BELT) m.speed = g.coin() ? g.positive() : -g.positive();
      if (kind == KESTU_MECH_BUTTON && g.coin()) m.wait = g.ticks();
      break;
    case KESTU_MECH_DISPENSER:
      m.count = 1 + g.pick(255);
      m.wait = g.ticks();
      m.density = g.positive();
      m.gravity_scale = g.closed(-10.0f, 10.0f);
      break;
  }
}

// Init runs on each seed, so nothing from the previous room survives. The name is then overwritten
// with random bytes.
void genRoom(Gen& g, kestu_roomdesc& d) {
  kestu_roomdesc_init(&d, nullptr);
  g.text(d.name, sizeof d.name, sizeof d.name - 1);
  // Half the rooms have empty notes.
  g.text(d.notes, sizeof d.notes, g.coin() ? 0 : sizeof d.notes - 1);
  d.gravity = g.any();
  // players is 16, INT32_MAX or 0..99, and bodies is 600, 0 or INT32_MAX, so both the defaults and
  // the extremes come up.
  d.players = g.coin() ? 16 : (g.coin() ? INT32_MAX : g.pick(100));
  d.bodies = g.coin() ? 600 : (g.coin() ? 0 : INT32_MAX);
  d.spawn = g.pair();
  for (float& b : d.bounds) b = g.any();
  // The 13 written tuning floats. swim_factor and grip_mass stay at their init values because the
  // writer drops them.
  float* tuning[13] = {&d.tuning.radius,     &d.tuning.half,         &d.tuning.density,    &d.tuning.run_speed,
                       &d.tuning.air_speed,  &d.tuning.ground_accel, &d.tuning.air_accel,  &d.tuning.jump_height,
                       &d.tuning.rope_climb, &d.tuning.rope_swing,   &d.tuning.carry_mass, &d.tuning.throw_speed,
                       &d.tuning.climb_speed};
  // Each float is replaced with a chance of one in three.
  for (float* f : tuning)
    if (g.pick(3) == 0) *f = g.any();
  if (g.coin()) d.tuning.coyote_ticks = g.coin() ? 255 : g.pick(256);
  if (g.coin()) d.rules.spawn_budget = g.coin() ? INT32_MAX : g.pick(10);
  if (g.coin()) d.rules.spawn_cooldown = g.coin() ? 0 : g.pick(1000);
  if (g.coin()) d.rules.spawn_size = g.any();

  // Small counts, at most 5 statics, keep each room's text compact.
  d.static_count = static_cast<uint16_t>(g.pick(6));
  for (int i = 0; i < d.static_count; ++i) genStatic(g, d.statics[i]);
  d.dynamic_count = static_cast<uint16_t>(g.pick(6));
  for (int i = 0; i < d.dynamic_count; ++i) genDynamic(g, d.dynamics[i]);
  d.door_count = static_cast<uint16_t>(g.pick(4));
  for (int i = 0; i < d.door_count; ++i) genDoor(g, d.doors[i]);
  d.rope_count = static_cast<uint16_t>(g.pick(5));
  for (int i = 0; i < d.rope_count; ++i) genRope(g, d.ropes[i]);
  // Every kind at least once, then a few more of any kind.
  d.mechanism_count = static_cast<uint16_t>(12 + g.pick(8));
  // Mechanisms 0 to 11 get kinds 1 to 12 in order; any extra ones get a random kind.
  for (int i = 0; i < d.mechanism_count; ++i) genMechanism(g, d.mechanisms[i], i < 12 ? i + 1 : 1 + g.pick(12));
  d.zone_count = static_cast<uint16_t>(g.pick(5));
  for (int i = 0; i < d.zone_count; ++i) genZone(g, d.zones[i]);
  d.item_count = static_cast<uint16_t>(g.pick(4));
  for (int i = 0; i < d.item_count; ++i) {
    // Item and monster indexes start at 1, up to the table sizes.
    d.items[i].index = static_cast<uint8_t>(1 + g.pick(kestu_item_count));
    d.items[i].pos = g.pair();
    g.text(d.items[i].note, sizeof d.items[i].note, sizeof d.items[i].note - 1);
  }
  d.monster_count = static_cast<uint16_t>(g.pick(3));
  for (int i = 0; i < d.monster_count; ++i) {
    d.monsters[i].index = static_cast<uint8_t>(1 + g.pick(kestu_monster_count));
    d.monsters[i].pos = g.pair();
  }
}

// ---- Comparing as values: -0 equals 0, texts after the writer's replacements --

std::string sane(const char* text, size_t size) {
  // strnlen stops at size, so a field with no zero byte still has a bounded length.
  std::string s(text, strnlen(text, size));
  for (char& c : s) {
    if (c == '"') c = '\'';
    if (c == '\\') c = '/';
    // The cast makes bytes at or above 0x80 compare as large values, so only bytes below 0x20
    // become spaces.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return s;
}
// sizeof field needs an array, not a pointer, to give the field's full capacity.
#define SANE(field) sane(field, sizeof field)

// Floats in these tuples compare with ==, so -0 equals 0. The generator produces no NaN, so no
// value fails to equal itself.
auto values(const kestu_static_desc& s) {
  return std::make_tuple(int{s.shape}, s.pos.x, s.pos.y, s.half.x, s.half.y, s.angle, s.friction, s.restitution,
                         int{s.climbable}, int{s.ropes_pass}, SANE(s.note), int{s.one_way});
}
auto values(const kestu_dynamic_desc& d) {
  return std::make_tuple(int{d.shape}, d.pos.x, d.pos.y, d.half.x, d.half.y, d.angle, d.density, d.friction,
                         d.restitution, d.gravity_scale);
}
auto values(const kestu_door_desc& d) {
  return std::make_tuple(d.id, d.pos.x, d.pos.y, d.half.x, d.half.y, SANE(d.to), d.door, int{d.side}, SANE(d.note));
}
auto values(const kestu_rope_desc& r) { return std::make_tuple(r.pos.x, r.pos.y, r.length, r.segments, SANE(r.note)); }
auto values(const kestu_zone_desc& z) {
  return std::make_tuple(int{z.kind}, z.pos.x, z.pos.y, z.half.x, z.half.y, z.gravity.x, z.gravity.y, z.density, z.drag,
                         z.flow.x, z.flow.y, SANE(z.note));
}
auto values(const kestu_spot_desc& s) { return std::make_tuple(int{s.index}, s.pos.x, s.pos.y, SANE(s.note)); }
// Only the first input_count inputs and path_count points are compared; unused slots are ignored.
auto values(const kestu_mech_desc& m) {
  std::vector<uint32_t> inputs(m.inputs, m.inputs + m.input_count);
  std::vector<float> path_x(m.path_x, m.path_x + m.path_count), path_y(m.path_y, m.path_y + m.path_count);
  return std::make_tuple(int{m.kind}, int{m.shape}, int{m.loop}, int{m.step}, int{m.ropes_pass}, int{m.op}, m.id,
                         m.trigger, m.pos.x, m.pos.y, m.half.x, m.half.y, m.to.x, m.to.y, m.speed, m.wait, m.torque,
                         m.angle, m.mass, m.travel, m.density, m.friction, m.gravity_scale, m.count, inputs, path_x,
                         path_y, SANE(m.note), int{m.one_way});
}
// Includes the two unwritten fields, which must therefore match on both sides through init alone.
auto values(const kestu_player_tuning& t) {
  return std::make_tuple(t.radius, t.half, t.density, t.run_speed, t.air_speed, t.ground_accel, t.air_accel,
                         t.jump_height, t.rope_climb, t.rope_swing, t.carry_mass, t.throw_speed, t.climb_speed,
                         t.coyote_ticks, t.swim_factor, t.grip_mass);
}

// count comes from got; expectSameRoom has already asserted both rooms have the same counts.
template <typename T, size_t N>
void expectSame(const char* section, const T (&got)[N], const T (&want)[N], int count) {
  // The section name and index tell which element differs.
  for (int i = 0; i < count; ++i) EXPECT_EQ(values(got[i]), values(want[i])) << section << " " << i;
}

void expectSameRoom(const kestu_roomdesc& got, const kestu_roomdesc& want) {
  EXPECT_EQ(SANE(got.name), SANE(want.name));
  EXPECT_EQ(SANE(got.notes), SANE(want.notes));
  EXPECT_EQ(std::make_tuple(got.gravity, got.players, got.bodies, got.spawn.x, got.spawn.y, got.bounds[0],
                            got.bounds[1], got.bounds[2], got.bounds[3]),
            std::make_tuple(want.gravity, want.players, want.bodies, want.spawn.x, want.spawn.y, want.bounds[0],
                            want.bounds[1], want.bounds[2], want.bounds[3]));
  EXPECT_EQ(values(got.tuning), values(want.tuning));
  EXPECT_EQ(std::make_tuple(got.rules.spawn_budget, got.rules.spawn_cooldown, got.rules.spawn_size),
            std::make_tuple(want.rules.spawn_budget, want.rules.spawn_cooldown, want.rules.spawn_size));
  // ASSERT stops the comparison before the arrays are walked with mismatched counts.
  ASSERT_EQ(std::make_tuple(got.static_count, got.dynamic_count, got.door_count, got.rope_count, got.mechanism_count,
                            got.zone_count, got.item_count, got.monster_count),
            std::make_tuple(want.static_count, want.dynamic_count, want.door_count, want.rope_count,
                            want.mechanism_count, want.zone_count, want.item_count, want.monster_count));
  expectSame("static", got.statics, want.statics, got.static_count);
  expectSame("dynamic", got.dynamics, want.dynamics, got.dynamic_count);
  expectSame("door", got.doors, want.doors, got.door_count);
  expectSame("rope", got.ropes, want.ropes, got.rope_count);
  expectSame("mechanism", got.mechanisms, want.mechanisms, got.mechanism_count);
  expectSame("zone", got.zones, want.zones, got.zone_count);
  expectSame("item", got.items, want.items, got.item_count);
  expectSame("monster", got.monsters, want.monsters, got.monster_count);
}

// Runs 300 seeds with one heap buffer reused across them.
TEST(RoomdescWrite, GeneratedRoomsSurviveWriteReadWrite) {
  auto generated = std::make_unique<kestu_roomdesc>();
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    Gen g(seed);
    genRoom(g, *generated);
    std::string first = write(*generated);
    // read fails the test unless the whole first text is accepted.
    auto back = read(first);
    // Compares by value after applying the writer's text replacements, so a sanitised note still
    // matches.
    expectSameRoom(*back, *generated);
    // The second write must match the first byte for byte.
    ASSERT_EQ(write(*back), first);
    // Stops at the first failing seed, so one fault does not repeat across later seeds.
    if (HasFailure()) break;
  }
}

}  // namespace
