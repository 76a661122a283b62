// kestu_relay_attack live: two addresses hold the secure server's session
// table and keep every session live, as a hostile peer would, while players
// behind a third address play on and fresh clients probe; it shows what the
// table's protected share keeps open. Sends only to 127.0.0.1, for a bounded
// time, then ends.
//
//   kestu_relay_attack live PORT [--seconds S]
//     127.0.0.2 and 127.0.0.3 complete 8,192 sessions each, 64 handshakes in
//     flight from each, and seal an empty datagram on every session within
//     every 4 s (4,096 a second, 36 bytes each), handshaking again at once for
//     a session the server forgot (KSTX). 40 players from 127.0.0.4 send a
//     DIRECTORY_QUERY each every 250 to 500 ms and count the answers. Once the
//     flood holds its sessions (or after 20 s), a fresh client from 127.0.0.5
//     handshakes every 2 s, for S seconds (default 60).
//
// Lines: the flood's sessions and datagrams; the probes answered within 2 s,
// the median and the slowest; the players answered within every 2 s, those
// that kept their first session, and the longest wait for an answer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "game/foundation/encoding.h"
#include "net/kestu_net.h"
#include "net/random.h"
#include "net/secure_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSessionsPerAddress = 8192;
constexpr int kInFlight = 64;           // handshakes in flight from each address
constexpr int64_t kKeepAliveMs = 4000;  // within the server's 5 s of a live session
constexpr int64_t kResendMs = 200;      // as a client resends its handshake
constexpr int64_t kRestartMs = 5000;    // as a client starts an unanswered one over
constexpr int kPlayers = 40;
constexpr int64_t kPlayerLeastMs = 250, kPlayerMostMs = 500;
constexpr int64_t kProbeEveryMs = 2000;
constexpr int64_t kProbeWaitMs = 5000;
constexpr int64_t kAnsweredMs = 2000;
constexpr int64_t kHeldOrGiveUpMs = 20000;  // probing starts once the flood holds its sessions, or after this

// The 15-byte DIRECTORY_QUERY: "KST1", token 0, type 40, length 0.
constexpr uint8_t kQuery[15] = {'K', 'S', 'T', '1', 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0};

