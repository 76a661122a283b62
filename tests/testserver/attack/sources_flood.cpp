// kestu_relay_attack sources: valid handshakes from many addresses, each
// well under its source's own budget, while players in rooms and fresh
// clients ask the test server for answers. What it shows: whether the
// dispatcher still answers its players and newcomers when the sum of the
// handshakes fills its core, and whether handshakes pile up to be answered
// after the flood has ended. Sends only to 127.0.0.1, for a bounded time.
//
//   kestu_relay_attack sources PORT [--rate N] [--sources K] [--players P]
//                                   [--seconds S] [--after S]
//     N handshakes a second in all (8000) from K addresses (200) of
//     127.1.0.0/16, each a new key exchange for the server, for S seconds
//     (60); P players (40) behind 127.0.0.12 say HELLO into a room (the next
//     room when one is full: run the server with --players 64) and PING every
//     250 ms; a fresh client from 127.0.0.11 sends a handshake every 3 s
//     (again every 200 ms until answered, waiting up to 5 s). Probes and
//     players go on S seconds after the flood (10).
//
// A line each for the flood, the players and the fresh clients during and
// after it: the handshakes answered after the flood ended, the players'
// longest gap between two answers (a PING goes every 250 ms) and their round
// trip, and how many fresh clients were answered within 2 s.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/foundation/option_number.h"
#include "net/kestu_net.h"
#include "platform/socket.h"
#include "tests/testserver/attack/attack.h"

namespace {

using kestu_test::handshakes;
using relay_attack::Clock;
using relay_attack::now_ms;

constexpr int64_t kPingEveryMs = 250;
constexpr int64_t kHelloEveryMs = 200;  // as a client resends while its handshake is unanswered
constexpr int64_t kProbeEveryMs = 3000;
constexpr int64_t kProbeWaitMs = 5000;
constexpr int64_t kResendMs = 200;
constexpr int64_t kAnsweredMs = 2000;
constexpr int64_t kDrainEveryMs = 20;  // the flood's sockets are read this often, to count the answers
constexpr uint32_t kRoomTries = 8;
// Distinct handshakes: a prime, so that a source sends the same one again
// only after K x 4099 handshakes, long after its slot went back to the table.
constexpr size_t kPool = 4099;

constexpr const char* kUsage =
    "usage: kestu_relay_attack sources PORT [--rate N] [--sources K] [--players P] [--seconds S] [--after S]\n";

struct Options {
  uint16_t port = 0;
  int64_t rate = 8000, sources = 200, players = 40, seconds = 60, after = 10;
};

// ---- The flood ---------------------------------------------------------------------------------

struct Flood {
  const Options& o;
  const std::vector<std::vector<uint8_t>>& pool;
  std::atomic<bool>& stop;  // the flood's time is over
  std::atomic<bool>& done;  // the run is over: no more answers are counted
  uint64_t sent = 0, answered = 0, answered_after = 0;
  bool opened = true;

  // The answers waiting; after the flood's end, counted as answers that came after it.
  void count_answers(std::vector<kestu_udp>& ep, bool after) {
    uint8_t d[2048];
    kestu_addr from;
    for (kestu_udp& e : ep) {
      for (long n; (n = kestu_udp_recv(&e, &from, d, sizeof d)) > 0;) {
        if (n < 4 || memcmp(d, "KSTR", 4) != 0) continue;
        answered += 1;
        answered_after += after ? 1 : 0;
      }
    }
  }

