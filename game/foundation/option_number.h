// Numbers on the programs' command lines and in the client's settings file,
// read one way in every program: the whole text must be the number, in
// decimal, so "abc", "3x", " 3", "0x10" and the empty text are not numbers
// and nothing is ever taken as 0 or cut to fit. Integers go through the
// system's own reader (game/foundation/number_text.h), like every number in
// its files.
//
// A text that is not a number in its range is a usage error: the reporting
// forms write "PROGRAM: NAME TEXT: not a number from LOW to HIGH" (the usage
// errors below) and the program ends with status 2. NAME is the option
// ("--n"), or "FILE: KEY =" for a setting, so the message points at the place
// the user wrote it. Every reader writes its output only on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Reading ----------------------------------------------------------------

// A whole number, an optional sign and then digits, from low to high.
[[nodiscard]] bool kestu_number_int(const char* text, int64_t low, int64_t high, int64_t* value);
// Any unsigned 64-bit number: digits, an optional plus before them.
[[nodiscard]] bool kestu_number_u64(const char* text, uint64_t* value);
// A decimal number as room files write them ("0.25", "3", "1e3") from low to high.
[[nodiscard]] bool kestu_number_decimal(const char* text, float low, float high, float* value);
// Whole numbers from low to high joined by one separator ("200:50:100"):
// the count of numbers, at most `most`; -1 when a piece is not a number in
// the range, the text is empty or holds more than `most` pieces.
[[nodiscard]] int kestu_number_list(const char* text, char separator, int64_t low, int64_t high, int64_t* values,
                                    int most);

// ---- Usage errors -------------------------------------------------------------

// Where a program's usage errors go: every program writes them one way,
// "PROGRAM: OPTION VALUE: WHAT" and then its usage text.
struct kestu_usage {
  FILE* err;
  const char* program;  // "kestu_replay"
  const char* usage;    // written after the problem; null for none
};

// Writes the usage error; a null value is left out ("PROGRAM: OPTION: WHAT"),
// for an option that is missing its value or not known. Returns 2, the status
// a usage error ends with.
int kestu_usage_error(const kestu_usage& usage, const char* option, const char* value, const char* what, ...)
    __attribute__((format(printf, 4, 5)));
// The readers above, the refusal written as a usage error ending "not a number
// from LOW to HIGH" (u64: 0 to 18446744073709551615; decimal: as "%g" writes it).
[[nodiscard]] bool kestu_usage_int(const kestu_usage& usage, const char* option, const char* text, int64_t low,
                                   int64_t high, int64_t* value);
[[nodiscard]] bool kestu_usage_u64(const kestu_usage& usage, const char* option, const char* text, uint64_t* value);
[[nodiscard]] bool kestu_usage_decimal(const kestu_usage& usage, const char* option, const char* text, float low,
                                       float high, float* value);

// "PROGRAM: OPTION: needs a value", then the usage: every program says a
// missing value this one way. Returns 2.
int kestu_usage_missing(const kestu_usage& usage, const char* option);

// ---- Values -------------------------------------------------------------------

// The value of the option at argv[i]: argv[i + 1], or null when the option
// ends the command line or the next argument is an option itself ("--x"), so
// that "--gateway --duration 1" is a missing value, not a gateway named
// "--duration". A value that begins with "--" cannot be given.
[[nodiscard]] const char* kestu_option_value(int argc, char* const* argv, int i);

// ---- Help -------------------------------------------------------------------

// True when an argument asks for the usage ("--help" or "-h").
[[nodiscard]] bool kestu_option_is_help(const char* argument);
// True when any argument asks for the usage: a program answers it before it
// reads any other, so "--help" is answered whatever else the line gets wrong.
[[nodiscard]] bool kestu_options_ask_help(int argc, char* const* argv);
