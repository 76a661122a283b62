/*
 * Checks how the client's command line becomes kestu_client_options: defaults, clamping,
 * scene-dependent counts, host and port parsing, the impairment spec, and the exact error text for
 * each refused value. read() puts a program name in front, builds a null-terminated argv, captures
 * stdout and stderr, and returns the status. The status is -1 to go on, 0 to end after printing
 * the version, and 2 for a usage error. Optional origins mark arguments that came from a settings
 * file, so errors name the file and line instead of the option. Want holds the defaults, so each
 * case lists only what differs.
 */
#include "client/startup/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kestu_game.h"

namespace {

using Args = std::vector<std::string>;

int read(Args args, kestu_client_options* options, std::string* out = nullptr, std::string* err = nullptr,
         const std::vector<kestu_arg_origin>* origins = nullptr) {
  // argv[0] is the program name, so the options proper start at index 1, as on a real command
  // line.
  args.insert(args.begin(), "kestu_client");
  std::vector<char*> argv;
  // The pointers point into the strings of the local copy args, which outlives the call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = kestu_client_options_read(static_cast<int>(args.size()), argv.data(), options, origins);
  const std::string o = testing::internal::GetCapturedStdout();
  const std::string e = testing::internal::GetCapturedStderr();
  if (out) *out = o;
  if (err) *err = e;
  return status;
}

// Defaults as the reader leaves them: port 5019, the pile scene, 300 boxes, zoom 30 and prediction
// on.
struct Want {
  bool connect = false;
  const char* host = "";
  uint16_t port = 5019;
  bool character = false;
  bool create = false;
  int vocation = 0;
  const char* scene = "pile";
  int32_t count = 300;
  float zoom = 30.0f;
  bool emulate = false;
  kestu_impairment impairment = {};
  bool predict = true;
};

TEST(OptionsTest, ArgumentListsGiveTheseOptions) {
  struct Case {
    Args args;
    Want want;
  };
  // Zoom is raised to at least 5, so 2 and 0 both become 5, while 10000 is kept. A repeated option
  // keeps its last value. Pyramid's own default count is 24 unless --n names one, in either order.
  const Case cases[] = {
      {{}, {}},
      {{"--zoom", "2"}, {.zoom = 5.0f}},
      {{"--zoom", "0"}, {.zoom = 5.0f}},
      {{"--zoom", "10000"}, {.zoom = 10000.0f}},
      {{"--zoom", "12.5", "--zoom", "40"}, {.zoom = 40.0f}},
      {{"--scene", "tumbler", "--n", "50"}, {.scene = "tumbler", .count = 50}},
      {{"--scene", "pyramid"}, {.scene = "pyramid", .count = 24}},
      {{"--n", "61", "--scene", "pyramid"}, {.scene = "pyramid", .count = 61}},
      {{"--emulate", "50:10:20"}, {.emulate = true, .impairment = {50, 10, 20, 0, 0, 1}}},
      {{"--emulate", "1:2:3:5:4"}, {.emulate = true, .impairment = {1, 2, 3, 5, 4, 1}}},
      {{"--emulate", "2147483647:0:1000"}, {.emulate = true, .impairment = {2147483647, 0, 1000, 0, 0, 1}}},
      {{"--connect", "example.net:6000", "--character", "Tester"},
       {.connect = true, .host = "example.net", .port = 6000, .character = true}},
      {{"--create", "--connect", "h:6000", "--vocation", "ranger", "--character", "Tester"},
       {.connect = true, .host = "h", .port = 6000, .character = true, .create = true, .vocation = 4}},
      {{"--connect", "[::1]:5020"}, {.connect = true, .host = "::1", .port = 5020}},
      {{"--connect", "[::1]"}, {.connect = true, .host = "::1"}},
      {{"--connect", "h:65535", "--room", "4294967295", "--n", "0"},
       {.connect = true, .host = "h", .port = 65535, .count = 0}},
      {{"--character", "Tester"}, {.character = true}},
      {{"--emulate-x", "3", "--predict", "0"}, {.predict = false}},
      // An unknown option before another has no value to take with it; a word no option owns is passed over.
      {{"--emulate-x", "--n", "5"}, {.count = 5}},
      {{"pile", "--n", "5", "--zoom", "40"}, {.count = 5, .zoom = 40.0f}},
      {{"--predict", "7"}, {}},
      {{"--predict", "0", "--predict", "1", "--touch", "1", "--touch", "0"}, {}},
  };
  for (const Case& c : cases) {
    kestu_client_options o;
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    // -1 means every case here is accepted and the program would go on.
    ASSERT_EQ(read(c.args, &o), -1) << label;
    EXPECT_EQ(o.connect, c.want.connect) << label;
    // Host and port are only compared when connecting, since the reader may leave them unset
    // otherwise.
    if (c.want.connect) {
      EXPECT_EQ(o.host, c.want.host) << label;
      EXPECT_EQ(o.port, c.want.port) << label;
    }
    EXPECT_EQ(o.has_character, c.want.character) << label;
    EXPECT_EQ(o.create, c.want.create) << label;
    EXPECT_EQ(o.vocation, c.want.vocation) << label;
    EXPECT_EQ(o.scene, c.want.scene) << label;
    EXPECT_EQ(o.count, c.want.count) << label;
    EXPECT_EQ(o.zoom, c.want.zoom) << label;
    EXPECT_EQ(o.predict, c.want.predict) << label;
    EXPECT_EQ(o.emulate, c.want.emulate) << label;
    const kestu_impairment& i = o.impairment;
    const kestu_impairment& w = c.want.impairment;
    // Packing every impairment field into one vector reports all of them together when any one
    // differs.
    EXPECT_EQ(std::vector<int64_t>({i.latency_ms, i.jitter_ms, i.loss_permille, i.blackout_every_ms, i.blackout_len_ms,
                                    static_cast<int64_t>(i.seed)}),
              std::vector<int64_t>({w.latency_ms, w.jitter_ms, w.loss_permille, w.blackout_every_ms, w.blackout_len_ms,
                                    static_cast<int64_t>(w.seed)}))
        << label;
  }
}

TEST(OptionsTest, TextsForTheServerAndTheDevice) {
  kestu_client_options o;
  std::string out;
  ASSERT_EQ(read({"--connect", "[::1]:6000", "--seed", "18446744073709551615"}, &o, &out), -1);
  EXPECT_EQ(out, std::string(kestu_version_full()) + "  client\n");
  // The server text drops the IPv6 brackets: [::1]:6000 becomes ::1:6000.
  EXPECT_EQ(o.server_text, "::1:6000");
  EXPECT_EQ(o.device, "windows sdl client 0.2.0 build 458");
  // The seed takes the full unsigned 64-bit range.
  EXPECT_EQ(o.seed, 18446744073709551615ull);
}

// A value the client would have to guess at ends it before SDL, a socket or
// a window is opened: port 0, a room cut to 32 bits, a scene it cannot make,
// an option that took the next option for its value.
TEST(OptionsTest, BadValuesEndTheProgramNamingTheOption) {
  struct Case {
    Args args;
    std::string err;
  };
  // Port text must be a whole number from 1 to 65535. Letters, 99999, 0 and an empty port after
  // the bracket all give the same message.
  const Case cases[] = {
      {{"--connect", "127.0.0.1:abc"}, "--connect 127.0.0.1:abc: the port must be a number from 1 to 65535\n"},
      {{"--connect", "127.0.0.1:99999"}, "--connect 127.0.0.1:99999: the port must be a number from 1 to 65535\n"},
      {{"--connect", "h:0"}, "--connect h:0: the port must be a number from 1 to 65535\n"},
      {{"--connect", "[::1]:"}, "--connect [::1]:: the port must be a number from 1 to 65535\n"},
      // Read as the load bot reads its gateway: an unclosed bracket is no host "[:" on port 1.
      {{"--connect", "[::1"}, "--connect [::1: an IPv6 address needs its closing bracket, as in [::1]:5019\n"},
      {{"--room", "abc"}, "--room abc: not a number from 0 to 4294967295\n"},
      {{"--room", "-1"}, "--room -1: not a number from 0 to 4294967295\n"},
      {{"--room", "4294967296"}, "--room 4294967296: not a number from 0 to 4294967295\n"},
      {{"--n", "abc"}, "--n abc: not a number from 0 to 1920 (the largest pile)\n"},
      {{"--n", "-5"}, "--n -5: not a number from 0 to 1920 (the largest pile)\n"},
      {{"--n", "50 "}, "--n 50 : not a number from 0 to 1920 (the largest pile)\n"},
      // The scene's largest, whichever side of "--n" the scene is named.
      {{"--n", "62", "--scene", "pyramid"}, "--n 62: not a number from 0 to 61 (the largest pyramid)\n"},
      {{"--scene", "mixed", "--n", "1871"}, "--n 1871: not a number from 0 to 1870 (the largest mixed)\n"},
      {{"--seed", "-1"}, "--seed -1: not a number from 0 to 18446744073709551615\n"},
      {{"--seed", "18446744073709551616"},
       "--seed 18446744073709551616: not a number from 0 to 18446744073709551615\n"},
      {{"--seed", ""}, "--seed : not a number from 0 to 18446744073709551615\n"},
      {{"--n", "2147483648"}, "--n 2147483648: not a number from 0 to 1920 (the largest pile)\n"},
      {{"--n", ""}, "--n : not a number from 0 to 1920 (the largest pile)\n"},
      {{"--zoom", "abc"}, "--zoom abc: not a number from 0 to 10000\n"},
      {{"--zoom", "3x"}, "--zoom 3x: not a number from 0 to 10000\n"},
      {{"--zoom", "-1"}, "--zoom -1: not a number from 0 to 10000\n"},
      {{"--zoom", "10000.5"}, "--zoom 10000.5: not a number from 0 to 10000\n"},
      {{"--touch", "yes"}, "--touch yes: not a number from -2147483648 to 2147483647\n"},
      {{"--touch", "2147483648"}, "--touch 2147483648: not a number from -2147483648 to 2147483647\n"},
      {{"--predict", "-2147483649"}, "--predict -2147483649: not a number from -2147483648 to 2147483647\n"},
      {{"--predict", "on"}, "--predict on: not a number from -2147483648 to 2147483647\n"},
      {{"--emulate", "200:x:100"}, "--emulate 200:x:100: not a number from 0 to 2147483647\n"},
      {{"--emulate", "200:50:100x"}, "--emulate 200:50:100x: not a number from 0 to 2147483647\n"},
      // Asked for, an impairment is never left off: too few numbers are refused as too many are.
      {{"--emulate", "50:10"}, "--emulate 50:10: needs 3 to 5 numbers, L:J:LOSS[:EVERY:LEN]; 2 given\n"},
      {{"--emulate", "1:2:3:4:5:6"}, "--emulate 1:2:3:4:5:6: needs 3 to 5 numbers, L:J:LOSS[:EVERY:LEN]; 6 given\n"},
      {{"--emulate", "-1:0:0"}, "--emulate -1:0:0: not a number from 0 to 2147483647\n"},
      {{"--emulate", ""}, "--emulate : not a number from 0 to 2147483647\n"},
      {{"--emulate", "0:0:0:100:100"},
       "--emulate 0:0:0:100:100: a blackout of 100 ms every 100 ms leaves no time open: its length must be below its "
       "period\n"},
      // Read strictly as pairs: a bad value is caught wherever it stands, and
      // the unknown option before it is still skipped with its value.
      {{"--emulate-x", "3", "--n", "2x", "--n", "5"}, "--n 2x: not a number from 0 to 1920 (the largest pile)\n"},
      {{"--scene", "bogus"}, "--scene bogus: not a scene (pyramid, pile, mixed, tumbler)\n"},
      {{"--scene", "pyramidxxxxxxxxxxxx"},
       "--scene pyramidxxxxxxxxxxxx: not a scene (pyramid, pile, mixed, tumbler)\n"},
      {{"--development-key", "too short"},
       "--development-key too short: 9 characters, not 54 printable ASCII characters\n"},
      // A known option without its value: at the end, before another option, or empty where a text names something.
      {{"--shot"}, "--shot: needs a value\n"},
      {{"--shot", "--n", "5"}, "--shot: needs a value\n"},
      {{"--scene", "mixed", "--connect"}, "--connect: needs a value\n"},
      {{"--n", "--zoom", "3"}, "--n: needs a value\n"},
      {{"--character", ""}, "--character: needs a value\n"},
      {{"--connect", "", "--character", "Tester"}, "--connect: needs a value\n"},
  };
  for (const Case& c : cases) {
    kestu_client_options o;
    std::string err;
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    // Every refusal returns 2 and writes the program name, the message, then the usage text to
    // stderr.
    EXPECT_EQ(read(c.args, &o, nullptr, &err), 2) << label;
    EXPECT_EQ(err, "kestu_client: " + c.err + kestu_client_usage) << label;
  }
}

// A setting is reported where it was written, by file and line, not as an
// option the user never typed, and without the command line's usage.
TEST(OptionsTest, ABadSettingNamesItsFileAndLine) {
  // origins runs parallel to argv, including the program name at index 0. A default origin marks a
  // command-line argument. An origin with value false marks a setting's key and one with value
  // true marks its value.
  const kestu_arg_origin key = {"bad.conf:3: n =", false}, value = {"bad.conf:3: n =", true};
  struct Case {
    Args args;
    std::vector<kestu_arg_origin> origins;
    std::string err;
  };
  const Case cases[] = {
      {{"--n", "62", "--scene", "pyramid"},
       {{}, key, value, {}, {}},
       "kestu_client: bad.conf:3: n = 62: not a number from 0 to 61 (the largest pyramid)\n"},
      {{"--connect", "h:0"},
       {{}, {"k.conf:1: connect =", false}, {"k.conf:1: connect =", true}},
       "kestu_client: k.conf:1: connect = h:0: the port must be a number from 1 to 65535\n"},
      {{"--shot", ""},
       {{}, {"k.conf:2: shot =", false}, {"k.conf:2: shot =", true}},
       "kestu_client: k.conf:2: shot =: needs a value\n"},
      {{"--development-key", "short"},
       {{}, {"k.conf:3: development_key =", false}, {"k.conf:3: development_key =", true}},
       "kestu_client: k.conf:3: development_key = short: 5 characters, not 54 printable ASCII characters\n"},
      {{"--vocation", "bard"},
       {{}, {"k.conf:4: vocation =", false}, {"k.conf:4: vocation =", true}},
       "kestu_client: k.conf:4: vocation = bard: not a vocation (none, berserker, magician, fighter, ranger)\n"},
      {{"--emulate", "0:0:0:50:60"},
       {{}, {"k.conf:5: emulate =", false}, {"k.conf:5: emulate =", true}},
       "kestu_client: k.conf:5: emulate = 0:0:0:50:60: a blackout of 60 ms every 50 ms leaves no time open: its length "
       "must be below its period\n"},
      // The command line's own value after it is named as typed.
      {{"--n", "5", "--n", "x"},
       {{}, key, value, {}, {}},
       "kestu_client: --n x: not a number from 0 to 1920 (the largest pile)\n" + std::string(kestu_client_usage)},
  };
  for (const Case& c : cases) {
    kestu_client_options o;
    std::string err;
    EXPECT_EQ(read(c.args, &o, nullptr, &err, &c.origins), 2) << c.args[0];
    EXPECT_EQ(err, c.err);
  }
  // A setting's value is its own even when it looks like an option.
  kestu_client_options o;
  // The value origin tells the reader "--odd.bmp" is shot's value, not an option, so it is taken
  // as the path.
  const std::vector<kestu_arg_origin> shot = {{}, {"k.conf:1: shot =", false}, {"k.conf:1: shot =", true}};
  ASSERT_EQ(read({"--shot", "--odd.bmp"}, &o, nullptr, nullptr, &shot), -1);
  EXPECT_EQ(o.shot_path, "--odd.bmp");
}

TEST(OptionsTest, TheHelpListsEveryOption) {
  const std::string help = kestu_client_help;
  for (const char* option : {"--scene", "--n", "--seed", "--connect", "--character", "--create", "--vocation", "--room",
                             "--development-key", "--emulate", "--zoom", "--touch", "--predict", "--panel", "--menu",
                             "--shot", "--config", "--help", "--version"}) {
    // Each option must begin a line of help after two spaces. Offset at + 3 skips "\n  ", and the
    // option must then end at a space or a comma, so "--n" does not match inside a longer name.
    const size_t at = help.find(std::string("\n  ") + option);
    ASSERT_NE(at, std::string::npos) << option;
    const char after = help[at + 3 + std::char_traits<char>::length(option)];
    EXPECT_TRUE(after == ' ' || after == ',') << option;
  }
}

TEST(OptionsTest, VersionAndUnknownVocationEndTheProgram) {
  kestu_client_options o;
  std::string out;
  std::string err;
  // --version ends reading with status 0 and prints the version, even though --zoom before it was
  // given no value of its own.
  EXPECT_EQ(read({"--zoom", "--version"}, &o, &out, &err), 0);
  EXPECT_EQ(out, std::string(kestu_version_full()) + "\n");
  // Only the last --vocation word is judged, so the error names bard and never wizard.
  EXPECT_EQ(read({"--vocation", "wizard", "--vocation", "bard"}, &o, &out, &err), 2);
  EXPECT_EQ(err, "kestu_client: --vocation bard: not a vocation (none, berserker, magician, fighter, ranger)\n" +
                     std::string(kestu_client_usage));
}

}  // namespace
