// Replaying one tick log: the room from the header and its optional text
// chunks, then every chunk in order, stepping records and comparing
// checkpoints. Every error ends the replay at once with status 1 and no end
// line, but for a dump that cannot be written and a snapshot round trip, a
// perturbation or a dump at a tick the log does not hold: the replay goes on,
// as the hashes are still worth having, and ends with status 1.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/foundation/clock.h"
#include "game/foundation/record.h"
#include "game/foundation/tick_log.h"
#include "game/foundation/version.h"
#include "game/room/room.h"
#include "game/scene/sizes.h"
#include "tools/common/file_io.h"
#include "tools/replay/replay.h"

namespace {

using ull = unsigned long long;

// The entity dump holds every slot a room has.
constexpr int kDumpEntities = KESTU_ROOM_SLOTS;
constexpr float kPerturbation = 1e-6f;

uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

struct RoomDeleter {
  void operator()(kestu_room* room) const { kestu_room_destroy(room); }
};
using RoomPtr = std::unique_ptr<kestu_room, RoomDeleter>;

class Replay {
 public:
  Replay(const char* path, const uint8_t* bytes, size_t size, const kestu_replay_options& o, FILE* out, FILE* err)
      : path_(path), bytes_(bytes), size_(size), o_(o), out_(out), err_(err) {}

  int Run() {
    kestu_log_header header;
    if (kestu_log_read_header(&header, bytes_, size_ + 4) == 0) {
      Say("not a kestu tick log\n");
      return 1;
    }
    if (header.sim_version != KESTU_SIM_VERSION) {
      Say("sim version %u, this build is %d\n", header.sim_version, int(KESTU_SIM_VERSION));
      return 1;
    }
    size_t at = KESTU_LOG_HEADER_BYTES;
    kestu_roomdef def = header.def;
    TakeTexts(&def, &at);
    if (!SceneFits(def)) return 1;
    room_.reset(kestu_room_create(&def, o_.workers));
    if (room_ == nullptr) {
      Say("unknown scene or bad content %s\n", def.name);
      return 1;
    }
    if (!o_.quiet) {
      std::fprintf(out_, "%s\nreplay %s: scene=%s n=%u seed=%llu max_bodies=%d start_tick=%llu\n", kestu_version_full(),
                   path_, def.name, SceneCount(def), ull(def.seed), def.box_limit, ull(header.first_tick));
    }
    bool desync = false;
    while (at < size_ && !desync) {
      uint8_t type;
      const uint8_t* payload;
      uint32_t length;
      const size_t n = kestu_log_read_chunk(bytes_ + at, size_ - at, &type, &payload, &length);
      if (n == 0) {
        Say("malformed chunk at offset %zu\n", at);
        return 1;
      }
      if (type == KESTU_LOG_RECORD) {
        if (!StepRecord(payload, length, at)) return 1;
      } else if (type == KESTU_LOG_HASH) {
        if (!Checkpoint(payload, length, &desync)) return 1;
      }
      at += n;
    }
    if (!o_.quiet) {
      const kestu_room* room = room_.get();
      std::fprintf(out_,
                   "records=%d checkpoints=%d mismatches=%d final_tick=%llu final_hash=%016llx engine=%016llx "
                   "entities=%d awake=%d step_ms_total=%.1f\n",
                   records_, checkpoints_, mismatches_, ull(kestu_room_tick(room)), ull(kestu_room_hash(room)),
                   ull(kestu_room_engine_hash(room)), kestu_room_entity_count(room), kestu_room_awake_count(room),
                   step_ms_);
    }
    // A round trip, a perturbation or a dump asked for at a tick the log
    // never reached did not happen: the replay is no proof of it.
    bool missed = false;
    if (!desync) {
      if (o_.snapshot && !snapshot_done_) missed = Missed("snapshot", o_.snapshot_at, false);
      if (o_.perturb && !perturb_done_) missed = Missed("perturbation", o_.perturb_at, false) || missed;
      // A dump is taken after a record's step, at the tick the step reached.
      if (o_.dump && !dump_done_) missed = Missed("dump", o_.dump_at, true) || missed;
    }
    if (missed) return 1;
    return (o_.verify && mismatches_ > 0) || failed_ ? 1 : 0;
  }

 private:
  // Writes a diagnostic after the program and the log, as every message
  // about the log begins: "kestu_replay: LOG: what is wrong".
  void Say(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
    std::fprintf(err_, "%s: %s: ", KESTU_REPLAY_PROGRAM, path_);
    va_list args;
    va_start(args, format);
    std::vfprintf(err_, format, args);
    va_end(args);
  }

