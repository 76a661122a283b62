// The one reading of numbers on every program's command line: a text is a
// number in its range or it is refused, whole.
#include "game/foundation/option_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Rewinding is needed because the writes left the position at the end; the stream is closed here,
// so each call needs a fresh one.
std::string Printed(FILE* f) {
  std::string s;
  std::rewind(f);
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  std::fclose(f);
  return s;
}

// Bounds are inclusive: -5 and 100 are read, -6 and 101 refused. The sentinel 42 must survive
// every refusal.
TEST(OptionNumber, WholeNumbersAreTheWholeTextInTheirRange) {
  struct Case {
    const char* text;
    bool read;
    int64_t value;
  };
  const std::vector<Case> cases = {
      {"0", true, 0},     {"+7", true, 7},  {"-5", true, -5},  {"100", true, 100},
      {"101", false, 0},  {"-6", false, 0}, {"abc", false, 0}, {"3x", false, 0},
      {"", false, 0},     {" 3", false, 0}, {"3 ", false, 0},  {"1.0", false, 0},
      {"0x10", false, 0}, {"+", false, 0},  {"1e2", false, 0}, {"9223372036854775808", false, 0},
  };
  for (const Case& c : cases) {
    int64_t v = 42;
    EXPECT_EQ(kestu_number_int(c.text, -5, 100, &v), c.read) << '"' << c.text << '"';
    EXPECT_EQ(v, c.read ? c.value : 42) << '"' << c.text << "\": written only when read";
  }
}

