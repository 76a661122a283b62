// The world map: where door slots sit and what "Connect" does to both rooms,
// on the map's model over a world alone, and the Map panel driven with the
// mouse on a directly driven Dear ImGui context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/app/composition.h"
#include "editor/ui/map_panel.h"
#include "editor/ui/world_map.h"
#include "editor_test_support.h"
#include "gui_driver.h"
#include "world_fixture.h"

namespace {

using edtest::addDoor;
using edtest::GuiDriver;
using edtest::plainRoom;

// What the map's model works on: a world over rooms held in memory, each
// loaded and clean, the first current; the Problems it makes stale; the status.
struct MapModel {
  EdWorld world;
  EdProblems problems;
  std::string status;
};

std::unique_ptr<MapModel> worldOf(std::initializer_list<const kestu_roomdesc*> rooms) {
  auto m = std::make_unique<MapModel>();
  for (const kestu_roomdesc* r : rooms) edtest::addRoom(m->world, *r, r->name);
  m->world.current = 0;
  return m;
}

// The same rooms in a whole editor, for the panel.
std::unique_ptr<Editor> editorOf(std::initializer_list<const kestu_roomdesc*> rooms) {
  auto ed = std::make_unique<Editor>();
  for (const kestu_roomdesc* r : rooms) edtest::addRoom(ed->world, *r, r->name);
  ed->world.current = 0;
  return ed;
}

// A card counts in words: "1 door", never "1 doors".
TEST(MapCards, ACardSaysOneInTheSingular) {
  auto room = plainRoom("r");
  room->static_count = 1;
  room->dynamic_count = 2;
  room->door_count = 1;
  room->mechanism_count = 0;
  EXPECT_EQ(edCardCounts(*room), "1 static, 2 objects\n1 door, 0 mechanisms");
  room->static_count = 3;
  room->dynamic_count = 1;
  room->door_count = 2;
  room->mechanism_count = 1;
  EXPECT_EQ(edCardCounts(*room), "3 statics, 1 object\n2 doors, 1 mechanism");
}

TEST(MapSlots, DoorsSpreadEvenlyAlongTheirWall) {
  auto a = plainRoom("a");
  for (uint32_t id : {1u, 2u, 3u}) addDoor(*a, id, "b", 1).side = KESTU_DOOR_LEFT;
  addDoor(*a, 4, "b", 1).side = KESTU_DOOR_RIGHT;
  addDoor(*a, 5, "b", 1).side = KESTU_DOOR_BACK;
  addDoor(*a, 6, "b", 1).side = 7;  // an unknown wall counts as the back wall
  auto m = worldOf({a.get()});
  for (float zoom : {1.0f, 2.0f}) {
    EdMap map;
    map.zoom = zoom;
    float x, y;
    edCardCorner(m->world, map, 0, 100.0f, 50.0f, x, y);
    EXPECT_FLOAT_EQ(x, 100.0f + 40.0f);  // the first room's default place is the map origin
    const std::vector<EdSlot> slots = edDoorSlots(m->world, map, 100.0f, 50.0f);
    ASSERT_EQ(slots.size(), 6u);
    const float w = 180.0f * zoom, h = 90.0f * zoom;
    const float want[6][2] = {{x, y + h / 4},     {x, y + h / 2},     {x, y + h * 3 / 4},
                              {x + w, y + h / 2}, {x + w / 3, y + h}, {x + w * 2 / 3, y + h}};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(slots[k].door, k);
      EXPECT_FLOAT_EQ(slots[k].x, want[k][0]) << "door " << k << " zoom " << zoom;
      EXPECT_FLOAT_EQ(slots[k].y, want[k][1]) << "door " << k << " zoom " << zoom;
    }
  }
}

