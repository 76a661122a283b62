// The load bot's command line and scenario files, and the bot behaviour every
// client shares.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/foundation/version.h"
#include "net/keys.h"
#include "tools/loadbot/loadbot.h"

namespace {

using loadbot::Scenario;

// Result of one parse: the status read_command_line returned, and everything it wrote to its
// output and error streams, captured as text so that tests can compare them whole.
struct Outcome {
  int status;
  std::string out, err;
};

// Rewinds first, because the parser leaves the file position at the end of what it wrote, then
// reads in 4096-byte chunks until fread returns 0. The file is closed here, so the caller must not
// use f afterwards.
std::string Slurp(FILE* f) {
  std::string s;
  rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) s.append(buffer, n);
  fclose(f);
  return s;
}

// Runs the parser the way main would, with temporary files standing in for standard output and
// error. Status values the tests rely on: -1 means parsed and ready to run, 0 means help or
// version was printed, 1 means a file could not be read, and 2 means a usage error.
Outcome Read(std::vector<std::string> args, Scenario* s) {
  // The parser skips argv[0], so a program name is put in front of the options.
  args.insert(args.begin(), "kestu_loadbot");
  std::vector<char*> argv;
  // The argv pointers point into the strings in args. args stays alive until the parser returns,
  // so the pointers are valid for the whole call.
  for (std::string& a : args) argv.push_back(a.data());
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  int status = loadbot::read_command_line(int(argv.size()), argv.data(), s, out, err);
  return Outcome{status, Slurp(out), Slurp(err)};
}

// Named after the process: other test runs may share the temporary folder.
std::string WriteFile(const std::string& name, const std::string& text) {
  // gtest's TempDir ends in a separator, so the file lands inside that folder with the process id
  // in front of the name.
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  // The temporary stream is flushed and closed at the end of this statement, so the whole text is
  // on disk before the parser opens the file.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Each case gives the exact status and the exact error text. Every usage error ends with the short
// usage. A file that cannot be read does not, and it exits with 1 instead of 2.
TEST(LoadbotOptions, UsageErrorsAndTheirTexts) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // kUsage is copied into a std::string so that the error prefixes can be joined to it with +.
  const std::string usage = loadbot::kUsage;
  // An empty --rooms, or an empty entry between commas, is refused the same way as a non-number.
  // Ranges are stated in full, such as 0 to 4294967295 for room ids.
  const std::vector<Case> cases = {
      {{}, 2, usage},
      {{"--clients", "5"}, 2, "kestu_loadbot: --gateway: missing: the gateway's address\n" + usage},
      {{"--gateway", "h", "--bogus"}, 2, "kestu_loadbot: --bogus: unknown option\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--rooms", "3,5,x"},
       2,
       "kestu_loadbot: --rooms 3,5,x: not a number from 0 to 4294967295\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--rooms", ""},
       2,
       "kestu_loadbot: --rooms : not a number from 0 to 4294967295\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--rooms", "3,,5"},
       2,
       "kestu_loadbot: --rooms 3,,5: not a number from 0 to 4294967295\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--churn", "5"},
       2,
       "kestu_loadbot: --churn 5: needs two numbers, EVERY:N\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--emulate", "30:10"},
       2,
       "kestu_loadbot: --emulate 30:10: needs 3 to 5 numbers, L:J:LOSS[:EVERY:LEN]; 2 given\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--emulate", "30"},
       2,
       "kestu_loadbot: --emulate 30: needs 3 to 5 numbers, L:J:LOSS[:EVERY:LEN]; 1 given\n" + usage},
      {{"--gateway", "h"},
       2,
       "kestu_loadbot: --clients: missing: how many thin clients (or --sim, or a scenario)\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--server-key", "abc"},
       2,
       "kestu_loadbot: --server-key abc: not 64 hex digits, a public key\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--name-prefix", "9lives"},
       2,
       "kestu_loadbot: --name-prefix 9lives: not the start of a character name (a letter, then letters, digits, _ or "
       "-)\n" +
           usage},
      {{"--gateway", "h", "--sim", "61"},
       2,
       "kestu_loadbot: --sim 61: at most 60 simulating clients per process (the physics engine's world table); run "
       "more load bots, each with its own --seed or --name-prefix\n" +
           usage},
      // A file that cannot be read is said as every program says it.
      {{"--gateway", "h", "--clients", "1", "--scenario", "/nonexistent/s.json"},
       1,
       "kestu_loadbot: cannot read /nonexistent/s.json: No such file or directory\n"},
      // A directory opens on Linux but cannot be read: not malformed JSON.
      {{"--gateway", "h", "--clients", "1", "--scenario", "/tmp"},
       1,
       "kestu_loadbot: cannot read /tmp: Is a directory\n"},
      // A run asking for no client at all puts no load and could not fail.
      {{"--gateway", "h", "--clients", "0"},
       2,
       "kestu_loadbot: --clients 0: no client in any phase: a run needs --clients or --sim above 0\n" + usage},
      {{"--gateway", "h", "--sim", "0"},
       2,
       "kestu_loadbot: --sim 0: no client in any phase: a run needs --clients or --sim above 0\n" + usage},
      {{"--gateway", "h", "--clients", "0", "--sim", "0"},
       2,
       "kestu_loadbot: --clients 0 --sim 0: no client in any phase: a run needs --clients or --sim above 0\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--device", ""},
       2,
       "kestu_loadbot: --device : empty: every client's device text starts with the name\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--report", ""},
       2,
       "kestu_loadbot: --report : empty: no file named to append the report to\n" + usage},
      // An option never takes the next option as its value.
      {{"--gateway", "--duration", "1"}, 2, "kestu_loadbot: --gateway: needs a value\n" + usage},
      {{"--gateway", "h", "--clients", "1", "--report"}, 2, "kestu_loadbot: --report: needs a value\n" + usage},
      {{"--gateway", "h", "--scenario", "--clients", "1"}, 2, "kestu_loadbot: --scenario: needs a value\n" + usage},
      {{"--gateway", "[::1", "--clients", "1"},
       2,
       "kestu_loadbot: --gateway [::1: an IPv6 address needs its closing bracket, as in [::1]:5019\n" + usage},
      {{"--gateway", "[::1]5019", "--clients", "1"},
       2,
       "kestu_loadbot: --gateway [::1]5019: only :PORT may follow the closing bracket\n" + usage},
      {{"--gateway", ":5019", "--clients", "1"}, 2, "kestu_loadbot: --gateway :5019: names no host\n" + usage},
      // The text is shown, and its length, in the words of every program that takes it.
      {{"--gateway", "h", "--clients", "1", "--development-key", "too short"},
       2,
       "kestu_loadbot: --development-key too short: 9 characters, not 54 printable ASCII characters\n" + usage},
  };
  // Each case starts from a fresh Scenario, so no value carries over from an earlier case.
  for (const Case& c : cases) {
    Scenario s;
    Outcome o = Read(c.args, &s);
    // Only status and standard error are checked; what the parser writes to standard output on an
    // error is not compared here.
    EXPECT_EQ(o.status, c.status) << c.args.back();
    EXPECT_EQ(o.err, c.err) << c.args.back();
  }
}

