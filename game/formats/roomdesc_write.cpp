// The room description writer: one fixed order of keys, one layout of lines,
// shortest float forms, and every value equal to its default left out, so that
// reading the text and writing it again gives the same bytes.
#include "game/formats/roomdesc_write.h"

#include <cstring>

#include "game/formats/json_out.h"
#include "game/formats/roomdesc_kind_groups.h"
#include "game/rules/rules.h"

namespace {

using namespace roomdesc_kinds;

// Texts are written from at most capacity - 1 bytes, so a field that lost its
// terminator still gives a text the reader takes back.
template <size_t N>
constexpr size_t limitOf(const char (&)[N]) {
  // N counts the terminator's slot, so a char[32] field gives a limit of 31.
  return N - 1;
}

// One element or section object on one line: {"a": 1, "b": 2}.
struct Object {
  kestu_json_out& out;
  // Cleared by the first key(), so every later key is preceded by ", "; each Object separates only
  // its own members.
  bool first = true;

  // The brace is written at construction, so an Object must be made exactly where its text
  // belongs, after any entry() key. close() must be called once to balance it, because nothing
  // writes the closing brace on destruction.
  explicit Object(kestu_json_out& o) : out(o) { out.raw("{", 1); }
  void close() { out.raw("}", 1); }

  // Returns the stream so that exactly one value writer can follow the key; a key without a value,
  // or with two, leaves text that is not valid JSON.
  kestu_json_out& key(const char* k) {
    if (!first) out.raw(", ", 2);
    first = false;
    out.key(k);
    return out;
  }
  void f32(const char* k, float x) { key(k).f32(x); }
  void pair(const char* k, kpVec2 v) { key(k).pair(v.x, v.y); }
  void i64(const char* k, int64_t v) { key(k).i64(v); }
  // The value widens to the 64-bit writer without loss.
  void u32(const char* k, uint32_t v) { key(k).u64(v); }
  void yes(const char* k) { key(k).raw("true"); }
  template <size_t N>
  void text(const char* k, const char (&field)[N]) {
    key(k).text(field, limitOf(field));
  }
  // The length comes from strlen, so name must be a terminated string; the table-name functions
  // supply these.
  void name(const char* k, const char* name) { key(k).text(name, std::strlen(name)); }
  template <size_t N>
  void note(const char (&field)[N]) {
    // An empty note is left out, so an empty note and a missing one read back the same.
    if (field[0] != '\0') text("note", field);
  }
};

// A top-level entry: the line break and indent that every one but the first takes.
kestu_json_out& entry(kestu_json_out& out, const char* key) {
  // This always starts with ",\n  ", so it is never used for the first top-level member;
  // kestu_roomdesc_write places "kestu_room" and "name" itself.
  out.raw(",\n  ");
  out.key(key);
  return out;
}

// A rope count above 64 is stored only when the reader derived it; leaving
// "segments" out then lets the reader derive the same count again, where the
// written count would be refused.
bool segmentsDerived(const kestu_rope_desc& rope) {
  // For example, length 40 gives 2*40+0.5 = 80.5, which truncates to 80; a stored count of 80 is
  // then derived and left out. Any count of 64 or less is always written.
  if (rope.segments <= 64) return false;
  float derived = 2.0f * rope.length + 0.5f;
  // This guards the int32 cast; a NaN fails both comparisons and counts as not derived.
  if (!(derived >= 0.0f && derived < 2147483648.0f)) return false;
  int32_t count = static_cast<int32_t>(derived);
  return rope.segments == (count < 2 ? 2 : count);
}

// At 60 ticks per second, 90 ticks is written as 1.5.
float seconds(int32_t ticks) { return static_cast<float>(ticks) / 60.0f; }

void writeStatic(kestu_json_out& out, const kestu_static_desc& s) {
  Object o(out);
  // Any shape that is neither box nor circle is written as a segment, whose pos and half hold its
  // two end points.
  if (s.shape == KESTU_SHAPE_BOX) {
    o.name("shape", "box");
    o.pair("pos", s.pos);
    o.pair("half", s.half);
    if (s.angle != 0.0f) o.f32("angle", s.angle);
  } else if (s.shape == KESTU_SHAPE_CIRCLE) {
    o.name("shape", "circle");
    o.pair("pos", s.pos);
    // A circle keeps its radius in half.x; half.y is not written.
    o.f32("radius", s.half.x);
  } else {
    o.name("shape", "segment");
    o.pair("from", s.pos);
    o.pair("to", s.half);
  }
  // These literal defaults (friction 0.6, restitution 0) must equal the values the reader fills in
  // for a missing key; otherwise leaving one out would change it on reading.
  if (s.friction != 0.6f) o.f32("friction", s.friction);
  if (s.restitution != 0.0f) o.f32("restitution", s.restitution);
  if (s.climbable) o.yes("climbable");
  if (s.ropes_pass) o.yes("ropes_pass");
  if (s.one_way != 0) o.name("one_way", kestu_oneway_name(s.one_way));
  o.note(s.note);
  o.close();
}

void writeDynamic(kestu_json_out& out, const kestu_dynamic_desc& d) {
  Object o(out);
  // A dynamic body that is not a box is written as a circle.
  if (d.shape == KESTU_SHAPE_BOX) {
    o.name("shape", "box");
    o.pair("pos", d.pos);
    o.pair("half", d.half);
    if (d.angle != 0.0f) o.f32("angle", d.angle);
  } else {
    o.name("shape", "circle");
    o.pair("pos", d.pos);
    o.f32("radius", d.half.x);
  }
  if (d.density != 1.0f) o.f32("density", d.density);
  if (d.friction != 0.5f) o.f32("friction", d.friction);
  if (d.restitution != 0.0f) o.f32("restitution", d.restitution);
  if (d.gravity_scale != 1.0f) o.f32("gravity_scale", d.gravity_scale);
  o.close();
}

void writeDoor(kestu_json_out& out, const kestu_door_desc& d) {
  Object o(out);
  o.u32("id", d.id);
  o.pair("pos", d.pos);
  o.pair("half", d.half);
  o.text("to", d.to);
  o.u32("door", d.door);
  // A side other than left or right writes no "side" key at all.
  if (d.side == KESTU_DOOR_LEFT) o.name("side", "left");
  if (d.side == KESTU_DOOR_RIGHT) o.name("side", "right");
  o.note(d.note);
  o.close();
}

void writeRope(kestu_json_out& out, const kestu_rope_desc& rope) {
  Object o(out);
  o.pair("pos", rope.pos);
  o.f32("length", rope.length);
  if (!segmentsDerived(rope)) o.i64("segments", rope.segments);
  o.note(rope.note);
  o.close();
}

void writeRelay(Object& o, const kestu_mech_desc& m) {
  // A relay has no shape, so no half or radius is written for it.
  o.name("op", kestu_relay_op_name(m.op));
  kestu_json_out& out = o.key("inputs");
  out.raw("[", 1);
  // A count outside the array would read beyond it; write what it holds.
  int n = m.input_count < 0 ? 0 : (m.input_count > KESTU_MAX_RELAY_INPUTS ? KESTU_MAX_RELAY_INPUTS : m.input_count);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.raw(", ", 2);
    out.u64(m.inputs[i]);
  }
  out.raw("]", 1);
  if (m.op == KESTU_RELAY_COUNTER) o.i64("count", m.count);
  // A wait is written only for ops from TIMER through COUNTER in the enum's order, and only when
  // it is nonzero.
  if (m.op >= KESTU_RELAY_TIMER && m.op <= KESTU_RELAY_COUNTER && m.wait != 0) o.f32("wait", seconds(m.wait));
  // The relay's note is written here because writeMechanism returns right after writeRelay.
  o.note(m.note);
}