  // Says which ticks the log holds for what was asked at a tick it did not
  // reach, and for what comes after a record's step, the ticks the room is
  // at then. Always true.
  bool Missed(const char* what, uint64_t tick, bool after_step) const {
    const ull first = first_tick_, last = last_tick_;
    if (records_ == 0) {
      Say("%s at tick %llu: the log holds no input records\n", what, ull(tick));
    } else if (!after_step) {
      Say("%s at tick %llu: the log holds ticks %llu to %llu\n", what, ull(tick), first, last);
    } else {
      Say("%s at tick %llu: the log holds ticks %llu to %llu, after which the room is at ticks %llu to %llu\n", what,
          ull(tick), first, last, first + 1, last + 1);
    }
    return true;
  }

  // The header's scene count, the unsigned number the log stores.
  static uint32_t SceneCount(const kestu_roomdef& def) { return uint32_t(def.count); }

  // A scene larger than its entry in the size table is one no room of this
  // system makes: the test server and the client refuse such a count, and
  // its bodies past the room's entities would be built and stepped unseen (a
  // pyramid of 1,920 rows is 1.8 million boxes, gigabytes). Refused before
  // anything is built. A described room does not use the count, and an
  // unknown name is refused when the room is made.
  bool SceneFits(const kestu_roomdef& def) const {
    if (def.text != nullptr && def.text_length != 0) return true;
    const int32_t largest = kestu_scene_largest_count(def.name);
    if (largest < 0 || SceneCount(def) <= uint32_t(largest)) return true;
    const char* counts = std::strcmp(def.name, "pyramid") == 0 ? "rows" : "bodies";
    Say("scene %s of %u %s is larger than a room makes (at most %d)\n", def.name, SceneCount(def), counts,
        int(largest));
    return false;
  }

  // A description chunk and then a save chunk may follow the header. A first
  // chunk that does not read is left to the walk, which reports it.
  void TakeTexts(kestu_roomdef* def, size_t* at) const {
    for (uint8_t wanted : {KESTU_LOG_ROOM_TEXT, KESTU_LOG_SAVE_TEXT}) {
      uint8_t type;
      const uint8_t* payload;
      uint32_t length;
      if (*at >= size_) return;
      const size_t n = kestu_log_read_chunk(bytes_ + *at, size_ - *at, &type, &payload, &length);
      if (n == 0 || type != wanted) continue;
      if (type == KESTU_LOG_ROOM_TEXT) {
        def->text = reinterpret_cast<const char*>(payload);
        def->text_length = length;
      } else {
        def->save = reinterpret_cast<const char*>(payload);
        def->save_length = length;
      }
      *at += n;
    }
  }

  bool StepRecord(const uint8_t* payload, uint32_t length, size_t at) {
    if (kestu_record_read(&record_, payload, length) == 0) {
      Say("malformed record at offset %zu\n", at);
      return false;
    }
    const uint64_t tick = record_.tick;
    if (records_ == 0) first_tick_ = tick;
    last_tick_ = tick;
    if (o_.perturb && o_.perturb_at == tick) Perturb(tick);
    if (o_.snapshot && o_.snapshot_at == tick && !RoundTrip(tick)) return false;
    const int64_t start = kestu_clock_ns();
    const int result = kestu_room_step(room_.get(), &record_);
    const int64_t end = kestu_clock_ns();
    if (result != KESTU_STEP_OK) {
      Say("step failed at tick %llu: %d\n", ull(tick), result);
      return false;
    }
    ++records_;
    step_ms_ += double(end) / 1e6 - double(start) / 1e6;
    const uint64_t now = kestu_room_tick(room_.get());
    if (o_.hash_every > 0 && now % uint64_t(o_.hash_every) == 0) {
      std::fprintf(out_, "%llu %016llx %016llx\n", ull(now), ull(kestu_room_hash(room_.get())),
                   ull(kestu_room_engine_hash(room_.get())));
    }
    if (o_.dump && o_.dump_at == now) Dump(now);
    return true;
  }

  void Perturb(uint64_t tick) {
    kestu_entity_info first;
    perturb_done_ = true;
    if (kestu_room_entities(room_.get(), &first, 1) < 1) {
      Say("perturbation at tick %llu: the room has no entity\n", ull(tick));
      failed_ = true;
      return;
    }
    kestu_room_perturb(room_.get(), first.id, kPerturbation);
    if (!o_.quiet) std::fprintf(out_, "perturbed entity %08x at tick %llu\n", first.id, ull(tick));
  }

