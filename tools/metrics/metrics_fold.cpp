// Folding metrics lines into a run's summaries. Every sum wraps instead of
// overflowing: the numbers come from a file and may be anything.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "game/foundation/json.h"
#include "tools/common/metrics_line.h"
#include "tools/metrics/metrics.h"

namespace {

constexpr MetricsKey kHostCounterKeys[METRICS_HOST_COUNTERS] = {
    // The dispatcher's.
    MetricsKey::routed, MetricsKey::unroutable, MetricsKey::directory_queries, MetricsKey::poll_wakeups,
    MetricsKey::udp_rcvbuf_errors, MetricsKey::udp_sndbuf_errors,
    // What floods were refused.
    MetricsKey::handshakes_limited, MetricsKey::handshakes_dropped, MetricsKey::handshakes_full,
    MetricsKey::relay_refused, MetricsKey::relay_taken_over,
    // The transfers'.
    MetricsKey::issued, MetricsKey::arrived, MetricsKey::expired, MetricsKey::denied};
// The transfer counters sit in the "transfers" object.
constexpr int kFirstTransferCounter = METRICS_TRANSFERS_ISSUED;
constexpr int kFloodCounters[] = {METRICS_HANDSHAKES_LIMITED, METRICS_HANDSHAKES_DROPPED, METRICS_HANDSHAKES_FULL,
                                  METRICS_RELAY_REFUSED, METRICS_RELAY_TAKEN_OVER};

constexpr MetricsKey kRoomCounterKeys[METRICS_ROOM_COUNTERS] = {
    MetricsKey::late_ticks,     MetricsKey::joins,
    MetricsKey::bytes_in,       MetricsKey::bytes_out,
    MetricsKey::inputs_applied, MetricsKey::inputs_late,
    MetricsKey::inputs_dropped, MetricsKey::nacks,
    MetricsKey::hash_reports,   MetricsKey::hash_mismatches,
    MetricsKey::desync_reports, MetricsKey::resyncs,
    MetricsKey::keyframes,      MetricsKey::snapshots,
    MetricsKey::snapshot_bytes, MetricsKey::dropped,
    MetricsKey::kicked,         MetricsKey::transfers_out,
    MetricsKey::send_errors,    MetricsKey::send_waits,
    MetricsKey::inputs_held,    MetricsKey::inputs_rate_limited,
    MetricsKey::publishes,      MetricsKey::publishes_quiet};

constexpr MetricsKey kDeviceCounterKeys[METRICS_DEVICE_COUNTERS] = {
    MetricsKey::joins,   MetricsKey::hash_reports, MetricsKey::hash_mismatches, MetricsKey::desync_reports,
    MetricsKey::resyncs, MetricsKey::kicked,       MetricsKey::late_inputs};

int64_t WrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t WrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

void Accumulate(MetricsTotal<int64_t>* c, int64_t v) {
  if (!c->seen || v < c->last) {
    c->total = WrapAdd(c->total, v);
  } else {
    c->total = WrapAdd(c->total, WrapSub(v, c->last));
  }
  c->last = v;
  c->seen = true;
}

void Accumulate(MetricsTotal<double>* c, double v) {
  c->total += !c->seen || v < c->last ? v : v - c->last;
  c->last = v;
  c->seen = true;
}

void FirstAndLast(int64_t* first_value, int64_t* last_value, int64_t v, bool first) {
  if (first) *first_value = v;
  *last_value = v;
}

template <typename T>
void Largest(T* slot, T v, bool first) {
  if (first || v > *slot) *slot = v;
}

// A number written as a whole one: a sign and digits, no point, no exponent.
bool IsWholeNumber(const kestu_json_value* node) {
  if (node == nullptr || node->kind != KESTU_JSON_NUMBER || node->text_length == 0) return false;
  const size_t start = node->text[0] == '-' || node->text[0] == '+' ? 1 : 0;
  if (start == node->text_length) return false;
  for (size_t i = start; i < node->text_length; ++i) {
    if (node->text[i] < '0' || node->text[i] > '9') return false;
  }
  return true;
}

// Readers of one member: a missing or unreadable value counts as 0, and so
// does a whole number past the integer reader's range (or a count below 0),
// which the run counts against the line.
struct Line {
  const kestu_json_doc* doc;
  MetricsRun* run;
  mutable bool out_of_range = false;  // this line is counted already