// A number that is not whole or not in its range stops the run before it
// starts: nothing is taken as 0 or cut to 16 bits.
TEST(LoadbotOptions, BadNumbersAreUsageErrorsNamingTheRange) {
  // option and value are joined with a space in the expected text, and says is the tail that names
  // the rule broken.
  struct Case {
    std::string option, value, says;
  };
  // count is the message for every 31-bit count and time. The port, seed, sim, idle and room
  // ranges each have their own wording.
  const std::string count = ": not a number from 0 to 2147483647\n";
  const std::string port = ": the port must be a number from 1 to 65535\n";
  // Values are refused when they are padded, signed, in hex, carry a suffix or are empty. A port
  // of 0 or 65536, a wander pair with MIN above MAX, and a blackout as long as its period are
  // refused too.
  const std::vector<Case> cases = {
      {"--gateway", "127.0.0.1:99999", port},
      {"--gateway", "127.0.0.1:abc", port},
      {"--gateway", "127.0.0.1:0", port},
      {"--gateway", "127.0.0.1:", port},
      {"--gateway", "[::1]:65536", port},
      {"--clients", "abc", count},
      {"--clients", "-5", count},
      {"--clients", "12x", count},
      {"--clients", "2147483648", count},
      {"--clients", "", count},
      {"--sim", "1.5", ": not a number from 0 to 60\n"},
      {"--duration", "-1", count},
      {"--duration", " 3", count},
      {"--seed", "-1", ": not a number from 0 to 18446744073709551615\n"},
      {"--seed", "18446744073709551616", ": not a number from 0 to 18446744073709551615\n"},
      {"--seed", "0x10", ": not a number from 0 to 18446744073709551615\n"},
      {"--churn", "5:-1", count},
      {"--churn", "5:3x", count},
      {"--churn", "x:3", count},
      {"--wander", "-5:1", count},
      {"--wander", "-1", count},
      {"--wander", "5:", count},
      {"--wander", "99999999999", count},
      {"--wander", "1:2:3", count},
      {"--wander", "5:2", ": MIN is above MAX\n"},
      {"--churn", "abc", count},
      {"--churn", "1:2:3", count},
      {"--ramp", "abc", count},
      {"--ramp", "-1", count},
      {"--ramp", "2147483648", count},
      {"--report-every", "-1", count},
      {"--report-every", "10s", count},
      {"--report-every", "2147483648", count},
      {"--idle", "abc", ": not a number from 0 to 1\n"},
      {"--idle", "1.5", ": not a number from 0 to 1\n"},
      {"--idle", "-0.1", ": not a number from 0 to 1\n"},
      {"--idle", "", ": not a number from 0 to 1\n"},
      {"--emulate", "200:x:100", count},
      {"--emulate", "200:50:100x", count},
      {"--emulate", "1:2:3:4:5:6", ": needs 3 to 5 numbers, L:J:LOSS[:EVERY:LEN]; 6 given\n"},
      {"--emulate", "2147483648:0:0", count},
      {"--emulate", "1:2:1001", ": loss 1001: not a number from 0 to 1000\n"},
      {"--emulate", "0:0:0:100:100",
       ": a blackout of 100 ms every 100 ms leaves no time open: its length must be below its period\n"},
      {"--emulate", "", count},
      {"--rooms", "-1", ": not a number from 0 to 4294967295\n"},
      {"--rooms", "4294967296", ": not a number from 0 to 4294967295\n"},
      {"--rooms", " 3", ": not a number from 0 to 4294967295\n"},
      {"--rooms", "sprad", ": not a number from 0 to 4294967295\n"},
  };
  for (const Case& c : cases) {
    Scenario s;
    // --gateway and --clients are given so that the only error left is the one under test.
    Outcome o = Read({"--gateway", "h", "--clients", "1", c.option, c.value}, &s);
    EXPECT_EQ(o.status, 2) << c.option << " " << c.value;
    EXPECT_EQ(o.err, "kestu_loadbot: " + c.option + " " + c.value + c.says + loadbot::kUsage)
        << c.option << " " << c.value;
  }
  // The largest values of each range are taken whole.
  Scenario s;
  // Each option is set to its largest accepted value at the same time. A status of -1 shows that
  // none of them was refused. The last value of --emulate is a blackout length of 2147483647 with
  // a period of 0.
  ASSERT_EQ(Read({"--gateway",      "h:65535",
                  "--clients",      "2147483647",
                  "--seed",         "18446744073709551615",
                  "--churn",        "0:2147483647",
                  "--duration",     "+0",
                  "--ramp",         "2147483647",
                  "--report-every", "2147483647",
                  "--idle",         "1",
                  "--rooms",        "0,4294967295",
                  "--emulate",      "2147483647:0:1000:0:2147483647"},
                 &s)
                .status,
            -1);
  // The fields below hold the exact maxima, so none of them was narrowed. The seed keeps all 64
  // bits.
  EXPECT_EQ(s.port, 65535);
  EXPECT_EQ(s.phases[0].clients, 2147483647);
  EXPECT_EQ(s.seed, 18446744073709551615ull);
  EXPECT_EQ(s.churn_count, 2147483647);
  EXPECT_EQ(s.ramp, 2147483647);
  EXPECT_EQ(s.report_every, 2147483647);
  EXPECT_EQ(s.idle_fraction, 1.0f);
  ASSERT_EQ(s.room_id_count, 2);
  EXPECT_EQ(s.room_ids[1], 4294967295u);
  EXPECT_EQ(s.impairment.latency_ms, 2147483647);
  EXPECT_EQ(s.impairment.blackout_len_ms, 2147483647);
  // And the lowest; a ramp of 0 means the default.
  Scenario low;
  // --clients 0 is accepted here because --sim 1 still gives the run a client. A leading + on
  // --duration in the maxima test is accepted, while a leading space is not.
  ASSERT_EQ(Read({"--gateway", "h:1", "--clients", "0", "--sim", "1", "--ramp", "0", "--report-every", "0", "--idle",
                  "0", "--rooms", "0", "--seed", "0"},
                 &low)
                .status,
            -1);
  EXPECT_EQ(low.port, 1);
  // A ramp of 0 stands for the default, and the test expects the default to be 25.
  EXPECT_EQ(low.ramp, 25);
  EXPECT_EQ(low.report_every, 0);
  EXPECT_EQ(low.idle_fraction, 0.0f);
  EXPECT_EQ(low.seed, 0u);

  // A scenario's gateway is read by the same rule.
  std::string gateway = WriteFile("lb_gateway.json", R"({"gateway": "g:70000"})");
  Scenario v;
  Outcome o = Read({"--scenario", gateway, "--clients", "1"}, &v);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "kestu_loadbot: " + gateway + ": gateway \"g:70000\": the port must be a number from 1 to 65535\n" +
                       loadbot::kUsage);
  std::remove(gateway.c_str());
}

