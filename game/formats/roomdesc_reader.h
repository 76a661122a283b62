// Internal to the room description reader: the reader's state (the first
// recorded problem and its place) and the common checks that the document,
// the element sections and the mechanism rules share.
//
// Every check returns false after recording its message; a message is recorded
// only while none is, so the first failing check is the one reported. Places
// are bytes of the text: "at the value" is the value's first byte, "at the
// element" the opening brace of the element being read. true, false and null
// have no byte of their own, so a place on one of them is none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/description/roomdesc.h"
#include "game/foundation/json.h"

namespace roomdesc_reader {

// A required member that is missing is reported at the element (`at`); an
// optional member passes null there and is simply left as it is.
struct Reader {
  const kestu_json_doc* doc;
  const char* message = nullptr;
  const char* place = nullptr;

  bool fail(const char* msg, const kestu_json_value* at);
  const kestu_json_value* member(const kestu_json_value* object, const char* key) const;

  // Every member's key is in the list (same length, same bytes).
  bool known_keys(const kestu_json_value* object, const char* const* keys, int count);
  template <int N>
  bool known_keys(const kestu_json_value* object, const char* const (&keys)[N]) {
    return known_keys(object, keys, N);
  }
  // An array of exactly two numbers.
  bool pair(const kestu_json_value* object, const char* key, kpVec2* out, const kestu_json_value* required_at);
  bool number(const kestu_json_value* object, const char* key, float* out, const kestu_json_value* required_at);
  // An integer from lo to hi, both included; optional.
  bool integer(const kestu_json_value* object, const char* key, int64_t lo, int64_t hi, int64_t* out);
  // An integer from 0 to 4294967295.
  bool id(const kestu_json_value* object, const char* key, uint32_t* out, const kestu_json_value* required_at);
  // A string of at most size - 1 bytes, copied with its tail zero-filled.
  bool text(const kestu_json_value* object, const char* key, char* out, size_t size,
            const kestu_json_value* required_at);
  // true or false; anything else gives `wrong`, at the value.
  bool boolean(const kestu_json_value* object, const char* key, uint8_t* out, const char* wrong);
  // A one-way direction's name, 1 to 4; anything else gives `wrong` at the value.
  bool one_way(const kestu_json_value* object, const char* key, uint8_t* out, const char* wrong);

  bool read_document(kestu_roomdesc* desc);
  bool read_mechanism(kestu_mech_desc* mech, const kestu_json_value* element);
};

}  // namespace roomdesc_reader
