// The room description reader: the entry points, the common checks, the
// document and every section but the mechanisms, and the reporting of the one
// problem found (its message and line).
#include "game/formats/roomdesc_read.h"

#include <cstring>

#include "game/formats/document_read.h"
#include "game/formats/roomdesc_reader.h"
#include "game/rules/rules.h"

namespace roomdesc_reader {

// A missing key is accepted and leaves *out as it was. Only a string shorter than the buffer is
// looked up; any other value, a string of 8 bytes or more, or a name the lookup answers with 0
// fails with `wrong` at the value.
bool Reader::one_way(const kestu_json_value* object, const char* key, uint8_t* out, const char* wrong) {
  const kestu_json_value* v = member(object, key);
  if (!v) return true;
  // The longest direction name is 5 bytes; anything longer names none.
  char name[8];
  int direction = 0;
  if (v->kind == KESTU_JSON_STRING && v->text_length < sizeof name) {
    kestu_json_string_copy(v, name, sizeof name);
    direction = kestu_oneway_from_name(name);
  }
  if (direction == 0) return fail(wrong, v);
  *out = static_cast<uint8_t>(direction);
  return true;
}

}  // namespace roomdesc_reader

namespace {

using roomdesc_reader::Reader;

// Every list is refused whole when it is longer than its capacity, before any
// element is read, so no element can land beyond its array.
template <typename T, typename ReadOne>
bool readList(Reader& r, const kestu_json_value* root, const char* key, T* items, uint16_t* count, int capacity,
              ReadOne read_one) {
  const kestu_json_value* list = r.member(root, key);
  // An absent list leaves the count untouched.
  if (!list) return true;
  if (list->kind != KESTU_JSON_ARRAY) return r.fail("must be an array", list);
  if (list->child_count > capacity) return r.fail("too many entries", list);
  // Each element is read straight into the next slot and the count rises only after it reads, so
  // on failure the count leaves out the failed element, which may be partly written.
  for (const kestu_json_value* e = kestu_json_first(r.doc, list); e; e = kestu_json_next(r.doc, e)) {
    if (!read_one(&items[*count], e)) return false;
    ++*count;
  }
  return true;
}

// Both numbers start from the record's values and are stored only after both pass, so a failure on
// bodies leaves players as it was. The range 0..INT32_MAX keeps the narrowing casts exact.
bool readLimits(Reader& r, kestu_roomdesc* desc, const kestu_json_value* root) {
  const kestu_json_value* limits = r.member(root, "limits");
  if (!limits) return true;
  if (limits->kind != KESTU_JSON_OBJECT) return r.fail("limits", limits);
  if (!r.known_keys(limits, roomdesc::kLimitKeys)) return false;
  int64_t players = desc->players, bodies = desc->bodies;
  if (!r.integer(limits, "players", 0, INT32_MAX, &players) || !r.integer(limits, "bodies", 0, INT32_MAX, &bodies))
    return false;
  desc->players = static_cast<int32_t>(players);
  desc->bodies = static_cast<int32_t>(bodies);
  return true;
}

// Takes exactly four numbers, gathered locally and copied only when all four convert, so a bad
// third element leaves the bounds untouched. The failure points at the whole array, not the
// element.
bool readBounds(Reader& r, kestu_roomdesc* desc, const kestu_json_value* root) {
  const kestu_json_value* bounds = r.member(root, "bounds");
  if (!bounds) return true;
  if (bounds->kind != KESTU_JSON_ARRAY || bounds->child_count != 4)
    return r.fail("bounds must be [X1, Y1, X2, Y2]", bounds);
  float b[4];
  int i = 0;
  for (const kestu_json_value* e = kestu_json_first(r.doc, bounds); e; e = kestu_json_next(r.doc, e))
    if (!kestu_json_f32(e, &b[i++])) return r.fail("bounds", bounds);
  std::memcpy(desc->bounds, b, sizeof b);
  return true;
}

bool readPlayer(Reader& r, kestu_player_tuning* t, const kestu_json_value* root) {
  const kestu_json_value* player = r.member(root, "player");
  if (!player) return true;
  if (player->kind != KESTU_JSON_OBJECT) return r.fail("player", player);
  if (!r.known_keys(player, roomdesc::kPlayerKeys)) return false;
  // Index i reads the i-th name of kPlayerKeys into field i, so this order must match the first 13
  // names of that table; a reorder on one side alone would put a key's value in the wrong field.
  float* const fields[13] = {&t->radius,       &t->half,        &t->density,     &t->run_speed,  &t->air_speed,
                             &t->ground_accel, &t->air_accel,   &t->jump_height, &t->rope_climb, &t->rope_swing,
                             &t->carry_mass,   &t->throw_speed, &t->climb_speed};
  for (int i = 0; i < 13; ++i)
    if (!r.number(player, roomdesc::kPlayerKeys[i], fields[i], nullptr)) return false;
  // coyote_ticks is the one integer here; 0..255 keeps its cast exact.
  int64_t coyote = t->coyote_ticks;
  if (!r.integer(player, "coyote_ticks", 0, 255, &coyote)) return false;
  t->coyote_ticks = static_cast<int32_t>(coyote);
  return true;
}

bool readRules(Reader& r, kestu_rules* rules, const kestu_json_value* root) {
  const kestu_json_value* section = r.member(root, "rules");
  if (!section) return true;
  if (section->kind != KESTU_JSON_OBJECT) return r.fail("rules", section);
  if (!r.known_keys(section, roomdesc::kRuleKeys)) return false;
  // As in readLimits, the two integers are stored only after all three keys pass, while spawn_size
  // is written directly.
  int64_t budget = rules->spawn_budget, cooldown = rules->spawn_cooldown;
  if (!r.integer(section, "spawn_budget", 0, INT32_MAX, &budget) ||
      !r.integer(section, "spawn_cooldown", 0, INT32_MAX, &cooldown) ||
      !r.number(section, "spawn_size", &rules->spawn_size, nullptr))
    return false;
  rules->spawn_budget = static_cast<int32_t>(budget);
  rules->spawn_cooldown = static_cast<int32_t>(cooldown);
  return true;
}

// Zeroes the slot and sets friction 0.6 before any key is read, so absent optional keys keep these
// defaults. The shape decides how pos and half are used: a box takes both, a circle keeps its
// radius in half.x, and a segment stores its from and to ends in pos and half.
bool readStatic(Reader& r, kestu_static_desc* s, const kestu_json_value* e) {
  if (e->kind != KESTU_JSON_OBJECT) return r.fail("a static must be an object", e);
  std::memset(s, 0, sizeof *s);
  s->friction = 0.6f;
  if (!r.known_keys(e, roomdesc::kStaticKeys)) return false;
  const kestu_json_value* shape = r.member(e, "shape");
  bool ok = false;
  if (kestu_json_string_is(shape, "box")) {
    s->shape = KESTU_SHAPE_BOX;
    ok = r.pair(e, "pos", &s->pos, e) && r.pair(e, "half", &s->half, e) && r.number(e, "angle", &s->angle, nullptr);
  } else if (kestu_json_string_is(shape, "circle")) {
    s->shape = KESTU_SHAPE_CIRCLE;
    ok = r.pair(e, "pos", &s->pos, e) && r.number(e, "radius", &s->half.x, e);
  } else if (kestu_json_string_is(shape, "segment")) {
    s->shape = KESTU_SHAPE_SEGMENT;
    ok = r.pair(e, "from", &s->pos, e) && r.pair(e, "to", &s->half, e);
  } else {
    return r.fail("shape must be \"box\", \"circle\" or \"segment\"", e);
  }
  if (!ok) return false;
  if (!r.boolean(e, "climbable", &s->climbable, "climbable must be true or false") ||
      !r.boolean(e, "ropes_pass", &s->ropes_pass, "ropes_pass must be true or false") ||
      !r.one_way(e, "one_way", &s->one_way, "one_way must be \"up\", \"down\", \"left\" or \"right\"") ||
      !r.number(e, "friction", &s->friction, nullptr) || !r.number(e, "restitution", &s->restitution, nullptr) ||
      !r.text(e, "note", s->note, sizeof s->note, nullptr))
    return false;
  // The range checks run after every key is read, so a key problem is reported before a range
  // problem; the negated comparisons also refuse NaN.
  if (!(s->friction >= 0.0f && s->friction <= 10.0f)) return r.fail("friction (0..10)", e);
  if (!(s->restitution >= 0.0f && s->restitution <= 1.0f)) return r.fail("restitution (0..1)", e);
  return true;
}

// Defaults are density 1, friction 0.5 and gravity_scale 1. pos is read before the shape is looked
// at, so a pos problem is reported ahead of a shape problem. There is no segment shape here, and a
// circle's radius goes in half.x.
bool readDynamic(Reader& r, kestu_dynamic_desc* d, const kestu_json_value* e) {
  if (e->kind != KESTU_JSON_OBJECT) return r.fail("a dynamic must be an object", e);
  std::memset(d, 0, sizeof *d);
  d->density = 1.0f;
  d->friction = 0.5f;
  d->gravity_scale = 1.0f;
  if (!r.known_keys(e, roomdesc::kDynamicKeys) || !r.pair(e, "pos", &d->pos, e)) return false;
  const kestu_json_value* shape = r.member(e, "shape");
  bool ok = false;
  if (kestu_json_string_is(shape, "box")) {
    d->shape = KESTU_SHAPE_BOX;
    ok = r.pair(e, "half", &d->half, e) && r.number(e, "angle", &d->angle, nullptr);
  } else if (kestu_json_string_is(shape, "circle")) {
    d->shape = KESTU_SHAPE_CIRCLE;
    ok = r.number(e, "radius", &d->half.x, e);
  } else {
    return r.fail("shape must be \"box\" or \"circle\"", e);
  }
  if (!ok || !r.number(e, "density", &d->density, nullptr) || !r.number(e, "friction", &d->friction, nullptr) ||
      !r.number(e, "restitution", &d->restitution, nullptr) ||
      !r.number(e, "gravity_scale", &d->gravity_scale, nullptr))
    return false;
  if (!(d->restitution >= 0.0f && d->restitution <= 1.0f)) return r.fail("restitution (0..1)", e);
  if (!(d->gravity_scale >= -10.0f && d->gravity_scale <= 10.0f)) return r.fail("gravity_scale (-10..10)", e);
  return true;
}

// Every other key is read before side, so a side problem is reported only once they pass. An
// absent side keeps the zeroed value; any other string or a non-string is refused at the side's
// own place.
bool readDoor(Reader& r, kestu_door_desc* d, const kestu_json_value* e) {
  if (e->kind != KESTU_JSON_OBJECT) return r.fail("a door must be an object", e);
  std::memset(d, 0, sizeof *d);
  if (!r.known_keys(e, roomdesc::kDoorKeys) || !r.id(e, "id", &d->id, e) || !r.pair(e, "pos", &d->pos, e) ||
      !r.pair(e, "half", &d->half, e) || !r.text(e, "to", d->to, sizeof d->to, e) || !r.id(e, "door", &d->door, e) ||
      !r.text(e, "note", d->note, sizeof d->note, nullptr))
    return false;
  if (const kestu_json_value* side = r.member(e, "side")) {
    if (kestu_json_string_is(side, "back"))
      d->side = KESTU_DOOR_BACK;
    else if (kestu_json_string_is(side, "left"))
      d->side = KESTU_DOOR_LEFT;
    else if (kestu_json_string_is(side, "right"))
      d->side = KESTU_DOOR_RIGHT;
    else
      return r.fail("side must be back, left or right", side);
  }
  // Checked last, so a door with both a bad side and zero extents reports the side.
  if (!(d->half.x > 0.0f && d->half.y > 0.0f)) return r.fail("a door's half extents must be positive", e);
  return true;
}

bool readRope(Reader& r, kestu_rope_desc* rope, const kestu_json_value* e) {
  if (e->kind != KESTU_JSON_OBJECT) return r.fail("a rope must be an object", e);
  std::memset(rope, 0, sizeof *rope);
  if (!r.known_keys(e, roomdesc::kRopeKeys) || !r.pair(e, "pos", &rope->pos, e) ||
      !r.number(e, "length", &rope->length, e) || !r.text(e, "note", rope->note, sizeof rope->note, nullptr))
    return false;
  if (!(rope->length > 0.5f && rope->length <= 200.0f)) return r.fail("rope length must be within 0.5..200", e);
  // One segment per half metre unless given; a derived count may pass 64.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings): the format rounds by adding a half and truncating
  int64_t segments = static_cast<int64_t>(2.0f * rope->length + 0.5f);
  if (!r.integer(e, "segments", 1, 64, &segments)) return false;
  // A count below 2, given or derived, becomes 2, so a given segments of 1 and the 1 from length
  // 0.6 are both stored as 2.
  rope->segments = segments < 2 ? 2 : static_cast<int32_t>(segments);
  return true;
}

// Sets density 1 and drag 2, then picks the kind by name from kZoneKinds; a name that matches none
// leaves the zeroed kind and is refused. Gravity zones take only gravity, water and wind take
// density, drag and flow, and each kind refuses the other group's keys before reading its own.
bool readZone(Reader& r, kestu_zone_desc* z, const kestu_json_value* e) {
  if (e->kind != KESTU_JSON_OBJECT) return r.fail("a zone must be an object", e);
  std::memset(z, 0, sizeof *z);
  z->density = 1.0f;
  z->drag = 2.0f;
  if (!r.known_keys(e, roomdesc::kZoneKeys)) return false;
  const kestu_json_value* kind = r.member(e, "kind");
  for (const kestu_name_entry& k : kZoneKinds)
    if (kestu_json_string_is(kind, k.name)) {
      z->kind = static_cast<uint8_t>(k.value);
      break;
    }
  if (z->kind == 0) return r.fail("kind must be gravity, water or wind", e);
  if (!r.pair(e, "pos", &z->pos, e) || !r.pair(e, "half", &z->half, e) ||
      !r.text(e, "note", z->note, sizeof z->note, nullptr))
    return false;
  if (!(z->half.x > 0.0f && z->half.y > 0.0f)) return r.fail("half must be positive", e);
  // Both bounds are strict, so a component of exactly 100 or -100 is refused.
  auto within100 = [](kpVec2 v) { return v.x > -100.0f && v.x < 100.0f && v.y > -100.0f && v.y < 100.0f; };
  if (z->kind == KESTU_ZONE_GRAVITY) {
    if (r.member(e, "density") || r.member(e, "drag") || r.member(e, "flow"))
      return r.fail("density, drag and flow belong to water and wind", e);
    if (!r.pair(e, "gravity", &z->gravity, e)) return false;
    if (!within100(z->gravity)) return r.fail("gravity out of range", e);
    return true;
  }
  if (r.member(e, "gravity")) return r.fail("gravity belongs to gravity zones", e);
  // Wind refuses density outright, so only water can change it from 1.
  if (z->kind == KESTU_ZONE_WIND && r.member(e, "density")) return r.fail("density belongs to water", e);
  // Only wind passes e as the last argument of the flow pair, the form used for keys such as a
  // rope's length; water passes nullptr, as note does.
  if (!r.number(e, "density", &z->density, nullptr) || !r.number(e, "drag", &z->drag, nullptr) ||
      !r.pair(e, "flow", &z->flow, z->kind == KESTU_ZONE_WIND ? e : nullptr))
    return false;
  if (!(z->density > 0.0f)) return r.fail("density must be positive", e);
  if (!(z->drag >= 0.0f && z->drag < 60.0f)) return r.fail("drag (per second, 0..60)", e);
  if (!within100(z->flow)) return r.fail("flow out of range", e);
  return true;
}

// Items and monsters differ only in their key, their messages and the table
// that names them.
struct SpotKind {
  const char* key;
  const char* const* keys;
  const char* not_object;
  const char* unknown;
  // Returns the rules' index for a name; readSpot keeps only 1..255 and refuses any other result
  // with `unknown`.
  int (*find)(const char*);
};

const SpotKind kItemSpot{"item", roomdesc::kItemKeys, "an item must be an object",
                         "no item of this name in the game's rules", kestu_item_find};
const SpotKind kMonsterSpot{"monster", roomdesc::kMonsterKeys, "a monster must be an object",
                            "no monster of this name in the game's rules", kestu_monster_find};

// The name is read into a 32-byte local, not the record; only its index in the rules' table is
// kept, narrowed to uint8_t after the 1..255 check. The lookup comes after every key is read, so a
// pos or note problem is reported before an unknown name.
bool readSpot(Reader& r, const SpotKind& kind, kestu_spot_desc* s, const kestu_json_value* e) {
  if (e->kind != KESTU_JSON_OBJECT) return r.fail(kind.not_object, e);
  std::memset(s, 0, sizeof *s);
  char name[32];
  if (!r.known_keys(e, kind.keys, 3) || !r.text(e, kind.key, name, sizeof name, e) || !r.pair(e, "pos", &s->pos, e) ||
      !r.text(e, "note", s->note, sizeof s->note, nullptr))
    return false;
  int index = kind.find(name);
  if (index < 1 || index > 255) return r.fail(kind.unknown, e);
  s->index = static_cast<uint8_t>(index);
  return true;
}

// Needs at least 10 bytes before comparing the 10-byte prefix, so a shorter text never matches and
// memcmp stays within length. It only picks the message for text that fails to parse as JSON.
bool startsAsVersion1(const char* text, size_t length) {
  return length > 9 && std::memcmp(text, "kestu room", 10) == 0;
}

}  // namespace

