/*
 * Tests the room reader kestu_roomdesc_parse and kestu_roomdesc_read against documents built in
 * code rather than written out. A Doc holds the top members and each section's elements; a case
 * edits one element or the top, and render turns the Doc into JSON with one member per line. While
 * rendering, it records each element's line and the line of an '@' marker, which it strips from
 * the text. expectCases renders every refusal case at two paddings and checks the message and the
 * line. The tests that follow check stored values at the edges, the defaults, list capacities,
 * which problem is reported first, bounded reads and message truncation.
 */
#include "game/formats/roomdesc_read.h"

#include "game/rules/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- A base document with every kind of element, one member per line ----------
//
// A case edits one element (or the document's own members); the line that the
// reader must report is found while the text is built: the line of the edited
// element's "{", or of an '@' that the edit puts where the report points (the
// '@' is removed from the text).

struct Member {
  // The member's name as it is written between quotes; an existing key is what apply matches an
  // edit against.
  std::string key;
  std::string value;  // raw JSON; an empty key makes the whole element this raw value
};
using Element = std::vector<Member>;

// Top members render first, in order, then each section as an array, so the order of these vectors
// is the order of lines in the text.
struct Doc {
  std::vector<Member> top;
  std::vector<std::pair<std::string, std::vector<Element>>> sections;
};

// Every element here is valid, so the whole document reads. A case then breaks exactly one thing,
// and its message names that thing alone. The links are consistent: the gate and counterweight
// trigger on signal 1 (the lever), the trapdoor on 2 (the plate), and the relay reads inputs 1 and
// 2.
Doc baseDoc() {
  Doc d;
  d.top = {{"kestu_room", "2"},
           {"name", "\"base\""},
           {"notes", "\"a room with one of everything\""},
           {"gravity", "-9.5"},
           {"limits", "{\"players\": 8, \"bodies\": 300}"},
           {"spawn", "[1, 2]"},
           {"bounds", "[-50, -20, 50, 60]"},
           {"player", "{\"radius\": 0.4, \"coyote_ticks\": 6}"},
           {"rules", "{\"spawn_budget\": 3, \"spawn_size\": 0.5}"}};
  // Statics must stay the first section, since OnlyTheFirstProblemIsReported reaches them as
  // sections[0].
  d.sections = {
      {"statics",
       {{{"shape", "\"box\""}, {"pos", "[0, -1]"}, {"half", "[20, 1]"}},
        {{"shape", "\"circle\""}, {"pos", "[5, 2]"}, {"radius", "0.5"}},
        {{"shape", "\"segment\""}, {"from", "[-5, 0]"}, {"to", "[5, 0]"}}}},
      {"dynamics",
       {{{"shape", "\"box\""}, {"pos", "[0, 5]"}, {"half", "[0.5, 0.5]"}},
        {{"shape", "\"circle\""}, {"pos", "[2, 5]"}, {"radius", "0.4"}}}},
      {"doors", {{{"id", "1"}, {"pos", "[10, 1]"}, {"half", "[1, 1.5]"}, {"to", "\"hall\""}, {"door", "2"}}}},
      {"ropes", {{{"pos", "[3, 10]"}, {"length", "4"}}}},
      {"mechanisms",
       {
           {{"kind", "\"platform\""}, {"pos", "[0, 3]"}, {"half", "[1, 0.2]"}, {"path", "[[4, 0]]"}, {"speed", "2"}},
           {{"kind", "\"motor\""}, {"pos", "[5, 5]"}, {"half", "[1, 0.1]"}, {"speed", "1"}},
           {{"kind", "\"lever\""}, {"id", "1"}, {"pos", "[8, 1]"}, {"half", "[0.1, 0.5]"}},
           {{"kind", "\"plate\""}, {"id", "2"}, {"pos", "[9, 0]"}, {"half", "[0.5, 0.1]"}},
           {{"kind", "\"gate\""},
            {"trigger", "1"},
            {"pos", "[12, 1]"},
            {"half", "[0.2, 1]"},
            {"to", "[12, 3]"},
            {"speed", "1"}},
           {{"kind", "\"trapdoor\""}, {"trigger", "2"}, {"pos", "[14, 1]"}, {"half", "[1, 0.1]"}},
           {{"kind", "\"counterweight\""},
            {"trigger", "1"},
            {"pos", "[16, 1]"},
            {"half", "[1, 0.1]"},
            {"other", "[18, 1]"},
            {"travel", "2"},
            {"speed", "1"}},
           {{"kind", "\"bouncer\""}, {"pos", "[20, 0]"}, {"half", "[1, 0.2]"}, {"speed", "5"}},
           {{"kind", "\"belt\""}, {"pos", "[22, 0]"}, {"half", "[2, 0.2]"}, {"speed", "-1"}},
           {{"kind", "\"button\""}, {"id", "3"}, {"pos", "[24, 0]"}, {"half", "[0.3, 0.1]"}},
           {{"kind", "\"relay\""}, {"id", "4"}, {"pos", "[0, 0]"}, {"op", "\"and\""}, {"inputs", "[1, 2]"}},
           {{"kind", "\"dispenser\""}, {"pos", "[26, 5]"}, {"half", "[0.3, 0.3]"}},
       }},
      {"zones",
       {{{"kind", "\"gravity\""}, {"pos", "[0, 20]"}, {"half", "[5, 5]"}, {"gravity", "[0, 10]"}},
        {{"kind", "\"water\""}, {"pos", "[10, -5]"}, {"half", "[5, 2]"}},
        {{"kind", "\"wind\""}, {"pos", "[20, 10]"}, {"half", "[3, 3]"}, {"flow", "[2, 0]"}}}},
      {"items", {{{"item", "\"sword\""}, {"pos", "[1, 1]"}}}},
      {"monsters", {{{"monster", "\"grunt\""}, {"pos", "[6, 1]"}}}},
  };
  return d;
}

// Mechanism indices in the base document.
enum {
  kPlatform,
  kMotor,
  kLever,
  kPlate,
  kGate,
  kTrapdoor,
  kCounterweight,
  kBouncer,
  kBelt,
  kButton,
  kRelay,
  kDispenser
};

// marker_line stays 0 when the text has no '@'. element_line maps a (section, index) pair to the
// line where that element begins.
struct Rendered {
  std::string text;
  int marker_line = 0;
  std::map<std::pair<std::string, int>, int> element_line;
};

