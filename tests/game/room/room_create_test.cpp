// Creating rooms: limits, slot reuse, what a description and a save build,
// and every definition that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/game/room/fixture_rooms.h"
#include "tests/game/room/room_fixture.h"

namespace {

using namespace room_fixture;

// Builds a zeroed save for the flat room. The memset clears every field the test does not set, so
// any object or mechanism array the test leaves alone is all zero, and the save carries the
// current sim version.
std::unique_ptr<kestu_roomsave> EmptySave() {
  auto save = std::make_unique<kestu_roomsave>();
  std::memset(save.get(), 0, sizeof *save);
  kestu_text_set(save->room, KESTU_ROOM_NAME_SIZE, "flat");
  save->sim = KESTU_SIM_VERSION;
  return save;
}

// A saved upright box with the identity rotation {1, 0}. The caller picks its position, owner and
// sequence number; the rest are plain values that every save test shares.
kestu_save_object SavedBox(float x, float y, uint32_t owner, uint32_t seq) {
  kestu_save_object o{};
  o.shape = KESTU_SHAPE_BOX;
  o.awake = 1;
  o.owner = owner;
  o.seq = seq;
  o.pos = {x, y};
  o.rot = {1.0f, 0.0f};
  o.half = {0.4f, 0.4f};
  o.density = 1.0f;
  o.friction = 0.5f;
  o.gravity_scale = 1.0f;
  return o;
}

std::string SaveText(const kestu_roomsave& save) {
  // The write goes into a 1 MiB buffer and the text is trimmed to the byte count returned. A
  // failed write leaves the text empty, and the expectation below catches that.
  std::string text(1 << 20, '\0');
  text.resize(kestu_roomsave_write(&save, text.data(), text.size()));
  EXPECT_FALSE(text.empty());
  return text;
}

int CountKind(const kestu_room* room, uint8_t kind) {
  // The buffer is sized to the slot count, so every entity the room can report fits in it.
  std::vector<kestu_entity_info> infos(KESTU_ROOM_SLOTS);
  int n = kestu_room_entities(room, infos.data(), KESTU_ROOM_SLOTS);
  int count = 0;
  // Adds 1 for each entity of the asked kind and 0 for the rest.
  for (int i = 0; i < n; ++i) count += infos[i].kind == kind;
  return count;
}

TEST(RoomCreate, LimitsOfZeroTakeTheDescriptionsAndSceneRoomsKeepTheirs) {
  const std::string text = Flat("\"limits\": {\"players\": 5, \"bodies\": 77}, ");
  Room described = DescRoom(text);
  ASSERT_TRUE(described);
  EXPECT_EQ(kestu_room_def(described.get())->box_limit, 77);
  EXPECT_EQ(kestu_room_def(described.get())->player_limit, 5);
  // Limits passed to the room replace the description's 77 and 5, giving a box limit of 3 and a
  // player limit of 2.
  Room given = DescRoom(text, "", 1, 7, 3, 2);
  EXPECT_EQ(kestu_room_def(given.get())->box_limit, 3);
  EXPECT_EQ(kestu_room_def(given.get())->player_limit, 2);

  // A scene room keeps the limits in its own definition, so the join asked for on tick 0 leaves
  // the player count at zero.
  kestu_roomdef def = SceneDef("pyramid", 3, 1, 600, 0);
  Room scene(kestu_room_create(&def, 1));
  ASSERT_TRUE(scene);
  Tick t(0);
  t.Join(1);
  Step(scene.get(), t);
  EXPECT_EQ(kestu_room_player_count(scene.get()), 0);
}

TEST(RoomCreate, FreedSlotIsReusedWithTheNextGeneration) {
  Room room = SceneRoom("pyramid", 0);
  ASSERT_TRUE(room);
  Tick spawn(0);
  spawn.SpawnBox(0.0f, 3.0f, 0.5f, 0.5f);
  Step(room.get(), spawn);
  // The first spawned box takes slot 0 with generation 1 in the upper bits. Once it is removed,
  // the same slot comes back as 0x00020000, and the all-zero id never names an entity.
  ASSERT_TRUE(kestu_room_entity_valid(room.get(), 0x00010000u));
  Tick remove(1);
  remove.RemoveBox(0x00010000u);
  Step(room.get(), remove);
  EXPECT_FALSE(kestu_room_entity_valid(room.get(), 0x00010000u));
  Tick again(2);
  again.SpawnBox(0.0f, 3.0f, 0.5f, 0.5f);
  Step(room.get(), again);
  EXPECT_TRUE(kestu_room_entity_valid(room.get(), 0x00020000u));
  EXPECT_FALSE(kestu_room_entity_valid(room.get(), 0u));
}

// Asking for 2000 entities is capped at the scene maximum.
TEST(RoomCreate, SceneRoomMakesAtMost1920Entities) {
  Room room = SceneRoom("pile", 2000);
  ASSERT_TRUE(room);
  EXPECT_EQ(kestu_room_entity_count(room.get()), KESTU_ROOM_SCENE_ENTITIES);
}

TEST(RoomCreate, BoxLimitKeepsTheFirstDynamicsInOrder) {
  const std::string text = Flat(
      "\"dynamics\": [{\"shape\": \"box\", \"pos\": [-3, 1], \"half\": [0.4, 0.4]},"
      "{\"shape\": \"circle\", \"pos\": [0, 1], \"radius\": 0.3},"
      "{\"shape\": \"box\", \"pos\": [3, 1], \"half\": [0.4, 0.4]}], ");
  // With a box limit of 2, the first box and the circle are kept in description order, and the box
  // at x = 3 is dropped.
  Room room = DescRoom(text, "", 1, 7, 2);
  ASSERT_TRUE(room);
  kestu_entity_info infos[4];
  ASSERT_EQ(kestu_room_entities(room.get(), infos, 4), 2);
  EXPECT_EQ(infos[0].position.x, -3.0f);
  EXPECT_EQ(infos[1].shape, KESTU_VIEW_CIRCLE);

  // A save's boxes are held to the limit the same way.
  auto save = EmptySave();
  // Three saved boxes sit at x = 1, 2 and 3 with sequence numbers 1 to 3. The limit keeps the ones
  // at x = 1 and x = 2.
  for (uint32_t i = 1; i <= 3; ++i) save->objects[save->object_count++] = SavedBox(float(i), 1.0f, 0, i);
  Room saved = DescRoom(text, SaveText(*save), 1, 7, 2);
  ASSERT_TRUE(saved);
  ASSERT_EQ(kestu_room_entities(saved.get(), infos, 4), 2);
  EXPECT_EQ(infos[0].position.x, 1.0f);
  EXPECT_EQ(infos[1].position.x, 2.0f);
}

TEST(RoomCreate, SavedSerialsSetTheRoomsSerial) {
  struct Case {
    std::vector<uint32_t> serials;
    uint32_t spawn_seq;
    uint32_t expected;
  };
  const Case cases[] = {
      {{4, 9}, 3, 10},  // below a saved serial: the greatest plus one
      {{4, 9}, 20, 20},
      {{}, 0, 1},
      {{}, 5, 5},
  };
  for (const Case& c : cases) {
    auto save = EmptySave();
    for (uint32_t s : c.serials) save->objects[save->object_count++] = SavedBox(float(s), 1.0f, 0, s);
    save->spawn_seq = c.spawn_seq;
    save->tick = 44;
    save->rng = 0x1234;
    Room room = DescRoom(Flat(), SaveText(*save));
    ASSERT_TRUE(room);
    auto exported = EmptySave();
    kestu_room_save_export(room.get(), exported.get());
    EXPECT_EQ(exported->spawn_seq, c.expected);
    EXPECT_EQ(exported->tick, 44u);
    EXPECT_EQ(exported->rng, 0x1234u);
  }
}

TEST(RoomCreate, SavedBoxesReplaceTheDescriptionsDynamicsAndItems) {
  const std::string text = Flat(
      "\"dynamics\": [{\"shape\": \"box\", \"pos\": [-3, 1], \"half\": [0.4, 0.4]}],"
      "\"items\": [{\"item\": \"sword\", \"pos\": [2, 1]}], ");
  auto save = EmptySave();
  // The box's owner, 77, comes back as the entity's tag. A count of 1 shows that the description's
  // dynamic and its sword were both left out.
  save->objects[save->object_count++] = SavedBox(5.0f, 2.0f, 77, 3);
  Room room = DescRoom(text, SaveText(*save));
  ASSERT_TRUE(room);
  kestu_entity_info infos[4];
  ASSERT_EQ(kestu_room_entities(room.get(), infos, 4), 1);
  EXPECT_EQ(infos[0].tag, 77u);
  EXPECT_EQ(infos[0].position.x, 5.0f);
}

TEST(RoomCreate, RopeAskingForMoreThan64SegmentsGetsTheFirst64) {
  Room room = DescRoom(fixture_rooms::kCaverns);
  ASSERT_TRUE(room);
  auto view = std::make_unique<kestu_rope_view>();
  ASSERT_TRUE(kestu_room_rope_view(room.get(), 0, view.get()));
  EXPECT_EQ(view->count, 64);
  EXPECT_EQ(view->length, 32.0f);  // 64 segments of 40 m / 80
  // The 64 segments of the capped rope plus the 12 the second rope asks for.
  EXPECT_EQ(CountKind(room.get(), KESTU_ENTITY_ROPE_SEGMENT), 64 + 12);
}

TEST(RoomCreate, SameDefinitionGivesTheSameHash) {
  Room a = SceneRoom("mixed", 40, 3);
  Room b = SceneRoom("mixed", 40, 3);
  // Changing only the last scene argument, from 3 to 4, must change the room hash.
  Room c = SceneRoom("mixed", 40, 4);
  EXPECT_EQ(kestu_room_hash(a.get()), kestu_room_hash(b.get()));
  EXPECT_NE(kestu_room_hash(a.get()), kestu_room_hash(c.get()));
  for (const char* text : {fixture_rooms::kPlayground, fixture_rooms::kMachines, fixture_rooms::kCaverns}) {
    Room d = DescRoom(text);
    Room e = DescRoom(text);
    ASSERT_TRUE(d);
    EXPECT_EQ(kestu_room_hash(d.get()), kestu_room_hash(e.get()));
    EXPECT_EQ(kestu_room_engine_hash(d.get()), kestu_room_engine_hash(e.get()));
  }
}

// The description's name replaces the definition's, zero-filled, so stale
// bytes behind a caller's terminator reach neither the hash nor a snapshot.
TEST(RoomCreate, NamesAreZeroFilled) {
  const std::string text = Flat();
  kestu_roomdef def{};
  // The bytes after "ab" and its terminator are stale. They must not survive into the stored name.
  std::memcpy(def.name, "ab\0cdefghijklmno", 16);
  def.text = text.data();
  def.text_length = uint32_t(text.size());
  Room stale(kestu_room_create(&def, 1));
  Room clean = DescRoom(text, "", 1, 0);
  ASSERT_TRUE(stale);
  const char expected[16] = "flat";
  EXPECT_EQ(std::memcmp(kestu_room_def(stale.get())->name, expected, 16), 0);
  EXPECT_EQ(kestu_room_hash(stale.get()), kestu_room_hash(clean.get()));

  // A scene's name as the caller gave it, up to its end.
  kestu_roomdef scene = SceneDef("pile", 5);
  std::memcpy(scene.name, "pile\0xyz", 8);
  Room stale_scene(kestu_room_create(&scene, 1));
  Room clean_scene = SceneRoom("pile", 5);
  ASSERT_TRUE(stale_scene);
  // All eight bytes are compared, so zeros after "pile" are required, not just a terminator.
  EXPECT_EQ(std::memcmp(kestu_room_def(stale_scene.get())->name, "pile\0\0\0\0", 8), 0);
  EXPECT_EQ(kestu_room_hash(stale_scene.get()), kestu_room_hash(clean_scene.get()));
}

TEST(RoomCreate, BadDefinitionsAreRefused) {
  auto tilted = EmptySave();
  // Read by the save reader (0.5 < c^2 + s^2 < 1.5) but refused by the engine.
  tilted->objects[tilted->object_count++] = SavedBox(0.0f, 1.0f, 0, 1);
  // Here c^2 + s^2 = 1 + 0.01 = 1.01. That falls inside the reader's band but is not a unit
  // rotation.
  tilted->objects[0].rot = {1.0f, 0.1f};
  auto tilted_mech = EmptySave();
  tilted_mech->mechanisms[tilted_mech->mechanism_count++] = {0, 0, 1, 0, 0, 0, {0, 1}, {0.8f, 0.5f}, {}, 0, 0, {}, {}};
  const std::string lever =
      Flat("\"mechanisms\": [{\"kind\": \"lever\", \"id\": 1, \"pos\": [0, 0.5], \"half\": [0.1, 0.5]}], ");

  struct Case {
    const char* what;
    std::string text, save;
  };
  const Case cases[] = {
      {"text that is no description", "{\"kestu_room\": 3}", ""},
      {"save that is no save", Flat(), "{\"kestu_save\": 2}"},
      {"saved box rotation", Flat(), SaveText(*tilted)},
      {"saved mechanism rotation", lever, SaveText(*tilted_mech)},
  };
  for (const Case& c : cases) EXPECT_FALSE(DescRoom(c.text, c.save)) << c.what;
  // The same lever description with an empty save is accepted. So the refusal above comes from the
  // saved mechanism, not from the lever or the save format.
  EXPECT_TRUE(DescRoom(lever, SaveText(*EmptySave())));

  kestu_roomdef unknown = SceneDef("pyramids", 3);
  // "pyramids" is not a scene the room knows, unlike "pyramid", so no room is made.
  EXPECT_EQ(kestu_room_create(&unknown, 1), nullptr);
}

TEST(RoomCreate, NoRoomWhenEveryWorldIsTaken) {
  std::vector<kpWorldId> worlds;
  kpWorldDef def = kpDefaultWorldDef();
  // Keeps creating worlds until the engine hands back an invalid id, which leaves no free world
  // for a room.
  for (;;) {
    kpWorldId w = kpCreateWorld(&def);
    if (!kpWorld_IsValid(w)) break;
    worlds.push_back(w);
  }
  kestu_roomdef scene = SceneDef("pile", 10);
  EXPECT_EQ(kestu_room_create(&scene, 1), nullptr);
  EXPECT_FALSE(DescRoom(fixture_rooms::kPlayground));
  // Once the worlds are freed, the same description builds again. This shows the refusals above
  // came only from the lack of a free world.
  for (kpWorldId w : worlds) kpDestroyWorld(w);
  EXPECT_TRUE(DescRoom(fixture_rooms::kPlayground));
}

}  // namespace
