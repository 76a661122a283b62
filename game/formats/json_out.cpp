/*
 * Appends JSON fragments into the fixed buffer of a kestu_json_out. Every writer funnels through
 * raw, which drops a fragment that does not fit and sets a sticky overflow flag, so later
 * fragments are dropped too and result() reports 0.
 */
#include "game/formats/json_out.h"

#include <cstdio>
#include <cstring>

#include "game/foundation/number_text.h"

// Compares n with the room left instead of adding it to length, so the test cannot wrap; once
// overflow is set nothing more is written.
void kestu_json_out::raw(const char* bytes, size_t n) {
  if (overflow || n > capacity - length) {
    overflow = true;
    return;
  }
  std::memcpy(buffer + length, bytes, n);
  length += n;
}

void kestu_json_out::raw(const char* t) { raw(t, std::strlen(t)); }

void kestu_json_out::text(const char* field, size_t limit) {
  raw("\"", 1);
  for (size_t i = 0; i < limit && field[i] != '\0'; ++i) {
    char c = field[i];
    if (c == '"')
      c = '\'';
    else if (c == '\\')
      c = '/';
    else if (static_cast<unsigned char>(c) < 0x20)
      c = ' ';
    raw(&c, 1);
  }
  raw("\"", 1);
}

void kestu_json_out::f32(float x) {
  char tmp[32];
  int n = kestu_format_float(x, tmp, sizeof tmp);
  // A length that reaches the 32-byte scratch means the text was cut, so it counts as overflow.
  if (n < 0 || static_cast<size_t>(n) >= sizeof tmp) {
    overflow = true;
    return;
  }
  raw(tmp, static_cast<size_t>(n));
}

void kestu_json_out::pair(float x, float y) {
  raw("[", 1);
  f32(x);
  raw(", ", 2);
  f32(y);
  raw("]", 1);
}

void kestu_json_out::u64(uint64_t v) {
  char tmp[24];
  int n = std::snprintf(tmp, sizeof tmp, "%llu", static_cast<unsigned long long>(v));
  raw(tmp, static_cast<size_t>(n));
}

void kestu_json_out::i64(int64_t v) {
  char tmp[24];
  int n = std::snprintf(tmp, sizeof tmp, "%lld", static_cast<long long>(v));
  raw(tmp, static_cast<size_t>(n));
}

void kestu_json_out::hex(uint64_t v) {
  char tmp[24];
  int n = std::snprintf(tmp, sizeof tmp, "\"%016llx\"", static_cast<unsigned long long>(v));
  raw(tmp, static_cast<size_t>(n));
}

void kestu_json_out::key(const char* k) {
  raw("\"", 1);
  raw(k);
  raw("\": ", 3);
}