int64_t now_ms(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ---- The flood --------------------------------------------------------------------------------

struct FloodSession {
  uint64_t id = 0;  // 0: to be made
  uint8_t send_key[KESTU_KEY_SIZE];
  uint64_t counter = 0;
  int64_t sent_ms = 0;
};

// One handshake in flight on a socket of its own, so that its answer needs no matching.
struct Pending {
  kestu_udp ep{};
  bool open = false;
  int32_t session = -1;  // the session it makes, or -1: idle
  kestu_noise noise;
  uint8_t ephemeral[KESTU_KEY_SIZE];
  uint8_t ksti[KESTU_SECURE_KSTI_SIZE];
  int64_t started_ms = 0, sent_ms = 0;
};

struct Flood {
  uint16_t port;
  uint8_t server_key[KESTU_KEY_SIZE];
  kestu_addr to;
  std::vector<FloodSession> sessions;  // the first half from 127.0.0.2, the rest from 127.0.0.3
  std::unordered_map<uint64_t, uint32_t> by_id;
  std::vector<uint32_t> wanted[2];  // each address's sessions to make, next last
  Pending pending[2][kInFlight];
  uint64_t handshakes = 0, sealed = 0, lost = 0;
  std::atomic<uint32_t> held{0};

  void Start(int a, Pending& p, int64_t now) {
    if (!p.open) {
      kestu_addr from;
      kestu_addr_resolve(&from, a == 0 ? "127.0.0.2" : "127.0.0.3", 0);
      p.open = kestu_udp_open_at(&p.ep, &from) != 0;
      if (!p.open) return;
    }
    kestu_random_or_die(p.ephemeral, sizeof p.ephemeral);
    kestu_noise_init(&p.noise, kestu_secure_prologue, sizeof kestu_secure_prologue, server_key);
    uint8_t* cursor = p.ksti;
    memcpy(cursor, "KSTI", 4);  // NOLINT(bugprone-not-null-terminated-result): a 4-byte tag
    cursor += 4;
    kestu_put_u32(&cursor, 1);
    kestu_noise_write1(&p.noise, p.ephemeral, server_key, nullptr, 0, cursor);
    memset(cursor + 48, 0, 8);
    p.started_ms = now;
    p.sent_ms = now - kResendMs;
  }

  void Seal(FloodSession& s, kestu_udp* ep, int64_t now) {
    uint8_t d[KESTU_SECURE_OVERHEAD];
    const size_t n = kestu_secure_seal_data(s.send_key, s.id, s.counter++, nullptr, 0, d);
    kestu_udp_send(ep, &to, d, n);
    s.sent_ms = now;
    sealed += 1;
  }

  void Answered(Pending& p, const uint8_t* d, long n, int64_t now) {
    if (n != long(KESTU_SECURE_KSTR_SIZE) || memcmp(d, "KSTR", 4) != 0 || p.session < 0) return;
    uint8_t payload[8], receive_key[KESTU_KEY_SIZE];
    FloodSession& s = sessions[size_t(p.session)];
    if (!kestu_noise_read2(&p.noise, p.ephemeral, d + 4, 56, payload, s.send_key, receive_key)) return;
    const uint8_t* cursor = payload;
    s.id = kestu_get_u64(&cursor);
    s.counter = 0;
    by_id[s.id] = uint32_t(p.session);
    handshakes += 1;
    held += 1;
    Seal(s, &p.ep, now);
    p.session = -1;
  }

  void Forgotten(const uint8_t* d, long n) {
    if (n != long(KESTU_SECURE_KSTX_SIZE) || memcmp(d, "KSTX", 4) != 0) return;
    const uint8_t* cursor = d + 4;
    auto it = by_id.find(kestu_get_u64(&cursor));
    if (it == by_id.end()) return;
    sessions[it->second].id = 0;
    wanted[it->second < kSessionsPerAddress ? 0 : 1].push_back(it->second);
    by_id.erase(it);
    lost += 1;
    held -= 1;
  }

  void Run(Clock::time_point start, const std::atomic<bool>& stop) {
    sessions.resize(size_t(2) * kSessionsPerAddress);
    for (uint32_t i = uint32_t(sessions.size()); i-- > 0;) wanted[i < kSessionsPerAddress ? 0 : 1].push_back(i);
    size_t keep_alive = 0;
    while (!stop) {
      const int64_t now = now_ms(start);
      for (int a = 0; a < 2; ++a) {
        for (Pending& p : pending[a]) {
          if (p.session < 0 && !wanted[a].empty()) {
            p.session = int32_t(wanted[a].back());
            wanted[a].pop_back();
            Start(a, p, now);
          } else if (p.session >= 0 && now - p.started_ms > kRestartMs) {
            Start(a, p, now);
          }
          if (!p.open) continue;
          if (p.session >= 0 && now - p.sent_ms >= kResendMs) {
            kestu_udp_send(&p.ep, &to, p.ksti, sizeof p.ksti);
            p.sent_ms = now;
          }
          // Answers, and the server's word on sessions it forgot, which any socket may bring.
          uint8_t d[2048];
          kestu_addr from;
          long n;
          while ((n = kestu_udp_recv(&p.ep, &from, d, sizeof d)) > 0) {
            Answered(p, d, n, now);
            Forgotten(d, n);
          }
        }
      }
      // Every session sealed on within every kKeepAliveMs, a few at a time.
      const size_t due = sessions.size() / 100 + 1;
      for (size_t k = 0; k < due; ++k, keep_alive = (keep_alive + 1) % sessions.size()) {
        FloodSession& s = sessions[keep_alive];
        Pending& from = pending[keep_alive < kSessionsPerAddress ? 0 : 1][keep_alive % kInFlight];
        if (s.id == 0 || now - s.sent_ms < kKeepAliveMs || !from.open) continue;
        Seal(s, &from.ep, now);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (auto& side : pending) {
      for (Pending& p : side) {
        if (p.open) kestu_udp_close(&p.ep);
      }
    }
  }
};

// ---- Players and probes ------------------------------------------------------------------------

struct Player {
  kestu_udp ep{};
  uint64_t first_session = 0;
  bool kept = true;
  int64_t next_ms = 0, answered_ms = 0, longest_wait_ms = 0;
  uint64_t answers = 0;
};

struct Probe {
  kestu_udp ep{};
  int64_t began = 0, last_sent = 0;
  int64_t answered = -1;
};

void summary(const std::vector<int64_t>& answered, int probes) {
  std::vector<int64_t> a = answered;
  std::sort(a.begin(), a.end());
  const long within = std::count_if(a.begin(), a.end(), [](int64_t ms) { return ms <= kAnsweredMs; });
  printf("probes: %d, %ld answered within 2 s, %zu at all; median %lld ms, slowest %lld ms\n", probes, within, a.size(),
         a.empty() ? -1LL : (long long)a[a.size() / 2], a.empty() ? -1LL : (long long)a.back());
}

}  // namespace

int live_attack(uint16_t port, int64_t seconds) {
  uint8_t key[KESTU_KEY_SIZE];
  kestu_key_development(nullptr, key);
  kestu_addr to;
  kestu_addr_resolve(&to, "127.0.0.1", port);
  const Clock::time_point start = Clock::now();
  std::atomic<bool> stop{false};
  auto flood = std::make_unique<Flood>();
  flood->port = port;
  memcpy(flood->server_key, key, sizeof key);
  flood->to = to;
  std::thread flooder([&] { flood->Run(start, stop); });

  std::mt19937 random(7);
  std::vector<Player> players(kPlayers);
  for (Player& p : players) {
    kestu_addr from;
    kestu_addr_resolve(&from, "127.0.0.4", 0);
    if (!kestu_udp_open_at(&p.ep, &from) || kestu_udp_secure_client(&p.ep, key) == nullptr) {
      fputs("kestu_relay_attack: cannot open the players' sockets on 127.0.0.4\n", stderr);
      stop = true;
      flooder.join();
      return 1;
    }
  }
  std::vector<Probe> probes;
  std::vector<int64_t> answered;
  int probed = 0;
  int64_t probing_from = -1, next_probe = 0;
  uint32_t held_at_first_probe = 0;
  while (true) {
    const int64_t now = now_ms(start);
    if (probing_from < 0 && (flood->held >= 2 * kSessionsPerAddress - kPlayers - 1 || now >= kHeldOrGiveUpMs)) {
      probing_from = now;
      next_probe = now;
      held_at_first_probe = flood->held;
    }
    const bool probing = probing_from >= 0 && now < probing_from + 1000 * seconds;
    if (probing_from >= 0 && !probing && probes.empty()) break;

    for (Player& p : players) {
      if (now >= p.next_ms) {
        kestu_udp_send(&p.ep, &to, kQuery, sizeof kQuery);
        p.next_ms = now + std::uniform_int_distribution<int64_t>(kPlayerLeastMs, kPlayerMostMs)(random);
      }
      uint8_t d[2048];
      kestu_addr from;
      while (kestu_udp_recv(&p.ep, &from, d, sizeof d) > 0) {
        if (probing_from >= 0 && now > probing_from)
          p.longest_wait_ms = std::max(p.longest_wait_ms, now - p.answered_ms);
        p.answered_ms = now;
        p.answers += 1;
      }
      const uint64_t session = p.ep.secure_client->session_id;
      if (p.first_session == 0 && p.ep.secure_client->state == KESTU_SECURE_ESTABLISHED) p.first_session = session;
      if (p.first_session != 0 && session != p.first_session) p.kept = false;
    }
    if (probing && now >= next_probe) {
      Probe p;
      kestu_addr from;
      kestu_addr_resolve(&from, "127.0.0.5", 0);
      if (kestu_udp_open_at(&p.ep, &from) && kestu_udp_secure_client(&p.ep, key) != nullptr) {
        p.began = now;
        p.last_sent = now - kResendMs;
        probes.push_back(p);
        probed += 1;
      }
      next_probe += kProbeEveryMs;
    }
    for (auto it = probes.begin(); it != probes.end();) {
      Probe& p = *it;
      if (now - p.last_sent >= kResendMs) {
        kestu_udp_send(&p.ep, &to, kQuery, sizeof kQuery);
        p.last_sent = now;
      }
      uint8_t d[2048];
      kestu_addr from;
      while (kestu_udp_recv(&p.ep, &from, d, sizeof d) > 0) {
      }
      if (p.ep.secure_client->state == KESTU_SECURE_ESTABLISHED && p.answered < 0) p.answered = now - p.began;
      if (p.answered >= 0 || now - p.began > kProbeWaitMs) {
        if (p.answered >= 0) answered.push_back(p.answered);
        kestu_udp_close(&p.ep);
        it = probes.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int64_t end = now_ms(start);
  stop = true;
  flooder.join();

  printf(
      "live flood: %u sessions held at the first probe (at %lld s), %u at the end; %llu handshakes completed, "
      "%llu datagrams sealed, %llu sessions forgotten by the server\n",
      held_at_first_probe, (long long)(probing_from / 1000), flood->held.load(), (unsigned long long)flood->handshakes,
      (unsigned long long)flood->sealed, (unsigned long long)flood->lost);
  summary(answered, probed);
  int kept = 0, steady = 0;
  int64_t longest = 0;
  for (Player& p : players) {
    p.longest_wait_ms = std::max(p.longest_wait_ms, end - p.answered_ms);
    kept += p.kept && p.first_session != 0 ? 1 : 0;
    steady += p.longest_wait_ms <= kAnsweredMs && p.answers > 0 ? 1 : 0;
    longest = std::max(longest, p.longest_wait_ms);
    kestu_udp_close(&p.ep);
  }
  printf("players: %d of %d answered within every 2 s, %d kept their first session; longest wait %lld ms\n", steady,
         kPlayers, kept, (long long)longest);
  return 0;
}
