// The report of a run and the comparison of two: every line's layout is the
// one operators and scripts read, so each format stays a literal.
#include <array>
#include <cstring>
#include <ctime>
#include <vector>

#include "game/foundation/plural.h"
#include "tools/metrics/metrics.h"

namespace {

using ll = long long;
using ull = unsigned long long;

// Both helpers do the arithmetic in uint64_t, where overflow wraps modulo 2^64, so extreme times
// or totals give a wrapped value instead of signed overflow; WrapAdd(INT64_MAX, 1) comes back as
// INT64_MIN.
int64_t WrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t WrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

// UTC time of a "t" in ms; empty when the calendar cannot hold it.
struct TimeText {
  // 64 bytes hold the 20 characters of "YYYY-MM-DD HH:MM:SSZ" and its terminator, with room for
  // longer years.
  char text[64];
  explicit TimeText(int64_t ms) {
    // Cleared first so that each early return leaves an empty string, which "%s" prints as
    // nothing.
    text[0] = '\0';
    // Integer division truncates toward zero, so -1500 ms becomes -1 s, not -2.
    const time_t seconds = time_t(ms / 1000);
    struct tm parts;
    // gmtime_r returns null when the year does not fit in struct tm; the text then stays empty.
    if (gmtime_r(&seconds, &parts) == nullptr) return;
    // strftime returns 0 when the result and its terminator do not fit, and the buffer's contents
    // are then unspecified, so it is emptied again.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", &parts) == 0) text[0] = '\0';
  }
};

// Seconds between a summary's first and last "t"; 0 for fewer than two lines.
double SpanSeconds(int32_t lines, int64_t first_t, int64_t last_t) {
  // first_t 1000 and last_t 61000 give 60.0 s. A last time before the first gives a negative span,
  // so callers divide only when the span is above 0.
  return lines >= 2 ? double(WrapSub(last_t, first_t)) / 1000.0 : 0.0;
}

// A percentile over the count the lines stated, not the histogram's own.
double Percentile(const kestu_hist_sum& hist, int64_t n, double p) {
  // A count of 0 or less gives 0.0 without calling the histogram, so a room with no step or join
  // samples shows zeros.
  return n > 0 ? kestu_hist_sum_percentile(&hist, uint64_t(n), p) : 0.0;
}

// Milliseconds busy over the span in milliseconds, as a percentage: 3000 ms busy over a 60 s span
// gives 3000 / 60000 * 100 = 5%. The result is 0 when there is no positive span.
double HostBusyPercent(const MetricsHost& h) {
  const double span = SpanSeconds(h.lines, h.first_t, h.last_t);
  return span > 0.0 && h.lines >= 2 ? h.busy_ms.total / (span * 1000.0) * 100.0 : 0.0;
}

// in_kb and out_kb are thousands of bytes per second over the room's span. out_per_client is bytes
// per second divided by the mean client count.
struct RoomRates {
  double in_kb, out_kb, out_per_client;
};

RoomRates RatesOf(const MetricsRoom& room) {
  RoomRates r{0.0, 0.0, 0.0};
  const double span = SpanSeconds(room.lines, room.first_t, room.last_t);
  // A zero or negative span leaves all three rates at 0.
  if (!(span > 0.0)) return r;
  const double in = double(room.counters[METRICS_BYTES_IN].total);
  const double out = double(room.counters[METRICS_BYTES_OUT].total);
  r.in_kb = in / span / 1000.0;
  r.out_kb = out / span / 1000.0;
  // A positive span implies at least two lines, so this division has a nonzero divisor. For
  // example, clients_sum 300 over 100 lines gives a mean of 3; 6,000,000 bytes out over 60 s is
  // then 100.0 kB/s and 33,333 B/s per client.
  const double mean_clients = double(room.clients_sum) / double(room.lines);
  r.out_per_client = mean_clients > 0.0 ? out / span / mean_clients : 0.0;
  return r;
}

int64_t Total(const MetricsRoom& room, MetricsRoomCounter c) { return room.counters[c].total; }

void PrintHost(const MetricsHost& h, FILE* out) {
  const double span = SpanSeconds(h.lines, h.first_t, h.last_t);
  // Per-second rate over the host's span; 0 when the span is not positive.
  auto rate = [span](int64_t v) { return span > 0.0 ? double(v) / span : 0.0; };
  const int64_t routed = h.counters[METRICS_ROUTED].total;
  const int64_t rcvbuf = h.counters[METRICS_UDP_RCVBUF_ERRORS].total;
  const int64_t sndbuf = h.counters[METRICS_UDP_SNDBUF_ERRORS].total;
  // The TimeText temporaries live until the end of the full expression, so their .text pointers
  // stay valid while fprintf reads them.
  std::fprintf(out, "host %s: %s to %s (%.0f s, %d %s), %lld %s, clients max %lld\n", h.version,
               TimeText(h.first_t).text, TimeText(h.last_t).text, span, h.lines, kestu_plural(h.lines, "line", "lines"),
               ll(h.rooms), kestu_plural(h.rooms, "room", "rooms"), ll(h.clients_max));
  const int64_t queries = h.counters[METRICS_DIRECTORY_QUERIES].total;
  const int64_t wakeups = h.counters[METRICS_POLL_WAKEUPS].total;
  std::fprintf(out,
               "   dispatcher: %lld %s routed (%.1f/s), %lld unroutable, %lld %s, busy %.2f%% of the time, max "
               "burst %lld %s per wakeup, %lld %s; kernel UDP drops: %lld receive (%.1f/s), %lld send (%.1f/s)\n",
               ll(routed), kestu_plural(routed, "packet", "packets"), rate(routed),
               ll(h.counters[METRICS_UNROUTABLE].total), ll(queries),
               kestu_plural(queries, "directory query", "directory queries"), HostBusyPercent(h),
               ll(h.dispatch_max_burst_max), kestu_plural(h.dispatch_max_burst_max, "packet", "packets"), ll(wakeups),
               kestu_plural(wakeups, "wakeup", "wakeups"), ll(rcvbuf), rate(rcvbuf), ll(sndbuf), rate(sndbuf));
  // The flood line is printed only when flood_counts is set, so a run whose lines carry no flood
  // counters prints no such line.
  if (h.flood_counts) {
    std::fprintf(out,
                 "   floods: handshakes over their site's budget %lld, dropped for time %lld, refused at a full "
                 "table %lld; relay connections refused %lld, taken over %lld\n",
                 ll(h.counters[METRICS_HANDSHAKES_LIMITED].total), ll(h.counters[METRICS_HANDSHAKES_DROPPED].total),
                 ll(h.counters[METRICS_HANDSHAKES_FULL].total), ll(h.counters[METRICS_RELAY_REFUSED].total),
                 ll(h.counters[METRICS_RELAY_TAKEN_OVER].total));
  }
  // rss_kb_max is in kB; dividing by 1024 gives MB, so 524288 kB prints as 512.0 MB.
  std::fprintf(out,
               "   transfers issued/arrived/expired/denied %lld/%lld/%lld/%lld (pending max %lld), rss max %.1f MB, "
               "MISMATCHES %lld\n",
               ll(h.counters[METRICS_TRANSFERS_ISSUED].total), ll(h.counters[METRICS_TRANSFERS_ARRIVED].total),
               ll(h.counters[METRICS_TRANSFERS_EXPIRED].total), ll(h.counters[METRICS_TRANSFERS_DENIED].total),
               ll(h.pending_max), double(h.rss_kb_max) / 1024.0, ll(h.hash_mismatches));
}

void PrintRoomTable(const MetricsRun& run, FILE* out) {
  // The header's column order follows the arguments of the row printed below for each room.
  std::fprintf(out, "%-14s %8s %7s %5s %21s %8s %6s %8s %8s %7s %7s %6s %8s %4s %6s %6s %5s %19s %6s %7s\n", "room",
               "ticks", "clients", "awake", "step ms med/p95/max", "late max", "late", "in kB/s", "out kB/s", "B/s/cl",
               "in.late", "nacks", "hash rep", "MISM", "desync", "resync", "joins", "join ms med/p95/max", "kicked",
               "dropped");
  // One row per room, in the order of run.rooms.
  for (const MetricsRoom& r : run.rooms) {
    const RoomRates rates = RatesOf(r);
    std::fprintf(
        out,
        "%-14s %8llu %7lld %5lld %6.2f/%6.2f/%6.1f %8.1f %6lld %8.1f %8.1f %7.0f %7lld %6lld %8lld %4lld %6lld "
        "%6lld %5lld %5.0f/%5.0f/%6.0f %6lld %7lld\n",
        r.name, ull(uint64_t(r.last_tick) - uint64_t(r.first_tick)), ll(r.clients_max), ll(r.awake_max),
        Percentile(r.step_hist, r.step_n, 0.5), Percentile(r.step_hist, r.step_n, 0.95), r.step_max, r.late_ms_max,
        ll(Total(r, METRICS_LATE_TICKS)), rates.in_kb, rates.out_kb, rates.out_per_client,
        ll(Total(r, METRICS_INPUTS_LATE)), ll(Total(r, METRICS_NACKS)), ll(Total(r, METRICS_HASH_REPORTS)),
        ll(Total(r, METRICS_HASH_MISMATCHES)), ll(Total(r, METRICS_DESYNC_REPORTS)), ll(Total(r, METRICS_RESYNCS)),
        ll(Total(r, METRICS_JOINS)), Percentile(r.join_hist, r.join_n, 0.5), Percentile(r.join_hist, r.join_n, 0.95),
        r.join_max, ll(Total(r, METRICS_KICKED)), ll(Total(r, METRICS_DROPPED)));
  }
}

void PrintAllRooms(const MetricsRun& run, FILE* out) {
  // Fixed storage, like the run's own tables.
  static kestu_hist_sum step_hist, join_hist;
  std::memset(&step_hist, 0, sizeof step_hist);
  std::memset(&join_hist, 0, sizeof join_hist);
  int64_t step_n = 0, join_n = 0, inbox_peak = 0;
  double step_max = 0.0, late_max = 0.0, join_max = 0.0;
  int64_t sums[METRICS_ROOM_COUNTERS] = {};
  for (const MetricsRoom& r : run.rooms) {
    // The first room is found by address and seeds every maximum, so each maximum is some room's
    // own value even when all values are negative, rather than a starting 0.
    const bool first = &r == &run.rooms.front();
    step_n = WrapAdd(step_n, r.step_n);
    join_n = WrapAdd(join_n, r.join_n);
    // Bucket counts are merged so that the percentiles below cover every room's samples together,
    // read against the wrapped sum of the stated counts.
    for (int b = 0; b < KESTU_HIST_BUCKETS; ++b) {
      step_hist.counts[b] += r.step_hist.counts[b];
      join_hist.counts[b] += r.join_hist.counts[b];
    }
    if (first || r.step_max > step_max) step_max = r.step_max;
    if (first || r.late_ms_max > late_max) late_max = r.late_ms_max;
    if (first || r.join_max > join_max) join_max = r.join_max;
    if (first || r.inbox_peak_max > inbox_peak) inbox_peak = r.inbox_peak_max;
    // Every room counter is summed with wrapping addition.
    for (int c = 0; c < METRICS_ROOM_COUNTERS; ++c) sums[c] = WrapAdd(sums[c], r.counters[c].total);
  }
  // p99 appears only in this line; the per-room table shows median, p95 and max.
  std::fprintf(out,
               "all rooms: %llu %s, step ms med/p95/p99/max %.2f/%.2f/%.2f/%.1f, late max %.1f ms, late ticks "
               "%lld, inbox peak %lld %s, inputs %lld (%lld late, %lld dropped), hash reports %lld, MISMATCHES "
               "%lld, desync reports %lld, resyncs %lld, joins %lld (med/p95/max %.0f/%.0f/%.0f ms), keyframes %lld, "
               "snapshots %lld (%.1f MB), kicked %lld, dropped %lld, transfers out %lld, send errors %lld (waits "
               "%lld), inputs held %lld, rate limited %lld, publishes %lld (%lld quiet)\n",
               ull(step_n), kestu_plural(step_n, "tick", "ticks"), Percentile(step_hist, step_n, 0.5),
               Percentile(step_hist, step_n, 0.95), Percentile(step_hist, step_n, 0.99), step_max, late_max,
               ll(sums[METRICS_LATE_TICKS]), ll(inbox_peak), kestu_plural(inbox_peak, "packet", "packets"),
               ll(sums[METRICS_INPUTS_APPLIED]), ll(sums[METRICS_INPUTS_LATE]), ll(sums[METRICS_INPUTS_DROPPED]),
               ll(sums[METRICS_HASH_REPORTS]), ll(sums[METRICS_HASH_MISMATCHES]), ll(sums[METRICS_DESYNC_REPORTS]),
               ll(sums[METRICS_RESYNCS]), ll(sums[METRICS_JOINS]), Percentile(join_hist, join_n, 0.5),
               Percentile(join_hist, join_n, 0.95), join_max, ll(sums[METRICS_KEYFRAMES]), ll(sums[METRICS_SNAPSHOTS]),
               double(sums[METRICS_SNAPSHOT_BYTES]) / 1000000.0, ll(sums[METRICS_KICKED]), ll(sums[METRICS_DROPPED]),
               ll(sums[METRICS_TRANSFERS_OUT]), ll(sums[METRICS_SEND_ERRORS]), ll(sums[METRICS_SEND_WAITS]),
               ll(sums[METRICS_INPUTS_HELD]), ll(sums[METRICS_INPUTS_RATE_LIMITED]), ll(sums[METRICS_PUBLISHES]),
               ll(sums[METRICS_PUBLISHES_QUIET]));
}

// A row per device in order of first appearance, with its counters summed
// over all its rooms.
void PrintDeviceTable(const MetricsRun& run, FILE* out) {
  // The header's columns follow the row printed for each device below.
  std::fprintf(out, "%-44s %7s %6s %9s %4s %6s %6s %6s %9s\n", "device", "clients", "joins", "hash rep", "MISM",
               "desync", "resync", "kicked", "late in.");
  using Sums = std::array<int64_t, METRICS_DEVICE_COUNTERS>;
  // One zeroed array per device. pair.device is used as an index into run.devices, so it must lie
  // below run.devices.size().
  std::vector<Sums> sums(run.devices.size(), Sums{});
  for (const MetricsRoomDevice& pair : run.room_devices) {
    Sums& s = sums[size_t(pair.device)];
    // A device seen in several rooms gets each room's counter totals added together.
    for (int c = 0; c < METRICS_DEVICE_COUNTERS; ++c) s[size_t(c)] = WrapAdd(s[size_t(c)], pair.counters[c].total);
  }
  for (size_t i = 0; i < run.devices.size(); ++i) {
    const Sums& s = sums[i];
    // "%-44.44s" both pads and cuts the device text to exactly 44 characters, keeping the columns
    // aligned.
    std::fprintf(out, "%-44.44s %7lld %6lld %9lld %4lld %6lld %6lld %6lld %9lld\n", run.devices[i].device,
                 ll(run.devices[i].peak), ll(s[METRICS_DEVICE_JOINS]), ll(s[METRICS_DEVICE_HASH_REPORTS]),
                 ll(s[METRICS_DEVICE_HASH_MISMATCHES]), ll(s[METRICS_DEVICE_DESYNC_REPORTS]),
                 ll(s[METRICS_DEVICE_RESYNCS]), ll(s[METRICS_DEVICE_KICKED]), ll(s[METRICS_DEVICE_LATE_INPUTS]));
  }
}

void PrintLoadbot(const MetricsLoadbot& b, FILE* out) {
  // The in and out rate maxima are in bytes per second and are divided by 1000 for kB/s.
  std::fprintf(
      out,
      "load bot '%s': %s to %s (%d %s), clients max %lld, playing max %lld, stuck max %lld, joins %lld (p95 up "
      "to %.0f ms), rtt med %.0f ms (p95 up to %.0f), in up to %.1f kB/s, out up to %.1f kB/s, sim hash "
      "checks %lld, MISMATCHES %lld, transfers %lld, kicked %lld, failed %lld\n",
      b.scenario, TimeText(b.first_t).text, TimeText(b.last_t).text, b.lines, kestu_plural(b.lines, "line", "lines"),
      ll(b.clients_max), ll(b.playing_max), ll(b.stuck_max), ll(b.joins), b.join_p95_max, b.rtt_med, b.rtt_p95_max,
      b.in_rate_max / 1000.0, b.out_rate_max / 1000.0, ll(b.sim_hash_checks), ll(b.hash_mismatches), ll(b.transfers),
      ll(b.kicked), ll(b.failed));
}

const MetricsRoom* FindRoom(const MetricsRun& run, const char* name) {
  // room_index maps a room name to its position in run.rooms; a name that is not there gives
  // nullptr.
  const auto found = run.room_index.find(name);
  return found != run.room_index.end() ? &run.rooms[size_t(found->second)] : nullptr;
}

void CompareRoom(const MetricsRoom& a, const MetricsRoom& b, FILE* out) {
  char label[64];
  // snprintf cuts the label to 63 characters. The rows are labelled with A's name, which matches
  // B's because the room was looked up by that name.
  std::snprintf(label, sizeof label, "%s step ms p95", a.name);
  std::fprintf(out, "%-40s %14.2f %14.2f\n", label, Percentile(a.step_hist, a.step_n, 0.95),
               Percentile(b.step_hist, b.step_n, 0.95));
  std::snprintf(label, sizeof label, "%s step ms max", a.name);
  std::fprintf(out, "%-40s %14.1f %14.1f\n", label, a.step_max, b.step_max);
  std::snprintf(label, sizeof label, "%s late ticks", a.name);
  std::fprintf(out, "%-40s %14lld %14lld\n", label, ll(Total(a, METRICS_LATE_TICKS)), ll(Total(b, METRICS_LATE_TICKS)));
  std::snprintf(label, sizeof label, "%s clients max", a.name);
  std::fprintf(out, "%-40s %14lld %14lld\n", label, ll(a.clients_max), ll(b.clients_max));
  std::snprintf(label, sizeof label, "%s out B/s per client", a.name);
  // RatesOf is recomputed for each side; it returns 0 per client when a room has no positive span
  // or no mean clients.
  std::fprintf(out, "%-40s %14.0f %14.0f\n", label, RatesOf(a).out_per_client, RatesOf(b).out_per_client);
  std::snprintf(label, sizeof label, "%s join ms p95", a.name);
  std::fprintf(out, "%-40s %14.0f %14.0f\n", label, Percentile(a.join_hist, a.join_n, 0.95),
               Percentile(b.join_hist, b.join_n, 0.95));
  std::snprintf(label, sizeof label, "%s MISMATCHES", a.name);
  std::fprintf(out, "%-40s %14lld %14lld\n", label, ll(Total(a, METRICS_HASH_MISMATCHES)),
               ll(Total(b, METRICS_HASH_MISMATCHES)));
}

// What each host refused or dropped under floods; a run whose lines do not say shows 0.
void CompareFloods(const MetricsHost& a, const MetricsHost& b, FILE* out) {
  // The table fixes the order of the rows and the counter read for each.
  const struct {
    const char* label;
    MetricsHostCounter counter;
  } rows[] = {
      {"host handshakes over site budget", METRICS_HANDSHAKES_LIMITED},
      {"host handshakes dropped for time", METRICS_HANDSHAKES_DROPPED},
      {"host handshakes at a full table", METRICS_HANDSHAKES_FULL},
      {"host relay connections refused", METRICS_RELAY_REFUSED},
      {"host relay connections taken over", METRICS_RELAY_TAKEN_OVER},
  };
  for (const auto& row : rows) {
    std::fprintf(out, "%-40s %14lld %14lld\n", row.label, ll(a.counters[row.counter].total),
                 ll(b.counters[row.counter].total));
  }
}

}  // namespace

