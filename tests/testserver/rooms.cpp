// The test game server's rooms: made from a test scene or a description on
// the project's own room core, stepped 60 times per second of the caller's
// clock (on worker threads when asked), each tick's record kept for NACK and
// sent to every session as RECORDS, HASH every hash interval, and snapshots
// sent in chunks until they are acknowledged.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "game/formats/roomdesc_read.h"
#include "game/room/room.h"
#include "platform/platform.h"
#include "tests/testserver/server_internal.h"

namespace testserver {

namespace {
void store_and_send_records(Server* s, RoomState* r);

// Steps the room and keeps how long the step took.
void step_room(RoomState* r) {
  uint64_t from = plat_ticks();
  r->step_result = kestu_room_step(r->room, &r->record);
  r->step_ns = int64_t(double(plat_ticks() - from) * 1e9 / plat_tick_frequency());
}
}  // namespace

// Steps a tick of every room on its threads; the caller waits for all.
class StepPool {
 public:
  ~StepPool() {
    stop_.store(true);
    for (size_t i = 0; i < threads_.size(); ++i) plat_semaphore_signal(&go_);
    for (plat_thread& t : threads_) plat_thread_join(&t);
    if (ready_) {
      plat_semaphore_destroy(&go_);
      plat_semaphore_destroy(&done_);
    }
  }

  bool start(int count) {
    if (!plat_semaphore_init(&go_, 0)) return false;
    if (!plat_semaphore_init(&done_, 0)) {
      plat_semaphore_destroy(&go_);
      return false;
    }
    ready_ = true;
    threads_.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back();
      if (!plat_thread_start(&threads_.back(), &StepPool::Main, this)) {
        threads_.pop_back();
        return false;
      }
    }
    return true;
  }

  // With a server, each room's record also goes out from its step thread.
  void run(std::vector<RoomState*>* work, Server* send_for) {
    work_ = work;
    send_for_ = send_for;
    next_.store(0);
    for (size_t i = 0; i < threads_.size(); ++i) plat_semaphore_signal(&go_);
    for (size_t i = 0; i < threads_.size(); ++i) plat_semaphore_wait(&done_);
  }

 private:
  static void Main(void* self) {
    auto* pool = static_cast<StepPool*>(self);
    plat_thread_set_name("ts_step");
    for (;;) {
      plat_semaphore_wait(&pool->go_);
      if (pool->stop_.load()) return;
      for (;;) {
        size_t i = pool->next_.fetch_add(1);
        if (i >= pool->work_->size()) break;
        RoomState* r = (*pool->work_)[i];
        step_room(r);
        if (pool->send_for_ != nullptr && r->step_result == 0) store_and_send_records(pool->send_for_, r);
      }
      plat_semaphore_signal(&pool->done_);
    }
  }

  std::vector<plat_thread> threads_;
  plat_semaphore go_{}, done_{};
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> next_{0};
  std::vector<RoomState*>* work_ = nullptr;
  Server* send_for_ = nullptr;
};

void StepPoolDeleter::operator()(StepPool* pool) const { delete pool; }

