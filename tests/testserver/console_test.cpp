// The server's own output never waits for a reader that stopped reading.
#include "tests/testserver/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

std::string Drain(int fd) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string all;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
  fcntl(fd, F_SETFL, 0);
  return all;
}

TEST(Console, AFullPipeDropsAndCountsLinesAndTakesWholeOnesOnceReadAgain) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETPIPE_SZ, 8192);  // two pages: a page in use leaves the other free
  testserver::Console out(p[1]);
  EXPECT_TRUE(testserver::console_write(&out, "port 5019"));
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  const std::string junk(4096, 'x');
  for (size_t piece : {junk.size(), size_t(1)}) {
    while (write(p[1], junk.data(), piece) > 0) {
    }
  }
  fcntl(p[1], F_SETFL, 0);  // the server's output blocks: only the check before a write keeps it going

  testserver::console_add(&out, "LOGIN name=\"Ada\"");
  testserver::console_add(&out, "WELCOME player=1");
  EXPECT_FALSE(testserver::console_flush(&out));
  EXPECT_FALSE(testserver::console_write(&out, "summary ticks=room1:60", 20));
  EXPECT_EQ(testserver::console_dropped(&out), 3u);

  Drain(p[0]);
  testserver::console_add(&out, "BYE player=1");
  ASSERT_TRUE(testserver::console_write(&out, "stopped"));
  EXPECT_EQ(Drain(p[0]), "BYE player=1\nstopped\n") << "whole lines, in order";

  close(p[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(testserver::console_write(&out, "BYE")) << "a reader that left";
  EXPECT_EQ(testserver::console_dropped(&out), 4u);
  close(p[1]);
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
  EXPECT_TRUE(testserver::console_flush(&out));
  EXPECT_EQ(Drain(p[0]), expected);
  EXPECT_EQ(testserver::console_dropped(&out), 0u);
  close(p[0]);
  close(p[1]);
}

}  // namespace
