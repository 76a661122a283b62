// What the test game server writes, as a game server does: a tick log per room
// (the header, the description of a description room, one record per tick
// from the room's first, a hash checkpoint every hash interval and one when
// the log is closed) and metrics lines of the kinds "host" and "room", one of
// each at the start, every second and at the end. Each chunk and each line
// goes out with one write call and no buffer of ours, so a run stopped by a
// signal leaves files cut only between them, and another process may append
// its lines to the same metrics file.
//
// Neither ever holds the server. A tick log is a regular file (a pipe there
// is refused), which takes every write at once; no chunk is ever left out of
// it, since one missing record would leave the rest unreplayable, so a write
// that fails ends the log there, said once. The metrics file may be a pipe,
// whose reader may stop reading: its lines are written without waiting, and
// those it does not take are dropped and counted for the summary.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "game/foundation/tick_log.h"
#include "game/foundation/version.h"
#include "game/room/room.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "tests/testserver/server_internal.h"
#include "tools/common/metrics_line.h"

namespace testserver {

namespace {

constexpr int64_t kMetricsEveryMs = 1000;

void stop_log(Server* s, RoomState* r) {
  log_line(s, "TICKLOG write failed room=%u: %s", r->id, strerror(errno));
  plat_append_close(&r->log);
}

// The log folder is the tester's, but what stands at a log's name may have
// been planted there: a link is not followed, and a pipe (which would hold
// the open until a reader came) or a file with another name is refused
// before anything is cut, so no one else's file is written. Empty when the
// log is open, else the reason.
std::string create_log(const std::string& path, plat_append_file* log) {
  plat_append_options options;
  options.empty_first = true;
  options.origin = PLAT_APPEND_IN_SHARED_FOLDER;
  const plat_append_outcome outcome = plat_append_open(log, path.c_str(), options);
  switch (outcome.result) {
    case PLAT_APPEND_OK:
      return "";
    case PLAT_APPEND_LINK:
      return "a symbolic link";
    case PLAT_APPEND_NOT_REGULAR:
      return "not a regular file";
    case PLAT_APPEND_SHARED:
      return "a hard link, shared with another name";
    case PLAT_APPEND_CANNOT_OPEN:
    case PLAT_APPEND_NO_READER:  // not opened so
      break;
  }
  return strerror(outcome.error_number);
}

bool open_log(Server* s, RoomState* r, std::string* error) {
  const std::string path = s->config.tick_logs + "/" + r->label + ".ksul";
  const std::string why = create_log(path, &r->log);
  if (!why.empty()) {
    *error = "cannot write " + path + ": " + why;
    return false;
  }
  kestu_log_header header{};
  header.sim_version = KESTU_SIM_VERSION;
  r->name.copy(header.def.name, KESTU_ROOM_NAME_SIZE - 1);
  header.def.count = int32_t(r->scene_count);
  header.def.seed = r->seed;
  header.def.box_limit = int32_t(r->box_limit);
  header.def.player_limit = int32_t(r->player_limit);
  header.first_tick = kestu_room_tick(r->room);
  std::vector<uint8_t> head(KESTU_LOG_HEADER_ROOM);
  head.resize(kestu_log_write_header(&header, head.data(), head.size()));
  if (r->description != nullptr) {
    size_t at = head.size();
    head.resize(at + KESTU_LOG_CHUNK_HEAD_BYTES + r->description->size());
    if (kestu_log_write_chunk(KESTU_LOG_ROOM_TEXT, r->description->data(), r->description->size(), head.data() + at,
                              head.size() - at) == 0) {
      head.resize(at);
    }
  }
  if (!plat_append_write(&r->log, head.data(), head.size())) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

// ---- Metrics lines -------------------------------------------------------------------------------

long long wall_ms() { return (long long)time(nullptr) * 1000; }

long long rss_kb() {
  plat_file_bytes statm;
  // Seven numbers of at most 20 digits each.
  if (plat_file_read("/proc/self/statm", 256, PLAT_READ_CUT_AT_LIMIT, 1, &statm) != PLAT_READ_OK) return 0;
  long long size = 0, resident = 0;
  const int got = sscanf(reinterpret_cast<const char*>(statm.data.get()), "%lld %lld", &size, &resident);
  return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

std::string host_line(const Server* s, long long t) {
  const Counters& c = s->counters;
  MetricsLine line(MetricsKind::host);
  line.integer(MetricsKey::t, t)
      .text(MetricsKey::version, std::string("kestu testserver ") + kestu_version_short())
      .integer(MetricsKey::rooms, (long long)s->rooms.size())
      .integer(MetricsKey::clients, (long long)s->sessions.size())
      .fixed(MetricsKey::dispatch_ms, s->busy_ms, 1)
      .count(MetricsKey::dispatch_max_burst, s->max_burst)
      .integer(MetricsKey::rss_kb, rss_kb())
      .count(MetricsKey::hash_mismatches, c.hash_mismatches)
      .count(MetricsKey::routed, s->routed)
      .count(MetricsKey::unroutable, s->unroutable)
      .count(MetricsKey::directory_queries, s->directory_queries)
      .count(MetricsKey::poll_wakeups, s->wakeups);
  // Left out where the system does not say: the metrics tool reads a missing count as 0.
  const int64_t receive_drops = plat_socket_receive_drops(s->udp.socket);
  if (receive_drops >= 0) line.count(MetricsKey::udp_rcvbuf_errors, uint64_t(receive_drops));
  line.count(MetricsKey::udp_sndbuf_errors, s->send_errors.load());
  kestu_secure_counters secure{};
  kestu_secure_server_stats(s->secure, &secure);
  line.count(MetricsKey::handshakes_limited, secure.limited)
      .count(MetricsKey::handshakes_dropped, c.handshakes_dropped)
      .count(MetricsKey::handshakes_full, secure.full)
      .count(MetricsKey::relay_refused, c.relay_refused)
      .count(MetricsKey::relay_taken_over, c.relay_taken_over);
  line.object(MetricsKey::transfers)
      .count(MetricsKey::issued, c.transfers)
      .count(MetricsKey::arrived, s->transfers_arrived)
      .count(MetricsKey::expired, s->transfers_expired)
      .count(MetricsKey::denied, c.denials)
      .count(MetricsKey::pending, s->transfers_pending)
      .close();
  return line.finish();
}

std::string room_line(const RoomState* r, long long t) {
  const RoomMetrics& m = r->metrics;
  std::map<std::string, int> clients;
  for (const Session* x : r->members) clients[x->device_key] += 1;
  MetricsLine line(MetricsKind::room);
  line.text(MetricsKey::name, r->label)
      .integer(MetricsKey::t, t)
      .count(MetricsKey::tick, room_tick(r))
      .integer(MetricsKey::clients, (long long)r->members.size())
      .integer(MetricsKey::awake, kestu_room_awake_count(r->room))
      .count(MetricsKey::inbox_peak, m.inbox_peak);
  line.object(MetricsKey::step_ms)
      .count(MetricsKey::n, m.steps)
      .fixed(MetricsKey::mean, m.steps > 0 ? m.step_ms_sum / double(m.steps) : 0.0, 3)
      .fixed(MetricsKey::max, m.step_ms_max, 3)
      .close();
  line.histogram(MetricsKey::step_ms_hist, m.step_hist).fixed(MetricsKey::late_ms_max, m.late_ms_max, 1);
  line.object(MetricsKey::join_ms).count(MetricsKey::n, m.join_n).fixed(MetricsKey::max, m.join_ms_max, 0).close();
  line.histogram(MetricsKey::join_ms_hist, m.join_hist)
      .count(MetricsKey::late_ticks, m.late_ticks)
      .count(MetricsKey::joins, m.joins)
      .count(MetricsKey::bytes_in, m.bytes_in)
      .count(MetricsKey::bytes_out, m.bytes_out)
      .count(MetricsKey::inputs_applied, m.inputs_applied)
      .count(MetricsKey::inputs_late, m.inputs_late)
      .count(MetricsKey::inputs_dropped, m.inputs_dropped)
      .count(MetricsKey::nacks, m.nacks)
      .count(MetricsKey::hash_reports, m.hash_reports)
      .count(MetricsKey::hash_mismatches, m.hash_mismatches)
      .count(MetricsKey::desync_reports, m.desync_reports)
      .count(MetricsKey::resyncs, m.resyncs)
      .count(MetricsKey::snapshots, m.snapshots)
      .count(MetricsKey::snapshot_bytes, m.snapshot_bytes)
      .count(MetricsKey::dropped, m.dropped)
      .count(MetricsKey::kicked, m.kicked)
      .count(MetricsKey::transfers_out, m.transfers_out)
      .count(MetricsKey::send_errors, m.send_errors)
      .count(MetricsKey::inputs_held, m.inputs_held);
  line.array(MetricsKey::devices);
  for (const auto& [device, d] : r->devices) {
    auto here = clients.find(device);
    line.element()
        .text(MetricsKey::device, device)
        .integer(MetricsKey::clients, here != clients.end() ? here->second : 0)
        .count(MetricsKey::joins, d.joins)
        .count(MetricsKey::hash_reports, d.hash_reports)
        .count(MetricsKey::hash_mismatches, d.hash_mismatches)
        .count(MetricsKey::desync_reports, d.desync_reports)
        .count(MetricsKey::resyncs, d.resyncs)
        .count(MetricsKey::kicked, d.kicked)
        .count(MetricsKey::late_inputs, d.late_inputs)
        .close();
  }
  line.close();
  return line.finish();
}

// A reader of the metrics file never holds the server: the file is opened
// and written without waiting (platform/files.h, plat_append_lines), so a
// reader sees whole lines and those it does not take now (no reader, or a
// reader that stopped reading) are dropped and counted. A pipe nobody reads
// yet is opened again at each round; a reader that goes away leaves the pipe
// waiting for the next.
plat_append_outcome open_metrics(Server* s) {
  plat_append_options options;
  options.never_wait = true;
  return plat_append_open(&s->metrics.file, s->config.metrics.c_str(), options);
}

// Keeps the summary's count, and says once that lines are being dropped.
void note_dropped(Server* s) {
  s->counters.metrics_dropped = s->metrics.dropped;
  if (s->metrics.dropped == 0 || s->metrics_dropping || s->metrics_failed) return;
  s->metrics_dropping = true;
  log_line(s,
           "METRICS lines dropped: %s takes none now (no reader, or one that stopped reading); the summary "
           "counts them",
           s->config.metrics.c_str());
}

void write_failed(Server* s, int error) {
  plat_append_lines_close(&s->metrics);
  // A reader that went away is no failure: the next round waits for another.
  if (error != EPIPE) {
    log_line(s, "METRICS write failed: %s", strerror(error));
    s->metrics_failed = true;
  }
  note_dropped(s);
}

void write_metrics(Server* s) {
  if (!s->metrics.file.is_open() && !s->metrics_failed) {
    const plat_append_outcome opened = open_metrics(s);
    if (opened.result != PLAT_APPEND_OK && opened.result != PLAT_APPEND_NO_READER) {
      log_line(s, "METRICS write failed: %s", strerror(opened.error_number));
      s->metrics_failed = true;
    }
  }
  long long t = wall_ms();
  write_metrics_line(s, host_line(s, t));
  for (auto& r : s->rooms) {
    write_metrics_line(s, room_line(r.get(), t));
    RoomMetrics& m = r->metrics;
    m.steps = 0;
    m.step_ms_sum = m.step_ms_max = m.late_ms_max = 0;
    m.step_hist = kestu_hist{};
    m.join_n = 0;
    m.join_ms_max = 0;
    m.join_hist = kestu_hist{};
    m.inbox_peak = 0;
  }
}

}  // namespace

bool open_products(Server* s, std::string* error) {
  const Config& c = s->config;
  if (!c.tick_logs.empty()) {
    const int made = plat_folder_make(c.tick_logs.c_str());
    // Something other than a folder standing there is said as the system says it of a path that is not one.
    if (made == EEXIST) {
      *error = "--tick-logs " + c.tick_logs + ": " + strerror(ENOTDIR);
      return false;
    }
    if (made != 0) {
      *error = "cannot make the folder " + c.tick_logs + ": " + strerror(made);
      return false;
    }
    for (auto& r : s->rooms) {
      if (!open_log(s, r.get(), error)) return false;
    }
  }
  if (!c.metrics.empty()) {
    const plat_append_outcome opened = open_metrics(s);
    if (opened.result != PLAT_APPEND_OK && opened.result != PLAT_APPEND_NO_READER) {
      *error = "cannot write " + c.metrics + ": " + strerror(opened.error_number);
      return false;
    }
    s->metrics_asked = true;
  }
  return true;
}

void write_metrics_line(Server* s, const std::string& line) {
  // One line per call: another writer's lines may fall between them, never inside one.
  if (plat_append_line(&s->metrics, line.data(), line.size()) == PLAT_APPEND_LINE_REFUSED) {
    write_failed(s, errno);
  } else {
    note_dropped(s);
  }
}

void log_tick(Server* s, RoomState* r, const uint64_t* checkpoint) {
  if (!r->log.is_open()) return;
  uint8_t chunk[KESTU_LOG_CHUNK_HEAD_BYTES + KESTU_RECORD_MAX_BYTES + KESTU_LOG_HASH_CHUNK_BYTES];
  uint8_t encoded[KESTU_RECORD_MAX_BYTES];
  size_t n = kestu_record_write(&r->record, encoded, sizeof encoded);
  size_t length = kestu_log_write_chunk(KESTU_LOG_RECORD, encoded, n, chunk, sizeof chunk);
  if (checkpoint != nullptr) {
    uint64_t tick = room_tick(r);
    length += kestu_log_write_hash(tick, *checkpoint, chunk + length, sizeof chunk - length);
    r->log_checkpoint = tick;
  }
  if (!plat_append_write(&r->log, chunk, length)) stop_log(s, r);
}

void write_metrics_when_due(Server* s) {
  if (!s->metrics_asked) return;
  if (!plat_append_line_rest(&s->metrics)) write_failed(s, errno);
  if (s->metrics_written && s->now - s->last_metrics_ms < kMetricsEveryMs) return;
  s->metrics_written = true;
  s->last_metrics_ms = s->now;
  write_metrics(s);
}

void close_products(Server* s) {
  for (auto& r : s->rooms) {
    if (!r->log.is_open()) continue;
    uint64_t tick = room_tick(r.get());
    if (r->log_checkpoint != tick) {
      uint8_t chunk[KESTU_LOG_HASH_CHUNK_BYTES];
      size_t n = kestu_log_write_hash(tick, kestu_room_hash(r->room), chunk, sizeof chunk);
      if (!plat_append_write(&r->log, chunk, n)) stop_log(s, r.get());
    }
    plat_append_close(&r->log);
  }
  if (s->metrics_asked) {
    write_metrics(s);
    // A line a full pipe took only in part stays cut: its reader stopped reading anyway.
    if (!plat_append_line_rest(&s->metrics)) write_failed(s, errno);
    plat_append_lines_close(&s->metrics);
    note_dropped(s);
    s->metrics_asked = false;
  }
}

}  // namespace testserver
