// The line that follows a failed connection: it names another development key
// only when a server trusted through that key never answered at all.
#include "client/startup/session.h"

#include <gtest/gtest.h>

#include <string>

#include "net/packet.h"

namespace {

// Only one case gives the hint: the connection failed, no packet ever arrived, the message is the
// no-answer text, and the development key was in use.
TEST(SessionFailureHint, OnlySilenceUnderTheDevelopmentKeyNamesAnotherKey) {
  const std::string hint =
      "a server started with another --development-key does not answer: give the client the same text";
  // The no-answer message is taken from result 100, so the test matches exactly what the login
  // code reports for silence.
  const char* no_answer = kestu_login_result_text(100);
  const struct {
    const char* name;
    uint32_t state;
    uint64_t packets_in;
    const char* message;
    bool development_key;
    bool hinted;
  } cases[] = {
      {"silence under the development key", KESTU_NET_FAILED, 0, no_answer, true, true},
      {"a pinned key", KESTU_NET_FAILED, 0, no_answer, false, false},
      {"something was heard", KESTU_NET_FAILED, 3, no_answer, true, false},
      {"another failure", KESTU_NET_FAILED, 0, "cannot open a socket", true, false},
      {"the relay closed the connection", KESTU_NET_FAILED, 0, KESTU_NET_TEXT_RELAY_CLOSED, true, false},
      {"still connecting", KESTU_NET_CONNECTING, 0, nullptr, true, false},
  };
  for (const auto& c : cases) {
    kestu_netclient_stats stats{};
    stats.state = c.state;
    stats.packets_in = c.packets_in;
    stats.message = c.message;
    const char* got = kestu_session_failure_hint(stats, c.development_key);
    // A null result is compared as an empty string, so "no hint" cases expect "".
    EXPECT_EQ(got != nullptr ? std::string(got) : "", c.hinted ? hint : "") << c.name;
  }
}

}  // namespace