// The pad puts blank lines before the opening "{" and moves every line down by that many, so a
// reader that reports wrong lines cannot pass by chance at a single offset.
Rendered render(const Doc& d, int pad) {
  Rendered r;
  int line = 1;
  // Lines count from 1 and rise with each '\n' written. An '@' is dropped from the text and
  // records the current line, so the report's line is wherever the edit placed the marker; with
  // several markers the last one wins.
  auto put = [&](const std::string& s) {
    for (char c : s) {
      if (c == '@') {
        r.marker_line = line;
        continue;
      }
      line += c == '\n';
      r.text += c;
    }
  };
  put(std::string(static_cast<size_t>(pad), '\n') + "{");
  bool first = true;
  for (const Member& m : d.top) {
    // The top members and the sections share one separator flag, so only the very first member of
    // the object goes without a leading comma.
    put(std::string(first ? "\n  \"" : ",\n  \"") + m.key + "\": " + m.value);
    first = false;
  }
  for (const auto& [key, elements] : d.sections) {
    put(std::string(first ? "\n  \"" : ",\n  \"") + key + "\": [");
    first = false;
    for (size_t i = 0; i < elements.size(); ++i) {
      put(i == 0 ? "\n    " : ",\n    ");
      // Recorded after the newline and indent are written, so this is the line of the element's
      // own "{", or of the raw value that replaces it.
      r.element_line[{key, static_cast<int>(i)}] = line;
      const Element& e = elements[i];
      // A single member with an empty key is an element replaced whole by an "=" edit, written raw
      // so that it may be a non-object.
      if (e.size() == 1 && e[0].key.empty()) {
        put(e[0].value);
        continue;
      }
      put("{");
      for (size_t j = 0; j < e.size(); ++j)
        put(std::string(j == 0 ? "\n      \"" : ",\n      \"") + e[j].key + "\": " + e[j].value);
      // Each member is on its own line, and the closing brace on the line after the last, so a
      // report at any member differs from the element's "{" line.
      put("\n    }");
    }
    put("\n  ]");
  }
  put("\n}\n");
  return r;
}

// key "=" replaces the whole element; a null value removes the member.
struct Edit {
  const char* key;
  const char* value;
};

// An "=" edit replaces all members with one raw value. Otherwise the first member with the key has
// its value replaced, or is erased when the value is null. An unknown key is appended, so it
// renders after the existing members; a null value for an absent key changes nothing.
void apply(std::vector<Member>& members, const Edit& edit) {
  if (std::strcmp(edit.key, "=") == 0) {
    members = {{"", edit.value}};
    return;
  }
  for (auto it = members.begin(); it != members.end(); ++it)
    if (it->key == edit.key) {
      if (edit.value)
        it->value = edit.value;
      else
        members.erase(it);
      return;
    }
  if (edit.value) members.push_back({edit.key, edit.value});
}

enum class At { kElement, kMarker, kNone, kRoot };

// section is matched against the section keys; index is the element within that section and must
// exist there.
struct Case {
  const char* section;  // "" for the document's own members
  int index;
  std::vector<Edit> edits;
  const char* message;
  At at;
};

struct Outcome {
  size_t result;
  int32_t line;
  std::string message;
};

// Uses a scratch description unless the caller wants to inspect one. The line starts at -1, so a
// reader that never writes it fails every expected line, 0 included.
Outcome parse(const std::string& text, kestu_roomdesc* desc = nullptr) {
  std::unique_ptr<kestu_roomdesc> scratch;
  if (!desc) {
    scratch = std::make_unique<kestu_roomdesc>();
    desc = scratch.get();
  }
  char message[160];
  int32_t line = -1;
  size_t r = kestu_roomdesc_parse(desc, text.data(), text.size(), &line, message, sizeof message);
  // The message is copied as a C string, so the reader must terminate it within the 160 bytes.
  return {r, line, message};
}

// A section name of "" matches no section key, so the edits land on the top members.
Doc edited(const Case& c) {
  Doc d = baseDoc();
  std::vector<Member>* target = &d.top;
  for (auto& [key, elements] : d.sections)
    if (key == c.section) target = &elements[static_cast<size_t>(c.index)];
  for (const Edit& e : c.edits) apply(*target, e);
  return d;
}

// A result of 0 is a refusal. The message must match exactly, and the line must be the one found
// while rendering, at both paddings.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Doc d = edited(c);
    for (int pad : {0, 3}) {
      Rendered r = render(d, pad);
      int expected = 0;
      if (c.at == At::kElement) expected = r.element_line.at({c.section, c.index});
      if (c.at == At::kMarker) expected = r.marker_line;
      if (c.at == At::kRoot) expected = 1 + pad;
      ASSERT_TRUE(c.at != At::kMarker || r.marker_line > 0) << c.message;
      Outcome o = parse(r.text);
      EXPECT_EQ(o.result, 0u) << r.text;
      EXPECT_EQ(o.message, c.message) << r.text;
      EXPECT_EQ(o.line, expected) << c.message << "\n" << r.text;
    }
  }
}

// The '@' prefix puts the marker on the string's own line. The lengths go past the reader's limits
// for notes, text and item names: 96 for notes, 1024 for the room's notes, 32 for an item name.
const std::string k96(96, 'n');
const std::string kNote96 = "@\"" + k96 + "\"";
const std::string kNotes1024 = "@\"" + std::string(1024, 'n') + "\"";
const std::string k32 = "@\"" + std::string(32, 'i') + "\"";

// On success the result is the whole length of the text, the line is 0 and the message empty.
// Values that the document does not give come from the reader's defaults, such as spawn_cooldown
// 30 and a trapdoor's wait of 180.
TEST(RoomdescRead, BaseDocumentReads) {
  auto desc = std::make_unique<kestu_roomdesc>();
  std::string text = render(baseDoc(), 0).text;
  Outcome o = parse(text, desc.get());
  ASSERT_EQ(o.result, text.size()) << o.message << " line " << o.line;
  EXPECT_EQ(o.line, 0);
  EXPECT_EQ(o.message, "");
  EXPECT_STREQ(desc->name, "base");
  EXPECT_EQ(desc->players, 8);
  EXPECT_EQ(desc->rules.spawn_budget, 3);
  EXPECT_EQ(desc->rules.spawn_cooldown, 30);
  EXPECT_EQ(desc->tuning.coyote_ticks, 6);
  EXPECT_EQ(desc->static_count, 3);
  // A circle keeps its radius in half.x.
  EXPECT_EQ(desc->statics[1].shape, KESTU_SHAPE_CIRCLE);
  EXPECT_EQ(desc->statics[1].half.x, 0.5f);
  // The segment from [-5, 0] to [5, 0] is 10 long, and half.x holds half of that, 5.
  EXPECT_EQ(desc->statics[2].half.x, 5.0f);
  EXPECT_EQ(desc->dynamic_count, 2);
  EXPECT_EQ(desc->door_count, 1);
  EXPECT_STREQ(desc->doors[0].to, "hall");
  // A rope of length 4 with no "segments" gets 8, two per unit of length, as the rope cases of
  // EdgeValuesReadAndStore also show.
  EXPECT_EQ(desc->ropes[0].segments, 8);
  EXPECT_EQ(desc->mechanism_count, 12);
  EXPECT_EQ(desc->mechanisms[kRelay].input_count, 2);
  // A counterweight's "other" is stored in the to field.
  EXPECT_EQ(desc->mechanisms[kCounterweight].to.x, 18.0f);
  EXPECT_EQ(desc->mechanisms[kTrapdoor].wait, 180);
  EXPECT_EQ(desc->zone_count, 3);
  EXPECT_EQ(desc->items[0].index, kestu_item_find("sword"));
  EXPECT_EQ(desc->monsters[0].index, kestu_monster_find("grunt"));
}