  const kestu_json_value* Member(const kestu_json_value* object, MetricsKey key) const {
    return kestu_json_member(doc, object, metrics_text(key));
  }
  // An integer read where one stands; false, with a whole number past the
  // range counted, where none does.
  bool Whole(const kestu_json_value* object, MetricsKey key, const kestu_json_value* node, int64_t* value) const {
    if (kestu_json_i64(node, value)) return true;
    if (IsWholeNumber(node)) CountOutOfRange(object, key);
    return false;
  }
  // A count or a tick: never below 0, so a negative one is out of range as one past the reader's.
  int64_t Int(const kestu_json_value* object, MetricsKey key) const {
    const int64_t v = Time(object, key);
    if (v >= 0) return v;
    CountOutOfRange(object, key);
    return 0;
  }
  // A time in ms of the calendar, which may stand before 1970.
  int64_t Time(const kestu_json_value* object, MetricsKey key) const {
    int64_t v = 0;
    return Whole(object, key, Member(object, key), &v) ? v : 0;
  }
  double Float(const kestu_json_value* object, MetricsKey key) const {
    float v = 0.0f;
    return kestu_json_f32(Member(object, key), &v) ? double(v) : 0.0;
  }
  // A float, or an integer where the float reader refuses the text.
  double Number(const kestu_json_value* object, MetricsKey key) const {
    const kestu_json_value* node = Member(object, key);
    float f = 0.0f;
    if (kestu_json_f32(node, &f)) return double(f);
    int64_t i = 0;
    return Whole(object, key, node, &i) ? double(i) : 0.0;
  }
  // Adds the [bucket, count] pairs of a histogram array; other elements are passed over.
  void Histogram(const kestu_json_value* object, MetricsKey key, kestu_hist_sum* hist) const {
    const kestu_json_value* array = Member(object, key);
    if (array == nullptr || array->kind != KESTU_JSON_ARRAY) return;
    for (const kestu_json_value* pair = kestu_json_first(doc, array); pair; pair = kestu_json_next(doc, pair)) {
      int64_t bucket = 0, count = 0;
      if (pair->kind != KESTU_JSON_ARRAY || pair->child_count != 2) continue;
      // Both are looked at, so a count past the range is found beside a bucket that is no number.
      const bool read = Whole(object, key, kestu_json_at(doc, pair, 0), &bucket);
      if (!Whole(object, key, kestu_json_at(doc, pair, 1), &count) || !read) continue;
      if (bucket < 0 || bucket >= KESTU_HIST_BUCKETS || count <= 0) continue;
      hist->counts[bucket] += uint64_t(count);
    }
  }