void writePath(Object& o, const kestu_mech_desc& m) {
  kestu_json_out& out = o.key("path");
  out.raw("[", 1);
  int n = m.path_count < 0 ? 0 : (m.path_count > KESTU_MAX_PATH ? KESTU_MAX_PATH : m.path_count);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out.raw(", ", 2);
    // Path points are kept as separate x and y arrays and are joined into pairs here.
    out.pair(m.path_x[i], m.path_y[i]);
  }
  out.raw("]", 1);
  if (m.loop) o.yes("loop");
  if (m.step) o.yes("step");
}

void writeMechanism(kestu_json_out& out, const kestu_mech_desc& m) {
  // Values are compared with the defaults of the mechanism's own kind.
  kestu_mech_desc def;
  kestu_mech_desc_default(&def, m.kind);
  const int k = m.kind;
  Object o(out);
  o.name("kind", kestu_mech_kind_name(k));
  // An id or trigger of 0 is treated as none and is left out.
  if (m.id != 0) o.u32("id", m.id);
  if (m.trigger != 0) o.u32("trigger", m.trigger);
  o.pair("pos", m.pos);
  if (k == KESTU_MECH_RELAY) {
    writeRelay(o, m);
    // A relay closes its object here, so none of the body keys below apply to it.
    o.close();
    return;
  }
  // Any shape other than a circle writes "half".
  if (m.shape == KESTU_SHAPE_CIRCLE)
    o.f32("radius", m.half.x);
  else
    o.pair("half", m.half);

  if (k == KESTU_MECH_PLATFORM) writePath(o, m);
  if (k == KESTU_MECH_GATE) o.pair("to", m.to);
  if (k == KESTU_MECH_COUNTERWEIGHT) {
    // A counterweight keeps its other end in the same `to` field that a gate uses.
    o.pair("other", m.to);
    o.f32("travel", m.travel);
  }
  // A dispenser's count is compared with the literal 1, not with the kind's defaults.
  if (k == KESTU_MECH_DISPENSER && m.count != 1) o.i64("count", m.count);

  // The reader requires a speed of these kinds, so it is written even when 0.
  if (needsSpeed(k) || (isKind(k, {KESTU_MECH_LEVER, KESTU_MECH_TRAPDOOR}) && m.speed != def.speed))
    o.f32("speed", m.speed);
  // The comparison is made in ticks against the default; only the written value is in seconds.
  if (takesWait(k) && m.wait != def.wait) o.f32("wait", seconds(m.wait));
  if (takesTorque(k) && m.torque != def.torque) o.f32("torque", m.torque);
  if (takesAngle(k) && m.angle != def.angle) o.f32("angle", m.angle);
  if (takesMass(k) && m.mass != def.mass) o.f32("mass", m.mass);
  if (takesDensity(k) && m.density != def.density) o.f32("density", m.density);
  // Friction is compared for every kind that reaches this point, that is, every kind except relay.
  if (m.friction != def.friction) o.f32("friction", m.friction);
  // ropes_pass is dropped for kinds without a body, even when it is set.
  if (m.ropes_pass && kestu_mech_has_body(k)) o.yes("ropes_pass");
  if (k == KESTU_MECH_PLATFORM && m.one_way != 0) o.name("one_way", kestu_oneway_name(m.one_way));
  if (k == KESTU_MECH_DISPENSER && m.gravity_scale != 1.0f) o.f32("gravity_scale", m.gravity_scale);
  o.note(m.note);
  o.close();
}

