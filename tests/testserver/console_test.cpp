// The server's own output never waits for a reader that stopped reading,
// whether it is a pipe's or a terminal's.
#include "tests/testserver/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

std::string Drain(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string all;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
  fcntl(fd, F_SETFL, flags);
  return all;
}

// Writes to fd until it takes no more without waiting.
void Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string junk(4096, 'x');
  for (size_t piece : {junk.size(), size_t(1)}) {
    while (write(fd, junk.data(), piece) > 0) {
    }
  }
  fcntl(fd, F_SETFL, flags);  // the server's output blocks, as standard output does
}

// Reads until the text holds `line`, for at most about two seconds.
std::string ReadUntil(int fd, const std::string& line) {
  std::string all;
  for (int i = 0; i < 200 && all.find(line) == std::string::npos; ++i) {
    all += Drain(fd);
    if (all.find(line) == std::string::npos) usleep(10000);
  }
  return all;
}

TEST(Console, AFullPipeHoldsNobodyAndItsLinesGoOutWholeAndInOrderOnceReadAgain) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETPIPE_SZ, 8192);
  {
    testserver::Console out(p[1]);
    EXPECT_TRUE(testserver::console_write(&out, "port 5019", 2000));
    EXPECT_EQ(Drain(p[0]), "port 5019\n");
    Fill(p[1]);

    testserver::console_add(&out, "LOGIN name=\"Ada\"");
    testserver::console_add(&out, "WELCOME player=1");
    EXPECT_FALSE(testserver::console_flush(&out, 20)) << "the reader stopped";
    EXPECT_FALSE(testserver::console_write(&out, "HASH_REPORT ok tick=60", 20));
    EXPECT_EQ(testserver::console_unwritten(&out), 3u);
    EXPECT_EQ(testserver::console_dropped(&out), 0u) << "queued, not lost, while the queue holds them";

    std::string read = Drain(p[0]);
    read += ReadUntil(p[0], "tick=60\n");
    EXPECT_EQ(read.substr(read.find_first_not_of('x')),
              "LOGIN name=\"Ada\"\nWELCOME player=1\nHASH_REPORT ok tick=60\n");
    EXPECT_TRUE(testserver::console_flush(&out, 2000));
    EXPECT_EQ(testserver::console_unwritten(&out), 0u);
  }
  close(p[0]);
  close(p[1]);
}

// A reader that never comes back costs a bounded queue: what passes it is
// dropped and counted, and the server stops at once, its writer left behind.
TEST(Console, LinesPastTheQueueAreDroppedAndCounted) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Fill(p[1]);
  uint64_t dropped = 0;
  {
    testserver::Console out(p[1]);
    const std::string line(99, 'y');
    for (int i = 0; i < 20000; ++i) testserver::console_add(&out, line);  // 2 MB
    EXPECT_FALSE(testserver::console_flush(&out, 20));
    dropped = testserver::console_dropped(&out);
    EXPECT_GT(dropped, 9000u);
    EXPECT_LT(dropped, 11000u) << "about a megabyte is kept";
    EXPECT_EQ(dropped + testserver::console_unwritten(&out), 20000u);
  }
  close(p[0]);  // ends the write the left writer is held by
  close(p[1]);
}

TEST(Console, AReaderThatLeftDropsEveryLineAfter) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  signal(SIGPIPE, SIG_IGN);
  close(p[0]);
  testserver::Console out(p[1]);
  EXPECT_TRUE(testserver::console_flush(&out, 0)) << "nothing queued";
  testserver::console_add(&out, "BYE player=1");
  testserver::console_flush(&out, 2000);
  EXPECT_FALSE(testserver::console_write(&out, "stopped", 2000));
  EXPECT_EQ(testserver::console_dropped(&out), 2u);
  close(p[1]);
}

// A terminal whose reader stalled (an ssh link that hangs) says it can be
// written while it has any room, then holds a longer write: the server's
// lines wait in the queue, not the server.
TEST(Console, AStalledTerminalHoldsNobody) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw{};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  Fill(terminal);
  char some[512];
  ASSERT_GT(read(master, some, sizeof some), 0) << "a little room: it says it can be written";
  {
    testserver::Console out(terminal);
    const std::string line(200, 'z');
    for (int i = 0; i < 100; ++i) testserver::console_add(&out, line);
    EXPECT_FALSE(testserver::console_flush(&out, 20));
    EXPECT_EQ(testserver::console_dropped(&out), 0u);
    testserver::console_add(&out, "stopped");
    testserver::console_flush(&out);
    const std::string read = ReadUntil(master, "stopped\n");
    EXPECT_NE(read.find(std::string(200, 'z') + "\nstopped\n"), std::string::npos) << "every line once read again";
  }
  close(terminal);
  close(master);
}

// More lines than a page leave in order, whole, none counted as dropped.
TEST(Console, MoreLinesThanAPageLeaveInOrder) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETPIPE_SZ, 1 << 20);
  testserver::Console out(p[1]);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string line = "HASH_REPORT ok tick=" + std::to_string(i * 60) + " player=" + std::to_string(i);
    testserver::console_add(&out, line);
    expected += line + "\n";
  }
  EXPECT_TRUE(testserver::console_flush(&out, 2000));
  EXPECT_EQ(Drain(p[0]), expected);
  EXPECT_EQ(testserver::console_dropped(&out), 0u);
  close(p[0]);
  close(p[1]);
}

}  // namespace
