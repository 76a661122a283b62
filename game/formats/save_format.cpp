/*
 * Reads and writes the room save text. kestu_roomsave_parse parses the JSON, zeroes the save and
 * lets a Reader walk the root: first the header fields, then the objects array, then an optional
 * mechanisms array, with each entry checked by read_object or read_mechanism. The first failure
 * stops reading and records its message and place. kestu_roomsave_write emits the same keys in one
 * fixed order. It leaves out restitution 0, gravity_scale 1, last 0, an absent second body and an
 * empty mechanisms array, and the reader restores each of these as its default.
 */
#include "game/formats/save_format.h"

#include <cstdio>
#include <cstring>

#include "game/foundation/json_reader.h"
#include "game/formats/json_out.h"

namespace {

// The first problem: its text and the place it is reported at (the entry's
// opening brace, or none for the header, which is offset 0).
struct Reader : kestu_json_reader {
  // The start of the input; offset() measures the failing place from it.
  const char* text;

  // Reports at the entry's text pointer when there is one, otherwise at null, which offset() turns
  // into 0. Its result is returned directly by the read functions.
  bool fail(const char* msg, const kestu_json_value* entry = nullptr) {
    return fail_at(msg, entry && entry->text ? entry->text : nullptr);
  }
  uint64_t offset() const { return place ? static_cast<uint64_t>(place - text) : 0; }

  bool integer(const kestu_json_value* object, const char* key, int64_t lo, int64_t hi, int64_t* out) const {
    return get_integer(object, key, lo, hi, out);
  }
  bool number(const kestu_json_value* object, const char* key, float* out) const {
    return get_number(object, key, out);
  }
  bool pair(const kestu_json_value* object, const char* key, kpVec2* out) const { return get_pair(object, key, out); }

