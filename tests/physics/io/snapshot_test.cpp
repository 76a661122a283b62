/*
 * Checks world images: the pinned default image and header, where record bytes lie, and writing
 * after rebuild, both into a new world and in place over an existing one. It also checks that bad
 * headers, truncations, flipped bytes and inconsistent images are refused, and that both state
 * hashes are pinned. The fixture routes the engine's log into a vector so refusal messages can be
 * compared, and checks at teardown that every allocated byte came back. `OffsetsOf` recomputes
 * section positions from the world that wrote an image, so that tests can read records and patch
 * the tree node-capacity words, in which a rebuilt world may differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "physics/kp.h"
#include "physics/io/snapshot.h"
#include "physics/io/snapshot_layout.h"
#include "physics/world/world.h"
#include "tests/physics/io/snapshot_scenes.h"
#include "tests/physics/world/world_checks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Set only between `SetUp` and `TearDown`; outside that window `CaptureLog` drops messages.
std::vector<std::string>* g_log = nullptr;
void CaptureLog(const char* message) {
  if (g_log != nullptr) g_log->push_back(message);
}

// The first call only asks for the size. A size of zero or less, as a locked world reports, gives
// an empty vector.
Bytes Image(kpWorldId id) {
  int size = kpWorld_GetSnapshot(id, nullptr, 0);
  Bytes image(size_t(size > 0 ? size : 0));
  EXPECT_EQ(kpWorld_GetSnapshot(id, image.data(), size), size);
  return image;
}

// Counts the occupied slots of the fixed world table, so tests can show that a refused read leaves
// no world behind.
int LiveWorldCount() {
  int count = 0;
  for (int slot = 0; slot < KP_MAX_WORLDS; ++slot) count += kpGetWorld(slot)->inUse ? 1 : 0;
  return count;
}

// Byte offsets of the image sections that follow the variable-length ones,
// computed from the world that wrote the image.
struct SectionOffsets {
  // Byte offset of the first body record; consecutive records are 104 bytes apart.
  int bodies;
  // Byte offset of the first of the three tree sections.
  int trees;
};

// Adds up section sizes in image order from the live counts of `world`. It must be called on the
// world that wrote the image, since each freed id, chain index, visitor and island member changes
// the length.
SectionOffsets OffsetsOf(const kpWorld* world) {
  // Starts past the 16-byte header and a fixed block of 89 bytes.
  int64_t offset = 16 + 89;
  for (const kpIdPool* pool : {&world->bodyIdPool, &world->shapeIdPool, &world->chainIdPool, &world->contactIdPool,
                               &world->jointIdPool, &world->islandIdPool, &world->solverSetIdPool}) {
    // Each id pool takes 8 bytes plus 4 per free id; a pool with two free ids takes 16.
    offset += 8 + 4 * int64_t(pool->freeCount);
  }
  offset += 4;
  // Each solver set takes 24 bytes plus a fixed size for each of its body, state, joint, contact
  // and island entries.
  for (int i = 0; i < world->solverSets.count; ++i) {
    const kpSolverSet& set = world->solverSets.data[i];
    offset += 24 + 96 * int64_t(set.bodySims.count) + 32 * int64_t(set.bodyStates.count) +
              252 * int64_t(set.jointSims.count) + 200 * int64_t(set.contactSims.count) +
              4 * int64_t(set.islandSims.count);
  }
  SectionOffsets result;
  // The body records start 4 bytes past the end of the solver sets.
  result.bodies = int(offset + 4);
  offset += 4 + 104 * int64_t(world->bodies.count) + 4 + 280 * int64_t(world->shapes.count) + 4 +
            16 * int64_t(world->fatBoxes.count) + 4 + 64 * int64_t(world->contacts.count) + 4 +
            72 * int64_t(world->joints.count);
  offset += 4;
  for (int i = 0; i < world->chainShapes.count; ++i) {
    const kpChainShape& chain = world->chainShapes.data[i];
    // Freed chains (id -1) take only their 18 fixed bytes; live chains add 4 per shape index.
    offset += 18 + (chain.id != -1 ? 4 * int64_t(chain.count) : 0);
  }
  offset += 4;
  for (int i = 0; i < world->sensors.count; ++i) {
    const kpSensor& sensor = world->sensors.data[i];
    // A sensor takes 16 bytes plus 8 per reference, summed over its hits and both overlap lists.
    offset += 16 + 8 * int64_t(sensor.hits.count + sensor.overlaps1.count + sensor.overlaps2.count);
  }
  offset += 4;
  for (int i = 0; i < world->islands.count; ++i) {
    const kpIsland& island = world->islands.data[i];
    offset +=
        28 + 4 * int64_t(island.bodyIds.count) + 12 * int64_t(island.contactEdges.count + island.jointEdges.count);
  }
  result.trees = int(offset);
  return result;
}

// Rewrites each tree's node capacity word of an image with the values of
// `world`: the one field in which a rebuilt world's image may differ.
void PatchNodeCapacities(Bytes& image, const kpWorld* writer, const kpWorld* world) {
  // Positions come from the writer's layout and values from `world`. The stride uses `world`'s
  // node count and proxy capacity, so those must match the writer's; only the capacity may differ.
  int offset = OffsetsOf(writer).trees;
  for (int t = 0; t < 3; ++t) {
    const kpDynamicTree& tree = world->broadPhase.trees[t];
    // The capacity word lies 4 bytes into each tree section.
    memcpy(image.data() + offset + 4, &tree.nodeCapacity, 4);
    offset += 28 + 36 * tree.nodeCount + 24 * tree.proxyCapacity;
  }
}

class SnapshotTest : public ::testing::Test {
 protected:
  // The log hook and the byte count are set before the world exists, so creation messages are
  // caught and the world's own bytes are part of what `TearDown` expects returned.
  void SetUp() override {
    g_log = &log;
    kpSetLogCallback(CaptureLog);
    bytesBefore = kpGetByteCount();
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  void TearDown() override {
    // The fixture world is destroyed before the byte count is compared, since its bytes were
    // counted after `bytesBefore` was taken.
    kpDestroyWorld(worldId);
    EXPECT_EQ(kpGetByteCount(), bytesBefore);  // images, shells and worlds gave back every byte
    kpSetLogCallback(nullptr);
    g_log = nullptr;
  }

  std::vector<std::string> log;
  int64_t bytesBefore = 0;
  kpWorldId worldId;
  kpWorld* world;
};

// ---- Format -------------------------------------------------------------------------------

TEST_F(SnapshotTest, DefaultWorldImageIsPinned) {
  // Pins the size of a default world's image; any change to the layout moves this number.
  EXPECT_EQ(kpWorld_GetSnapshot(worldId, nullptr, 0), 2453);
  Bytes image = Image(worldId);
  ASSERT_EQ(image.size(), 2453u);
  // The 16-byte header is compared byte for byte.
  const Bytes header = {0x42, 0x4E, 0x53, 0x32, 0x0D, 0x00, 0x00, 0x00, 0xCE, 0xD0, 0xD8, 0x8E, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), image.begin()));

  // One byte short: the size is still reported and nothing is copied.
  Bytes small(2452, 0xAB);
  EXPECT_EQ(kpWorld_GetSnapshot(worldId, small.data(), 2452), 2453);
  EXPECT_EQ(small, Bytes(2452, 0xAB));

  // A locked world reports a size of zero.
  world->locked = true;
  EXPECT_EQ(kpWorld_GetSnapshot(worldId, nullptr, 0), 0);
  world->locked = false;
}

TEST_F(SnapshotTest, RecordBytesLieWhereTheFormatSays) {
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.name = "crate";
  kpBodyId short_ = kpCreateBody(worldId, &def);
  def.name = "twelve-chars";
  kpCreateBody(worldId, &def);
  (void)short_;
  Bytes image = Image(worldId);
  // The first body is in slot 0, so its record starts right at the body section.
  const uint8_t* first = image.data() + OffsetsOf(world).bodies;
  const uint8_t* second = first + 104;
  // The name field starts 90 bytes into the record. "crate" fills 5 bytes, and the 6 bytes after
  // it are zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 90), 5), "crate");
  EXPECT_EQ(Bytes(first + 95, first + 101), Bytes(6, 0));
  // The second name is cut to ten characters; the string stops at the terminator in the field's
  // last byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 90)), "twelve-cha");
  int32_t id;
  // The word at offset 76 of the second record holds 1, that body's index.
  memcpy(&id, second + 76, 4);
  EXPECT_EQ(id, 1);
}

TEST_F(SnapshotTest, UserDataIsNotCarriedButNamesAre) {
  int tag = 0;
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.name = "named";
  def.userData = &tag;
  kpBodyId body = kpCreateBody(worldId, &def);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  shapeDef.userData = &tag;
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpShapeId shape = kpCreateCircleShape(body, &shapeDef, &circle);
  // Both ends of the joint are the same body; only the record and its user data matter here.
  kpJoint* joint = snapshot_scenes::Join(world, body, body, false);
  joint->userData = &tag;

  Bytes image = Image(worldId);
  kpWorldId copy = kpCreateWorldFromSnapshot(image.data(), int(image.size()), 1);
  ASSERT_TRUE(kpWorld_IsValid(copy));
  kpWorld* rebuilt = kpGetWorldFromId(copy);
  // Body and shape ids are one-based, so `index1 - 1` gives the array slot.
  EXPECT_EQ(rebuilt->bodies.data[body.index1 - 1].userData, nullptr);
  EXPECT_STREQ(rebuilt->bodies.data[body.index1 - 1].name, "named");
  EXPECT_EQ(rebuilt->shapes.data[shape.index1 - 1].userData, nullptr);
  // Slot 0, since the world holds only this joint.
  EXPECT_EQ(rebuilt->joints.data[0].userData, nullptr);
  kpDestroyWorld(copy);
}

// ---- Round trips ----------------------------------------------------------------------------

// Writing, rebuilding and writing again gives the same bytes (but for the trees'
// node capacities) and the same deep hash, both for a new world and in place.
TEST_F(SnapshotTest, RebuiltWorldsWriteTheSameImage) {
  // Twelve seeds of 120 operations each cover freed slots, sleep and disabled sets differently.
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    kpWorldDef def = kpDefaultWorldDef();
    kpWorldId sourceId = kpCreateWorld(&def);
    snapshot_scenes::BuildRandomWorld(sourceId, seed, 120);
    kpWorld* source = kpGetWorldFromId(sourceId);
    ASSERT_EQ(world_checks::CheckWorld(source), "");

    Bytes image = Image(sourceId);
    EXPECT_EQ(Image(sourceId), image);  // the same state writes the same bytes
    uint64_t hash = kpWorld_GetStateHash(sourceId);

    for (int workers : {1, 8}) {
      kpWorldId copyId = kpCreateWorldFromSnapshot(image.data(), int(image.size()), workers);
      ASSERT_TRUE(kpWorld_IsValid(copyId));
      kpWorld* copy = kpGetWorldFromId(copyId);
      EXPECT_EQ(kpWorld_GetWorkerCount(copyId), workers);
      EXPECT_EQ(world_checks::CheckWorld(copy), "");
      EXPECT_EQ(kpWorld_GetStateHash(copyId), hash);
      // The light hash must agree too, not only the deep one.
      EXPECT_EQ(kpHashWorldState(copy), kpHashWorldState(source));
      Bytes expected = image;
      // Rebuilt trees may reserve node room differently, so the expected image takes the copy's
      // capacities at the writer's offsets.
      PatchNodeCapacities(expected, source, copy);
      EXPECT_EQ(Image(copyId), expected);
      kpDestroyWorld(copyId);
    }

    // In place, over a world holding something else entirely.
    ASSERT_TRUE(kpWorld_RestoreFromSnapshot(worldId, image.data(), int(image.size())));
    EXPECT_EQ(world_checks::CheckWorld(world), "");
    EXPECT_EQ(kpWorld_GetStateHash(worldId), hash);
    Bytes expected = image;
    PatchNodeCapacities(expected, source, world);
    EXPECT_EQ(Image(worldId), expected);
    // The source is kept until here because `PatchNodeCapacities` reads its layout.
    kpDestroyWorld(sourceId);
  }
}

TEST_F(SnapshotTest, RestoreKeepsWhatTheImageDoesNotCarry) {
  int tag = 0;
  kpWorld_SetUserData(worldId, &tag);
  // The image of a still-empty world is taken after the user data is set, to show the data is not
  // carried.
  Bytes empty = Image(worldId);
  kpWorldDef def = kpDefaultWorldDef();
  // A second empty world stands as the writer whose layout `PatchNodeCapacities` reads, because
  // the fixture world's counts change below.
  kpWorldId emptyId = kpCreateWorld(&def);
  snapshot_scenes::BuildRandomWorld(worldId, 3, 60);
  kpWorld_SetGravity(worldId, {1.0f, 2.0f});
  ASSERT_TRUE(kpWorld_RestoreFromSnapshot(worldId, empty.data(), int(empty.size())));
  EXPECT_TRUE(kpWorld_IsValid(worldId));
  EXPECT_EQ(kpWorld_GetUserData(worldId), &tag);
  // Gravity comes back from the image, to the default -10, while the user data stays.
  EXPECT_EQ(kpWorld_GetGravity(worldId).y, -10.0f);
  PatchNodeCapacities(empty, kpGetWorldFromId(emptyId), world);
  EXPECT_EQ(Image(worldId), empty);
  kpDestroyWorld(emptyId);
}

// ---- Refusals --------------------------------------------------------------------------------

TEST_F(SnapshotTest, HeaderMismatchesAreRefusedWithTheirMessages) {
  Bytes good = Image(worldId);
  struct Case {
    const char* name;
    int offset;
    uint32_t value;
    const char* message;  // null: refused silently
  };
  // Each case overwrites one 4-byte header word. A null message means both readers refuse without
  // logging.
  const Case cases[] = {
      {"magic", 0, 0x32534E43u, nullptr},
      {"version 12", 4, 12, nullptr},
      {"version 14", 4, 14, nullptr},
      {"double precision", 12, 2, "snapshot precision mismatch: image double, this build float\n"},
      {"layout", 8, 0x8ED8D0CFu, "snapshot layout mismatch\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = good;
    memcpy(image.data() + c.offset, &c.value, 4);
    log.clear();
    EXPECT_EQ(kpCreateWorldFromSnapshot(image.data(), int(image.size()), 1).index1, 0);
    EXPECT_FALSE(kpWorld_RestoreFromSnapshot(worldId, image.data(), int(image.size())));
    std::vector<std::string> expected;
    // Both readers log, so each message is expected twice.
    if (c.message != nullptr) expected = {c.message, c.message};
    EXPECT_EQ(log, expected);
  }

  // A layout mismatch combined with the flags word of 1 gives the more specific validation
  // message. Only one reader is called here, so one line is logged.
  Bytes image = good;
  uint32_t layout = 0x12345678u;
  uint32_t flags = 1;
  memcpy(image.data() + 8, &layout, 4);
  memcpy(image.data() + 12, &flags, 4);
  log.clear();
  EXPECT_EQ(kpCreateWorldFromSnapshot(image.data(), int(image.size()), 1).index1, 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "snapshot layout mismatch: image built with validation on, this build off\n");

  // A null buffer is refused, and so is one shorter than the 16-byte header.
  EXPECT_EQ(kpCreateWorldFromSnapshot(nullptr, 2453, 1).index1, 0);
  EXPECT_EQ(kpCreateWorldFromSnapshot(good.data(), 15, 1).index1, 0);
}

TEST_F(SnapshotTest, RestoreIsRefusedWhileSteppingOrRecording) {
  snapshot_scenes::BuildRandomWorld(worldId, 5, 40);
  Bytes before = Image(worldId);
  kpWorldDef def = kpDefaultWorldDef();
  kpWorldId otherId = kpCreateWorld(&def);
  Bytes other = Image(otherId);
  kpDestroyWorld(otherId);

  // A locked world refuses without a log line.
  world->locked = true;
  log.clear();
  EXPECT_FALSE(kpWorld_RestoreFromSnapshot(worldId, other.data(), int(other.size())));
  EXPECT_TRUE(log.empty());
  world->locked = false;

  // Any non-null recording pointer makes restore refuse with a message. The pointer is cleared
  // again before anything else reads it.
  world->recording = reinterpret_cast<kpRecording*>(&def);
  EXPECT_FALSE(kpWorld_RestoreFromSnapshot(worldId, other.data(), int(other.size())));
  world->recording = nullptr;
  EXPECT_EQ(log, std::vector<std::string>{"kpWorld_RestoreFromSnapshot: not supported while recording\n"});
  // Neither refusal changed the world.
  EXPECT_EQ(Image(worldId), before);
}

TEST_F(SnapshotTest, EveryTruncationIsRefusedAndLeavesNoWorld) {
  snapshot_scenes::BuildRandomWorld(worldId, 7, 60);
  Bytes image = Image(worldId);
  kpWorldDef def = kpDefaultWorldDef();
  kpWorldId targetId = kpCreateWorld(&def);
  snapshot_scenes::BuildRandomWorld(targetId, 8, 30);
  Bytes target = Image(targetId);
  // Live worlds and allocated bytes are noted here, so that every refused prefix can be shown to
  // leave neither behind.
  int worlds = LiveWorldCount();
  int64_t bytes = kpGetByteCount();
  int step = 1;
#ifdef KESTU_SANITIZE
  // Sanitised builds try only every seventh length.
  step = 7;
#endif
  // Every prefix shorter than the image, including zero bytes, must be refused by both readers.
  for (int size = 0; size < int(image.size()); size += step) {
    ASSERT_EQ(kpCreateWorldFromSnapshot(image.data(), size, 1).index1, 0) << size;
    ASSERT_FALSE(kpWorld_RestoreFromSnapshot(targetId, image.data(), size)) << size;
  }
  EXPECT_EQ(LiveWorldCount(), worlds);
  EXPECT_EQ(kpGetByteCount(), bytes);
  // The in-place target is unchanged after all the refusals.
  EXPECT_EQ(Image(targetId), target);
  kpDestroyWorld(targetId);
}

// Seeded byte flips: each image is refused by both readers alike (the
// target then untouched) or it gives a consistent world that the engine can
// write, hash, operate on and destroy.
TEST_F(SnapshotTest, FlippedImagesAreRefusedOrUsable) {
  snapshot_scenes::BuildRandomWorld(worldId, 11, 80);
  Bytes image = Image(worldId);
  ASSERT_TRUE(kpWorld_RestoreFromSnapshot(worldId, image.data(), int(image.size())));
  const Bytes baseline = Image(worldId);  // trees hold no spare node room now
  std::mt19937 rng(99);
  int trials = 3000;
#ifdef KESTU_SANITIZE
  trials = 500;
#endif
  int accepted = 0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Bytes flipped = image;
    int flips = 1 + int(rng() % 3);
    for (int k = 0; k < flips; ++k) {
      // Flips fall only after the header, so header checks do not refuse every trial.
      size_t at = kpSnapshotHeaderSize + rng() % (flipped.size() - kpSnapshotHeaderSize);
      flipped[at] ^= uint8_t(1u << (rng() % 8));
    }
    kpWorldId id = kpCreateWorldFromSnapshot(flipped.data(), int(flipped.size()), 1);
    bool restored = kpWorld_RestoreFromSnapshot(worldId, flipped.data(), int(flipped.size()));
    // Both readers must agree: either both accept or both refuse.
    ASSERT_EQ(id.index1 != 0, restored);
    if (!restored) {
      // Comparing the whole image is costly, so the untouched target is checked only on every 64th
      // refusal.
      if (trial % 64 == 0) {
        ASSERT_EQ(Image(worldId), baseline);
      }
      continue;
    }
    accepted += 1;
    // A world built fresh and a world restored in place from the same bytes must write identical
    // images.
    ASSERT_EQ(Image(id), Image(worldId));
    kpWorld* rebuilt = kpGetWorldFromId(id);
    ASSERT_EQ(world_checks::CheckWorld(rebuilt), "");
    kpWorld_GetStateHash(id);
    // The accepted world is exercised: its static tree is rebuilt, even slots are woken and odd
    // slots put to sleep, and every third slot is destroyed. It must stay consistent throughout.
    kpWorld_RebuildStaticTree(id);
    for (int b = 0; b < rebuilt->bodies.count; ++b) {
      kpBodyId body = kpMakeBodyId(rebuilt, b);
      if (!kpBody_IsValid(body)) continue;
      kpBody_SetAwake(body, b % 2 == 0);
      if (b % 3 == 0) kpDestroyBody(body);
    }
    ASSERT_EQ(world_checks::CheckWorld(rebuilt), "");
    kpDestroyWorld(id);
    // The fixture world is put back to the original image, so the next trial starts from the same
    // state.
    ASSERT_TRUE(kpWorld_RestoreFromSnapshot(worldId, image.data(), int(image.size())));
  }
  EXPECT_GT(accepted, 0);  // flips of plain values (positions, impulses) are accepted
}

// Images that are well sized but inconsistent: each is made by writing a
// world with one field disturbed, and must be refused.
TEST_F(SnapshotTest, InconsistentImagesAreRefused) {
  snapshot_scenes::BuildRandomWorld(worldId, 13, 120);
  kpBodyDef def = kpDefaultBodyDef();
  kpBodyId spare[2] = {kpCreateBody(worldId, &def), kpCreateBody(worldId, &def)};
  for (kpBodyId id : spare) kpDestroyBody(id);  // two free body ids
  ASSERT_EQ(world_checks::CheckWorld(world), "");
  kpWorld* w = world;

  // Helpers find records of a kind.
  auto firstLive = [&](auto& array, auto isLive) {
    for (int i = 0; i < array.count; ++i) {
      if (isLive(array.data[i], i)) return i;
    }
    return -1;
  };
  // A live body (its id equal to its slot) in the awake set.
  int body = firstLive(w->bodies, [](const kpBody& b, int i) { return b.id == i && b.setIndex == kp_awakeSet; });
  // A live non-sensor shape with a broad-phase proxy.
  int shape = firstLive(w->shapes,
                        [](const kpShape& s, int i) { return s.id == i && s.proxyKey != -1 && s.sensorIndex == -1; });
  // A live contact that sits in a graph colour, so that its sim can be reached below.
  int contact =
      firstLive(w->contacts, [](const kpContact& c, int i) { return c.contactId == i && c.colorIndex != -1; });
  int joint = firstLive(w->joints, [](const kpJoint& j, int i) { return j.jointId == i; });
  int island = firstLive(w->islands, [](const kpIsland& s, int i) { return s.islandId == i; });
  int chain = firstLive(w->chainShapes, [](const kpChainShape& c, int i) { return c.id == i; });
  ASSERT_TRUE(body >= 0 && shape >= 0 && contact >= 0 && joint >= 0 && island >= 0 && chain >= 0);
  // The "free id repeated" case copies the first free id over the second, so at least two must
  // exist.
  ASSERT_GT(w->bodyIdPool.freeCount, 1);
  kpContact& c = w->contacts.data[contact];
  // The contact's sim, found through its colour and local index.
  kpContactSim& cs = w->constraintGraph.colors[c.colorIndex].contactSims.data[c.localIndex];
  kpDynamicTree& dynamicTree = w->broadPhase.trees[kpDynamicBody];
  // The tree cases touch nodes 0 to 2 and the proxy free list, so both must exist.
  ASSERT_GT(dynamicTree.nodeCount, 4);
  ASSERT_NE(dynamicTree.proxyFreeList, -1);
  kpHashSet& pairs = w->broadPhase.pairSet;
  ASSERT_GT(w->contactIdPool.freeCount, 0);
  // A freed contact slot for the stale island edge case.
  kpContact& freed = w->contacts.data[w->contactIdPool.freeIds[0]];

  struct Case {
    const char* name;
    // `disturb` edits world fields only through `poke`, which remembers the old bytes so they can
    // be put back.
    std::function<void(std::function<void(void*, const void*, size_t)>)> disturb;
  };
  // One case a line reads as the table it is.
  // clang-format off
  const Case cases[] = {
      {"restitution iterations 64", [&](auto poke) { int32_t v = 64; poke(&w->restitutionIterations, &v, 4); }},
      {"end event index 2", [&](auto poke) { int32_t v = 2; poke(&w->endEventArrayIndex, &v, 4); }},
      {"negative hertz", [&](auto poke) { float v = -1.0f; poke(&w->contactHertz, &v, 4); }},
      {"split island asleep or gone", [&](auto poke) { int32_t v = w->islands.count; poke(&w->splitIslandId, &v, 4); }},
      {"free id at next index", [&](auto poke) { int32_t v = w->bodyIdPool.nextIndex; poke(w->bodyIdPool.freeIds, &v, 4); }},
      {"free id repeated", [&](auto poke) { poke(w->bodyIdPool.freeIds + 1, w->bodyIdPool.freeIds, 4); }},
      {"free id names a live body", [&](auto poke) { int32_t v = body; poke(w->bodyIdPool.freeIds, &v, 4); }},
      {"next index short", [&](auto poke) { int32_t v = w->shapeIdPool.nextIndex - 1; poke(&w->shapeIdPool.nextIndex, &v, 4); }},
      {"body in a wrong slot of its set", [&](auto poke) { int32_t v = w->bodies.data[body].localIndex + 1; poke(&w->bodies.data[body].localIndex, &v, 4); }},
      {"body of type 3", [&](auto poke) { int32_t v = 3; poke(&w->bodies.data[body].type, &v, 4); }},
      {"body shape count", [&](auto poke) { int32_t v = w->bodies.data[body].shapeCount + 1; poke(&w->bodies.data[body].shapeCount, &v, 4); }},
      {"body name unterminated", [&](auto poke) { char v = 'x'; poke(&w->bodies.data[body].name[10], &v, 1); }},
      {"body without its island", [&](auto poke) { int32_t v = -1; poke(&w->bodies.data[body].islandId, &v, 4); }},
      {"shape flag byte 2", [&](auto poke) { uint8_t v = 2; poke(&w->shapes.data[shape].enableContactEvents, &v, 1); }},
      {"shape type 5", [&](auto poke) { int32_t v = 5; poke(&w->shapes.data[shape].type, &v, 4); }},
      {"shape proxy key in the wrong tree", [&](auto poke) { int32_t v = w->shapes.data[shape].proxyKey ^ 1; poke(&w->shapes.data[shape].proxyKey, &v, 4); }},
      {"shape names a sensor it is not", [&](auto poke) { int32_t v = 0; poke(&w->shapes.data[shape].sensorIndex, &v, 4); }},
      {"contact colour 24", [&](auto poke) { int32_t v = 24; poke(&c.colorIndex, &v, 4); }},
      {"contact sim names another contact", [&](auto poke) { int32_t v = w->contacts.count; poke(&cs.contactId, &v, 4); }},
      {"contact point count 3", [&](auto poke) { int32_t v = 3; poke(&cs.manifold.pointCount, &v, 4); }},
      {"contact cache count 4", [&](auto poke) { uint16_t v = 4; poke(&cs.cache.count, &v, 2); }},
      {"contact cache index past the proxy", [&](auto poke) {
         // The whole simplex cache is replaced at once: a count of 1 with first index 8.
         kpSimplexCache v = {1, {8, 0, 0}, {0, 0, 0}};
         poke(&cs.cache, &v, sizeof(v));
       }},
      {"contact cached body index past the awake set", [&](auto poke) { int32_t v = 1 << 20; poke(&cs.bodySimIndexA, &v, 4); }},
      {"contact list key", [&](auto poke) { int32_t v = 2 * w->contacts.count; poke(&c.edges[0].nextKey, &v, 4); }},
      {"joint type 9", [&](auto poke) {
         int32_t v = 9;
         poke(&w->joints.data[joint].type, &v, 4);
       }},
      {"joint collide flag 7", [&](auto poke) { uint8_t v = 7; poke(&w->joints.data[joint].collideConnected, &v, 1); }},
      {"island with a foreign body", [&](auto poke) { int32_t v = body == w->islands.data[island].bodyIds.data[0] ? -1 : body; poke(w->islands.data[island].bodyIds.data, &v, 4); }},
      {"island edge names a freed contact", [&](auto poke) {
         // The freed slot's stale fields agree with the edge, its bodies do not exist.
         kpIslandEdge& edge = w->islands.data[c.islandId].contactEdges.data[c.islandIndex];
         // The freed slot's index comes from pointer distance within the contact array.
         int32_t freedId = int32_t(&freed - w->contacts.data);
         poke(&edge.id, &freedId, 4);
         poke(&freed.islandId, &c.islandId, 4);
         poke(&freed.islandIndex, &c.islandIndex, 4);
         int32_t far = 1 << 20;
         poke(&edge.bodyIdA, &far, 4);
         poke(&freed.edges[0].bodyId, &far, 4);
         poke(&edge.bodyIdB, &freed.edges[1].bodyId, 4);
       }},
      {"island constraint remove count", [&](auto poke) { int32_t v = -1; poke(&w->islands.data[island].constraintRemoveCount, &v, 4); }},
      {"chain lists a shape twice", [&](auto poke) { poke(w->chainShapes.data[chain].shapeIndices + 1, w->chainShapes.data[chain].shapeIndices, 4); }},
      {"tree child pair odd", [&](auto poke) { uint32_t v = (dynamicTree.nodes[0].packed & ~kpTreeIndexMask) | 3u; poke(&dynamicTree.nodes[0].packed, &v, 4); }},
      {"tree child pair is the root's", [&](auto poke) { uint32_t v = dynamicTree.nodes[0].packed & ~kpTreeIndexMask; poke(&dynamicTree.nodes[0].packed, &v, 4); }},
      {"tree parent link", [&](auto poke) { int32_t v = 1; poke(&dynamicTree.parents[2], &v, 4); }},
      {"tree node 1 not empty", [&](auto poke) { poke(&dynamicTree.nodes[1], &dynamicTree.nodes[2], sizeof(kpTreeNode)); }},
      {"tree proxy count", [&](auto poke) { int32_t v = dynamicTree.proxyCount + 1; poke(&dynamicTree.proxyCount, &v, 4); }},
      {"tree proxy free list loops", [&](auto poke) { int32_t v = dynamicTree.proxyFreeList; poke(&dynamicTree.proxies[v].next, &v, 4); }},
      {"pair set of capacity 0", [&](auto poke) { uint32_t v = 0; poke(&pairs.capacity, &v, 4); }},
      {"pair set of capacity 24", [&](auto poke) { uint32_t v = 24; poke(&pairs.capacity, &v, 4); }},
      {"pair set without an empty slot", [&](auto poke) {
         std::vector<uint64_t> keys(pairs.capacity);
         // Every empty slot gets a distinct non-zero key, (i + 1) << 32 plus i; slot 0, for
         // example, gets 0x100000000. With the count set to the capacity, the set has no empty
         // slot left.
         for (uint32_t i = 0; i < pairs.capacity; ++i) keys[i] = pairs.keys[i] != 0 ? pairs.keys[i] : 0x100000000ull * (i + 1) + i;
         poke(pairs.keys, keys.data(), 8 * keys.size());
         uint32_t count = pairs.capacity;
         poke(&pairs.count, &count, 4);
       }},
      {"pair key off its probe path", [&](auto poke) {
         for (uint32_t i = 0; i < pairs.capacity; ++i) {
           if (pairs.keys[i] == 0) continue;
           // The key's home slot. The mask assumes a power-of-two capacity.
           uint32_t home = kpKeyHash(pairs.keys[i]) & (pairs.capacity - 1);
           // The slot just before home, wrapping round, so home 0 gives `capacity - 1`.
           uint32_t before = (home + pairs.capacity - 1) & (pairs.capacity - 1);
           // Only a key whose preceding slot is empty can be moved there without overwriting
           // another key. One such key is moved, and the loop stops.
           if (pairs.keys[before] != 0) continue;
           poke(pairs.keys + before, pairs.keys + i, 8);
           uint64_t zero = 0;
           poke(pairs.keys + i, &zero, 8);
           return;
         }
       }},
      {"pair key of no contact", [&](auto poke) {
         // Replaces the first stored key with a key that no contact has.
         uint64_t key = 0x7FFFFFFF7FFFFFFEull;
         for (uint32_t i = 0; i < pairs.capacity; ++i) {
           if (pairs.keys[i] != 0) {
             poke(pairs.keys + i, &key, 8);
             return;
           }
         }
       }},
      {"colour bit missing", [&](auto poke) {
         // Every block of the colour's body bit set is cleared.
         uint64_t zero = 0;
         kpBitSet& set = w->constraintGraph.colors[c.colorIndex].bodySet;
         for (uint32_t b = 0; b < set.blockCount; ++b) poke(set.bits + b, &zero, 8);
       }},
  };
  // clang-format on

  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<std::pair<void*, Bytes>> saved;
    // Old bytes are saved before each write. `memmove` allows the source and target to overlap.
    auto poke = [&](void* at, const void* value, size_t size) {
      Bytes old(static_cast<uint8_t*>(at), static_cast<uint8_t*>(at) + size);
      saved.push_back({at, old});
      memmove(at, value, size);
    };
    testCase.disturb(poke);
    // A case that never pokes would serialise the intact world and test nothing.
    ASSERT_FALSE(saved.empty());
    kpRecBuf buffer = {};
    // The disturbed world is written through the internal serialiser into a buffer that must be
    // freed.
    kpSerializeWorld(world, &buffer);
    Bytes image(buffer.data, buffer.data + buffer.size);
    kpRecBufFree(&buffer);
    // Restored in reverse order, so that where a case poked the same bytes twice, the oldest value
    // is the one left behind.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) memcpy(it->first, it->second.data(), it->second.size());

    EXPECT_EQ(kpCreateWorldFromSnapshot(image.data(), int(image.size()), 1).index1, 0);
  }
  // Every disturbance was undone, and the world is consistent again.
  EXPECT_EQ(world_checks::CheckWorld(world), "");
  Bytes image = Image(worldId);
  kpWorldId copy = kpCreateWorldFromSnapshot(image.data(), int(image.size()), 1);
  EXPECT_NE(copy.index1, 0);  // the undisturbed world is accepted
  kpDestroyWorld(copy);
}

// ---- Hashes ------------------------------------------------------------------------------------

// An independent FNV-1a over the words the hash is defined on.
struct Fnv {
  // The standard 64-bit FNV offset basis and prime.
  uint64_t h = 0xCBF29CE484222325ull;
  // A whole 32-bit word is folded in per step, not byte by byte.
  void Word(uint32_t w) { h = (h ^ w) * 0x100000001B3ull; }
  void Float(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    Word(w);
  }
  void Byte(uint8_t b) { h = (h ^ b) * 0x100000001B3ull; }
};

TEST_F(SnapshotTest, EmptyWorldHashesArePinned) {
  // Nothing is fed for an empty world, so the light hash stays at the offset basis.
  EXPECT_EQ(kpHashWorldState(world), 0xCBF29CE484222325ull);
  EXPECT_EQ(kpWorld_GetStateHash(worldId), 0x3756AEE4C9171BF0ull);
}

// The deep hash feeds each live body's transform, velocities when awake, then
// its set and local index, body by body; then contacts, joints (the revolute
// joint's linear impulse byte by byte), pools and the set count.
TEST_F(SnapshotTest, DeepHashOrderIsPinned) {
  kpBodyDef def = kpDefaultBodyDef();
  kpBodyId ground = kpCreateBody(worldId, &def);
  def.type = kpDynamicBody;
  def.position = {1.0f, 2.0f};
  def.linearVelocity = {3.0f, 0.25f};
  def.angularVelocity = 0.5f;
  kpBodyId ball = kpCreateBody(worldId, &def);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  // Shape ids are one-based; the contact helpers take array slots.
  int groundShape = kpCreateCircleShape(ground, &shapeDef, &circle).index1 - 1;
  int ballShape = kpCreateCircleShape(ball, &shapeDef, &circle).index1 - 1;
  // The contact is made and marked touching directly, and its impulses are then set so that they
  // show in the hash.
  kpContact* contact = world_checks::MakeContact(world, groundShape, ballShape);
  world_checks::Touch(world, contact);
  kpContactSim* sim = kpGetContactSim(world, contact);
  sim->manifold.points[0].normalImpulse = 4.0f;
  sim->manifold.points[0].tangentImpulse = -1.0f;
  sim->manifold.points[0].totalNormalImpulse = 5.0f;
  kpJoint* joint = snapshot_scenes::Join(world, ground, ball, true);
  kpJointSim* jointSim = kpGetJointSim(world, joint);
  jointSim->revoluteJoint.linearImpulse = {1.0f, 0.0f};
  jointSim->revoluteJoint.springImpulse = 7.0f;

  Fnv f;
  // Each body feeds its position and then its rotation. The static ground feeds no velocities.
  f.Float(0.0f), f.Float(0.0f), f.Float(1.0f), f.Float(0.0f);  // ground: static, no velocities
  // The ground's set and local index.
  f.Word(0), f.Word(0);
  f.Float(1.0f), f.Float(2.0f), f.Float(1.0f), f.Float(0.0f);  // ball
  f.Float(3.0f), f.Float(0.25f), f.Float(0.5f);
  // The ball is in set 2, slot 0.
  f.Word(2), f.Word(0);
  f.Word(uint32_t(contact->setIndex)), f.Word(uint32_t(contact->colorIndex)), f.Word(uint32_t(contact->localIndex));
  // The manifold's point count of 1, then that point's three impulses.
  f.Word(1), f.Float(4.0f), f.Float(-1.0f), f.Float(5.0f);
  f.Word(uint32_t(joint->setIndex)), f.Word(uint32_t(joint->colorIndex)), f.Word(uint32_t(joint->localIndex));
  // The linear impulse goes in through `Byte` rather than `Word`.
  for (uint8_t b : {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}) f.Byte(b);
  // The spring impulse of 7, then three zero floats.
  f.Float(7.0f), f.Float(0.0f), f.Float(0.0f), f.Float(0.0f);
  for (int pool = 0; pool < 7; ++pool) {
    // Each of the seven pools gives two words, in the same pool order that `OffsetsOf` walks.
    const int counts[7][2] = {{2, 2}, {2, 2}, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {3, 3}};
    f.Word(uint32_t(counts[pool][0]));
    f.Word(uint32_t(counts[pool][1]));
  }
  // The final word, the number of solver sets, is 3 here.
  f.Word(3);
  EXPECT_EQ(kpWorld_GetStateHash(worldId), f.h);

  // The light hash takes only transforms and the awake ball's velocities, with no indices,
  // contacts, joints or pools.
  Fnv light;
  light.Float(0.0f), light.Float(0.0f), light.Float(1.0f), light.Float(0.0f);
  light.Float(1.0f), light.Float(2.0f), light.Float(1.0f), light.Float(0.0f);
  light.Float(3.0f), light.Float(0.25f), light.Float(0.5f);
  EXPECT_EQ(kpHashWorldState(world), light.h);
}

TEST_F(SnapshotTest, HashesFollowLifecycleAndSleep) {
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  uint64_t emptyDeep = kpWorld_GetStateHash(worldId);
  // Creating and destroying a body returns the light hash to the basis. The deep hash still
  // differs because it includes the pool counts.
  kpDestroyBody(kpCreateBody(worldId, &def));
  EXPECT_EQ(kpHashWorldState(world), 0xCBF29CE484222325ull);
  EXPECT_NE(kpWorld_GetStateHash(worldId), emptyDeep);  // the body pool stays raised

  kpBodyId body = kpCreateBody(worldId, &def);
  uint64_t awakeLight = kpHashWorldState(world);
  uint64_t awakeDeep = kpWorld_GetStateHash(worldId);
  // Putting the body to sleep changes both hashes: the light one loses its velocities, and the
  // deep one also sees the change of set.
  kpBody_SetAwake(body, false);
  EXPECT_NE(kpHashWorldState(world), awakeLight);
  EXPECT_NE(kpWorld_GetStateHash(worldId), awakeDeep);

  // Two worlds made by the same calls hash alike.
  kpWorldDef worldDef = kpDefaultWorldDef();
  kpWorldId a = kpCreateWorld(&worldDef);
  kpWorldId b = kpCreateWorld(&worldDef);
  // The same seed replays the same calls, so the two worlds must match in both hash and image.
  snapshot_scenes::BuildRandomWorld(a, 21, 80);
  snapshot_scenes::BuildRandomWorld(b, 21, 80);
  EXPECT_EQ(kpWorld_GetStateHash(a), kpWorld_GetStateHash(b));
  EXPECT_EQ(Image(a), Image(b));
  kpDestroyWorld(a);
  kpDestroyWorld(b);
}

}  // namespace
