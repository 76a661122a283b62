// Room snapshots: the size, writing, a restore that continues like the
// original, and refusal of every damaged or inconsistent image without a
// leak.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/room/room_internal.h"
#include "tests/game/room/fixture_rooms.h"
#include "tests/game/room/room_fixture.h"

namespace {

using namespace room_fixture;

// Reads and writes go through memcpy in host byte order, so fields at any offset can be read
// without alignment concerns.
uint32_t GetU32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void PutU32(std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
uint16_t GetU16(const std::string& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
void PutU16(std::string& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Where the parts of a snapshot start.
struct Layout {
  // Offsets follow from the image itself: a 52-byte header whose u32 at 52 is the text length, the
  // text from 56, 36 bytes of counters, a u16 live count and 21-byte live records, a u16 free
  // count and 4-byte free entries, 128 player places of 86 bytes, a u16 mechanism count and
  // 12-byte mechanism entries, then a u32 world length and the world image.
  size_t text, counters, live_count, live, free_count, free, players, mech_count, mechs, world_length, world;
  uint32_t text_length, live_n, free_n, mech_n;

  explicit Layout(const std::string& b) {
    text_length = GetU32(b, 52);
    text = 56;
    counters = text + text_length;
    live_count = counters + 36;
    live_n = GetU16(b, live_count);
    live = live_count + 2;
    // For a scene image (text length 0) with 10 live slots: counters at 56, live_count at 92, live
    // at 94, free_count at 94 + 210 = 304.
    free_count = live + size_t{21} * live_n;
    free_n = GetU16(b, free_count);
    free = free_count + 2;
    players = free + size_t{4} * free_n;
    // The player block is always 128 × 86 = 11008 bytes, however many players have joined.
    mech_count = players + size_t{128} * 86;
    mech_n = GetU16(b, mech_count);
    mechs = mech_count + 2;
    world_length = mechs + size_t{12} * mech_n;
    world = world_length + 4;
  }
  size_t Player(int place) const { return players + 86 * size_t(place); }
  size_t Live(int i) const { return live + 21 * size_t(i); }
};

// Only whether a room came back matters; it is destroyed at once so that many refusals do not pile
// up rooms.
bool Restores(const std::string& bytes, int workers = 1) {
  kestu_room* room = kestu_room_restore(bytes.data(), bytes.size(), workers);
  kestu_room_destroy(room);
  return room != nullptr;
}

// A playground room with three players, one of them carrying a box, after a few ticks.
Room BusyPlayground() {
  // Three players are spread over the playground and a box of zero size is spawned; 30 idle ticks
  // let them settle before player 1 presses use (the restore test below expects player 1 to be
  // carrying something) and player 2 attacks with the stick at (60, 60).
  Room room = DescRoom(fixture_rooms::kPlayground);
  Tick join(0);
  join.Join(1, 4.9f, 1.5f).Join(2, 6.5f, 1.5f).Join(3, -3.0f, 1.5f).SpawnBox(2.0f, 4.0f, 0.0f, 0.0f);
  Step(room.get(), join);
  StepIdle(room.get(), 30);
  Tick pick(kestu_room_tick(room.get()));
  pick.Input(1, KESTU_BUTTON_USE).Input(2, KESTU_BUTTON_ATTACK, 60, 60);
  Step(room.get(), pick);
  StepIdle(room.get(), 5);
  return room;
}

TEST(RoomSnapshot, SizeFollowsTheFormulaAndIsWrittenOnlyWhenItFits) {
  Room room = BusyPlayground();
  int64_t size = kestu_room_snapshot(room.get(), nullptr, 0);
  // The buffer is one byte short and filled with 0xAB, so any partial write would show; the size
  // must still be returned.
  std::string bytes(size_t(size) - 1, '\xAB');
  EXPECT_EQ(kestu_room_snapshot(room.get(), bytes.data(), bytes.size()), size);
  EXPECT_EQ(bytes, std::string(size_t(size) - 1, '\xAB'));

  bytes = Snapshot(room.get());
  ASSERT_EQ(int64_t(bytes.size()), size);
  Layout at(bytes);
  EXPECT_EQ(std::memcmp(bytes.data(), "KSUS", 4), 0);
  // sizeof counts the terminating null of the text array, which the image does not store.
  EXPECT_EQ(at.text_length, sizeof fixture_rooms::kPlayground - 1);
  EXPECT_EQ(at.live_n, uint32_t(kestu_room_entity_count(room.get())));
  // Every one of the 2048 slots is either live or listed free.
  EXPECT_EQ(at.free_n, 2048u - at.live_n);
  // 11110 is the sum of the fixed parts: 56 + 36 + 2 + 2 + 11008 + 2 + 4.
  EXPECT_EQ(size, 11110 + int64_t(at.text_length) + int64_t{21} * at.live_n + int64_t{4} * at.free_n +
                      int64_t{12} * at.mech_n + int64_t(GetU32(bytes, at.world_length)));
  // The world image must end exactly at the end of the snapshot.
  EXPECT_EQ(at.world + GetU32(bytes, at.world_length), bytes.size());
}

TEST(RoomSnapshot, RestoredRoomHashesAndStepsLikeTheOriginal) {
  Room room = BusyPlayground();
  kestu_character carrier;
  ASSERT_TRUE(kestu_room_player_character(room.get(), 1, &carrier));
  ASSERT_NE(carrier.carried, 0u);  // the restore has a carry joint to link
  std::string bytes = Snapshot(room.get());
  // Restored under 3 workers while the original runs under 1, so equal hashes also show the worker
  // count leaves no trace.
  Room copy(kestu_room_restore(bytes.data(), bytes.size(), 3));
  ASSERT_TRUE(copy);
  EXPECT_EQ(kestu_room_hash(copy.get()), kestu_room_hash(room.get()));
  // The room's own part is written again byte for byte; the world image
  // differs in the engine's stack high-water mark.
  size_t room_part = Layout(bytes).world;
  EXPECT_TRUE(Snapshot(copy.get()).substr(0, room_part) == bytes.substr(0, room_part));
  for (int i = 0; i < 60; ++i) {
    // Both rooms get identical records: player 1 presses use on ticks 0, 20 and 40 and walks right
    // otherwise, while player 3 holds jump.
    Tick a(kestu_room_tick(room.get())), b(kestu_room_tick(copy.get()));
    for (Tick* t : {&a, &b})
      t->Input(1, i % 20 == 0 ? KESTU_BUTTON_USE : KESTU_BUTTON_RIGHT).Input(3, KESTU_BUTTON_JUMP);
    Step(room.get(), a);
    Step(copy.get(), b);
    ASSERT_EQ(kestu_room_hash(copy.get()), kestu_room_hash(room.get())) << i;
    // The engine hash is checked too, catching body state that the room hash might not cover.
    ASSERT_EQ(kestu_room_engine_hash(copy.get()), kestu_room_engine_hash(room.get())) << i;
  }

  Room scene = SceneRoom("mixed", 30);
  std::string scene_bytes = Snapshot(scene.get());
  // A scene room stores no text, and its copy correspondingly has no description.
  EXPECT_EQ(GetU32(scene_bytes, 52), 0u);
  Room scene_copy(kestu_room_restore(scene_bytes.data(), scene_bytes.size(), 1));
  ASSERT_TRUE(scene_copy);
  EXPECT_EQ(kestu_room_desc(scene_copy.get()), nullptr);
  EXPECT_EQ(kestu_room_hash(scene_copy.get()), kestu_room_hash(scene.get()));
}

// A restore rebuilds which slots and places are live: the copy frees
// the oldest spawned box, walks the player in the second place and drops a
// box that leaves the room exactly as the original does.
TEST(RoomSnapshot, RestoredRoomWalksTheSameEntitiesAndPlacesAsTheOriginal) {
  // A spawn budget of 1 with no cooldown makes each player spawn replace the previous box; the
  // bounds end at x = 10.
  Room room = DescRoom(Flat(
      "\"bounds\": [-10, -5, 10, 20], \"spawn\": [0, 1], \"rules\": {\"spawn_budget\": 1, \"spawn_cooldown\": 0}, "));
  Tick join(0);
  join.Join(1).Join(2, 3.0f, 1.0f).SpawnBox(-3.0f, 1.0f, 0.3f, 0.3f);
  Step(room.get(), join);
  Tick leave(1);
  // Player 1 leaves on tick 1, so player 2 is left alone in the second place while it spawns a
  // box.
  leave.Leave(1).Input(2, KESTU_BUTTON_SPAWN);
  Step(room.get(), leave);
  StepIdle(room.get(), 20);
  std::string bytes = Snapshot(room.get());
  Room copy(kestu_room_restore(bytes.data(), bytes.size(), 1));
  ASSERT_TRUE(copy);
  ASSERT_EQ(kestu_room_hash(copy.get()), kestu_room_hash(room.get()));
  for (int i = 0; i < 40; ++i) {
    Tick a(kestu_room_tick(room.get())), b(kestu_room_tick(copy.get()));
    for (Tick* t : {&a, &b}) {
      t->Input(2, uint8_t(KESTU_BUTTON_RIGHT | (i % 4 == 0 ? KESTU_BUTTON_SPAWN : 0)));
      // The box at x = 11 starts outside the x bound of 10, so both rooms must drop it on the same
      // tick.
      if (i == 10) t->SpawnBox(11.0f, 2.0f, 0.3f, 0.3f);
    }
    Step(room.get(), a);
    Step(copy.get(), b);
    ASSERT_EQ(kestu_room_hash(copy.get()), kestu_room_hash(room.get())) << i;
  }
  EXPECT_EQ(kestu_room_entity_count(copy.get()), 3);  // the player, its latest box and the first box
}

// The engine drops a world's callbacks when it rebuilds it from an image.
TEST(RoomSnapshot, PlayerStillJumpsUpThroughAnUpPlatformAfterARestore) {
  Room room = DescRoom(
      "{\"kestu_room\": 2, \"spawn\": [0, 1], \"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [20, 1]},"
      "{\"shape\": \"box\", \"pos\": [0, 2.4], \"half\": [2, 0.1], \"one_way\": \"up\"}]}");
  ASSERT_TRUE(room);
  Tick join(0);
  join.Join(1);
  Step(room.get(), join);
  StepIdle(room.get(), 30);
  std::string bytes = Snapshot(room.get());
  Room copy(kestu_room_restore(bytes.data(), bytes.size(), 1));
  ASSERT_TRUE(copy);
  Tick jump(kestu_room_tick(copy.get()));
  jump.Input(1, KESTU_BUTTON_JUMP);
  Step(copy.get(), jump);
  StepIdle(copy.get(), 90);
  kpVec2 p = PlayerPosition(copy.get(), 1);
  EXPECT_GT(p.y, 2.5f + 0.9f - 0.05f);  // standing on the platform's top
  EXPECT_LT(p.y, 2.5f + 0.9f + 0.05f);
}

TEST(RoomSnapshot, DartVelocityIsNotHashedButASleepingBoxsPositionIs) {
  // One pyramid box, with 120 idle ticks to let it fall asleep before the shot.
  Room room = SceneRoom("pyramid", 1);
  Tick join(0);
  join.Join(1, 5.0f, 1.0f);
  Step(room.get(), join);
  StepIdle(room.get(), 120);
  // Attack is held with the stick straight up for one tick and released on the next; afterwards a
  // dart slot must exist.
  Tick aim(kestu_room_tick(room.get())), shoot(kestu_room_tick(room.get()) + 1);
  aim.Input(1, KESTU_BUTTON_ATTACK, 0, 127);
  shoot.Input(1, 0);
  Step(room.get(), aim);
  Step(room.get(), shoot);

  // The slots are read and written directly through room_internal.h, bypassing the API.
  kestu_room* r = room.get();
  int dart = -1, box = -1;
  for (int s = 0; s < KESTU_ROOM_SLOTS; ++s) {
    if (r->slots[s].kind == KESTU_ENTITY_DART) dart = s;
    if (r->slots[s].kind == KESTU_ENTITY_BOX) box = s;
  }
  ASSERT_GE(dart, 0);
  ASSERT_GE(box, 0);
  // The box must be asleep so that moving it changes nothing but its stored position.
  ASSERT_FALSE(kpBody_IsAwake(r->slots[box].body));
  uint64_t before = kestu_room_hash(r);
  // Changing only the dart's stored velocity must leave the hash unchanged.
  r->slots[dart].velocity = {5.0f, 5.0f};
  EXPECT_EQ(kestu_room_hash(r), before);
  kpBody_SetTransform(r->slots[box].body, {0.001f, 0.5f}, kpRot_identity);
  EXPECT_NE(kestu_room_hash(r), before);
}

TEST(RoomSnapshot, EveryPrefixAndAWrongWorldLengthAreRefused) {
  Room room = SceneRoom("pile", 6);
  StepIdle(room.get(), 10);
  std::string bytes = Snapshot(room.get());
  // Every strict prefix is refused, and so is the full image with one trailing byte.
  for (size_t n = 0; n < bytes.size(); ++n) ASSERT_FALSE(Restores(bytes.substr(0, n))) << n;
  EXPECT_FALSE(Restores(bytes + '\0'));
  EXPECT_TRUE(Restores(bytes));

  // A description room: every prefix up to past the counters (the text and
  // its margin), then the tail.
  Room described = BusyPlayground();
  std::string text_bytes = Snapshot(described.get());
  Layout at(text_bytes);
  // Covers every cut through the header, text, counters and live records, and into the free
  // entries.
  for (size_t n = 0; n < at.free_count + 4; ++n) ASSERT_FALSE(Restores(text_bytes.substr(0, n))) << n;
  // The 97-byte stride samples cuts through the world image without trying all of them.
  for (size_t n = at.world; n < text_bytes.size(); n += 97) ASSERT_FALSE(Restores(text_bytes.substr(0, n))) << n;
}

// Each edit makes an image that a real room never writes.
TEST(RoomSnapshot, InconsistentImagesAreRefused) {
  Room room = BusyPlayground();
  const std::string good = Snapshot(room.get());
  const Layout a(good);
  ASSERT_TRUE(Restores(good));
  int carrier = -1;
  // An active place has a nonzero first byte; the u32 at +28 being nonzero marks the place treated
  // as carrying.
  for (int place = 0; place < 128 && carrier < 0; ++place) {
    if (good[a.Player(place)] != 0 && GetU32(good, a.Player(place) + 28) != 0) carrier = place;
  }
  ASSERT_GE(carrier, 0);
  size_t carry = a.Player(carrier);
  // Relies on the three joined players holding places 0 to 2, so the neighbouring place is active
  // too.
  int other = carrier == 0 ? 1 : 0;  // an active place that holds nothing
  size_t idle = a.Player(other);
  ASSERT_NE(good[idle], 0);
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
  };
  const Case cases[] = {
      {"wrong magic", [&](std::string& b) { b[0] = 'X'; }},
      {"format 11", [&](std::string& b) { PutU32(b, 4, 11); }},
      {"sim version 20", [&](std::string& b) { PutU32(b, 8, 20); }},
      {"text that does not parse", [&](std::string& b) { b[a.text] = '['; }},
      {"live count 2049", [&](std::string& b) { PutU16(b, a.live_count, 2049); }},
      {"live + free below 2048", [&](std::string& b) { PutU16(b, a.free_count, uint16_t(a.free_n - 1)); }},
      {"live slot of kind 6", [&](std::string& b) { b[a.Live(0) + 2] = 6; }},
      {"live slots out of order",
       [&](std::string& b) {
         std::string first = b.substr(a.Live(0), 21);
         // Swapping the first two 21-byte live records breaks their order.
         b.replace(a.Live(0), 21, b.substr(a.Live(1), 21));
         b.replace(a.Live(1), 21, first);
       }},
      {"live generation 0", [&](std::string& b) { PutU16(b, a.Live(2) + 3, 0); }},
      {"free slot that is live", [&](std::string& b) { PutU16(b, a.free, GetU16(b, a.Live(0))); }},
      {"free slot listed twice", [&](std::string& b) { PutU16(b, a.free + 4, GetU16(b, a.free)); }},
      {"two slots on one body", [&](std::string& b) { b.replace(a.Live(1) + 13, 6, b.substr(a.Live(0) + 13, 6)); }},
      {"body of another generation",
       [&](std::string& b) { PutU16(b, a.Live(0) + 17, uint16_t(GetU16(b, a.Live(0) + 17) + 1)); }},
      {"box count off by one", [&](std::string& b) { PutU32(b, a.counters + 20, GetU32(b, a.counters + 20) + 1); }},
      {"player count off by one", [&](std::string& b) { PutU32(b, a.counters + 24, GetU32(b, a.counters + 24) + 1); }},
      {"rope segment count off by one",
       [&](std::string& b) { PutU32(b, a.counters + 28, GetU32(b, a.counters + 28) - 1); }},
      {"mechanism count unlike the description's", [&](std::string& b) { PutU16(b, a.mech_count, 1); }},
      {"hold on a rope the room lacks", [&](std::string& b) { b[idle + 14] = 3; }},
      {"hold past the rope's segments",
       [&](std::string& b) {
         b[idle + 14] = 1;
         b[idle + 15] = 9;
       }},
      {"hold at a distance that is no number",
       [&](std::string& b) {
         b[idle + 14] = 2;
         PutU32(b, idle + 18, Bits(NAN));
       }},
      {"rope joint that is the carry joint",
       [&](std::string& b) {
         b[carry + 14] = 1;
         b.replace(carry + 22, 6, b.substr(carry + 40, 6));
       }},
      {"carry joint held by another player",
       [&](std::string& b) {
         PutU32(b, idle + 28, GetU32(b, carry + 28));
         b.replace(idle + 40, 6, b.substr(carry + 40, 6));
       }},
  };
  // Each case edits a fresh copy, so the edits never combine.
  for (const Case& c : cases) {
    std::string bad = good;
    c.edit(bad);
    EXPECT_FALSE(Restores(bad)) << c.what;
  }

  // A hold on an existing segment without a joint is kept, the joint nulled.
  std::string kept = good;
  // Rope 2, segment 5 at distance 1.0 is a hold the image may carry without its joint.
  kept[idle + 14] = 2;
  kept[idle + 15] = 5;
  PutU32(kept, idle + 18, Bits(1.0f));
  EXPECT_TRUE(Restores(kept));
}

// A mechanism's hinge is trusted by every step: it must join the mechanism's
// own body, and no entity may sit on its other body, whose freeing would take
// the hinge along.
TEST(RoomSnapshot, HingesThatAStepCouldLoseAreRefused) {
  Room room = DescRoom(fixture_rooms::kMachines);
  ASSERT_TRUE(room);
  StepIdle(room.get(), 5);
  const std::string good = Snapshot(room.get());
  const Layout a(good);
  ASSERT_TRUE(Restores(good));
  std::vector<int> hinged;
  // A mechanism counts as hinged when the u32 at +6 of its 12-byte entry is nonzero.
  for (int j = 0; j < int(a.mech_n); ++j) {
    if (GetU32(good, a.mechs + 12 * size_t(j) + 6) != 0) hinged.push_back(j);
  }
  ASSERT_GE(hinged.size(), 2u);
  int box = -1;
  for (int i = 0; i < int(a.live_n) && box < 0; ++i) {
    if (good[a.Live(i) + 2] == KESTU_ENTITY_BOX) box = i;
  }
  ASSERT_GE(box, 0);
  // The ground body is body A of the first hinge's joint, read from the live room.
  kpBodyId ground = kpJoint_GetBodyA(room->mech_bodies[hinged[0]].joint);

  std::string swapped = good;
  size_t first = a.mechs + 12 * size_t(hinged[0]) + 6, second = a.mechs + 12 * size_t(hinged[1]) + 6;
  // The 6-byte hinge references of two hinged mechanisms are exchanged, so each hinge would join
  // the wrong mechanism's body.
  swapped.replace(first, 6, good.substr(second, 6));
  swapped.replace(second, 6, good.substr(first, 6));
  EXPECT_FALSE(Restores(swapped)) << "hinges of two mechanisms swapped";

  std::string on_ground = good;
  // The box's body reference (u32 index at +13, u16 generation at +17) is pointed at the ground
  // body.
  PutU32(on_ground, a.Live(box) + 13, uint32_t(ground.index1));
  PutU16(on_ground, a.Live(box) + 17, ground.generation);
  EXPECT_FALSE(Restores(on_ground)) << "a box on a hinge's ground body";
}

// Refusals after the world image was rebuilt must give the world back: with
// 128 worlds per process, 200 leaked ones would exhaust the table.
TEST(RoomSnapshot, RefusedRestoresLeakNoWorld) {
  Room room = BusyPlayground();
  std::string bad = Snapshot(room.get());
  Layout at(bad);
  // The box count is off by one, which the restore refuses.
  PutU32(bad, at.counters + 20, GetU32(bad, at.counters + 20) + 1);
  int64_t bytes_before = kpGetByteCount();
  // Worker counts cycle from 1 to 4, and the allocator's byte count must return to its starting
  // value.
  for (int i = 0; i < 200; ++i) ASSERT_FALSE(Restores(bad, 1 + i % 4)) << i;
  EXPECT_EQ(kpGetByteCount(), bytes_before);
  // Creating a room still succeeds after 200 refusals.
  EXPECT_TRUE(DescRoom(fixture_rooms::kMachines));
}

}  // namespace