// A door id stands beside its slot, outside the card, where it covers none of
// the card's text ("11 statics" got a "1" on top).
TEST(MapSlots, DoorIdsStandOutsideTheirCard) {
  auto a = plainRoom("a");
  addDoor(*a, 11, "b", 1).side = KESTU_DOOR_LEFT;
  addDoor(*a, 12, "b", 1).side = KESTU_DOOR_RIGHT;
  addDoor(*a, 13, "b", 1).side = KESTU_DOOR_BACK;
  auto m = worldOf({a.get()});
  const float w = 14.0f, h = 13.0f;  // two digits of the default font
  for (float zoom : {0.3f, 1.0f, 3.0f}) {
    EdMap map;
    map.zoom = zoom;
    float cx, cy;
    edCardCorner(m->world, map, 0, 0.0f, 0.0f, cx, cy);
    for (const EdSlot& s : edDoorSlots(m->world, map, 0.0f, 0.0f)) {
      float x, y;
      edSlotLabelCorner(s, w, h, x, y);
      const bool apart = x + w <= cx || x >= cx + kCardW * zoom || y + h <= cy || y >= cy + kCardH * zoom;
      EXPECT_TRUE(apart) << "door " << s.door << " zoom " << zoom;
      const float dx = std::max({x - s.x, s.x - (x + w), 0.0f}), dy = std::max({y - s.y, s.y - (y + h), 0.0f});
      EXPECT_LE(std::max(dx, dy), 8.0f) << "beside its slot: door " << s.door << " zoom " << zoom;
    }
  }
}

class Connect : public ::testing::Test {
 protected:
  std::unique_ptr<kestu_roomdesc> a = plainRoom("a"), b = plainRoom("b");
  std::unique_ptr<MapModel> m;
  void SetUp() override {
    addDoor(*a, 1, "nowhere", 0);
    addDoor(*b, 4, "c", 2);
    b->spawn = kpVec2{3.0f, 5.0f};
    m = worldOf({a.get(), b.get()});
    m->problems.room = 0;
  }
  kestu_roomdesc& room(int i) { return m->world.rooms[i].doc.room; }
};

TEST_F(Connect, ANewDoorIsPlacedAtTheSpawnPointAndLeadsBack) {
  ASSERT_TRUE(edConnect(m->world, m->problems, m->status, 0, 0, 1, -1, KESTU_DOOR_LEFT));
  ASSERT_EQ(room(1).door_count, 2);
  const kestu_door_desc& d = room(1).doors[1];
  EXPECT_EQ(d.id, 5u);
  EXPECT_EQ(d.pos.x, 3.0f);
  EXPECT_EQ(d.pos.y, 5.0f);
  EXPECT_EQ(d.half.x, 1.5f);
  EXPECT_EQ(d.half.y, 2.0f);
  EXPECT_STREQ(d.to, "a");
  EXPECT_EQ(d.door, 1u);
  EXPECT_EQ(d.side, KESTU_DOOR_LEFT);
  EXPECT_STREQ(d.note, "from a: move me");
  EXPECT_STREQ(room(0).doors[0].to, "b");
  EXPECT_EQ(room(0).doors[0].door, 5u);
  for (EdRoom& r : m->world.rooms) EXPECT_EQ(r.doc.undo.size(), 1u) << r.name;
  EXPECT_EQ(m->problems.room, -1);
  EXPECT_EQ(m->status, "door 1 of a now leads to b door 5 (new: placed at the spawn point, move it)");

  // The new door round-trips through the room text.
  kestu_roomdesc back;
  EXPECT_EQ(edtest::readRoom(edtest::canonicalText(room(1)), back), "");
}

TEST_F(Connect, AnExistingDoorIsLeftAsItIs) {
  ASSERT_TRUE(edConnect(m->world, m->problems, m->status, 0, 0, 1, 0, 0));
  EXPECT_EQ(room(1).door_count, 1);
  EXPECT_TRUE(m->world.rooms[1].doc.undo.empty());
  EXPECT_STREQ(room(0).doors[0].to, "b");
  EXPECT_EQ(room(0).doors[0].door, 4u);
  EXPECT_EQ(m->status, "door 1 of a now leads to b door 4");
}