// The report goes where it was asked to or nowhere: a path its field cannot
// hold is refused, from the command line and from a scenario.
TEST(LoadbotOptions, AReportPathIsNeverCut) {
  // 5 bytes of "/tmp/" plus 506 gives 511 bytes, the longest path accepted. One byte more, 512, is
  // refused with "longer than 511 bytes".
  const std::string longest = "/tmp/" + std::string(506, 'r');
  Scenario s;
  ASSERT_EQ(Read({"--gateway", "h", "--clients", "1", "--report", longest}, &s).status, -1);
  EXPECT_EQ(s.report_path, longest);

  const std::string longer = longest + "x";
  Scenario t;
  Outcome o = Read({"--gateway", "h", "--clients", "1", "--report", longer}, &t);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "kestu_loadbot: --report " + longer + ": the path is longer than 511 bytes\n" + loadbot::kUsage);

  // The same path set through the scenario's report key meets the same limit. The error names the
  // file, the key and the quoted value.
  std::string path = WriteFile("lb_report.json", "{\"report\": \"" + longer + "\"}");
  Scenario u;
  o = Read({"--scenario", path, "--gateway", "h", "--clients", "1"}, &u);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "kestu_loadbot: " + path + ": report \"" + longer + "\": the path is longer than 511 bytes\n" +
                       loadbot::kUsage);

  std::remove(path.c_str());
}

// The full usage goes to standard output with status 0 before a scenario
// file is opened; the usage after a usage error stays on standard error.
TEST(LoadbotOptions, HelpListsEveryOptionAndEndsWith0) {
  // The third argument list names a file that does not exist and gives a bad --clients. Help still
  // wins with status 0 and empty standard error, so -h is acted on before either is checked.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"--scenario", "/nonexistent/s.json", "--clients", "x", "-h"}}) {
    Scenario s;
    Outcome o = Read(args, &s);
    EXPECT_EQ(o.status, 0) << args.back();
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, loadbot::kHelp);
  }
  const std::string help = loadbot::kHelp;
  for (const char* option :
       {"--scenario",     "--gateway", "--clients", "--sim",         "--duration",   "--ramp",
        "--rooms",        "--wander",  "--churn",   "--idle",        "--emulate",    "--report",
        "--report-every", "--device",  "--seed",    "--name-prefix", "--server-key", "--development-key",
        "--quiet",        "--help",    "--version"}) {
    // Each option must start an indented line of the help, meaning a newline followed by two
    // spaces.
    const size_t at = help.find(std::string("\n  ") + option);
    ASSERT_NE(at, std::string::npos) << option;
    // The 3 skips the newline and the two spaces. The character right after the name must then end
    // it, so "--report" is not found only as the start of "--report-every".
    const char after = help[at + 3 + std::char_traits<char>::length(option)];
    EXPECT_TRUE(after == ' ' || after == ',' || after == '\n') << option;
  }
}

