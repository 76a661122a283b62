// The metrics tool: reads the JSON lines that the game server ("host" and
// "room") and the load bot ("loadbot") append to a metrics file, folds each
// line into tables as it is read, and prints a report of the run, or of two
// runs and their comparison. Memory does not grow with a file's length: a
// line is parsed, folded and freed before the next is read, and the tables
// grow with the rooms and devices a file names, up to bounds that a file made
// to flood them meets long before memory runs out. What lies past a bound is
// counted, said in the report, and fails the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/foundation/hist.h"
#include "platform/files.h"

// Far more rooms than a server runs (the test server at most 128): only a
// file made to flood the tables reaches it. A room holds two histograms,
// about 4 KB: 16 MB at the bound.
inline constexpr int KESTU_METRICS_MAX_ROOMS = 4096;
// Room and device pairs: 16 a room at the most rooms (the test server names
// at most 33 device texts in a room). A device text comes with its first
// pair, so the devices' peaks never outnumber the pairs. A file that fills
// both tables with the longest names takes about 60 MB to fold.
inline constexpr int KESTU_METRICS_MAX_ROOM_DEVICES = 65536;
// Lines longer than this arrive in pieces, each read as a line of its own.
inline constexpr size_t KESTU_METRICS_LINE_BUFFER = size_t(1) << 20;

// A running total that its writer restarts from 0: the first value counts as
// it is, a later one adds its growth, or all of it when it dropped.
template <typename T>
struct MetricsTotal {
  T last;
  T total;
  bool seen;
};

enum MetricsHostCounter {
  METRICS_ROUTED,
  METRICS_UNROUTABLE,
  METRICS_DIRECTORY_QUERIES,
  METRICS_POLL_WAKEUPS,
  METRICS_UDP_RCVBUF_ERRORS,
  METRICS_UDP_SNDBUF_ERRORS,
  METRICS_HANDSHAKES_LIMITED,
  METRICS_HANDSHAKES_DROPPED,
  METRICS_HANDSHAKES_FULL,
  METRICS_RELAY_REFUSED,
  METRICS_RELAY_TAKEN_OVER,
  METRICS_TRANSFERS_ISSUED,
  METRICS_TRANSFERS_ARRIVED,
  METRICS_TRANSFERS_EXPIRED,
  METRICS_TRANSFERS_DENIED,
  METRICS_HOST_COUNTERS
};

enum MetricsRoomCounter {
  METRICS_LATE_TICKS,
  METRICS_JOINS,
  METRICS_BYTES_IN,
  METRICS_BYTES_OUT,
  METRICS_INPUTS_APPLIED,
  METRICS_INPUTS_LATE,
  METRICS_INPUTS_DROPPED,
  METRICS_NACKS,
  METRICS_HASH_REPORTS,
  METRICS_HASH_MISMATCHES,
  METRICS_DESYNC_REPORTS,
  METRICS_RESYNCS,
  METRICS_KEYFRAMES,
  METRICS_SNAPSHOTS,
  METRICS_SNAPSHOT_BYTES,
  METRICS_DROPPED,
  METRICS_KICKED,
  METRICS_TRANSFERS_OUT,
  METRICS_SEND_ERRORS,
  METRICS_SEND_WAITS,
  METRICS_INPUTS_HELD,
  METRICS_INPUTS_RATE_LIMITED,
  METRICS_PUBLISHES,
  METRICS_PUBLISHES_QUIET,
  METRICS_ROOM_COUNTERS
};

enum MetricsDeviceCounter {
  METRICS_DEVICE_JOINS,
  METRICS_DEVICE_HASH_REPORTS,
  METRICS_DEVICE_HASH_MISMATCHES,
  METRICS_DEVICE_DESYNC_REPORTS,
  METRICS_DEVICE_RESYNCS,
  METRICS_DEVICE_KICKED,
  METRICS_DEVICE_LATE_INPUTS,
  METRICS_DEVICE_COUNTERS
};

struct MetricsHost {
  int32_t lines;
  int64_t first_t, last_t;
  char version[48];
  int64_t rooms;
  int64_t clients_max, dispatch_max_burst_max, rss_kb_max, pending_max;
  int64_t hash_mismatches;
  MetricsTotal<double> busy_ms;
  MetricsTotal<int64_t> counters[METRICS_HOST_COUNTERS];
  bool flood_counts;  // a line carried what the host refused or dropped under floods (older hosts' lines do not)
};

struct MetricsRoom {
  char name[32];
  int32_t lines;
  int64_t first_t, last_t, first_tick, last_tick;
  int64_t clients_max, awake_max, inbox_peak_max;
  int64_t clients_sum;
  int64_t step_n;
  double step_max;
  kestu_hist_sum step_hist;
  double late_ms_max;
  int64_t join_n;
  double join_max;
  kestu_hist_sum join_hist;
  MetricsTotal<int64_t> counters[METRICS_ROOM_COUNTERS];
};

struct MetricsRoomDevice {
  int32_t room;    // index in MetricsRun::rooms
  int32_t device;  // index in MetricsRun::devices
  MetricsTotal<int64_t> counters[METRICS_DEVICE_COUNTERS];
};

