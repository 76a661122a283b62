// What the test game server writes, as a game server does: a tick log per room
// (the header, the description of a description room, one record per tick
// from the room's first, a hash checkpoint every hash interval and one when
// the log is closed) and metrics lines of the kinds "host" and "room", one of
// each at the start, every second and at the end. Each chunk and each line
// goes out with one write call and no buffer of ours, so a run stopped by a
// signal leaves files cut only between them, and another process may append
// its lines to the same metrics file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "game/foundation/tick_log.h"
#include "game/foundation/version.h"
#include "game/room/room.h"
#include "platform/platform.h"
#include "tests/testserver/server_internal.h"

namespace testserver {

namespace {

constexpr int64_t kMetricsEveryMs = 1000;

bool write_all(int fd, const void* bytes, size_t length) {
  return fd >= 0 && write(fd, bytes, length) == ssize_t(length);
}

void stop_log(Server* s, RoomState* r) {
  log_line(s, "TICKLOG write failed room=%u: %s", r->id, strerror(errno));
  close(r->log);
  r->log = -1;
}

// The log folder is the tester's, but what stands at a log's name may have
// been planted there: a link is not followed, and a pipe (which would hold
// the open until a reader came) or a file with another name is refused
// before anything is cut, so no one else's file is written. The descriptor,
// or -1 with the reason.
int create_log(const std::string& path, std::string* why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    // O_NOFOLLOW says ELOOP for a link; a pipe without a reader says ENXIO.
    *why = errno == ELOOP ? "a symbolic link" : errno == ENXIO ? "not a regular file" : strerror(errno);
    return -1;
  }
  struct stat st;
  const bool looked = fstat(fd, &st) == 0;
  if (looked && !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
  } else if (looked && st.st_nlink > 1) {
    *why = "a hard link, shared with another name";
  } else if (looked && ftruncate(fd, 0) == 0) {
    return fd;
  } else {
    *why = strerror(errno);
  }
  close(fd);
  return -1;
}

bool open_log(Server* s, RoomState* r, std::string* error) {
  const std::string path = s->config.tick_logs + "/" + r->label + ".ksul";
  std::string why;
  r->log = create_log(path, &why);
  if (r->log < 0) {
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
  if (!write_all(r->log, head.data(), head.size())) {
    *error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

// ---- Metrics lines -------------------------------------------------------------------------------

long long wall_ms() { return (long long)time(nullptr) * 1000; }

long long rss_kb() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long long size = 0, resident = 0;
  int got = fscanf(f, "%lld %lld", &size, &resident);
  fclose(f);
  return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void append(std::string* line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* line, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) line->append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

void append_hist(std::string* line, const kestu_hist& h) {
  line->push_back('[');
  bool first = true;
  for (int b = 0; b < KESTU_HIST_BUCKETS; ++b) {
    if (h.counts[b] == 0) continue;
    append(line, "%s[%d,%u]", first ? "" : ",", b, h.counts[b]);
    first = false;
  }
  line->push_back(']');
}

std::string host_line(const Server* s, long long t) {
  const Counters& c = s->counters;
  std::string line;
  append(&line, "{\"kind\":\"host\",\"t\":%lld,\"version\":\"kestu testserver %s\",\"rooms\":%d,\"clients\":%d,", t,
         kestu_version_short(), int(s->rooms.size()), int(s->sessions.size()));
  append(&line, "\"dispatch_ms\":%.1f,\"dispatch_max_burst\":%u,\"rss_kb\":%lld,\"hash_mismatches\":%" PRIu64 ",",
         s->busy_ms, s->max_burst, rss_kb(), c.hash_mismatches);
  append(&line,
         "\"routed\":%" PRIu64 ",\"unroutable\":%" PRIu64 ",\"directory_queries\":%" PRIu64 ",\"poll_wakeups\":%" PRIu64
         ",\"udp_rcvbuf_errors\":0,\"udp_sndbuf_errors\":%" PRIu64 ",",
         s->routed, s->unroutable, s->directory_queries, s->wakeups, s->send_errors.load());
  append(&line,
         "\"transfers\":{\"issued\":%" PRIu64 ",\"arrived\":%" PRIu64 ",\"expired\":%" PRIu64 ",\"denied\":%" PRIu64
         ",\"pending\":%" PRIu64 "}}\n",
         c.transfers, s->transfers_arrived, s->transfers_expired, c.denials, s->transfers_pending);
  return line;
}

std::string room_line(const RoomState* r, long long t) {
  const RoomMetrics& m = r->metrics;
  std::map<std::string, int> clients;
  for (const Session* x : r->members) clients[x->device_key] += 1;
  std::string line;
  append(&line, "{\"kind\":\"room\",\"name\":\"%s\",\"t\":%lld,\"tick\":%" PRIu64 ",\"clients\":%d,\"awake\":%d,",
         r->label.c_str(), t, room_tick(r), int(r->members.size()), kestu_room_awake_count(r->room));
  append(&line,
         "\"inbox_peak\":%u,\"step_ms\":{\"n\":%" PRIu64 ",\"mean\":%.3f,\"max\":%.3f},\"step_ms_hist\":", m.inbox_peak,
         m.steps, m.steps > 0 ? m.step_ms_sum / double(m.steps) : 0.0, m.step_ms_max);
  append_hist(&line, m.step_hist);
  append(&line, ",\"late_ms_max\":%.1f,\"join_ms\":{\"n\":%" PRIu64 ",\"max\":%.0f},\"join_ms_hist\":", m.late_ms_max,
         m.join_n, m.join_ms_max);
  append_hist(&line, m.join_hist);
  append(&line,
         ",\"late_ticks\":%" PRIu64 ",\"joins\":%" PRIu64 ",\"bytes_in\":%" PRIu64 ",\"bytes_out\":%" PRIu64
         ",\"inputs_applied\":%" PRIu64 ",\"inputs_late\":%" PRIu64 ",\"inputs_dropped\":%" PRIu64 ",\"nacks\":%" PRIu64
         ",",
         m.late_ticks, m.joins, m.bytes_in, m.bytes_out, m.inputs_applied, m.inputs_late, m.inputs_dropped, m.nacks);
  append(&line,
         "\"hash_reports\":%" PRIu64 ",\"hash_mismatches\":%" PRIu64 ",\"desync_reports\":%" PRIu64
         ",\"resyncs\":%" PRIu64 ",\"keyframes\":0,\"snapshots\":%" PRIu64 ",\"snapshot_bytes\":%" PRIu64
         ",\"dropped\":%" PRIu64 ",\"kicked\":%" PRIu64 ",\"transfers_out\":%" PRIu64 ",",
         m.hash_reports, m.hash_mismatches, m.desync_reports, m.resyncs, m.snapshots, m.snapshot_bytes, m.dropped,
         m.kicked, m.transfers_out);
  append(&line,
         "\"send_errors\":0,\"send_waits\":0,\"inputs_held\":%" PRIu64
         ",\"inputs_rate_limited\":0,\"publishes\":0,\"publishes_quiet\":0,\"devices\":[",
         m.inputs_held);
  bool first = true;
  for (const auto& [device, d] : r->devices) {
    auto here = clients.find(device);
    append(&line,
           "%s{\"device\":\"%s\",\"clients\":%d,\"joins\":%" PRIu64 ",\"hash_reports\":%" PRIu64
           ",\"hash_mismatches\":%" PRIu64 ",\"desync_reports\":%" PRIu64 ",\"resyncs\":%" PRIu64 ",\"kicked\":%" PRIu64
           ",\"late_inputs\":%" PRIu64 "}",
           first ? "" : ",", device.c_str(), here != clients.end() ? here->second : 0, d.joins, d.hash_reports,
           d.hash_mismatches, d.desync_reports, d.resyncs, d.kicked, d.late_inputs);
    first = false;
  }
  line += "]}\n";
  return line;
}

void write_metrics(Server* s) {
  long long t = wall_ms();
  std::string lines = host_line(s, t);
  // One line per call: another writer's lines may fall between them, never inside one.
  bool ok = write_all(s->metrics, lines.data(), lines.size());
  for (auto& r : s->rooms) {
    std::string line = room_line(r.get(), t);
    ok = ok && write_all(s->metrics, line.data(), line.size());
    RoomMetrics& m = r->metrics;
    m.steps = 0;
    m.step_ms_sum = m.step_ms_max = m.late_ms_max = 0;
    m.step_hist = kestu_hist{};
    m.join_n = 0;
    m.join_ms_max = 0;
    m.join_hist = kestu_hist{};
    m.inbox_peak = 0;
  }
  if (!ok) {
    log_line(s, "METRICS write failed: %s", strerror(errno));
    close(s->metrics);
    s->metrics = -1;
  }
}

}  // namespace

bool open_products(Server* s, std::string* error) {
  const Config& c = s->config;
  if (!c.tick_logs.empty()) {
    if (mkdir(c.tick_logs.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot make the folder " + c.tick_logs + ": " + strerror(errno);
      return false;
    }
    for (auto& r : s->rooms) {
      if (!open_log(s, r.get(), error)) return false;
    }
  }
  if (!c.metrics.empty()) {
    s->metrics = open(c.metrics.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (s->metrics < 0) {
      *error = "cannot write " + c.metrics + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

void log_tick(Server* s, RoomState* r, const uint64_t* checkpoint) {
  if (r->log < 0) return;
  uint8_t chunk[KESTU_LOG_CHUNK_HEAD_BYTES + KESTU_RECORD_MAX_BYTES + KESTU_LOG_HASH_CHUNK_BYTES];
  uint8_t encoded[KESTU_RECORD_MAX_BYTES];
  size_t n = kestu_record_write(&r->record, encoded, sizeof encoded);
  size_t length = kestu_log_write_chunk(KESTU_LOG_RECORD, encoded, n, chunk, sizeof chunk);
  if (checkpoint != nullptr) {
    uint64_t tick = room_tick(r);
    length += kestu_log_write_hash(tick, *checkpoint, chunk + length, sizeof chunk - length);
    r->log_checkpoint = tick;
  }
  if (!write_all(r->log, chunk, length)) stop_log(s, r);
}

void write_metrics_when_due(Server* s) {
  if (s->metrics < 0 || (s->metrics_written && s->now - s->last_metrics_ms < kMetricsEveryMs)) return;
  s->metrics_written = true;
  s->last_metrics_ms = s->now;
  write_metrics(s);
}

void close_products(Server* s) {
  for (auto& r : s->rooms) {
    if (r->log < 0) continue;
    uint64_t tick = room_tick(r.get());
    if (r->log_checkpoint != tick) {
      uint8_t chunk[KESTU_LOG_HASH_CHUNK_BYTES];
      size_t n = kestu_log_write_hash(tick, kestu_room_hash(r->room), chunk, sizeof chunk);
      if (!write_all(r->log, chunk, n)) stop_log(s, r.get());
    }
    if (r->log >= 0) close(r->log);
    r->log = -1;
  }
  if (s->metrics >= 0) {
    write_metrics(s);
    if (s->metrics >= 0) close(s->metrics);
    s->metrics = -1;
  }
}

}  // namespace testserver
