// The test server's tick logs as the replay tool reads them: where each chunk
// stands, and what a log cut inside a chunk (a server killed mid-write) reads as.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/foundation/record.h"
#include "game/foundation/tick_log.h"
#include "net/secure_internal.h"
#include "platform/files.h"
#include "tests/net/net_test_support.h"
#include "tests/testserver/server_internal.h"
#include "tests/testserver/testserver.h"
#include "tools/replay/replay.h"

namespace {

constexpr int kInterval = 30;
constexpr int kTicks = 100;

// A small description room with a dynamic box, enough to step.
const char kDescription[] =
    "{\n  \"kestu_room\": 2,\n  \"name\": \"tiny\",\n  \"spawn\": [0, 2],\n  \"bounds\": [-20, -10, 20, 30],\n"
    "  \"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [10, 1]}],\n"
    "  \"dynamics\": [{\"shape\": \"box\", \"pos\": [0, 4], \"half\": [0.5, 0.5]}]\n}\n";

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Chunk {
  size_t offset;
  uint8_t type;
  std::string payload;
};

std::vector<Chunk> Chunks(const std::string& log) {
  std::vector<Chunk> chunks;
  const auto* bytes = reinterpret_cast<const uint8_t*>(log.data());
  for (size_t at = KESTU_LOG_HEADER_BYTES; at < log.size();) {
    uint8_t type;
    const uint8_t* payload;
    uint32_t length;
    size_t n = kestu_log_read_chunk(bytes + at, log.size() - at, &type, &payload, &length);
    EXPECT_GT(n, 0u) << "a chunk at " << at;
    if (n == 0) break;
    chunks.push_back({at, type, std::string(reinterpret_cast<const char*>(payload), length)});
    at += n;
  }
  return chunks;
}

struct Replayed {
  int status;
  std::string out, err;
};

Replayed Replay(const std::string& path) {
  const char* argv[] = {"kestu_replay", path.c_str(), "--verify"};
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  Replayed r{kestu_replay_run(3, argv, out, err), "", ""};
  for (auto [f, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
    rewind(f);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
    fclose(f);
  }
  return r;
}

class ServerLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestu_testserver_logs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    testserver::Config config;
    config.description = kDescription;
    config.hash_interval = kInterval;
    config.players = 8;
    config.workers = 2;
    config.tick_logs = dir_ + "/logs";
    std::string error;
    testserver::Server* server = testserver::create(config, &error);
    ASSERT_NE(server, nullptr) << error;
    // kTicks ticks of 1/60 s, then the closing checkpoint.
    for (int64_t ms = 0; ms <= kTicks * 1000 / 60 + 20; ms += 4) testserver::update(server, ms);
    testserver::finish(server);
    testserver::destroy(server);
  }
  void TearDown() override {
    for (const char* name : {"logs/room1.ksul", "logs/room2.ksul", "cut.ksul"}) unlink((dir_ + "/" + name).c_str());
    rmdir((dir_ + "/logs").c_str());
    rmdir(dir_.c_str());
  }
  std::string Log(int room) const { return dir_ + "/logs/room" + std::to_string(room) + ".ksul"; }

  std::string dir_;
};

// Whatever was planted at a log's name is refused before anything is
// written: the file it leads to or shares its bytes with is untouched.
TEST(ServerLogFiles, APlantedLinkOrPipeAtALogsNameIsRefused) {
  struct Case {
    const char* name;
    int (*plant)(const char* victim, const char* at);
    const char* why;
  } cases[] = {
      {"a symbolic link", [](const char* victim, const char* at) { return symlink(victim, at); }, "a symbolic link"},
      {"a hard link", [](const char* victim, const char* at) { return link(victim, at); },
       "a hard link, shared with another name"},
      {"a pipe", [](const char*, const char* at) { return mkfifo(at, 0600); }, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char pattern[] = "/tmp/kestu_testserver_planted_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, victim = dir + "/victim", log = dir + "/room1.ksul";
    std::ofstream(victim) << "someone else's";
    ASSERT_EQ(c.plant(victim.c_str(), log.c_str()), 0);
    testserver::Config config;
    config.tick_logs = dir;
    std::string error;
    testserver::Server* server = testserver::create(config, &error);
    EXPECT_EQ(server, nullptr);
    if (server != nullptr) testserver::destroy(server);
    EXPECT_EQ(error, "cannot write " + log + ": " + c.why);
    EXPECT_EQ(Slurp(victim), "someone else's");
    for (const std::string& path : {log, victim}) unlink(path.c_str());
    rmdir(dir.c_str());
  }
}

TEST_F(ServerLogs, EveryTickIsARecordWithCheckpointsEveryIntervalAndAtTheEnd) {
  for (int room : {1, 2}) {
    SCOPED_TRACE(room);
    const std::string log = Slurp(Log(room));
    kestu_log_header header;
    ASSERT_EQ(kestu_log_read_header(&header, reinterpret_cast<const uint8_t*>(log.data()), log.size()), 56u);
    EXPECT_EQ(header.sim_version, 21u);
    EXPECT_STREQ(header.def.name, room == 1 ? "room1" : "pile");
    EXPECT_EQ(header.def.player_limit, 8);
    EXPECT_EQ(header.first_tick, 0u);

    std::vector<Chunk> chunks = Chunks(log);
    size_t i = 0;
    if (room == 1) {
      ASSERT_FALSE(chunks.empty());
      EXPECT_EQ(chunks[0].type, KESTU_LOG_ROOM_TEXT);
      EXPECT_EQ(chunks[0].payload, kDescription);
      i = 1;
    }
    uint64_t tick = 0;
    std::vector<uint64_t> checkpoints;
    for (; i < chunks.size(); ++i) {
      const Chunk& c = chunks[i];
      if (c.type == KESTU_LOG_RECORD) {
        kestu_record record;
        ASSERT_GT(kestu_record_read(&record, reinterpret_cast<const uint8_t*>(c.payload.data()), c.payload.size()), 0u);
        EXPECT_EQ(record.tick, tick++) << "one record per tick, in order";
      } else {
        ASSERT_EQ(c.type, KESTU_LOG_HASH) << "no other chunk types";
        uint64_t at, hash;
        ASSERT_EQ(kestu_log_read_hash(reinterpret_cast<const uint8_t*>(c.payload.data()), c.payload.size(), &at, &hash),
                  1);
        EXPECT_EQ(at, tick) << "a checkpoint follows the records before its tick";
        checkpoints.push_back(at);
      }
    }
    EXPECT_GE(tick, uint64_t(kTicks));
    EXPECT_EQ(checkpoints, (std::vector<uint64_t>{30, 60, 90, tick})) << "every interval and one at the end";
    EXPECT_EQ(chunks.back().type, KESTU_LOG_HASH);

    Replayed r = Replay(Log(room));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("checkpoints=4 mismatches=0 final_tick=" + std::to_string(tick)), std::string::npos) << r.out;
  }
}