 private:
  // The first such number of a line names its key, after the key of the
  // object that holds it; the only objects read that are no member are the
  // entries of "devices".
  void CountOutOfRange(const kestu_json_value* object, MetricsKey key) const {
    if (out_of_range) return;
    out_of_range = true;
    MetricsOutOfRange& o = run->out_of_range;
    if (o.lines++ > 0) return;
    o.first_line = run->line_number;
    std::string where;
    if (object != kestu_json_root(doc)) {
      where = object->key != nullptr ? std::string(object->key, object->key_length) : metrics_text(MetricsKey::devices);
      where += '.';
    }
    where += metrics_text(key);
    const size_t n = std::min(where.size(), sizeof o.first_key - 1);
    std::memcpy(o.first_key, where.data(), n);
    o.first_key[n] = '\0';
  }
};

void FoldHost(MetricsRun* run, const Line& line, const kestu_json_value* root) {
  MetricsHost& h = run->host;
  const bool first = h.lines == 0;
  FirstAndLast(&h.first_t, &h.last_t, line.Time(root, MetricsKey::t), first);
  h.rooms = line.Int(root, MetricsKey::rooms);
  Largest(&h.clients_max, line.Int(root, MetricsKey::clients), first);
  Largest(&h.dispatch_max_burst_max, line.Int(root, MetricsKey::dispatch_max_burst), first);
  Largest(&h.rss_kb_max, line.Int(root, MetricsKey::rss_kb), first);
  h.hash_mismatches = line.Int(root, MetricsKey::hash_mismatches);
  // A version that is missing or not a text leaves the last one standing.
  kestu_json_string_copy(line.Member(root, MetricsKey::version), h.version, sizeof h.version);
  Accumulate(&h.busy_ms, line.Float(root, MetricsKey::dispatch_ms));
  const kestu_json_value* transfers = line.Member(root, MetricsKey::transfers);
  for (int i = 0; i < METRICS_HOST_COUNTERS; ++i) {
    const kestu_json_value* holder = i >= kFirstTransferCounter ? transfers : root;
    Accumulate(&h.counters[i], line.Int(holder, kHostCounterKeys[i]));
  }
  Largest(&h.pending_max, line.Int(transfers, MetricsKey::pending), first);
  for (const int i : kFloodCounters)
    h.flood_counts = h.flood_counts || line.Member(root, kHostCounterKeys[i]) != nullptr;
  ++h.lines;
}

// The room of that name, made when new; null past the table's bound.
MetricsRoom* FindRoom(MetricsRun* run, const char* name) {
  const auto found = run->room_index.find(name);
  if (found != run->room_index.end()) return &run->rooms[size_t(found->second)];
  if (run->rooms.size() >= size_t(run->limits.rooms)) return nullptr;
  run->room_index.emplace(name, int32_t(run->rooms.size()));
  MetricsRoom& room = run->rooms.emplace_back();
  std::memcpy(room.name, name, sizeof room.name);
  return &room;
}

// A device's peak entry, made with its first pair: at the moment of that
// pair's line, peaking at its clients, which the fold then adds.
int32_t FindDevice(MetricsRun* run, const char* device, int64_t t, int64_t clients) {
  const auto [at, made] = run->device_index.emplace(device, int32_t(run->devices.size()));
  if (made) {
    MetricsDevicePeak& peak = run->devices.emplace_back();
    std::memcpy(peak.device, device, sizeof peak.device);
    peak.t = t;
    peak.sum = 0;
    peak.peak = clients;
  }
  return at->second;
}

// The pair of the room and the device, made when new; null past the table's bound.
MetricsRoomDevice* FindRoomDevice(MetricsRun* run, int32_t room, const char* device, int64_t t, int64_t clients) {
  std::string key(reinterpret_cast<const char*>(&room), sizeof room);
  key += device;
  const auto found = run->room_device_index.find(key);
  if (found != run->room_device_index.end()) return &run->room_devices[size_t(found->second)];
  if (run->room_devices.size() >= size_t(run->limits.room_devices)) return nullptr;
  run->room_device_index.emplace(std::move(key), int32_t(run->room_devices.size()));
  const int32_t peak = FindDevice(run, device, t, clients);
  MetricsRoomDevice& d = run->room_devices.emplace_back();
  d.room = room;
  d.device = peak;
  return &d;
}

// Sums the device's clients over the rooms that report at the same "t".
void FoldDevicePeak(MetricsDevicePeak* peak, int64_t t, int64_t clients) {
  if (peak->t == t) {
    peak->sum = WrapAdd(peak->sum, clients);
  } else {
    peak->sum = clients;
    peak->t = t;
  }
  if (peak->sum > peak->peak) peak->peak = peak->sum;
}

void FoldDevices(MetricsRun* run, const Line& line, const kestu_json_value* root, int32_t room, int64_t t) {
  const kestu_json_value* devices = line.Member(root, MetricsKey::devices);
  if (devices == nullptr || devices->kind != KESTU_JSON_ARRAY) return;
  for (const kestu_json_value* e = kestu_json_first(line.doc, devices); e; e = kestu_json_next(line.doc, e)) {
    char device[80];
    if (!kestu_json_string_copy(line.Member(e, MetricsKey::device), device, sizeof device)) continue;
    // Fill the rest, so a device's text compares and copies as a whole.
    std::memset(device + std::strlen(device), 0, sizeof device - std::strlen(device));
    const int64_t clients = line.Int(e, MetricsKey::clients);
    MetricsRoomDevice* pair = FindRoomDevice(run, room, device, t, clients);
    if (pair == nullptr) {
      ++run->left_out.device_entries;
      continue;
    }
    for (int i = 0; i < METRICS_DEVICE_COUNTERS; ++i)
      Accumulate(&pair->counters[i], line.Int(e, kDeviceCounterKeys[i]));
    FoldDevicePeak(&run->devices[size_t(pair->device)], t, clients);
  }
}

void FoldRoom(MetricsRun* run, const Line& line, const kestu_json_value* root) {
  char name[32] = {};
  if (!kestu_json_string_copy(line.Member(root, MetricsKey::name), name, sizeof name)) return;
  MetricsRoom* room = FindRoom(run, name);
  if (room == nullptr) {
    if (run->left_out.room_lines++ == 0) std::memcpy(run->left_out.first_room, name, sizeof name);
    return;
  }
  const bool first = room->lines == 0;
  const int64_t t = line.Time(root, MetricsKey::t);
  FirstAndLast(&room->first_t, &room->last_t, t, first);
  FirstAndLast(&room->first_tick, &room->last_tick, line.Int(root, MetricsKey::tick), first);
  const int64_t clients = line.Int(root, MetricsKey::clients);
  Largest(&room->clients_max, clients, first);
  room->clients_sum = WrapAdd(room->clients_sum, clients);
  Largest(&room->awake_max, line.Int(root, MetricsKey::awake), first);
  Largest(&room->inbox_peak_max, line.Int(root, MetricsKey::inbox_peak), first);
  const kestu_json_value* step = line.Member(root, MetricsKey::step_ms);
  room->step_n = WrapAdd(room->step_n, line.Int(step, MetricsKey::n));
  Largest(&room->step_max, line.Number(step, MetricsKey::max), first);
  line.Histogram(root, MetricsKey::step_ms_hist, &room->step_hist);
  Largest(&room->late_ms_max, line.Number(root, MetricsKey::late_ms_max), first);
  const kestu_json_value* join = line.Member(root, MetricsKey::join_ms);
  room->join_n = WrapAdd(room->join_n, line.Int(join, MetricsKey::n));
  Largest(&room->join_max, line.Number(join, MetricsKey::max), first);
  line.Histogram(root, MetricsKey::join_ms_hist, &room->join_hist);
  for (int i = 0; i < METRICS_ROOM_COUNTERS; ++i) Accumulate(&room->counters[i], line.Int(root, kRoomCounterKeys[i]));
  ++room->lines;
  FoldDevices(run, line, root, int32_t(room - run->rooms.data()), t);
}

void FoldLoadbot(MetricsRun* run, const Line& line, const kestu_json_value* root) {
  MetricsLoadbot& b = run->loadbot;
  const bool first = b.lines == 0;
  FirstAndLast(&b.first_t, &b.last_t, line.Time(root, MetricsKey::t), first);
  kestu_json_string_copy(line.Member(root, MetricsKey::scenario), b.scenario, sizeof b.scenario);
  Largest(&b.clients_max, line.Int(root, MetricsKey::clients), first);
  Largest(&b.playing_max, line.Int(root, MetricsKey::playing), first);
  Largest(&b.stuck_max, line.Int(root, MetricsKey::stuck), first);
  b.joins = line.Int(root, MetricsKey::joins);
  b.hash_mismatches = line.Int(root, MetricsKey::hash_mismatches);
  b.kicked = line.Int(root, MetricsKey::kicked);
  b.failed = line.Int(root, MetricsKey::failed);
  b.transfers = line.Int(root, MetricsKey::transfers);
  b.sim_hash_checks = line.Int(root, MetricsKey::sim_hash_checks);
  Largest(&b.join_p95_max, line.Float(line.Member(root, MetricsKey::join_ms), MetricsKey::p95), first);
  const kestu_json_value* rtt = line.Member(root, MetricsKey::rtt_ms);
  b.rtt_med = line.Float(rtt, MetricsKey::med);
  Largest(&b.rtt_p95_max, line.Float(rtt, MetricsKey::p95), first);
  Largest(&b.in_rate_max, line.Float(root, MetricsKey::in_bytes_per_s), first);
  Largest(&b.out_rate_max, line.Float(root, MetricsKey::out_bytes_per_s), first);
  ++b.lines;
}

}  // namespace