// The usage after an error names the option the error is about, whichever
// it is: every option that can be wrong.
TEST(LoadbotOptions, ShortUsageListsEveryOptionAnErrorCanBeAbout) {
  const std::string usage = loadbot::kUsage;
  // --help and --version are not in this list: they cannot be the subject of an error.
  for (const char* option : {"--scenario", "--gateway", "--clients", "--sim", "--duration", "--ramp", "--rooms",
                             "--wander", "--churn", "--idle", "--emulate", "--report", "--report-every", "--device",
                             "--seed", "--name-prefix", "--server-key", "--development-key", "--quiet"}) {
    const std::string o = option;
    // An option counts as listed if it appears in the usage as "[--x ", "[--x]" or " --x ", with a
    // space or bracket on each side so that a longer option name does not match.
    const bool listed = usage.find("[" + o + " ") != std::string::npos ||
                        usage.find("[" + o + "]") != std::string::npos ||
                        usage.find(" " + o + " ") != std::string::npos;
    EXPECT_TRUE(listed) << option;
  }
}

TEST(LoadbotOptions, VersionWinsEvenAfterAnUnknownOption) {
  Scenario s;
  // --version given after an unknown option still prints only the full version and a newline to
  // standard output, with status 0.
  Outcome o = Read({"--bogus", "--version"}, &s);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, std::string(kestu_version_full()) + "\n");
  EXPECT_EQ(o.err, "");
}

TEST(LoadbotOptions, ValuesAndDefaults) {
  Scenario s;
  // The brackets around ::1 let its colons stand apart from the port 6000. --sim with no --clients
  // leaves a single phase with 0 thin clients and no time limit.
  ASSERT_EQ(Read({"--gateway", "[::1]:6000", "--sim", "10", "--wander", "20:50", "--rooms", "1,2", "--name-prefix",
                  "abcdefghijkl", "--ramp", "0", "--emulate", "30:10:20"},
                 &s)
                .status,
            -1);
  EXPECT_STREQ(s.host, "::1");
  EXPECT_EQ(s.port, 6000);
  ASSERT_EQ(s.phase_count, 1);
  EXPECT_EQ(s.phases[0].clients, 0);
  EXPECT_EQ(s.phases[0].sim, 10);
  EXPECT_EQ(s.phases[0].seconds, 0);
  EXPECT_EQ(s.wander_min, 20);
  EXPECT_EQ(s.wander_max, 50);
  EXPECT_EQ(s.rooms_mode, loadbot::kList);
  EXPECT_EQ(s.room_id_count, 2);
  // The twelve-character prefix is kept as its first ten characters.
  EXPECT_STREQ(s.name_prefix, "abcdefghij");
  // --ramp 0 is again taken as the default of 25.
  EXPECT_EQ(s.ramp, 25);
  EXPECT_TRUE(s.emulate);
  // Three --emulate numbers set latency, jitter and loss, and leave the blackout period at 0.
  EXPECT_EQ(s.impairment.loss_permille, 20);
  EXPECT_EQ(s.impairment.blackout_every_ms, 0);

  Scenario t;
  // With no port, the gateway gets 5019. With no --name-prefix, the expected prefix here is "lb"
  // followed by the last eight digits of the seed 123456789012.
  ASSERT_EQ(Read({"--gateway", "example.org", "--clients", "3", "--wander", "30", "--seed", "123456789012"}, &t).status,
            -1);
  EXPECT_STREQ(t.host, "example.org");
  EXPECT_EQ(t.port, 5019);
  EXPECT_EQ(t.wander_min, 30);
  EXPECT_EQ(t.wander_max, 30);
  EXPECT_STREQ(t.name_prefix, "lb56789012");

  char host[256];
  uint16_t port;
  // Without brackets, "::1" is split at its last colon: the host is ":" and the port is 1.
  loadbot::parse_gateway("::1", host, sizeof(host), &port);
  EXPECT_STREQ(host, ":");
  EXPECT_EQ(port, 1);
}

