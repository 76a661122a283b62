// The room tool's benchmark: steps a room description for a number of ticks
// with bot players and reports the spread of the step times, how many bodies
// stayed awake and the final hash, which the same file, players and seed
// reproduce for any worker count.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "game/foundation/clock.h"
#include "game/foundation/option_number.h"
#include "game/formats/roomdesc_read.h"
#include "game/room/room.h"
#include "game/foundation/plural.h"
#include "tools/roomtool/bench_bots.h"
#include "tools/roomtool/roomtool_internal.h"

namespace roomtool {

namespace {

constexpr int64_t kLargestCount = INT32_MAX;
// As many as the test server takes; the engine shares a step among at most 32.
constexpr int64_t kMostWorkers = 64;

struct BenchOptions {
  int32_t ticks = 3600;
  int32_t players = 0;
  int32_t workers = 1;
  uint64_t seed = 1;
  bool csv = false;
};

// A number from low to high into an int32 field; false after naming it.
bool readNumber(const kestu_usage& usage, const char* option, const char* text, int64_t low, int64_t high,
                int32_t* field) {
  int64_t v;
  if (!kestu_usage_int(usage, option, text, low, high, &v)) return false;
  *field = int32_t(v);
  return true;
}

bool isBenchOption(const char* a) {
  return std::strcmp(a, "--ticks") == 0 || std::strcmp(a, "--players") == 0 || std::strcmp(a, "--workers") == 0 ||
         std::strcmp(a, "--seed") == 0 || std::strcmp(a, "--csv") == 0;
}

// 0, or 2 after naming the argument it does not take. args[0] is the file.
int parseBenchOptions(const Streams& io, int count, const char* const* args, BenchOptions* o) {
  const kestu_usage usage = usageOn(io.err);
  // The room file comes first; an option in its place is not read as one.
  if (isOption(args[0])) {
    return kestu_usage_error(usage, args[0], nullptr, "%s",
                             isBenchOption(args[0]) ? "comes after the room file" : "unknown option");
  }
  // The shared reader only reads the arguments.
  char* const* argv = const_cast<char* const*>(args);
  for (int i = 1; i < count; ++i) {
    const char* a = args[i];
    if (std::strcmp(a, "--csv") == 0) {
      o->csv = true;
      continue;
    }
    if (!isBenchOption(a)) return kestu_usage_error(usage, a, nullptr, "unknown option");
    const char* value = kestu_option_value(count, argv, i);
    if (value == nullptr) return kestu_usage_missing(usage, a);
    ++i;
    bool read;
    if (std::strcmp(a, "--ticks") == 0) {
      read = readNumber(usage, a, value, 0, kLargestCount, &o->ticks);
    } else if (std::strcmp(a, "--players") == 0) {
      read = readNumber(usage, a, value, 0, kLargestCount, &o->players);
    } else if (std::strcmp(a, "--workers") == 0) {
      read = readNumber(usage, a, value, 1, kMostWorkers, &o->workers);
    } else {
      read = kestu_usage_u64(usage, a, value, &o->seed);
    }
    if (!read) return 2;
  }
  if (o->ticks < 1) o->ticks = 1;
  return 0;
}

struct RoomDeleter {
  void operator()(kestu_room* room) const { kestu_room_destroy(room); }
};

struct BenchFigures {
  std::unique_ptr<uint32_t[]> step_us;  // one per tick, sorted at the end
  uint32_t max_us = 0;
  double sum_us = 0.0;
  int32_t max_awake = 0;
  int64_t sum_awake = 0;
};

// Steps every tick; false after printing the tick that failed.
bool runTicks(const Streams& io, const char* path, kestu_room* room, const BenchOptions& o, int32_t joined,
              BenchFigures* f) {
  auto bots = std::make_unique<kestu_bench_bots>();
  kestu_bench_bots_init(bots.get(), o.seed, joined);
  auto record = std::make_unique<kestu_record>();
  for (int32_t n = 0; n < o.ticks; ++n) {
    kestu_bench_bots_record(bots.get(), uint64_t(n), record.get());
    // Only the step is timed.
    const int64_t start = kestu_clock_ns();
    const int result = kestu_room_step(room, record.get());
    const int64_t end = kestu_clock_ns();
    if (result != KESTU_STEP_OK) {
      say(io, "%s: step failed at tick %d\n", path, int(n));
      return false;
    }
    const int64_t ns = end - start;
    const uint32_t us = uint32_t(ns / 1000);
    f->step_us[size_t(n)] = us;
    f->max_us = std::max(f->max_us, us);
    f->sum_us += double(ns) / 1000.0;
    const int32_t awake = kestu_room_awake_count(room);
    f->max_awake = std::max(f->max_awake, awake);
    f->sum_awake += awake;
  }
  return true;
}

}  // namespace

int bench(const Streams& io, int count, const char* const* args) {
  const char* path = args[0];
  BenchOptions o;
  if (int status = parseBenchOptions(io, count, args, &o); status != 0) return status;
  plat_file_bytes bytes;
  if (!readFile(io, path, &bytes) || sayIfEmpty(io, path, bytes)) return 1;
  auto desc = std::make_unique<kestu_roomdesc>();
  int32_t line = 0;
  char message[kMessageSize] = "";
  if (!kestu_roomdesc_parse(desc.get(), reinterpret_cast<const char*>(bytes.data.get()), bytes.size, &line, message,
                            sizeof message)) {
    say(io, "%s:%d: %s\n", path, int(line), message);
    return 1;
  }
  kestu_roomdef def{};
  std::memcpy(def.name, desc->name, strnlen(desc->name, KESTU_ROOM_NAME_SIZE - 1));
  def.box_limit = desc->bodies;
  def.player_limit = std::min(std::max(o.players, desc->players), KESTU_BENCH_MAX_BOTS);
  def.text = reinterpret_cast<const char*>(bytes.data.get());
  def.text_length = uint32_t(bytes.size);
  std::unique_ptr<kestu_room, RoomDeleter> room(kestu_room_create(&def, o.workers));
  if (room == nullptr) {
    say(io, "%s: the room does not build\n", path);
    return 1;
  }
  const int32_t joined = std::max(0, std::min(o.players, def.player_limit));
  BenchFigures f;
  f.step_us.reset(new (std::nothrow) uint32_t[size_t(o.ticks)]);
  if (f.step_us == nullptr) {
    say(io, "%s: no memory for %d %s\n", path, int(o.ticks), kestu_plural(o.ticks, "tick time", "tick times"));
    return 1;
  }
  if (!runTicks(io, path, room.get(), o, joined, &f)) return 1;
  const unsigned long long hash = kestu_room_hash(room.get());
  const int entities = kestu_room_entity_count(room.get());
  uint32_t* times = f.step_us.get();
  std::sort(times, times + o.ticks);
  const uint32_t med = times[o.ticks / 2];
  const uint32_t p95 = times[int(0.95 * o.ticks)];
  const uint32_t p99 = times[int(0.99 * o.ticks)];
  const double mean_awake = double(f.sum_awake) / double(o.ticks);
  const double mean_us = f.sum_us / double(o.ticks);
  const char* format = o.csv ? "%s,%d,%d,%d,%d,%d,%d,%d,%.1f,%d,%u,%u,%u,%u,%.1f,%016llx\n"
                             : "bench %s: ticks=%d players=%d workers=%d entities=%d mechanisms=%d zones=%d ropes=%d "
                               "awake=%.1f/%d step_us med=%u p95=%u p99=%u max=%u mean=%.1f hash=%016llx\n";
  std::fprintf(io.out, format, def.name, int(o.ticks), int(joined), int(o.workers), entities,
               int(desc->mechanism_count), int(desc->zone_count), int(desc->rope_count), mean_awake, int(f.max_awake),
               med, p95, p99, f.max_us, mean_us, hash);
  return 0;
}

}  // namespace roomtool
