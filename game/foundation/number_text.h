// The system's own number text conversion. Room descriptions become the
// bodies of a deterministic simulation on every peer, so decimal text is
// turned into floats with integer arithmetic only (no library conversion, no
// locale), and floats are written in the shortest form this reader turns back
// into the same bits.
//
// Readers take a text and its length (no terminator needed); the whole length
// must be the number. The output is written only on success.
#pragma once

#include <cstddef>
#include <cstdint>

// Optional sign and decimal digits; the range is +-(2^63 - 1).
[[nodiscard]] bool kestu_parse_int(const char* text, size_t length, int64_t* value);

// Optional sign, digits with an optional point (at least one digit), optional
// exponent of at most two significant digits. At most 18 significant digits
// count; magnitudes of 2^62 and more are refused. "-0" gives negative zero.
[[nodiscard]] bool kestu_parse_float(const char* text, size_t length, float* value);

// Writes x as "0", as an integer below 1e9, or in the shortest "%g" form that
// kestu_parse_float reads back to x. Returns the text's length as snprintf
// does, so a result of size or more means the text was cut. Negative zero is
// written "0"; magnitudes of 2^62 and more, NaN and infinities come out in
// forms the reader refuses.
[[nodiscard]] int kestu_format_float(float x, char* buffer, size_t size);
