// The room tool's benchmark: its options, its failures, and figures that the
// same room, players and seed reproduce for every worker count.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "game/foundation/version.h"
#include "tools/roomtool/roomtool.h"
#include "tool_run.h"

namespace {

// Puts the program name in front as argv[0] and runs the tool, collecting its status, standard
// output and standard error.
ToolOutput Roomtool(std::vector<std::string> args) {
  args.insert(args.begin(), "kestu_roomtool");
  return RunTool(kestu_roomtool_run, args);
}

// About 100 bodies, ropes, mechanisms of every kind and zones.
const std::string kBenchRoom = std::string(KESTU_TOOLS_TEST_DATA) + "/bench.room";

// Splits only the first line at each comma; no field is quoted or unescaped.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line.substr(0, line.find('\n')));
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

// Fields 1-3, 5-10 and 16: all but the worker count and the step times.
std::string Reproducible(const std::string& csv) {
  std::vector<std::string> f = Fields(csv);
  if (f.size() != 16) return "<" + csv + ">";
  return f[0] + "," + f[1] + "," + f[2] + "," + f[4] + "," + f[5] + "," + f[6] + "," + f[7] + "," + f[8] + "," + f[9] +
         "," + f[15];
}

// Every run uses the same room, 32 players and 240 ticks; only the worker count and the seed vary.
TEST(RoomtoolBench, GivesTheSameFiguresForEveryWorkerCountAndRun) {
  const std::vector<std::string> base = {"bench", kBenchRoom, "--players", "32", "--ticks", "240", "--csv"};
  auto run = [&](const std::string& workers, const std::string& seed) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--workers", workers, "--seed", seed});
    ToolOutput r = Roomtool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Field 3 echoes the worker count asked for, which Reproducible then drops.
    EXPECT_EQ(Fields(r.out).at(3), workers);
    return Reproducible(r.out);
  };
  const std::string one = run("1", "1");
  // The first 28 characters are the room name, ticks, players, entities (172), mechanisms (12),
  // zones (3) and ropes (2).
  EXPECT_EQ(one.substr(0, 28), "benchyard,240,32,172,12,3,2,") << one;
  for (const char* workers : {"1", "2", "4", "8"}) EXPECT_EQ(run(workers, "1"), one) << workers;
  const std::string other = run("1", "2");
  // A different seed changes the last field, the hash.
  EXPECT_NE(Fields(other).back(), Fields(one).back());
}

TEST(RoomtoolBench, PrintsOneTextLineWithTheSameFigures) {
  ToolOutput text = Roomtool({"bench", kBenchRoom, "--ticks", "30", "--players", "3", "--seed", "7"});
  ToolOutput csv = Roomtool({"bench", kBenchRoom, "--ticks", "30", "--players", "3", "--seed", "7", "--csv"});
  EXPECT_EQ(text.status, 0);
  const std::vector<std::string> f = Fields(csv.out);
  ASSERT_EQ(f.size(), 16u) << csv.out;
  // The head repeats the CSV's fields in text form: entities from field 4, and awake as field 8
  // over field 9.
  const std::string head = "bench benchyard: ticks=30 players=3 workers=1 entities=" + f[4] +
                           " mechanisms=12 zones=3 ropes=2 awake=" + f[8] + "/" + f[9] + " step_us ";
  const std::string tail = " hash=" + f[15] + "\n";
  ASSERT_GT(text.out.size(), head.size() + tail.size());
  EXPECT_EQ(text.out.substr(0, head.size()), head) << text.out;
  EXPECT_EQ(text.out.substr(text.out.size() - tail.size()), tail) << text.out;
  // The times vary from run to run; their layout does not.
  unsigned med, p95, p99, max;
  double mean;
  int used = 0;
  // The step times are the text between the head and the hash.
  const std::string times = text.out.substr(head.size(), text.out.size() - head.size() - tail.size());
  // All five values must be read, and %n must show that every character was consumed, so nothing
  // is left after the mean.
  EXPECT_EQ(std::sscanf(times.c_str(), "med=%u p95=%u p99=%u max=%u mean=%lf%n", &med, &p95, &p99, &max, &mean, &used),
            5);
  EXPECT_EQ(size_t(used), times.size()) << times;
  EXPECT_TRUE(med <= p95 && p95 <= p99 && p99 <= max) << times;
}

TEST(RoomtoolBench, ReadsItsOptionsAndClampsTicksAndPlayers) {
  TempDir dir;
  const std::string small = dir.Write("small.room", "{\"kestu_room\": 2, \"name\": \"small\"}\n");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string head;  // the CSV line's start, or the error
  };
  const Case cases[] = {
      {{"--ticks", "0"}, 0, "small,1,0,1,"},
      {{"--ticks", "1", "--players", "0"}, 0, "small,1,0,1,"},
      // Joins above the room's limit raise it, up to 128.
      {{"--ticks", "3", "--players", "40"}, 0, "small,3,40,1,40,"},
      // 32 join a tick: three ticks place 96 of them.
      {{"--ticks", "3", "--players", "500"}, 0, "small,3,128,1,96,"},
      {{"--ticks"}, 2, "kestu_roomtool: --ticks: needs a value\n"},
      {{"--seed", "--ticks", "3"}, 2, "kestu_roomtool: --seed: needs a value\n"},
      {{"--seed", "1", "--fast"}, 2, "kestu_roomtool: --fast: unknown option\n"},
  };
  // A successful case is checked against the start of standard output and a failing one against
  // the start of standard error; usage errors end with status 2.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"bench", small, "--csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolOutput r = Roomtool(args);
    EXPECT_EQ(r.status, c.status) << c.head;
    EXPECT_EQ(c.status == 0 ? r.out.substr(0, c.head.size()) : r.err.substr(0, c.head.size()), c.head);
  }
}