TEST_F(ServerLogs, ALogCutInsideAChunkIsMalformedNeverAMismatch) {
  const std::string log = Slurp(Log(1));
  std::vector<Chunk> chunks = Chunks(log);
  ASSERT_GT(chunks.size(), 40u);
  const Chunk& cut_in = chunks[40];
  for (size_t into : {size_t(1), size_t(4), size_t(9)}) {
    SCOPED_TRACE(into);
    const std::string path = dir_ + "/cut.ksul";
    std::ofstream(path, std::ios::binary) << log.substr(0, cut_in.offset + into);
    Replayed r = Replay(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestu_replay: " + path + ": malformed chunk at offset " + std::to_string(cut_in.offset) + "\n");
    EXPECT_EQ(r.out.find("mismatches="), std::string::npos) << "no verdict on a cut log";
  }
  // Cut between chunks, it is a shorter log that replays whole.
  const std::string path = dir_ + "/cut.ksul";
  std::ofstream(path, std::ios::binary) << log.substr(0, cut_in.offset);
  Replayed r = Replay(path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("mismatches=0"), std::string::npos) << r.out;
}

// Products that cannot be written: a tick log whose head does not go out
// refuses the server, and a metrics file that takes nothing is said once
// and left while the rooms step on.
TEST(ServerProducts, WritesThatFailAreNamed) {
  char pattern[] = "/tmp/kestu_testserver_full_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string logs = dir + "/logs";

  // A file size limit of 10 bytes stops the log's head.
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  config.tick_logs = logs;
  rlimit file_size{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &file_size), 0);
  rlimit small = file_size;
  small.rlim_cur = 10;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error;
  testserver::Server* refused = testserver::create(config, &error);
  setrlimit(RLIMIT_FSIZE, &file_size);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(error, "cannot write " + logs + "/room1.ksul: File too large");

  std::vector<std::string> lines;
  config.tick_logs.clear();
  config.metrics = dir + "/m.jsonl";
  config.log = [&lines](const std::string& line) { lines.push_back(line); };
  testserver::Server* server = testserver::create(config, &error);
  ASSERT_NE(server, nullptr) << error;
  // The disk is full from the start: the test's write limit, not a device of the machine.
  plat_file_set_write_limit(0);
  for (int64_t ms = 0; ms <= 3000; ms += 4) testserver::update(server, ms);
  plat_file_set_write_limit(SIZE_MAX);
  const uint64_t ticks = testserver::counters(server).ticks;
  testserver::destroy(server);
  int failures = 0;
  for (const std::string& line : lines) failures += line == "METRICS write failed: No space left on device";
  EXPECT_EQ(failures, 1);
  EXPECT_GE(ticks, 170u) << "the room stepped on";

  unlink((logs + "/room1.ksul").c_str());
  unlink((dir + "/m.jsonl").c_str());
  rmdir(logs.c_str());
  rmdir(dir.c_str());
}

