// The run loop and the simulating thread against the test game server, which
// runs on a thread of its own; both sides read one fake clock that the test
// moves, so a run of 25 s takes a few seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/clock.h"
#include "net/messages.h"
#include "net/packet.h"
#include "tests/testserver/testserver.h"
#include "tools/loadbot/run_internal.h"

namespace {

std::atomic<int64_t> g_ms{1000000};
// While on, the clock also follows the wall clock from where g_ms stood.
std::atomic<bool> g_wall{false};
std::atomic<int64_t> g_wall_base{0};

int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Read on every call rather than moved by a thread of its own: a ticking
// thread can be starved on a loaded machine, and a clock that stands still
// while a simulating client catches up gives it a join time of 0, which
// counts as never joined.
int64_t NowMs() {
  int64_t ms = g_ms.load();
  if (!g_wall.load()) return ms;
  int64_t wall = g_wall_base.load() + WallMs();
  // Every read raises g_ms, so the clock never steps back when the wall is left.
  while (ms < wall && !g_ms.compare_exchange_weak(ms, wall)) {
  }
  return ms > wall ? ms : wall;
}

void FollowWall(bool on) {
  if (on) g_wall_base.store(g_ms.load() - WallMs());
  g_wall.store(on);
  if (!on) NowMs();
}

int64_t ReadMs(void*) { return NowMs(); }
uint64_t ReadNs(void*) { return uint64_t(NowMs()) * 1000000ull; }

class ServerThread {
 public:
  explicit ServerThread(testserver::Config config) {
    std::string error;
    server_ = testserver::create(config, &error);
    EXPECT_NE(server_, nullptr) << error;
    if (server_ == nullptr) return;
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        testserver::wait(server_, 1);
        testserver::update(server_, NowMs());
        updates_.fetch_add(1);
      }
    });
  }
  ~ServerThread() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    testserver::destroy(server_);
  }
  uint16_t port() const { return testserver::port(server_); }
  // Returns once the server has run a whole update after the call, so that
  // it keeps pace with a clock the test moves faster than the wall clock.
  void Settle() const {
    uint64_t seen = updates_.load();
    for (int i = 0; i < 5000 && updates_.load() < seen + 2; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Read once the thread has stopped, or for counters that only grow.
  testserver::Counters counters() const { return testserver::counters(server_); }

 private:
  testserver::Server* server_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> updates_{0};
  std::thread thread_;
};

class LoadbotRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ms.store(1000000);
    loadbot::set_clock(ReadMs, nullptr);
    kestu_net_set_time_source(ReadNs, nullptr);
    loadbot::stop_flag().store(0);
    out = tmpfile();
    err = tmpfile();
  }
  void TearDown() override {
    loadbot::run_destroy(run);
    loadbot::set_clock(nullptr, nullptr);
    kestu_net_set_time_source(nullptr, nullptr);
    loadbot::stop_flag().store(0);
    fclose(out);
    fclose(err);
  }

  // Quiet unless asked (the banner is printed here), with the final report only.
  void Start(const ServerThread& with, bool quiet = true) {
    settle_with = &with;
    uint16_t port = with.port();
    snprintf(s.gateway, sizeof(s.gateway), "127.0.0.1:%u", unsigned(port));
    snprintf(s.host, sizeof(s.host), "127.0.0.1");
    s.port = port;
    snprintf(s.name_prefix, sizeof(s.name_prefix), "lb1");
    s.quiet = quiet;
    s.report_every = 0;
    int status = 0;
    run = loadbot::run_create(&s, out, err, &status);
    ASSERT_NE(run, nullptr) << status;
    // Asked for readiness (the ctest that runs these again on it), the run gets it.
    const char* chosen = getenv("KESTU_DATAGRAM_IO");
    if (chosen != nullptr && strcmp(chosen, "readiness") == 0) {
      ASSERT_NE(run->batch, nullptr);
      EXPECT_STREQ(kestu_udp_batch_backend(run->batch), "readiness");
    }
  }
  // One pass after the clock moved on; false once the final report is out.
  bool Pass(int64_t step_ms = 10) {
    g_ms.fetch_add(step_ms);
    bool more = loadbot::run_pass(run);
    if (settle_with != nullptr) settle_with->Settle();
    return more;
  }
  int64_t Up() const { return NowMs() - run->t0; }
  // Two thin clients for 4 s against the server, a report line a second to the path.
  void StartReporting(ServerThread& server, const std::string& path) {
    s.phase_count = 1;
    s.phases[0] = {2, 0, 0};
    s.duration = 4;
    snprintf(s.report_path, sizeof(s.report_path), "%s", path.c_str());
    Start(server);
    s.report_every = 1;
  }
  // Ready for another run in the same test: a fresh run and fresh outputs.
  void NextRun() {
    loadbot::run_destroy(run);
    run = nullptr;
    fclose(out);
    fclose(err);
    out = tmpfile();
    err = tmpfile();
    s = loadbot::Scenario{};
    loadbot::stop_flag().store(0);
  }
  static std::string Text(FILE* f) {
    fflush(f);
    rewind(f);
    std::string s;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) s.append(buffer, n);
    return s;
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  loadbot::Scenario s;
  loadbot::Run* run = nullptr;
  const ServerThread* settle_with = nullptr;  // the server the passes wait for
  FILE* out = nullptr;
  FILE* err = nullptr;
};

TEST_F(LoadbotRunTest, RampsRetiresLastSlotsFirstAndReusesTheirNames) {
  testserver::Config config;
  config.rooms = 2;
  config.scene_count = 4;
  ServerThread server(config);
  s.phase_count = 3;
  s.phases[0] = {30, 0, 3};
  s.phases[1] = {10, 0, 1};
  s.phases[2] = {16, 0, 0};
  s.duration = 6;
  Start(server);
  int previous = 0;
  while (Up() < 2990) {
    ASSERT_TRUE(Pass());
    EXPECT_LE(run->count - previous, 25);
    if (Up() >= 1000 && Up() < 1010) {
      EXPECT_GE(run->count, 24);
      EXPECT_LE(run->count, 26);
    }
    previous = run->count;
  }
  EXPECT_EQ(run->count, 30);
  while (Up() < 3500) ASSERT_TRUE(Pass());
  ASSERT_EQ(run->phase, 1);
  EXPECT_EQ(run->count, 10);
  while (Up() < 5500) ASSERT_TRUE(Pass());
  ASSERT_EQ(run->phase, 2);
  ASSERT_EQ(run->count, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(run->thin[i].name_number, i);
    EXPECT_EQ(run->thin[i].ordinal, i < 10 ? i : 20 + i);
  }
  while (Pass()) {
  }
  EXPECT_EQ(loadbot::run_finish(run), 0);
  std::string verdict = Text(out);
  EXPECT_NE(verdict.find("done: ok after 6 s: 16 thin playing at the end, 36 joins,"), std::string::npos) << verdict;
}