// Each list holds its most and drops what lies beyond; the most simulating
// clients are taken.
TEST(LoadbotOptions, ListsAndCountsAtTheirLimits) {
  // 33 phases and 65 room ids are written, one more of each than is kept. The phase clients and
  // the room ids count up from 1, so the last kept entry shows which ones survived.
  std::string phases, rooms;
  for (int i = 1; i <= 33; ++i) phases += (i > 1 ? "," : "") + ("{\"clients\":" + std::to_string(i) + "}");
  for (int i = 1; i <= 65; ++i) rooms += (i > 1 ? "," : "") + std::to_string(i);
  std::string path = WriteFile("lb_limits.json", "{\"phases\":[" + phases + "],\"rooms\":[" + rooms + "]}");
  Scenario s;
  ASSERT_EQ(Read({"--gateway", "h", "--scenario", path}, &s).status, -1);
  // The first 32 phases are kept and the 33rd is dropped. In the same way, 64 room ids are kept.
  ASSERT_EQ(s.phase_count, 32);
  EXPECT_EQ(s.phases[31].clients, 32);
  ASSERT_EQ(s.room_id_count, 64);
  EXPECT_EQ(s.room_ids[63], 64u);
  std::remove(path.c_str());

  Scenario most;
  // 60 is the most simulating clients --sim accepts.
  ASSERT_EQ(Read({"--gateway", "h", "--sim", "60"}, &most).status, -1);
  EXPECT_EQ(most.phases[0].sim, 60);

  // A scenario's phases asking for more are refused by name, unless "--sim"
  // brings them down.
  std::string many = WriteFile("lb_many.json", R"({"phases":[{"sim":10},{"sim":61},{"sim":20}]})");
  Scenario refused;
  Outcome o = Read({"--gateway", "h", "--scenario", many}, &refused);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "kestu_loadbot: " + many +
                       ": phases[1].sim 61: at most 60 simulating clients per process (the physics engine's world "
                       "table); run more load bots, each with its own --seed or --name-prefix\n" +
                       loadbot::kUsage);
  Scenario rescaled;
  // With --sim 30, the largest sim phase, 61, is rescaled to 30 and the scenario is accepted. The
  // error for 61 is therefore only raised when no --sim brings the phases down.
  ASSERT_EQ(Read({"--gateway", "h", "--scenario", many, "--sim", "30"}, &rescaled).status, -1);
  EXPECT_EQ(rescaled.phases[1].sim, 30);
  std::remove(many.c_str());
}

TEST(LoadbotOptions, ScenarioFileAndRescaling) {
  // Three phases with 100, 400 and 200 thin clients. The hold range spans every 31-bit value.
  std::string path =
      WriteFile("lb_scenario.json", R"({"name":"three","gateway":"g:7","phases":[{"clients":100,"sim":2,"seconds":5},)"
                                    R"({"clients":400,"sim":4},{"clients":200,"seconds":9}],"wander_s":[5,10],)"
                                    R"("churn":{"every_s":10,"clients":5},"input":{"hold_ticks":[0,2147483647]},)"
                                    R"("rooms":[4,6],"quiet":true})");
  Scenario s;
  // --clients 1000 scales the largest phase, 400, up to 1000, a factor of 2.5. 100 becomes 250 and
  // 200 becomes 500.
  ASSERT_EQ(Read({"--scenario", path, "--clients", "1000"}, &s).status, -1);
  EXPECT_STREQ(s.name, "three");
  // The port 7 comes from the file's gateway "g:7", since no --gateway was given.
  EXPECT_EQ(s.port, 7);
  ASSERT_EQ(s.phase_count, 3);
  EXPECT_EQ(s.phases[0].clients, 250);
  EXPECT_EQ(s.phases[1].clients, 1000);
  EXPECT_EQ(s.phases[2].clients, 500);
  EXPECT_EQ(s.phases[1].sim, 4);  // no "--sim": left alone
  EXPECT_EQ(s.phases[2].seconds, 9);
  EXPECT_EQ(s.wander_max, 10);
  EXPECT_EQ(s.churn_count, 5);
  EXPECT_EQ(s.room_id_count, 2);
  EXPECT_EQ(s.room_ids[1], 6u);
  EXPECT_TRUE(s.quiet);
  // The widest hold range still draws (64-bit span).
  loadbot::BotState bot;
  // bot_init and bot_step are run with the hold range [0, 2147483647]. The test passes if drawing
  // from that full span completes.
  loadbot::bot_init(s, &bot, 1, 1);
  uint8_t buttons;
  int8_t stick;
  loadbot::bot_step(s, &bot, 2, &buttons, &stick);

  // The phases rescaled to nothing ask for no client: named by the options that did it.
  Scenario none;
  // Both counts are rescaled to 0, so no phase has a client. The error names the two options, not
  // the file.
  Outcome o = Read({"--scenario", path, "--clients", "0", "--sim", "0"}, &none);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "kestu_loadbot: --clients 0 --sim 0: no client in any phase: a run needs --clients or --sim above 0\n" +
                std::string(loadbot::kUsage));

  // A file is read whole up to 64 KiB, and refused past it, never read as its
  // start: neither a valid start followed by what is not JSON nor a valid
  // text that is only long.
  const std::string start = "{\"clients\":1,\"name\":\"";
  // The name's padding is chosen so that the file is exactly 65536 bytes and is accepted. big has
  // one more byte, 65537, and is refused.
  const std::string fits = WriteFile("lb_fits.json", start + std::string(65536 - start.size() - 2, 'a') + "\"}");
  Scenario f;
  ASSERT_EQ(Read({"--scenario", fits, "--gateway", "g"}, &f).status, -1);
  EXPECT_EQ(f.phases[0].clients, 1);
  // spaces starts with valid JSON, but the text past 64 KiB is not JSON. It is refused for its
  // size rather than being parsed as its first part.
  const std::string spaces = WriteFile("lb_spaces.json", "{\"clients\":1}" + std::string(70000, ' ') + "not JSON");
  const std::string big = WriteFile("lb_big.json", start + std::string(65536 - start.size() - 1, 'a') + "\"}");
  for (const std::string& file : {spaces, big}) {
    Scenario b;
    o = Read({"--scenario", file, "--gateway", "g"}, &b);
    // Oversize files exit with 1, like unreadable ones, and without the usage.
    EXPECT_EQ(o.status, 1) << file;
    EXPECT_EQ(o.err, "kestu_loadbot: " + file + ": larger than 65536 bytes\n") << file;
  }
  for (const std::string& file : {path, fits, spaces, big}) std::remove(file.c_str());
}