void kestu_metrics_report(const MetricsRun* run, FILE* out) {
  // Each report opens with the run's path. Each later section appears only when the run holds data
  // for it.
  std::fprintf(out, "== %s\n", run->path);
  if (run->unreadable > 0) {
    std::fprintf(out, "   %d %s\n", run->unreadable,
                 kestu_plural(run->unreadable, "unreadable line", "unreadable lines"));
  }
  // Before any figure, so that none passes for the whole run's.
  kestu_metrics_say_out_of_range(run, "   ", out);
  kestu_metrics_say_left_out(run, "   ", out);
  // The host summary needs at least one host line.
  if (run->host.lines > 0) PrintHost(run->host, out);
  // The room table and the all-rooms line are printed together, and only when there are rooms.
  if (!run->rooms.empty()) {
    PrintRoomTable(*run, out);
    PrintAllRooms(*run, out);
  }
  if (!run->room_devices.empty()) PrintDeviceTable(*run, out);
  if (run->loadbot.lines > 0) PrintLoadbot(run->loadbot, out);
  // A fallback line when kestu_metrics_has_lines reports that the run holds no metrics lines.
  if (!kestu_metrics_has_lines(run)) std::fputs("   no metrics lines found\n", out);
}

void kestu_metrics_say_left_out(const MetricsRun* run, const char* before, FILE* out) {
  const MetricsLeftOut& left = run->left_out;
  // Names the limit on rooms and the first room whose lines were dropped, so the figures above are
  // read as partial.
  if (left.room_lines > 0) {
    std::fprintf(out, "%sleft out: %lld %s of rooms past the first %d (the first such room: %s)\n", before,
                 ll(left.room_lines), kestu_plural(left.room_lines, "line", "lines"), int(run->limits.rooms),
                 left.first_room);
  }
  // Dropped device entries are counted apart from dropped room lines, against the limit on room
  // and device pairs.
  if (left.device_entries > 0) {
    std::fprintf(out, "%sleft out: %lld device %s past the first %d room and device pairs\n", before,
                 ll(left.device_entries), kestu_plural(left.device_entries, "entry", "entries"),
                 int(run->limits.room_devices));
  }
}

