// kestu_testserver: the test game server on the wall clock, 60 ticks a
// second, until SIGINT or SIGTERM or the "--seconds" run time. It prints
// "port N" first (and "key HEX" for a generated key), then one line per
// event, and ends with 1 after an unforced hash mismatch, 2 on a usage error.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "net/kestu_net.h"
#include "platform/platform.h"
#include "tests/testserver/testserver.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

const char* kUsage =
    "usage: kestu_testserver [--port N] [--rooms N] [--scene NAME] [--count N] [--seed N] [--room FILE]\n"
    "  [--workers K] [--threads T] [--hash-interval N] [--players N] [--key development|generate|wrong] [--seconds S]\n"
    "  [--silence S] [--wrong-hash] [--kick R] [--refuse R] [--login-result C] [--deny-transfers R]\n"
    "  [--drop-records PERMILLE] [--duplicate] [--ignore-udp] [--no-welcome] [--login-required]\n";

bool number(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

int64_t wall_ms() { return int64_t(plat_ticks() / 1000000ull); }

}  // namespace

int main(int argc, char** argv) {
  testserver::Config config;
  config.step_threads = -1;  // one per room, up to the processors (at most 8), unless given
  long seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    long v = 0;
    auto value = [&](long low, long high) {
      if (next == nullptr || !number(next, low, high, &v)) return false;
      ++i;
      return true;
    };
    bool ok = true;
    if (a == "--port") {
      ok = value(0, 65535) && ((config.port = uint16_t(v)), true);
    } else if (a == "--rooms") {
      ok = value(1, 1000) && ((config.rooms = int(v)), true);
    } else if (a == "--scene" && next != nullptr) {
      config.scene = argv[++i];
    } else if (a == "--count") {
      ok = value(0, 1920) && ((config.scene_count = int(v)), true);
    } else if (a == "--seed") {
      ok = value(0, 2147483647) && ((config.seed = uint64_t(v)), true);
    } else if (a == "--room" && next != nullptr) {
      std::ifstream file(argv[++i], std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      ok = file.good() || file.eof();
      config.description = text.str();
      if (!ok || config.description.empty()) {
        fprintf(stderr, "kestu_testserver: cannot read %s\n", argv[i]);
        return 1;
      }
    } else if (a == "--workers") {
      ok = value(1, 64) && ((config.workers = int(v)), true);
    } else if (a == "--threads") {
      ok = value(0, 256) && ((config.step_threads = int(v)), true);
    } else if (a == "--hash-interval") {
      ok = value(0, 255) && ((config.hash_interval = int(v)), true);
    } else if (a == "--players") {
      ok = value(0, 100000) && ((config.players = int(v)), true);
    } else if (a == "--key" && next != nullptr) {
      std::string k = argv[++i];
      if (k == "development") {
        config.key = testserver::KeyMode::kDevelopment;
      } else if (k == "generate") {
        config.key = testserver::KeyMode::kGenerated;
      } else if (k == "wrong") {
        config.key = testserver::KeyMode::kWrong;
      } else {
        ok = false;
      }
    } else if (a == "--seconds") {
      ok = value(1, 1000000) && ((seconds = v), true);
    } else if (a == "--silence") {
      ok = value(1, 3600) && ((config.silence_ms = int(v) * 1000), true);
    } else if (a == "--wrong-hash") {
      config.wrong_hash = true;
    } else if (a == "--kick") {
      ok = value(0, 255) && ((config.kick_reason = int(v)), true);
    } else if (a == "--refuse") {
      ok = value(1, 255) && ((config.refuse_reason = int(v)), true);
    } else if (a == "--login-result") {
      ok = value(0, 255) && ((config.login_result = int(v)), true);
    } else if (a == "--deny-transfers") {
      ok = value(1, 255) && ((config.deny_transfers = int(v)), true);
    } else if (a == "--drop-records") {
      ok = value(0, 1000) && ((config.drop_records_permille = int(v)), true);
    } else if (a == "--duplicate") {
      config.duplicate = true;
    } else if (a == "--ignore-udp") {
      config.ignore_udp = true;
    } else if (a == "--no-welcome") {
      config.no_welcome = true;
    } else if (a == "--login-required") {
      config.login_required = true;
    } else {
      ok = false;
    }
    if (!ok) {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (config.step_threads < 0) {
    int cpus = plat_cpu_count();
    config.step_threads = std::min({config.rooms, cpus, 8});
  }
  config.log = [](const std::string& line) {
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
  };
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  testserver::Server* server = testserver::create(config, &error);
  if (server == nullptr) {
    fprintf(stderr, "kestu_testserver: %s\n", error.c_str());
    return 1;
  }
  printf("port %u\n", testserver::port(server));
  if (config.key == testserver::KeyMode::kGenerated) printf("key %s\n", testserver::public_key_text(server).c_str());
  fflush(stdout);

  int64_t start = wall_ms();
  while (!g_stop && (seconds == 0 || wall_ms() - start < seconds * 1000)) {
    int64_t now = wall_ms();
    // Wake for the next tick at the latest; datagrams wake it sooner.
    int64_t next_tick = ((now - start) * 60 / 1000 + 1) * 1000 / 60 + start;
    int timeout = int(next_tick - now);
    testserver::wait(server, timeout < 1 ? 1 : timeout);
    testserver::update(server, wall_ms());
  }
  bool failed = testserver::failed(server);
  testserver::destroy(server);
  printf("stopped%s\n", failed ? ": hash mismatch" : "");
  fflush(stdout);
  return failed ? 1 : 0;
}