// Every number option, at its ends and one past each, and text that is no
// number: refused before the room is read, naming the range.
TEST(RoomtoolBench, ReadsEveryNumberOneWay) {
  TempDir dir;
  const std::string small = dir.Write("small.room", "{\"kestu_room\": 2, \"name\": \"small\"}\n");
  const std::string count = ": not a number from 0 to 2147483647\n";
  const std::string seed = ": not a number from 0 to 18446744073709551615\n";
  struct Case {
    const char* option;
    const char* value;
    std::string says;  // empty: taken
  };
  const Case cases[] = {
      {"--ticks", "2147483648", count},
      {"--ticks", "-1", count},
      {"--ticks", "abc", count},
      {"--ticks", "3x", count},
      {"--ticks", "", count},
      {"--players", "0", ""},
      {"--players", "2147483647", ""},
      {"--players", "-1", count},
      {"--players", "2147483648", count},
      {"--players", "4.0", count},
      {"--workers", "1", ""},
      {"--workers", "64", ""},
      {"--workers", "0", ": not a number from 1 to 64\n"},
      {"--workers", "65", ": not a number from 1 to 64\n"},
      {"--workers", "two", ": not a number from 1 to 64\n"},
      {"--seed", "0", ""},
      {"--seed", "18446744073709551615", ""},
      {"--seed", "18446744073709551616", seed},
      {"--seed", "-1", seed},
      {"--seed", "0x10", seed},
  };
  // Each case runs with --ticks 1, so an accepted value prints a line beginning "small,1,". A
  // refused value gives status 2 and no standard output, and the first error line names the
  // option, the value and the accepted range.
  for (const Case& c : cases) {
    ToolOutput r = Roomtool({"bench", small, "--csv", "--ticks", "1", c.option, c.value});
    const std::string label = std::string(c.option) + " " + c.value;
    if (c.says.empty()) {
      EXPECT_EQ(r.status, 0) << label << ": " << r.err;
      EXPECT_EQ(r.out.substr(0, 8), "small,1,") << label;
    } else {
      EXPECT_EQ(r.status, 2) << label;
      EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "kestu_roomtool: " + label + c.says);
      EXPECT_EQ(r.out, "") << label;
    }
  }
}

// The usage asked for goes to standard output with status 0, from any place
// on the line and before any file is read, opening with the usage as every
// program's does; a usage error keeps its text and stream.
TEST(RoomtoolCommandLine, HelpAndVersionEndWith0) {
  const std::string version = std::string(kestu_version_full()) + "\n";
  // Help wins wherever it appears: after a bad number, after an unknown option, with a file that
  // does not exist, and as the only argument of a command.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"bench", "/nonexistent.room", "--ticks", "x", "-h"},
                                             {"check", "a.room", "--bogus", "--help"},
                                             {"check", "--help"}}) {
    ToolOutput r = Roomtool(args);
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.err, "") << args.back();
    EXPECT_EQ(r.out.rfind("usage: kestu_roomtool COMMAND ARGUMENTS\n", 0), 0u) << r.out;
    for (const char* line : {"\n  check FILE...", "\n  format FILE...", "\n  dump FILE", "\n  world DIR",
                             "\n  convert FILE...", "\n  bench FILE", "\n    --ticks N", "\n    --players P",
                             "\n    --workers W", "\n    --seed S", "\n    --csv", "\n  --help, -h", "\n  --version"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
  }
  // --version prints only the full version string and a newline.
  ToolOutput v = Roomtool({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, version);
  // A usage error names the argument, then the usage line.
  const struct {
    std::vector<std::string> args;
    std::string named;
  } wrong[] = {
      {{"bench", "a.room", "--bogus"}, "kestu_roomtool: --bogus: unknown option\n"},
      {{"bench", "a.room", "--ticks"}, "kestu_roomtool: --ticks: needs a value\n"},
      {{"bench", "a.room", "--workers"}, "kestu_roomtool: --workers: needs a value\n"},
      {{"bench", "a.room", "--ticks", "x"}, "kestu_roomtool: --ticks x: not a number from 0 to 2147483647\n"},
  };
  for (const auto& c : wrong) {
    ToolOutput u = Roomtool(c.args);
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(u.out, "");
    // 22 is the length of "usage: kestu_roomtool ", so the check covers the named error followed
    // by the start of the usage line.
    EXPECT_EQ(u.err.substr(0, c.named.size() + 22), c.named + "usage: kestu_roomtool ") << u.err;
  }
}

TEST(RoomtoolBench, FailsOnARoomThatDoesNotRead) {
  TempDir dir;
  const std::string path = dir.Write("r.room", "{\"kestu_room\": 2,\n \"name\": 5}\n");
  ToolOutput r = Roomtool({"bench", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("kestu_roomtool: " + path + ":2: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  // A missing file is reported with the system's error text after "cannot read" and the path.
  ToolOutput missing = Roomtool({"bench", dir / "none.room"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kestu_roomtool: cannot read " + dir / "none.room" + ": No such file or directory\n");
}

}  // namespace