// A name of 16 characters is refused while the 15-character name in EdgeValuesReadAndStore reads,
// which fixes that limit. For the same unknown key "colour", a number value is reported at its own
// line and true at the document's "{". A name of true is reported with no line at all.
TEST(RoomdescRead, DocumentProblemsAreReportedWithTheirLine) {
  expectCases({
      {"", 0, {{"kestu_room", "@3"}}, "unsupported room format version", At::kMarker},
      {"", 0, {{"kestu_room", nullptr}}, "\"kestu_room\": 2 is missing", At::kRoot},
      {"", 0, {{"kestu_room", "2.0"}}, "\"kestu_room\": 2 is missing", At::kRoot},
      {"", 0, {{"colour", "@1"}}, "unknown key", At::kMarker},
      {"", 0, {{"colour", "true"}}, "unknown key", At::kRoot},
      {"", 0, {{"name", "@\"sixteen chars!!!\""}}, "text exceeds its limit", At::kMarker},
      {"", 0, {{"name", "@5"}}, "name", At::kMarker},
      {"", 0, {{"name", "true"}}, "name", At::kNone},
      {"", 0, {{"notes", kNotes1024.c_str()}}, "text exceeds its limit", At::kMarker},
      {"", 0, {{"notes", "@[]"}}, "notes", At::kMarker},
      {"", 0, {{"gravity", "@\"down\""}}, "gravity", At::kMarker},
      {"", 0, {{"spawn", "@[1, \"a\"]"}}, "spawn", At::kMarker},
      {"", 0, {{"spawn", "@[1, 2, 3]"}}, "spawn", At::kMarker},
      {"", 0, {{"limits", "@[]"}}, "limits", At::kMarker},
      {"", 0, {{"limits", "{\n    \"players\": @-1\n  }"}}, "players", At::kMarker},
      {"", 0, {{"limits", "{\n    \"bodies\": @2147483648\n  }"}}, "bodies", At::kMarker},
      {"", 0, {{"limits", "@{\n    \"walls\": true\n  }"}}, "unknown key", At::kMarker},
      {"", 0, {{"bounds", "@[1, 2, 3]"}}, "bounds must be [X1, Y1, X2, Y2]", At::kMarker},
      {"", 0, {{"bounds", "@[\n    1, 2, 3,\n    \"x\"]"}}, "bounds", At::kMarker},
      {"", 0, {{"player", "@5"}}, "player", At::kMarker},
      {"", 0, {{"player", "{\n    \"speed\": @1\n  }"}}, "unknown key", At::kMarker},
      {"", 0, {{"player", "{\n    \"climb_speed\": @\"x\"\n  }"}}, "climb_speed", At::kMarker},
      {"", 0, {{"player", "{\n    \"coyote_ticks\": @256\n  }"}}, "coyote_ticks", At::kMarker},
      {"", 0, {{"rules", "@1"}}, "rules", At::kMarker},
      {"", 0, {{"rules", "{\n    \"spawn_budget\": @-1\n  }"}}, "spawn_budget", At::kMarker},
      {"", 0, {{"rules", "{\n    \"spawn_cooldown\": @1.5\n  }"}}, "spawn_cooldown", At::kMarker},
      {"", 0, {{"rules", "{\n    \"spawn_size\": @\"big\"\n  }"}}, "spawn_size", At::kMarker},
      {"", 0, {{"rules", "{\n    \"budget\": @1\n  }"}}, "unknown key", At::kMarker},
      {"", 0, {{"statics", nullptr}, {"statics", "@{}"}}, "must be an array", At::kMarker},
      {"", 0, {{"monsters", nullptr}, {"monsters", "@\"none\""}}, "must be an array", At::kMarker},
  });
}

