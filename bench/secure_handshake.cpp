// The secure server under a handshake flood: the time of one handshake (and
// its first data datagram) from a new port of one flooding address, into a
// table that already holds 0 to 16,384 sessions of two other addresses, quiet
// for 6 s: idle, so a full table gives them up. The time should stay flat
// however full the table is: a handshake must never cost a scan of the table.
// A handshake refused by a full table (every session live, and the asker
// holding as many as anyone) shows that cost without the answer's
// cryptography. The clock is driven, so that which
// sessions are live does not hang on how fast the table filled.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/encoding.h"
#include "net/kestu_net.h"
#include "net/secure_admission.h"
#include "net/secure_internal.h"

namespace {

uint64_t g_clock_ns = 1000000000;
uint64_t DrivenClock(void*) { return g_clock_ns; }
// Past the time a session with data stays live.
constexpr uint64_t kQuietNs = 6000000000;

// Every client sends the same KSTI (one fixed ephemeral key) from its own
// address and port: each costs the server a whole handshake, the bench one
// Diffie-Hellman. The tables are measured apart from the handshake budget:
// every bucket is full again before any source could have spent its burst.
class Table {
 public:
  Table() {
    kestu_net_set_time_source(&DrivenClock, nullptr);
    uint8_t priv[KESTU_KEY_SIZE];
    for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) priv[i] = uint8_t(1 + i);
    server_ = kestu_secure_server_create(priv);
    kestu_udp_secure_server(&ep_, server_);
    kestu_secure_server_public_key(server_, server_public_);
    for (size_t i = 0; i < KESTU_KEY_SIZE; ++i) ephemeral_[i] = uint8_t(0x21 + i);
    kestu_noise_init(&initiated_, kestu_secure_prologue, sizeof(kestu_secure_prologue), server_public_);
    uint8_t* cursor = ksti_;
    memcpy(cursor, "KSTI", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
    cursor += 4;
    kestu_put_u32(&cursor, 1);
    kestu_noise_write1(&initiated_, ephemeral_, server_public_, nullptr, 0, cursor);
  }
  ~Table() {
    kestu_udp_close(&ep_);
    kestu_secure_server_destroy(server_);
    kestu_net_set_time_source(nullptr, nullptr);
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  struct Keys {
    uint64_t id;
    uint8_t send_key[KESTU_KEY_SIZE];
    uint64_t counter;
    kestu_addr from;
  };

  // A handshake and one data datagram from the address; false when unanswered.
  bool Session(const char* address, uint16_t port, Keys* kept = nullptr) {
    kestu_addr from{};
    kestu_addr_resolve(&from, address, port);
    uint8_t plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
    size_t reply_length = 0;
    kestu_addr sender = from;
    if (handshakes_++ % KESTU_SECURE_HANDSHAKE_BURST == 0) {
      memset(server_->admission->handshake_budget, 0, sizeof server_->admission->handshake_budget);
    }
    kestu_secure_open(&ep_, &sender, ksti_, sizeof ksti_, plain, sizeof plain, reply, &reply_length);
    if (reply_length != KESTU_SECURE_KSTR_SIZE) return false;
    kestu_noise noise = initiated_;
    uint8_t payload[8], send_key[KESTU_KEY_SIZE], receive_key[KESTU_KEY_SIZE];
    if (!kestu_noise_read2(&noise, ephemeral_, reply + 4, 56, payload, send_key, receive_key)) return false;
    const uint8_t* cursor = payload;
    uint64_t id = kestu_get_u64(&cursor);
    Keys keys{id, {}, 0, from};
    memcpy(keys.send_key, send_key, KESTU_KEY_SIZE);
    if (kept != nullptr) *kept = keys;
    return Data(kept != nullptr ? kept : &keys);
  }

  // One data datagram on the session; false when the server refused it.
  bool Data(Keys* keys) {
    static const uint8_t kPacket[15] = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0};
    uint8_t d[KESTU_SECURE_MAX_DATAGRAM], plain[64], reply[KESTU_SECURE_MAX_DATAGRAM];
    size_t n = kestu_secure_seal_data(keys->send_key, keys->id, keys->counter++, kPacket, sizeof kPacket, d);
    kestu_addr sender = keys->from;
    size_t reply_length = 0;
    return kestu_secure_open(&ep_, &sender, d, n, plain, sizeof plain, reply, &reply_length) == sizeof kPacket;
  }