  // Goes on with a room restored from the room's own snapshot.
  bool RoundTrip(uint64_t tick) {
    const int64_t size = kestu_room_snapshot(room_.get(), nullptr, 0);
    std::vector<uint8_t> image(size > 0 ? size_t(size) : 0);
    RoomPtr restored;
    if (size > 0 && kestu_room_snapshot(room_.get(), image.data(), image.size()) == size) {
      restored.reset(kestu_room_restore(image.data(), image.size(), o_.workers));
    }
    if (restored == nullptr) {
      Say("snapshot/restore failed at tick %llu\n", ull(tick));
      return false;
    }
    const bool equal = kestu_room_hash(restored.get()) == kestu_room_hash(room_.get());
    if (!equal) ++mismatches_;
    if (!o_.quiet) {
      std::fprintf(out_, "snapshot at tick %llu: %d bytes, restored hash %s\n", ull(tick), int(size),
                   equal ? "equal" : "DIFFERENT");
    }
    room_ = std::move(restored);
    snapshot_done_ = true;
    return true;
  }

  // The dump is gathered whole and goes out in one write, to a file emptied
  // first or to whatever the user named (a pipe, /dev/stdout).
  void Dump(uint64_t tick) {
    dump_done_ = true;
    if (entities_.empty()) entities_.resize(kDumpEntities);
    const kestu_room* room = room_.get();
    const int count = kestu_room_entities(room, entities_.data(), kDumpEntities);
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line, "tick=%llu hash=%016llx engine=%016llx entities=%d\n", ull(tick),
                  ull(kestu_room_hash(room)), ull(kestu_room_engine_hash(room)), count);
    text += line;
    text += "# id kind owner px py qc qs vx vy w awake (floats as hex bits)\n";
    for (int i = 0; i < count; ++i) {
      const kestu_entity_info& e = entities_[size_t(i)];
      std::snprintf(line, sizeof line, "%08x %u %u %08x %08x %08x %08x %08x %08x %08x %d\n", e.id, unsigned(e.kind),
                    e.tag, Bits(e.position.x), Bits(e.position.y), Bits(e.rotation.c), Bits(e.rotation.s),
                    Bits(e.velocity.x), Bits(e.velocity.y), Bits(e.angular_velocity), int(e.awake));
      text += line;
    }
    int why = 0;
    if (!WriteDump(text, &why)) {
      kestu_file_say_unwritable(err_, KESTU_REPLAY_PROGRAM, o_.dump_path, why);
      failed_ = true;
    }
  }

  // Writes the dump to its file, emptied first; false with the error number
  // when it cannot be opened or not all of the dump reached it.
  bool WriteDump(const std::string& text, int* why) const {
    plat_append_options options;
    options.empty_first = true;
    plat_append_file file;
    const plat_append_outcome opened = plat_append_open(&file, o_.dump_path, options);
    if (opened.result != PLAT_APPEND_OK) {
      *why = opened.error_number;
      return false;
    }
    if (plat_append_write(&file, text.data(), text.size()) && plat_append_close(&file)) return true;
    *why = errno;
    return false;
  }

  bool Checkpoint(const uint8_t* payload, uint32_t length, bool* desync) {
    uint64_t tick, hash;
    if (kestu_log_read_hash(payload, length, &tick, &hash) == 0) {
      Say("malformed hash chunk\n");
      return false;
    }
    ++checkpoints_;
    const uint64_t now = kestu_room_tick(room_.get());
    if (tick != now) {
      Say("checkpoint for tick %llu but room is at %llu\n", ull(tick), ull(now));
      return false;
    }
    const uint64_t ours = kestu_room_hash(room_.get());
    if (ours == hash) return true;
    ++mismatches_;
    if (o_.verify) {
      std::fprintf(out_, "DESYNC at tick %llu: hash %016llx, log says %016llx\n", ull(tick), ull(ours), ull(hash));
      *desync = true;
    }
    return true;
  }

  const char* path_;
  const uint8_t* bytes_;
  size_t size_;
  const kestu_replay_options& o_;
  FILE* out_;
  FILE* err_;
  RoomPtr room_;
  kestu_record record_;
  std::vector<kestu_entity_info> entities_;
  int records_ = 0, checkpoints_ = 0, mismatches_ = 0;
  bool failed_ = false;  // a dump not written, a perturbation with nothing to nudge
  bool snapshot_done_ = false, perturb_done_ = false, dump_done_ = false;
  uint64_t first_tick_ = 0, last_tick_ = 0;  // of the records stepped
  double step_ms_ = 0.0;
};

}  // namespace

int kestu_replay_log(const char* path, const uint8_t* bytes, size_t size, const kestu_replay_options* options,
                     FILE* out, FILE* err) {
  // The record is large; the replay lives on the heap.
  auto replay = std::make_unique<Replay>(path, bytes, size, *options, out, err);
  return replay->Run();
}
