// The load bot's own output never waits for a reader, and what a reader gets
// is whole lines in order.
#include "tools/loadbot/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string Drain(int fd) {
  std::string all;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
  return all;
}

// A line the pipe took only in part is finished before any other; a line
// that finds it unfinished is dropped and counted, never mixed into it.
TEST(LoadbotOutput, AFullPipeDropsWholeLinesAndFinishesACutOneFirst) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_GE(fcntl(p[0], F_SETPIPE_SZ, 4096), 4096);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  FILE* stream = fdopen(p[1], "w");
  loadbot::Output out;
  loadbot::output_console(&out, stream);
  ASSERT_EQ(out.stream, nullptr) << "a pipe is opened anew";
  const int capacity = fcntl(p[0], F_GETPIPE_SZ);

  const std::string long_line = std::string(size_t(capacity) + 100, 'a') + "\n";
  EXPECT_EQ(loadbot::output_line(&out, long_line), loadbot::kOutputTaken);
  EXPECT_EQ(loadbot::output_line(&out, "dropped\n"), loadbot::kOutputDropped);
  const std::string first = Drain(p[0]);
  EXPECT_EQ(first.size(), size_t(capacity));
  EXPECT_EQ(loadbot::output_say(&out, "next %d\n", 2), loadbot::kOutputTaken);
  EXPECT_EQ(first + Drain(p[0]), long_line + "next 2\n");
  EXPECT_EQ(out.lines, 3u);
  EXPECT_EQ(out.dropped, 1u);

  loadbot::output_close(&out);
  fclose(stream);
  close(p[0]);
}

// A regular file is written through the stream itself, every line.
TEST(LoadbotOutput, ARegularFileTakesEveryLine) {
  FILE* stream = tmpfile();
  loadbot::Output out;
  loadbot::output_console(&out, stream);
  EXPECT_EQ(out.stream, stream);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loadbot::output_say(&out, "line %d\n", i), loadbot::kOutputTaken);
  rewind(stream);
  char buffer[64] = {};
  EXPECT_EQ(std::string(buffer, fread(buffer, 1, sizeof buffer, stream)), "line 0\nline 1\nline 2\n");
  EXPECT_EQ(out.dropped, 0u);
  fclose(stream);
}

}  // namespace
