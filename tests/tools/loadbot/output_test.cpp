// The load bot's console never holds the run, and a reader gets whole lines
// in order; the queue under it has its own tests (tests/platform).
#include "tools/loadbot/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string Text(FILE* f) {
  rewind(f);
  std::string all;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
  return all;
}

// A regular file gets every line, the warnings of another thread among them,
// each whole, and nothing is counted as lost.
TEST(LoadbotOutput, ARegularFileTakesEveryLine) {
  FILE* stream = tmpfile();
  loadbot::Output out;
  loadbot::output_console(&out, stream);
  loadbot::output_set_warnings(&out);
  std::thread warner([] {
    for (int i = 0; i < 100; ++i) loadbot::output_warning("sim client failed: %d\n", i);
  });
  for (int i = 0; i < 100; ++i) loadbot::output_say(&out, "line %d\n", i);
  warner.join();
  loadbot::output_close_line(&out, "done: ok\n");
  loadbot::output_set_warnings(nullptr);
  const std::string text = Text(stream);
  int lines = 0, warnings = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    lines += text.compare(at, 5, "line ") == 0;
    warnings += text.compare(at, 18, "sim client failed:") == 0;
  }
  EXPECT_EQ(lines, 100);
  EXPECT_EQ(warnings, 100);
  EXPECT_EQ(text.substr(text.size() - 9), "done: ok\n") << "the closing line last";
  EXPECT_EQ(loadbot::output_lost(&out), 0u);
  loadbot::output_close(&out);
  fclose(stream);
}

// A reader that pauses at the end, as a slow one does, still gets the
// verdict: the closing line waits while the console is taking lines.
TEST(LoadbotOutput, AClosingLineWaitsForAReaderThatPaused) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_GE(fcntl(p[0], F_SETPIPE_SZ, 4096), 4096);
  FILE* stream = fdopen(p[1], "w");
  loadbot::Output out;
  loadbot::output_console(&out, stream);
  const std::string line(99, 'r');
  for (int i = 0; i < 100; ++i) loadbot::output_say(&out, "%s\n", line.c_str());  // more than the pipe holds
  std::string read;
  std::thread reader([&] {
    usleep(100000);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(p[0], buffer, sizeof buffer)) > 0) read.append(buffer, size_t(n));
  });
  loadbot::output_close_line(&out, "done: ok\n");
  EXPECT_FALSE(out.stalled);
  EXPECT_EQ(loadbot::output_lost(&out), 0u);
  loadbot::output_close(&out);
  fclose(stream);
  reader.join();
  EXPECT_EQ(read.size(), 100 * line.size() + 100 + 9);
  EXPECT_EQ(read.substr(read.size() - 9), "done: ok\n");
  close(p[0]);
}

// A console whose reader left takes nothing: no line waits for it, the
// closing ones included, and every one counts as lost.
TEST(LoadbotOutput, AConsoleWhoseReaderLeftLosesEveryLineAndHoldsNone) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  FILE* stream = fdopen(p[1], "w");
  loadbot::Output out;
  loadbot::output_console(&out, stream);
  loadbot::output_say(&out, "[    1s] clients=2\n");
  loadbot::output_close_line(&out, "done: ok\n");
  EXPECT_TRUE(out.stalled) << "no closing line waits for it again";
  loadbot::output_close_line(&out, "warning: 1 line of standard error dropped\n");
  EXPECT_EQ(loadbot::output_lost(&out), 3u);
  loadbot::output_close(&out);
  fclose(stream);
}

}  // namespace
