// Typed reading of a parsed JSON document (game/foundation/json.h), shared by
// the room description, world and room save readers: members as integers,
// numbers, pairs, texts and truth values, the check of an object's keys, and
// the first problem found. Each reader keeps its own messages and places.
//
// A check returns false after recording its message; a message is recorded
// only while none is, so the first failing check is the one reported. A place
// is a byte of the text: "at the value" is the value's first byte. true, false
// and null have no byte of their own, so a place on one of them is none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/json.h"
#include "physics/math_functions.h"

struct kestu_json_reader {
  const kestu_json_doc* doc;
  const char* message = nullptr;
  const char* place = nullptr;  // into the parsed text; null for none

  // ---- Problems ----------------------------------------------------------------
  bool fail(const char* msg, const kestu_json_value* at);
  bool fail_at(const char* msg, const char* at);

  // ---- Values, unchecked: true when the member is there and of its type --------
  const kestu_json_value* member(const kestu_json_value* object, const char* key) const;
  // An integer from lo to hi, both included.
  bool get_integer(const kestu_json_value* object, const char* key, int64_t lo, int64_t hi, int64_t* out) const;
  bool get_number(const kestu_json_value* object, const char* key, float* out) const;
  // An array of exactly two numbers; *out is left alone unless both are.
  bool get_pair(const kestu_json_value* object, const char* key, kpVec2* out) const;

  // ---- Checked members -----------------------------------------------------------
  // A required member that is missing is reported under its key at `required_at`
  // (the element being read); an optional member passes null there and is
  // left as it is when missing. A wrong value is reported under its key at the value.

  // Every member's key is in the list (same length, same bytes); an unknown one
  // gives "unknown key" at the member, or at the object for a literal.
  bool known_keys(const kestu_json_value* object, const char* const* keys, int count);
  template <int N>
  bool known_keys(const kestu_json_value* object, const char* const (&keys)[N]) {
    return known_keys(object, keys, N);
  }
  bool pair(const kestu_json_value* object, const char* key, kpVec2* out, const kestu_json_value* required_at);
  bool number(const kestu_json_value* object, const char* key, float* out, const kestu_json_value* required_at);
  // An integer from lo to hi, both included; optional.
  bool integer(const kestu_json_value* object, const char* key, int64_t lo, int64_t hi, int64_t* out);
  // An integer from 0 to 4294967295.
  bool id(const kestu_json_value* object, const char* key, uint32_t* out, const kestu_json_value* required_at);
  // A string of at most size - 1 bytes, copied with its tail zero-filled; a
  // longer one gives "text exceeds its limit".
  bool text(const kestu_json_value* object, const char* key, char* out, size_t size,
            const kestu_json_value* required_at);
  // true or false; anything else gives `wrong`, at the value. Optional.
  bool boolean(const kestu_json_value* object, const char* key, uint8_t* out, const char* wrong);
};