// A "=" edit with '@' puts the raw value, and so the report, on the element's line. A null or true
// element, or a literal member, falls back to the element's "{" or to no line, as each case
// states. Range messages such as "friction (0..10)" go to the element and not to the value.
TEST(RoomdescRead, ElementProblemsAreReportedWithTheirLine) {
  expectCases({
      // Statics
      {"statics", 1, {{"=", "@5"}}, "a static must be an object", At::kMarker},
      {"statics", 1, {{"=", "true"}}, "a static must be an object", At::kNone},
      {"statics", 0, {{"colour", "@1"}}, "unknown key", At::kMarker},
      {"statics", 0, {{"colour", "null"}}, "unknown key", At::kElement},
      {"statics", 0, {{"shape", "\"square\""}}, "shape must be \"box\", \"circle\" or \"segment\"", At::kElement},
      {"statics", 0, {{"shape", nullptr}}, "shape must be \"box\", \"circle\" or \"segment\"", At::kElement},
      {"statics", 0, {{"pos", nullptr}}, "pos", At::kElement},
      {"statics", 0, {{"half", "@[1]"}}, "half", At::kMarker},
      {"statics", 0, {{"angle", "@\"x\""}}, "angle", At::kMarker},
      {"statics", 1, {{"radius", nullptr}}, "radius", At::kElement},
      {"statics", 1, {{"radius", "@[1]"}}, "radius", At::kMarker},
      {"statics", 2, {{"from", nullptr}}, "from", At::kElement},
      {"statics", 2, {{"to", "@5"}}, "to", At::kMarker},
      {"statics", 0, {{"climbable", "@1"}}, "climbable must be true or false", At::kMarker},
      {"statics", 0, {{"climbable", "null"}}, "climbable must be true or false", At::kNone},
      {"statics", 0, {{"ropes_pass", "@\"yes\""}}, "ropes_pass must be true or false", At::kMarker},
      {"statics", 0, {{"one_way", "@\"Up\""}}, "one_way must be \"up\", \"down\", \"left\" or \"right\"", At::kMarker},
      {"statics",
       0,
       {{"one_way", "@\"upwards\""}},
       "one_way must be \"up\", \"down\", \"left\" or \"right\"",
       At::kMarker},
      {"statics", 0, {{"friction", "@\"x\""}}, "friction", At::kMarker},
      {"statics", 0, {{"friction", "10.5"}}, "friction (0..10)", At::kElement},
      {"statics", 0, {{"friction", "-0.1"}}, "friction (0..10)", At::kElement},
      {"statics", 0, {{"restitution", "1.5"}}, "restitution (0..1)", At::kElement},
      {"statics", 0, {{"note", kNote96.c_str()}}, "text exceeds its limit", At::kMarker},
      {"statics", 0, {{"note", "@1"}}, "note", At::kMarker},
      // Dynamics
      {"dynamics", 0, {{"=", "@[]"}}, "a dynamic must be an object", At::kMarker},
      {"dynamics", 0, {{"note", "@\"x\""}}, "unknown key", At::kMarker},
      {"dynamics", 0, {{"pos", nullptr}, {"shape", "\"segment\""}}, "pos", At::kElement},
      {"dynamics", 0, {{"shape", "\"segment\""}}, "shape must be \"box\" or \"circle\"", At::kElement},
      {"dynamics", 0, {{"half", nullptr}}, "half", At::kElement},
      {"dynamics", 1, {{"radius", "@\"x\""}}, "radius", At::kMarker},
      {"dynamics", 0, {{"density", "@\"x\""}}, "density", At::kMarker},
      {"dynamics", 0, {{"gravity_scale", "@[]"}}, "gravity_scale", At::kMarker},
      {"dynamics", 0, {{"restitution", "2"}}, "restitution (0..1)", At::kElement},
      {"dynamics", 0, {{"gravity_scale", "-10.5"}}, "gravity_scale (-10..10)", At::kElement},
      // Doors
      {"doors", 0, {{"=", "@1"}}, "a door must be an object", At::kMarker},
      {"doors", 0, {{"id", nullptr}}, "id", At::kElement},
      {"doors", 0, {{"id", "@4294967296"}}, "id", At::kMarker},
      {"doors", 0, {{"id", "@-1"}}, "id", At::kMarker},
      {"doors", 0, {{"half", "@[1]"}}, "half", At::kMarker},
      {"doors", 0, {{"to", nullptr}}, "to", At::kElement},
      {"doors", 0, {{"to", "@\"sixteen chars!!!\""}}, "text exceeds its limit", At::kMarker},
      {"doors", 0, {{"door", nullptr}}, "door", At::kElement},
      {"doors", 0, {{"door", "@1.5"}}, "door", At::kMarker},
      {"doors", 0, {{"side", "@\"front\""}}, "side must be back, left or right", At::kMarker},
      {"doors", 0, {{"half", "[0, 1]"}}, "a door's half extents must be positive", At::kElement},
      // Ropes
      {"ropes", 0, {{"=", "@\"rope\""}}, "a rope must be an object", At::kMarker},
      {"ropes", 0, {{"pos", nullptr}}, "pos", At::kElement},
      {"ropes", 0, {{"length", nullptr}}, "length", At::kElement},
      {"ropes", 0, {{"length", "@\"4\""}}, "length", At::kMarker},
      {"ropes", 0, {{"length", "0.5"}}, "rope length must be within 0.5..200", At::kElement},
      {"ropes", 0, {{"length", "200.5"}}, "rope length must be within 0.5..200", At::kElement},
      {"ropes", 0, {{"segments", "@65"}}, "segments", At::kMarker},
      {"ropes", 0, {{"segments", "@0"}}, "segments", At::kMarker},
      {"ropes", 0, {{"segments", "@2.5"}}, "segments", At::kMarker},
      {"ropes", 0, {{"note", "@false"}}, "note", At::kNone},
      // Zones
      {"zones", 0, {{"=", "@1"}}, "a zone must be an object", At::kMarker},
      {"zones", 0, {{"kind", "\"lava\""}}, "kind must be gravity, water or wind", At::kElement},
      {"zones", 0, {{"pos", nullptr}}, "pos", At::kElement},
      {"zones", 0, {{"half", "@[1]"}}, "half", At::kMarker},
      {"zones", 0, {{"note", "@1"}}, "note", At::kMarker},
      {"zones", 0, {{"half", "[5, 0]"}}, "half must be positive", At::kElement},
      {"zones", 0, {{"drag", "1"}}, "density, drag and flow belong to water and wind", At::kElement},
      {"zones", 0, {{"gravity", nullptr}}, "gravity", At::kElement},
      {"zones", 0, {{"gravity", "[100, 0]"}}, "gravity out of range", At::kElement},
      {"zones", 0, {{"gravity", "[0, -100]"}}, "gravity out of range", At::kElement},
      {"zones", 1, {{"gravity", "[0, 1]"}}, "gravity belongs to gravity zones", At::kElement},
      {"zones", 2, {{"density", "1"}}, "density belongs to water", At::kElement},
      {"zones", 1, {{"density", "@\"x\""}}, "density", At::kMarker},
      {"zones", 1, {{"drag", "@[]"}}, "drag", At::kMarker},
      {"zones", 1, {{"flow", "@[1]"}}, "flow", At::kMarker},
      {"zones", 2, {{"flow", nullptr}}, "flow", At::kElement},
      {"zones", 1, {{"density", "0"}}, "density must be positive", At::kElement},
      {"zones", 1, {{"drag", "60"}}, "drag (per second, 0..60)", At::kElement},
      {"zones", 2, {{"drag", "-0.5"}}, "drag (per second, 0..60)", At::kElement},
      {"zones", 1, {{"flow", "[100, 0]"}}, "flow out of range", At::kElement},
      // Items and monsters
      {"items", 0, {{"=", "@1"}}, "an item must be an object", At::kMarker},
      {"items", 0, {{"monster", "@\"grunt\""}}, "unknown key", At::kMarker},
      {"items", 0, {{"item", nullptr}}, "item", At::kElement},
      {"items", 0, {{"item", "@5"}}, "item", At::kMarker},
      {"items", 0, {{"item", k32.c_str()}}, "text exceeds its limit", At::kMarker},
      {"items", 0, {{"pos", nullptr}}, "pos", At::kElement},
      {"items", 0, {{"note", kNote96.c_str()}}, "text exceeds its limit", At::kMarker},
      {"items", 0, {{"item", "\"dagger\""}}, "no item of this name in the game's rules", At::kElement},
      {"items", 0, {{"item", "\"grunt\""}}, "no item of this name in the game's rules", At::kElement},
      {"monsters", 0, {{"=", "@[]"}}, "a monster must be an object", At::kMarker},
      {"monsters", 0, {{"monster", nullptr}}, "monster", At::kElement},
      {"monsters", 0, {{"monster", "\"dragon\""}}, "no monster of this name in the game's rules", At::kElement},
  });
}

