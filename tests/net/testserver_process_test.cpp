// The test server as a child of a test program: it ends with the program that
// started it, so a test program that crashes leaves no server running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/net/testserver_process.h"

namespace {

// What the keeper, the process between the test and the dying program, ends with.
enum Keeper { kServerEnded = 0, kNoServer = 3, kStarterLived = 4 };

// A program that starts a server of 60 s and is killed: its server must end
// within a few seconds. The keeper adopts the orphaned server, so its end can
// be waited for; past the wait it kills its whole group, the server with it.
TEST(TestServerProcess, EndsWithTheProgramThatStartedItEvenKilled) {
  const pid_t keeper = fork();
  ASSERT_GE(keeper, 0);
  if (keeper == 0) {
    setpgid(0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t starter = fork();
    if (starter == 0) {
      kestu_test::TestServerProcess server({"--seconds", "60"});
      if (server.port() == 0) _exit(kNoServer);
      raise(SIGKILL);
    }
    int raw = 0;
    waitpid(starter, &raw, 0);
    if (!WIFSIGNALED(raw)) _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : kStarterLived);
    constexpr int kWaitMs = 5000, kStepMs = 10;
    for (int waited = 0; waited < kWaitMs; waited += kStepMs) {
      if (waitpid(-1, &raw, WNOHANG) < 0 && errno == ECHILD) _exit(kServerEnded);
      usleep(kStepMs * 1000);
    }
    kill(0, SIGKILL);
  }
  int raw = 0;
  ASSERT_EQ(waitpid(keeper, &raw, 0), keeper);
  ASSERT_FALSE(WIFSIGNALED(raw)) << "the server outlived the program that started it by 5 s";
  EXPECT_EQ(WEXITSTATUS(raw), kServerEnded) << "3: no server started; 4: the starter was not killed";
}

}  // namespace
