// The load bot: puts load on a game server with many thin clients driven from
// the main thread and up to 60 simulating net clients on a thread of their
// own, reports at an interval on the console and as "loadbot" JSON lines, and
// ends with a verdict. Here: the scenario and its command line, the bot
// behaviour every client shares, the gateway directory, the simulating thread,
// the reports and the run loop. Time is read through a replaceable source so
// tests can pass seconds without sleeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "game/foundation/hist.h"
#include "net/directory.h"
#include "net/udp.h"

namespace loadbot {

constexpr int kMaxPhases = 32;
constexpr int kMaxRoomIds = 64;
constexpr int kMaxDirectory = 64;
constexpr int kMaxSimPerThread = 60;
constexpr int kMaxThin = 4096;
constexpr int kMaxFreeNames = 4160;

struct Phase {
  int32_t clients;
  int32_t sim;
  int32_t seconds;  // 0: until the end of the run
};

enum RoomsMode : int32_t { kSpread = 0, kRandom = 1, kList = 2 };

struct Scenario {
  char name[64] = "ad hoc";
  char gateway[256] = "";
  char device[48] = "loadbot";
  char report_path[512] = "";
  char name_prefix[11] = "";
  Phase phases[kMaxPhases] = {};
  int32_t phase_count = 0;
  int32_t rooms_mode = kSpread;
  uint32_t room_ids[kMaxRoomIds] = {};
  int32_t room_id_count = 0;
  int32_t wander_min = 0, wander_max = 0;
  int32_t churn_every = 0, churn_count = 0;
  float idle_fraction = 0;
  int32_t hold_min = 10, hold_max = 60;
  int32_t jump_permille = 8;
  int32_t spawn_permille = 0;
  kestu_impairment impairment = {};
  bool emulate = false;
  char emulate_text[64] = "";
  uint64_t seed = 1;
  int32_t duration = 0;
  int32_t ramp = 25;
  int32_t report_every = 10;
  bool quiet = false;
  // Taken from the gateway text.
  char host[256] = "";
  uint16_t port = 5019;
};

struct BotState {
  uint64_t rng;
  int8_t stick;
  int32_t hold;
  bool idle;
  int64_t last_step;
  int64_t next_wander;        // 0: not scheduled
  int64_t not_playing_since;  // 0 while playing
  bool joined;
};

struct Directory {
  kestu_directory_entry entries[kMaxDirectory];
  int count;
  // The answer held as many rooms as one message carries (or more than the
  // table keeps): the gateway may have rooms it did not list.
  bool full;
};

// The gateway's rooms as the main thread knows them, and the published copy
// the simulating thread takes once per pass.
struct GatewayDirectory {
  kestu_udp udp;
  kestu_addr gateway{};
  Directory known{};
  int64_t last_query = 0, last_answer = 0;
  std::mutex lock;
  Directory published{};
};

// ---- Start-up (the entry's checks, before any socket) -------------------------

// Fills the scenario from the defaults, the scenario files and the options.
// -1 when the run may start, else the exit status (0 after "--help", "-h" or
// "--version"); the messages go to out and err.
int read_command_line(int argc, char** argv, Scenario* scenario, FILE* out, FILE* err);
// One scenario file's text (path names it in messages): -1 when applied, else
// the exit status, 2, after "kestu_loadbot: PATH: KEY VALUE: WHAT" and the
// usage on err for the first key that is unknown or whose value its option
// would refuse; the scenario is changed only when every value passed.
int read_scenario_text(const char* path, const char* text, size_t length, Scenario* scenario, FILE* err);
// "spread", "random" or a list of ids from 0 to 4294967295 joined by commas
// (the first 64 taken); false for a bad list.
bool parse_rooms(const char* text, Scenario* scenario);
// HOST[:PORT] or [IPV6]:PORT, read as the client reads its server's
// (net/server_address.h): null when taken, else what is wrong, with the host
// left unset.
const char* parse_gateway(const char* text, char* host, size_t host_size, uint16_t* port);
// The usage after a usage error (standard error) and the full one of --help.
extern const char* const kUsage;
extern const char* const kHelp;

// ---- Bot behaviour ---------------------------------------------------------------------

uint32_t choose_room(const Scenario& scenario, const Directory& directory, uint64_t index, uint64_t* rng);
void bot_step(const Scenario& scenario, BotState* state, int64_t now, uint8_t* buttons, int8_t* stick);
// A new client's generator, idle draw and times.
void bot_init(const Scenario& scenario, BotState* state, uint64_t seed, int64_t now);
// For a playing client: the room to ask a transfer to now, else 0.
uint32_t wander(const Scenario& scenario, const Directory& directory, BotState* state, uint32_t current_room,
                int64_t now);

// ---- Gateway directory -------------------------------------------------------------------

// Opens the endpoint and resolves the gateway: null, or what failed
// ("cannot resolve HOST", "cannot open a socket: REASON").
const char* directory_open(GatewayDirectory* directory, const char* host, uint16_t port);
void directory_close(GatewayDirectory* directory);
void directory_query(GatewayDirectory* directory, int64_t now);
// Takes any DIRECTORY answers waiting; a parse with rooms replaces the known ones.
void directory_receive(GatewayDirectory* directory, int64_t now);
// The same for one datagram a batch took from the directory's endpoint.
void directory_take(GatewayDirectory* directory, kestu_addr* from, const uint8_t* datagram, size_t length, int64_t now);

// ---- Clock ----------------------------------------------------------------------------------

// Milliseconds of kestu_clock_ns, or of the installed source.
int64_t now_ms();
using ClockSource = int64_t (*)(void* context);
void set_clock(ClockSource source, void* context);

// ---- Failures by text ---------------------------------------------------------------------

// Clients that failed with one text, kicked or not. The texts are the
// clients' fixed ones, so a small table holds every kind a run meets.
struct FailureTally {
  const char* text;
  bool kicked;
  uint64_t count;
  uint64_t unprinted;  // counted since the text was last printed
};
constexpr int kMaxFailureTexts = 32;
// Counts n failures; the entry, or null when the table is full.
FailureTally* tally_failure(FailureTally* table, int* count, const char* text, bool kicked, uint64_t n = 1);
// Whether a failure text means a full host or room: a refusal, not a fault.
bool full_text(const char* text);

// ---- The server's silence at the end of a run ------------------------------------------------

// A run fails when no client heard the server for at least this long at its
// end while it had clients: the server sends to every playing client many
// times a second, so a second of silence to all of them is no loss.
constexpr int64_t kServerSilenceMs = 1000;

// When any client last heard the server, and since when there have been
// clients without a break: kept by each thread that runs clients, on the
// clock its clients are updated with.
struct ServerHearing {
  int64_t heard_ms = 0;          // 0: never
  int64_t clients_since_ms = 0;  // 0: no client now
};
// A client heard the server at `at` (0, never, changes nothing).
void hearing_heard(ServerHearing* hearing, int64_t at);
// Whether there is any client at now.
void hearing_clients(ServerHearing* hearing, bool any, int64_t now);
// Two threads' hearing as one run's: the latest word, and clients since the
// earlier start of those that have clients now.
ServerHearing hearing_merge(const ServerHearing& a, const ServerHearing& b);
// How long, at now, no client has heard the server while there were clients:
// counted from its last word or from when clients came, whichever is later,
// when at least kServerSilenceMs of it fell outside the emulator's blackouts
// as the clients hear them (blackouts_heard_ms); else 0. `emulated` null:
// no emulator, every moment counts.
int64_t server_silence_ms(const ServerHearing& hearing, int64_t now, const kestu_impairment* emulated);
// How much of [from, to) the emulator's blackouts keep every client from
// hearing anything. Every client's emulator runs on the run's clock and drops
// what arrives while the clock modulo the period is below the length; what
// came in before a blackout is still handed over up to the latency (and the
// jitter) later, and the first datagram after it comes that much late too.
int64_t blackouts_heard_ms(const kestu_impairment& emulated, int64_t from, int64_t to);

// At the end of a run, a client that has heard nothing from its server for
// more than this long (ms) outside the emulator's blackouts is not playing,
// whatever its state says, and counts as stuck: its server sends to it many
// times a second, and a client waiting for an answer asks every 300 ms.
constexpr int64_t kUnheardAtEndMs = 2000;
// That silence, or more under the emulator: as many 300 ms of questions as
// it takes for the emulated loss to lose every one of them (or its answer)
// by a chance in 10000, and a round trip at the most delay. INT64_MAX when
// the loss explains any silence.
int64_t unheard_allowance_ms(const kestu_impairment* emulated);
// Whether a client quiet since quiet_since (its server's last word, or its
// making if later) is unheard at now by that rule (emulated null: no
// emulator).
bool unheard_at_end(int64_t now, int64_t quiet_since, const kestu_impairment* emulated);
// "N s", a silence rounded to the nearest second.
std::string silence_text(int64_t ms);

// ---- Simulating thread ----------------------------------------------------------------------

struct SimCounters {
  uint32_t clients, playing, not_playing;
  uint64_t joins, hash_checks, mismatches, resyncs, transfers, transfers_denied;
  uint64_t kicked, failed, rejected_full, stuck, start_overs;
  uint64_t silent;          // not stuck by 20 s out, but unheard (unheard_at_end): stuck if the run ends now
  uint64_t silent_playing;  // of silent, those whose state says playing
  int64_t silent_least_ms, silent_most_ms;  // how long the silent have heard nothing
  uint64_t login_refused;                   // logging in, the server refusing the login for now
  const char* login_refusal;                // why
  ServerHearing hearing;
  uint64_t bytes_in, bytes_out, packets_in, packets_out;
  kestu_hist join_hist;
  kestu_hist rtt_hist;
  uint64_t rtt_samples;
  FailureTally failures[kMaxFailureTexts];
  int failure_count;
};

struct SimThread;

// Starts a simulating thread (index of count); null when it cannot start.
SimThread* sim_thread_start(int index, int count, const Scenario* scenario, GatewayDirectory* directory,
                            std::atomic<int>* stop);
void sim_thread_set_target(SimThread* thread, int32_t target);
void sim_thread_counters(SimThread* thread, SimCounters* out);
// Waits for the thread, which ends its clients once the stop flag is set.
void sim_thread_join(SimThread* thread);
// The thread's one pass at now; the thread runs these until the stop flag.
// Tests call it directly on a thread record made with sim_thread_create.
SimThread* sim_thread_create(int index, int count, const Scenario* scenario, GatewayDirectory* directory,
                             std::atomic<int>* stop);
void sim_thread_pass(SimThread* thread, int64_t now);
// Says goodbye to every client and frees the record (without a thread).
void sim_thread_destroy(SimThread* thread);
// The live clients in position order, for tests: name, room asked for, and
// the input generator's state.
struct SimClientInfo {
  char name[17];
  uint32_t room;
  uint64_t rng;
};
int sim_thread_clients(const SimThread* thread, SimClientInfo* out, int capacity);

// ---- Run -----------------------------------------------------------------------------------

struct Run;

// After read_command_line: the start-up (signals, banner, directory, threads,
// report file) and the run loop. The exit status.
int run_main(Scenario* scenario, FILE* out, FILE* err);

// The pieces run_main is made of, for tests. create makes sure the report's
// file can be written, prints the banner, opens the directory endpoint and
// waits for the directory; null with *status set on failure.
Run* run_create(Scenario* scenario, FILE* out, FILE* err, int* status);
// One pass of the loop; false once the final report is written.
bool run_pass(Run* run);
// Stops the threads, ends the clients, prints the verdict; the exit status.
int run_finish(Run* run);
void run_destroy(Run* run);

// The process-wide stop flag: signals set it, the loops poll it.
std::atomic<int>& stop_flag();

}  // namespace loadbot