// Shared messages are kept in variables so that each case compares the full text exactly.
TEST(RoomdescRead, MechanismProblemsAreReportedWithTheirLine) {
  const char* kKinds =
      "kind must be platform, motor, lever, plate, gate, trapdoor, counterweight, bouncer, belt, button, relay or "
      "dispenser";
  const char* kCircle = "only a motor or a dispenser may be a circle: half, not radius";
  const char* kOneWay = "one_way must be \"up\", \"down\", \"left\" or \"right\"";
  // The checks run per mechanism in a fixed order: object and keys, then kind, then body, keys
  // that belong to other kinds, the kind's own values, and finally signals.
  // OnlyTheFirstProblemIsReported relies on this order for the gate.
  expectCases({
      {"mechanisms", kMotor, {{"=", "@7"}}, "a mechanism must be an object", At::kMarker},
      {"mechanisms", kMotor, {{"colour", "@1"}}, "unknown key", At::kMarker},
      {"mechanisms", kMotor, {{"kind", "\"engine\""}}, kKinds, At::kElement},
      {"mechanisms", kMotor, {{"kind", nullptr}}, kKinds, At::kElement},
      {"mechanisms", kMotor, {{"id", "@-1"}}, "id", At::kMarker},
      {"mechanisms", kMotor, {{"trigger", "@4294967296"}}, "trigger", At::kMarker},
      {"mechanisms", kMotor, {{"pos", nullptr}}, "pos", At::kElement},
      // The body
      {"mechanisms", kPlate, {{"half", nullptr}}, "half", At::kElement},
      {"mechanisms", kPlate, {{"radius", "0.5"}}, kCircle, At::kElement},
      {"mechanisms", kPlatform, {{"radius", "0.5"}}, kCircle, At::kElement},
      {"mechanisms", kRelay, {{"half", "[1, 1]"}}, "a relay has no body: no half or radius", At::kElement},
      {"mechanisms",
       kRelay,
       {{"op", "\"xor\""}},
       "a relay's op is and, or, not, toggle, timer, hold, sequence or counter",
       At::kElement},
      {"mechanisms",
       kRelay,
       {{"inputs", nullptr}},
       "a relay needs inputs: [ID, ...], the signals it reads",
       At::kElement},
      {"mechanisms", kRelay, {{"inputs", "[]"}}, "a relay needs inputs: [ID, ...], the signals it reads", At::kElement},
      {"mechanisms", kRelay, {{"inputs", "@[1, 2, 3, 4, 5, 6, 7, 8, 9]"}}, "too many inputs (8 at most)", At::kMarker},
      {"mechanisms", kRelay, {{"inputs", "[1, @0]"}}, "an input is a signal id (1 or more)", At::kMarker},
      {"mechanisms", kRelay, {{"inputs", "[1, @4294967296]"}}, "an input is a signal id (1 or more)", At::kMarker},
      {"mechanisms", kRelay, {{"inputs", "[1, null]"}}, "an input is a signal id (1 or more)", At::kNone},
      {"mechanisms",
       kRelay,
       {{"op", "\"sequence\""}, {"inputs", "[1]"}},
       "a sequence needs at least two inputs",
       At::kElement},
      {"mechanisms", kMotor, {{"half", nullptr}, {"radius", "@\"x\""}}, "radius", At::kMarker},
      {"mechanisms", kMotor, {{"half", "[0, 1]"}}, "half or radius must be positive", At::kElement},
      {"mechanisms", kDispenser, {{"half", nullptr}, {"radius", "0"}}, "half or radius must be positive", At::kElement},
      {"mechanisms", kMotor, {{"op", "\"and\""}}, "op and inputs belong to relays", At::kElement},
      // Speed, numbers, count, wait
      {"mechanisms", kMotor, {{"speed", "@\"fast\""}}, "speed", At::kMarker},
      {"mechanisms", kMotor, {{"speed", nullptr}}, "speed", At::kElement},
      {"mechanisms", kMotor, {{"friction", "@\"x\""}}, "friction", At::kMarker},
      {"mechanisms", kTrapdoor, {{"mass", "@[]"}}, "mass", At::kMarker},
      {"mechanisms", kDispenser, {{"gravity_scale", "@\"x\""}}, "gravity_scale", At::kMarker},
      {"mechanisms", kMotor, {{"note", kNote96.c_str()}}, "text exceeds its limit", At::kMarker},
      {"mechanisms", kDispenser, {{"count", "@0"}}, "count", At::kMarker},
      {"mechanisms", kDispenser, {{"count", "@256"}}, "count", At::kMarker},
      {"mechanisms", kPlate, {{"wait", "@\"1\""}}, "wait", At::kMarker},
      {"mechanisms", kPlate, {{"wait", "true"}}, "wait", At::kNone},
      {"mechanisms", kPlate, {{"wait", "1000.5"}}, "wait (seconds, 0..1000)", At::kElement},
      {"mechanisms", kPlate, {{"wait", "-1"}}, "wait (seconds, 0..1000)", At::kElement},
      // Paths
      {"mechanisms", kPlatform, {{"path", nullptr}}, "a platform needs a path of at least one [X, Y]", At::kElement},
      {"mechanisms", kPlatform, {{"path", "[]"}}, "a platform needs a path of at least one [X, Y]", At::kElement},
      {"mechanisms",
       kPlatform,
       {{"path", "@[[1, 0], [2, 0], [3, 0], [4, 0], [5, 0], [6, 0], [7, 0], [8, 0], [9, 0]]"}},
       "too many waypoints",
       At::kMarker},
      {"mechanisms", kPlatform, {{"path", "[[1, 0],\n        @[1]]"}}, "a waypoint is [X, Y]", At::kMarker},
      {"mechanisms", kPlatform, {{"path", "[[1, 0], @[1, \"y\"]]"}}, "a waypoint is [X, Y]", At::kMarker},
      {"mechanisms", kPlatform, {{"loop", "@1"}}, "loop must be true or false", At::kMarker},
      {"mechanisms", kPlatform, {{"step", "@\"yes\""}}, "step must be true or false", At::kMarker},
      {"mechanisms",
       kPlatform,
       {{"step", "true"}},
       "a stepping platform needs a trigger: it moves on its rising edge",
       At::kElement},
      {"mechanisms",
       kPlatform,
       {{"step", "true"}, {"trigger", "1"}, {"wait", "1"}},
       "a stepping platform waits for its trigger, not for a time",
       At::kElement},
      {"mechanisms", kMotor, {{"loop", "true"}}, "path, loop and step belong to platforms", At::kElement},
      // Keys of other kinds
      {"mechanisms",
       kMotor,
       {{"wait", "1"}},
       "wait belongs to platforms, plates, trapdoors, levers, buttons, relays and dispensers",
       At::kElement},
      {"mechanisms", kPlatform, {{"torque", "1"}}, "torque belongs to motors, levers and trapdoors", At::kElement},
      {"mechanisms",
       kPlate,
       {{"density", "1"}},
       "density belongs to motors, levers, trapdoors and dispensers",
       At::kElement},
      {"mechanisms", kRelay, {{"friction", "1"}}, "a relay has no surface", At::kElement},
      {"mechanisms", kDispenser, {{"ropes_pass", "@1"}}, "ropes_pass belongs to mechanisms with a body", At::kMarker},
      {"mechanisms", kDispenser, {{"ropes_pass", "true"}}, "ropes_pass belongs to mechanisms with a body", At::kNone},
      {"mechanisms", kPlatform, {{"ropes_pass", "@1"}}, "ropes_pass must be true or false", At::kMarker},
      {"mechanisms", kMotor, {{"one_way", "\"up\""}}, "one_way belongs to platforms (and to statics)", At::kElement},
      {"mechanisms", kPlatform, {{"one_way", "@\"sideways\""}}, kOneWay, At::kMarker},
      {"mechanisms",
       kMotor,
       {{"gravity_scale", "1"}},
       "gravity_scale belongs to dispensers (and to dynamics)",
       At::kElement},
      {"mechanisms", kRelay, {{"count", "2"}}, "count belongs to dispensers and counter relays", At::kElement},
      {"mechanisms",
       kMotor,
       {{"angle", "1"}},
       "angle belongs to levers, trapdoors, bouncers, belts and buttons",
       At::kElement},
      {"mechanisms", kLever, {{"mass", "1"}}, "mass belongs to plates and trapdoors", At::kElement},
      {"mechanisms", kGate, {{"to", nullptr}}, "a gate needs \"to\": [X, Y], where it stands open", At::kElement},
      {"mechanisms", kMotor, {{"to", "[1, 1]"}}, "to belongs to gates", At::kElement},
      {"mechanisms",
       kCounterweight,
       {{"other", nullptr}},
       "a counterweight needs \"other\": [X, Y], the second platform",
       At::kElement},
      {"mechanisms", kMotor, {{"other", "[1, 1]"}}, "other belongs to counterweights", At::kElement},
      {"mechanisms", kMotor, {{"travel", "1"}}, "travel belongs to counterweights", At::kElement},
      // Kind values
      {"mechanisms", kGate, {{"to", "@[1]"}}, "to", At::kMarker},
      {"mechanisms", kCounterweight, {{"other", "@5"}}, "other", At::kMarker},
      {"mechanisms", kCounterweight, {{"travel", "0"}}, "a counterweight needs a travel (metres, not 0)", At::kElement},
      {"mechanisms", kBelt, {{"speed", "0"}}, "a belt needs a speed (m/s, + to the right, not 0)", At::kElement},
      {"mechanisms", kPlatform, {{"speed", "0"}}, "speed must be positive", At::kElement},
      {"mechanisms", kBouncer, {{"speed", "-1"}}, "speed must be positive", At::kElement},
      {"mechanisms", kLever, {{"speed", "0"}}, "speed must be positive", At::kElement},
      {"mechanisms", kLever, {{"angle", "3"}}, "angle (radians, 0.05..3)", At::kElement},
      {"mechanisms", kTrapdoor, {{"angle", "0.05"}}, "angle (radians, 0.05..3)", At::kElement},
      {"mechanisms", kBouncer, {{"angle", "3.2"}}, "angle (radians)", At::kElement},
      {"mechanisms", kButton, {{"angle", "-3.2"}}, "angle (radians)", At::kElement},
      // Forces and signals
      {"mechanisms", kMotor, {{"torque", "0"}}, "torque must be positive", At::kElement},
      {"mechanisms",
       kTrapdoor,
       {{"half", "[0.5, 1]"}},
       "a trapdoor's flap is longer than thick (half[0] > half[1])",
       At::kElement},
      {"mechanisms", kTrapdoor, {{"mass", "-1"}}, "mass must not be negative", At::kElement},
      {"mechanisms", kTrapdoor, {{"trigger", nullptr}}, "a trapdoor needs a mass or a trigger", At::kElement},
      {"mechanisms", kPlate, {{"mass", "0"}}, "a plate needs a positive mass", At::kElement},
      {"mechanisms",
       kLever,
       {{"id", nullptr}},
       "a lever, plate, button or relay needs an id: its signal",
       At::kElement},
      {"mechanisms",
       kLever,
       {{"trigger", "3"}},
       "a lever, plate, button or relay has no trigger (a relay reads its inputs)",
       At::kElement},
      {"mechanisms", kGate, {{"trigger", nullptr}}, "a gate or counterweight needs a trigger", At::kElement},
      {"mechanisms", kDispenser, {{"id", "5"}}, "a dispenser has no id: it emits no signal", At::kElement},
      {"mechanisms", kDispenser, {{"density", "0"}}, "density must be positive", At::kElement},
      {"mechanisms", kDispenser, {{"gravity_scale", "10.5"}}, "gravity_scale (-10..10)", At::kElement},
      {"mechanisms", kRelay, {{"op", "\"timer\""}}, "a timer or hold relay needs a wait (seconds)", At::kElement},
      {"mechanisms",
       kRelay,
       {{"op", "\"hold\""}, {"wait", "0.001"}},
       "a timer or hold relay needs a wait (seconds)",
       At::kElement},
      {"mechanisms", kRelay, {{"wait", "1"}}, "wait belongs to timer, hold, sequence and counter relays", At::kElement},
      {"mechanisms", kButton, {{"half", "[11, 1]"}}, "half or radius beyond 10 m", At::kElement},
      {"mechanisms", kDispenser, {{"half", nullptr}, {"radius", "10.5"}}, "half or radius beyond 10 m", At::kElement},
  });
}

