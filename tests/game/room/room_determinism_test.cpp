// The room determinism harness. Each harness room is driven 600 ticks by
// seeded random buttons, sticks and events of every kind for up to eight
// players; the records of a first run (1 worker, 4 lanes) are replayed under
// 1, 2, 4 and 8 workers and both contact solver widths, and the room and
// engine hashes must equal the first run's after every tick, also after a
// snapshot taken at tick 300 is restored under another worker count. The
// first run's hashes are also pinned (tests/pinned_hashes.h).
// Hashes are compared, not snapshot bytes: one engine word of the image
// depends on the worker count.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/game/room/fixture_rooms.h"
#include "tests/game/room/room_fixture.h"
#include "tests/pinned_hashes.h"

namespace {

using namespace room_fixture;

constexpr int kTicks = 600;
constexpr uint64_t kSnapshotTick = 300;
constexpr uint32_t kPlayers[8] = {3, 7, 11, 19, 23, 42, 77, 1000};

struct HarnessRoom {
  const char* name;
  const char* scene;  // a test scene, or null for a description
  int count;
  const char* text;
};

const HarnessRoom kRooms[] = {
    {"pile", "pile", 100, nullptr},
    {"pyramid", "pyramid", 10, nullptr},
    {"mixed", "mixed", 30, nullptr},
    {"tumbler", "tumbler", 100, nullptr},
    {"playground", nullptr, 0, fixture_rooms::kPlayground},
    {"machines", nullptr, 0, fixture_rooms::kMachines},
    {"caverns", nullptr, 0, fixture_rooms::kCaverns},
};

// Names the room in test listings instead of dumping its bytes.
void PrintTo(const HarnessRoom& h, std::ostream* os) { *os << h.name; }

kestu_room* CreateRoom(const HarnessRoom& h, int workers) {
  kestu_roomdef def{};
  def.seed = 0x5eed;
  if (h.scene != nullptr) {
    def = SceneDef(h.scene, h.count, 0x5eed, 400, 8);
  } else {
    def.text = h.text;
    def.text_length = uint32_t(std::string(h.text).size());
  }
  return kestu_room_create(&def, workers);
}

// splitmix64: the same draws on every machine and standard library.
struct Draws {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float Unit() { return float(Next() >> 40) * (1.0f / 16777216.0f); }
  float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
  bool Chance(float p) { return Unit() < p; }
  int Below(int n) { return int(Next() % uint64_t(n)); }
};

// What the script has made happen; each must occur for the run to test it.
struct Coverage {
  int darts = 0, shots = 0, strikes = 0, pickups = 0, throws = 0, door_requests = 0, out_of_bounds = 0;
};

// Writes the records of one run from the room's state as it goes. Every draw
// is a statement of its own: compilers order a call's arguments differently.
class Script {
 public:
  explicit Script(const HarnessRoom& h)
      : draws_{0xC0FFEEull ^ uint64_t(h.count) ^ uint64_t(std::string(h.name).size())} {
    for (auto& b : held_) b = 0;
    scene_ = h.scene != nullptr;
  }

  kestu_record Next(const kestu_room* room) {
    Tick t(kestu_room_tick(room));
    uint64_t tick = kestu_room_tick(room);
    Events(room, tick, t);
    for (int i = 0; i < 8; ++i) {
      if (draws_.Chance(0.1f)) continue;  // no input from this player this tick
      Buttons(i);
      t.Input(kPlayers[i], held_[i], stick_[i][0], stick_[i][1]);
    }
    kestu_record_normalize(&t.record);
    return t.record;
  }