void kestu_metrics_reset(MetricsRun* run, const char* path) {
  run->path = path;
  run->unreadable = 0;
  run->out_of_range = {};
  run->pending = 0;
  run->line_number = 1;
  run->host = {};
  run->rooms.clear();
  run->room_devices.clear();
  run->devices.clear();
  run->loadbot = {};
  run->left_out = {};
  run->room_index.clear();
  run->room_device_index.clear();
  run->device_index.clear();
}

bool kestu_metrics_has_lines(const MetricsRun* run) {
  return run->host.lines > 0 || !run->rooms.empty() || run->loadbot.lines > 0;
}

bool kestu_metrics_left_out(const MetricsRun* run) {
  return run->left_out.room_lines > 0 || run->left_out.device_entries > 0;
}

bool kestu_metrics_out_of_range(const MetricsRun* run) { return run->out_of_range.lines > 0; }

void kestu_metrics_fold_line(MetricsRun* run, const char* text, size_t length) {
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  if (length == 0) return;
  kestu_json_doc* doc = kestu_json_parse(text, length, nullptr);
  if (doc == nullptr) {
    ++run->unreadable;
    return;
  }
  const Line line{doc, run};
  const kestu_json_value* root = kestu_json_root(doc);
  const kestu_json_value* kind = line.Member(root, MetricsKey::kind);
  if (kestu_json_string_is(kind, metrics_text(MetricsKind::room))) {
    FoldRoom(run, line, root);
  } else if (kestu_json_string_is(kind, metrics_text(MetricsKind::host))) {
    FoldHost(run, line, root);
  } else if (kestu_json_string_is(kind, metrics_text(MetricsKind::loadbot))) {
    FoldLoadbot(run, line, root);
  }
  kestu_json_free(doc);
}

