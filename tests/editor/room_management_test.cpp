#include "editor/files/room_management.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/play/play_mode.h"
#include "world_fixture.h"

namespace fs = std::filesystem;

namespace {

using edtest::addDoor;
using edtest::plainRoom;
using edtest::readWhole;
using edtest::TempFolder;
using edtest::textOf;

// TOP/w holds rooms x, z (z with doors 1 and 2 to x) and lobby, opened; TOP/templates is the library.
struct World {
  TempFolder top;
  std::string dir = top / "w";
  std::unique_ptr<Editor> ed = std::make_unique<Editor>();
  World() {
    fs::create_directory(dir);
    auto lobby = plainRoom("lobby"), x = plainRoom("x"), z = plainRoom("z");
    addDoor(*z, 1, "x", 1);
    addDoor(*z, 2, "x", 1, 5);
    addDoor(*z, 3, "lobby", 1, 10);
    for (auto* r : {lobby.get(), x.get(), z.get()}) edtest::writeFile(path(r->name), textOf(*r));
    EXPECT_TRUE(edLoadWorld(*ed, dir));
  }
  std::string path(const std::string& name) const { return (fs::path(dir) / (name + ".room")).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const EdRoom& r : ed->world.rooms) n.push_back(r.name);
    return n;
  }
  EdRoom& room(const std::string& name) { return ed->world.rooms[edRoomIndexByName(*ed, name)]; }
};

TEST(RoomManagement, NamesAreRefusedByTheRuleAndByExistingRooms) {
  World w;
  std::string error;
  EXPECT_FALSE(edNewRoom(*w.ed, "Hall", error));
  EXPECT_EQ(error, "a room name is 1 to 15 characters: a-z, 0-9, - and _");
  EXPECT_FALSE(edNewRoom(*w.ed, "x", error));
  EXPECT_EQ(error, "a room called x exists");
  EXPECT_FALSE(edRenameRoom(*w.ed, 1, "x", error));
  EXPECT_EQ(error, "a room called x exists");
  error.clear();
  EXPECT_FALSE(edRenameRoom(*w.ed, 3, "y", error));
  EXPECT_FALSE(edDeleteRoom(*w.ed, -1, error));
  EXPECT_EQ(error, "");
  // A file made since the world was opened is not replaced by a rename.
  edtest::writeFile(w.path("y"), "keep");
  EXPECT_FALSE(edRenameRoom(*w.ed, 1, "y", error));
  EXPECT_EQ(error, "a room called y exists");
  EXPECT_EQ(readWhole(w.path("y")), "keep");
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "x", "z"}));
}

TEST(RoomManagement, ANewRoomCopiesTheTemplateWithoutDoorsAndNotes) {
  World w;
  kestu_text_set(w.ed->world.desc.template_room, KESTU_ROOM_NAME_SIZE, "z");
  Document& z = w.room("z").doc;
  z.beginEdit();
  z.room.spawn.x = 4.0f;  // unsaved
  kestu_text_set(z.room.notes, KESTU_NOTES_SIZE, "the template");
  z.changed();
  w.ed->current = 2;
  std::string error;
  ASSERT_TRUE(edNewRoom(*w.ed, "new", error)) << error;
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "new", "x", "z"}));
  EXPECT_EQ(w.ed->current, 1);
  const EdRoom& r = w.ed->world.rooms[1];
  EXPECT_EQ(r.path, w.path("new"));
  EXPECT_FALSE(r.doc.dirty);
  EXPECT_STREQ(r.doc.room.name, "new");
  EXPECT_STREQ(r.doc.room.notes, "");
  EXPECT_EQ(r.doc.room.door_count, 0);
  EXPECT_EQ(r.doc.room.spawn.x, 4.0f);
  EXPECT_EQ(readWhole(w.path("new")), textOf(r.doc.room));
  EXPECT_TRUE(w.ed->world.dirty);
  EXPECT_NE(kestu_worlddesc_layout(&w.ed->world.desc, "new"), nullptr);
}

