// The shell on a directly driven Dear ImGui context: shortcuts while typing
// and not, the Edit menu's offers, and the save commands.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <filesystem>
#include <memory>

#include "editor/app/composition.h"
#include "editor/edit/commands.h"
#include "editor/app/save_commands.h"
#include "editor/ui/shell.h"
#include "world_fixture.h"

namespace fs = std::filesystem;

namespace {

using edtest::editorWith;
using edtest::emptyRoom;
using edtest::place;

// A Dear ImGui context driven frame by frame, with a text field that takes
// the keyboard focus in the first frame.
struct Gui {
  char text[64] = {};
  Gui() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~Gui() { ImGui::DestroyContext(); }
  // One frame with the keys held; the shortcuts run inside it.
  void frame(Editor& ed, std::initializer_list<SDL_Scancode> keys, bool ctrl, bool shift, bool focusText,
             ImWchar typed = 0) {
    ImGuiIO& io = ImGui::GetIO();
    for (bool& k : io.KeysDown) k = false;
    for (SDL_Scancode k : keys) io.KeysDown[k] = true;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    if (typed) io.AddInputCharacter(typed);
    ImGui::NewFrame();
    ImGui::Begin("panel");
    if (focusText) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("field", text, sizeof text);
    ImGui::End();
    bool openNow = false;
    edShortcuts(ed, io.WantTextInput, openNow);
    ImGui::EndFrame();
  }
  void release(Editor& ed) { frame(ed, {}, false, false, false); }
};

TEST(Shell, TypingClaimsLettersButNotCtrlS) {
  edtest::TempFolder dir;
  auto room = emptyRoom();
  auto ed = editorWith(*room);
  ed->world.rooms[0].path = (dir.path / "a.room").string();
  Gui gui;
  gui.frame(*ed, {}, false, false, true);
  gui.frame(*ed, {}, false, false, false);
  gui.frame(*ed, {}, false, false, false);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  gui.frame(*ed, {SDL_SCANCODE_S}, false, false, false, 's');
  EXPECT_TRUE(ed->view.snap);
  EXPECT_STREQ(gui.text, "s");
  gui.release(*ed);
  gui.frame(*ed, {SDL_SCANCODE_S}, true, false, false);
  EXPECT_EQ(ed->status, "saved " + ed->world.rooms[0].path);
  EXPECT_TRUE(fs::exists(ed->world.rooms[0].path));
}

TEST(Shell, ShortcutsOutsideTextFields) {
  auto room = emptyRoom();
  place(*room, "crate", 0.0f, 0.0f);
  auto ed = editorWith(*room);
  ed->view.gridStep = 0.25f;
  Gui gui;
  gui.frame(*ed, {SDL_SCANCODE_S}, false, false, false);
  EXPECT_FALSE(ed->view.snap);
  gui.release(*ed);

  ed->canvas.selection = {{kCollDynamics, 0}};
  gui.frame(*ed, {SDL_SCANCODE_RIGHT}, false, true, false);
  EXPECT_FLOAT_EQ(ed->world.rooms[0].doc.room.dynamics[0].pos.x, 1.25f);
  gui.release(*ed);

  // Nothing selected: the arrows pan by 20 pixels.
  ed->canvas.selection.clear();
  ed->view.zoom = 40.0f;
  gui.frame(*ed, {SDL_SCANCODE_UP}, false, false, false);
  EXPECT_FLOAT_EQ(ed->view.camY, 0.5f);
  gui.release(*ed);

  gui.frame(*ed, {SDL_SCANCODE_Z}, true, false, false);
  EXPECT_FLOAT_EQ(ed->world.rooms[0].doc.room.dynamics[0].pos.x, 0.0f);
  EXPECT_EQ(ed->status, "undone");
}

TEST(Shell, TheProblemsPanelChecksOnlyWhileShown) {
  auto room = emptyRoom();
  auto ed = editorWith(*room);
  Gui gui;
  const EdLayout layout = edLayout(0.0f, 0.0f, 800.0f, 600.0f);
  for (bool shown : {false, true}) {
    ed->windows.showProblems = shown;
    ImGui::NewFrame();
    edBottomHost(ed->problems, ed->world, ed->canvas, ed->view, ed->windows, layout, ImGuiCond_Always);
    ImGui::EndFrame();
    EXPECT_EQ(ed->problems.room, shown ? 0 : -1);
  }
}

TEST(Shell, EditMenuOffersAlignFromTwoAndDistributeFromThree) {
  auto room = emptyRoom();
  for (int i = 0; i < 3; ++i) place(*room, "crate", 3.0f * i, 0.0f);
  auto ed = editorWith(*room);
  const struct {
    size_t selected;
    bool align, distribute;
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
  for (const auto& c : cases) {
    ed->canvas.selection.clear();
    for (size_t i = 0; i < c.selected; ++i) ed->canvas.selection.push_back({kCollDynamics, static_cast<int32_t>(i)});
    const EdEditState e = edEditState(ed->world, ed->canvas);
    EXPECT_EQ(e.align, c.align) << c.selected;
    EXPECT_EQ(e.distribute, c.distribute) << c.selected;
  }
}

// Rooms a and b of a world in the folder, unmodified, each with its path there.
std::unique_ptr<Editor> twoRooms(const edtest::TempFolder& dir) {
  auto room = emptyRoom();
  auto ed = editorWith(*room, "a");
  EdRoom b;
  b.name = "b";
  b.loaded = true;
  b.doc.reset(*room);
  ed->world.rooms.push_back(std::move(b));
  ed->world.dir = dir.path.string();
  ed->world.worldPath = (dir.path / "world.json").string();
  kestu_worlddesc_init(&ed->world.desc, "w");
  for (EdRoom& r : ed->world.rooms) r.path = (dir.path / (r.name + ".room")).string();
  return ed;
}

// Every room and the world file with a change to save.
void modifyAll(Editor& ed) {
  for (EdRoom& r : ed.world.rooms) {
    r.doc.room.gravity = -5.0f;
    r.doc.changed();
  }
  ed.world.dirty = true;
}

TEST(Shell, SaveAllCountsRoomsAndTheWorldFile) {
  edtest::TempFolder dir;
  auto ed = twoRooms(dir);
  saveAll(*ed);
  EXPECT_EQ(ed->status, "saved 0 file(s)");
  modifyAll(*ed);
  saveAll(*ed);
  EXPECT_EQ(ed->status, "saved 3 file(s)");
  EXPECT_TRUE(fs::exists(dir.path / "world.json"));
  EXPECT_FALSE(ed->world.rooms[1].doc.dirty);
}

// Saving the current room and saving the world file say which file was
// saved, or why it was not.
TEST(Shell, SaveAndSaveWorldSayWhetherTheyWrote) {
  edtest::TempFolder dir;
  auto ed = twoRooms(dir);
  modifyAll(*ed);
  EdRoom& a = ed->world.rooms[0];
  const struct {
    const char* what;
    void (*save)(Editor&);
    std::string path;
  } commands[] = {{"save", saveCurrent, a.path}, {"save world", saveWorld, ed->world.worldPath}};
  edtest::PredictableTemporaries names;
  for (const auto& c : commands) {
    fs::create_directory(names.of(c.path));
    c.save(*ed);
    EXPECT_EQ(ed->status, "SAVE FAILED: cannot write " + names.of(c.path) + ": File exists") << c.what;
    EXPECT_FALSE(fs::exists(c.path)) << c.what;
    fs::remove(names.of(c.path));
    c.save(*ed);
    EXPECT_EQ(ed->status, "saved " + c.path) << c.what;
    EXPECT_TRUE(fs::exists(c.path)) << c.what;
  }
  EXPECT_FALSE(a.doc.dirty);
  EXPECT_FALSE(ed->world.dirty);
}

// A room that cannot be written ends "Save all" there: the rooms after it and
// the world file stay modified and unwritten, and the status names the failure.
TEST(Shell, SaveAllStopsAtTheFirstRoomThatCannotBeWritten) {
  edtest::TempFolder dir;
  auto ed = twoRooms(dir);
  modifyAll(*ed);
  edtest::PredictableTemporaries names;
  const std::string blocked = names.of(ed->world.rooms[0].path);
  fs::create_directory(blocked);
  saveAll(*ed);
  EXPECT_EQ(ed->status, "SAVE FAILED: cannot write " + blocked + ": File exists");
  EXPECT_TRUE(ed->world.rooms[0].doc.dirty);
  EXPECT_TRUE(ed->world.rooms[1].doc.dirty);
  EXPECT_FALSE(fs::exists(ed->world.rooms[1].path));
  EXPECT_TRUE(ed->world.dirty);
  EXPECT_FALSE(fs::exists(dir.path / "world.json"));

  // The rooms go through; the world file does not.
  fs::remove(blocked);
  const std::string world_blocked = names.of(ed->world.worldPath);
  fs::create_directory(world_blocked);
  saveAll(*ed);
  EXPECT_EQ(ed->status, "SAVE FAILED: cannot write " + world_blocked + ": File exists");
  EXPECT_FALSE(ed->world.rooms[1].doc.dirty);
  EXPECT_TRUE(ed->world.dirty);
}

}  // namespace