// Texts that are not the base document.
TEST(RoomdescRead, WholeTextProblems) {
  // Raw texts that cannot come from render, each with the line expected outright.
  struct WholeCase {
    std::string text;
    const char* message;
    int32_t line;
  };
  const WholeCase cases[] = {
      {"", "not valid JSON", 1},
      {"{}", "\"kestu_room\": 2 is missing", 1},
      {"{\"kestu_room\": 2.0}", "\"kestu_room\": 2 is missing", 1},
      {"\n{\"kestu_room\":\n 3}", "unsupported room format version", 3},
      {"[]", "the document must be an object", 1},
      {"\n\n5", "the document must be an object", 3},
      {"null", "the document must be an object", 0},
      {"{\"kestu_room\": 2,\n\"name\": \"a\",\n}", "not valid JSON", 3},
      {"{\"kestu_room\": 2,\n\"name\": \"a\"", "not valid JSON", 2},
      {"kestu room 1\nbox 0 0 1 1\n", "a version 1 text room: run kestu_roomtool convert", 1},
      {"kestu room", "a version 1 text room: run kestu_roomtool convert", 1},
      {"kestu roo", "not valid JSON", 1},
      {"# x\nkestu room 1", "not valid JSON", 1},
  };
  // Every one of these is a refusal, so the result must be 0.
  for (const WholeCase& c : cases) {
    Outcome o = parse(c.text);
    EXPECT_EQ(o.result, 0u) << c.text;
    EXPECT_EQ(o.message, c.message) << c.text;
    EXPECT_EQ(o.line, c.line) << c.text;
  }
}

