// The server's own output: its lines queue for a writer of their own, whose
// tests are the platform's (tests/platform/output_queue_test.cpp). Here, what
// the console adds: each event is a line, and a write says whether it got out.
#include "tests/testserver/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

TEST(Console, AWriteSaysWhetherItsLineGotOut) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  signal(SIGPIPE, SIG_IGN);
  {
    testserver::Console out(p[1]);
    testserver::console_add(&out, "port 5019");
    EXPECT_TRUE(testserver::console_write(&out, "key 00ff", 2000));
    char buffer[64];
    const ssize_t n = read(p[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), "port 5019\nkey 00ff\n");

    close(p[0]);
    EXPECT_FALSE(testserver::console_write(&out, "stopped", 2000)) << "its reader left";
    EXPECT_FALSE(testserver::console_write(&out, "stopped", 2000));
    EXPECT_EQ(testserver::console_dropped(&out), 2u);
    EXPECT_EQ(testserver::console_unwritten(&out), 0u);
  }
  close(p[1]);
}

// A reader that stopped: the summary counts what it never got, and the
// closing wait gives up on it long before its 2 s.
TEST(Console, TheSummaryCountsTheLinesAStoppedReaderNeverGot) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    testserver::Console out(p[1]);
    EXPECT_EQ(testserver::console_summary(&out, "summary ticks=1"), "summary ticks=1");
    // Past the pipe and the queue's megabyte.
    const std::string line(99, 'e');
    for (int i = 0; i < 20000; ++i) testserver::console_add(&out, line);
    EXPECT_FALSE(testserver::console_flush(&out, 10000));
    const uint64_t lost = testserver::console_dropped(&out) + testserver::console_unwritten(&out);
    EXPECT_GT(testserver::console_dropped(&out), 0u);
    EXPECT_EQ(testserver::console_summary(&out, "summary ticks=1"),
              "summary ticks=1 output_dropped=" + std::to_string(lost));
  }
  close(p[0]);
  close(p[1]);
}

}  // namespace