TEST_F(Connect, ARoomWithSixteenDoorsTakesNoNewOne) {
  kestu_roomdesc& full = room(1);
  for (uint32_t id = 5; full.door_count < KESTU_MAX_DOORS; ++id) addDoor(full, id, "a", 1);
  m->world.rooms[1].doc.reset(full);
  const auto beforeA = snapshotOf(room(0)), beforeB = snapshotOf(room(1));
  EXPECT_FALSE(edConnect(m->world, m->problems, m->status, 0, 0, 1, -1, 0));
  EXPECT_EQ(m->status, "b has no room for another door");
  EXPECT_TRUE(sameRoomBytes(room(0), *beforeA));
  EXPECT_TRUE(sameRoomBytes(room(1), *beforeB));
  for (EdRoom& r : m->world.rooms) EXPECT_TRUE(r.doc.undo.empty()) << r.name;
  EXPECT_EQ(m->problems.room, 0);
}

// The Map panel at the screen's corner, driven with the mouse.
struct MapGui {
  Editor& ed;
  EdMap map;
  GuiDriver gui;
  explicit MapGui(Editor& e) : ed(e) {
    ed.windows.showMap = true;
    frame();
    frame();
  }
  void frame() {
    gui.frame([this] {
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(960.0f, 600.0f), ImGuiCond_FirstUseEver);
      edMapPanel(ed, map);
    });
  }
  ImVec2 cardCentre(int room) {
    float x, y;
    edCardCorner(ed.world, map, room, map.originX, map.originY, x, y);
    return ImVec2(x + 90.0f * map.zoom, y + 45.0f * map.zoom);
  }
  // Presses at p, moves to q in steps and releases there.
  void drag(ImVec2 p, ImVec2 q) {
    gui.mouse = p;
    frame();
    gui.down[0] = true;
    frame();
    for (int i = 1; i <= 4; ++i) {
      gui.mouse = ImVec2(p.x + (q.x - p.x) * i / 4, p.y + (q.y - p.y) * i / 4);
      frame();
    }
    gui.down[0] = false;
    frame();
    frame();
  }
};

TEST(MapPanel, ADragFromASlotToAnotherCardAsksHowToConnect) {
  auto a = plainRoom("a"), b = plainRoom("b");
  addDoor(*a, 1, "nowhere", 0);
  auto ed = editorOf({a.get(), b.get()});
  MapGui m(*ed);
  const EdSlot slot = edDoorSlots(ed->world, m.map, m.map.originX, m.map.originY)[0];

  m.drag(ImVec2(slot.x, slot.y), m.cardCentre(0));  // onto its own card
  EXPECT_EQ(m.map.pendingDst, -1);
  EXPECT_EQ(m.gui.text.find("leads to"), std::string::npos);

  m.drag(ImVec2(slot.x, slot.y), m.cardCentre(1));
  EXPECT_EQ(m.map.pendingSrcRoom, 0);
  EXPECT_EQ(m.map.pendingSrcDoor, 0);
  EXPECT_EQ(m.map.pendingDst, 1);
  EXPECT_EQ(m.map.connectRoom, -1);
  EXPECT_NE(m.gui.text.find("Door 1 of a leads to b:"), std::string::npos) << m.gui.text;
}

// The New room dialog takes the keyboard as it opens, and a refused name says
// why inside the dialog, which stays open.
TEST(MapPanel, TheNewRoomDialogTakesTheKeysAndSaysWhyANameIsRefused) {
  auto a = plainRoom("a");
  auto ed = editorOf({a.get()});
  MapGui m(*ed);
  const ImGuiWindow* panel = ImGui::FindWindowByName("Map");
  ASSERT_NE(panel, nullptr);
  m.gui.mouse = ImVec2(panel->DC.CursorStartPos.x + 20.0f, panel->DC.CursorStartPos.y + 8.0f);
  m.gui.down[0] = true;
  m.frame();
  m.gui.down[0] = false;
  for (int i = 0; i < 4; ++i) m.frame();  // the popup appears, the focus lands, the field takes text
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the name field has the keyboard";
  m.gui.frame([&] { edMapPanel(m.ed, m.map); }, "Hall");
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 40;  // any free key index stands for Enter
  io.KeysDown[40] = true;
  m.frame();
  io.KeysDown[40] = false;
  m.frame();
  EXPECT_EQ(ed->status, "a room name is 1 to 15 characters: a-z, 0-9, - and _");
  EXPECT_NE(m.gui.text.find("a room name is 1 to 15 characters"), std::string::npos) << m.gui.text;
  const ImGuiWindow* dialog = ImGui::FindWindowByName("New room");
  EXPECT_TRUE(dialog && dialog->Active) << "the dialog stays";
  EXPECT_EQ(ed->world.rooms.size(), 1u);
}