void kestu_metrics_fold_bytes(MetricsRun* run, const char* bytes, size_t size) {
  constexpr size_t kLongest = sizeof run->line - 1;
  while (size > 0) {
    const size_t room = kLongest - run->pending;
    const size_t take = size < room ? size : room;
    const void* feed = std::memchr(bytes, '\n', take);
    const size_t n = feed != nullptr ? size_t(static_cast<const char*>(feed) - bytes) + 1 : take;
    std::memcpy(run->line + run->pending, bytes, n);
    run->pending += n;
    bytes += n;
    size -= n;
    if (feed != nullptr || run->pending == kLongest) kestu_metrics_fold_end(run);
    // The pieces of a long line keep its number.
    if (feed != nullptr) ++run->line_number;
  }
}

void kestu_metrics_fold_end(MetricsRun* run) {
  const size_t length = run->pending;
  run->pending = 0;
  kestu_metrics_fold_line(run, run->line, length);
}

bool kestu_metrics_fold_file(MetricsRun* run, plat_file_reader* file, int* error_number) {
  // Static: memory stays fixed however long the file is.
  static char piece[65536];
  for (;;) {
    const int64_t n = plat_file_read_some(file, piece, sizeof piece);
    if (n < 0) {
      *error_number = errno;
      return false;
    }
    if (n == 0) break;
    kestu_metrics_fold_bytes(run, piece, size_t(n));
  }
  kestu_metrics_fold_end(run);
  return true;
}