void kestu_metrics_say_out_of_range(const MetricsRun* run, const char* before, FILE* out) {
  const MetricsOutOfRange& o = run->out_of_range;
  // Nothing is printed when no line had a number out of range.
  if (o.lines == 0) return;
  std::fprintf(out, "%s%lld %s with a number out of range, read as 0 (%sline %lld, \"%s\")\n", before, ll(o.lines),
               kestu_plural(o.lines, "line", "lines"), o.lines > 1 ? "the first: " : "", ll(o.first_line), o.first_key);
}

void kestu_metrics_compare(const MetricsRun* a, const MetricsRun* b, FILE* out) {
  // The header's empty first column lines up over the 40-character labels, with A and B over the
  // two 14-character value columns.
  std::fprintf(out, "\n== compared: A = %s, B = %s\n%-40s %14s %14s\n", a->path, b->path, "", "A", "B");
  // Host rows appear only when both runs have host lines.
  if (a->host.lines > 0 && b->host.lines > 0) {
    std::fprintf(out, "%-40s %14lld %14lld\n", "host clients max", ll(a->host.clients_max), ll(b->host.clients_max));
    std::fprintf(out, "%-40s %14.2f %14.2f\n", "host dispatcher busy %", HostBusyPercent(a->host),
                 HostBusyPercent(b->host));
    std::fprintf(out, "%-40s %14.1f %14.1f\n", "host rss max MB", double(a->host.rss_kb_max) / 1024.0,
                 double(b->host.rss_kb_max) / 1024.0);
    std::fprintf(out, "%-40s %14lld %14lld\n", "host MISMATCHES", ll(a->host.hash_mismatches),
                 ll(b->host.hash_mismatches));
    // Flood rows appear when either run has flood counters.
    if (a->host.flood_counts || b->host.flood_counts) CompareFloods(a->host, b->host, out);
  }
  // Rooms are listed in A's order. A room that only B has is not listed.
  for (const MetricsRoom& room : a->rooms) {
    const MetricsRoom* other = FindRoom(*b, room.name);
    if (other != nullptr) {
      CompareRoom(room, *other, out);
    } else {
      // The room exists in A but not in B, so only its presence is shown.
      std::fprintf(out, "%-40s %14s %14s\n", room.name, "present", "missing");
    }
  }
  // Load bot rows need load bot lines in both runs.
  if (a->loadbot.lines > 0 && b->loadbot.lines > 0) {
    std::fprintf(out, "%-40s %14lld %14lld\n", "load bot clients max", ll(a->loadbot.clients_max),
                 ll(b->loadbot.clients_max));
    std::fprintf(out, "%-40s %14.0f %14.0f\n", "load bot join ms p95 max", a->loadbot.join_p95_max,
                 b->loadbot.join_p95_max);
    std::fprintf(out, "%-40s %14.0f %14.0f\n", "load bot rtt ms p95 max", a->loadbot.rtt_p95_max,
                 b->loadbot.rtt_p95_max);
    std::fprintf(out, "%-40s %14lld %14lld\n", "load bot MISMATCHES", ll(a->loadbot.hash_mismatches),
                 ll(b->loadbot.hash_mismatches));
  }
}
