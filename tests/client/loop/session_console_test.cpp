// The console's lines about a lost server: one per event, in the order a
// session lives them, and nothing for the steps of a first login or a
// transfer, which are no loss.
#include "client/loop/session_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t kS = 1000000000;

struct Look {
  uint32_t state;
  uint64_t at_ns;
  const char* says;      // null: nothing
  int64_t heard_ms = 0;  // the server's last word, on the same clock; 0: none
};

TEST(SessionConsole, SaysEachLossReturnAndGivingUpOnce) {
  struct Case {
    const char* name;
    std::vector<Look> looks;
  };
  const Case cases[] = {
      {"a first login and a transfer say nothing",
       {{KESTU_NET_LOGGING_IN, 1 * kS, nullptr},
        {KESTU_NET_CONNECTING, 2 * kS, nullptr},
        {KESTU_NET_SYNCING, 3 * kS, nullptr},
        {KESTU_NET_RUNNING, 4 * kS, nullptr},
        {KESTU_NET_CONNECTING, 9 * kS, nullptr},
        {KESTU_NET_SYNCING, 10 * kS, nullptr},
        {KESTU_NET_RUNNING, 11 * kS, nullptr}}},
      {"a silence the server ends",
       {{KESTU_NET_RUNNING, 1 * kS, nullptr},
        {KESTU_NET_RESUMING, 10 * kS, "reconnecting: the server went silent in room 2"},
        {KESTU_NET_RESUMING, 12 * kS, nullptr},
        {KESTU_NET_RUNNING, 15 * kS + kS / 2, "reconnected after 5 s: back in room 2"},
        {KESTU_NET_RUNNING, 16 * kS, nullptr},
        {KESTU_NET_RESUMING, 20 * kS, "reconnecting: the server went silent in room 2"},
        {KESTU_NET_RUNNING, 21 * kS, "reconnected after 1 s: back in room 2"}}},
      {"a server lost for good",
       {{KESTU_NET_RUNNING, 1 * kS, nullptr},
        {KESTU_NET_RESUMING, 10 * kS, "reconnecting: the server went silent in room 2"},
        {KESTU_NET_LOGGING_IN, 37 * kS, "gave up reconnecting after 27 s: logging in again"},
        {KESTU_NET_LOGGING_IN, 40 * kS, nullptr},
        {KESTU_NET_FAILED, 47 * kS, nullptr}}},
      {"a server back after the start-over",
       {{KESTU_NET_RUNNING, 1 * kS, nullptr},
        {KESTU_NET_RESUMING, 10 * kS, "reconnecting: the server went silent in room 2"},
        {KESTU_NET_CONNECTING, 37 * kS, "gave up reconnecting after 27 s: connecting again"},
        {KESTU_NET_SYNCING, 41 * kS, nullptr},
        {KESTU_NET_RUNNING, 42 * kS, "reconnected after 32 s: back in room 2"},
        {KESTU_NET_CONNECTING, 50 * kS, nullptr},
        {KESTU_NET_RUNNING, 51 * kS, nullptr}}},
      {"a failure while reconnecting",
       {{KESTU_NET_RUNNING, 1 * kS, nullptr},
        {KESTU_NET_RESUMING, 10 * kS, "reconnecting: the server went silent in room 2"},
        {KESTU_NET_FAILED, 14 * kS, "gave up reconnecting after 4 s: the connection failed"}}},
      // The server's last word came 3 s before the client went to reconnect:
      // the wait counts from that word.
      {"a silence counted from the server's last word",
       {{KESTU_NET_RUNNING, 1 * kS, nullptr, 6000},
        {KESTU_NET_RESUMING, 9 * kS, "reconnecting: the server went silent in room 2", 6000},
        {KESTU_NET_RUNNING, 13 * kS + kS / 2, "reconnected after 7 s: back in room 2", 13400},
        {KESTU_NET_RESUMING, 20 * kS, "reconnecting: the server went silent in room 2", 17000},
        {KESTU_NET_LOGGING_IN, 47 * kS, "gave up reconnecting after 30 s: logging in again", 17000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestu_session_watch watch;
    for (const Look& look : c.looks) {
      kestu_netclient_stats stats{};
      stats.state = look.state;
      stats.room_index = 2;
      stats.heard_ms = look.heard_ms;
      char line[128] = "untouched";
      const bool said = kestu_session_news(&watch, &stats, look.at_ns, line, sizeof line);
      EXPECT_EQ(said, look.says != nullptr) << "at " << look.at_ns / kS << " s: " << line;
      if (look.says && said) {
        EXPECT_EQ(std::string(line), look.says);
      }
    }
  }
}

// A room asked for that the server replaced is said once, when the session
// first plays; 0 leaves the room to the server, and a later transfer or a
// login anew in the same session says nothing more.
TEST(SessionConsole, ARoomTheServerReplacedIsSaidOnce) {
  struct Step {
    uint32_t state, room;
  };
  struct Case {
    const char* name;
    uint32_t asked;
    std::vector<Step> steps;
    const char* says;  // at the first room, null: nothing at all
  };
  const Case cases[] = {
      {"replaced",
       99,
       {{KESTU_NET_CONNECTING, 0}, {KESTU_NET_SYNCING, 1}, {KESTU_NET_RUNNING, 1}, {KESTU_NET_RUNNING, 2}},
       "asked for room 99, the server put us in room 1"},
      {"given", 2, {{KESTU_NET_SYNCING, 2}, {KESTU_NET_RUNNING, 2}, {KESTU_NET_RUNNING, 1}}, nullptr},
      {"left to the server", 0, {{KESTU_NET_RUNNING, 3}}, nullptr},
      {"a server without room numbers", 5, {{KESTU_NET_RUNNING, 0}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kestu_session_watch watch;
    std::string said;
    for (const Step& step : c.steps) {
      kestu_netclient_stats stats{};
      stats.state = step.state;
      stats.room_index = step.room;
      char line[128];
      if (kestu_session_room_news(&watch, &stats, c.asked, line, sizeof line)) said += std::string(line) + "\n";
    }
    EXPECT_EQ(said, c.says ? std::string(c.says) + "\n" : "");
  }
}

}  // namespace
