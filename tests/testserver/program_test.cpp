// The kestu_testserver program beside pipes: a room file that nobody opens
// holds its start, and SIGINT or SIGTERM must still end it; a metrics pipe,
// read or not, holds nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/kestu_net.h"

namespace {

// True while the child is inside that system call (x86-64 numbers).
constexpr long kOpenAt = 257;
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

// Started with its output going to the file `out` (default: nowhere).
pid_t Start(std::vector<std::string> args, const std::string& out = "/dev/null") {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(output, 1);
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

std::string ReadAll(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

// A metrics pipe holds the server nowhere: not at the start, before any
// reader comes, nor once its reader stops reading. The rooms step on, a fresh
// client is answered, and the run ends at its time with its summary, which
// counts the lines the pipe did not take.
TEST(WallClockProgram, AMetricsReaderThatStopsReadingHoldsNothing) {
  char folder[] = "/tmp/kestu_testserver_stall_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/metrics", out = std::string(folder) + "/out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  constexpr int kSeconds = 6;
  const pid_t pid = Start({"--rooms", "2", "--seconds", std::to_string(kSeconds), "--metrics", fifo}, out);
  ASSERT_GT(pid, 0);
  unsigned port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    if (sscanf(ReadAll(out).c_str(), "port %u", &port) != 1) usleep(10000);
  }
  EXPECT_NE(port, 0u) << "no port printed with nobody reading the metrics pipe";

  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);  // full after a few lines
  char taken[100];
  size_t got = 0;
  for (int i = 0; i < 300 && got < sizeof taken; ++i) {
    const ssize_t n = read(reader, taken + got, sizeof taken - got);
    if (n > 0) got += size_t(n);
    if (got < sizeof taken) usleep(10000);
  }
  EXPECT_EQ(got, sizeof taken);
  sleep(2);  // the reader has stopped, and the pipe is full

  kestu_directory_entry rooms[4];
  int count = 0;
  EXPECT_EQ(kestu_gateway_list("127.0.0.1", uint16_t(port), rooms, 4, &count, 2000), 1) << "a fresh client";
  EXPECT_EQ(count, 2);

  const int raw = WaitEnd(pid, (kSeconds + 3) * 1000);
  close(reader);
  ASSERT_NE(raw, -1) << "still running 3 s after its time";
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  const std::string printed = ReadAll(out);
  unsigned ticks1 = 0, ticks2 = 0, dropped = 0;
  const size_t at = printed.find("summary ticks=");
  ASSERT_NE(at, std::string::npos) << printed;
  ASSERT_EQ(sscanf(printed.c_str() + at, "summary ticks=room1:%u,room2:%u", &ticks1, &ticks2), 2) << printed;
  EXPECT_GE(std::min(ticks1, ticks2), unsigned(60 * (kSeconds - 1))) << "every room stepped all along";
  const size_t field = printed.find(" metrics_dropped=", at);
  ASSERT_NE(field, std::string::npos) << printed;
  EXPECT_EQ(sscanf(printed.c_str() + field, " metrics_dropped=%u", &dropped), 1);
  EXPECT_GT(dropped, 3u) << "more than the lines of the first second, before the reader came";
  unlink(fifo.c_str());
  unlink(out.c_str());
  rmdir(folder);
}

TEST(WallClockProgram, AnOutputReaderThatStopsReadingHoldsNothing) {
  char folder[] = "/tmp/kestu_testserver_out_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);
  constexpr int kSeconds = 3;
  const pid_t pid = Start({"--rooms", "1", "--seconds", std::to_string(kSeconds)}, fifo);
  ASSERT_GT(pid, 0);
  std::string printed;
  unsigned port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    char buffer[256];
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0) printed.append(buffer, size_t(n));
    if (sscanf(printed.c_str(), "port %u", &port) != 1) usleep(10000);
  }
  ASSERT_NE(port, 0u);
  // The reader stops with the pipe full.
  const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  const std::string junk(4096, 'x');
  for (size_t piece : {junk.size(), size_t(1)}) {
    while (write(filler, junk.data(), piece) > 0) {
    }
  }
  close(filler);

  kestu_directory_entry rooms[2];
  int count = 0;
  EXPECT_EQ(kestu_gateway_list("127.0.0.1", uint16_t(port), rooms, 2, &count, 2000), 1) << "a fresh client";
  const int raw = WaitEnd(pid, (kSeconds + 6) * 1000);
  close(reader);
  EXPECT_NE(raw, -1) << "still running well after its time, held by its own output";
  EXPECT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  unlink(fifo.c_str());
  rmdir(folder);
}

#ifdef KESTU_LOADBOT
// The load bot's status after a run against the port, its output nowhere.
int RunPlayers(unsigned port, int clients, int seconds) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string gateway = "127.0.0.1:" + std::to_string(port);
    const std::string n = std::to_string(clients), d = std::to_string(seconds);
    execl(KESTU_LOADBOT, KESTU_LOADBOT, "--gateway", gateway.c_str(), "--clients", n.c_str(), "--ramp", "100",
          "--duration", d.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const int raw = WaitEnd(pid, (seconds + 30) * 1000);
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Standard output on a terminal whose reader stalled (an ssh link that
// hangs): the terminal says it can be written while it has any room, then
// holds a longer write. The server must go on all the same: players play,
// fresh clients are answered, and it ends at its time.
TEST(WallClockProgram, AStalledTerminalHoldsNothing) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  constexpr int kSeconds = 12;
  const pid_t pid = Start({"--rooms", "1", "--seconds", std::to_string(kSeconds)}, terminal);
  ASSERT_GT(pid, 0);
  std::string printed;
  unsigned port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) printed.append(buffer, size_t(n));
    if (sscanf(printed.c_str(), "port %u", &port) != 1) usleep(10000);
  }
  ASSERT_NE(port, 0u) << printed;
  // Its time runs from its first line.
  const auto started = std::chrono::steady_clock::now();
  // The reader stalls with a little room left.
  const int filler = open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  termios raw{};
  tcgetattr(filler, &raw);
  cfmakeraw(&raw);
  tcsetattr(filler, TCSANOW, &raw);
  const std::string junk(4096, 'x');
  for (size_t piece : {junk.size(), size_t(1)}) {
    while (write(filler, junk.data(), piece) > 0) {
    }
  }
  close(filler);
  char some[16];
  ASSERT_GT(read(master, some, sizeof some), 0);

  EXPECT_EQ(RunPlayers(port, 16, 5), 0) << "sixteen players play on";
  kestu_directory_entry rooms[2];
  int count = 0;
  EXPECT_EQ(kestu_gateway_list("127.0.0.1", uint16_t(port), rooms, 2, &count, 2000), 1) << "a fresh client";
  const int raw_status = WaitEnd(pid, (kSeconds + 6) * 1000);
  const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  close(master);
  EXPECT_NE(raw_status, -1) << "still running well after its time, held by its own output";
  // Its closing lines give up on a reader that takes nothing rather than wait their 2 s.
  EXPECT_LT(ran.count(), kSeconds * 1000 + 1500) << "ended late";
  EXPECT_TRUE(raw_status != -1 && WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0) << raw_status;
}
#endif

}  // namespace