// What a metrics pipe holds, read without waiting.
std::string Drain(int reader) {
  std::string text;
  char buffer[8192];
  ssize_t n;
  while ((n = read(reader, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  return text;
}

// Whole lines only: the text ends a line, and each line is a metrics line.
void ExpectWholeLines(const std::string& text, const char* when) {
  SCOPED_TRACE(when);
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(line.rfind("{\"kind\":", 0) == 0 || line == std::string(12000, 'x')) << line.substr(0, 40);
  }
}

// A metrics pipe never holds the server, on a driven clock: lines it does not
// take (no reader yet, a reader that stopped reading) are dropped and counted,
// the rest of a long line a full pipe took in part goes out before anything
// else, and a reader that goes away leaves the pipe to the next one.
TEST(ServerProducts, AMetricsPipeDropsAndCountsWhatItDoesNotTake) {
  char pattern[] = "/tmp/kestu_testserver_pipe_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string fifo = std::string(pattern) + "/m";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  signal(SIGPIPE, SIG_IGN);  // as the program does
  testserver::Config config;
  config.rooms = 2;
  config.scene_count = 4;
  config.metrics = fifo;
  std::vector<std::string> lines;
  config.log = [&lines](const std::string& line) { lines.push_back(line); };
  std::string error;
  testserver::Server* server = testserver::create(config, &error);
  ASSERT_NE(server, nullptr) << error;
  int64_t ms = 0;
  auto run = [&](int64_t until) {
    for (; ms <= until; ms += 4) testserver::update(server, ms);
  };
  run(500);
  EXPECT_EQ(testserver::counters(server).metrics_dropped, 3u) << "the first round's three lines, before any reader";

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  run(10500);
  const testserver::Counters stalled = testserver::counters(server);
  EXPECT_GE(stalled.ticks, 10u * 60) << "the rooms stepped on";
  EXPECT_GT(stalled.metrics_dropped, 3u + 15) << "most of ten rounds dropped";
  ExpectWholeLines(Drain(reader), "the lines the full pipe took");
  run(11500);
  const std::string round = Drain(reader);
  EXPECT_EQ(std::count(round.begin(), round.end(), '\n'), 3) << "read again, a round goes whole";
  ExpectWholeLines(round, "a round after the reader came back");

  // A line longer than the pipe goes in parts; the lines offered meanwhile are dropped.
  const uint64_t before = testserver::counters(server).metrics_dropped;
  testserver::write_metrics_line(server, std::string(12000, 'x') + "\n");
  testserver::write_metrics_line(server, "{\"kind\":\"dropped\"}\n");
  EXPECT_EQ(testserver::counters(server).metrics_dropped, before + 1);
  std::string taken;
  for (int i = 0; i < 10; ++i) {
    taken += Drain(reader);
    testserver::update(server, ms);  // the same moment: no round is due
  }
  testserver::write_metrics_line(server, "{\"kind\":\"after\"}\n");
  taken += Drain(reader);
  EXPECT_EQ(taken, std::string(12000, 'x') + "\n{\"kind\":\"after\"}\n");

  // The reader goes away, and the next one gets whole rounds again.
  close(reader);
  run(12500);
  reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  run(13500);
  const std::string next = Drain(reader);
  EXPECT_EQ(std::count(next.begin(), next.end(), '\n'), 3) << "the next reader";
  ExpectWholeLines(next, "the next reader");

  const uint64_t dropped = testserver::counters(server).metrics_dropped;
  testserver::finish(server);
  ExpectWholeLines(Drain(reader), "the closing round");
  EXPECT_NE(testserver::summary(server).find(" joins=0 metrics_dropped=" + std::to_string(dropped)), std::string::npos)
      << testserver::summary(server);
  testserver::destroy(server);
  close(reader);
  int said = 0;
  for (const std::string& line : lines) {
    said += line.rfind("METRICS lines dropped: " + fifo + " takes none now", 0) == 0;
    EXPECT_EQ(line.find("METRICS write failed"), std::string::npos) << line;
  }
  EXPECT_EQ(said, 1) << "said once";
  signal(SIGPIPE, SIG_DFL);
  unlink(fifo.c_str());
  rmdir(pattern);
}

// The host line says what floods cost: handshakes refused by their source's
// budget, dropped for time and refused at a full table, and relay connections
// refused and taken over, each under its own key.
TEST(ServerProducts, TheHostLineSaysWhatFloodsWereRefused) {
  char pattern[] = "/tmp/kestu_testserver_host_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/m.jsonl";
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  config.metrics = path;
  std::string error;
  testserver::Server* server = testserver::create(config, &error);
  ASSERT_NE(server, nullptr) << error;
  server->secure->limited = 11;
  server->secure->full = 12;
  server->counters.handshakes_dropped = 13;
  server->counters.relay_refused = 14;
  server->counters.relay_taken_over = 15;
  testserver::update(server, 0);
  testserver::destroy(server);
  const std::string text = Slurp(path);
  EXPECT_NE(text.find("{\"kind\":\"host\","), std::string::npos) << text;
  EXPECT_NE(text.find(",\"handshakes_limited\":11,\"handshakes_dropped\":13,\"handshakes_full\":12,"
                      "\"relay_refused\":14,\"relay_taken_over\":15,"),
            std::string::npos)
      << text;
  unlink(path.c_str());
  rmdir(pattern);
}

}  // namespace
