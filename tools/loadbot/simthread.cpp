// The simulating thread: up to 60 full net client sessions, each keeping its
// own room in lockstep with the server and checking hashes. The main thread
// sets how many to run and reads the counters under the record's lock.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "game/foundation/determinism.h"
#include "game/foundation/version.h"
#include "net/messages.h"
#include "net/packet.h"
#include "net/netclient.h"
#include "platform/platform.h"
#include "tools/loadbot/loadbot.h"
#include "tools/loadbot/output.h"

namespace loadbot {

namespace {

struct SimClient {
  kestu_netclient* client;
  BotState bot;
  int name_number;
  uint32_t room;
  uint64_t packets_in;  // as the last pass saw them
  int64_t heard_at;     // when they last rose, or the client was made
};

// Not playing for more than this long (ms) is stuck; at the end of the run,
// so is a client its server no longer answers (unheard_at_end: the 20 s
// cannot see a server that fell silent in the run's last 20 s).
constexpr int64_t kStuckMs = 20000;

// The sums the clients that left take with them.
struct Sums {
  uint64_t hash_checks, mismatches, resyncs, transfers, transfers_denied, start_overs;
  uint64_t bytes_in, bytes_out, packets_in, packets_out;
};

void add_stats(Sums* sums, const kestu_netclient_stats& st) {
  sums->hash_checks += st.hash_checks;
  sums->mismatches += st.mismatches;
  sums->resyncs += st.resyncs + st.far_resyncs;
  sums->transfers += st.transfers;
  sums->transfers_denied += st.denied;
  sums->start_overs += st.start_overs;
  sums->bytes_in += st.bytes_in;
  sums->bytes_out += st.bytes_out;
  sums->packets_in += st.packets_in;
  sums->packets_out += st.packets_out;
}

}  // namespace

struct SimThread {
  plat_thread handle{};
  bool started = false;
  int index = 0, count = 1;
  const Scenario* scenario = nullptr;
  GatewayDirectory* directory = nullptr;
  std::atomic<int>* stop = nullptr;
  std::atomic<int32_t> target{0};
  SimClient clients[kMaxSimPerThread] = {};
  int client_count = 0;
  std::mutex lock;
  SimCounters shared{};
  uint64_t seed_counter = 0;
  // Until when each name number k (index × 60 + k) stays unused after its
  // client failed: the server may still hold that character.
  int64_t held_until[kMaxSimPerThread] = {};
  // The thread's own, carried from pass to pass.
  Sums gone{};
  uint64_t joins = 0, kicked = 0, failed = 0, rejected_full = 0;
  FailureTally failures[kMaxFailureTexts] = {};
  int failure_count = 0;
  kestu_hist join_hist{};
  ServerHearing hearing;
  Directory directory_copy{};
  char device[96] = {};
};

namespace {

// The net client's own KICK texts for reasons 2 and 3 do not begin "kicked".
bool kick_text(const char* message) {
  return strncmp(message, "kicked", 6) == 0 || strcmp(message, kestu_kick_text(true, 2)) == 0 ||
         strcmp(message, kestu_kick_text(true, 3)) == 0;
}

// A failed client sends no goodbye, so the server holds its character until
// the session falls silent (5 s on the test server); a new client under the
// same name in that time would be refused as logged in elsewhere.
constexpr int64_t kFailedNameHoldMs = 10000;

// The lowest number of this thread that no live client holds and no failed
// one keeps, so that a failure in the middle never gives two clients one
// character; -1 when every number is taken.
int free_name_number(const SimThread* t, int64_t now) {
  for (int k = 0; k < kMaxSimPerThread; ++k) {
    int number = t->index * kMaxSimPerThread + k;
    bool taken = now < t->held_until[k];
    for (int i = 0; i < t->client_count && !taken; ++i) taken = t->clients[i].name_number == number;
    if (!taken) return number;
  }
  return -1;
}

// One client more; false when no name is free or the client cannot be made.
bool grow(SimThread* t, int64_t now) {
  const Scenario& s = *t->scenario;
  const int number = free_name_number(t, now);
  if (number < 0) return false;
  // A prefix of at most 10 characters, "s" and a number below 10^5 always fit.
  char name[17];
  if (snprintf(name, sizeof(name), "%ss%d", s.name_prefix, number) >= int(sizeof(name))) return false;
  uint64_t n = t->seed_counter;
  uint64_t rng;
  kestu_rng_seed(&rng, n);
  uint32_t room = choose_room(s, t->directory_copy, n % 1000, &rng);
  SimClient& c = t->clients[t->client_count];
  c.client = kestu_netclient_create(s.host, s.port, room, 1, 1, t->device);
  if (c.client == nullptr) return false;
  c.name_number = number;
  c.room = room;
  kestu_netclient_set_login(c.client, 1, 2, name, strlen(name));
  // Its own "transfer to room" line would be written by this thread with a
  // wait no reader of the console may impose; the reports count transfers.
  kestu_netclient_set_quiet(c.client, true);
  c.packets_in = 0;
  c.heard_at = now;
  if (s.emulate) {
    kestu_impairment imp = s.impairment;
    imp.seed = n;
    kestu_netclient_set_impairment(c.client, &imp, now);
  }
  t->seed_counter = n + 1;
  bot_init(s, &c.bot, n, now);
  t->client_count++;
  return true;
}

void remove_at(SimThread* t, int i) {
  kestu_netclient_destroy(t->clients[i].client);
  t->clients[i] = t->clients[t->client_count - 1];
  t->client_count--;
}

void thread_main(void* context) {
  auto* t = static_cast<SimThread*>(context);
  plat_thread_set_name("loadbot_sim");
  while (t->stop->load() == 0) {
    sim_thread_pass(t, now_ms());
    plat_sleep_ms(1);
  }
  for (int i = t->client_count - 1; i >= 0; --i) {
    kestu_netclient_bye(t->clients[i].client);
    kestu_netclient_destroy(t->clients[i].client);
  }
  t->client_count = 0;
}

}  // namespace

SimThread* sim_thread_create(int index, int count, const Scenario* scenario, GatewayDirectory* directory,
                             std::atomic<int>* stop) {
  auto* t = new SimThread();
  t->index = index;
  t->count = count;
  t->scenario = scenario;
  t->directory = directory;
  t->stop = stop;
  t->seed_counter = uint64_t(index) * 1000 + scenario->seed * 100003;
  snprintf(t->device, sizeof(t->device), "%s sim %s", scenario->device, kestu_version_short());
  t->device[64] = 0;
  return t;
}

void sim_thread_pass(SimThread* t, int64_t now) {
  const Scenario& s = *t->scenario;
  {
    std::lock_guard<std::mutex> hold(t->directory->lock);
    t->directory_copy = t->directory->published;
  }
  int32_t target = t->target.load();
  if (target < 0) target = 0;
  while (t->client_count < target && t->client_count < kMaxSimPerThread && grow(t, now)) {
  }
  while (t->client_count > target) {
    SimClient& c = t->clients[t->client_count - 1];
    kestu_netclient_bye(c.client);
    kestu_netclient_stats st;
    kestu_netclient_stats_get(&st, c.client);
    add_stats(&t->gone, st);
    remove_at(t, t->client_count - 1);
  }

  SimCounters pass{};
  Sums live{};
  for (int i = 0; i < t->client_count;) {
    SimClient& c = t->clients[i];
    if (now - c.bot.last_step > 15) {
      uint8_t buttons;
      int8_t stick;
      bot_step(s, &c.bot, now, &buttons, &stick);
      kestu_netclient_set_input(c.client, buttons, stick, 0);
    }
    kestu_netclient_update(c.client, now, 0);
    kestu_netclient_stats st;
    kestu_netclient_stats_get(&st, c.client);
    if (st.packets_in != c.packets_in) {
      c.packets_in = st.packets_in;
      c.heard_at = now;
      hearing_heard(&t->hearing, now);
    }
    if (st.state == KESTU_NET_FAILED) {
      const char* message = st.message != nullptr ? st.message : "?";
      const bool kicked = kick_text(message);
      const bool full = !kicked && full_text(message);
      if (kicked) {
        t->kicked++;
      } else if (full) {
        t->rejected_full++;  // a refusal for lack of room, as for thin clients
      } else {
        t->failed++;
      }
      if (!full) tally_failure(t->failures, &t->failure_count, message, kicked);
      output_warning("sim client failed: %s\n", message);
      t->held_until[c.name_number - t->index * kMaxSimPerThread] = now + kFailedNameHoldMs;
      add_stats(&t->gone, st);
      remove_at(t, i);
      continue;
    }
    add_stats(&live, st);
    const bool unheard = unheard_at_end(now, c.heard_at, s.emulate ? &s.impairment : nullptr);
    auto note_silent = [&] {
      const int64_t silence = now - c.heard_at;
      pass.silent_least_ms = pass.silent == 0 ? silence : std::min(pass.silent_least_ms, silence);
      pass.silent_most_ms = std::max(pass.silent_most_ms, silence);
      pass.silent++;
    };
    if (st.state == KESTU_NET_RUNNING && st.join > 0) {
      if (!c.bot.joined) {
        c.bot.joined = true;
        t->joins++;
        kestu_hist_add(&t->join_hist, double(st.join) * 1000);
      }
      uint32_t room = wander(s, t->directory_copy, &c.bot, st.room_index, now);
      if (room != 0) kestu_netclient_request_transfer(c.client, room);
      c.bot.not_playing_since = 0;
      pass.playing++;
      if (unheard) {
        note_silent();
        pass.silent_playing++;
      }
      if (st.rtt > 0) {
        kestu_hist_add(&pass.rtt_hist, double(st.rtt) * 1000);
        pass.rtt_samples++;
      }
    } else {
      pass.not_playing++;
      if (c.bot.not_playing_since == 0) {
        c.bot.not_playing_since = now;
      } else if (now - c.bot.not_playing_since > kStuckMs) {
        pass.stuck++;
      }
      if (now - c.bot.not_playing_since <= kStuckMs && unheard) note_silent();
      if (st.state == KESTU_NET_LOGGING_IN && st.login_result == 1) {
        pass.login_refused++;
        pass.login_refusal = kestu_login_result_text(1);
      }
    }
    ++i;
  }
  hearing_clients(&t->hearing, t->client_count > 0, now);
  pass.hearing = t->hearing;
  pass.clients = uint32_t(t->client_count);
  pass.joins = t->joins;
  pass.kicked = t->kicked;
  pass.failed = t->failed;
  pass.rejected_full = t->rejected_full;
  memcpy(pass.failures, t->failures, sizeof(pass.failures));
  pass.failure_count = t->failure_count;
  pass.hash_checks = t->gone.hash_checks + live.hash_checks;
  pass.mismatches = t->gone.mismatches + live.mismatches;
  pass.resyncs = t->gone.resyncs + live.resyncs;
  pass.transfers = t->gone.transfers + live.transfers;
  pass.transfers_denied = t->gone.transfers_denied + live.transfers_denied;
  pass.start_overs = t->gone.start_overs + live.start_overs;
  pass.bytes_in = t->gone.bytes_in + live.bytes_in;
  pass.bytes_out = t->gone.bytes_out + live.bytes_out;
  pass.packets_in = t->gone.packets_in + live.packets_in;
  pass.packets_out = t->gone.packets_out + live.packets_out;
  pass.join_hist = t->join_hist;
  std::lock_guard<std::mutex> hold(t->lock);
  t->shared = pass;
}

SimThread* sim_thread_start(int index, int count, const Scenario* scenario, GatewayDirectory* directory,
                            std::atomic<int>* stop) {
  SimThread* t = sim_thread_create(index, count, scenario, directory, stop);
  if (!plat_thread_start(&t->handle, thread_main, t)) {
    delete t;
    return nullptr;
  }
  t->started = true;
  return t;
}

void sim_thread_set_target(SimThread* t, int32_t target) { t->target.store(target); }

void sim_thread_counters(SimThread* t, SimCounters* out) {
  std::lock_guard<std::mutex> hold(t->lock);
  *out = t->shared;
}

void sim_thread_join(SimThread* t) {
  if (t->started) plat_thread_join(&t->handle);
  t->started = false;
}

void sim_thread_destroy(SimThread* t) {
  for (int i = t->client_count - 1; i >= 0; --i) {
    kestu_netclient_bye(t->clients[i].client);
    kestu_netclient_destroy(t->clients[i].client);
  }
  delete t;
}

int sim_thread_clients(const SimThread* t, SimClientInfo* out, int capacity) {
  int n = 0;
  for (; n < t->client_count && n < capacity; ++n) {
    snprintf(out[n].name, sizeof(out[n].name), "%ss%d", t->scenario->name_prefix, t->clients[n].name_number);
    out[n].room = t->clients[n].room;
    out[n].rng = t->clients[n].bot.rng;
  }
  return n;
}

}  // namespace loadbot