// A run that cannot start all it asks for says so before the verdict line,
// which stays as it was.
TEST_F(LoadbotRunTest, ARampTooSlowForTheDurationSaysHowManyStarted) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  ServerThread server(config);
  s.phase_count = 1;
  s.phases[0] = {20, 0, 0};
  s.ramp = 5;
  s.duration = 2;
  Start(server);
  while (Pass()) {
  }
  EXPECT_EQ(loadbot::run_finish(run), 0);
  const std::string text = Text(out);
  // The last one started may not have joined yet.
  EXPECT_NE(text.find("\nstarted 10 of 20 thin clients\ndone: ok after 2 s: "), std::string::npos) << text;
}

TEST(LoadbotRampNotes, SayWhichPhasesCannotStartAllTheirClientsInTime) {
  struct Case {
    const char* name;
    std::vector<loadbot::Phase> phases;
    int duration, ramp;
    std::string notes;
  };
  const std::string at25 = "; at ramp 25/s and at most 4096 clients, ";
  const std::vector<Case> cases = {
      {"the duration bounds the only phase",
       {{100000, 0, 0}},
       3,
       25,
       "  note: phase 1 asks for 100000 thin clients" + at25 + "75 can start within its 3 s\n"},
      {"reached in time", {{75, 0, 0}}, 3, 25, ""},
      {"no end: nothing to say in seconds", {{100000, 0, 0}}, 0, 25, ""},
      {"the slot table",
       {{5000, 0, 600}},
       0,
       25,
       "  note: phase 1 asks for 5000 thin clients" + at25 + "4096 can start within its 600 s\n"},
      {"the pool carries over, a shrinking phase starts full",
       {{100, 0, 10}, {400, 0, 10}, {50, 0, 10}, {300, 0, 0}},
       35,
       25,
       "  note: phase 2 asks for 400 thin clients" + at25 +
           "350 can start within its 10 s\n"
           "  note: phase 4 asks for 300 thin clients" +
           at25 + "175 can start within its 5 s\n"},
      {"a phase the run never reaches", {{10, 0, 5}, {900, 0, 5}}, 5, 25, ""},
      {"the ramp given",
       {{100, 0, 0}},
       2,
       10,
       "  note: phase 1 asks for 100 thin clients; at ramp 10/s and at most 4096 clients, 20 can start within its 2 "
       "s\n"},
  };
  for (const Case& c : cases) {
    loadbot::Scenario s;
    s.phase_count = int32_t(c.phases.size());
    for (size_t i = 0; i < c.phases.size(); ++i) s.phases[i] = c.phases[i];
    s.duration = c.duration;
    s.ramp = c.ramp;
    EXPECT_EQ(loadbot::ramp_notes(s), c.notes) << c.name;
  }
}

// Clients the room refuses count as rejected_full, print one pause message
// and hold new connections back; the rest play on.
TEST_F(LoadbotRunTest, FullRoomPausesNewConnectionsAndCountsRejectedFull) {
  struct Case {
    const char* name;
    int players;  // the server's "--players"; 0: the room's own limit
    int32_t clients, admitted;
  };
  const Case cases[] = {
      {"--players 2", 2, 5, 2},
      {"a scene room's own 16", 0, 20, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testserver::Config config;
    config.rooms = 1;
    config.scene_count = 4;
    config.players = c.players;
    ServerThread server(config);
    s.phase_count = 1;
    s.phases[0] = {c.clients, 0, 0};
    s.ramp = 1000;  // all at once, so that every refusal falls within one pause
    s.duration = 12;
    Start(server);
    while (run->rejected_full == 0 && Up() < 3000) ASSERT_TRUE(Pass());
    ASSERT_GT(run->rejected_full, 0u);
    int64_t paused_at = Up();
    while (Up() < paused_at + 9000) {
      ASSERT_TRUE(Pass());
      EXPECT_LE(run->count, c.clients);
    }
    EXPECT_EQ(run->rejected_full, uint64_t(c.clients - c.admitted));
    EXPECT_EQ(run->count, c.admitted);
    EXPECT_EQ(Occurrences(Text(err), "pausing new connections for 10 s"), 1);
    while (Pass()) {
    }
    EXPECT_EQ(loadbot::run_finish(run), 0);
    const std::string verdict = Text(out);
    EXPECT_NE(verdict.find(" " + std::to_string(c.admitted) + " thin playing at the end, "), std::string::npos)
        << verdict;
    // The bot tries again after the pause and is refused again.
    unsigned long long rejected = 0;
    const size_t at = verdict.rfind(" rejected_full=");
    ASSERT_NE(at, std::string::npos) << verdict;
    sscanf(verdict.c_str() + at, " rejected_full=%llu", &rejected);
    EXPECT_GE(rejected, uint64_t(c.clients - c.admitted)) << verdict;
    NextRun();
  }
}

TEST_F(LoadbotRunTest, ClientNotPlayingForTwentySecondsIsReportedOnceAndFailsTheRun) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  config.silence_ms = 30000;
  ServerThread server(config);
  s.phase_count = 1;
  s.phases[0] = {1, 0, 0};
  s.duration = 26;
  Start(server);
  // The silent server leaves the socket never readable: the client's clocks
  // alone bring the update that reports it, within a pass of the 20 s. The
  // console's writer thread is let out before each look, so a busy machine
  // that delays it is not taken for a late report.
  int64_t late_ms = -1;
  while (Pass(20)) {
    ASSERT_TRUE(loadbot::output_settle(&run->err));
    if (late_ms < 0 && Text(err).find("stuck for") != std::string::npos) {
      late_ms = NowMs() - (run->thin[0].bot.not_playing_since + 20000);
    }
  }
  EXPECT_GT(late_ms, 0);
  EXPECT_LE(late_ms, 20);
  std::string warnings = Text(err);
  EXPECT_EQ(Occurrences(warnings, "thin client 0 stuck for 20 s: state=resuming"), 1) << warnings;
  EXPECT_EQ(loadbot::run_finish(run), 1);
  std::string verdict = Text(out);
  EXPECT_NE(verdict.find("stuck=1 datagrams_lost=0 sends_failed=0 (1 stuck for more than 20 s; no client heard the "
                         "server for the last 25 s)\n"),
            std::string::npos)
      << verdict;
}