// The root must be an object with "kestu_room": 2; a missing or non-integer version and a wrong
// version give separate messages, the second pointing at the value. The scalar keys and fixed
// sections follow, then the lists in a fixed order; the && chains stop at the first failure, so
// that order decides which problem is reported when a room has several.
bool roomdesc_reader::Reader::read_document(kestu_roomdesc* desc) {
  const kestu_json_value* root = kestu_json_root(doc);
  if (!root || root->kind != KESTU_JSON_OBJECT) return fail("the document must be an object", root);
  int64_t version = 0;
  const kestu_json_value* v = member(root, "kestu_room");
  if (!kestu_json_i64(v, &version)) return fail("\"kestu_room\": 2 is missing", root);
  if (version != 2) return fail("unsupported room format version", v);
  if (!known_keys(root, roomdesc::kRoomKeys) || !text(root, "name", desc->name, sizeof desc->name, nullptr) ||
      !text(root, "notes", desc->notes, sizeof desc->notes, nullptr) ||
      !number(root, "gravity", &desc->gravity, nullptr) || !pair(root, "spawn", &desc->spawn, nullptr) ||
      !readLimits(*this, desc, root) || !readBounds(*this, desc, root) || !readPlayer(*this, &desc->tuning, root) ||
      !readRules(*this, &desc->rules, root))
    return false;
  // The lambdas capture r by reference, so every element reader works through this same Reader.
  Reader& r = *this;
  return readList(r, root, "statics", desc->statics, &desc->static_count, KESTU_MAX_STATICS,
                  [&](kestu_static_desc* s, const kestu_json_value* e) { return readStatic(r, s, e); }) &&
         readList(r, root, "dynamics", desc->dynamics, &desc->dynamic_count, KESTU_MAX_DYNAMICS,
                  [&](kestu_dynamic_desc* d, const kestu_json_value* e) { return readDynamic(r, d, e); }) &&
         readList(r, root, "doors", desc->doors, &desc->door_count, KESTU_MAX_DOORS,
                  [&](kestu_door_desc* d, const kestu_json_value* e) { return readDoor(r, d, e); }) &&
         readList(r, root, "ropes", desc->ropes, &desc->rope_count, KESTU_MAX_ROPES,
                  [&](kestu_rope_desc* p, const kestu_json_value* e) { return readRope(r, p, e); }) &&
         readList(r, root, "mechanisms", desc->mechanisms, &desc->mechanism_count, KESTU_MAX_MECHANISMS,
                  [&](kestu_mech_desc* m, const kestu_json_value* e) { return read_mechanism(m, e); }) &&
         readList(r, root, "zones", desc->zones, &desc->zone_count, KESTU_MAX_ZONES,
                  [&](kestu_zone_desc* z, const kestu_json_value* e) { return readZone(r, z, e); }) &&
         readList(r, root, "items", desc->items, &desc->item_count, KESTU_MAX_ITEM_SPOTS,
                  [&](kestu_spot_desc* s, const kestu_json_value* e) { return readSpot(r, kItemSpot, s, e); }) &&
         readList(r, root, "monsters", desc->monsters, &desc->monster_count, KESTU_MAX_MONSTER_SPOTS,
                  [&](kestu_spot_desc* s, const kestu_json_value* e) { return readSpot(r, kMonsterSpot, s, e); });
}

// Starts from the init defaults, so any key the text leaves out keeps them. Text that begins with
// the version 1 prefix and fails as JSON gets a conversion hint instead of "not valid JSON", and a
// read that fails without recording a problem reports "bad room".
size_t kestu_roomdesc_parse(kestu_roomdesc* desc, const char* text, size_t length, int32_t* line, char* message,
                            size_t message_size) {
  kestu_roomdesc_init(desc, nullptr);
  const char* not_json =
      startsAsVersion1(text, length) ? "a version 1 text room: run kestu_roomtool convert" : "not valid JSON";
  return document_read::parse<Reader>(text, length, not_json, "bad room", line, message, message_size,
                                      [desc](Reader& reader) { return reader.read_document(desc); });
}

// Passes null line and message with size 0, which the parse contract allows.
size_t kestu_roomdesc_read(kestu_roomdesc* desc, const char* text, size_t length) {
  return kestu_roomdesc_parse(desc, text, length, nullptr, nullptr, 0);
}