 private:
  kestu_udp ep_;
  kestu_secure_server* server_ = nullptr;
  uint8_t server_public_[KESTU_KEY_SIZE];
  uint8_t ephemeral_[KESTU_KEY_SIZE];
  kestu_noise initiated_;
  uint8_t ksti_[KESTU_SECURE_KSTI_SIZE] = {};
  int64_t handshakes_ = 0;
};

// Sessions from two addresses, half each; false, the run marked, when one is not answered.
bool FillFromTwo(Table* table, int64_t sessions, benchmark::State& state) {
  for (int64_t i = 0; i < sessions; ++i) {
    if (!table->Session(i % 2 == 0 ? "10.0.0.1" : "10.0.0.2", uint16_t(1024 + i / 2))) {
      state.SkipWithError("the table did not fill");
      return false;
    }
  }
  return true;
}

void BM_HandshakeIntoATableHolding(benchmark::State& state) {
  Table table;
  const int64_t held = state.range(0);
  if (!FillFromTwo(&table, held, state)) return;
  g_clock_ns += kQuietNs;
  uint16_t port = 1024;
  int64_t answered = 0;
  for ([[maybe_unused]] auto _ : state) answered += table.Session("10.0.0.3", port++) ? 1 : 0;
  state.counters["answered"] = double(answered);
}
BENCHMARK(BM_HandshakeIntoATableHolding)->Arg(0)->Arg(8192)->Arg(16382)->Arg(16384)->Iterations(2000);

void BM_RefusedHandshakeIntoAFullTable(benchmark::State& state) {
  Table table;
  if (!FillFromTwo(&table, KESTU_SECURE_SESSION_SLOTS, state)) return;
  uint16_t port = 60000;
  int64_t answered = 0;
  for ([[maybe_unused]] auto _ : state) answered += table.Session("10.0.0.1", port++) ? 1 : 0;
  state.counters["answered"] = double(answered);
}
BENCHMARK(BM_RefusedHandshakeIntoAFullTable)->Iterations(5000);

// The same table, all live, and handshakes from a third address: each takes
// the least recently active live slot of the larger of the two, so each costs
// a taking of a slot from one holder for another beside the answer.
void BM_HandshakeTakingALiveSlot(benchmark::State& state) {
  Table table;
  if (!FillFromTwo(&table, KESTU_SECURE_SESSION_SLOTS, state)) return;
  uint16_t port = 1024;
  int64_t answered = 0;
  for ([[maybe_unused]] auto _ : state) answered += table.Session("10.0.0.3", port++) ? 1 : 0;
  state.counters["answered"] = double(answered);
}
BENCHMARK(BM_HandshakeTakingALiveSlot)->Iterations(1000);

// A full table beside 40 live sessions of one address (a NAT's players), the
// rest one idle session from each of 16,344 addresses: the largest source
// gives up nothing, so a handshake from a new address takes the least
// recently active idle session of anyone.
void BM_HandshakeIntoAFullTableBesideLivePlayers(benchmark::State& state) {
  Table table;
  for (int64_t i = 0; i < KESTU_SECURE_SESSION_SLOTS - 40; ++i) {
    std::string address =
        "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
    if (!table.Session(address.c_str(), 1024)) {
      state.SkipWithError("the table did not fill");
      return;
    }
  }
  g_clock_ns += kQuietNs;
  std::vector<Table::Keys> players(40);
  for (size_t i = 0; i < players.size(); ++i) {
    if (!table.Session("198.51.100.7", uint16_t(1024 + i), &players[i])) {
      state.SkipWithError("the players did not get their sessions");
      return;
    }
  }
  uint16_t port = 1024;
  int64_t answered = 0;
  for ([[maybe_unused]] auto _ : state) answered += table.Session("192.0.2.1", port++) ? 1 : 0;
  state.counters["answered"] = double(answered);
}
BENCHMARK(BM_HandshakeIntoAFullTableBesideLivePlayers)->Iterations(2000);

// Data on the sessions of a load-test host holding 4,157 of them, the table
// filled by 100 other addresses: each datagram makes its session the most
// recently active, and its source, the largest, gives up and takes back one.
void BM_DataInAFullTable(benchmark::State& state) {
  Table table;
  std::vector<Table::Keys> host(4157);
  for (size_t i = 0; i < host.size(); ++i) {
    if (!table.Session("198.51.100.7", uint16_t(1024 + i), &host[i])) {
      state.SkipWithError("the host did not get its sessions");
      return;
    }
  }
  for (int64_t i = 0; i < KESTU_SECURE_SESSION_SLOTS - int64_t(host.size()); ++i) {
    if (!table.Session(("10.0.0." + std::to_string(1 + i % 100)).c_str(), uint16_t(1024 + i / 100))) {
      state.SkipWithError("the table did not fill");
      return;
    }
  }
  size_t next = 0;
  int64_t taken = 0;
  for ([[maybe_unused]] auto _ : state) {
    taken += table.Data(&host[next]) ? 1 : 0;
    next = (next + 1) % host.size();
  }
  state.counters["taken"] = double(taken);
}
BENCHMARK(BM_DataInAFullTable)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
