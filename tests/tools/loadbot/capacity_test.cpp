// What bench/loadbot_capacity says limited its runs, fed recorded shares
// rather than timed runs: the script is sourced for its verdict alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The script beside the tools' test data: tests/tools/data/../../../bench.
const std::string kScript = std::string(KESTU_TOOLS_TEST_DATA) + "/../../../bench/loadbot_capacity";

// What bash prints for the commands run after sourcing the script; a script
// that ran its benchmark when sourced is stopped within seconds.
std::string Sourced(const std::string& commands) {
  const std::string line = "timeout 20 bash -c 'source \"$0\" && " + commands + "' '" + kScript + "' < /dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  return status == 0 ? out : out + "<status " + std::to_string(status) + ">";
}

// A dispatcher busy 95 % of the time or more limits the run, ahead of a bot's
// core as busy; an unknown share limits nothing.
TEST(LoadbotCapacityScript, NamesTheSideWithNoTimeToSpare) {
  struct Case {
    const char* busy;
    const char* bot;
    const char* side;
  };
  const Case cases[] = {
      {"95", "0", "server"},    {"94", "99", "bot"}, {"94", "94", "none"},
      {"100", "100", "server"}, {"0", "95", "bot"},  {"", "", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sourced(std::string("limited_by \"") + c.busy + "\" \"" + c.bot + "\""), std::string(c.side) + "\n")
        << "dispatcher " << c.busy << "%, bot " << c.bot << "%";
  }
}

// The last line names the server only when it limited the first count not
// sustained, with what the bot held before it.
TEST(LoadbotCapacityScript, TheLastLineNamesWhatLimitedTheFirstCountNotSustained) {
  struct Case {
    const char* name;
    std::vector<std::string> runs;  // "N SUSTAINED LIMITED_BY BUSY BOT", in order
    std::string last;
  };
  const std::vector<Case> cases = {
      {"the server, after a count sustained",
       {"1000 yes none 50 40", "1500 no server 97 60", "2000 no bot 99 99"},
       "the server limited this run: its dispatcher was 97% busy at N=1500, the bot's core 60% busy; the bot "
       "sustained 1000 thin clients before it\n"},
      {"the server at the first count",
       {"1000 no server 99 20"},
       "the server limited this run: its dispatcher was 99% busy at N=1000, the bot's core 20% busy\n"},
      {"the bot",
       {"1000 yes none 50 40", "1500 no bot 80 96", "2000 no server 99 99"},
       "one core sustains 1000 thin clients\n"},
      {"nothing", {"1000 yes none 50 40", "1500 yes none 70 60"}, "one core sustains 1500 thin clients\n"},
  };
  for (const Case& c : cases) {
    std::string commands;
    for (const std::string& run : c.runs) commands += "tally_run " + run + " && ";
    EXPECT_EQ(Sourced(commands + "closing_line"), c.last) << c.name;
  }
}

}  // namespace
