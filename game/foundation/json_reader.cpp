/*
 * Wraps the parsed-document walkers and value converters in checks that keep the first problem
 * they meet. The get_ methods only look a member up and convert it, and never touch message or
 * place. The checked members call them and, on a miss, go through fail, which records a message
 * and a byte place only while message is still null. A caller can therefore run a series of checks
 * and read message and place once at the end. doc must be set before any lookup.
 */
#include "game/foundation/json_reader.h"

#include <cstring>

// A null node gives a null place, so the problem is recorded with no byte to point at.
bool kestu_json_reader::fail(const char* msg, const kestu_json_value* at) {
  return fail_at(msg, at ? at->text : nullptr);
}

bool kestu_json_reader::fail_at(const char* msg, const char* at) {
  // Later failures still return false, so checks can be chained with && or ||, but they leave the
  // first message and place as they are. For example, if id fails and then text fails, the id key
  // is what is reported.
  if (!message) {
    message = msg;
    place = at;
  }
  return false;
}

const kestu_json_value* kestu_json_reader::member(const kestu_json_value* object, const char* key) const {
  return kestu_json_member(doc, object, key);
}

bool kestu_json_reader::get_integer(const kestu_json_value* object, const char* key, int64_t lo, int64_t hi,
                                    int64_t* out) const {
  int64_t n = 0;
  // *out is written only when the member is an integer that kestu_json_i64 accepts and lo <= n <=
  // hi. For example, with lo 0 and hi 10, the value 11 returns false and *out is left untouched.
  if (!kestu_json_i64(member(object, key), &n) || n < lo || n > hi) return false;
  *out = n;
  return true;
}

bool kestu_json_reader::get_number(const kestu_json_value* object, const char* key, float* out) const {
  return kestu_json_f32(member(object, key), out);
}

bool kestu_json_reader::get_pair(const kestu_json_value* object, const char* key, kpVec2* out) const {
  const kestu_json_value* v = member(object, key);
  // An array of exactly two elements is required, so [1] or [1, 2, 3] is refused before any
  // element is converted.
  if (!v || v->kind != KESTU_JSON_ARRAY || v->child_count != 2) return false;
  const kestu_json_value* x = kestu_json_first(doc, v);
  // A temporary is filled first, so *out is not half written when x converts but y does not.
  kpVec2 p{};
  if (!kestu_json_f32(x, &p.x) || !kestu_json_f32(kestu_json_next(doc, x), &p.y)) return false;
  *out = p;
  return true;
}

bool kestu_json_reader::known_keys(const kestu_json_value* object, const char* const* keys, int count) {
  // Each member is compared with the listed keys until one matches. The length test comes first,
  // so memcmp never runs past a shorter key. An empty object passes; with an empty list, any
  // member fails.
  for (const kestu_json_value* m = kestu_json_first(doc, object); m; m = kestu_json_next(doc, m)) {
    bool known = false;
    for (int i = 0; i < count && !known; ++i)
      known = std::strlen(keys[i]) == m->key_length && std::memcmp(keys[i], m->key, m->key_length) == 0;
    // A literal has no place of its own; the object that holds it stands in.
    if (!known) return fail("unknown key", m->text ? m : object);
  }
  return true;
}

bool kestu_json_reader::pair(const kestu_json_value* object, const char* key, kpVec2* out,
                             const kestu_json_value* required_at) {
  const kestu_json_value* v = member(object, key);
  // A missing required member is reported under its key at the element; a missing optional member
  // returns true and leaves *out alone.
  if (!v) return required_at ? fail(key, required_at) : true;
  // get_pair looks the member up again. When it fails, the problem is placed at the present but
  // malformed value v.
  return get_pair(object, key, out) || fail(key, v);
}

bool kestu_json_reader::number(const kestu_json_value* object, const char* key, float* out,
                               const kestu_json_value* required_at) {
  const kestu_json_value* v = member(object, key);
  if (!v) return required_at ? fail(key, required_at) : true;
  return kestu_json_f32(v, out) || fail(key, v);
}

bool kestu_json_reader::integer(const kestu_json_value* object, const char* key, int64_t lo, int64_t hi, int64_t* out) {
  const kestu_json_value* v = member(object, key);
  // There is no required_at here, so a missing member always passes.
  if (!v) return true;
  return get_integer(object, key, lo, hi, out) || fail(key, v);
}

bool kestu_json_reader::id(const kestu_json_value* object, const char* key, uint32_t* out,
                           const kestu_json_value* required_at) {
  const kestu_json_value* v = member(object, key);
  if (!v) return required_at ? fail(key, required_at) : true;
  int64_t n = 0;
  // The range 0 to UINT32_MAX makes the cast below keep the value exactly; -1 or 4294967296 fails
  // under the key.
  if (!get_integer(object, key, 0, int64_t{UINT32_MAX}, &n)) return fail(key, v);
  *out = static_cast<uint32_t>(n);
  return true;
}

bool kestu_json_reader::text(const kestu_json_value* object, const char* key, char* out, size_t size,
                             const kestu_json_value* required_at) {
  const kestu_json_value* v = member(object, key);
  if (!v) return required_at ? fail(key, required_at) : true;
  if (v->kind != KESTU_JSON_STRING) return fail(key, v);
  // One byte is kept for the terminator. For example, size 8 admits at most 7 bytes, and an 8-byte
  // string fails with the limit message rather than the key.
  if (v->text_length > size - 1) return fail("text exceeds its limit", v);
  std::memcpy(out, v->text, v->text_length);
  // The whole tail is zeroed, not just one terminator: "abc" with size 8 writes 3 bytes and then 5
  // zeros, so nothing from earlier contents remains.
  std::memset(out + v->text_length, 0, size - v->text_length);
  return true;
}

bool kestu_json_reader::boolean(const kestu_json_value* object, const char* key, uint8_t* out, const char* wrong) {
  const kestu_json_value* v = member(object, key);
  if (!v) return true;
  // Unlike the other checks, the message here is the caller's wrong, not the key.
  return kestu_json_bool(v, out) || fail(wrong, v);
}
