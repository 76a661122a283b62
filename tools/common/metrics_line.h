// The metrics lines, for the programs that write them and the one that reads
// them: the "host" and "room" lines of a game server (here the test server),
// the device entries of a room line, and the load bot's "loadbot" lines,
// appended to one metrics file that the metrics tool reads. Their kinds and
// keys are named once, in the tables below, and every writer and the reader
// go through them; the one writer, MetricsLine, writes each line as one JSON
// object on one line, its members in the order they are added, with the
// number conversion each asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "game/foundation/hist.h"

// ---- The vocabulary -------------------------------------------------------------

enum class MetricsKind : uint8_t { host, room, loadbot, count };

// Every key of every kind; a key that several kinds carry is one entry.
enum class MetricsKey : uint8_t {
  // Every line.
  kind,
  t,
  // "host", with "clients" and "hash_mismatches" below.
  version,
  rooms,
  dispatch_ms,
  dispatch_max_burst,
  rss_kb,
  routed,
  unroutable,
  directory_queries,
  poll_wakeups,
  udp_rcvbuf_errors,
  udp_sndbuf_errors,
  // What the host refused or dropped under floods.
  handshakes_limited,  // past their site's handshake budget
  handshakes_dropped,  // past a dispatcher pass's budget of key-work time
  handshakes_full,     // at a full session table
  relay_refused,       // relay connections closed at once
  relay_taken_over,    // relay connections closed to let another in, or given up by a site past its cap
  transfers,           // "host": an object of the next five; "loadbot": a count
  issued,
  arrived,
  expired,
  denied,
  pending,
  // "room", with its counters below.
  name,
  tick,
  clients,
  awake,
  inbox_peak,
  step_ms,  // an object of "n", "mean" and "max"
  n,
  mean,
  max,
  step_ms_hist,
  late_ms_max,
  join_ms,  // "room": "n" and "max"; "loadbot": "n", "med" and "p95"
  join_ms_hist,
  // The room counters, in the order the metrics tool keeps them.
  late_ticks,
  joins,
  bytes_in,
  bytes_out,
  inputs_applied,
  inputs_late,
  inputs_dropped,
  nacks,
  hash_reports,
  hash_mismatches,
  desync_reports,
  resyncs,
  keyframes,
  snapshots,
  snapshot_bytes,
  dropped,
  kicked,
  transfers_out,
  send_errors,
  send_waits,
  inputs_held,
  inputs_rate_limited,
  publishes,
  publishes_quiet,
  devices,  // an array of device entries
  // A device entry, with "clients" and the counters above.
  device,
  late_inputs,
  // "loadbot", with the keys above.
  up_s,
  final,
  scenario,
  phase,
  thin,
  sim,
  playing,
  syncing,
  stuck,
  med,
  p95,
  rtt_ms,
  in_bytes_per_s,
  out_bytes_per_s,
  hash_echoes,
  sim_hash_checks,
  transfers_denied,
  resumes,
  reconnects,
  churned,
  rejected_full,
  failed,
  datagrams_lost,
  sends_failed,
  count
};

template <typename Name>
struct MetricsText {
  Name name;
  const char* text;
};

inline constexpr MetricsText<MetricsKind> kMetricsKinds[] = {
    {MetricsKind::host, "host"},
    {MetricsKind::room, "room"},
    {MetricsKind::loadbot, "loadbot"},
};