namespace {

void build_record(RoomState* r) {
  kestu_record& rec = r->record;
  uint64_t t = room_tick(r);
  rec.tick = t;
  rec.input_count = 0;
  rec.event_count = 0;
  for (Session* x : r->members) {
    const Session::HeldInput& held = x->inputs[t % kInputAhead];
    if (!x->joined || !held.set || held.tick != t || rec.input_count == KESTU_MAX_INPUTS) continue;
    rec.inputs[rec.input_count++] = kestu_input{x->player, held.input.buttons, held.input.stick_x, held.input.stick_y};
  }
  size_t taken = std::min<size_t>(r->pending_events.size(), KESTU_MAX_EVENTS);
  for (size_t i = 0; i < taken; ++i) rec.events[rec.event_count++] = r->pending_events[i];
  r->pending_events.erase(r->pending_events.begin(), r->pending_events.begin() + long(taken));
  kestu_record_normalize(&rec);
  r->metrics.inputs_applied += rec.input_count;
}

bool drop_records(Server* s) {
  return s->config.drop_records_permille > 0 && int(s->random() % 1000) < s->config.drop_records_permille;
}

// Keeps the tick's record for NACK and sends it to every member. Touches the
// room's own state and its members' secure slots only, so step threads may run
// it for their rooms side by side.
void store_and_send_records(Server* s, RoomState* r) {
  const kestu_record& rec = r->record;
  RoomState::Stored& stored = r->history[rec.tick % kHistory];
  stored.bytes.resize(KESTU_RECORD_MAX_BYTES);
  stored.bytes.resize(kestu_record_write(&rec, stored.bytes.data(), stored.bytes.size()));
  stored.tick = rec.tick;
  stored.valid = true;

  PackWriter pack(kPayloadMax);
  pack.add(rec);
  for (Session* x : r->members) {
    if (x->records_from <= rec.tick && !drop_records(s)) send(s, x, kRecords, pack.bytes());
  }
  flush_sends(s);
  r->records_sent = true;
}

// How long the room took and how late it ran, for the metrics.
void measure_step(Server* s, RoomState* r) {
  RoomMetrics& m = r->metrics;
  double ms = double(r->step_ns) / 1e6;
  m.steps += 1;
  m.step_ms_sum += ms;
  m.step_ms_max = std::max(m.step_ms_max, ms);
  kestu_hist_add(&m.step_hist, ms * 1000.0);
  // The server's tick k falls due (k + 1) / 60 s after the start.
  double late = double(s->now - s->start_ms) - double(s->ticks + 1) * 1000.0 / 60.0;
  m.late_ms_max = std::max(m.late_ms_max, late);
  if (late > 1000.0 / 60.0) m.late_ticks += 1;
}

void after_step(Server* s, RoomState* r) {
  if (r->step_result != 0) {
    log_line(s, "STEP failed room=%u result=%d", r->id, r->step_result);
    s->failed = true;
    return;
  }
  measure_step(s, r);
  if (!r->records_sent) store_and_send_records(s, r);
  uint64_t tick = room_tick(r);
  int interval = s->config.hash_interval;
  if (interval == 0 || tick % uint64_t(interval) != 0) {
    log_tick(s, r, nullptr);
    return;
  }
  uint64_t h = kestu_room_hash(r->room);
  log_tick(s, r, &h);
  r->hashes[(tick / uint64_t(interval)) % kHashHistory] = RoomState::OwnHash{tick, h, true};
  // Members can end while being sent to (never here), so walk a copy.
  std::vector<Session*> members = r->members;
  for (Session* x : members) send(s, x, kHash, hash(tick, hash_for(s, x, tick, h)));
}

void step_all(Server* s) {
  // What the sessions were sent before this tick goes before its records.
  flush_sends(s);
  std::vector<RoomState*> work;
  for (auto& r : s->rooms) {
    build_record(r.get());
    r->records_sent = false;
    work.push_back(r.get());
  }
  if (s->pool) {
    // Dropping records draws from the server's one generator: then the main thread sends.
    s->pool->run(&work, s->config.drop_records_permille > 0 ? nullptr : s);
  } else {
    for (RoomState* r : work) step_room(r);
  }
  for (RoomState* r : work) after_step(s, r);
  flush_sends(s);
  s->counters.ticks += 1;
}

void send_chunks(Server* s, Session* x, uint32_t from, uint32_t until) {
  const Bytes& b = *x->snapshot;
  for (uint32_t i = from; i < until; ++i) {
    size_t offset = size_t(i) * kChunk;
    size_t length = std::min(kChunk, b.size() - offset);
    send(s, x, kSnapshot, snapshot(x->snapshot_id, uint32_t(b.size()), i, x->chunks, b.data() + offset, length));
  }
  x->snapshot_sent_ms = s->now;
}

// Sends what the window allows beyond what was sent.
void send_window(Server* s, Session* x) {
  uint32_t until = std::min(x->chunks, x->acked + kSnapshotWindow);
  if (x->sent >= until) return;
  send_chunks(s, x, x->sent, until);
  x->sent = until;
}

// ": line N: the reader's message" for a description that does not read; an
// empty text when it reads (and the room failed for another reason).
std::string why_not(const std::string& description) {
  auto desc = std::make_unique<kestu_roomdesc>();
  int32_t line = 0;
  char message[128] = "";
  if (kestu_roomdesc_parse(desc.get(), description.data(), description.size(), &line, message, sizeof message) != 0) {
    return "";
  }
  return ": line " + std::to_string(line) + ": " + message;
}

}  // namespace

uint64_t room_tick(const RoomState* r) { return kestu_room_tick(r->room); }

bool make_rooms(Server* s, std::string* error) {
  const Config& c = s->config;
  for (int i = 1; i <= c.rooms; ++i) {
    auto r = std::make_unique<RoomState>();
    r->id = uint32_t(i);
    r->label = "room" + std::to_string(i);
    const bool described = i == 1 && !c.description.empty();
    r->description = described ? &c.description : nullptr;
    r->name = described ? r->label : c.scene.substr(0, 15);
    r->scene_count = described ? 0 : uint32_t(c.scene_count);
    r->seed = c.seed + uint64_t(i - 1);
    r->box_limit = 600;
    // Without "--players" a description brings its own limit: a room made
    // with 0 takes it.
    r->player_limit = c.players > 0 ? uint32_t(c.players) : described ? 0 : kScenePlayerLimit;
    kestu_roomdef def{};
    r->name.copy(def.name, 15);
    def.count = int32_t(r->scene_count);
    def.seed = r->seed;
    def.box_limit = int32_t(r->box_limit);
    def.player_limit = int32_t(r->player_limit);
    if (described) {
      def.text = c.description.data();
      def.text_length = uint32_t(c.description.size());
    }
    r->room = kestu_room_create(&def, c.workers < 1 ? 1 : c.workers);
    if (r->room == nullptr) {
      *error = "room " + std::to_string(i) + " cannot be made from " +
               (described ? "the description" + why_not(c.description) : "the scene \"" + c.scene + "\"");
      return false;
    }
    r->player_limit = uint32_t(std::max(0, kestu_room_def(r->room)->player_limit));
    // A session beyond the room's limit would be welcomed into a room that
    // skips its join: a player without a character and without a word.
    r->session_limit = std::min(r->player_limit, uint32_t(KESTU_ROOM_PLAYERS));
    s->rooms.push_back(std::move(r));
  }
  if (c.step_threads > 0) {
    s->pool.reset(new StepPool());
    if (!s->pool->start(c.step_threads)) {
      *error = "the step threads cannot start";
      return false;
    }
  }
  return true;
}