void writeZone(kestu_json_out& out, const kestu_zone_desc& z) {
  Object o(out);
  o.name("kind", kestu_zone_kind_name(z.kind));
  o.pair("pos", z.pos);
  o.pair("half", z.half);
  if (z.kind == KESTU_ZONE_GRAVITY) o.pair("gravity", z.gravity);
  if (z.kind == KESTU_ZONE_WATER) {
    if (z.density != 1.0f) o.f32("density", z.density);
    if (z.drag != 2.0f) o.f32("drag", z.drag);
    if (z.flow.x != 0.0f || z.flow.y != 0.0f) o.pair("flow", z.flow);
  }
  if (z.kind == KESTU_ZONE_WIND) {
    if (z.drag != 2.0f) o.f32("drag", z.drag);
    o.pair("flow", z.flow);
  }
  o.note(z.note);
  o.close();
}

void writeSpot(kestu_json_out& out, const char* key, const char* name, const kestu_spot_desc& s) {
  Object o(out);
  o.name(key, name);
  o.pair("pos", s.pos);
  o.note(s.note);
  o.close();
}

void writeItem(kestu_json_out& out, const kestu_spot_desc& s) {
  // An index with no definition writes the name "?" instead of dereferencing a null definition.
  const kestu_item_def* def = kestu_item(s.index);
  writeSpot(out, "item", def ? def->key : "?", s);
}

void writeMonster(kestu_json_out& out, const kestu_spot_desc& s) {
  const kestu_monster_def* def = kestu_monster(s.index);
  writeSpot(out, "monster", def ? def->key : "?", s);
}

// A section of one element per line. A count beyond the array's capacity
// would read past it; only what the array holds is written.
template <typename T, size_t N>
void writeSection(kestu_json_out& out, const char* key, const T (&items)[N], uint16_t count,
                  void (*write_one)(kestu_json_out&, const T&)) {
  // An empty section writes nothing, not even its key.
  if (count == 0) return;
  size_t n = count < N ? count : N;
  entry(out, key).raw("[", 1);
  for (size_t i = 0; i < n; ++i) {
    // Each element goes on its own line indented four spaces, and the closing bracket goes on its
    // own line.
    out.raw(i == 0 ? "\n    " : ",\n    ");
    write_one(out, items[i]);
  }
  out.raw("\n  ]");
}