// A report that cannot be written is refused before the run, in the file
// messages' form, with nothing printed before it and nothing made.
TEST_F(LoadbotRunTest, AReportThatCannotBeWrittenIsRefusedBeforeTheRun) {
  const std::string folder = ::testing::TempDir() + std::to_string(getpid()) + "_report_folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {
      {"/nonexistent/folder/r.jsonl", "No such file or directory"},
      {folder, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    s.phase_count = 1;
    s.phases[0] = {2, 0, 0};
    snprintf(s.report_path, sizeof(s.report_path), "%s", c.path.c_str());
    int status = 0;
    EXPECT_EQ(loadbot::run_create(&s, out, err, &status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Text(err), "kestu_loadbot: cannot write " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(Text(out), "");
    NextRun();
  }
  EXPECT_EQ(rmdir(folder.c_str()), 0) << "something was made in the folder";
}

// A room the gateway does not have would be replaced by one it has without a
// word: the run is refused once the directory shows the room is missing.
TEST_F(LoadbotRunTest, ARoomTheGatewayLacksIsRefusedBeforeAnyClient) {
  testserver::Config config;
  config.rooms = 1;
  ServerThread server(config);
  s.phase_count = 1;
  s.phases[0] = {4, 0, 0};
  ASSERT_TRUE(loadbot::parse_rooms("1,99", &s));
  snprintf(s.host, sizeof(s.host), "127.0.0.1");
  s.port = server.port();
  s.quiet = true;
  int status = 0;
  EXPECT_EQ(loadbot::run_create(&s, out, err, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Text(err), "kestu_loadbot: asked for room 99, which the gateway does not have (its rooms: 1)\n");
}

// What a non-blocking reader finds now.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
  return all;
}

// A line the report's file refuses (a full disk) is lost, and so is every
// one after it: counted, said once at the time and at the end, and the run
// fails. A file removed while it is written to loses nothing. A pipe of the
// test's own stands for a device of the machine, written as it stands: the disk
// it fills is the test's write limit, so no device of the machine is written.
TEST_F(LoadbotRunTest, AReportLineLostFailsTheRun) {
  struct Case {
    const char* name;
    bool pipe;        // a FIFO with a reader, in place of a regular file
    int64_t fail_at;  // when the file starts refusing (ms up); -1: never
    bool remove;      // the file is removed at 1.5 s
    int lost;         // of the 4 lines
  };
  const Case cases[] = {
      {"the disk fills at 2.5 s", false, 2500, false, 2},
      {"a pipe that takes nothing", true, 0, false, 4},
      {"the file removed at 1.5 s", false, -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + (c.pipe ? "_r.fifo" : "_r.jsonl");
    int reader = -1;
    if (c.pipe) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    testserver::Config config;
    config.rooms = 1;
    config.scene_count = 4;
    ServerThread server(config);
    StartReporting(server, path);
    while (Pass(20)) {
      if (c.fail_at >= 0 && Up() >= c.fail_at) plat_file_set_write_limit(0);
      if (c.remove && Up() >= 1500) std::remove(path.c_str());
    }
    plat_file_set_write_limit(SIZE_MAX);
    EXPECT_EQ(loadbot::run_finish(run), c.lost > 0 ? 1 : 0);
    const std::string said = Text(err);
    const std::string cannot = "kestu_loadbot: cannot write " + path + ": No space left on device\n";
    const std::string counted = "kestu_loadbot: " + std::to_string(c.lost) +
                                " of 4 report lines lost: " + cannot.substr(std::string("kestu_loadbot: ").size());
    EXPECT_EQ(said, c.lost > 0 ? cannot + counted : "");
    const std::string verdict = Text(out);
    if (c.lost > 0) {
      EXPECT_NE(verdict.find("done: FAILED after 4 s: 2 thin playing at the end, 2 joins,"), std::string::npos)
          << verdict;
      EXPECT_NE(verdict.find("sends_failed=0 (" + std::to_string(c.lost) + " report lines lost)\n"), std::string::npos)
          << verdict;
    } else {
      EXPECT_NE(verdict.find("done: ok after 4 s: 2 thin playing at the end, 2 joins,"), std::string::npos) << verdict;
    }
    std::string lines;
    if (c.pipe) {
      lines = ReadAll(reader);
      close(reader);
      struct stat st;
      EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "written as it stands, never replaced";
    } else if (FILE* f = fopen(path.c_str(), "rb")) {
      lines = Text(f);
      fclose(f);
    }
    EXPECT_EQ(Occurrences(lines, "{\"kind\":\"loadbot\","), c.remove ? 0 : 4 - c.lost) << lines;
    std::remove(path.c_str());
    NextRun();
  }
}

// ---- The run's own output never holds it ----------------------------------------

// Frees a writer that a full pipe or terminal holds after a minute, and says
// so: a run that waits for its output fails the test rather than hangs it.
class Watchdog {
 public:
  explicit Watchdog(int drain_fd) {
    thread_ = std::thread([this, drain_fd] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (done_.load()) return;
      fired_.store(true);
      fcntl(drain_fd, F_SETFL, O_NONBLOCK);
      char buffer[4096];
      while (!done_.load()) {
        while (read(drain_fd, buffer, sizeof buffer) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Watchdog() {
    done_.store(true);
    thread_.join();
  }
  bool fired() const { return fired_.load(); }

 private:
  std::atomic<bool> done_{false}, fired_{false};
  std::thread thread_;
};

// Fills what a writer may put in before it would wait, and leaves the
// descriptor as it was: a write that can wait would wait. A terminal moves
// what it holds on to its reader's side a while later: filled until a look
// after a pause finds no room.
void Fill(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string page(4096, 'x');
  for (bool took = true; took;) {
    took = false;
    for (size_t piece : {page.size(), size_t(1)}) {
      while (write(fd, page.data(), piece) > 0) took = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fcntl(fd, F_SETFL, flags);
}

// Standard output that takes nothing (a pipe nobody reads, a terminal whose
// reader stopped) neither holds the banner nor the run: the run ends at its
// duration, its closing lines not waiting for a reader that stopped long
// before, and standard error says how many lines were dropped.
TEST_F(LoadbotRunTest, AConsoleThatTakesNothingNeverHoldsTheRun) {
  struct Case {
    const char* name;
    bool terminal;
  };
  for (const Case& c : {Case{"a pipe", false}, Case{"a terminal", true}}) {
    SCOPED_TRACE(c.name);
    int reader = -1, writer = -1;
    if (c.terminal) {
      reader = posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(reader, 0);
      ASSERT_EQ(grantpt(reader), 0);
      ASSERT_EQ(unlockpt(reader), 0);
      writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
    } else {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      reader = p[0];
      writer = p[1];
    }
    ASSERT_GE(writer, 0);
    Fill(writer);
    fclose(out);
    out = fdopen(writer, "w");
    testserver::Config config;
    config.rooms = 1;
    config.scene_count = 4;
    ServerThread server(config);
    s.phase_count = 1;
    s.phases[0] = {2, 0, 0};
    s.duration = 3;
    {
      Watchdog watchdog(reader);
      Start(server, false);  // the banner first
      s.report_every = 1;
      // The wall clock a pass or the end took at most: a closing line waiting
      // for this reader would take 2 s.
      int64_t longest = 0;
      for (bool more = true; more;) {
        const int64_t from = WallMs();
        more = Pass(20);
        longest = std::max(longest, WallMs() - from);
      }
      const int64_t from = WallMs();
      EXPECT_EQ(loadbot::run_finish(run), 0);
      longest = std::max(longest, WallMs() - from);
      EXPECT_LT(longest, 1000) << "a closing line waited for a reader that stopped at the start";
      EXPECT_FALSE(watchdog.fired()) << "the run waited for its standard output";
    }
    EXPECT_EQ(Up(), 3000);
    const std::string said = Text(err);
    EXPECT_NE(said.find(" lines of standard output dropped: its reader took none when they came\n"), std::string::npos)
        << said;
    NextRun();
    close(reader);
  }
}

// A report read through a pipe gets every line, the final one last; a FIFO
// nobody opens costs the run nothing but a warning and the count of the lines
// it missed, and one opened later gets the lines from then on.
TEST_F(LoadbotRunTest, AReportPipeGetsEveryLineItIsReadForAndNeverHoldsTheRun) {
  struct Case {
    const char* name;
    int64_t open_at_ms;  // when a reader opens the FIFO; -1: never
    int taken;           // lines the reader gets of the 4
  };
  const Case cases[] = {
      {"read from the start", 0, 4},
      {"opened in the middle", 2500, 2},
      {"never opened", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = ::testing::TempDir() + std::to_string(getpid()) + "_report.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = c.open_at_ms == 0 ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    testserver::Config config;
    config.rooms = 1;
    config.scene_count = 4;
    ServerThread server(config);
    StartReporting(server, fifo);
    while (Pass(20)) {
      if (reader < 0 && c.open_at_ms > 0 && Up() >= c.open_at_ms) reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    }
    EXPECT_EQ(loadbot::run_finish(run), 0);
    EXPECT_EQ(Up(), 4000);
    const std::string lines = reader >= 0 ? ReadAll(reader) : "";
    EXPECT_EQ(Occurrences(lines, "{\"kind\":\"loadbot\","), c.taken) << lines;
    if (c.taken > 0) {
      EXPECT_EQ(Occurrences(lines, "\n"), c.taken);
      EXPECT_NE(lines.find("\"final\":true"), std::string::npos) << lines;
    }
    const std::string said = Text(err);
    const int dropped = 4 - c.taken;
    EXPECT_EQ(Occurrences(said, "takes no report line now"), dropped > 0 ? 1 : 0) << said;
    EXPECT_EQ(Occurrences(said, "kestu_loadbot: warning: " + std::to_string(dropped) + " of 4 report lines dropped"),
              dropped > 0 ? 1 : 0)
        << said;
    EXPECT_NE(Text(out).find("done: ok after 4 s: 2 thin playing at the end, 2 joins,"), std::string::npos)
        << Text(out);
    if (reader >= 0) close(reader);
    std::remove(fifo.c_str());
    NextRun();
  }
}

// A report on standard output's own file (--report /dev/stdout with the
// output sent to a file) goes through standard output's writer: a second
// opening of the file would write its lines over the console's, or the
// console's over them. Every line is there, whole and in order.
TEST_F(LoadbotRunTest, AReportOnStandardOutputsOwnFileKeepsEveryLineInOrder) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_out.txt";
  fclose(out);
  out = fopen(path.c_str(), "w+");
  ASSERT_NE(out, nullptr);
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  ServerThread server(config);
  s.phase_count = 1;
  s.phases[0] = {2, 0, 0};
  s.duration = 4;
  snprintf(s.report_path, sizeof(s.report_path), "/proc/self/fd/%d", fileno(out));
  Start(server, false);
  s.report_every = 1;
  while (Pass(20)) {
  }
  EXPECT_EQ(loadbot::run_finish(run), 0);
  const std::string text = Text(out);
  std::remove(path.c_str());
  // One letter a line: the directory, each second's count line and its report line, the verdict.
  std::string shape;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("directory: ", 0) == 0) shape += 'D';
    if (line.rfind("[    ", 0) == 0 && line.find("s] clients=2 ") != std::string::npos) shape += 'C';
    if (line.rfind("{\"kind\":\"loadbot\",", 0) == 0 && line.back() == '}') shape += 'R';
    if (line.rfind("done: ok after 4 s: ", 0) == 0) shape += 'V';
  }
  EXPECT_EQ(shape, "DCRCRCRCRV") << text;
}

// A directory as full as one answer carries may leave the gateway's other
// rooms out: a run that chooses among the listed rooms (spread, random) is
// told so, once; one given its rooms is not.
TEST_F(LoadbotRunTest, AFullDirectoryIsSaidWhereOnlyItsRoomsAreChosen) {
  struct Case {
    int rooms;
    bool listed;  // --rooms 1,2
    bool said;
  };
  const Case cases[] = {{44, false, false}, {45, false, true}, {45, true, false}};
  const std::string note =
      "  note: the directory is full: 45 rooms, as many as one answer carries; the gateway may have more, which "
      "--rooms spread and random never reach: name them with --rooms ID,ID,...\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rooms << (c.listed ? " rooms, listed" : " rooms"));
    testserver::Config config;
    config.rooms = c.rooms;
    config.scene_count = 0;
    ServerThread server(config);
    s.phase_count = 1;
    s.phases[0] = {1, 0, 0};
    s.duration = 1;
    if (c.listed) {
      s.rooms_mode = loadbot::kList;
      s.room_id_count = 2;
      s.room_ids[0] = 1;
      s.room_ids[1] = 2;
    }
    Start(server, false);
    ASSERT_TRUE(loadbot::output_settle(&run->out));  // the console's writer thread is let out
    const std::string said = Text(out);
    EXPECT_NE(said.find("directory: " + std::to_string(c.rooms) + " rooms (1:"), std::string::npos) << said;
    EXPECT_EQ(Occurrences(said, note), c.said ? 1 : 0) << said;
    NextRun();
  }
}

// One of each: singular for one, plural otherwise.
TEST_F(LoadbotRunTest, CountsOfOneAreSingular) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  ServerThread server(config);
  s.phase_count = 1;
  s.phases[0] = {1, 0, 0};
  s.duration = 2;
  Start(server, false);
  while (Pass(20)) {
  }
  EXPECT_EQ(loadbot::run_finish(run), 0);
  const std::string text = Text(out);
  for (const char* part : {"  phase 1: 1 thin + 0 simulating clients until the end\n", "directory: 1 room (1:room1)\n",
                           "done: ok after 2 s: 1 thin playing at the end, 1 join, "}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  NextRun();
  // The noun follows the simulating clients' count.
  s.phase_count = 1;
  s.phases[0] = {2, 1, 0};
  Start(server, false);
  loadbot::stop_flag().store(1);
  loadbot::run_finish(run);
  EXPECT_NE(Text(out).find("  phase 1: 2 thin + 1 simulating client until the end\n"), std::string::npos) << Text(out);
}

TEST(LoadbotDirectoryFailure, HintsAtTheDevelopmentKeyOnlyWhenNothingCameBackFromAListeningPort) {
  const std::string silent = "kestu_loadbot: gateway 127.0.0.1:5019 did not answer the directory query\n";
  const std::string hint =
      "a server started with another --development-key does not answer: give the load bot the same text\n";
  EXPECT_EQ(loadbot::directory_failure("127.0.0.1", 5019, 0, true), silent + hint);
  EXPECT_EQ(loadbot::directory_failure("127.0.0.1", 5019, 0, false), silent) << "a key given with --server-key";
  EXPECT_EQ(loadbot::directory_failure("127.0.0.1", 5019, 2, true),
            "kestu_loadbot: gateway 127.0.0.1:5019 answered the directory query with 2 datagrams that did not open\n")
      << "something answered: another program, not another key";
  EXPECT_EQ(loadbot::directory_failure("127.0.0.1", 5019, 0, true, true),
            "kestu_loadbot: gateway 127.0.0.1:5019 did not answer the directory query: nothing answers on the relay's "
            "port\n")
      << "nothing listens: no server, so no key to blame";
}

// A listed room that the gateway's directory lacks is named; 0 leaves the
// room to the gateway, and a full directory may not list every room.
TEST(LoadbotRoomsNotListed, NamesTheIdsTheDirectoryLacks) {
  loadbot::Directory d{};
  d.count = 2;
  d.entries[0].room_id = 1;
  d.entries[1].room_id = 3;
  struct Case {
    const char* rooms;
    bool full;
    std::vector<uint32_t> missing;
  };
  const Case cases[] = {
      {"1,99", false, {99}}, {"0,3,1", false, {}}, {"7,2,7", false, {7, 2}}, {"1,99", true, {}}, {"spread", false, {}},
  };
  for (const Case& c : cases) {
    loadbot::Scenario s;
    ASSERT_TRUE(loadbot::parse_rooms(c.rooms, &s)) << c.rooms;
    d.full = c.full;
    EXPECT_EQ(loadbot::rooms_not_listed(s, d), c.missing) << c.rooms << (c.full ? " full" : "");
  }
}

// Churned and wandering clients are new or between rooms at the end, and a
// healthy run with them passes.
TEST_F(LoadbotRunTest, ChurnReplacesOnlyPlayingClients) {
  testserver::Config config;
  config.rooms = 2;
  config.scene_count = 4;
  ServerThread server(config);
  s.phase_count = 1;
  s.phases[0] = {4, 0, 0};
  s.churn_every = 2;
  s.churn_count = 20;
  s.wander_min = s.wander_max = 1;
  s.duration = 4;
  Start(server);
  uint64_t churned = 0;
  while (Pass()) {
    // One churn replaces each playing client at most once: the new one is not playing yet.
    EXPECT_LE(run->churned - churned, 4u);
    churned = run->churned;
  }
  EXPECT_GT(run->churned, 0u);
  EXPECT_EQ(run->next_ordinal, int32_t(4 + run->churned));
  EXPECT_EQ(loadbot::run_finish(run), 0);
  const std::string text = Text(out);
  unsigned long long transfers = 0;
  sscanf(text.c_str() + text.find(" transfers=") + 11, "%llu", &transfers);
  EXPECT_GT(transfers, 0u) << text;
  EXPECT_NE(text.find("done: ok after 4 s: "), std::string::npos) << text;
}

// A client that fails leaves its slot to the last slot's client, whose socket
// must go on being read under its new slot: else it would hear nothing and
// fall silent within seconds.
TEST_F(LoadbotRunTest, ClientMovedIntoAFailedClientsSlotGoesOnPlaying) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  ServerThread server(config);
  s.phase_count = 1;
  s.phases[0] = {3, 0, 0};
  s.ramp = 1000;
  Start(server);
  auto playing = [&](int slot) {
    return kestu_thinclient_stats_view(run->thin[slot].client)->state == KESTU_TC_PLAYING;
  };
  while (!(run->count == 3 && playing(0) && playing(1) && playing(2))) {
    ASSERT_TRUE(Pass());
    ASSERT_LT(Up(), 5000);
  }
  // A KICK handed to the first client as if it had arrived.
  uint8_t buffer[64];
  kestu_packet packet;
  kestu_packet_begin(&packet, buffer, sizeof(buffer), 0);
  uint8_t reason = 3;
  ASSERT_TRUE(kestu_packet_add(&packet, KESTU_MSG_KICK, &reason, 1));
  kestu_thinclient_handle_packet(run->thin[0].client, packet.buffer, packet.length, NowMs());
  const int32_t last = run->thin[2].ordinal;
  while (run->kicked == 0) {
    ASSERT_TRUE(Pass());
    ASSERT_LT(Up(), 6000);
  }
  ASSERT_EQ(run->thin[0].ordinal, last);
  for (int64_t until = Up() + 5000; Up() < until;) ASSERT_TRUE(Pass(20));
  EXPECT_TRUE(playing(0)) << "the moved client";
  EXPECT_TRUE(playing(1));
  EXPECT_EQ(run->kicked, 1u);
}

// One run per case against a server set up by the case; the verdict line
// and standard error must hold the case's parts.
struct VerdictCase {
  const char* name;
  std::function<void(testserver::Config*)> server;
  loadbot::Phase phase;
  int duration;
  int64_t stop_at_ms;  // a stop request then; 0: none
  int status;
  std::vector<std::string> verdict;  // parts of the verdict line
  std::string err;                   // part of standard error, or empty
  int wander = 0;                    // seconds between transfers; 0: none
  const char* emulate = nullptr;     // every client's emulated network, as --emulate writes it
  // Called before each pass with the time since the run began.
  std::function<void(loadbot::Run*, int64_t)> during = nullptr;
};

class LoadbotVerdictTest : public LoadbotRunTest {
 protected:
  void RunCases(const std::vector<VerdictCase>& cases) {
    for (const VerdictCase& c : cases) {
      SCOPED_TRACE(c.name);
      testserver::Config config;
      config.rooms = 2;
      config.scene_count = 4;
      c.server(&config);
      ServerThread server(config);
      s.phase_count = 1;
      s.phases[0] = c.phase;
      s.duration = c.duration;
      s.wander_min = s.wander_max = c.wander;
      if (c.emulate != nullptr) {
        char why[128];
        ASSERT_TRUE(kestu_impairment_parse(c.emulate, &s.impairment, why, sizeof(why))) << why;
        s.emulate = true;
        // The run starts at the start of a blackout period, where the case's comment puts it.
        const int64_t period = s.impairment.blackout_every_ms;
        if (period > 0) g_ms.store((NowMs() / period + 1) * period);
      }
      Start(server);
      // The simulating thread runs on its own and times its join from its
      // first update: with simulating clients the clock follows the wall, so
      // its passes, a millisecond of sleep apart, see the clock move.
      bool wall = c.phase.sim > 0;
      FollowWall(wall);
      testing::internal::CaptureStdout();
      while (Pass(wall ? 0 : 20)) {
        if (c.stop_at_ms > 0 && Up() >= c.stop_at_ms) loadbot::stop_flag().store(1);
        if (c.during) c.during(run, Up());
      }
      FollowWall(false);
      EXPECT_EQ(loadbot::run_finish(run), c.status);
      // The run is quiet: the simulating clients' transfers print nothing either.
      EXPECT_EQ(testing::internal::GetCapturedStdout().find("transfer to room"), std::string::npos);
      std::string text = Text(out);
      std::string verdict = text.substr(text.rfind("done: "));
      for (const std::string& part : c.verdict) EXPECT_NE(verdict.find(part), std::string::npos) << verdict;
      // The last line of counts says what the verdict says: who plays, who is stuck.
      const std::string lines = "\n" + text;
      const size_t last = lines.rfind("\n[");
      ASSERT_NE(last, std::string::npos) << text;
      int thin_playing = -1, stuck = -1, verdict_playing = -2, verdict_stuck = -2;
      sscanf(lines.c_str() + lines.find("(thin ", last), "(thin %d/", &thin_playing);
      sscanf(lines.c_str() + lines.find(" stuck=", last), " stuck=%d", &stuck);
      sscanf(verdict.c_str() + verdict.find(" s: "), " s: %d thin playing", &verdict_playing);
      sscanf(verdict.c_str() + verdict.find(" stuck="), " stuck=%d", &verdict_stuck);
      EXPECT_EQ(thin_playing, verdict_playing) << text;
      EXPECT_EQ(stuck, verdict_stuck) << text;
      if (c.wander > 0) {
        unsigned long long transfers = 0;
        sscanf(text.c_str() + text.find(" transfers=") + 11, "%llu", &transfers);
        EXPECT_GT(transfers, 0u) << text;
      }
      if (!c.err.empty()) {
        EXPECT_NE(Text(err).find(c.err), std::string::npos) << Text(err);
      }
      NextRun();
    }
  }
};

// No client ever plays: the run fails and says why.
TEST_F(LoadbotVerdictTest, NobodyPlays) {
  RunCases({
      {"never welcomed",
       [](testserver::Config* c) { c->no_welcome = true; },
       {4, 0, 0},
       6,
       0,
       1,
       {"done: FAILED after 6 s: 0 thin playing at the end, 0 joins,",
        "stuck=4 datagrams_lost=0 sends_failed=0 (4 not playing and no client heard the server for the last 6 s; no "
        "client ever joined)\n"},
       ""},
      {"stopped before a join",
       [](testserver::Config* c) { c->no_welcome = true; },
       {4, 0, 0},
       0,
       1500,
       1,
       {"done: FAILED after 1 s:", "(no client heard the server for the last 1 s; stopped before any client joined)\n"},
       ""},
      {"all refused",
       [](testserver::Config* c) { c->refuse_reason = 3; },
       {3, 0, 0},
       12,
       0,
       1,
       {"0 joins,", " failed=0 stuck=0 datagrams_lost=0 sends_failed=0 (every client was refused: room full)\n"},
       ""},
      {"name still held",
       [](testserver::Config* c) { c->login_result = 1; },
       {3, 0, 0},
       22,
       0,
       1,
       {"0 joins,",
        "failed=3 stuck=0 datagrams_lost=0 sends_failed=0 (3 failed: the character is still logged in elsewhere; no "
        "client ever joined; 3 logins refused: the character is still logged in elsewhere)\n"},
       "thin client failures: 2 more \"the character is still logged in elsewhere\"\n"},
      // Refused before the login's 20 s are out: the refusals are named.
      {"names in use",
       [](testserver::Config* c) { c->login_result = 1; },
       {3, 0, 0},
       6,
       0,
       1,
       {"done: FAILED after 6 s: 0 thin playing at the end, 0 joins,",
        "failed=0 stuck=0 datagrams_lost=0 sends_failed=0 (no client ever joined; 3 logins refused: the character is "
        "still logged in elsewhere)\n"},
       ""},
  });
}

// Simulating clients' joins count, their refused logins are named, and a
// KICK of any reason or a hash that differs from the server's fails the run.
TEST_F(LoadbotVerdictTest, SimulatingClients) {
  RunCases({
      {"names in use, a simulating client",
       [](testserver::Config* c) { c->login_result = 1; },
       {0, 1, 0},
       4,
       0,
       1,
       {"done: FAILED after 4 s: 0 thin playing at the end, 0 joins,",
        "(no client ever joined; 1 login refused: the character is still logged in elsewhere)\n"},
       ""},
      {"simulating only",
       [](testserver::Config*) {},
       {0, 2, 0},
       4,
       0,
       0,
       {"done: ok after 4 s: 0 thin playing at the end, 2 joins,",
        "kicked=0 rejected_full=0 failed=0 stuck=0 datagrams_lost=0 sends_failed=0\n"},
       "",
       1},
      {"kicked 1",
       [](testserver::Config* c) { c->kick_reason = 1; },
       {0, 1, 0},
       3,
       0,
       1,
       {"done: FAILED", "kicked: too slow to keep up"},
       ""},
      {"kicked 2",
       [](testserver::Config* c) { c->kick_reason = 2; },
       {0, 1, 0},
       3,
       0,
       1,
       {"done: FAILED", "kicked: the server is shutting down"},
       ""},
      {"kicked 3",
       [](testserver::Config* c) { c->kick_reason = 3; },
       {0, 1, 0},
       3,
       0,
       1,
       {"done: FAILED", "kicked: this character logged in from somewhere else"},
       ""},
      {"wrong hash",
       [](testserver::Config* c) { c->wrong_hash = true; },
       {0, 1, 0},
       4,
       0,
       1,
       {"done: FAILED", "MISMATCHES=1 ", "(1 hash mismatch)\n"},
       ""},
  });
}

// A server that falls silent in a run's last seconds fails it: no client
// heard it for a second or more while there were clients. Clients it left
// not playing are stuck, the same in the last line of counts and in the
// verdict. Silence the emulated network makes on purpose fails nothing.
TEST_F(LoadbotVerdictTest, AServerSilentAtTheEndFailsTheRun) {
  // From 1 s after the first join to past the end.
  auto silent = [](testserver::Config* c) { c->silence_ms = 60000; };
  // Everything to and from the first two clients is lost from `at` on.
  auto cut_two_at = [](int64_t at) {
    return [at](loadbot::Run* run, int64_t up) {
      const kestu_impairment cut{0, 0, 1000, 0, 0, 1};
      if (up >= at && up < at + 20) {
        for (int i = 0; i < 2; ++i) kestu_thinclient_set_impairment(run->thin[i].client, &cut, NowMs());
      }
    };
  };
  RunCases({
      {"thin clients, silent for the last 7 s",
       silent,
       {4, 0, 0},
       9,
       0,
       1,
       {"done: FAILED after 9 s: 0 thin playing at the end, 4 joins,",
        "stuck=4 datagrams_lost=0 sends_failed=0 (4 not playing and no client heard the server for the last ", " s)\n"},
       ""},
      {"a simulating client, silent for the last 7 s",
       silent,
       {0, 1, 0},
       9,
       0,
       1,
       {"done: FAILED after 9 s: 0 thin playing at the end, 1 join,",
        "stuck=1 datagrams_lost=0 sends_failed=0 (1 not playing and no client heard the server for the last ", " s)\n"},
       ""},
      {"thin clients still playing, silent for the last second and more",
       silent,
       {4, 0, 0},
       0,
       2300,
       1,
       {"done: FAILED after 2 s: 4 thin playing at the end, 4 joins,",
        "stuck=0 datagrams_lost=0 sends_failed=0 (no client heard the server for the last 1 s)\n"},
       ""},
      // Half the clients unanswered from 11.5 s on: the others hear the
      // server, those do not play. From 12.3 s on, they still think they
      // play (a client resumes after 3 s of silence), but are not counted.
      {"half the clients unanswered for the last 3.5 s",
       [](testserver::Config*) {},
       {4, 0, 0},
       15,
       0,
       1,
       {"done: FAILED after 15 s: 2 thin playing at the end, 4 joins,",
        "stuck=2 datagrams_lost=0 sends_failed=0 (2 not playing, nothing heard from the server for the last 4 s)\n"},
       "",
       0,
       nullptr,
       cut_two_at(11500)},
      {"half the clients unanswered for the last 2.7 s",
       [](testserver::Config*) {},
       {4, 0, 0},
       15,
       0,
       1,
       {"done: FAILED after 15 s: 2 thin playing at the end, 4 joins,",
        "stuck=2 datagrams_lost=0 sends_failed=0 (2 not playing, nothing heard from the server for the last 3 s)\n"},
       "",
       0,
       nullptr,
       cut_two_at(12300)},
      // Blackouts at the run's start and from 9.3 s, 6 s each: the run ends
      // 5.7 s into the second, the clients silent only inside it.
      {"a 6 s blackout over the end",
       [](testserver::Config*) {},
       {4, 0, 0},
       15,
       0,
       0,
       {"done: ok after 15 s: 0 thin playing at the end, 4 joins,", "stuck=0 datagrams_lost=0 sends_failed=0\n"},
       "",
       0,
       "0:0:0:9300:6000"},
      // And 9.5 s into a 10 s blackout.
      {"a 10 s blackout over the end",
       [](testserver::Config*) {},
       {4, 0, 0},
       25,
       0,
       0,
       {"done: ok after 25 s: 0 thin playing at the end, 4 joins,", "stuck=0 datagrams_lost=0 sends_failed=0\n"},
       "",
       0,
       "0:0:0:15500:10000"},
      // The run starts at a multiple of 4 s of the clock: blackouts cover
      // its first 1.5 s and its last second, longer than the silence allowed
      // alone.
      {"an emulated blackout at the end",
       [](testserver::Config*) {},
       {4, 0, 0},
       5,
       0,
       0,
       {"done: ok after 5 s: 4 thin playing at the end, 4 joins,", "stuck=0 datagrams_lost=0 sends_failed=0\n"},
       "",
       0,
       "0:0:0:4000:1500"},
  });
}

class SimThreadTest : public LoadbotRunTest {};

TEST_F(SimThreadTest, TargetIsCappedAndShrinkingSaysGoodbyeFromTheEnd) {
  testserver::Config config;
  config.rooms = 2;
  config.scene_count = 4;
  ServerThread server(config);
  Start(server);
  std::atomic<int> stop{0};
  loadbot::SimThread* t = loadbot::sim_thread_create(0, 1, &s, &run->directory, &stop);
  {
    std::lock_guard<std::mutex> hold(run->directory.lock);
    run->directory.published = run->directory.known;
  }
  loadbot::sim_thread_set_target(t, 70);
  g_ms.fetch_add(10);
  loadbot::sim_thread_pass(t, g_ms.load());
  loadbot::SimCounters c;
  loadbot::sim_thread_counters(t, &c);
  EXPECT_EQ(c.clients, 60u);
  loadbot::sim_thread_set_target(t, 10);
  while (c.playing < 10 || c.clients != 10) {
    g_ms.fetch_add(10);
    loadbot::sim_thread_pass(t, g_ms.load());
    server.Settle();
    loadbot::sim_thread_counters(t, &c);
    ASSERT_LT(g_ms.load(), 1000000 + 20000);
  }
  loadbot::SimClientInfo before[10];
  ASSERT_EQ(loadbot::sim_thread_clients(t, before, 10), 10);
  uint64_t byes = server.counters().byes;
  loadbot::sim_thread_set_target(t, 4);
  loadbot::sim_thread_pass(t, g_ms.load());
  loadbot::SimClientInfo after[10];
  ASSERT_EQ(loadbot::sim_thread_clients(t, after, 10), 4);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(after[i].name, before[i].name);
  for (int i = 0; i < 1000 && server.counters().byes < byes + 6; ++i) {
    g_ms.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(server.counters().byes, byes + 6);
  loadbot::sim_thread_destroy(t);
}

// A client that failed sent no goodbye, and the server may still hold its
// character: its name is not taken again for 10 s, the lowest free one is,
// and the thread waits while every name of its 60 is live or held.
TEST_F(SimThreadTest, AFailedClientsNameIsHeldForTenSeconds) {
  testserver::Config config;
  config.rooms = 1;
  config.scene_count = 4;
  config.refuse_reason = 1;
  ServerThread server(config);
  Start(server);
  {
    std::lock_guard<std::mutex> hold(run->directory.lock);
    run->directory.published = run->directory.known;
  }
  std::atomic<int> stop{0};
  loadbot::SimThread* t = loadbot::sim_thread_create(0, 1, &s, &run->directory, &stop);
  loadbot::sim_thread_set_target(t, 2);
  std::map<std::string, int64_t> failed_at;  // by name, the last time it went
  std::vector<std::string> live, order;      // names as they were taken
  bool waited = false;
  testing::internal::CaptureStderr();
  while (NowMs() < 1000000 + 14000) {
    g_ms.fetch_add(10);
    const int64_t now = NowMs();
    loadbot::sim_thread_pass(t, now);
    server.Settle();
    loadbot::SimClientInfo info[2];
    const int n = loadbot::sim_thread_clients(t, info, 2);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(info[i].name);
    for (const std::string& name : live) {
      if (std::find(names.begin(), names.end(), name) == names.end()) failed_at[name] = now;
    }
    for (const std::string& name : names) {
      if (std::find(live.begin(), live.end(), name) != live.end()) continue;
      order.push_back(name);
      auto gone = failed_at.find(name);
      if (gone != failed_at.end()) {
        EXPECT_GE(now - gone->second, 10000) << name << " taken again too soon";
      }
    }
    waited = waited || (n == 0 && failed_at.size() == 60);
    live = names;
  }
  testing::internal::GetCapturedStderr();
  loadbot::sim_thread_destroy(t);
  ASSERT_GE(order.size(), 62u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(order[size_t(i)], "lb1s" + std::to_string(i)) << "the lowest free number";
  EXPECT_EQ(order[60], "lb1s0") << "the first name once its hold ran out";
  EXPECT_TRUE(waited) << "no client while every name was held";
}

TEST_F(SimThreadTest, SameSeedSameNamesRoomsAndInputs) {
  testserver::Config config;
  config.rooms = 3;
  ServerThread server(config);
  Start(server);
  {
    std::lock_guard<std::mutex> hold(run->directory.lock);
    run->directory.published = run->directory.known;
  }
  loadbot::SimClientInfo first[5], second[5];
  for (loadbot::SimClientInfo* info : {first, second}) {
    std::atomic<int> stop{0};
    loadbot::SimThread* t = loadbot::sim_thread_create(0, 1, &s, &run->directory, &stop);
    loadbot::sim_thread_set_target(t, 5);
    for (int i = 0; i < 30; ++i) loadbot::sim_thread_pass(t, g_ms.load() + 20 * int64_t(i));
    ASSERT_EQ(loadbot::sim_thread_clients(t, info, 5), 5);
    loadbot::sim_thread_destroy(t);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(first[i].name, second[i].name);
    EXPECT_EQ(first[i].room, second[i].room);
    EXPECT_EQ(first[i].rng, second[i].rng);
  }
  EXPECT_STREQ(first[4].name, "lb1s4");
  EXPECT_EQ(first[0].room, 1u);  // seed counter 100003 of seed 1: index 3, the first of three rooms
}

}  // namespace