// A scenario's value is read as its option's would be, from the value as the
// file writes it: nothing wraps to 32 bits or is taken from a value of the
// wrong kind, and no key goes unread. The first wrong value is named by the
// file, its key and the value, in the command line's form.
TEST(LoadbotOptions, ScenarioValuesAreCheckedAsTheirOptionsAre) {
  // Each case is the whole text of one scenario file and the error expected after the file's path.
  struct Case {
    std::string text;
    std::string says;  // after "kestu_loadbot: FILE: "
  };
  const std::string count = ": not a number from 0 to 2147483647";
  const std::string room = ": not a number from 0 to 4294967295";
  const std::string pair = ": not an array of two numbers, [MIN, MAX]";
  const std::string emulate = ": needs 3 to 5 numbers, L:J:LOSS[:EVERY:LEN]; ";
  const std::string too_many =
      ": at most 60 simulating clients per process (the physics engine's world table); run more load bots, each "
      "with its own --seed or --name-prefix";
  // Out-of-range numbers are quoted in the error as the file wrote them, such as 3000000000 or
  // 2.5, and so are values of the wrong kind. Arrays are shown as [...] and objects as {...},
  // except in a few pair and empty cases.
  const std::vector<Case> cases = {
      {R"({"clients": -5})", "clients -5" + count},
      {R"({"clients": 3000000000})", "clients 3000000000" + count},
      {R"({"clients": 4294967298})", "clients 4294967298" + count},
      {R"({"clients": 2.5})", "clients 2.5" + count},
      {R"({"clients": "5"})", "clients \"5\"" + count},
      {R"({"clients": true})", "clients true" + count},
      {R"({"duration_s": 4294967299})", "duration_s 4294967299" + count},
      {R"({"duration_s": -1})", "duration_s -1" + count},
      {R"({"ramp_per_s": 2147483648})", "ramp_per_s 2147483648" + count},
      {R"({"report_every_s": -10})", "report_every_s -10" + count},
      {R"({"sim": -1})", "sim -1: not a number from 0 to 60"},
      {R"({"sim": 61})", "sim 61" + too_many},
      {R"({"seed": -1})", "seed -1: not a number from 0 to 18446744073709551615"},
      {R"({"bogus": 1})",
       "bogus: not a scenario key (name, gateway, device, report, emulate, seed, duration_s, ramp_per_s, "
       "report_every_s, clients, sim, phases, rooms, wander_s, churn, input, quiet)"},
      {R"({"phases": [{"clients": 1}, {"seconds": -1}]})", "phases[1].seconds -1" + count},
      {R"({"phases": [{"clients": 1}, {"sim": 61}]})", "phases[1].sim 61" + too_many},
      {R"({"phases": [{"client": 1}]})", "phases[0].client: not a phase key (clients, sim, seconds)"},
      {R"({"phases": [5]})", "phases[0] 5: not an object of clients, sim and seconds"},
      {R"({"phases": {"clients": 1}})", "phases {...}: not an array of phases"},
      {R"({"rooms": [4, "x"]})", "rooms[1] \"x\"" + room},
      {R"({"rooms": [4294967296]})", "rooms[0] 4294967296" + room},
      {R"({"rooms": "3,,5"})", "rooms \"3,,5\"" + room},
      {R"({"rooms": 5})", "rooms 5: not a string of ids or an array of room ids"},
      {R"({"wander_s": [-5, 1]})", "wander_s[0] -5" + count},
      {R"({"wander_s": [5]})", "wander_s [...]" + pair},
      {R"({"wander_s": [5, 6, 7]})", "wander_s [...]" + pair},
      {R"({"wander_s": [5, 2]})", "wander_s [5, 2]: MIN is above MAX"},
      {R"({"input": {"hold_ticks": [60, 10]}})", "input.hold_ticks [60, 10]: MIN is above MAX"},
      {R"({"churn": {"every_s": 10, "clients": -1}})", "churn.clients -1" + count},
      {R"({"churn": {"every": 10}})", "churn.every: not a churn key (every_s, clients)"},
      {R"({"churn": [10, 1]})", "churn [...]: not an object"},
      {R"({"churn": {"every_s": 1}})", "churn {...}: needs both every_s and clients"},
      {R"({"churn": {}})", "churn {}: needs both every_s and clients"},
      {R"({"input": {"hold_ticks": [0, 2147483648]}})", "input.hold_ticks[1] 2147483648" + count},
      {R"({"input": {"jump_permille": 1001}})", "input.jump_permille 1001: not a number from 0 to 1000"},
      {R"({"input": {"spawn_permille": -1}})", "input.spawn_permille -1: not a number from 0 to 1000"},
      {R"({"input": {"idle_fraction": 1.5}})", "input.idle_fraction 1.5: not a number from 0 to 1"},
      {R"({"input": {"idle": 0.5}})",
       "input.idle: not an input key (idle_fraction, hold_ticks, jump_permille, spawn_permille)"},
      {R"({"emulate": "1:2"})", "emulate \"1:2\"" + emulate + "2 given"},
      {R"({"emulate": "1:2:3:4:5:6"})", "emulate \"1:2:3:4:5:6\"" + emulate + "6 given"},
      {R"({"emulate": "1:x:3"})", "emulate \"1:x:3\"" + count},
      {R"({"emulate": "0:0:0:100:200"})",
       "emulate \"0:0:0:100:200\": a blackout of 200 ms every 100 ms leaves no time open: its length must be below "
       "its period"},
      {R"({"emulate": "1:2:1001"})", "emulate \"1:2:1001\": loss 1001: not a number from 0 to 1000"},
      {R"({"emulate": 30})", "emulate 30: not a string, \"L:J:LOSS[:EVERY:LEN]\""},
      {R"({"quiet": "yes"})", "quiet \"yes\": not true or false"},
      {R"({"name": 5})", "name 5: not a string"},
      {R"({"device": ""})", "device \"\": empty: every client's device text starts with the name"},
      {R"({"report": ""})", "report \"\": empty: no file named to append the report to"},
      // A scenario that gives no client is named, not an option nobody gave.
      {R"({"duration_s": 2})", "clients: missing: how many thin clients (or sim or phases, or --clients or --sim)"},
      // A key given twice would be read once, the other dropped unseen.
      {R"({"clients": 3, "clients": 5})", "clients: given twice"},
      {R"({"phases": [{"clients": 1}, {"sim": 1, "seconds": 2, "sim": 2}]})", "phases[1].sim: given twice"},
      {R"({"churn": {"every_s": 1, "clients": 1, "every_s": 2}})", "churn.every_s: given twice"},
      {R"({"phases": )" + std::string(33, '[') + std::string(33, ']') + "}", "nested deeper than 32 at byte 43"},
      // No client in any phase, named by the key that set the phases.
      {R"({"clients": 0, "duration_s": 2})", "clients 0: no client in any phase: a run needs clients or sim above 0"},
      {R"({"phases": [{"clients": 0, "seconds": 2}]})",
       "phases [...]: no client in any phase: a run needs clients or sim above 0"},
      {R"({"phases": []})", "phases []: no phase: a run needs clients or sim above 0"},
      {R"([1, 2])", "not a JSON object of scenario keys"},
      {R"({"clients": 1,})", "malformed JSON at byte 14"},
  };
  // One file is reused for every case and truncated before each write, so no case sees text left
  // from the one before it.
  const std::string path = WriteFile("lb_values.json", "");
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    Scenario s;
    // --gateway is given so that a missing gateway is never the error found.
    Outcome o = Read({"--scenario", path, "--gateway", "g"}, &s);
    EXPECT_EQ(o.status, 2) << c.text;
    // The byte offsets in the nesting and malformed-JSON messages count from the start of the
    // file. The trailing comma is reported at byte 14.
    EXPECT_EQ(o.err, "kestu_loadbot: " + path + ": " + c.says + "\n" + loadbot::kUsage) << c.text;
  }
  // The largest of each range are taken whole.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << R"({"clients": 2147483647, "sim": 60, "duration_s": 2147483647, "seed": 18446744073709551615,)"
      << R"( "rooms": [0, 4294967295], "input": {"jump_permille": 1000, "hold_ticks": [0, 2147483647]}})";
  Scenario s;
  ASSERT_EQ(Read({"--scenario", path, "--gateway", "g"}, &s).status, -1);
  EXPECT_EQ(s.phases[0].clients, 2147483647);
  EXPECT_EQ(s.phases[0].sim, 60);
  EXPECT_EQ(s.duration, 2147483647);
  EXPECT_EQ(s.seed, 18446744073709551615ull);
  EXPECT_EQ(s.room_ids[1], 4294967295u);
  EXPECT_EQ(s.jump_permille, 1000);
  // hold_max keeps the full 2147483647 from the hold_ticks pair.
  EXPECT_EQ(s.hold_max, 2147483647);
  std::remove(path.c_str());
}