TEST(RoomManagement, TheTemplateComesFromTheLibraryOrIsTheEmptyRoom) {
  struct Case {
    const char* templateName;
    std::string libraryText;
    float spawnX;  // 6 from the library, 0 for the empty room
  };
  auto lib = plainRoom("lobby");
  lib->spawn.x = 6.0f;
  addDoor(*lib, 1, "x", 1);
  const Case cases[] = {
      {"lib", textOf(*lib), 6.0f},
      {"lib", textOf(*lib) + " }", 0.0f},  // does not read whole
      {"nothing", textOf(*lib), 0.0f},
      {"", textOf(*lib), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.templateName) + " " + std::to_string(c.libraryText.size()));
    World w;
    fs::create_directory(w.top / "templates");
    edtest::writeFile(w.top / "templates/lib.room", c.libraryText);
    kestu_text_set(w.ed->world.desc.template_room, KESTU_ROOM_NAME_SIZE, c.templateName);
    std::string error;
    ASSERT_TRUE(edNewRoom(*w.ed, "new", error)) << error;
    const kestu_roomdesc& made = w.room("new").doc.room;
    EXPECT_EQ(made.spawn.x, c.spawnX);
    EXPECT_EQ(made.door_count, 0);
    if (c.spawnX == 0.0f) {
      auto empty = plainRoom("new");
      EXPECT_EQ(textOf(made), textOf(*empty));
    }
  }
}

TEST(RoomManagement, ANewRoomWhoseSaveFailsIsNotAdded) {
  World w;
  fs::create_directory(w.path("new") + ".tmp");
  std::string error;
  EXPECT_FALSE(edNewRoom(*w.ed, "new", error));
  EXPECT_EQ(error, "cannot write " + w.path("new") + ".tmp");
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "x", "z"}));
  EXPECT_FALSE(w.ed->world.dirty);
}

TEST(RoomManagement, ARenameFollowsIntoDoorsTheWorldAndTheRoomList) {
  World w;
  kestu_worlddesc& d = w.ed->world.desc;
  kestu_text_set(d.start_room, KESTU_ROOM_NAME_SIZE, "x");
  float mx, my;
  edRoomMapPos(*w.ed, 1, mx, my);
  w.ed->current = 2;  // z
  std::string error;
  ASSERT_TRUE(edRenameRoom(*w.ed, 1, "zz", error)) << error;
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "z", "zz"}));
  EXPECT_EQ(w.ed->current, 1);  // still z
  EXPECT_FALSE(fs::exists(w.path("x")));
  EXPECT_TRUE(fs::exists(w.path("zz")));
  EdRoom& renamed = w.room("zz");
  EXPECT_EQ(renamed.path, w.path("zz"));
  EXPECT_STREQ(renamed.doc.room.name, "zz");
  EXPECT_TRUE(renamed.doc.dirty);
  Document& z = w.room("z").doc;
  EXPECT_TRUE(z.dirty);
  ASSERT_EQ(z.undo.size(), 1u);
  EXPECT_STREQ(z.room.doors[0].to, "zz");
  EXPECT_STREQ(z.room.doors[1].to, "zz");
  EXPECT_STREQ(z.room.doors[2].to, "lobby");
  EXPECT_FALSE(w.room("lobby").doc.dirty);
  EXPECT_STREQ(d.start_room, "zz");
  EXPECT_NE(kestu_worlddesc_layout(&d, "zz"), nullptr);
  EXPECT_EQ(kestu_worlddesc_layout(&d, "x"), nullptr);
  EXPECT_TRUE(w.ed->world.dirty);
  z.doUndo();
  EXPECT_STREQ(z.room.doors[0].to, "x");

  // A rename the file system refuses changes nothing.
  fs::remove(w.path("zz"));
  EXPECT_FALSE(edRenameRoom(*w.ed, 2, "y", error));
  EXPECT_EQ(error, "cannot rename " + w.path("zz") + ": No such file or directory");
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "z", "zz"}));
}