// A leading "-" is refused rather than wrapping to UINT64_MAX, and one past the maximum is refused
// as overflow.
TEST(OptionNumber, UnsignedNumbersCoverAllSixtyFourBits) {
  struct Case {
    const char* text;
    bool read;
    uint64_t value;
  };
  const std::vector<Case> cases = {
      {"18446744073709551615", true, UINT64_MAX},
      {"+1", true, 1},
      {"0", true, 0},
      {"18446744073709551616", false, 0},
      {"99999999999999999999", false, 0},
      {"-1", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"12a", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t v = 42;
    EXPECT_EQ(kestu_number_u64(c.text, &v), c.read) << '"' << c.text << '"';
    EXPECT_EQ(v, c.read ? c.value : 42u) << '"' << c.text << '"';
  }
}

// Decimals take inclusive float bounds, here 0 and 1, and refuse spaces, trailing letters, nan and
// inf as whole numbers refuse their faults.
TEST(OptionNumber, DecimalsReadAsRoomFilesDo) {
  float v = 9;
  EXPECT_TRUE(kestu_number_decimal("0.25", 0, 1, &v));
  EXPECT_EQ(v, 0.25f);
  EXPECT_TRUE(kestu_number_decimal("1", 0, 1, &v));
  EXPECT_EQ(v, 1.0f);
  for (const char* text : {"1.01", "-0.5", "abc", "0.5x", "", "nan", "inf", " 0.5"}) {
    v = 9;
    EXPECT_FALSE(kestu_number_decimal(text, 0, 1, &v)) << '"' << text << '"';
    EXPECT_EQ(v, 9.0f) << text;
  }
}

// The result is the count of values, or -1 for the whole text. At most the capacity, here 5, may
// be given, so six values fail; so do an empty field at either end or between separators, a
// non-number, or a value outside 0 to 1000.
TEST(OptionNumber, ListsAreNumbersJoinedByOneSeparator) {
  struct Case {
    const char* text;
    int count;
  };
  const std::vector<Case> cases = {
      {"200:50:100", 3}, {"7", 1},   {"1:2:3:4:5", 5}, {"1:2:3:4:5:6", -1}, {"200::100", -1},
      {"200:", -1},      {":1", -1}, {"", -1},         {"1:x", -1},         {"1:-1", -1},
  };
  for (const Case& c : cases) {
    int64_t values[5] = {};
    EXPECT_EQ(kestu_number_list(c.text, ':', 0, 1000, values, 5), c.count) << '"' << c.text << '"';
  }
  int64_t values[3] = {};
  // The separator is a parameter, and both limits, 0 and 1000, are accepted as values.
  ASSERT_EQ(kestu_number_list("4,0,1000", ',', 0, 1000, values, 3), 3);
  EXPECT_EQ(values[0], 4);
  EXPECT_EQ(values[2], 1000);
}

// Every program's usage error: its name, the option and the value as typed,
// what is wrong, then its usage; the readers refuse through it.
TEST(OptionNumber, UsageErrorsNameTheProgramTheOptionAndTheValue) {
  // When a kestu_usage carries this text it is printed after the error line; with a null usage
  // only the error line appears.
  const std::string usage = "usage: kestu_tool [--n N]\n";
  int64_t i;
  uint64_t u;
  float f;
  const struct {
    const char* name;
    // Returns true when the call refused: the readers return false on refusal and the error
    // helpers return 2.
    std::function<bool(const kestu_usage&)> refuse;
    // The exact output without usage; empty means the value is accepted and nothing is printed, as
    // in the taken case where 7 lies within 0 to 7.
    std::string err;
  } cases[] = {
      {"int", [&](const kestu_usage& x) { return !kestu_usage_int(x, "--n", "-5", 0, 2147483647, &i); },
       "kestu_tool: --n -5: not a number from 0 to 2147483647\n"},
      {"setting", [&](const kestu_usage& x) { return !kestu_usage_int(x, "bad.conf: n =", "x", -3, 3, &i); },
       "kestu_tool: bad.conf: n = x: not a number from -3 to 3\n"},
      {"u64", [&](const kestu_usage& x) { return !kestu_usage_u64(x, "--seed", "", &u); },
       "kestu_tool: --seed : not a number from 0 to 18446744073709551615\n"},
      {"decimal", [&](const kestu_usage& x) { return !kestu_usage_decimal(x, "--idle", "half", 0, 1, &f); },
       "kestu_tool: --idle half: not a number from 0 to 1\n"},
      {"error", [&](const kestu_usage& x) { return kestu_usage_error(x, "--churn", "1", "needs %s", "EVERY:N") == 2; },
       "kestu_tool: --churn 1: needs EVERY:N\n"},
      {"no value",
       [&](const kestu_usage& x) { return kestu_usage_error(x, "--bogus", nullptr, "unknown option") == 2; },
       "kestu_tool: --bogus: unknown option\n"},
      {"missing", [&](const kestu_usage& x) { return kestu_usage_missing(x, "--shot") == 2; },
       "kestu_tool: --shot: needs a value\n"},
      {"taken", [&](const kestu_usage& x) { return !kestu_usage_int(x, "--n", "7", 0, 7, &i) && i == 7; }, ""},
  };
  for (const auto& c : cases) {
    // Each case runs both with and without usage text, on a fresh temporary file that Printed
    // reads back and closes.
    for (bool with_usage : {true, false}) {
      FILE* err = std::tmpfile();
      // The fields are the stream, the program name printed before the first colon, and the usage
      // text or null.
      const kestu_usage x{err, "kestu_tool", with_usage ? usage.c_str() : nullptr};
      const bool refused = c.refuse(x);
      EXPECT_EQ(refused, !c.err.empty()) << c.name;
      EXPECT_EQ(Printed(err), c.err.empty() || !with_usage ? c.err : c.err + usage) << c.name;
    }
  }
}

// Only the exact texts match; a longer word, another case or an empty text is not help.
TEST(OptionNumber, HelpIsAskedForByEitherName) {
  EXPECT_TRUE(kestu_option_is_help("--help"));
  EXPECT_TRUE(kestu_option_is_help("-h"));
  EXPECT_FALSE(kestu_option_is_help("--helpme"));
  EXPECT_FALSE(kestu_option_is_help("-H"));
  EXPECT_FALSE(kestu_option_is_help(""));
}

// A value is the next argument unless the line ends or an option stands there:
// "--gateway --duration 1" lacks its gateway; "-5" is still a value.
TEST(OptionNumber, AnOptionIsNeverTakenAsTheValueOfTheOneBefore) {
  const char* line[] = {"tool", "--gateway", "--duration", "1", "--n", "-5", "--x", "--", "--last"};
  char** argv = const_cast<char**>(line);
  const int argc = int(std::size(line));
  // The index is that of the option; its value is the argument after it. --gateway at 1 is
  // followed by --duration, so it gets nothing.
  EXPECT_EQ(kestu_option_value(argc, argv, 1), nullptr) << "an option in the value's place";
  EXPECT_STREQ(kestu_option_value(argc, argv, 2), "1");
  EXPECT_STREQ(kestu_option_value(argc, argv, 4), "-5") << "a negative number is a value";
  EXPECT_STREQ(kestu_option_value(argc, argv, 6), "--") << "a lone -- is a value";
  EXPECT_EQ(kestu_option_value(argc, argv, 8), nullptr) << "the line ends";
  // No argument here is --help or -h, so nothing asks for help.
  EXPECT_FALSE(kestu_options_ask_help(argc, argv));
  const char* asking[] = {"tool", "--n", "abc", "--help"};
  // Help is found even after a text that fails as a number, so a program can look for it before
  // reading any value.
  EXPECT_TRUE(kestu_options_ask_help(4, const_cast<char**>(asking))) << "help after a bad number";
}

}  // namespace