 private:
  void Events(const kestu_room* room, uint64_t tick, Tick& t) {
    for (int i = 0; i < 8; ++i) {
      if (tick == uint64_t(i < 4 ? 0 : (i - 3) * 15)) t.Join(kPlayers[i]);
    }
    if (tick == 200) t.Leave(42);
    if (tick == 230) t.Join(42, Position().x, 6.0f);
    if (tick % 50 == 25) {
      int mode = draws_.Below(4);
      uint32_t guard = draws_.Chance(0.5f) ? 0x100 : 0;
      uint32_t player = kPlayers[draws_.Below(8)];
      float grip = draws_.Range(0.5f, 2.0f);
      float extra = draws_.Range(0.0f, 3.0f);
      t.Equipment(player, uint32_t(mode) | guard, grip, extra);
    }
    if (draws_.Chance(0.03f)) {
      kpVec2 p = Position();
      float w = draws_.Chance(0.5f) ? 0.0f : draws_.Range(0.1f, 0.8f);
      float h = draws_.Range(0.1f, 0.8f);
      float angle = draws_.Range(-3.0f, 3.0f);
      t.SpawnBox(p.x, p.y + 4.0f, w, h, angle);
    }
    if (!scene_ && draws_.Chance(0.01f)) t.SpawnBox(100.0f, 5.0f, 0.3f, 0.3f);
    if (draws_.Chance(0.03f)) {
      kestu_entity_id id = AnyEntity(room, KESTU_ENTITY_BOX);
      if (id != 0) t.RemoveBox(id);
    }
    if (draws_.Chance(0.04f)) {
      kestu_entity_id id = AnyEntity(room, 0);
      float scale = draws_.Chance(0.05f) ? 1000.0f : 20.0f;
      if (id != 0) {
        float x = draws_.Range(-scale, scale);
        float y = draws_.Range(-scale * 0.5f, scale);
        t.Impulse(id, x, y);
      }
    }
    if (draws_.Chance(0.01f)) {
      kestu_event& e = t.Event(6);
      e.value[0] = kPlayers[draws_.Below(8)];
      for (int k = 2; k < 9; ++k) e.value[k] = Bits(draws_.Chance(0.1f) ? NAN : draws_.Range(0.2f, 4.0f));
    }
    if (draws_.Chance(0.015f)) {
      kpVec2 p = Position();
      t.SpawnItem(uint32_t(draws_.Below(8)), p.x, p.y + 2.0f);
    }
    if (draws_.Chance(0.01f)) {
      bool home = draws_.Chance(0.5f);
      kpVec2 p = Position();
      t.Respawn(kPlayers[draws_.Below(8)], home ? 0.0f : p.x, home ? 0.0f : p.y + 1.0f);
    }
    if (draws_.Chance(0.005f)) t.Event(uint8_t(draws_.Chance(0.5f) ? 0 : 10)).value[0] = kPlayers[0];
  }

  void Buttons(int i) {
    static constexpr struct {
      uint8_t bit;
      float flip;
    } kFlips[] = {{KESTU_BUTTON_LEFT, 0.08f},  {KESTU_BUTTON_RIGHT, 0.08f},
                  {KESTU_BUTTON_JUMP, 0.08f},  {KESTU_BUTTON_USE, 0.12f},
                  {KESTU_BUTTON_ATTACK, 0.1f}, {KESTU_BUTTON_GUARD, 0.05f},
                  {KESTU_BUTTON_SPAWN, 0.04f}, {0x40, 0.02f}};
    for (const auto& f : kFlips) {
      if (draws_.Chance(f.flip)) held_[i] ^= f.bit;
    }
    if (draws_.Chance(0.1f)) {
      stick_[i][0] = int8_t(draws_.Below(255) - 127);
      stick_[i][1] = int8_t(draws_.Below(255) - 127);
    }
  }

  kpVec2 Position() { return {draws_.Range(-14.0f, 14.0f), draws_.Range(0.5f, 6.0f)}; }

  // A random live entity (of a kind, or any for 0), or 0.
  kestu_entity_id AnyEntity(const kestu_room* room, uint8_t kind) {
    int n = kestu_room_entities(room, infos_.data(), int(infos_.size()));
    std::vector<kestu_entity_id> ids;
    for (int i = 0; i < n; ++i) {
      if (kind == 0 || infos_[i].kind == kind) ids.push_back(infos_[i].id);
    }
    return ids.empty() ? 0 : ids[size_t(draws_.Below(int(ids.size())))];
  }