TEST(RoomManagement, ADeleteRemovesTheFileAndTheWorldsReferences) {
  World w;
  kestu_worlddesc& d = w.ed->world.desc;
  kestu_text_set(d.start_room, KESTU_ROOM_NAME_SIZE, "x");
  kestu_text_set(d.template_room, KESTU_ROOM_NAME_SIZE, "x");
  for (int i = 0; i < 3; ++i) {
    float mx, my;
    edRoomMapPos(*w.ed, i, mx, my);
  }
  w.ed->current = 2;  // z
  std::string error;
  ASSERT_TRUE(edDeleteRoom(*w.ed, 1, error)) << error;
  EXPECT_EQ(w.names(), (std::vector<std::string>{"lobby", "z"}));
  EXPECT_EQ(w.ed->current, 1);  // still z
  EXPECT_FALSE(fs::exists(w.path("x")));
  EXPECT_STREQ(d.start_room, "");
  EXPECT_STREQ(d.template_room, "");
  ASSERT_EQ(d.layout_count, 2);
  EXPECT_STREQ(d.layout[0].name, "lobby");
  EXPECT_STREQ(d.layout[1].name, "z");
  EXPECT_TRUE(w.ed->world.dirty);

  // The current room goes: the first loaded room becomes current. A missing file is no error.
  w.ed->world.rooms[0].loaded = false;
  fs::remove(w.path("z"));
  w.ed->selection.push_back(Ref{kCollStatics, 0});
  ASSERT_TRUE(edDeleteRoom(*w.ed, 1, error));
  EXPECT_EQ(w.ed->current, -1);
  EXPECT_TRUE(w.ed->selection.empty());
}

TEST(RoomManagement, ListsTheLibraryAndTheWorldsBesideTheOpenOne) {
  World w;
  EXPECT_TRUE(edTemplates(*w.ed).empty());
  fs::create_directories(w.top / "templates/sub");
  edtest::writeFile(w.top / "templates/b.room", "");
  edtest::writeFile(w.top / "templates/a.room", "");
  edtest::writeFile(w.top / "templates/a.txt", "");
  EXPECT_EQ(edTemplates(*w.ed), (std::vector<std::string>{w.top / "templates/a.room", w.top / "templates/b.room"}));
  fs::create_directory(w.top / "empty");
  fs::create_symlink(w.top / "w", w.top / "link");
  EXPECT_EQ(edSiblingWorlds(w.dir + "/"), (std::vector<std::string>{w.top / "link", w.top / "templates", w.top / "w"}));
}

TEST(RoomManagement, PlayFindsItsRoomAgainAfterEveryChangeOfTheList) {
  World w;                            // lobby, x, z
  edPlayStart(*w.ed, 1, 0, 0, true);  // x
  ASSERT_NE(w.ed->playRoom, nullptr);
  std::string error;
  ASSERT_TRUE(edNewRoom(*w.ed, "a", error)) << error;  // a, lobby, x, z
  EXPECT_EQ(w.ed->playIndex, 2);
  ASSERT_TRUE(edRenameRoom(*w.ed, 2, "b", error)) << error;  // a, b, lobby, z
  EXPECT_EQ(w.ed->playName, "b");
  EXPECT_EQ(w.ed->playIndex, 1);
  ASSERT_TRUE(edDeleteRoom(*w.ed, 0, error));
  EXPECT_EQ(w.ed->playIndex, 0);
  ASSERT_NE(w.ed->playRoom, nullptr);
  ASSERT_TRUE(edDeleteRoom(*w.ed, 0, error));  // the played room
  EXPECT_EQ(w.ed->playRoom, nullptr);
  EXPECT_EQ(w.ed->playIndex, -1);
}

}  // namespace
