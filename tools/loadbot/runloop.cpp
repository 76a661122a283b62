// The load bot's start-up and run loop: the banner and the directory, then
// passes that follow the phases, ramp thin clients in and retire them, churn,
// hand the datagrams the last wait took to their clients and step those
// clients and the ones whose clocks are due, report, and wait for the next
// datagrams; at the end the verdict.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/determinism.h"
#include "game/foundation/version.h"
#include "net/directory.h"
#include "net/netclient.h"
#include "net/secure.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "tools/common/file_io.h"
#include "tools/loadbot/run_internal.h"

namespace loadbot {

namespace {

// The loop's clocks are named here, each with its reason.

// ---- Timings: start-up ----------------------------------------------------------

// The gateway's directory is asked at most this many times before the run
// gives up, each query polled this many times for this long: half a second
// for an answer, so a lost query or a server still starting costs one more
// query, and a gateway that never answers is given up on after five seconds.
constexpr int kDirectoryQueries = 10;
constexpr int kDirectoryPollsPerQuery = 50;
constexpr int kDirectoryPollMs = 10;
// A connection to the relay's port after an unanswered directory: refused
// at once on a machine where nothing listens there.
constexpr int kPortProbeMs = 1000;

// ---- Timings: the run loop ------------------------------------------------------

// A client's input is generated after more than this many ms.
constexpr int64_t kBotStepMs = 15;
// A bot step or input step that falls due waits up to this long for an update
// the client gets anyway: the server's records bring one every 16.7 ms, so the
// steps, owed at most once per 16 ms and never sooner, ride on the reads
// instead of waking the client on their own in between. A client that hears
// nothing still steps, this much late.
constexpr int64_t kStepSlackMs = 8;
// The longest wait for datagrams: the loop's own duties (phases, ramp, churn,
// the directory, reports) are looked at least this often.
constexpr int kLongestWaitMs = 2;
// A wait that returned at each datagram would cost a pass per datagram: waits
// return at most once a millisecond, so a busy loop takes what arrived
// meanwhile in one pass.
constexpr uint64_t kWaitSpacingNs = 1000000;
// The directory is asked again after more than this long, so rooms the gateway
// adds or drops during a run reach the clients that start later.
constexpr int64_t kDirectoryRequeryMs = 30000;
// A client refused because the host or a room is full stops new connections
// for this long (extended by each refusal within it): the full server is not
// knocked on at the ramp's rate while nothing has left. The message that says
// so names these 10 s.
constexpr int64_t kFullPauseMs = 10000;

// ---- Stopping and start-up ------------------------------------------------------

std::atomic<int> g_stop{0};

// The directory endpoint's key in the batch; a slot's key never has
// all bits set, as ordinals are not negative.
constexpr uint64_t kDirectoryKey = UINT64_MAX;

void on_signal(int) { g_stop.store(1); }

void install_signals() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader of the console or the report that goes away is a write refused,
  // not the end of the run.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// Every thin client holds a socket: lift the soft limit to the hard one and
// say once when that is still too few.
void raise_descriptor_limit(const Scenario& s, Output* err) {
  int64_t wanted = 64;
  for (int i = 0; i < s.phase_count; ++i) {
    int64_t c = s.phases[i].clients < kMaxThin ? s.phases[i].clients : kMaxThin;
    if (c + s.phases[i].sim + 64 > wanted) wanted = c + s.phases[i].sim + 64;
  }
  const int64_t limit = plat_raise_open_file_limit();
  if (limit >= 0 && limit < wanted) {
    output_say(err, "%s: warning: at most %s, fewer than the %s of this run\n", kProgram,
               count_of(uint64_t(limit), "open file", "open files").c_str(),
               count_of(uint64_t(wanted), "socket", "sockets").c_str());
  }
}

const char* rooms_mode_text(int32_t mode) { return mode == kRandom ? "random" : mode == kList ? "list" : "spread"; }

// "N thin + M simulating clients", the noun agreeing with M.
std::string phase_clients(const Phase& p) {
  return std::to_string(p.clients) + " thin + " + count_of(p.sim, "simulating client", "simulating clients");
}

void print_banner(const Scenario& s, Output* out) {
  output_say(out,
             "%s  load bot: scenario '%s' against %s:%u, %d phase%s, ramp %d/s, rooms %s, wander %d-%d s, churn %d "
             "every %d s, idle %.0f%%%s%s\n",
             kestu_version_full(), s.name, s.host, unsigned(s.port), s.phase_count, s.phase_count != 1 ? "s" : "",
             s.ramp, rooms_mode_text(s.rooms_mode), s.wander_min, s.wander_max, s.churn_count, s.churn_every,
             double(s.idle_fraction) * 100, s.emulate ? ", emulate " : "", s.emulate ? s.emulate_text : "");
  for (int i = 0; i < s.phase_count; ++i) {
    const std::string until =
        s.phases[i].seconds != 0 ? "for " + std::to_string(s.phases[i].seconds) + " s" : std::string("until the end");
    output_say(out, "  phase %d: %s %s\n", i + 1, phase_clients(s.phases[i]).c_str(), until.c_str());
  }
  const std::string notes = ramp_notes(s);
  for (size_t at = 0; at < notes.size();) {
    const size_t end = notes.find('\n', at) + 1;
    output_line(out, notes.substr(at, end - at));
    at = end;
  }
  // Characters are named after the seed: two bots with one seed log in the same ones.
  output_say(out,
             "  character names %stN (thin) and %ssN (simulating); a second load bot against the same server needs "
             "its own --seed or --name-prefix\n",
             s.name_prefix, s.name_prefix);
}

bool wait_for_directory(Run* run) {
  GatewayDirectory& d = run->directory;
  for (int query = 0; query < kDirectoryQueries && d.known.count == 0 && g_stop.load() == 0; ++query) {
    directory_query(&d, now_ms());
    for (int poll = 0; poll < kDirectoryPollsPerQuery && d.known.count == 0 && g_stop.load() == 0; ++poll) {
      kestu_udp* endpoint = &d.udp;
      int flag = 0;
      kestu_udp_poll(&endpoint, 1, kDirectoryPollMs, &flag);
      directory_receive(&d, now_ms());
    }
  }
  return d.known.count > 0;
}

int32_t largest_sim(const Scenario& s) {
  int32_t m = 0;
  for (int i = 0; i < s.phase_count; ++i) m = s.phases[i].sim > m ? s.phases[i].sim : m;
  return m;
}

// ---- Slots: a thin client, its name and its socket ------------------------------

void push_name(Run* run, int32_t number) {
  if (run->free_count < kMaxFreeNames) run->free_names[run->free_count++] = number;
}

void add_left(Run* run, const kestu_thinclient_stats& st) {
  run->left.reconnects += st.reconnects;
  run->left.transfers_denied += st.transfers_denied;
  run->left.transfers += st.transfers;
  run->left.resumes += st.resumes;
  run->left.bytes_in += st.bytes_in;
  run->left.nacks += st.nacks;
  run->left.bytes_out += st.bytes_out;
  run->left.hash_echoes += st.hash_echoes;
}

// A slot's key names its client too, so a datagram taken after the client
// left the slot (failed, churned, retired) is told from one for the slot's new
// client.
uint64_t slot_key(const ThinSlot& slot, int index) { return uint64_t(uint32_t(slot.ordinal)) << 32 | uint32_t(index); }

// The slot a key names, or -1 when its client has left it since.
int reported_slot(const Run* run, uint64_t key) {
  uint32_t index = uint32_t(key);
  if (index >= uint32_t(run->count)) return -1;
  const ThinSlot& slot = run->thin[index];
  return slot.watched && slot_key(slot, int(index)) == key ? int(index) : -1;
}

void warn_unwatched(Run* run) {
  if (run->unwatched_warned) return;
  run->unwatched_warned = true;
  output_say(&run->err, "%s: warning: cannot wait on every socket together (%s); the others are read at every pass\n",
             kProgram, plat_socket_last_error_text());
}

// A new client's socket joins the batch, and the client is due at once.
void watch(Run* run, int index, int64_t now) {
  ThinSlot& slot = run->thin[index];
  kestu_udp* udp = kestu_thinclient_udp(slot.client);
  slot.watched = run->batch != nullptr && kestu_udp_batch_add(run->batch, udp, slot_key(slot, index)) == 1;
  if (!slot.watched && run->batch != nullptr && udp->socket != PLAT_INVALID_SOCKET) warn_unwatched(run);
  timers_set(&run->timers, index, now);
}

// Before the client's socket closes.
void unwatch(Run* run, int index) {
  ThinSlot& slot = run->thin[index];
  if (slot.watched) kestu_udp_batch_remove(run->batch, kestu_thinclient_udp(slot.client));
  slot.watched = false;
  timers_remove(&run->timers, index);
}

// The last slot's client takes the place of the one that left `index`.
void fill_gap(Run* run, int index) {
  int last = run->count - 1;
  if (index != last) {
    run->thin[index] = run->thin[last];
    timers_move(&run->timers, last, index);
    ThinSlot& slot = run->thin[index];
    kestu_udp* udp = kestu_thinclient_udp(slot.client);
    if (slot.watched && kestu_udp_batch_rekey(run->batch, udp, slot_key(slot, index)) != 1) {
      kestu_udp_batch_remove(run->batch, udp);
      slot.watched = false;
      warn_unwatched(run);
    }
  }
  run->count--;
}

// Ends a slot's client: statistics to the sums, then destroyed.
void end_client(Run* run, int index, bool bye) {
  ThinSlot& slot = run->thin[index];
  unwatch(run, index);
  if (bye) kestu_thinclient_bye(slot.client);
  add_left(run, *kestu_thinclient_stats_view(slot.client));
  kestu_thinclient_destroy(slot.client);
  slot.client = nullptr;
}

void start_client(Run* run, int index, int32_t name_number, int64_t now) {
  const Scenario& s = *run->scenario;
  ThinSlot* slot = &run->thin[index];
  int32_t ordinal = run->next_ordinal;
  uint32_t room = choose_room(s, run->directory.known, uint64_t(ordinal), &run->rng);
  slot->client = kestu_thinclient_create(s.host, s.port, room, run->thin_device, s.seed * 7919 + uint64_t(ordinal));
  slot->name_number = name_number;
  char name[17];
  snprintf(name, sizeof(name), "%st%d", s.name_prefix, name_number);
  kestu_thinclient_set_login(slot->client, name);
  if (s.emulate) {
    kestu_impairment imp = s.impairment;
    imp.seed = s.seed + uint64_t(ordinal);
    kestu_thinclient_set_impairment(slot->client, &imp, now);
  }
  bot_init(s, &slot->bot, s.seed * 31 + uint64_t(ordinal), now);
  slot->started_ms = now;
  slot->stuck_reported = false;
  slot->reported_wait = 0;
  slot->ordinal = ordinal;
  run->next_ordinal++;
  watch(run, index, now);
}

// ---- A pass's duties: phases, ramp and retirement, churn, the directory ---------

void follow_phases(Run* run, int64_t now) {
  const Scenario& s = *run->scenario;
  run->final = true;
  if (g_stop.load() != 0) {
    run->stopped = true;
    return;
  }
  if (!(s.duration <= 0 || now - run->t0 < int64_t(s.duration) * 1000)) return;
  run->final = false;
  const Phase& phase = s.phases[run->phase];
  if (phase.seconds <= 0 || now - run->phase_start < int64_t(phase.seconds) * 1000) return;
  run->final = true;
  if (run->phase + 1 >= s.phase_count) return;
  const Phase& next = s.phases[run->phase + 1];
  if (!s.quiet) {
    output_say(&run->out, "[%5llds] phase %d: %s\n", (long long)((now - run->t0) / 1000), run->phase + 2,
               phase_clients(next).c_str());
  }
  run->phase++;
  run->final = false;
  run->phase_start = now;
}

void ramp_and_retire(Run* run, int64_t now) {
  const Scenario& s = *run->scenario;
  const Phase& phase = s.phases[run->phase];
  run->credit += double(now - run->previous_now) * s.ramp / 1000;
  if (run->credit > s.ramp) run->credit = s.ramp;
  run->previous_now = now;
  bool allowed = now >= run->pause_until;
  while (allowed && run->count < phase.clients && run->count < kMaxThin && run->credit >= 1) {
    int32_t number = run->free_count > 0 ? run->free_names[--run->free_count] : run->next_name++;
    start_client(run, run->count, number, now);
    run->count++;
    run->credit -= 1;
  }
  run->peak = std::max(run->peak, run->count);
  int32_t keep = phase.clients > 0 ? phase.clients : 0;
  while (run->count > keep) {
    end_client(run, run->count - 1, true);
    push_name(run, run->thin[run->count - 1].name_number);
    run->count--;
  }
  int32_t sim = phase.sim < kMaxSimPerThread * run->thread_count ? phase.sim : kMaxSimPerThread * run->thread_count;
  for (int i = 0; i < run->thread_count; ++i) {
    int32_t share = sim / run->thread_count + (i < sim % run->thread_count ? 1 : 0);
    sim_thread_set_target(run->threads[i], share);
  }
}

void churn(Run* run, int64_t now) {
  const Scenario& s = *run->scenario;
  if (s.churn_every < 1 || s.churn_count < 1 || run->count < 1) return;
  if (now - run->last_churn < int64_t(s.churn_every) * 1000) return;
  for (int k = 0; k < s.churn_count; ++k) {
    int index = int(kestu_rng_u32(&run->rng) % uint32_t(run->count));
    ThinSlot& slot = run->thin[index];
    if (kestu_thinclient_stats_view(slot.client)->state != KESTU_TC_PLAYING) continue;
    end_client(run, index, true);
    int32_t old_number = slot.name_number;
    int32_t number;
    if (run->free_count > 0) {
      number = run->free_names[run->free_count - 1];
      run->free_names[run->free_count - 1] = old_number;
    } else {
      number = run->next_name++;
      push_name(run, old_number);
    }
    start_client(run, index, number, now);
    run->churned++;
  }
  run->last_churn = now;
}

void take_directory_answers(Run* run, int64_t now) {
  // Outside the batch nothing says when an answer came: look every pass.
  if (!run->directory_batched) directory_receive(&run->directory, now);
  if (now - run->last_query > kDirectoryRequeryMs) {
    directory_query(&run->directory, now);
    run->last_query = now;
  }
}

// ---- Stepping the clients -------------------------------------------------------

// When the slot falls due without a report: the earliest of the client's own
// deadline, its next bot step, and its wander (playing) or stuck check (not
// playing); never again within this pass, whose now has been used. Each
// bound is a "more than", due 1 ms after it.
void schedule(Run* run, int index, int64_t now, bool playing) {
  const ThinSlot& slot = run->thin[index];
  int64_t due = std::min(kestu_thinclient_next_deadline(slot.client, kStepSlackMs),
                         slot.bot.last_step + kBotStepMs + 1 + kStepSlackMs);
  if (playing) {
    if (run->scenario->wander_max > 0 && slot.bot.next_wander != 0) due = std::min(due, slot.bot.next_wander);
  } else if (!slot.stuck_reported && slot.bot.not_playing_since != 0) {
    due = std::min(due, slot.bot.not_playing_since + kStuckMs + 1);
  }
  // A socket outside the batch is read at every pass.
  if (!slot.watched) due = now + 1;
  timers_set(&run->timers, index, std::max(due, now + 1));
}

// One update of the slot's client, after the datagrams the last wait took for
// it (a client outside the batch reads its socket until it is empty), and what
// follows from its state. A failed client leaves, and the last slot's client
// takes its place.
void step_client(Run* run, int index, int64_t now) {
  const Scenario& s = *run->scenario;
  ThinSlot& slot = run->thin[index];
  if (now - slot.bot.last_step > kBotStepMs) {
    uint8_t buttons;
    int8_t stick;
    bot_step(s, &slot.bot, now, &buttons, &stick);
    kestu_thinclient_set_input(slot.client, buttons, stick, 0);
  }
  if (slot.watched) kestu_thinclient_set_readable(slot.client, 0);
  kestu_thinclient_update(slot.client, now);
  const kestu_thinclient_stats& st = *kestu_thinclient_stats_view(slot.client);
  hearing_heard(&run->hearing, st.last_heard_ms);
  if (st.state == KESTU_TC_PLAYING) {
    if (!slot.bot.joined) {
      run->joins++;
      kestu_hist_add(&run->join_hist, double(st.join_ms) * 1000);
      slot.bot.joined = true;
    }
    slot.bot.not_playing_since = 0;
    slot.stuck_reported = false;
    uint32_t room = wander(s, run->directory.known, &slot.bot, st.room_index, now);
    if (room != 0) kestu_thinclient_request_transfer(slot.client, room);
    schedule(run, index, now, true);
    return;
  }
  if (slot.bot.not_playing_since == 0) {
    slot.bot.not_playing_since = now;
  } else if (now - slot.bot.not_playing_since > kStuckMs && !slot.stuck_reported && st.state != KESTU_TC_FAILED) {
    slot.stuck_reported = true;
    output_say(&run->err,
               "thin client %d stuck for %lld s: state=%s player=%u room=%u tick=%llu records=%llu snapshots=%llu "
               "transfers=%llu resumes=%llu nacks=%llu reconnects=%llu\n",
               slot.ordinal, (long long)((now - slot.bot.not_playing_since) / 1000),
               st.state < 7 ? TC_STATE_NAMES[st.state] : "?", st.player, st.room_index,
               (unsigned long long)st.newest_tick, (unsigned long long)st.records, (unsigned long long)st.snapshots,
               (unsigned long long)st.transfers, (unsigned long long)st.resumes, (unsigned long long)st.nacks,
               (unsigned long long)st.reconnects);
    schedule(run, index, now, false);
    return;
  }
  if (st.state != KESTU_TC_FAILED) {
    schedule(run, index, now, false);
    return;
  }
  const char* text = st.message != nullptr ? st.message : "?";
  if (full_text(text)) {
    if (st.kicks > 0) {
      run->kicked++;
      tally_failure(run->failures, &run->failure_count, text, true);
    } else {
      run->rejected_full++;
    }
    if (now >= run->pause_until) {
      output_say(&run->err, "thin client %d rejected: the host or room is full; pausing new connections for 10 s\n",
                 slot.ordinal);
    }
    run->pause_until = now + kFullPauseMs;
  } else {
    if (st.kicks > 0) {
      run->kicked++;
    } else {
      run->failed++;
    }
    // The first of a text is printed; the others are summed up at the next report.
    FailureTally* f = tally_failure(run->failures, &run->failure_count, text, st.kicks > 0);
    if (f != nullptr && f->count > 1) {
      f->unprinted++;
    } else {
      output_say(&run->err, "thin client %d failed: %s\n", slot.ordinal, text);
    }
  }
  int32_t number = slot.name_number;
  end_client(run, index, false);
  push_name(run, number);
  fill_gap(run, index);
}

// What the datagrams after the one about to be taken will need is fetched
// ahead, a stage a datagram: the slot of the third, the client of the second,
// what that client leads to for the next. Each stage reads only what the one
// before fetched.
void fetch_ahead(const Run* run, const kestu_udp_batch* batch) {
  uint64_t key;
  if (kestu_udp_batch_key_ahead(batch, 2, &key) == 1 && uint32_t(key) < uint32_t(run->count)) {
    __builtin_prefetch(&run->thin[uint32_t(key)]);
  }
  int index;
  if (kestu_udp_batch_key_ahead(batch, 1, &key) == 1 && (index = reported_slot(run, key)) >= 0) {
    kestu_thinclient_prefetch(run->thin[index].client);
  }
  if (kestu_udp_batch_key_ahead(batch, 0, &key) == 1 && (index = reported_slot(run, key)) >= 0) {
    kestu_thinclient_prefetch_linked(run->thin[index].client);
  }
}

// The datagrams the last wait took go to their clients (or the directory)
// first, all of them before any client steps, since a failed client's slot
// goes to another; then the clients that got any are updated, then those whose
// clocks are due, earliest first; each is updated at most once a pass.
void step_clients(Run* run, int64_t now) {
  run->reported_count = 0;
  if (run->batch != nullptr) {
    uint64_t key;
    kestu_addr from;
    const uint8_t* bytes;
    size_t length;
    while (kestu_udp_batch_next(run->batch, &key, &from, &bytes, &length) == 1) {
      fetch_ahead(run, run->batch);
      if (key == kDirectoryKey) {
        directory_take(&run->directory, &from, bytes, length, now);
        continue;
      }
      const int index = reported_slot(run, key);
      if (index < 0) continue;
      ThinSlot& slot = run->thin[index];
      if (slot.reported_wait != run->waits) {
        slot.reported_wait = run->waits;
        run->reported[run->reported_count++] = key;
      }
      kestu_thinclient_take(slot.client, &from, bytes, length, now);
    }
  }
  for (int k = 0; k < run->reported_count; ++k) {
    int index = reported_slot(run, run->reported[k]);
    if (index >= 0) step_client(run, index, now);
  }
  run->reported_count = 0;
  for (int index; (index = timers_due(&run->timers, now)) >= 0;) step_client(run, index, now);
}

// ---- Waiting for datagrams ------------------------------------------------------

// Sends what the clients queued, waits until datagrams arrive or the earliest
// deadline comes (at most kLongestWaitMs after now) and keeps them for the
// next pass.
void wait_for_datagrams(Run* run, int64_t now) {
  int64_t earliest = timers_earliest(&run->timers);
  int timeout = earliest <= now ? 0 : int(std::min<int64_t>(earliest - now, kLongestWaitMs));
  const uint64_t spaced = run->last_wake_ns + kWaitSpacingNs;
  if (timeout > 0 && plat_ticks() < spaced) {
    plat_sleep_until(spaced);
    timeout = 0;
  }
  if (run->batch == nullptr) {
    kestu_udp* endpoint = &run->directory.udp;
    int flag = 0;
    kestu_udp_poll(&endpoint, 1, timeout, &flag);
  } else {
    kestu_udp_batch_wait(run->batch, timeout);
  }
  run->last_wake_ns = plat_ticks();
  run->waits++;
}

}  // namespace

// ---- The banner's notes and the verdict -----------------------------------------

// Said so that a run's small count is not taken for the server's doing. The
// pool carries over from phase to phase; a phase without an end in sight is
// left out (the verdict's "started" line covers it).
std::string ramp_notes(const Scenario& s) {
  std::string notes;
  int64_t present = 0;  // thin clients at the end of the phase before
  int64_t start_s = 0;  // when the phase begins, in seconds of the run
  for (int i = 0; i < s.phase_count; ++i) {
    const Phase& p = s.phases[i];
    int64_t seconds = p.seconds > 0 ? p.seconds : -1;  // -1: until the end of the run
    if (s.duration > 0) {
      const int64_t left = s.duration - start_s;
      if (left <= 0) break;  // the run ends before this phase
      if (seconds < 0 || left < seconds) seconds = left;
    }
    if (seconds < 0) break;  // no end: nothing to say in seconds
    const int64_t asked = p.clients > 0 ? p.clients : 0;
    const int64_t reach = std::min({asked, int64_t(kMaxThin), std::min(present, asked) + int64_t(s.ramp) * seconds});
    if (reach < asked) {
      char note[256];
      snprintf(note, sizeof(note),
               "  note: phase %d asks for %s; at ramp %d/s and at most %d clients, %d can start within its %d s\n",
               i + 1, count_of(p.clients, "thin client", "thin clients").c_str(), s.ramp, kMaxThin, int(reach),
               int(seconds));
      notes += note;
    }
    present = reach;
    if (p.seconds <= 0) break;  // it lasts until the end: no phase follows
    start_s += p.seconds;
  }
  return notes;
}

bool stuck_at_end(int64_t now, int64_t not_playing_since, int64_t started_ms, int64_t heard_ms,
                  const kestu_impairment* emulated, bool* silent) {
  const bool long_out = not_playing_since != 0 && now - not_playing_since > kStuckMs;
  // A client made lately has not had the time to hear anything.
  *silent = !long_out && unheard_at_end(now, std::max(heard_ms, started_ms), emulated);
  return long_out || *silent;
}

int thin_on_their_way(const Run* run, int64_t now) {
  const Scenario& s = *run->scenario;
  const kestu_impairment* emulated = s.emulate ? &s.impairment : nullptr;
  int n = 0;
  for (int i = 0; i < run->count; ++i) {
    const ThinSlot& slot = run->thin[i];
    const kestu_thinclient_stats& st = *kestu_thinclient_stats_view(slot.client);
    if (st.state == KESTU_TC_PLAYING || slot.bot.not_playing_since == 0) continue;
    // A blackout holds a client out as long as it lasts.
    const int64_t since = slot.bot.not_playing_since;
    const int64_t out = now - since - (emulated != nullptr ? blackouts_heard_ms(*emulated, since, now) : 0);
    bool silent;
    if (out <= kOnItsWayMs && !stuck_at_end(now, since, slot.started_ms, st.last_heard_ms, emulated, &silent)) {
      n++;
    }
  }
  return n;
}

std::string directory_failure(const char* host, uint16_t port, uint64_t unopened, bool development_key,
                              bool port_refused) {
  char text[400];
  std::string said =
      std::string(kProgram) + ": " + kestu_directory_unanswered(text, sizeof(text), host, port, unopened);
  if (unopened == 0 && port_refused) return said + ": " + KESTU_NET_TEXT_RELAY_UNANSWERED + "\n";
  // A server with another development key drops the query unread, as no
  // server at all would.
  if (development_key && unopened == 0) {
    said += "\na server started with another --development-key does not answer: give the load bot the same text";
  }
  return said + "\n";
}

std::vector<uint32_t> rooms_not_listed(const Scenario& s, const Directory& d) {
  std::vector<uint32_t> missing;
  if (s.rooms_mode != kList || d.full) return missing;
  for (int i = 0; i < s.room_id_count; ++i) {
    const uint32_t id = s.room_ids[i];
    bool listed = id == 0 || std::find(missing.begin(), missing.end(), id) != missing.end();
    for (int k = 0; k < d.count && !listed; ++k) listed = d.entries[k].room_id == id;
    if (!listed) missing.push_back(id);
  }
  return missing;
}

bool verdict_failed(const Verdict& v) {
  return v.kicked > 0 || v.mismatches > 0 || v.stuck > 0 || v.failed > 0 || v.server_silent_ms > 0 ||
         (v.joins == 0 && (v.asked || v.stopped)) || v.none_playing || v.report_lost > 0;
}

std::string verdict_causes(const Verdict& v, const FailureTally* texts, int text_count) {
  std::string causes;
  auto add = [&](const char* format, auto... values) {
    char part[192];
    snprintf(part, sizeof(part), format, values...);
    causes += causes.empty() ? " (" : "; ";
    causes += part;
  };
  using ull = unsigned long long;
  if (v.mismatches > 0) add("%llu hash mismatch%s", ull(v.mismatches), v.mismatches == 1 ? "" : "es");
  uint64_t told[2] = {0, 0};  // failed, kicked
  for (int kicked = 1; kicked >= 0; --kicked) {
    for (int i = 0; i < text_count; ++i) {
      const FailureTally& f = texts[i];
      if (f.kicked != (kicked == 1)) continue;
      told[kicked] += f.count;
      if (!f.kicked) {
        add("%llu failed: %s", ull(f.count), f.text);
      } else if (strncmp(f.text, "kicked: ", 8) == 0) {
        add("%llu kicked: %s", ull(f.count), f.text + 8);
      } else if (strcmp(f.text, "kicked") == 0) {
        add("%llu kicked", ull(f.count));
      } else {
        add("%llu kicked: %s", ull(f.count), f.text);
      }
    }
  }
  // Texts beyond the table's room are still counted.
  if (v.kicked > told[1]) add("%llu more kicked", ull(v.kicked - told[1]));
  if (v.failed > told[0]) add("%llu more failed", ull(v.failed - told[0]));
  if (v.stuck - v.silent > 0) add("%lld stuck for more than 20 s", v.stuck - v.silent);
  // The server's silence explains the clients it left not playing.
  const std::string server_silence = silence_text(v.server_silent_ms);
  if (v.server_silent_ms > 0 && v.silent > 0) {
    add("%lld not playing and no client heard the server for the last %s", v.silent, server_silence.c_str());
  } else if (v.server_silent_ms > 0) {
    add("no client heard the server for the last %s", server_silence.c_str());
  } else if (v.silent > 0) {
    std::string silence = silence_text(v.silent_least_ms);
    const std::string most = silence_text(v.silent_most_ms);
    if (most != silence) silence = silence.substr(0, silence.size() - 2) + " to " + most;
    add("%lld not playing, nothing heard from the server for the last %s", v.silent, silence.c_str());
  }
  if (v.joins == 0) {
    if (v.rejected_full > 0 && v.kicked == 0 && v.failed == 0) {
      add("%s", "every client was refused: room full");
    } else if (v.stopped) {
      add("%s", "stopped before any client joined");
    } else if (v.asked) {
      add("%s", "no client ever joined");
    }
  }
  if (v.login_refused > 0) {
    add("%lld login%s refused: %s", v.login_refused, v.login_refused == 1 ? "" : "s",
        v.login_refusal != nullptr ? v.login_refusal : "?");
  }
  // Said only when nothing above explains why nobody plays.
  if (v.none_playing && causes.empty()) add("%s", "no client playing at the end");
  if (v.report_lost > 0) add("%s lost", count_of(v.report_lost, "report line", "report lines").c_str());
  if (!causes.empty()) causes += ")";
  return causes;
}

// ---- The run: create, passes, finish --------------------------------------------

std::atomic<int>& stop_flag() { return g_stop; }

Run* run_create(Scenario* s, FILE* out, FILE* err, int* status) {
  // A report that cannot be written would be found out only once the run is
  // under way; it is asked now, leaving nothing behind.
  if (s->report_path[0] != 0) {
    if (const int why = kestu_file_can_write(s->report_path); why != 0) {
      kestu_file_say_unwritable(err, kProgram, s->report_path, why);
      *status = 1;
      return nullptr;
    }
  }
  auto* run = new Run();
  run->scenario = s;
  run->report_to_out = s->report_path[0] != 0 && plat_path_is_descriptor(s->report_path, fileno(out));
  // Before the first line: a console nobody reads must not hold even the banner.
  output_console(&run->out, out);
  output_console(&run->err, err);
  output_set_warnings(&run->err);
  raise_descriptor_limit(*s, &run->err);
  snprintf(run->thin_device, sizeof(run->thin_device), "%s thin %s", s->device, kestu_version_short());
  run->thin_device[64] = 0;
  if (!s->quiet) print_banner(*s, &run->out);
  if (const char* unopened = directory_open(&run->directory, s->host, s->port)) {
    output_close_line(&run->err, "%s: %s\n", kProgram, unopened);
    *status = 1;
    run_destroy(run);
    return nullptr;
  }
  run->t0 = now_ms();
  if (!wait_for_directory(run)) {
    const uint64_t unopened = kestu_secure_client_unopened(run->directory.udp.secure_client);
    const bool refused = unopened == 0 && kestu_gateway_port_refused(s->host, s->port, kPortProbeMs);
    output_line(
        &run->err,
        directory_failure(s->host, s->port, unopened, kestu_server_key_is_development(s->host, s->port), refused),
        true);
    *status = 1;
    run_destroy(run);
    return nullptr;
  }
  const Directory& d = run->directory.known;
  // A room the gateway does not have would be swapped for another by the
  // gateway without a word: the run would measure rooms nobody asked for.
  if (const std::vector<uint32_t> missing = rooms_not_listed(*s, d); !missing.empty()) {
    std::string ids, listed;
    for (uint32_t id : missing) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    for (int i = 0; i < d.count; ++i) listed += (i > 0 ? "," : "") + std::to_string(d.entries[i].room_id);
    output_close_line(&run->err, "%s: asked for %s %s, which the gateway does not have (its rooms: %s)\n", kProgram,
                      missing.size() == 1 ? "room" : "rooms", ids.c_str(), listed.c_str());
    *status = 1;
    run_destroy(run);
    return nullptr;
  }
  if (!s->quiet) {
    std::string line = "directory: " + count_of(d.count, "room", "rooms") + " (";
    for (int i = 0; i < d.count; ++i) {
      if (i > 0) line += ' ';
      line += std::to_string(d.entries[i].room_id) + ":" + d.entries[i].name;
    }
    output_line(&run->out, line + ")\n");
    // Spread and random choose among the listed rooms only.
    if (d.full && s->rooms_mode != kList) {
      output_say(&run->out,
                 "  note: the directory is full: %d rooms, as many as one answer carries; the gateway may have more, "
                 "which --rooms spread and random never reach: name them with --rooms ID,ID,...\n",
                 d.count);
    }
  }
  if (largest_sim(*s) > 0) {
    run->threads[0] = sim_thread_start(0, 1, s, &run->directory, &g_stop);
    if (run->threads[0] == nullptr) {
      output_close_line(&run->err, "cannot start simulating thread %d\n", 0);
      *status = 1;
      run_destroy(run);
      return nullptr;
    }
    run->thread_count = 1;
  }
  if (s->report_path[0] != 0 && !run->report_to_out) open_report(run);
  run->batch = kestu_udp_batch_create();
  run->directory_batched =
      run->batch != nullptr && kestu_udp_batch_add(run->batch, &run->directory.udp, kDirectoryKey) == 1;
  if (!run->directory_batched) warn_unwatched(run);
  kestu_rng_seed(&run->rng, s->seed);
  run->previous_now = run->t0;
  run->phase_start = run->t0;
  run->last_report = run->last_churn = run->last_query = run->t0;
  return run;
}

// The run ends at now: the simulating threads stop first, so that the final
// report and the verdict read the same last counters, then the final report,
// and how long the server had been silent by then.
void end_run(Run* run, int64_t now) {
  g_stop.store(1);
  for (int i = 0; i < run->thread_count; ++i) sim_thread_join(run->threads[i]);
  run->ended = true;
  run->end_ms = now;
  make_report(run, now, true);
  ServerHearing hearing = run->hearing;
  for (int i = 0; i < run->thread_count; ++i) {
    SimCounters c;
    sim_thread_counters(run->threads[i], &c);
    hearing = hearing_merge(hearing, c.hearing);
  }
  const Scenario& s = *run->scenario;
  run->server_silent_ms = server_silence_ms(hearing, now, s.emulate ? &s.impairment : nullptr);
}

bool run_pass(Run* run) {
  int64_t now = now_ms();
  follow_phases(run, now);
  ramp_and_retire(run, now);
  churn(run, now);
  take_directory_answers(run, now);
  if (run->count > 0) step_clients(run, now);
  hearing_clients(&run->hearing, run->count > 0, now);
  const Scenario& s = *run->scenario;
  if (run->final) {
    end_run(run, now);
    return false;
  }
  if (s.report_every > 0 && now - run->last_report >= int64_t(s.report_every) * 1000) {
    make_report(run, now, false);
    run->last_report = now;
  }
  wait_for_datagrams(run, now);
  return true;
}

int run_finish(Run* run) {
  if (!run->ended) end_run(run, now_ms());
  const Report& r = run->final_report;
  const int thin_coming = thin_on_their_way(run, run->end_ms);
  for (int i = 0; i < run->count; ++i) {
    ThinSlot& slot = run->thin[i];
    kestu_thinclient_bye(slot.client);
    kestu_thinclient_destroy(slot.client);
    slot.client = nullptr;
  }
  run->count = 0;
  print_unprinted_failures(run);
  Verdict v{};
  v.joins = r.joins;
  v.mismatches = r.mismatches;
  v.kicked = r.kicked;
  v.failed = r.failed;
  v.rejected_full = r.rejected_full;
  v.stuck = r.stuck;
  v.silent = r.silent;
  v.silent_least_ms = r.silent_least_ms;
  v.silent_most_ms = r.silent_most_ms;
  v.login_refused = r.login_refused;
  v.login_refusal = r.login_refusal;
  v.server_silent_ms = run->server_silent_ms;
  v.stopped = run->stopped;
  v.report_lost = run->report_lost;
  int32_t largest = 0;  // thin clients of the largest phase run
  for (int i = 0; i <= run->phase && i < run->scenario->phase_count; ++i) {
    const Phase& p = run->scenario->phases[i];
    v.asked = v.asked || p.clients > 0 || p.sim > 0;
    largest = std::max(largest, p.clients);
  }
  SimCounters sim;
  sum_sim_counters(run, &sim);
  // The simulating thread counts its clients out for more than 20 s or
  // unheard; any other client of its not playing is taken as on its way.
  const uint64_t sim_out = sim.not_playing;
  const uint64_t sim_coming = sim_out - std::min(sim_out, sim.stuck + sim.silent - sim.silent_playing);
  const Phase& ending = run->scenario->phases[std::min(run->phase, run->scenario->phase_count - 1)];
  v.none_playing = (ending.clients > 0 || ending.sim > 0) && r.thin_playing + r.sim_playing == 0 && thin_coming == 0 &&
                   sim_coming == 0;
  FailureTally* texts = sim.failures;
  int text_count = sim.failure_count;
  for (int i = 0; i < run->failure_count; ++i) {
    const FailureTally& f = run->failures[i];
    tally_failure(texts, &text_count, f.text, f.kicked, f.count);
  }
  const bool failed = verdict_failed(v);
  std::string causes = failed ? verdict_causes(v, texts, text_count) : "";
  // The ramp, the slot table or the end of the run can leave a phase short.
  if (run->peak < largest) {
    output_close_line(&run->out, "started %d of %s\n", run->peak,
                      count_of(largest, "thin client", "thin clients").c_str());
  }
  // The counts of the final report, so the two lines agree.
  output_close_line(&run->out,
                    "done: %s after %lld s: %d thin playing at the end, %s, sim_hash_checks=%llu MISMATCHES=%llu "
                    "kicked=%llu rejected_full=%llu failed=%llu stuck=%d datagrams_lost=%llu sends_failed=%llu%s\n",
                    failed ? "FAILED" : "ok", (long long)((run->end_ms - run->t0) / 1000), r.thin_playing,
                    count_of(v.joins, "join", "joins").c_str(), (unsigned long long)r.hash_checks,
                    (unsigned long long)v.mismatches, (unsigned long long)v.kicked, (unsigned long long)v.rejected_full,
                    (unsigned long long)v.failed, r.stuck, (unsigned long long)r.datagrams_lost,
                    (unsigned long long)r.sends_failed, causes.c_str());
  print_dropped_lines(run);
  return failed ? 1 : 0;
}

void run_destroy(Run* run) {
  if (run == nullptr) return;
  for (int i = 0; i < run->count; ++i) kestu_thinclient_destroy(run->thin[i].client);
  for (int i = 0; i < run->thread_count; ++i) {
    if (run->threads[i] != nullptr) sim_thread_destroy(run->threads[i]);
  }
  output_set_warnings(nullptr);
  plat_append_lines_close(&run->report);
  output_close(&run->out);
  output_close(&run->err);
  directory_close(&run->directory);
  // After every endpoint in it has closed, each leaving it with its sends gone.
  kestu_udp_batch_destroy(run->batch);
  delete run;
}

int run_main(Scenario* s, FILE* out, FILE* err) {
  install_signals();
  int status = 0;
  Run* run = run_create(s, out, err, &status);
  if (run == nullptr) return status;
  while (run_pass(run)) {
  }
  status = run_finish(run);
  run_destroy(run);
  return status;
}

}  // namespace loadbot