void writePlayer(kestu_json_out& out, const kestu_player_tuning& t) {
  kestu_player_tuning def;
  kestu_player_tuning_default(&def);
  // values, defaults and roomdesc::kPlayerKeys must list the fields in the same order, because
  // index i names the same field in all three; a new tuning field needs a place in each.
  const float values[13] = {t.radius,       t.half,        t.density,     t.run_speed,  t.air_speed,
                            t.ground_accel, t.air_accel,   t.jump_height, t.rope_climb, t.rope_swing,
                            t.carry_mass,   t.throw_speed, t.climb_speed};
  const float defaults[13] = {def.radius,       def.half,        def.density,     def.run_speed,  def.air_speed,
                              def.ground_accel, def.air_accel,   def.jump_height, def.rope_climb, def.rope_swing,
                              def.carry_mass,   def.throw_speed, def.climb_speed};
  // coyote_ticks is an integer, so it is compared and written apart from the float table.
  bool differs = t.coyote_ticks != def.coyote_ticks;
  for (int i = 0; i < 13; ++i) differs = differs || values[i] != defaults[i];
  // When every value equals its default, the whole "player" entry is left out.
  if (!differs) return;
  entry(out, "player");
  Object o(out);
  for (int i = 0; i < 13; ++i)
    if (values[i] != defaults[i]) o.f32(roomdesc::kPlayerKeys[i], values[i]);
  if (t.coyote_ticks != def.coyote_ticks) o.i64("coyote_ticks", t.coyote_ticks);
  o.close();
}

void writeRules(kestu_json_out& out, const kestu_rules& r) {
  kestu_rules def;
  kestu_rules_default(&def);
  // As with the player entry, "rules" appears only when at least one value differs from its
  // default.
  if (r.spawn_budget == def.spawn_budget && r.spawn_cooldown == def.spawn_cooldown && r.spawn_size == def.spawn_size)
    return;
  entry(out, "rules");
  Object o(out);
  if (r.spawn_budget != def.spawn_budget) o.i64("spawn_budget", r.spawn_budget);
  if (r.spawn_cooldown != def.spawn_cooldown) o.i64("spawn_cooldown", r.spawn_cooldown);
  if (r.spawn_size != def.spawn_size) o.f32("spawn_size", r.spawn_size);
  o.close();
}

}  // namespace

size_t kestu_roomdesc_write(const kestu_roomdesc* desc, char* buffer, size_t capacity) {
  kestu_json_out out(buffer, capacity);
  // The fixed header writes the version and the indent for "name", which takes no leading comma.
  out.raw("{\n  \"kestu_room\": 2,\n  ");
  out.key("name");
  out.text(desc->name, limitOf(desc->name));
  if (desc->notes[0] != '\0') entry(out, "notes").text(desc->notes, limitOf(desc->notes));
  entry(out, "gravity").f32(desc->gravity);
  // "limits" is always written, with both members.
  entry(out, "limits");
  Object limits(out);
  limits.i64("players", desc->players);
  limits.i64("bodies", desc->bodies);
  limits.close();
  entry(out, "spawn").pair(desc->spawn.x, desc->spawn.y);
  entry(out, "bounds").raw("[", 1);
  // Bounds are always written as four floats in array order.
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out.raw(", ", 2);
    out.f32(desc->bounds[i]);
  }
  out.raw("]", 1);
  writePlayer(out, desc->tuning);
  writeRules(out, desc->rules);
  // This order of sections is part of the canonical text; reordering these calls changes the bytes
  // written.
  writeSection(out, "statics", desc->statics, desc->static_count, writeStatic);
  writeSection(out, "dynamics", desc->dynamics, desc->dynamic_count, writeDynamic);
  writeSection(out, "doors", desc->doors, desc->door_count, writeDoor);
  writeSection(out, "ropes", desc->ropes, desc->rope_count, writeRope);
  writeSection(out, "mechanisms", desc->mechanisms, desc->mechanism_count, writeMechanism);
  writeSection(out, "zones", desc->zones, desc->zone_count, writeZone);
  writeSection(out, "items", desc->items, desc->item_count, writeItem);
  writeSection(out, "monsters", desc->monsters, desc->monster_count, writeMonster);
  out.raw("\n}\n");
  // Per the header, this is 0 when the text overflowed the capacity.
  return out.result();
}