inline constexpr MetricsText<MetricsKey> kMetricsKeys[] = {
    {MetricsKey::kind, "kind"},
    {MetricsKey::t, "t"},
    {MetricsKey::version, "version"},
    {MetricsKey::rooms, "rooms"},
    {MetricsKey::dispatch_ms, "dispatch_ms"},
    {MetricsKey::dispatch_max_burst, "dispatch_max_burst"},
    {MetricsKey::rss_kb, "rss_kb"},
    {MetricsKey::routed, "routed"},
    {MetricsKey::unroutable, "unroutable"},
    {MetricsKey::directory_queries, "directory_queries"},
    {MetricsKey::poll_wakeups, "poll_wakeups"},
    {MetricsKey::udp_rcvbuf_errors, "udp_rcvbuf_errors"},
    {MetricsKey::udp_sndbuf_errors, "udp_sndbuf_errors"},
    {MetricsKey::handshakes_limited, "handshakes_limited"},
    {MetricsKey::handshakes_dropped, "handshakes_dropped"},
    {MetricsKey::handshakes_full, "handshakes_full"},
    {MetricsKey::relay_refused, "relay_refused"},
    {MetricsKey::relay_taken_over, "relay_taken_over"},
    {MetricsKey::transfers, "transfers"},
    {MetricsKey::issued, "issued"},
    {MetricsKey::arrived, "arrived"},
    {MetricsKey::expired, "expired"},
    {MetricsKey::denied, "denied"},
    {MetricsKey::pending, "pending"},
    {MetricsKey::name, "name"},
    {MetricsKey::tick, "tick"},
    {MetricsKey::clients, "clients"},
    {MetricsKey::awake, "awake"},
    {MetricsKey::inbox_peak, "inbox_peak"},
    {MetricsKey::step_ms, "step_ms"},
    {MetricsKey::n, "n"},
    {MetricsKey::mean, "mean"},
    {MetricsKey::max, "max"},
    {MetricsKey::step_ms_hist, "step_ms_hist"},
    {MetricsKey::late_ms_max, "late_ms_max"},
    {MetricsKey::join_ms, "join_ms"},
    {MetricsKey::join_ms_hist, "join_ms_hist"},
    {MetricsKey::late_ticks, "late_ticks"},
    {MetricsKey::joins, "joins"},
    {MetricsKey::bytes_in, "bytes_in"},
    {MetricsKey::bytes_out, "bytes_out"},
    {MetricsKey::inputs_applied, "inputs_applied"},
    {MetricsKey::inputs_late, "inputs_late"},
    {MetricsKey::inputs_dropped, "inputs_dropped"},
    {MetricsKey::nacks, "nacks"},
    {MetricsKey::hash_reports, "hash_reports"},
    {MetricsKey::hash_mismatches, "hash_mismatches"},
    {MetricsKey::desync_reports, "desync_reports"},
    {MetricsKey::resyncs, "resyncs"},
    {MetricsKey::keyframes, "keyframes"},
    {MetricsKey::snapshots, "snapshots"},
    {MetricsKey::snapshot_bytes, "snapshot_bytes"},
    {MetricsKey::dropped, "dropped"},
    {MetricsKey::kicked, "kicked"},
    {MetricsKey::transfers_out, "transfers_out"},
    {MetricsKey::send_errors, "send_errors"},
    {MetricsKey::send_waits, "send_waits"},
    {MetricsKey::inputs_held, "inputs_held"},
    {MetricsKey::inputs_rate_limited, "inputs_rate_limited"},
    {MetricsKey::publishes, "publishes"},
    {MetricsKey::publishes_quiet, "publishes_quiet"},
    {MetricsKey::devices, "devices"},
    {MetricsKey::device, "device"},
    {MetricsKey::late_inputs, "late_inputs"},
    {MetricsKey::up_s, "up_s"},
    {MetricsKey::final, "final"},
    {MetricsKey::scenario, "scenario"},
    {MetricsKey::phase, "phase"},
    {MetricsKey::thin, "thin"},
    {MetricsKey::sim, "sim"},
    {MetricsKey::playing, "playing"},
    {MetricsKey::syncing, "syncing"},
    {MetricsKey::stuck, "stuck"},
    {MetricsKey::med, "med"},
    {MetricsKey::p95, "p95"},
    {MetricsKey::rtt_ms, "rtt_ms"},
    {MetricsKey::in_bytes_per_s, "in_bytes_per_s"},
    {MetricsKey::out_bytes_per_s, "out_bytes_per_s"},
    {MetricsKey::hash_echoes, "hash_echoes"},
    {MetricsKey::sim_hash_checks, "sim_hash_checks"},
    {MetricsKey::transfers_denied, "transfers_denied"},
    {MetricsKey::resumes, "resumes"},
    {MetricsKey::reconnects, "reconnects"},
    {MetricsKey::churned, "churned"},
    {MetricsKey::rejected_full, "rejected_full"},
    {MetricsKey::failed, "failed"},
    {MetricsKey::datagrams_lost, "datagrams_lost"},
    {MetricsKey::sends_failed, "sends_failed"},
};

// Each table lists every name once, in the enumeration's order, so a name
// indexes its text.
template <typename Name, size_t N>
constexpr bool InNameOrder(const MetricsText<Name> (&table)[N]) {
  if (N != size_t(Name::count)) return false;
  for (size_t i = 0; i < N; ++i) {
    if (size_t(table[i].name) != i) return false;
  }
  return true;
}
static_assert(InNameOrder(kMetricsKinds));
static_assert(InNameOrder(kMetricsKeys));

constexpr const char* metrics_text(MetricsKind kind) { return kMetricsKinds[size_t(kind)].text; }
constexpr const char* metrics_text(MetricsKey key) { return kMetricsKeys[size_t(key)].text; }

// ---- The writer -------------------------------------------------------------------

// One line: {"kind":"KIND" and the members added, each its key in double
// quotes, a colon and the value, separated by commas, with no blanks; ended
// by "}" and a line feed. Objects and arrays nest.
class MetricsLine {
 public:
  explicit MetricsLine(MetricsKind kind);

  // "%lld" and "%llu".
  MetricsLine& integer(MetricsKey key, long long value);
  MetricsLine& count(MetricsKey key, unsigned long long value);
  // "%.Nf" with N decimals.
  MetricsLine& fixed(MetricsKey key, double value, int decimals);
  // true or false, bare.
  MetricsLine& truth(MetricsKey key, bool value);
  // In double quotes; the JSON reader knows no escapes, so a double quote is
  // written as an apostrophe, a backslash as a forward slash and a byte below
  // 0x20 as a space.
  MetricsLine& text(MetricsKey key, const std::string& value);
  // [[bucket,count],...] for the buckets that hold any.
  MetricsLine& histogram(MetricsKey key, const kestu_hist& hist);

  // A member that is an object, or an array of objects whose elements open
  // with element(); each closes with close().
  MetricsLine& object(MetricsKey key);
  MetricsLine& array(MetricsKey key);
  MetricsLine& element();
  MetricsLine& close();

  // The line with its closing brace and line feed, after closing whatever
  // object or array is still open.
  std::string finish();

 private:
  void Key(MetricsKey key);
  void Open(char bracket);

  std::string line_;
  std::string closers_;  // the brackets still open, innermost last
  bool first_ = true;    // nothing written yet inside the innermost one
};
