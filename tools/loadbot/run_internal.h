// Internal header of the load bot: the run loop's state and the report it
// gathers, shared by the run loop, the reports and their tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/loadbot/loadbot.h"
#include "tools/loadbot/output.h"
#include "tools/loadbot/thinclient.h"
#include "tools/loadbot/timers.h"

namespace loadbot {

// The name the run's file messages begin with.
constexpr const char* kProgram = "kestu_loadbot";

struct ThinSlot {
  kestu_thinclient* client;
  BotState bot;
  bool stuck_reported;
  int32_t ordinal;
  int32_t name_number;
  bool watched;            // its socket is in the batch; otherwise it is read at every pass
  uint64_t reported_wait;  // the last wait that took datagrams for it
  int64_t started_ms;      // when the client was made
};

// A client not playing for more than this long (ms) is stuck; at the end of
// a run, so is one its server no longer answers (kUnheardAtEndMs): the 20 s
// rule cannot see a server that fell silent in the run's last 20 s.
constexpr int64_t kStuckMs = 20000;

// At the end of a run, a client not playing for at most this long (ms) is on
// its way rather than out: joining, changing rooms, or resuming after an
// emulated blackout; a run is not failed for having none playing then.
constexpr int64_t kOnItsWayMs = 5000;

// The statistics a thin client takes with it when it leaves.
struct ThinSums {
  uint64_t reconnects, transfers_denied, transfers, resumes, bytes_in, nacks, bytes_out, hash_echoes;
};

struct Report {
  int64_t up_ms;  // now - t0
  long long wall_ms;
  bool final;
  const char* scenario;
  int phase;  // from 1
  int thin, sim, thin_playing, sim_playing, not_playing, stuck;
  int silent;                               // of stuck, those only the final report's silence rule counts
  int64_t silent_least_ms, silent_most_ms;  // how long those have heard nothing from their server
  int login_refused;                        // thin clients whose login the server refuses for now
  const char* login_refusal;                // the reason of the last of those
  uint64_t joins;
  double join_med, join_p95;
  uint64_t rtt_samples;
  double rtt_med, rtt_p95;
  uint64_t bytes_in, bytes_out;
  double in_rate, out_rate, per_client_rate;
  uint64_t hash_echoes, hash_checks, mismatches, resyncs, transfers, transfers_denied, resumes, nacks, reconnects;
  uint64_t churned, kicked, rejected_full, failed;
  uint64_t datagrams_lost, sends_failed;  // by the thin clients' batch: too long, refused by the system
};

constexpr int kMaxSimThreads = 1;

struct Run {
  Scenario* scenario = nullptr;
  Output out, err;             // the console
  plat_append_lines report;    // the report's lines, when a path was given
  bool report_to_out = false;  // the path names standard output's own file: its lines go through its writer
  int report_error = 0;        // why the report's file refused a line or an opening; 0: it has not
  uint64_t report_lost = 0;    // lines lost to that refusal and after it: they fail the run
  bool report_warned = false;  // the report's first dropped line was said
  bool report_taking = true;   // the last report line went out whole
  GatewayDirectory directory;
  SimThread* threads[kMaxSimThreads] = {};
  int thread_count = 0;
  char thin_device[96] = {};

  ThinSlot thin[kMaxThin] = {};
  int count = 0;
  int peak = 0;  // the most thin clients there were at once
  int32_t next_ordinal = 0;
  int32_t next_name = 0;
  int32_t free_names[kMaxFreeNames] = {};
  int free_count = 0;
  uint64_t rng = 0;

  int64_t t0 = 0;
  int64_t previous_now = 0;
  int phase = 0;
  int64_t phase_start = 0;
  bool final = false;
  double credit = 0;
  int64_t pause_until = 0;
  int64_t last_report = 0, last_churn = 0, last_query = 0;

  kestu_hist join_hist{};
  uint64_t joins = 0;
  uint64_t kicked = 0, rejected_full = 0, failed = 0, churned = 0;
  // The thin clients' kicks and failures by text; the first of a text is printed at once.
  FailureTally failures[kMaxFailureTexts] = {};
  int failure_count = 0;
  bool stopped = false;   // a stop request ended the run
  ServerHearing hearing;  // the thin clients'
  ThinSums left{};
  uint64_t report_bytes_in = 0, report_bytes_out = 0;

