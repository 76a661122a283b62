// The server's own output never waits for a reader that stopped reading.
#include "tests/testserver/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

TEST(Console, AFullPipeDropsAndCountsLinesAndTakesWholeOnesOnceReadAgain) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETPIPE_SZ, 4096);
  testserver::Console out{p[1]};
  EXPECT_TRUE(testserver::console_write(&out, "port 5019"));
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  const std::string junk(4096, 'x');
  for (size_t piece : {junk.size(), size_t(1)}) {
    while (write(p[1], junk.data(), piece) > 0) {
    }
  }
  fcntl(p[1], F_SETFL, 0);  // the server's output blocks: only the check before a write keeps it going

  EXPECT_FALSE(testserver::console_write(&out, "LOGIN name=\"Ada\""));
  EXPECT_FALSE(testserver::console_write(&out, "summary ticks=room1:60", 20));
  EXPECT_EQ(out.dropped, 2u);

  char drained[8192];
  EXPECT_GT(read(p[0], drained, sizeof drained), 0);
  ASSERT_TRUE(testserver::console_write(&out, "stopped"));
  EXPECT_EQ(out.dropped, 2u);
  std::string rest;
  ssize_t n;
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  while ((n = read(p[0], drained, sizeof drained)) > 0) rest.append(drained, size_t(n));
  EXPECT_EQ(rest.substr(rest.size() - 8), "stopped\n") << "a whole line, after what was there";

  close(p[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(testserver::console_write(&out, "BYE")) << "a reader that left";
  EXPECT_EQ(out.dropped, 3u);
  close(p[1]);
}

}  // namespace