  void run(Clock::time_point start) {
    std::vector<kestu_udp> ep(size_t(o.sources));
    for (size_t i = 0; i < ep.size(); ++i) {
      const std::string host = "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
      kestu_addr at;
      kestu_addr_resolve(&at, host.c_str(), 0);
      if (!kestu_udp_open_at(&ep[i], &at)) opened = false;
    }
    kestu_addr to;
    kestu_addr_resolve(&to, "127.0.0.1", o.port);
    int64_t drained_ms = 0;
    bool ended = false;
    while (!done) {
      const int64_t now = now_ms(start);
      if (stop && !ended) {
        // What came before the end is drained now: the answers read later came after it.
        count_answers(ep, false);
        ended = true;
      }
      if (!stop && opened) {
        // Source by source in turn, each sending the pool's handshakes in turn.
        for (const uint64_t due = uint64_t(now * o.rate / 1000); sent < due; ++sent) {
          const auto& d = pool[sent % pool.size()];
          kestu_udp_send(&ep[sent % ep.size()], &to, d.data(), d.size());
        }
      }
      if (now - drained_ms >= kDrainEveryMs) {
        drained_ms = now;
        count_answers(ep, ended);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    count_answers(ep, ended);
    for (kestu_udp& e : ep) kestu_udp_close(&e);
  }
};

// ---- Players -----------------------------------------------------------------------------------

// A player in a room: HELLO until welcomed, then a PING every 250 ms; every
// PONG is an answer, and the longest gap between two is what it noticed.
struct Player {
  kestu_udp ep{};
  kestu_addr server{};
  uint64_t token = 0;
  uint32_t room = 1;
  bool gave_up = false;
  int64_t next_send_ms = 0;
  int64_t waiting_since_ms = -1;       // the first PING not yet answered; -1: none
  int64_t longest_gap_ms[2] = {0, 0};  // [after the flood]
  std::vector<int64_t> round_trips;

  template <typename Add>
  void send(uint64_t packet_token, Add add) {
    uint8_t buffer[KESTU_SECURE_MAX_PACKET];
    kestu_packet p;
    kestu_packet_begin(&p, buffer, sizeof buffer, packet_token);
    if (add(&p) == 1) kestu_udp_send(&ep, &server, buffer, p.length);
  }

  void step(int64_t now, bool after) {
    uint8_t d[2048];
    kestu_addr from;
    for (long n; (n = kestu_udp_recv(&ep, &from, d, sizeof d)) > 0;) {
      kestu_packet_reader r;
      if (!kestu_packet_open(&r, d, size_t(n))) continue;
      uint8_t type;
      const uint8_t* payload;
      size_t length;
      while (kestu_packet_next(&r, &type, &payload, &length)) on_message(type, payload, length, now, after);
    }
    if (gave_up || now < next_send_ms) return;
    if (token == 0) {
      const char device[] = "attack player";
      const kestu_msg_hello hello{1, room, device, sizeof device - 1, false, 0};
      send(0, [&](kestu_packet* p) { return kestu_packet_add_hello(p, &hello); });
      next_send_ms = now + kHelloEveryMs;
      return;
    }
    send(token, [&](kestu_packet* p) { return kestu_packet_add_ping(p, uint64_t(now), 0); });
    if (waiting_since_ms < 0) waiting_since_ms = now;
    next_send_ms = now + kPingEveryMs;
  }

  void on_message(uint8_t type, const uint8_t* payload, size_t length, int64_t now, bool after) {
    kestu_msg_welcome welcome;
    kestu_msg_snapshot chunk;
    kestu_msg_pong pong;
    uint8_t reason;
    if (type == KESTU_MSG_WELCOME && token == 0 && kestu_msg_read_welcome(payload, length, &welcome)) {
      token = welcome.token;
      next_send_ms = now;
    } else if (type == KESTU_MSG_REFUSE && token == 0 && kestu_msg_read_refuse(payload, length, &reason)) {
      // A full room: the next one; past the rooms there are, the server puts it in room 1.
      gave_up = reason != 3 || ++room > kRoomTries;
    } else if (type == KESTU_MSG_SNAPSHOT && kestu_msg_read_snapshot(payload, length, &chunk)) {
      // Said held at once: the room itself is not wanted, and its chunks would be sent again.
      send(token,
           [&](kestu_packet* p) { return kestu_packet_add_snapshot_ack(p, chunk.snapshot_id, chunk.chunk_count); });
    } else if (type == KESTU_MSG_PONG && kestu_msg_read_pong(payload, length, &pong)) {
      round_trips.push_back(now - int64_t(pong.client_time_ms));
      if (waiting_since_ms >= 0) longest_gap_ms[after] = std::max(longest_gap_ms[after], now - waiting_since_ms);
      waiting_since_ms = -1;
    }
  }

  // A wait that has not ended counts as long as it has lasted.
  void finish(int64_t now, bool after) {
    if (token != 0 && waiting_since_ms >= 0) {
      longest_gap_ms[after] = std::max(longest_gap_ms[after], now - waiting_since_ms);
    }
  }
};

// ---- Fresh clients -------------------------------------------------------------------------------

struct Probe {
  kestu_udp ep{};
  std::vector<uint8_t> handshake;
  int64_t began = 0, last_sent = -kResendMs;
  int64_t answered = -1;  // ms after it began

  // True once the probe is over: answered or out of time.
  bool step(const kestu_addr& server, int64_t now) {
    if (answered >= 0 || now - began > kProbeWaitMs) return true;
    if (now - last_sent >= kResendMs) {
      kestu_udp_send(&ep, &server, handshake.data(), handshake.size());
      last_sent = now;
    }
    uint8_t d[2048];
    kestu_addr from;
    for (long n; (n = kestu_udp_recv(&ep, &from, d, sizeof d)) > 0;) {
      if (n >= 4 && memcmp(d, "KSTR", 4) == 0) answered = now - began;
    }
    return answered >= 0;
  }
};

struct Tally {
  std::vector<int64_t> answered;  // ms
  int probes = 0;
  void line(const char* phase) const {
    std::vector<int64_t> a = answered;
    std::sort(a.begin(), a.end());
    const long within = std::count_if(a.begin(), a.end(), [](int64_t ms) { return ms <= kAnsweredMs; });
    printf("%s fresh clients: %d probes, %ld answered within 2 s, %zu at all; median %lld ms, slowest %lld ms\n", phase,
           probes, within, a.size(), a.empty() ? -1LL : (long long)a[a.size() / 2],
           a.empty() ? -1LL : (long long)a.back());
  }
};

// Reads the options after "sources PORT"; -1 when they are good, else the status to end with.
int read_options(int argc, char** argv, Options* o) {
  const kestu_usage usage{stderr, "kestu_relay_attack", kUsage};
  int64_t port = 0;
  if (argc < 3) return kestu_usage_error(usage, "sources", nullptr, "needs the server's PORT");
  if (!kestu_usage_int(usage, "PORT", argv[2], 1, 65535, &port)) return 2;
  o->port = uint16_t(port);
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    struct Number {
      const char* name;
      int64_t* value;
      int64_t low, high;
    } numbers[] = {
        {"--rate", &o->rate, 1, 1000000},   {"--sources", &o->sources, 1, 62500}, {"--players", &o->players, 0, 1000},
        {"--seconds", &o->seconds, 1, 600}, {"--after", &o->after, 0, 600},
    };
    Number* n = std::find_if(std::begin(numbers), std::end(numbers), [&](const Number& x) { return a == x.name; });
    if (n == std::end(numbers)) return kestu_usage_error(usage, argv[i], nullptr, "unknown option");
    const char* value = kestu_option_value(argc, argv, i);
    if (value == nullptr) return kestu_usage_missing(usage, argv[i]);
    if (!kestu_usage_int(usage, argv[i], value, n->low, n->high, n->value)) return 2;
    i += 1;
  }
  return -1;
}

}  // namespace

int sources_flood(int argc, char** argv) {
  if (kestu_options_ask_help(argc, argv)) {
    fputs(kUsage, stdout);
    return 0;
  }
  Options o;
  const int status = read_options(argc, argv, &o);
  if (status >= 0) return status;
  if (!plat_socket_startup()) return 1;
  kestu_addr server;
  kestu_addr_resolve(&server, "127.0.0.1", o.port);
  const auto pool = handshakes(o.port, kPool);
  const auto probe_pool = handshakes(o.port, size_t((o.seconds + o.after) * 1000 / kProbeEveryMs + 2));
  uint8_t key[KESTU_KEY_SIZE];
  kestu_key_development(nullptr, key);

  std::vector<std::unique_ptr<Player>> players;
  kestu_addr player_host;
  kestu_addr_resolve(&player_host, "127.0.0.12", 0);
  for (int64_t i = 0; i < o.players; ++i) {
    auto p = std::make_unique<Player>();
    if (!kestu_udp_open_at(&p->ep, &player_host)) {
      fprintf(stderr, "kestu_relay_attack: no socket for a player on 127.0.0.12\n");
      return 1;
    }
    kestu_udp_secure_client(&p->ep, key);
    p->server = server;
    players.push_back(std::move(p));
  }

  std::atomic<bool> stop{false}, done{false};
  const Clock::time_point start = Clock::now();
  const int64_t flood_end = 1000 * o.seconds, end = 1000 * (o.seconds + o.after);
  Flood flood{o, pool, stop, done};
  std::thread flooder([&] { flood.run(start); });

  Tally tally[2];  // [after the flood]
  std::vector<std::unique_ptr<Probe>> probes;
  size_t used = 0;
  int64_t next_probe = kProbeEveryMs / 2;
  kestu_addr probe_host;
  kestu_addr_resolve(&probe_host, "127.0.0.11", 0);
  for (int64_t now = 0; now < end || !probes.empty(); now = now_ms(start)) {
    const bool after = now >= flood_end;
    if (after) stop = true;
    for (auto& p : players) p->step(now, after);
    if (now >= next_probe && now < end) {
      auto p = std::make_unique<Probe>();
      if (kestu_udp_open_at(&p->ep, &probe_host)) {
        p->began = now;
        p->handshake = probe_pool[used++ % probe_pool.size()];
        probes.push_back(std::move(p));
      }
      next_probe += kProbeEveryMs;
    }
    for (auto it = probes.begin(); it != probes.end();) {
      Probe& p = **it;
      if (!p.step(server, now)) {
        ++it;
        continue;
      }
      Tally& t = tally[p.began >= flood_end];
      t.probes += 1;
      if (p.answered >= 0) t.answered.push_back(p.answered);
      kestu_udp_close(&p.ep);
      it = probes.erase(it);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  done = true;
  flooder.join();
  const int64_t finished = now_ms(start);

  printf("sources flood for %lld s: %llu handshakes from %lld addresses, %llu answered, %llu of them after it ended\n",
         (long long)o.seconds, (unsigned long long)flood.sent, (long long)o.sources, (unsigned long long)flood.answered,
         (unsigned long long)flood.answered_after);
  int joined = 0;
  int64_t longest[2] = {0, 0};
  std::vector<int64_t> trips;
  for (auto& p : players) {
    p->finish(finished, finished >= flood_end);
    joined += p->token != 0 ? 1 : 0;
    for (int k = 0; k < 2; ++k) longest[k] = std::max(longest[k], p->longest_gap_ms[k]);
    trips.insert(trips.end(), p->round_trips.begin(), p->round_trips.end());
    kestu_udp_close(&p->ep);
  }
  std::sort(trips.begin(), trips.end());
  auto at = [&](double q) { return trips.empty() ? -1LL : (long long)trips[size_t(q * double(trips.size() - 1))]; };
  printf(
      "players: %d of %lld in a room; longest gap between answers %lld ms during the flood, %lld ms after; round "
      "trip med %lld ms, p95 %lld ms, max %lld ms\n",
      joined, (long long)o.players, (long long)longest[0], (long long)longest[1], at(0.5), at(0.95), at(1.0));
  tally[0].line("during");
  tally[1].line("after");
  if (!flood.opened) {
    fprintf(stderr, "kestu_relay_attack: the flood's addresses of 127.1.0.0/16 cannot all be bound\n");
    return 1;
  }
  return 0;
}