  // The sockets received from and sent for together (the thin clients' and
  // the directory's), the keys of the slots the last wait took datagrams for,
  // and when each slot falls due without any.
  kestu_udp_batch* batch = nullptr;
  uint64_t reported[kMaxThin] = {};
  int reported_count = 0;
  bool directory_batched = false;
  uint64_t last_wake_ns = 0;  // when the last wait returned, by the platform's clock
  uint64_t waits = 0;         // waits so far; the number of the last
  SlotTimers timers;
  bool unwatched_warned = false;

  // Once the run has ended: when, its final report and how long the server
  // had been silent then (0: not long enough to count), read by the verdict.
  bool ended = false;
  int64_t end_ms = 0;
  Report final_report{};
  int64_t server_silent_ms = 0;
};

// What the verdict is decided on: thin and simulating clients together.
struct Verdict {
  uint64_t joins, mismatches, kicked, failed, rejected_full;
  long long stuck;
  long long silent;                         // of stuck, those that only the end's silence rule counts
  int64_t silent_least_ms, silent_most_ms;  // how long those had heard nothing from their server
  long long login_refused;                  // clients whose login the server was refusing at the end
  const char* login_refusal;                // and why
  int64_t server_silent_ms;  // how long no client had heard the server at the end; 0: not long enough to count
  bool asked;                // a phase run so far wanted clients
  bool stopped;              // a stop request ended the run
  uint64_t report_lost;      // report lines its file refused
  bool none_playing;         // the phase the run ended in wanted clients: none played, none was on its way
};
// Whether the run failed: a kick, a mismatch, a stuck or failed client, a
// server no client heard at the end, no join at all in a run that wanted
// clients or was stopped, no client playing at the end of a phase that
// wanted some, or a report line lost.
bool verdict_failed(const Verdict& verdict);
// " (CAUSE; CAUSE...)" for a failed run. texts are the kicks and failures by
// text.
std::string verdict_causes(const Verdict& verdict, const FailureTally* texts, int text_count);

// After the banner's phase lines: a "  note: phase ..." line for each phase
// that the ramp and the slot table cannot fill in the time it has.
std::string ramp_notes(const Scenario& scenario);
// Whether a client at the end counts as stuck: not playing for more than 20 s
// (not_playing_since 0: playing), or unheard (unheard_at_end) since its
// server's last word or its making, whichever is later (heard_ms 0: nothing
// yet); emulated null: no emulator. silent says which rule alone counted it.
bool stuck_at_end(int64_t now, int64_t not_playing_since, int64_t started_ms, int64_t heard_ms,
                  const kestu_impairment* emulated, bool* silent);
// Thin clients at the end that are not playing but on their way: out for
// at most kOnItsWayMs outside the emulated blackouts, and not stuck.
int thin_on_their_way(const Run* run, int64_t now);
// Why the directory query went unanswered, with the development key's hint
// when that key was the one used and something listens on the port (a
// refused connection to the relay's port, port_refused, means no server runs
// there, whatever its key).
std::string directory_failure(const char* host, uint16_t port, uint64_t unopened, bool development_key,
                              bool port_refused = false);
// The ids of a --rooms list that the gateway's directory does not hold (0,
// which leaves the room to the gateway, is never among them); none when the
// directory is full, as the gateway may have rooms it did not list.
std::vector<uint32_t> rooms_not_listed(const Scenario& scenario, const Directory& directory);

// Builds the report at now from the thin clients and the simulating threads;
// the final one counts as stuck what the verdict counts (stuck_at_end).
void gather_report(Run* run, int64_t now, bool final, Report* report);
// "[%5llds] clients=..." and its line feed.
std::string console_line(const Report& report);
// The "loadbot" JSON line and its line feed.
std::string json_line(const Report& report);
// Opens the report file, or looks again for a FIFO's reader. A file that
// cannot be opened is refused for good, said at once: its lines are lost
// from then on.
void open_report(Run* run);
// Gathers, prints and writes a report; keeps the bytes for the next rates,
// and the final report for the verdict.
void make_report(Run* run, int64_t now, bool final);
// The simulating threads' counters added up.
void sum_sim_counters(Run* run, SimCounters* sum);
// "thin client failures: N more \"TEXT\"" for each text failed again since it was last printed.
void print_unprinted_failures(Run* run);
// At the end: the lines the report and the console did not take, and the
// report lines lost, if any.
void print_dropped_lines(Run* run);

}  // namespace loadbot