  bool read(kestu_roomsave* save);
  bool read_object(kestu_save_object* o, const kestu_json_value* entry);
  bool read_mechanism(kestu_save_mech* m, const kestu_json_value* entry);
};

// Objects and mechanisms write their body state with the same keys in the same order.
void writeBodyState(kestu_json_out& out, kpVec2 pos, kpVec2 rot, kpVec2 vel, float w) {
  out.key("pos");
  out.pair(pos.x, pos.y);
  out.raw(", ");
  out.key("rot");
  out.pair(rot.x, rot.y);
  out.raw(", ");
  out.key("vel");
  out.pair(vel.x, vel.y);
  out.raw(", ");
  out.key("w");
  out.f32(w);
}

// A rotation far from unit length means the pose was not written by a room: refuse it
// rather than build a body from it.
bool isUnitRotation(kpVec2 rot) {
  // q is the squared length. For example, (0.6, 0.8) gives 1.0 and passes, (0, 0) and (1, 1) give
  // 0 and 2 and fail, and a NaN fails both comparisons.
  float q = rot.x * rot.x + rot.y * rot.y;
  return q > 0.5f && q < 1.5f;
}

bool Reader::read(kestu_roomsave* save) {
  const kestu_json_value* root = kestu_json_root(doc);
  // Header failures pass no entry, so their reported offset is 0.
  if (!root || root->kind != KESTU_JSON_OBJECT) return fail("the document is not an object");
  int64_t v = 0;
  if (!integer(root, "kestu_save", 1, 1, &v)) return fail("kestu_save must be 1");
  const kestu_json_value* room = member(root, "room");
  if (!room || room->kind != KESTU_JSON_STRING) return fail("room");
  kestu_json_string_copy(room, save->room, sizeof save->room);
  // The 64-bit content_hash and rng are read as hex strings, matching out.hex in the writer.
  if (!kestu_json_u64_hex(member(root, "content_hash"), &save->content_hash)) return fail("content_hash (hex string)");
  if (!integer(root, "sim", 0, UINT32_MAX, &v)) return fail("sim");
  save->sim = static_cast<uint32_t>(v);
  if (!kestu_json_i64(member(root, "tick"), &v)) return fail("tick");
  save->tick = static_cast<uint64_t>(v);
  if (!kestu_json_u64_hex(member(root, "rng"), &save->rng)) return fail("rng (hex string)");
  if (!integer(root, "spawn_seq", 0, UINT32_MAX, &v)) return fail("spawn_seq");
  save->spawn_seq = static_cast<uint32_t>(v);

  const kestu_json_value* objects = member(root, "objects");
  if (!objects || objects->kind != KESTU_JSON_ARRAY) return fail("objects (array)");
  // The count is checked against the table before the loop, so indexing by object_count never
  // passes the table's end.
  if (objects->child_count > KESTU_MAX_SAVE_OBJECTS) return fail("too many objects");
  for (const kestu_json_value* e = kestu_json_first(doc, objects); e; e = kestu_json_next(doc, e)) {
    // object_count starts at 0 from the memset and rises only after an entry reads successfully.
    if (!read_object(&save->objects[save->object_count], e)) return false;
    ++save->object_count;
  }

  const kestu_json_value* mechs = member(root, "mechanisms");
  // A missing mechanisms array is valid and leaves mechanism_count at 0.
  if (!mechs) return true;
  if (mechs->kind != KESTU_JSON_ARRAY) return fail("mechanisms (array)");
  if (mechs->child_count > KESTU_MAX_SAVE_MECHANISMS) return fail("too many mechanisms");
  for (const kestu_json_value* e = kestu_json_first(doc, mechs); e; e = kestu_json_next(doc, e)) {
    if (!read_mechanism(&save->mechanisms[save->mechanism_count], e)) return false;
    ++save->mechanism_count;
  }
  return true;
}

bool Reader::read_object(kestu_save_object* o, const kestu_json_value* e) {
  if (e->kind != KESTU_JSON_OBJECT) return fail("object entry is not a JSON object", e);
  const kestu_json_value* shape = member(e, "shape");
  if (kestu_json_string_is(shape, "box"))
    o->shape = KESTU_SHAPE_BOX;
  else if (kestu_json_string_is(shape, "circle"))
    o->shape = KESTU_SHAPE_CIRCLE;
  else
    return fail("shape must be \"box\" or \"circle\"", e);
  int64_t v = 0;
  if (!integer(e, "owner", 0, UINT32_MAX, &v)) return fail("owner", e);
  o->owner = static_cast<uint32_t>(v);
  if (!integer(e, "seq", 0, UINT32_MAX, &v)) return fail("seq", e);
  o->seq = static_cast<uint32_t>(v);
  if (!pair(e, "pos", &o->pos)) return fail("pos", e);
  if (!pair(e, "rot", &o->rot)) return fail("rot", e);
  if (!pair(e, "vel", &o->vel)) return fail("vel", e);
  if (!number(e, "w", &o->w)) return fail("w", e);
  if (!kestu_json_bool(member(e, "awake"), &o->awake)) return fail("awake", e);
  if (o->shape == KESTU_SHAPE_CIRCLE) {
    float r = 0.0f;
    // !(r > 0) also rejects a NaN radius.
    if (!number(e, "radius", &r) || !(r > 0.0f)) return fail("radius", e);
    o->half = kpVec2{r, 0.0f};
  } else {
    kpVec2 h;
    if (!pair(e, "half", &h) || !(h.x > 0.0f) || !(h.y > 0.0f)) return fail("half", e);
    o->half = h;
  }
  if (!number(e, "density", &o->density) || !(o->density > 0.0f)) return fail("density", e);
  if (!number(e, "friction", &o->friction) || !(o->friction >= 0.0f)) return fail("friction", e);
  // The default is set first, so a missing key leaves 0, while a present key must hold a number
  // from 0 to 1.
  o->restitution = 0.0f;
  if (member(e, "restitution") &&
      (!number(e, "restitution", &o->restitution) || !(o->restitution >= 0.0f && o->restitution <= 1.0f)))
    return fail("restitution", e);
  o->gravity_scale = 1.0f;
  if (member(e, "gravity_scale") &&
      (!number(e, "gravity_scale", &o->gravity_scale) || !(o->gravity_scale >= -10.0f && o->gravity_scale <= 10.0f)))
    return fail("gravity_scale", e);
  // The rotation is checked last, so a missing member is reported before a rotation that is not
  // unit length.
  if (!isUnitRotation(o->rot)) return fail("rot is not a unit rotation", e);
  return true;
}

bool Reader::read_mechanism(kestu_save_mech* m, const kestu_json_value* e) {
  if (e->kind != KESTU_JSON_OBJECT) return fail("mechanism entry is not a JSON object", e);
  int64_t v = 0;
  // 0..63 covers exactly the 64 entries of KESTU_MAX_SAVE_MECHANISMS.
  if (!integer(e, "index", 0, 63, &v)) return fail("mechanism index", e);
  m->index = static_cast<uint32_t>(v);
  if (!integer(e, "target", 0, 255, &v)) return fail("mechanism target", e);
  m->target = static_cast<uint8_t>(v);
  // The range -1..1 with 0 refused leaves only -1 and 1.
  if (!integer(e, "dir", -1, 1, &v) || v == 0) return fail("mechanism dir", e);
  m->dir = static_cast<int8_t>(v);
  if (!integer(e, "wait", 0, 65535, &v)) return fail("mechanism wait", e);
  m->wait = static_cast<uint16_t>(v);
  m->on = 0;
  // "on" is optional and defaults to 0, although the writer always writes it.
  if (member(e, "on") && !kestu_json_bool(member(e, "on"), &m->on)) return fail("mechanism on", e);
  m->last = 0;
  if (member(e, "last")) {
    if (!integer(e, "last", 0, 255, &v)) return fail("mechanism last", e);
    m->last = static_cast<uint8_t>(v);
  }
  m->has_second = 0;
  if (member(e, "pos2")) {
    // pos2 requires vel2 as well; has_second is set only after both are read.
    if (!pair(e, "pos2", &m->pos2) || !pair(e, "vel2", &m->vel2)) return fail("mechanism pos2, vel2", e);
    m->has_second = 1;
  }
  if (!pair(e, "pos", &m->pos)) return fail("mechanism pos", e);
  if (!pair(e, "rot", &m->rot)) return fail("mechanism rot", e);
  if (!pair(e, "vel", &m->vel)) return fail("mechanism vel", e);
  if (!number(e, "w", &m->w)) return fail("mechanism w", e);
  if (!isUnitRotation(m->rot)) return fail("mechanism rot is not a unit rotation", e);
  return true;
}

}  // namespace

