// The kestu_testserver program stopped where a pipe holds it: a room file or
// a metrics file that nobody opens holds its start, a metrics reader that
// stops reading holds a write, and SIGINT or SIGTERM must still end it.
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

// True while the child is inside that system call (x86-64 numbers).
constexpr long kWrite = 1, kOpenAt = 257;
bool InCall(pid_t pid, long number) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/syscall", int(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return false;
  long call = -1;
  const bool read = fscanf(f, "%ld", &call) == 1;
  fclose(f);
  return read && call == number;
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
      held = InCall(pid, kOpenAt);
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

// A reader that opens the metrics pipe and stops reading holds the server in
// a write: the stop it asks for must not wait on that write for ever.
TEST(WallClockProgram, AStopEndsARunHeldByAMetricsReaderThatStoppedReading) {
  char folder[] = "/tmp/kestu_testserver_stall_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/metrics";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = Start({"--rooms", "8", "--seconds", "60", "--metrics", fifo});
  ASSERT_GT(pid, 0);
  const int reader = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);  // full after a few lines
  bool held = false;
  for (int i = 0; i < 1500 && !held; ++i) {
    held = InCall(pid, kWrite) && (usleep(200000), InCall(pid, kWrite));
    if (!held) usleep(10000);
  }
  EXPECT_TRUE(held) << "the server never waited on the full pipe";
  kill(pid, SIGTERM);
  const int raw = WaitEnd(pid, 10000);
  close(reader);
  EXPECT_NE(raw, -1) << "still running 10 s after SIGTERM";
  unlink(fifo.c_str());
  rmdir(folder);
}

}  // namespace