  Draws draws_;
  bool scene_;
  uint8_t held_[8];
  int8_t stick_[8][2] = {};
  std::vector<kestu_entity_info> infos_ = std::vector<kestu_entity_info>(KESTU_ROOM_SLOTS);
};

struct Hashes {
  uint64_t room, engine;
  bool operator==(const Hashes&) const = default;
};

// Watches one step for the behaviours the harness must cover.
class Watcher {
 public:
  void Before(const kestu_room* room) {
    n_ = kestu_room_entities(room, before_.data(), int(before_.size()));
    impacts_ = kestu_room_impact_total(room);
    for (int i = 0; i < 8; ++i) {
      kestu_character ch;
      carried_[i] = kestu_room_player_character(room, kPlayers[i], &ch) ? ch.carried : 0;
    }
  }

  void After(const kestu_room* room, const kestu_record& record, Coverage* c) {
    const kestu_roomdesc* desc = kestu_room_desc(room);
    kestu_door_request requests[8];
    c->door_requests += kestu_room_door_requests(room, requests, 8);
    uint64_t fresh = kestu_room_impact_total(room) - impacts_;
    kestu_impact impacts[KESTU_ROOM_IMPACTS];
    int n = kestu_room_impacts(room, impacts, KESTU_ROOM_IMPACTS);
    for (int i = n - int(fresh); i < n; ++i) {
      c->shots += impacts[i].kind == KESTU_IMPACT_SHOT;
      c->strikes += impacts[i].kind == KESTU_IMPACT_STRIKE;
    }
    for (int i = 0; i < 8; ++i) {
      kestu_character ch;
      if (!kestu_room_player_character(room, kPlayers[i], &ch)) continue;
      c->pickups += carried_[i] == 0 && ch.carried != 0;
      c->throws += carried_[i] != 0 && ch.carried == 0 && ch.throw_pause == 20;
    }
    int m = kestu_room_entities(room, after_.data(), int(after_.size()));
    for (int i = 0; i < m; ++i) {
      bool known = false;
      for (int j = 0; j < n_ && !known; ++j) known = before_[j].id == after_[i].id;
      c->darts += !known && after_[i].kind == KESTU_ENTITY_DART;
    }
    // A box or dart that vanished near or past the bounds, unasked for by an event.
    if (desc == nullptr) return;
    for (int j = 0; j < n_; ++j) {
      const kestu_entity_info& e = before_[j];
      if (e.kind != KESTU_ENTITY_BOX && e.kind != KESTU_ENTITY_DART) continue;
      if (kestu_room_entity_valid(room, e.id) || Removed(record, e.id)) continue;
      kpVec2 p = {e.position.x + e.velocity.x / 60.0f, e.position.y + e.velocity.y / 60.0f};
      const float* b = desc->bounds;
      c->out_of_bounds += p.x < b[0] + 1.0f || p.x > b[2] - 1.0f || p.y < b[1] + 1.0f || p.y > b[3] - 1.0f;
    }
  }

 private:
  static bool Removed(const kestu_record& record, kestu_entity_id id) {
    for (int i = 0; i < record.event_count; ++i) {
      if (record.events[i].kind == 4 && record.events[i].value[1] == id) return true;
    }
    return false;
  }

