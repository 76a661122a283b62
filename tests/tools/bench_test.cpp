// The room tool's benchmark: its options, its failures, and figures that the
// same room, players and seed reproduce for every worker count.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools/roomtool/roomtool.h"
#include "tool_run.h"

namespace {

ToolOutput Roomtool(std::vector<std::string> args) {
  args.insert(args.begin(), "kestu_roomtool");
  return RunTool(kestu_roomtool_run, args);
}

// About 100 bodies, ropes, mechanisms of every kind and zones.
const std::string kBenchRoom = std::string(KESTU_TOOLS_TEST_DATA) + "/bench.room";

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

TEST(RoomtoolBench, GivesTheSameFiguresForEveryWorkerCountAndRun) {
  const std::vector<std::string> base = {"bench", kBenchRoom, "--players", "32", "--ticks", "240", "--csv"};
  auto run = [&](const std::string& workers, const std::string& seed) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--workers", workers, "--seed", seed});
    ToolOutput r = Roomtool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Fields(r.out).at(3), workers);
    return Reproducible(r.out);
  };
  const std::string one = run("1", "1");
  EXPECT_EQ(one.substr(0, 28), "benchyard,240,32,172,12,3,2,") << one;
  for (const char* workers : {"1", "2", "4", "8"}) EXPECT_EQ(run(workers, "1"), one) << workers;
  const std::string other = run("1", "2");
  EXPECT_NE(Fields(other).back(), Fields(one).back());
}

TEST(RoomtoolBench, PrintsOneTextLineWithTheSameFigures) {
  ToolOutput text = Roomtool({"bench", kBenchRoom, "--ticks", "30", "--players", "3", "--seed", "7"});
  ToolOutput csv = Roomtool({"bench", kBenchRoom, "--ticks", "30", "--players", "3", "--seed", "7", "--csv"});
  EXPECT_EQ(text.status, 0);
  const std::vector<std::string> f = Fields(csv.out);
  ASSERT_EQ(f.size(), 16u) << csv.out;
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
  const std::string times = text.out.substr(head.size(), text.out.size() - head.size() - tail.size());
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
      {{"--ticks", "-5", "--players", "-3"}, 0, "small,1,0,1,"},
      // Joins above the room's limit raise it, up to 128.
      {{"--ticks", "3", "--players", "40"}, 0, "small,3,40,1,40,"},
      // 32 join a tick: three ticks place 96 of them.
      {{"--ticks", "3", "--players", "500"}, 0, "small,3,128,1,96,"},
      {{"--ticks"}, 2, "unknown option --ticks\n"},
      {{"--seed", "1", "--fast"}, 2, "unknown option --fast\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"bench", small, "--csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolOutput r = Roomtool(args);
    EXPECT_EQ(r.status, c.status) << c.head;
    EXPECT_EQ(c.status == 0 ? r.out.substr(0, c.head.size()) : r.err, c.head);
  }
}

TEST(RoomtoolBench, FailsOnARoomThatDoesNotRead) {
  TempDir dir;
  const std::string path = dir.Write("r.room", "{\"kestu_room\": 2,\n \"name\": 5}\n");
  ToolOutput r = Roomtool({"bench", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, path.size() + 4), path + ":2: ") << r.err;
  EXPECT_EQ(r.out, "");
  ToolOutput missing = Roomtool({"bench", dir / "none.room"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "cannot read " + dir / "none.room" + "\n");
}

}  // namespace