// Values at the edges that the reader accepts, with what it stores.
TEST(RoomdescRead, EdgeValuesReadAndStore) {
  // check receives the description after a successful read and inspects the fields that the edit
  // changed.
  struct ReadCase {
    const char* section;
    int index;
    std::vector<Edit> edits;
    std::function<void(const kestu_roomdesc&)> check;
  };
  // The stored values fix the reader's conversions. Ropes get two segments per unit of length,
  // rounded to nearest with a floor of 2: 0.6 → 1.2 → 2, 32.2 → 64.4 → 64, 32.25 → 64.5 → 65, 200
  // → 400. Lengths of 0.5 and 200.5 are refused. Waits become ticks at 60 per second: 0.25 → 15,
  // 1000 → 60000. An explicit segments of 1 is stored as 2.
  const std::vector<ReadCase> cases = {
      {"",
       0,
       {{"name", "\"fifteen chars!!\""}},
       [](const kestu_roomdesc& d) { EXPECT_STREQ(d.name, "fifteen chars!!"); }},
      {"statics", 0, {{"friction", "10"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.statics[0].friction, 10.0f); }},
      {"statics", 0, {{"one_way", "\"left\""}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.statics[0].one_way, 4); }},
      // Keys of another shape are known but not read.
      {"statics",
       1,
       {{"half", "\"x\""}, {"angle", "1"}},
       [](const kestu_roomdesc& d) {
         // The circle's "half" holds a string and is still accepted, so the key is not even
         // type-checked; the fields stay 0.
         EXPECT_EQ(d.statics[1].half.y, 0.0f);
         EXPECT_EQ(d.statics[1].angle, 0.0f);
       }},
      {"dynamics",
       0,
       {{"gravity_scale", "-10"}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.dynamics[0].gravity_scale, -10.0f); }},
      {"doors",
       0,
       {{"id", "4294967295"}, {"side", "\"right\""}},
       [](const kestu_roomdesc& d) {
         // 4294967295, the largest 32-bit unsigned value, is accepted, while 4294967296 is refused
         // among the door cases.
         EXPECT_EQ(d.doors[0].id, 4294967295u);
         EXPECT_EQ(d.doors[0].side, 2);
       }},
      {"ropes", 0, {{"length", "0.6"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.ropes[0].segments, 2); }},
      {"ropes", 0, {{"length", "10"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.ropes[0].segments, 20); }},
      {"ropes", 0, {{"length", "100"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.ropes[0].segments, 200); }},
      {"ropes", 0, {{"length", "32.2"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.ropes[0].segments, 64); }},
      {"ropes", 0, {{"length", "32.25"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.ropes[0].segments, 65); }},
      {"ropes", 0, {{"length", "200"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.ropes[0].segments, 400); }},
      {"ropes", 0, {{"segments", "1"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.ropes[0].segments, 2); }},
      {"ropes", 0, {{"segments", "64"}}, [](const kestu_roomdesc& d) { EXPECT_EQ(d.ropes[0].segments, 64); }},
      {"mechanisms",
       kMotor,
       {{"half", nullptr}, {"radius", "0.5"}, {"speed", "-2"}},
       [](const kestu_roomdesc& d) {
         // A motor given a radius becomes a circle with the radius in half.x. Its speed may be
         // negative, or 0 as in the next case, unlike the other kinds, which need a positive
         // speed.
         EXPECT_EQ(d.mechanisms[kMotor].shape, KESTU_SHAPE_CIRCLE);
         EXPECT_EQ(d.mechanisms[kMotor].half.x, 0.5f);
         EXPECT_EQ(d.mechanisms[kMotor].speed, -2.0f);
       }},
      {"mechanisms",
       kMotor,
       {{"speed", "0"}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.mechanisms[kMotor].speed, 0.0f); }},
      {"mechanisms",
       kLever,
       {},
       [](const kestu_roomdesc& d) {
         // The base lever gives neither speed nor angle, so these are the reader's defaults for a
         // lever.
         EXPECT_EQ(d.mechanisms[kLever].speed, 4.0f);
         EXPECT_EQ(d.mechanisms[kLever].angle, 0.6f);
       }},
      {"mechanisms",
       kPlate,
       {{"wait", "0.25"}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.mechanisms[kPlate].wait, 15); }},
      {"mechanisms",
       kPlate,
       {{"wait", "1000"}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.mechanisms[kPlate].wait, 60000); }},
      {"mechanisms",
       kPlate,
       {{"speed", "3"}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.mechanisms[kPlate].speed, 3.0f); }},
      {"mechanisms",
       kRelay,
       {{"op", "\"counter\""}, {"count", "3"}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.mechanisms[kRelay].count, 3); }},
      {"mechanisms",
       kRelay,
       {{"op", "\"sequence\""}, {"inputs", "[1, 2, 3, 4, 5, 6, 7, 4294967295]"}},
       [](const kestu_roomdesc& d) {
         // Eight inputs, the most allowed, read, and the last holds the largest 32-bit value.
         EXPECT_EQ(d.mechanisms[kRelay].input_count, 8);
         EXPECT_EQ(d.mechanisms[kRelay].inputs[7], 4294967295u);
       }},
      {"mechanisms",
       kPlatform,
       {{"half", "[11, 1]"}, {"path", "[[1, 0], [1, 1]]"}, {"loop", "true"}, {"one_way", "\"down\""}},
       [](const kestu_roomdesc& d) {
         // One_way "down" is stored as 3 and "left" (a static case) as 4. A platform's half of 11
         // reads, while a button's half of 11 is refused as beyond 10 m.
         EXPECT_EQ(d.mechanisms[kPlatform].path_count, 2);
         EXPECT_EQ(d.mechanisms[kPlatform].path_y[1], 1.0f);
         EXPECT_EQ(d.mechanisms[kPlatform].loop, 1);
         EXPECT_EQ(d.mechanisms[kPlatform].one_way, 3);
       }},
      {"mechanisms",
       kButton,
       {{"half", "[10, 1]"}, {"angle", "3.1"}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.mechanisms[kButton].half.x, 10.0f); }},
      {"mechanisms",
       kDispenser,
       {{"count", "255"}, {"wait", "0"}},
       [](const kestu_roomdesc& d) {
         // A count of 255 reads and 256 is refused, so count fits a byte. A dispenser with no
         // friction gets 0.5.
         EXPECT_EQ(d.mechanisms[kDispenser].count, 255);
         EXPECT_EQ(d.mechanisms[kDispenser].wait, 0);
         EXPECT_EQ(d.mechanisms[kDispenser].friction, 0.5f);
       }},
      {"zones",
       1,
       {{"drag", "0"}, {"flow", "[99.5, -99.5]"}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.zones[1].flow.y, -99.5f); }},
      {"items",
       0,
       {{"item", "\"ring\""}},
       [](const kestu_roomdesc& d) { EXPECT_EQ(d.items[0].index, kestu_item_find("ring")); }},
  };
  // A Case is built only so that edited can be reused; its message and At are not read here.
  for (const ReadCase& c : cases) {
    Case k{c.section, c.index, c.edits, "", At::kNone};
    std::string text = render(edited(k), 0).text;
    auto desc = std::make_unique<kestu_roomdesc>();
    Outcome o = parse(text, desc.get());
    // A result of the full length is the reader's success, so a refusal shows its message and line
    // along with the text.
    ASSERT_EQ(o.result, text.size()) << o.message << " at line " << o.line << "\n" << text;
    c.check(*desc);
  }
}