// The hint line wraps inside the window instead of running off its edge.
TEST(MapPanel, TheHintStaysInsideTheWindow) {
  auto a = plainRoom("a");
  auto ed = editorOf({a.get()});
  MapGui m(*ed);
  const ImGuiWindow* panel = ImGui::FindWindowByName("Map");
  ASSERT_NE(panel, nullptr);
  EXPECT_LE(panel->DC.CursorMaxPos.x, panel->WorkRect.Max.x + 0.5f);
  EXPECT_NE(m.gui.text.find("wheel zooms"), std::string::npos) << m.gui.text;
}

TEST(MapPanel, AReleasedCardLandsOnTheTenUnitGrid) {
  auto a = plainRoom("a"), b = plainRoom("b");
  auto ed = editorOf({a.get(), b.get()});
  MapGui m(*ed);
  const struct {
    float x, y, wantX, wantY;
    bool dirty;
  } cases[] = {{3.0f, 16.0f, 0.0f, 20.0f, true}, {30.0f, 40.0f, 30.0f, 40.0f, false}};
  for (const auto& c : cases) {
    edSetRoomMapPos(ed->world, 1, c.x, c.y);
    ed->world.dirty = false;
    const ImVec2 p = m.cardCentre(1);
    m.drag(p, p);  // a click without moving
    float x, y;
    edRoomMapPos(ed->world, 1, x, y);
    EXPECT_EQ(x, c.wantX);
    EXPECT_EQ(y, c.wantY);
    EXPECT_EQ(ed->world.dirty, c.dirty) << c.x;
  }
  // Dragged by 25 pixels at zoom 1, then rounded.
  const ImVec2 p = m.cardCentre(1);
  m.drag(p, ImVec2(p.x + 25.0f, p.y - 12.0f));
  float x, y;
  edRoomMapPos(ed->world, 1, x, y);
  EXPECT_EQ(x, 60.0f);
  EXPECT_EQ(y, 30.0f);
}

// The wheel zooms about the mouse, within 0.3 and 3: the map point under the
// mouse stays there, also when the limit holds the zoom.
TEST(MapPanel, TheWheelZoomsAboutTheMouse) {
  auto a = plainRoom("a");
  auto ed = editorOf({a.get()});
  MapGui m(*ed);
  const struct { float zoom, wheel, want; } cases[] = {{1.0f, 1.0f, 1.1f}, {3.0f, 2.0f, 3.0f}, {0.31f, -1.0f, 0.3f}};
  for (const auto& c : cases) {
    m.map.zoom = c.zoom;
    m.map.scrollX = -25.0f;
    m.map.scrollY = 60.0f;
    m.gui.mouse = ImVec2(m.map.originX + 300.0f, m.map.originY + 200.0f);
    const float ux = (300.0f + 25.0f) / c.zoom, uy = (200.0f - 60.0f) / c.zoom;  // map units under the mouse
    m.frame();
    m.gui.wheel = c.wheel;
    m.frame();
    EXPECT_FLOAT_EQ(m.map.zoom, c.want) << c.zoom;
    EXPECT_NEAR(m.map.scrollX + ux * m.map.zoom, 300.0f, 1e-3f) << c.zoom;
    EXPECT_NEAR(m.map.scrollY + uy * m.map.zoom, 200.0f, 1e-3f) << c.zoom;
  }
}

}  // namespace
