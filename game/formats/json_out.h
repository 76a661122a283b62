// Internal to the game core; not part of game/kestu_game.h.
// Canonical JSON text output shared by the world and save writers: fragments are
// appended to a caller's buffer, a fragment that does not fit sets the overflow
// flag and is dropped, and the writer then reports 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct kestu_json_out {
  char* buffer;
  size_t capacity;
  size_t length;
  bool overflow;

  kestu_json_out(char* buf, size_t cap) : buffer(buf), capacity(cap), length(0), overflow(false) {}

  void raw(const char* bytes, size_t n);
  void raw(const char* text);
  // A quoted text of at most `limit` bytes, stopping at a terminator. The
  // reader knows no escapes, so a double quote becomes an apostrophe, a
  // backslash a forward slash and a byte below 0x20 a space.
  void text(const char* field, size_t limit);
  void f32(float x);
  // [x, y]
  void pair(float x, float y);
  void u64(uint64_t v);
  void i64(int64_t v);
  // 16 lower-case hexadecimal digits in double quotes.
  void hex(uint64_t v);
  // "key": with the space before the value.
  void key(const char* k);

  // Bytes written, or 0 when anything was dropped.
  size_t result() const { return overflow ? 0 : length; }
};