// The description is filled with 0xAB first, so any byte the reader leaves unwritten differs.
// memcmp compares every byte, padding included, so parse must leave the whole struct exactly as
// kestu_roomdesc_init does with nullptr.
TEST(RoomdescRead, MinimalDocumentReadsAsTheDefaults) {
  auto expected = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(expected.get(), nullptr);
  auto desc = std::make_unique<kestu_roomdesc>();
  std::memset(desc.get(), 0xAB, sizeof *desc);
  const std::string text = "{\"kestu_room\": 2}";
  EXPECT_EQ(parse(text, desc.get()).result, text.size());
  EXPECT_EQ(std::memcmp(desc.get(), expected.get(), sizeof *desc), 0);
}

// Every list is refused whole when longer than its capacity, at its "[".
TEST(RoomdescRead, ListsLongerThanTheirCapacityAreRefused) {
  // Each list's capacity. A list exactly this long must read, and one element more must be
  // refused.
  const std::pair<const char*, size_t> lists[] = {{"statics", 512}, {"dynamics", 1024}, {"doors", 16},
                                                  {"ropes", 16},    {"mechanisms", 64}, {"zones", 32},
                                                  {"items", 64},    {"monsters", 32}};
  for (const auto& [section, capacity] : lists) {
    Doc d = baseDoc();
    // The list is filled with copies of its last element, so every copy is as valid as the
    // original, doors with the same id included.
    for (auto& [key, elements] : d.sections)
      if (key == section) elements.resize(capacity, elements[elements.size() - 1]);
    // The dispenser copies are all valid; the full list reads.
    auto desc = std::make_unique<kestu_roomdesc>();
    std::string full = render(d, 0).text;
    Outcome o = parse(full, desc.get());
    EXPECT_EQ(o.result, full.size()) << section << ": " << o.message;

    // One element past the capacity.
    for (auto& [key, elements] : d.sections)
      if (key == section) elements.push_back(elements.back());
    // A pad of 2 ensures the expected line of "[" comes from the rendering and not from a fixed
    // number.
    Rendered r = render(d, 2);
    int expected = r.element_line.at({section, 0}) - 1;  // the line of "[", just above the first element
    o = parse(r.text);
    EXPECT_EQ(o.message, "too many entries") << section;
    EXPECT_EQ(o.line, expected) << section;
  }
}

// Statics 1 and 2 each break a range. Only the first in document order, statics 1, is reported,
// with its message and line.
TEST(RoomdescRead, OnlyTheFirstProblemIsReported) {
  Doc d = baseDoc();
  auto& statics = d.sections[0].second;
  statics[1].push_back({"friction", "11"});
  statics[2].push_back({"restitution", "2"});
  Rendered r = render(d, 0);
  Outcome o = parse(r.text);
  EXPECT_EQ(o.message, "friction (0..10)");
  EXPECT_EQ(o.line, r.element_line.at({"statics", 1}));

  // Within one mechanism, the earlier step wins: a gate without "to" and without a trigger.
  Case gate{"mechanisms", kGate, {{"to", nullptr}, {"trigger", nullptr}}, "", At::kNone};
  o = parse(render(edited(gate), 0).text);
  EXPECT_EQ(o.message, "a gate needs \"to\": [X, Y], where it stands open");
}

// The text need not be terminated: bytes beyond the given length are never read.
TEST(RoomdescRead, ReadsNoByteBeyondTheGivenLength) {
  auto desc = std::make_unique<kestu_roomdesc>();
  const std::string valid = "{\"kestu_room\": 2, \"name\": \"tail\"}";
  // Exactly sized heap copies, so a sanitizer build sees any read past the end.
  for (const std::string& text : {valid, valid.substr(0, valid.size() - 1), std::string("kestu room")}) {
    // The copy has no terminating byte and no spare room, so any read past text.size() leaves the
    // allocation.
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    // The results are ignored: a complete text, a text cut short and the old-format prefix must
    // all be read without passing the given length.
    kestu_roomdesc_read(desc.get(), exact.get(), text.size());
  }
  // What follows the length would make a different document.
  const std::string longer = valid + "garbage";
  // The "garbage" after the given length is never seen: the read stops at the length, so the
  // document reads as valid and its name is stored.
  EXPECT_EQ(kestu_roomdesc_read(desc.get(), longer.data(), valid.size()), valid.size());
  EXPECT_STREQ(desc->name, "tail");
  const std::string cut = "{\"kestu_room\": 2}";
  int32_t line = -1;
  char message[64];
  // Dropping the last byte removes the closing "}", so the reader must refuse the text rather than
  // find the brace beyond the given length.
  EXPECT_EQ(kestu_roomdesc_parse(desc.get(), cut.data(), cut.size() - 1, &line, message, sizeof message), 0u);
  EXPECT_STREQ(message, "not valid JSON");
  EXPECT_EQ(line, 1);
}

// For each buffer size from 0 to two past the message's length, the reader keeps at most size − 1
// characters and a terminating NUL, and writes no byte at or beyond size. With size 4 the buffer
// holds "unk" and a NUL at index 3; with size 0 nothing is written.
TEST(RoomdescRead, MessageIsCutToTheCallersBuffer) {
  auto desc = std::make_unique<kestu_roomdesc>();
  const std::string text = "{\"kestu_room\": 2, \"colour\": 1}";
  const std::string full = "unknown key";
  for (size_t size = 0; size <= full.size() + 2; ++size) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    int32_t line = -1;
    EXPECT_EQ(kestu_roomdesc_parse(desc.get(), text.data(), text.size(), &line, buffer, size), 0u);
    // The line is reported whatever the buffer's size.
    EXPECT_EQ(line, 1);
    size_t kept = size == 0 ? 0 : std::min(size - 1, full.size());
    if (size > 0) {
      EXPECT_EQ(std::string(buffer, kept), full.substr(0, kept)) << size;
      EXPECT_EQ(buffer[kept], '\0') << size;
    }
    for (size_t i = size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'x') << "size " << size << " byte " << i;
  }
  // Without a line or a buffer the result is the same.
  EXPECT_EQ(kestu_roomdesc_parse(desc.get(), text.data(), text.size(), nullptr, nullptr, 0), 0u);
  EXPECT_EQ(kestu_roomdesc_read(desc.get(), text.data(), text.size()), 0u);
}

}  // namespace
