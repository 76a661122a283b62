// Unsaved work is never lost on the way out: quitting and opening another
// world wait for save, discard or cancel, and a path that does not open
// leaves the open world as it was.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editor/app/composition.h"
#include "editor/ui/shell.h"
#include "gui_driver.h"
#include "world_fixture.h"

namespace {

using edtest::OpenWorld;

// One frame of the whole interface; whether the unsaved-work dialog is open after it.
bool uiFrameShowsDialog(Editor& ed, EdUi& ui) {
  ImGui::NewFrame();
  uiFrame(ed, ui);
  const bool open = ImGui::IsPopupOpen("Unsaved changes");
  ImGui::EndFrame();
  return open;
}

TEST(UnsavedWork, APathThatDoesNotOpenKeepsTheOpenWorld) {
  OpenWorld w;
  w.doc("a").room.gravity = -3.0f;
  w.doc("a").changed();
  EdUi ui;
  edAskOpen(w.ed, ui, "no/such/world", false);  // unsaved work: it waits
  edAnswerUnsaved(w.ed, ui, EdUnsavedChoice::discard);
  EXPECT_EQ(w.ed.status, "cannot read no/such/world: No such file or directory");
  EXPECT_EQ(w.ed.world.dir, w.dir.str());
  ASSERT_EQ(w.ed.world.rooms.size(), 3u);
  EXPECT_TRUE(w.doc("a").dirty);
  EXPECT_EQ(w.ed.world.current, 0);
}

TEST(UnsavedWork, QuitAndOpenWaitForTheUsersChoice) {
  edtest::GuiDriver gui;  // a Dear ImGui context
  ImGui::GetIO().DisplaySize = ImVec2(1600.0f, 900.0f);
  OpenWorld w;
  EdUi ui;

  // Nothing unsaved: quitting needs no answer.
  w.ed.windows.quitAsked = true;
  EXPECT_FALSE(uiFrameShowsDialog(w.ed, ui));
  EXPECT_TRUE(w.ed.windows.quit);
  w.ed.windows.quit = false;

  w.doc("b").room.gravity = -3.0f;
  w.doc("b").changed();
  w.ed.windows.quitAsked = true;
  EXPECT_TRUE(uiFrameShowsDialog(w.ed, ui));
  EXPECT_FALSE(w.ed.windows.quit);
  edAnswerUnsaved(w.ed, ui, EdUnsavedChoice::cancel);
  EXPECT_FALSE(uiFrameShowsDialog(w.ed, ui));
  EXPECT_FALSE(w.ed.windows.quit);
  EXPECT_TRUE(w.doc("b").dirty);

  // Save goes on only once everything is written.
  w.ed.windows.quitAsked = true;
  EXPECT_TRUE(uiFrameShowsDialog(w.ed, ui));
  edAnswerUnsaved(w.ed, ui, EdUnsavedChoice::save);
  EXPECT_TRUE(w.ed.windows.quit);
  EXPECT_FALSE(w.doc("b").dirty);
  auto b = edtest::plainRoom("b");
  b->gravity = -3.0f;
  EXPECT_EQ(edtest::readWhole(w.dir / "b.room"), edtest::canonicalText(*b));

  // Opening another world waits too; discard opens it.
  w.ed.windows.quit = false;
  edtest::TempFolder other;
  edtest::writeWorld(other, {edtest::plainRoom("x").get()});
  w.doc("c").room.gravity = -4.0f;
  w.doc("c").changed();
  edAskOpen(w.ed, ui, other.str(), false);
  EXPECT_EQ(w.ed.world.dir, w.dir.str());
  EXPECT_TRUE(uiFrameShowsDialog(w.ed, ui));
  edAnswerUnsaved(w.ed, ui, EdUnsavedChoice::discard);
  EXPECT_EQ(w.ed.world.dir, other.str());
  EXPECT_EQ(w.ed.status, "opened " + other.str());
  EXPECT_FALSE(w.ed.windows.quit);
}

// The whole road as a user takes it: Ctrl+O, a path typed into the Open world
// dialog and Enter; the unsaved-work dialog takes over from it.
TEST(UnsavedWork, OpeningFromTheDialogAsksFirst) {
  edtest::GuiDriver gui;  // a Dear ImGui context
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1600.0f, 900.0f);
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  OpenWorld w;
  edtest::TempFolder other;
  edtest::writeWorld(other, {edtest::plainRoom("x").get()});
  w.doc("a").room.gravity = -3.0f;
  w.doc("a").changed();
  EdUi ui;
  auto frame = [&](std::initializer_list<SDL_Scancode> keys, bool ctrl = false, const char* typed = nullptr) {
    for (bool& k : io.KeysDown) k = false;
    for (SDL_Scancode k : keys) io.KeysDown[k] = true;
    io.KeyCtrl = ctrl;
    if (typed) io.AddInputCharactersUTF8(typed);
    return uiFrameShowsDialog(w.ed, ui);
  };
  frame({});  // the windows exist before a modal opens over them
  frame({SDL_SCANCODE_O}, true);
  frame({});
  frame({});
  const ImGuiWindow* dialog = ImGui::FindWindowByName("Open world");
  ASSERT_TRUE(dialog && dialog->Active);
  // Click into the path field (below the dialog's first line), empty it and type.
  io.MousePos = ImVec2(dialog->DC.CursorStartPos.x + 100.0f,
                       dialog->DC.CursorStartPos.y + ImGui::GetTextLineHeightWithSpacing() + 8.0f);
  io.MouseDown[0] = true;
  frame({});
  io.MouseDown[0] = false;
  frame({});
  frame({SDL_SCANCODE_A}, true);  // select all, so typing replaces
  frame({}, false, other.str().c_str());
  bool asked = frame({SDL_SCANCODE_RETURN});
  asked = frame({}) || asked;
  EXPECT_TRUE(asked);
  EXPECT_EQ(ui.pending.kind, EdPendingKind::open);
  EXPECT_EQ(ui.pending.path, other.str());
  EXPECT_EQ(w.ed.world.dir, w.dir.str()) << "nothing replaced before the answer";
  edAnswerUnsaved(w.ed, ui, EdUnsavedChoice::discard);
  EXPECT_EQ(w.ed.world.dir, other.str());
}

TEST(UnsavedWork, ARefusedSaveKeepsTheWorldOpen) {
  OpenWorld w;
  // A gate with no trigger does not load again: save refuses it.
  edtest::place(w.doc("a").room, "gate", 0.0f, 3.0f);
  w.doc("a").changed();
  EdUi ui;
  w.ed.windows.quitAsked = true;
  edAskQuit(w.ed, ui);
  EXPECT_EQ(ui.pending.kind, EdPendingKind::quit);
  edAnswerUnsaved(w.ed, ui, EdUnsavedChoice::save);
  EXPECT_FALSE(w.ed.windows.quit);
  EXPECT_EQ(w.ed.status.rfind("NOT SAVED: a", 0), 0u) << w.ed.status;
}

}  // namespace