TEST(LoadbotOptions, ServerKeyBecomesTheDefaultKey) {
  Scenario s;
  // 64 hex digits of 'a' give a 32-byte key, every byte 0xaa.
  std::string hex(64, 'a');
  ASSERT_EQ(Read({"--gateway", "h", "--clients", "1", "--server-key", hex}, &s).status, -1);
  uint8_t key[32];
  kestu_server_key("127.0.0.1", 9, key);
  EXPECT_EQ(key[0], 0xaa);
  EXPECT_EQ(key[31], 0xaa);
  // The default key is cleared so that the tests after this one do not inherit it.
  kestu_server_key_reset();
}

// The bot reaches a server started with another --development-key, as the
// client does; a key given with --server-key still wins.
TEST(LoadbotOptions, DevelopmentKeyTextIsTrustedForServersWithoutAPinnedKey) {
  // The text must be exactly KESTU_DEVELOPMENT_KEY_TEXT_SIZE bytes without its terminator. The
  // static_assert checks this at compile time.
  const char other[] = "another development key for this test, 54 bytes long..";
  static_assert(sizeof(other) - 1 == KESTU_DEVELOPMENT_KEY_TEXT_SIZE);
  uint8_t expected[32], used[32];
  // The key this text should yield is derived separately, so it can be compared with the key the
  // parser leaves in place.
  ASSERT_TRUE(kestu_key_development_of(other, 54, nullptr, expected));
  Scenario s;
  ASSERT_EQ(Read({"--gateway", "h", "--clients", "1", "--development-key", other}, &s).status, -1);
  kestu_server_key("127.0.0.1", 9, used);
  EXPECT_EQ(memcmp(used, expected, 32), 0);
  // The key used is marked as a development key for that address.
  EXPECT_TRUE(kestu_server_key_is_development("127.0.0.1", 9));

  Scenario pinned;
  // --server-key comes before --development-key here, and the pinned 0xbb key is still the one
  // used.
  ASSERT_EQ(Read({"--gateway", "h", "--clients", "1", "--server-key", std::string(64, 'b'), "--development-key", other},
                 &pinned)
                .status,
            -1);
  kestu_server_key("127.0.0.1", 9, used);
  EXPECT_EQ(used[0], 0xbb);
  // The development text and the server key are set and reset in the process as a whole, so both
  // are put back to a fixed state here for the tests that follow.
  ASSERT_TRUE(kestu_key_set_development_text("kestu development servers: local testing only, no use!", 54));
  kestu_server_key_reset();
}