// A device's clients summed over the rooms that reported at one moment.
struct MetricsDevicePeak {
  char device[80];
  int64_t t;
  int64_t sum;
  int64_t peak;
};

struct MetricsLoadbot {
  int32_t lines;
  int64_t first_t, last_t;
  char scenario[64];
  int64_t clients_max, playing_max, stuck_max;
  int64_t joins, hash_mismatches, kicked, failed, transfers, sim_hash_checks;
  double join_p95_max, rtt_med, rtt_p95_max, in_rate_max, out_rate_max;
};

// The bounds of a run's tables; tests and fuzzing lower them to reach them.
struct MetricsLimits {
  int32_t rooms = KESTU_METRICS_MAX_ROOMS;
  int32_t room_devices = KESTU_METRICS_MAX_ROOM_DEVICES;
};

// What the tables could not hold.
struct MetricsLeftOut {
  int64_t room_lines;      // lines of rooms past the first limits.rooms
  char first_room[32];     // the first of those rooms
  int64_t device_entries;  // device entries of new room and device pairs past limits.room_devices
};

// Lines that hold a whole number past the integer reader's range, +-(2^63 -
// 1), under a key the report reads: such a count is no unreadable value but a
// wrong one. It is read as 0 like an unreadable value, and fails the run.
struct MetricsOutOfRange {
  int64_t lines;
  int64_t first_line;  // the first such line's number in the file, from 1
  char first_key[40];  // its key, after its object's: "joins", "transfers.issued", "devices.clients"
};

struct MetricsRun {
  const char* path = nullptr;
  int32_t unreadable = 0;
  MetricsOutOfRange out_of_range{};
  // The line being gathered from the pieces of the file read so far, and its
  // number in the file, from 1.
  size_t pending = 0;
  int64_t line_number = 1;
  char line[KESTU_METRICS_LINE_BUFFER];
  MetricsHost host{};
  std::vector<MetricsRoom> rooms;  // in order of first appearance
  std::vector<MetricsRoomDevice> room_devices;
  std::vector<MetricsDevicePeak> devices;  // in order of first appearance
  MetricsLoadbot loadbot{};
  MetricsLimits limits;
  MetricsLeftOut left_out{};
  // Where each room, pair (the room's index in 4 bytes, then the device) and
  // device stands in its table: a file of many rooms is folded in time
  // linear in its length.
  std::unordered_map<std::string, int32_t> room_index, room_device_index, device_index;
};

// ---- Folding (never fails: what cannot be read is counted or passed over) ----

// Empties the run and names its file; the path is kept, not copied. The
// limits stay as they are.
void kestu_metrics_reset(MetricsRun* run, const char* path);
// Folds one line of a file, with or without its line end, as the line of
// number run->line_number. An empty line is skipped, a line that is not JSON
// counts as unreadable, and a line of another kind is passed over; a line of
// a room, or a device entry of a pair, beyond the tables is counted as left
// out, and a line with a count out of range as such.
void kestu_metrics_fold_line(MetricsRun* run, const char* text, size_t length);
// Folds the lines of a file's bytes as they come, in pieces of any size: a
// line ends at its line feed, or once the buffer less one byte has come
// without one (the rest then arrives as the next line). The bytes after the
// last line feed wait for more.
void kestu_metrics_fold_bytes(MetricsRun* run, const char* bytes, size_t size);
// The file has ended: folds the last line, which had no line feed.
void kestu_metrics_fold_end(MetricsRun* run);
// Folds every line of a file opened for reading; false on a read error, with
// its error number (the run then holds the lines before it).
bool kestu_metrics_fold_file(MetricsRun* run, plat_file_reader* file, int* error_number);

// True when the run holds a "host", "room" or "loadbot" line.
bool kestu_metrics_has_lines(const MetricsRun* run);
// True when the tables left out a line of a room or a device entry.
bool kestu_metrics_left_out(const MetricsRun* run);
// True when a line held a count out of range.
bool kestu_metrics_out_of_range(const MetricsRun* run);

// ---- Printing ----------------------------------------------------------------

// The report of one run.
void kestu_metrics_report(const MetricsRun* run, FILE* out);
// What the tables left out, a line for rooms and one for devices, each
// after `before` (the report's indent, or the program and the file).
void kestu_metrics_say_left_out(const MetricsRun* run, const char* before, FILE* out);
// The lines with a count out of range, the first named, as the report's line
// after its indent: "1 line with a number out of range, read as 0 (line 7, "joins")".
void kestu_metrics_say_out_of_range(const MetricsRun* run, const char* before, FILE* out);
// The side-by-side comparison of two runs' key figures.
void kestu_metrics_compare(const MetricsRun* a, const MetricsRun* b, FILE* out);

// ---- The program ---------------------------------------------------------------

// kestu_metrics FILE [FILE2]: 0 done, 1 a file could not be read (nothing is
// printed on `out` then), holds no metrics line, a count out of range or more
// rooms or devices than the tables hold (its report and `err` say so), 2
// usage; 0 after "--help", "-h" (the usage on `out`) or "--version".
int kestu_metrics_run(int argc, const char* const* argv, FILE* out, FILE* err);
