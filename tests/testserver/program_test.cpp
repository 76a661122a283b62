// The kestu_testserver program stopped while it starts: a room file or a
// metrics file that is a pipe nobody opens holds its open, and SIGINT or
// SIGTERM must still end it there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The child's system call while it is inside one: openat is 257 on x86-64.
bool InOpen(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/syscall", int(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return false;
  long call = -1;
  const bool read = fscanf(f, "%ld", &call) == 1;
  fclose(f);
  return read && call == 257;
}

pid_t Start(std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    static std::string program = KESTU_TESTSERVER;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits up to timeout_ms for the child to end; its raw status, or -1 when it
// did not (it is then killed, so no run outlives the test).
int WaitEnd(pid_t pid, int timeout_ms) {
  int raw = 0;
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (waitpid(pid, &raw, WNOHANG) == pid) return raw;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &raw, 0);
  return -1;
}

TEST(WallClockProgram, AStopSignalEndsAStartHeldByAPipe) {
  char folder[] = "/tmp/kestu_testserver_start_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* option;
    int signal;
  } cases[] = {
      {"--metrics", SIGTERM},
      {"--metrics", SIGINT},
      {"--room", SIGTERM},
      {"--room", SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + strsignal(c.signal));
    // A stop signal the starting shell ignored is taken all the same.
    signal(c.signal, SIG_IGN);
    const pid_t pid = Start({"--rooms", "1", "--seconds", "30", c.option, fifo});
    signal(c.signal, SIG_DFL);
    ASSERT_GT(pid, 0);
    bool held = false;
    for (int i = 0; i < 1000 && !held; ++i) {
      held = InOpen(pid);
      if (!held) usleep(10000);
    }
    EXPECT_TRUE(held) << "the start never reached the pipe's open";
    kill(pid, c.signal);
    const int raw = WaitEnd(pid, 5000);
    ASSERT_NE(raw, -1) << "still running 5 s after the signal";
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal) << raw;
  }
  unlink(fifo.c_str());
  rmdir(folder);
}

}  // namespace