int kestu_roomsave_parse(kestu_roomsave* save, const char* text, size_t length, uint64_t* offset, char* message,
                         size_t message_size) {
  size_t json_offset = 0;
  kestu_json_doc* doc = kestu_json_parse(text, length, &json_offset);
  if (!doc) {
    if (offset) *offset = json_offset;
    if (message && message_size > 0) std::snprintf(message, message_size, "%s", "not valid JSON");
    return 0;
  }
  // The save is zeroed only after the JSON parses, so a JSON failure leaves the caller's save
  // untouched.
  std::memset(save, 0, sizeof *save);
  // The base reader is initialised with doc, followed by the input start.
  Reader reader{{doc}, text};
  bool ok = reader.read(save);
  kestu_json_free(doc);
  if (ok) return 1;
  if (offset) *offset = reader.offset();
  if (message && message_size > 0) std::snprintf(message, message_size, "bad save: %s", reader.message);
  return 0;
}

size_t kestu_roomsave_write(const kestu_roomsave* save, char* buffer, size_t capacity) {
  kestu_json_out out(buffer, capacity);
  out.raw("{\n  \"kestu_save\": 1,\n  ");
  out.key("room");
  // The room name is written from at most KESTU_ROOM_NAME_SIZE - 1 bytes.
  out.text(save->room, KESTU_ROOM_NAME_SIZE - 1);
  out.raw(",\n  ");
  out.key("content_hash");
  out.hex(save->content_hash);
  out.raw(",\n  ");
  out.key("sim");
  out.u64(save->sim);
  out.raw(",\n  ");
  out.key("tick");
  out.u64(save->tick);
  out.raw(",\n  ");
  out.key("rng");
  out.hex(save->rng);
  out.raw(",\n  ");
  out.key("spawn_seq");
  out.u64(save->spawn_seq);
  out.raw(",\n  ");
  out.key("objects");

  // Counts outside the tables would read beyond them; write what they hold.
  int objects = save->object_count < 0 ? 0 : save->object_count;
  if (objects > KESTU_MAX_SAVE_OBJECTS) objects = KESTU_MAX_SAVE_OBJECTS;
  // An empty table stays on the key's line as "[]"; otherwise each entry takes its own line, and
  // "\n  ]" closes the array.
  if (objects == 0)
    out.raw("[]");
  else
    out.raw("[");
  for (int i = 0; i < objects; ++i) {
    const kestu_save_object& o = save->objects[i];
    out.raw(i == 0 ? "\n    {" : ",\n    {");
    out.key("shape");
    // Any shape other than circle is written as "box", the only other shape the reader accepts.
    out.raw(o.shape == KESTU_SHAPE_CIRCLE ? "\"circle\"" : "\"box\"");
    out.raw(", ");
    out.key("owner");
    out.u64(o.owner);
    out.raw(", ");
    out.key("seq");
    out.u64(o.seq);
    out.raw(", ");
    writeBodyState(out, o.pos, o.rot, o.vel, o.w);
    out.raw(", ");
    out.key("awake");
    out.raw(o.awake ? "true" : "false");
    out.raw(", ");
    if (o.shape == KESTU_SHAPE_CIRCLE) {
      out.key("radius");
      out.f32(o.half.x);
    } else {
      out.key("half");
      out.pair(o.half.x, o.half.y);
    }
    out.raw(", ");
    out.key("density");
    out.f32(o.density);
    out.raw(", ");
    out.key("friction");
    out.f32(o.friction);
    // A restitution of 0 is left out, and the reader restores 0.
    if (o.restitution != 0.0f) {
      out.raw(", ");
      out.key("restitution");
      out.f32(o.restitution);
    }
    if (o.gravity_scale != 1.0f) {
      out.raw(", ");
      out.key("gravity_scale");
      out.f32(o.gravity_scale);
    }
    out.raw("}");
  }
  if (objects > 0) out.raw("\n  ]");

  int mechs = save->mechanism_count < 0 ? 0 : save->mechanism_count;
  if (mechs > KESTU_MAX_SAVE_MECHANISMS) mechs = KESTU_MAX_SAVE_MECHANISMS;
  // When there are no mechanisms the key is left out, which the reader accepts as none.
  if (mechs > 0) {
    out.raw(",\n  ");
    out.key("mechanisms");
    out.raw("[");
    for (int i = 0; i < mechs; ++i) {
      const kestu_save_mech& m = save->mechanisms[i];
      out.raw(i == 0 ? "\n    {" : ",\n    {");
      out.key("index");
      out.u64(m.index);
      out.raw(", ");
      out.key("target");
      out.u64(m.target);
      out.raw(", ");
      out.key("dir");
      // dir is signed, so it goes through the signed writer.
      out.i64(m.dir);
      out.raw(", ");
      out.key("wait");
      out.u64(m.wait);
      out.raw(", ");
      out.key("on");
      out.raw(m.on ? "true" : "false");
      if (m.last != 0) {
        out.raw(", ");
        out.key("last");
        out.u64(m.last);
      }
      out.raw(", ");
      writeBodyState(out, m.pos, m.rot, m.vel, m.w);
      if (m.has_second) {
        out.raw(", ");
        out.key("pos2");
        out.pair(m.pos2.x, m.pos2.y);
        out.raw(", ");
        out.key("vel2");
        out.pair(m.vel2.x, m.vel2.y);
      }
      out.raw("}");
    }
    out.raw("\n  ]");
  }
  out.raw("\n}\n");
  // This is 0 when the text did not fit.
  return out.result();
}
