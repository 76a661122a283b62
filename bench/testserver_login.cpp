// The test game server under a LOGIN flood from one secure session, each
// LOGIN with a fresh name: the time of one LOGIN and its answer after 0 to
// 60,000 such LOGINs, and the process's resident memory then. The time should
// stay flat however many came before; the memory grows with the characters
// made until the server's bound of 32,768, and LOGINs past it (answered "the
// server is full") add nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "net/kestu_net.h"
#include "tests/testserver/testserver.h"

namespace {

constexpr int64_t kNowMs = 1000;  // a clock that stands: no room steps, only logins

class LoginFlood {
 public:
  LoginFlood() {
    testserver::Config config;
    config.rooms = 1;
    config.scene_count = 0;
    std::string error;
    server_ = testserver::create(config, &error);
    if (server_ == nullptr || kestu_udp_open(&ep_, 0) != 1) return;
    uint8_t key[KESTU_KEY_SIZE];
    kestu_key_development(nullptr, key);
    kestu_udp_secure_client(&ep_, key);
    kestu_addr_resolve(&to_, "127.0.0.1", testserver::port(server_));
  }
  ~LoginFlood() {
    kestu_udp_close(&ep_);
    testserver::destroy(server_);
  }
  LoginFlood(const LoginFlood&) = delete;
  LoginFlood& operator=(const LoginFlood&) = delete;

  bool ready() const { return server_ != nullptr; }

  // One LOGIN with a name never used before; false when no answer came.
  bool Login() {
    char name[17];
    snprintf(name, sizeof name, "Bench%07d", made_++);
    nonce_ += 2;
    kestu_msg_login login{nonce_, 1, 0, reinterpret_cast<const uint8_t*>(name), strlen(name), 1};
    uint8_t packet[KESTU_SECURE_MAX_PACKET];
    kestu_packet p;
    kestu_packet_begin(&p, packet, sizeof packet, 0);
    if (kestu_packet_add_login(&p, &login) != 1 || kestu_udp_send(&ep_, &to_, packet, p.length) <= 0) return false;
    // The first LOGIN waits for the handshake: a few rounds.
    for (int round = 0; round < 8; ++round) {
      testserver::update(server_, kNowMs);
      uint8_t in[KESTU_UDP_RECV_BUFFER];
      kestu_addr from;
      if (kestu_udp_recv(&ep_, &from, in, sizeof in) > 0) return true;
    }
    return false;
  }

 private:
  testserver::Server* server_ = nullptr;
  kestu_udp ep_;
  kestu_addr to_{};
  uint64_t nonce_ = 1;
  int made_ = 0;
};

double ResidentMb() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(f);
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

void BM_LoginAfterLogins(benchmark::State& state) {
  LoginFlood flood;
  if (!flood.ready()) {
    state.SkipWithError("the server cannot start");
    return;
  }
  for (int64_t i = 0; i < state.range(0); ++i) {
    if (!flood.Login()) {
      state.SkipWithError("a LOGIN went unanswered");
      return;
    }
  }
  for ([[maybe_unused]] auto _ : state) {
    if (!flood.Login()) {
      state.SkipWithError("a LOGIN went unanswered");
      break;
    }
  }
  state.counters["rss_mb"] = ResidentMb();
}
BENCHMARK(BM_LoginAfterLogins)->Arg(0)->Arg(10000)->Arg(20000)->Arg(30000)->Arg(40000)->Arg(60000)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
