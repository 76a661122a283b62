// Tests of the editor record: room lookups, selection, map positions and the layout.
#include "editor/app/composition.h"
#include "editor/editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor_test_support.h"

namespace {

// An editor whose world holds rooms of these names, all loaded.
std::unique_ptr<Editor> editorWith(std::initializer_list<const char*> names) {
  auto ed = std::make_unique<Editor>();
  kestu_worlddesc_init(&ed->world.desc, "w");
  for (const char* name : names) {
    EdRoom r;
    r.name = name;
    r.path = std::string("w/") + name + ".room";
    r.doc.reset(*edtest::emptyRoom(name));
    r.loaded = true;
    ed->world.rooms.push_back(std::move(r));
  }
  return ed;
}

TEST(EditorRecord, LookupsWithoutRoomsAndWithAFailedRoom) {
  auto ed = editorWith({});
  EXPECT_EQ(edCurrent(ed->world), nullptr);
  EXPECT_EQ(edDoc(ed->world), nullptr);
  EXPECT_EQ(edStartRoom(ed->world), -1);
  EXPECT_EQ(edRoomIndexByName(ed->world, ""), -1);

  ed = editorWith({"a", "b", "c"});
  ed->world.rooms[1].loaded = false;
  ed->world.current = 1;
  EXPECT_EQ(edCurrent(ed->world), &ed->world.rooms[1]);
  EXPECT_EQ(edDoc(ed->world), nullptr);
  ed->world.current = 3;
  EXPECT_EQ(edCurrent(ed->world), nullptr);

  EXPECT_EQ(edRoomIndexByName(ed->world, "c"), 2);
  EXPECT_EQ(edStartRoom(ed->world), 0);  // no start room named
  kestu_text_set(ed->world.desc.start_room, KESTU_ROOM_NAME_SIZE, "c");
  EXPECT_EQ(edStartRoom(ed->world), 2);
}

TEST(EditorRecord, SelectingARoomResetsThePressAndFramesIt) {
  auto ed = editorWith({"a", "b"});
  ed->view.canvasW = 1100;
  ed->view.canvasH = 550;
  edSelectRoom(ed->world, ed->canvas, ed->view, 0);
  // The empty room has no statics: its bounds (-200, -50)..(200, 200) are framed.
  EXPECT_EQ(ed->view.camX, 0.0f);
  EXPECT_EQ(ed->view.camY, 75.0f);
  EXPECT_FLOAT_EQ(ed->view.zoom, 550.0f / (1.1f * 250.0f));

  ed->canvas.selection.push_back(Ref{kCollStatics, 0});
  ed->canvas.drag = kDragMove;
  ed->view.camX = 99;
  edSelectRoom(ed->world, ed->canvas, ed->view, 0);  // the same room again: the selection stays, the camera is reframed
  EXPECT_EQ(ed->canvas.selection.size(), 1u);
  EXPECT_EQ(ed->canvas.drag, kDragMove);
  EXPECT_EQ(ed->view.camX, 0.0f);

  // Leaving a room mid-drag closes the drag, so its history is not stuck.
  Document& a = ed->world.rooms[0].doc;
  a.beginDrag();
  a.room.spawn.x = 4;
  a.changed();
  ed->canvas.dragHandle = 2;
  edSelectRoom(ed->world, ed->canvas, ed->view, 1);
  EXPECT_TRUE(ed->canvas.selection.empty());
  EXPECT_EQ(ed->canvas.drag, kDragNone);
  EXPECT_EQ(ed->canvas.dragHandle, -1);
  EXPECT_EQ(ed->canvas.pressRef, (Ref{kCollStatics, -1}));
  EXPECT_FALSE(a.dragging);
  EXPECT_EQ(a.undo.size(), 1u);

  edSelectRoom(ed->world, ed->canvas, ed->view, 2);
  edSelectRoom(ed->world, ed->canvas, ed->view, -1);
  EXPECT_EQ(ed->world.current, 1);
}

TEST(EditorRecord, MapPositionsDefaultToTheGridWithoutDirtyingTheWorld) {
  auto ed = editorWith({"a", "b", "c", "d", "e", "f"});
  float x, y;
  edRoomMapPos(ed->world, 5, x, y);
  EXPECT_EQ(x, 220.0f);
  EXPECT_EQ(y, 140.0f);
  ASSERT_EQ(ed->world.desc.layout_count, 1);
  EXPECT_STREQ(ed->world.desc.layout[0].name, "f");
  EXPECT_FALSE(ed->world.dirty);

  edSetRoomMapPos(ed->world, 5, 220, 140);  // where it is already
  EXPECT_FALSE(ed->world.dirty);
  edSetRoomMapPos(ed->world, 5, 10, 20);
  EXPECT_TRUE(ed->world.dirty);
  edRoomMapPos(ed->world, 5, x, y);
  EXPECT_EQ(x, 10.0f);
  EXPECT_EQ(ed->world.desc.layout_count, 1);

  // A world whose file had a layout puts new cards below the lowest one.
  ed->world.fileLayoutCount = 1;
  edRoomMapPos(ed->world, 0, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 160.0f);
  // One emptied since loading has no lowest card and uses the grid.
  ed->world.desc.layout_count = 0;
  edRoomMapPos(ed->world, 1, x, y);
  EXPECT_EQ(x, 220.0f);
  EXPECT_EQ(y, 0.0f);
}

TEST(EditorRecord, LongRoomNamesFindTheirCutLayoutEntry) {
  auto ed = editorWith({"a_room_name_of_twenty"});
  float x, y;
  edRoomMapPos(ed->world, 0, x, y);
  edRoomMapPos(ed->world, 0, x, y);
  ASSERT_EQ(ed->world.desc.layout_count, 1);
  EXPECT_STREQ(ed->world.desc.layout[0].name, "a_room_name_of_");
}

TEST(EditorRecord, AFullLayoutStillGivesPositionsButTakesNoMoves) {
  auto ed = editorWith({"x"});
  ed->world.desc.layout_count = KESTU_MAX_WORLD_ROOMS;
  for (int i = 0; i < KESTU_MAX_WORLD_ROOMS; ++i) {
    std::string name = "r" + std::to_string(i);
    kestu_text_set(ed->world.desc.layout[i].name, KESTU_ROOM_NAME_SIZE, name.c_str());
  }
  float x = -1, y = -1;
  edRoomMapPos(ed->world, 0, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  edSetRoomMapPos(ed->world, 0, 50, 50);
  EXPECT_FALSE(ed->world.dirty);
  EXPECT_EQ(ed->world.desc.layout_count, KESTU_MAX_WORLD_ROOMS);
}

}  // namespace