void free_rooms(Server* s) {
  s->pool.reset();
  s->snapshots_in_flight.clear();
  s->sessions.clear();
  for (auto& r : s->rooms) kestu_room_destroy(r->room);
  s->rooms.clear();
}

void step_due(Server* s) {
  uint64_t due = uint64_t(s->now - s->start_ms) * 60 / 1000;
  for (int n = 0; s->ticks < due && n < kMaxTicksPerUpdate; ++n) {
    step_all(s);
    s->ticks += 1;
  }
  // Far behind the clock (a stalled machine): the rooms fall behind instead
  // of racing to catch up.
  if (due > s->ticks + 60) s->ticks = due;
}

void start_snapshot(Server* s, Session* x) {
  RoomState* r = x->room;
  uint64_t tick = room_tick(r);
  if (r->snapshot == nullptr || r->snapshot_tick != tick) {
    int64_t size = kestu_room_snapshot(r->room, nullptr, 0);
    auto bytes = std::make_shared<Bytes>(size_t(size > 0 ? size : 0));
    if (size <= 0 || kestu_room_snapshot(r->room, bytes->data(), bytes->size()) != size ||
        uint64_t(size) > uint64_t(8192) * kChunk) {
      log_line(s, "SNAPSHOT failed room=%u", r->id);
      s->failed = true;
      return;
    }
    r->snapshot = bytes;
    r->snapshot_tick = tick;
  }
  x->snapshot = r->snapshot;
  x->snapshot_id = tick;
  x->chunks = uint32_t((x->snapshot->size() + kChunk - 1) / kChunk);
  x->acked = 0;
  x->sent = 0;
  x->resend_wait_ms = kSnapshotResendMs;
  if (x->in_flight_at == kNotInFlight) {
    x->in_flight_at = s->snapshots_in_flight.size();
    s->snapshots_in_flight.push_back(x);
  }
  s->counters.snapshots_sent += 1;
  r->metrics.snapshots += 1;
  r->metrics.snapshot_bytes += x->snapshot->size();
  send_window(s, x);
}

void snapshot_acked(Server* s, Session* x, uint32_t leading) {
  // A late acknowledgement of fewer chunks takes nothing back.
  if (leading <= x->acked) return;
  x->acked = leading;
  if (x->acked >= x->chunks) {
    forget_snapshot(s, x);
    return;
  }
  x->resend_wait_ms = kSnapshotResendMs;
  send_window(s, x);
}

void forget_snapshot(Server* s, Session* x) {
  x->snapshot = nullptr;
  if (x->in_flight_at == kNotInFlight) return;
  auto& in_flight = s->snapshots_in_flight;
  Session* last = in_flight.back();
  in_flight[x->in_flight_at] = last;
  last->in_flight_at = x->in_flight_at;
  in_flight.pop_back();
  x->in_flight_at = kNotInFlight;
}

void resend_snapshots(Server* s) {
  // Sending ends no session, so the list holds still while it is walked.
  for (Session* x : s->snapshots_in_flight) {
    if (s->now - x->snapshot_sent_ms < x->resend_wait_ms) continue;
    uint32_t until = std::min(x->chunks, x->acked + kSnapshotWindow);
    send_chunks(s, x, x->acked, until);
    x->sent = std::max(x->sent, until);
    x->resend_wait_ms = std::min(2 * x->resend_wait_ms, kSnapshotResendMaxMs);
  }
}

void resend_records(Server* s, Session* x, uint64_t first, uint64_t last) {
  RoomState* r = x->room;
  uint64_t now_tick = room_tick(r);
  last = std::min(last, first + 127);
  static thread_local kestu_record rec;
  PackWriter pack(kPayloadMax);
  for (uint64_t t = first; t <= last && t < now_tick; ++t) {
    const RoomState::Stored& stored = r->history[t % kHistory];
    if (!stored.valid || stored.tick != t || kestu_record_read(&rec, stored.bytes.data(), stored.bytes.size()) == 0) {
      continue;
    }
    if (!pack.add(rec)) {
      send(s, x, kRecords, pack.bytes());
      pack = PackWriter(kPayloadMax);
      pack.add(rec);
    }
  }
  if (pack.count() > 0) send(s, x, kRecords, pack.bytes());
}

bool own_hash(const Server* s, const RoomState* r, uint64_t tick, uint64_t* h) {
  int interval = s->config.hash_interval;
  if (interval == 0) return false;
  const RoomState::OwnHash& own = r->hashes[(tick / uint64_t(interval)) % kHashHistory];
  if (!own.valid || own.tick != tick) return false;
  *h = own.hash;
  return true;
}

}  // namespace testserver
