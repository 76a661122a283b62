/*
 * Reads numbers from terminated texts, such as command-line arguments, and reports refusals in one
 * message format. The bounded readers hand the whole text, measured with strlen, to the
 * number_text parsers, so any stray byte refuses it. They write the output only after the range
 * test passes. The kestu_usage_ forms wrap those readers and print a refusal through
 * kestu_usage_error. kestu_option_value and the help tests only inspect argv.
 */
#include "game/foundation/option_number.h"

#include <cstdarg>
#include <cstring>

#include "game/foundation/number_text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool kestu_number_int(const char* text, int64_t low, int64_t high, int64_t* value) {
  int64_t v;
  if (!kestu_parse_int(text, std::strlen(text), &v) || v < low || v > high) return false;
  *value = v;
  return true;
}

bool kestu_number_u64(const char* text, uint64_t* value) {
  // A leading plus is skipped; "+" alone leaves an empty rest, which the next line refuses, and
  // "-5" fails the digit test.
  const char* p = text[0] == '+' ? text + 1 : text;
  if (*p == '\0') return false;
  uint64_t v = 0;
  for (; *p != '\0'; ++p) {
    if (!is_digit(*p)) return false;
    const uint64_t digit = uint64_t(*p - '0');
    // This tests before multiplying: v * 10 + digit fits only when v <= (UINT64_MAX - digit) / 10.
    // With v = 1844674407370955161, digit 5 passes and gives 18446744073709551615, while digit 6
    // is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

bool kestu_number_decimal(const char* text, float low, float high, float* value) {
  float v;
  // The comparisons are written negated, so a NaN low or high refuses every value.
  if (!kestu_parse_float(text, std::strlen(text), &v) || !(v >= low) || !(v <= high)) return false;
  *value = v;
  return true;
}

int kestu_number_list(const char* text, char separator, int64_t low, int64_t high, int64_t* values, int most) {
  int count = 0;
  const char* piece = text;
  for (;;) {
    const char* end = std::strchr(piece, separator);
    // Each piece runs to the next separator or to the end. An empty piece, as in "", "1::2" or a
    // trailing separator, has length 0, which kestu_parse_int refuses.
    const size_t length = end != nullptr ? size_t(end - piece) : std::strlen(piece);
    int64_t v;
    // count == most is tested before parsing, so a piece beyond most gives -1 and values never
    // gets more than most entries. Earlier pieces may already be stored when -1 is returned.
    if (count == most || !kestu_parse_int(piece, length, &v) || v < low || v > high) return -1;
    values[count++] = v;
    if (end == nullptr) return count;
    piece = end + 1;
  }
}

int kestu_usage_error(const kestu_usage& usage, const char* option, const char* value, const char* what, ...) {
  // The value and the space before it are printed only when a value is given.
  std::fprintf(usage.err, "%s: %s%s%s: ", usage.program, option, value != nullptr ? " " : "",
               value != nullptr ? value : "");
  va_list args;
  va_start(args, what);
  std::vfprintf(usage.err, what, args);
  va_end(args);
  std::fputc('\n', usage.err);
  if (usage.usage != nullptr) std::fputs(usage.usage, usage.err);
  return 2;
}

bool kestu_usage_int(const kestu_usage& usage, const char* option, const char* text, int64_t low, int64_t high,
                     int64_t* value) {
  if (kestu_number_int(text, low, high, value)) return true;
  kestu_usage_error(usage, option, text, "not a number from %lld to %lld", static_cast<long long>(low),
                    static_cast<long long>(high));
  return false;
}

bool kestu_usage_u64(const kestu_usage& usage, const char* option, const char* text, uint64_t* value) {
  if (kestu_number_u64(text, value)) return true;
  kestu_usage_error(usage, option, text, "not a number from 0 to %llu", static_cast<unsigned long long>(UINT64_MAX));
  return false;
}

bool kestu_usage_decimal(const kestu_usage& usage, const char* option, const char* text, float low, float high,
                         float* value) {
  if (kestu_number_decimal(text, low, high, value)) return true;
  kestu_usage_error(usage, option, text, "not a number from %g to %g", double(low), double(high));
  return false;
}

int kestu_usage_missing(const kestu_usage& usage, const char* option) {
  return kestu_usage_error(usage, option, nullptr, "needs a value");
}

const char* kestu_option_value(int argc, char* const* argv, int i) {
  if (i + 1 >= argc) return nullptr;
  const char* next = argv[i + 1];
  // The checks short-circuit at the terminator, so "" and "-" are read safely. "--" alone and "-x"
  // both count as values.
  const bool is_option = next[0] == '-' && next[1] == '-' && next[2] != '\0';
  return is_option ? nullptr : next;
}

bool kestu_option_is_help(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

bool kestu_options_ask_help(int argc, char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (kestu_option_is_help(argv[i])) return true;
  }
  return false;
}
