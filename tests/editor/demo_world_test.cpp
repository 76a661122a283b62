// The demo world that the editor opens by default, as a newcomer meets it:
// every room clean in Problems, every palette kind in some room, world.json
// in the editor's own form, and every door walked through in play mode.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/app/open_world.h"
#include "editor/checks/room_checks.h"
#include "editor/app/composition.h"
#include "editor/play/play_mode.h"
#include "play_driver.h"
#include "world_fixture.h"

namespace {

using Driven = edtest::PlayDriver;

class DemoWorld : public ::testing::Test {
 protected:
  std::unique_ptr<Editor> owner = std::make_unique<Editor>();
  Editor& ed = *owner;
  void SetUp() override {
    ASSERT_TRUE(edLoadWorld(ed, KESTU_DEMO_WORLD));
    ASSERT_GE(ed.world.rooms.size(), 3u);
    ASSERT_LE(ed.world.rooms.size(), 5u);
    for (const EdRoom& room : ed.world.rooms) ASSERT_TRUE(room.loaded) << room.name;
  }
};

TEST_F(DemoWorld, EveryRoomPassesTheChecksWithoutAWarning) {
  for (int i = 0; i < int(ed.world.rooms.size()); ++i) {
    ed.world.current = i;
    ed.problems.room = -1;
    edValidate(ed.problems, ed.world);
    for (const Problem& p : ed.problems.list) ADD_FAILURE() << ed.world.rooms[i].name << ": " << p.message;
  }
}

// A palette kind is shown when some element of the world is of its
// collection, shape or kind, and preset.
bool shows(const kestu_roomdesc& room, const KindDef& kind) {
  for (int i = 0; i < room.static_count && kind.coll == kCollStatics; ++i) {
    const kestu_static_desc& s = room.statics[i];
    const int preset = s.climbable ? 1 : s.friction < 0.1f ? 2 : s.restitution > 0.0f ? 3 : s.one_way ? 4 : 0;
    if (s.shape == kind.sub && preset == kind.variant) return true;
  }
  for (int i = 0; i < room.dynamic_count && kind.coll == kCollDynamics; ++i) {
    const kestu_dynamic_desc& d = room.dynamics[i];
    const int preset = d.restitution > 0.0f ? 1 : d.gravity_scale < 0.0f ? 2 : 0;
    if (d.shape == kind.sub && preset == kind.variant) return true;
  }
  for (int i = 0; i < room.door_count && kind.coll == kCollDoors; ++i) {
    if (room.doors[i].side == kind.sub) return true;
  }
  for (int i = 0; i < room.mechanism_count && kind.coll == kCollMechanisms; ++i) {
    if (room.mechanisms[i].kind == kind.sub) return true;
  }
  for (int i = 0; i < room.zone_count && kind.coll == kCollZones; ++i) {
    if (room.zones[i].kind == kind.sub) return true;
  }
  return (kind.coll == kCollRopes && room.rope_count > 0) || kind.coll == kCollSpawn;
}

TEST_F(DemoWorld, ShowsEveryPaletteKind) {
  for (const KindDef& kind : kindDefs()) {
    bool shown = false;
    for (const EdRoom& room : ed.world.rooms) shown = shown || shows(room.doc.room, kind);
    EXPECT_TRUE(shown) << kind.name;
  }
}

TEST_F(DemoWorld, WorldFileIsInTheFormTheEditorWrites) {
  const std::string text = edtest::readWhole(std::string(KESTU_DEMO_WORLD) + "/world.json");
  auto world = std::make_unique<kestu_worlddesc>();
  char message[128] = "";
  ASSERT_TRUE(kestu_worlddesc_parse(world.get(), text.data(), text.size(), nullptr, message, sizeof message))
      << message;
  std::string written(65536, '\0');
  written.resize(kestu_worlddesc_write(world.get(), written.data(), written.size()));
  EXPECT_EQ(written, text);
  EXPECT_GE(edRoomIndexByName(ed.world, world->start_room), 0) << "the start room exists";
  for (const EdRoom& room : ed.world.rooms) EXPECT_TRUE(kestu_worlddesc_layout(world.get(), room.name.c_str()));

  // The editor's guide shows this file as it stands.
  const std::string guide = edtest::readWhole(std::string(KESTU_DEMO_WORLD) + "/../../docs/editor.md");
  EXPECT_NE(guide.find("```json\n" + text + "```\n"), std::string::npos) << "docs/editor.md shows another world.json";
}

// Play starts at each door, E is pressed once, and play goes on in the
// destination room with the player standing in the destination door.
TEST_F(DemoWorld, EveryDoorLeadsToItsDestinationDoor) {
  Driven clock;
  uint8_t* keys = clock.keys;
  auto frames = [&](uint64_t ms) { clock.frames(ed, ms); };
  int walked = 0;
  for (int r = 0; r < int(ed.world.rooms.size()); ++r) {
    const std::string from = ed.world.rooms[r].name;
    for (int k = 0; k < ed.world.rooms[r].doc.room.door_count; ++k) {
      const kestu_door_desc door = ed.world.rooms[r].doc.room.doors[k];
      SCOPED_TRACE(from + " door " + std::to_string(door.id));
      edPlayStart(ed, r, door.pos.x, door.pos.y, false);
      ASSERT_TRUE(ed.play.room);
      frames(300);
      EXPECT_EQ(ed.play.door, k) << "the player stands in the door";
      keys[SDL_SCANCODE_E] = 1;
      frames(48);
      keys[SDL_SCANCODE_E] = 0;
      const int to = edRoomIndexByName(ed.world, door.to);
      ASSERT_GE(to, 0);
      EXPECT_EQ(ed.status, "through door " + std::to_string(door.id) + " of " + from + " into " + door.to);
      EXPECT_EQ(ed.play.index, to);
      frames(300);
      ASSERT_TRUE(ed.play.room) << "play goes on";
      EXPECT_EQ(ed.play.index, to) << "one press goes through one door";
      EXPECT_GT(kestu_room_tick(ed.play.room.get()), 10u);
      const kestu_door_desc* arrival = kestu_roomdesc_door(&ed.world.rooms[to].doc.room, door.door);
      ASSERT_TRUE(arrival);
      EXPECT_EQ(ed.play.door, int(arrival - ed.world.rooms[to].doc.room.doors)) << "at the destination door";
      ++walked;
    }
  }
  edPlayStop(ed.play, ed.status);
  EXPECT_GE(walked, 2);
}

// Every mechanism shows itself within a few seconds of play: an emitter
// emits, a dispenser dispenses, a belt or bouncer runs and every other body
// moves; levers and buttons once a player uses them, and what they drive then.
TEST_F(DemoWorld, EveryMechanismDoesSomethingVisible) {
  for (int r = 0; r < int(ed.world.rooms.size()); ++r) {
    const kestu_roomdesc& room = ed.world.rooms[r].doc.room;
    std::vector<bool> shown(room.mechanism_count, false);
    // Plays from (x, y), holding E for a moment when asked, and notes what showed.
    auto watch = [&](float x, float y, bool use) {
      Driven clock;
      edPlayStart(ed, r, x, y, x == 0.0f && y == 0.0f);
      ASSERT_TRUE(ed.play.room);
      std::vector<kestu_mech_view> start(room.mechanism_count);
      for (int m = 0; m < room.mechanism_count; ++m) kestu_room_mech_view(ed.play.room.get(), m, &start[m]);
      auto look = [&] {
        for (int m = 0; m < room.mechanism_count; ++m) {
          kestu_mech_view v{};
          kestu_room_mech_view(ed.play.room.get(), m, &v);
          const int kind = room.mechanisms[m].kind;
          bool now;
          if (kestu_mech_kind_emits(kind) || kind == KESTU_MECH_BELT || kind == KESTU_MECH_BOUNCER) {
            now = v.state.on != 0;
          } else if (kind == KESTU_MECH_DISPENSER) {
            now = v.state.wait != 0;
          } else {
            now = std::fabs(v.position.x - start[m].position.x) + std::fabs(v.position.y - start[m].position.y) +
                      std::fabs(v.rotation.s - start[m].rotation.s) >
                  0.05f;
          }
          shown[m] = shown[m] || now;
        }
      };
      clock.framesWatching(ed, 500, look);
      clock.keys[SDL_SCANCODE_E] = use ? 1 : 0;
      clock.framesWatching(ed, 300, look);
      clock.keys[SDL_SCANCODE_E] = 0;
      clock.framesWatching(ed, 6000, look);
      edPlayStop(ed.play, ed.status);
    };
    watch(0.0f, 0.0f, false);
    for (int m = 0; m < room.mechanism_count; ++m) {
      const kestu_mech_desc& mech = room.mechanisms[m];
      if (mech.kind == KESTU_MECH_LEVER || mech.kind == KESTU_MECH_BUTTON)
        watch(mech.pos.x + 1.0f, mech.pos.y + 1.0f, true);
    }
    for (int m = 0; m < room.mechanism_count; ++m) {
      EXPECT_TRUE(shown[m]) << ed.world.rooms[r].name << " mechanism " << m << " ("
                            << kestu_mech_kind_name(room.mechanisms[m].kind) << ")";
    }
  }
}

}  // namespace