TEST(LoadbotBot, StepsOfTheFirstThinClientOfSeedOne) {
  Scenario s;
  loadbot::BotState bot;
  // 31 follows the form seed * 31 + n used in the idle-share test, taken with n = 0. The 5 is the
  // current step, and it is stored as not_playing_since.
  loadbot::bot_init(s, &bot, 31, 5);
  EXPECT_FALSE(bot.idle);
  EXPECT_EQ(bot.not_playing_since, 5);
  // Each row holds the expected buttons, stick and hold. The stick stays at -93 while hold counts
  // down by one each step, from 23 to 21.
  const int expected[3][3] = {{0, -93, 23}, {0, -93, 22}, {0, -93, 21}};
  for (const auto& e : expected) {
    uint8_t buttons;
    int8_t stick;
    loadbot::bot_step(s, &bot, 10, &buttons, &stick);
    EXPECT_EQ(buttons, e[0]);
    EXPECT_EQ(stick, e[1]);
    EXPECT_EQ(bot.hold, e[2]);
  }
}

TEST(LoadbotBot, IdleClientPressesNothingAndDrawsNothing) {
  Scenario s;
  // An idle fraction of 1 makes every client idle.
  s.idle_fraction = 1;
  loadbot::BotState bot;
  loadbot::bot_init(s, &bot, 31, 5);
  ASSERT_TRUE(bot.idle);
  // rng is saved so the test can check that an idle step draws no random number. buttons and stick
  // start at 9 to show that the step overwrites both.
  uint64_t rng = bot.rng;
  uint8_t buttons = 9;
  int8_t stick = 9;
  loadbot::bot_step(s, &bot, 10, &buttons, &stick);
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(stick, 0);
  EXPECT_EQ(bot.rng, rng);
  // last_step is still updated for an idle client.
  EXPECT_EQ(bot.last_step, 10);
}

TEST(LoadbotBot, IdleShareIsTheFractionAsked) {
  for (float fraction : {0.1f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    Scenario s;
    s.idle_fraction = fraction;
    int idle = 0;
    // 10000 clients are drawn per fraction, and each share must come within 0.02 of the fraction
    // asked. A fraction of 1 must make all 10000 clients idle.
    for (uint64_t n = 0; n < 10000; ++n) {
      loadbot::BotState bot;
      loadbot::bot_init(s, &bot, s.seed * 31 + n, 0);
      idle += bot.idle ? 1 : 0;
    }
    if (fraction >= 1) {
      EXPECT_EQ(idle, 10000);
    } else {
      EXPECT_NEAR(idle / 10000.0, fraction, 0.02) << fraction;
    }
  }
}

TEST(LoadbotBot, RoomChoiceAndWander) {
  Scenario s;
  loadbot::Directory d{};
  uint64_t rng = 1;
  // With an empty directory and no ids, the room is 0.
  EXPECT_EQ(loadbot::choose_room(s, d, 3, &rng), 0u);
  d.count = 3;
  for (int i = 0; i < 3; ++i) d.entries[i].room_id = uint32_t(10 + i);
  // With directory ids 10, 11 and 12, the test expects client 4 to get 11, the second entry.
  EXPECT_EQ(loadbot::choose_room(s, d, 4, &rng), 11u);
  s.rooms_mode = loadbot::kList;
  EXPECT_EQ(loadbot::choose_room(s, d, 4, &rng), 11u);  // list mode without ids: the directory
  s.room_id_count = 2;
  s.room_ids[0] = 7;
  s.room_ids[1] = 8;
  // Once the list holds ids, client 5 is given 8 from the list instead of a directory room.
  EXPECT_EQ(loadbot::choose_room(s, d, 5, &rng), 8u);

  s.rooms_mode = loadbot::kSpread;
  s.wander_min = 5;
  s.wander_max = 10;
  loadbot::BotState bot;
  loadbot::bot_init(s, &bot, 1, 0);
  // The first call at time 1000 only schedules a wander. With wander_s from 5 to 10, next_wander
  // falls between 1000 + 5000 and 1000 + 10000, so the times are in milliseconds.
  EXPECT_EQ(loadbot::wander(s, d, &bot, 10, 1000), 0u);  // schedules
  ASSERT_GE(bot.next_wander, 6000);
  ASSERT_LE(bot.next_wander, 11000);
  // One millisecond before the scheduled time, no room is returned.
  EXPECT_EQ(loadbot::wander(s, d, &bot, 10, bot.next_wander - 1), 0u);
  uint32_t room = loadbot::wander(s, d, &bot, 10, bot.next_wander);
  // At the scheduled time, the test accepts only directory rooms 11 or 12 for client 10.
  EXPECT_TRUE(room == 11 || room == 12) << room;
}

}  // namespace
