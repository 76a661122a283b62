// A queue's caller never waits for the output, whatever stands behind it (a
// pipe whose reader stopped reading, a terminal whose link stalled), and a
// reader gets whole lines in order.
#include "platform/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr size_t kBound = size_t(1) << 20;

// A queue that ends with the test; Add gives it one line.
struct Queue {
  explicit Queue(int fd, size_t bound = kBound) : queue(plat_output_queue_start(fd, bound)) {}
  ~Queue() { plat_output_queue_stop(queue); }
  bool Add(const std::string& line) const {
    const std::string text = line + '\n';
    return plat_output_queue_add(queue, text.data(), text.size(), 1);
  }
  plat_output_queue* queue;
};

// A pipe that ends with the test, its reading end closed first: a writer the
// full pipe holds then ends. `reader` is -1 once the test closed it.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    reader = fds[0];
    writer = fds[1];
  }
  ~Pipe() {
    if (reader >= 0) close(reader);
    close(writer);
  }
  void CloseReader() {
    close(reader);
    reader = -1;
  }
  int reader, writer;
};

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
  fcntl(fd, F_SETFL, flags);  // the queue's output blocks, as standard output does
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

// Whoever shares the pipe may have made it non-blocking: a write that would
// wait says so, and the writer waits for room rather than give the lines up.
TEST(OutputQueue, AFullPipeHoldsNobodyAndItsLinesGoOutWholeAndInOrderOnceReadAgain) {
  for (const bool non_blocking : {false, true}) {
    SCOPED_TRACE(non_blocking ? "a pipe made non-blocking" : "a blocking pipe");
    Pipe p;
    fcntl(p.reader, F_SETPIPE_SZ, 8192);
    Queue out(p.writer);
    EXPECT_TRUE(out.Add("port 5019"));
    EXPECT_TRUE(plat_output_queue_drain(out.queue, 2000));
    EXPECT_EQ(Drain(p.reader), "port 5019\n");
    Fill(p.writer);
    if (non_blocking) fcntl(p.writer, F_SETFL, fcntl(p.writer, F_GETFL) | O_NONBLOCK);

    EXPECT_TRUE(out.Add("LOGIN name=\"Ada\""));
    EXPECT_TRUE(out.Add("WELCOME player=1"));
    EXPECT_FALSE(plat_output_queue_drain(out.queue, 20)) << "the reader stopped";
    EXPECT_TRUE(out.Add("HASH_REPORT ok tick=60"));
    EXPECT_FALSE(plat_output_queue_drain(out.queue, 20));
    EXPECT_GE(plat_output_queue_held_ms(out.queue), 20u) << "held since the first drain";
    EXPECT_EQ(plat_output_queue_unwritten(out.queue), 3u);
    EXPECT_EQ(plat_output_queue_dropped(out.queue), 0u) << "queued, not lost, while the queue holds them";

    const std::string read = ReadUntil(p.reader, "tick=60\n");
    EXPECT_EQ(read.substr(read.find_first_not_of('x')),
              "LOGIN name=\"Ada\"\nWELCOME player=1\nHASH_REPORT ok tick=60\n");
    EXPECT_TRUE(plat_output_queue_drain(out.queue, 2000));
    EXPECT_EQ(plat_output_queue_unwritten(out.queue), 0u);
    EXPECT_EQ(plat_output_queue_held_ms(out.queue), 0u) << "taking again";
  }
}

// A stop leaves a held writer behind, and the caller may then close its
// descriptor, whose number another file gets: the writer makes no write after
// the one it is held by, and none into that file.
TEST(OutputQueue, AWriterLeftBehindWritesNothingAfterItsHeldWrite) {
  Pipe p;
  ASSERT_GE(fcntl(p.reader, F_SETPIPE_SZ, 4096), 4096);
  Fill(p.writer);
  {
    Queue out(p.writer);
    const std::string line(99, 'w');
    for (int i = 0; i < 200; ++i) out.Add(line);  // five pages
    plat_output_queue_wake(out.queue);
    for (int i = 0; i < 200 && plat_output_queue_held_ms(out.queue) == 0; ++i) usleep(1000);
  }
  FILE* other = tmpfile();
  ASSERT_EQ(dup2(fileno(other), p.writer), p.writer) << "the number now names another file";
  std::string after;
  for (int i = 0; i < 20; ++i) {
    after += Drain(p.reader);
    usleep(10000);
  }
  after.erase(0, after.find_first_not_of('x'));
  EXPECT_LE(after.size(), size_t(4096)) << "one page at most, the write it was held by";
  EXPECT_EQ(lseek(p.writer, 0, SEEK_END), 0) << "the other file got nothing";
  fclose(other);
}

// A reader that never comes back costs a bounded queue: what passes it is
// dropped and counted, and the caller stops at once, its writer left behind.
TEST(OutputQueue, LinesPastTheBoundAreDroppedAndCounted) {
  Pipe p;
  Fill(p.writer);
  {
    Queue out(p.writer);
    const std::string line(99, 'y');
    for (int i = 0; i < 20000; ++i) out.Add(line);  // 2 MB
    EXPECT_FALSE(plat_output_queue_drain(out.queue, 20));
    const uint64_t dropped = plat_output_queue_dropped(out.queue);
    EXPECT_GT(dropped, 9000u);
    EXPECT_LT(dropped, 11000u) << "about a megabyte is kept";
    EXPECT_EQ(dropped + plat_output_queue_unwritten(out.queue), 20000u);
  }
}