  std::vector<kestu_entity_info> before_ = std::vector<kestu_entity_info>(KESTU_ROOM_SLOTS);
  std::vector<kestu_entity_info> after_ = std::vector<kestu_entity_info>(KESTU_ROOM_SLOTS);
  int n_ = 0;
  uint64_t impacts_ = 0;
  kestu_entity_id carried_[8] = {};
};

struct Baseline {
  std::vector<kestu_record> records;
  std::vector<Hashes> hashes;  // after each tick
  Coverage coverage;
};

Baseline RunFirst(const HarnessRoom& h) {
  kpSetSIMDWidth(4);
  Baseline base;
  Room room(CreateRoom(h, 1));
  EXPECT_TRUE(room);
  if (!room) return base;
  Script script(h);
  Watcher watcher;
  for (int i = 0; i < kTicks; ++i) {
    base.records.push_back(script.Next(room.get()));
    watcher.Before(room.get());
    EXPECT_EQ(kestu_room_step(room.get(), &base.records.back()), 0);
    watcher.After(room.get(), base.records.back(), &base.coverage);
    base.hashes.push_back({kestu_room_hash(room.get()), kestu_room_engine_hash(room.get())});
  }
  return base;
}

// Replays the records; from the snapshot tick on, a room restored under
// restore_workers goes on in place of the original when restore_workers > 0.
void Replay(const HarnessRoom& h, const Baseline& base, int workers, int restore_workers) {
  Room room(CreateRoom(h, workers));
  ASSERT_TRUE(room);
  for (int i = 0; i < kTicks; ++i) {
    if (restore_workers > 0 && uint64_t(i) == kSnapshotTick) {
      std::string bytes = Snapshot(room.get());
      Room restored(kestu_room_restore(bytes.data(), bytes.size(), restore_workers));
      ASSERT_TRUE(restored) << h.name;
      ASSERT_EQ(kestu_room_hash(restored.get()), kestu_room_hash(room.get()));
      room = std::move(restored);
    }
    ASSERT_EQ(kestu_room_step(room.get(), &base.records[size_t(i)]), 0);
    Hashes now = {kestu_room_hash(room.get()), kestu_room_engine_hash(room.get())};
    ASSERT_EQ(now, base.hashes[size_t(i)]) << h.name << " tick " << i << " workers " << workers << " lanes "
                                           << kpGetSIMDWidth() << " restored under " << restore_workers;
  }
}

class RoomDeterminism : public ::testing::TestWithParam<HarnessRoom> {
 protected:
  void TearDown() override { kpSetSIMDWidth(0); }
};

TEST_P(RoomDeterminism, HashesAgreeForEveryWorkerCountLaneWidthAndRestore) {
  const HarnessRoom& h = GetParam();
  Baseline base = RunFirst(h);
  ASSERT_EQ(base.hashes.size(), size_t(kTicks));

  const Coverage& c = base.coverage;
  EXPECT_GT(c.darts, 0) << h.name;
  EXPECT_GT(c.shots, 0) << h.name;
  EXPECT_GT(c.strikes, 0) << h.name;
  // Use (doors, pick-ups, throws) needs a description, and so do bounds.
  if (h.scene == nullptr) {
    EXPECT_GT(c.pickups, 0) << h.name;
    EXPECT_GT(c.throws, 0) << h.name;
    EXPECT_GT(c.door_requests, 0) << h.name;
    EXPECT_GT(c.out_of_bounds, 0) << h.name;
  }
  uint64_t room_steps = pinned_hashes::kStepsHashBasis;
  uint64_t engine_steps = pinned_hashes::kStepsHashBasis;
  for (const Hashes& hashes : base.hashes) {
    room_steps = pinned_hashes::FoldStepHash(room_steps, hashes.room);
    engine_steps = pinned_hashes::FoldStepHash(engine_steps, hashes.engine);
  }
  std::string size = h.scene != nullptr ? " " + std::to_string(h.count) : "";
  std::string pin = std::string("room ") + h.name + size + ", " + std::to_string(kTicks) + " ticks";
  EXPECT_TRUE(pinned_hashes::MatchesPin(pin, base.hashes.back().room, room_steps));
  EXPECT_TRUE(pinned_hashes::MatchesPin(pin + ", engine", base.hashes.back().engine, engine_steps));

  std::vector<int> widths = {4};
  if (kpIsAVX2Available()) widths.push_back(8);
  for (int width : widths) {
    for (int workers : {1, 2, 4, 8}) {
      if (width == 4 && workers == 1) continue;
      kpSetSIMDWidth(width);
      Replay(h, base, workers, 0);
    }
  }
  // Snapshots restored under another worker count, and across lane widths.
  kpSetSIMDWidth(4);
  Replay(h, base, 1, 4);
  Replay(h, base, 8, 1);
  if (kpIsAVX2Available()) {
    kpSetSIMDWidth(8);
    Replay(h, base, 2, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Rooms, RoomDeterminism, ::testing::ValuesIn(kRooms),
                         [](const ::testing::TestParamInfo<HarnessRoom>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