// A block of lines is kept or dropped whole, and a dropped block counts every
// line in it: past the bound, in a write the reader's leaving failed, and after.
TEST(OutputQueue, EveryLineOfADroppedBlockIsCounted) {
  Pipe p;
  signal(SIGPIPE, SIG_IGN);
  // Nothing asks the writer to go on and no page is full: the first block waits.
  Queue out(p.writer, 16);
  EXPECT_TRUE(plat_output_queue_add(out.queue, "one\ntwo\n", 8, 2));
  EXPECT_FALSE(plat_output_queue_add(out.queue, "three\nfour\nfive\n", 16, 3)) << "past the bound of 16 bytes";
  EXPECT_EQ(plat_output_queue_dropped(out.queue), 3u);
  EXPECT_EQ(plat_output_queue_unwritten(out.queue), 2u);
  p.CloseReader();
  EXPECT_FALSE(plat_output_queue_drain(out.queue, 2000));
  EXPECT_EQ(plat_output_queue_dropped(out.queue), 5u) << "the block whose write failed";
  EXPECT_FALSE(plat_output_queue_add(out.queue, "six\nseven\n", 10, 2));
  EXPECT_EQ(plat_output_queue_dropped(out.queue), 7u);
  EXPECT_EQ(plat_output_queue_unwritten(out.queue), 0u);
}

// The closing wait waits for a reader that takes, and gives up on one that
// took nothing for the time it is given, long before its own limit: the
// program then ends on time. A pipe nobody reads never takes a byte, so only
// a wait that never gave up would come near the limit.
TEST(OutputQueue, TheClosingWaitGivesUpOnAReaderThatTakesNothing) {
  Pipe p;
  Fill(p.writer);
  Queue out(p.writer);
  out.Add("stopped");
  constexpr int kLimitMs = 10000;
  constexpr uint64_t kStoppedMs = 100;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(plat_output_queue_settle(out.queue, kLimitMs, kStoppedMs));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::milliseconds(kLimitMs / 2)) << "it waited for its limit, not for the reader";
  EXPECT_GE(plat_output_queue_held_ms(out.queue), kStoppedMs);
  EXPECT_EQ(plat_output_queue_unwritten(out.queue), 1u) << "still queued, for a reader that comes back";
}

TEST(OutputQueue, AReaderThatLeftDropsEveryLineAfter) {
  Pipe p;
  signal(SIGPIPE, SIG_IGN);
  p.CloseReader();
  Queue out(p.writer);
  EXPECT_TRUE(plat_output_queue_drain(out.queue, 0)) << "nothing queued";
  out.Add("BYE player=1");
  EXPECT_FALSE(plat_output_queue_drain(out.queue, 2000)) << "never out";
  EXPECT_FALSE(out.Add("stopped"));
  EXPECT_EQ(plat_output_queue_dropped(out.queue), 2u);
  EXPECT_EQ(plat_output_queue_unwritten(out.queue), 0u);
}

// A terminal whose reader stalled (an ssh link that hangs) says it can be
// written while it has any room, then holds a longer write: the lines wait in
// the queue, not the caller.
TEST(OutputQueue, AStalledTerminalHoldsNobody) {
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
    Queue out(terminal);
    const std::string line(200, 'z');
    for (int i = 0; i < 100; ++i) out.Add(line);
    EXPECT_FALSE(plat_output_queue_drain(out.queue, 20));
    EXPECT_EQ(plat_output_queue_dropped(out.queue), 0u);
    out.Add("stopped");
    plat_output_queue_wake(out.queue);
    const std::string read = ReadUntil(master, "stopped\n");
    EXPECT_NE(read.find(std::string(200, 'z') + "\nstopped\n"), std::string::npos) << "every line once read again";
  }
  close(terminal);
  close(master);
}

// More lines than a page leave in order, whole, none counted as dropped.
TEST(OutputQueue, MoreLinesThanAPageLeaveInOrder) {
  Pipe p;
  fcntl(p.reader, F_SETPIPE_SZ, 1 << 20);
  Queue out(p.writer);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string line = "HASH_REPORT ok tick=" + std::to_string(i * 60) + " player=" + std::to_string(i);
    out.Add(line);
    expected += line + "\n";
  }
  EXPECT_TRUE(plat_output_queue_drain(out.queue, 2000));
  EXPECT_EQ(Drain(p.reader), expected);
  EXPECT_EQ(plat_output_queue_dropped(out.queue), 0u);
}

// Another writer of the same pipe (a report sent to standard output too)
// puts its lines between the queue's, never inside one, even while the
// queue's writer is held with a long backlog.
TEST(OutputQueue, AnotherWritersLinesFallBetweenTheQueuesLines) {
  Pipe p;
  ASSERT_GE(fcntl(p.reader, F_SETPIPE_SZ, 4096), 4096);
  constexpr int kLines = 300;
  constexpr size_t kBytes = size_t(2) * kLines * 100;  // both writers' lines
  const std::string ours(99, 'a'), theirs(99, 'b');
  std::string read;
  std::thread reader([&] {
    char buffer[512];
    for (int i = 0; i < 50000 && read.size() < kBytes; ++i) {
      const ssize_t n = ::read(p.reader, buffer, sizeof buffer);
      if (n > 0) read.append(buffer, size_t(n));
      usleep(200);
    }
  });
  {
    Queue out(p.writer);
    for (int i = 0; i < kLines; ++i) out.Add(ours);
    plat_output_queue_wake(out.queue);
    const std::string line = theirs + '\n';
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(write(p.writer, line.data(), line.size()), ssize_t(line.size()));
    reader.join();
    EXPECT_TRUE(plat_output_queue_drain(out.queue, 2000));
  }
  int a = 0, b = 0;
  for (size_t at = 0; at < read.size(); at += 100) {
    const std::string line = read.substr(at, 100);
    a += line == ours + '\n';
    b += line == theirs + '\n';
  }
  EXPECT_EQ(a, kLines);
  EXPECT_EQ(b, kLines);
}

}  // namespace
