// The fixed panels follow the window's size, unless the user placed one.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/app/composition.h"
#include "editor/editor.h"
#include "editor/ui/shell.h"
#include "gui_driver.h"

namespace {

void frames(Editor& ed, EdUi& ui, ImVec2 size, int n = 2) {
  ImGui::GetIO().DisplaySize = size;
  for (int i = 0; i < n; ++i) {
    ImGui::NewFrame();
    uiFrame(ed, ui);
    ImGui::EndFrame();
  }
}

// The right and bottom edges of a panel's window; Dear ImGui places windows on whole pixels.
ImVec2 farCorner(const char* name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w ? ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y) : ImVec2(-1.0f, -1.0f);
}

TEST(Layout, ThePanelsFollowTheWindowUnlessTheUserPlacedOne) {
  edtest::GuiDriver gui;  // a Dear ImGui context
  Editor ed;
  EdUi ui;
  frames(ed, ui, ImVec2(1600.0f, 900.0f));
  EXPECT_NEAR(farCorner("##right").x, 1600.0f, 1.0f);
  frames(ed, ui, ImVec2(1100.0f, 650.0f));
  for (const char* panel : kFixedPanels) {
    EXPECT_LE(farCorner(panel).x, 1100.0f) << panel;
    EXPECT_LE(farCorner(panel).y, 650.0f) << panel;
  }
  EXPECT_NEAR(farCorner("##right").x, 1100.0f, 1.0f);
  EXPECT_NEAR(ed.view.canvasX + ed.view.canvasW, ImGui::FindWindowByName("##right")->Pos.x, 1.0f);

  // A panel the user moved keeps the user's arrangement.
  ImGui::SetWindowPos("Palette", ImVec2(30.0f, 60.0f));
  frames(ed, ui, ImVec2(1100.0f, 650.0f));
  frames(ed, ui, ImVec2(1600.0f, 900.0f));
  EXPECT_NEAR(farCorner("##right").x, 1100.0f, 1.0f);
  EXPECT_EQ(ImGui::FindWindowByName("Palette")->Pos.x, 30.0f);

  // Reset layout places them again and follows from then on.
  ui.resetLayout = true;
  frames(ed, ui, ImVec2(1600.0f, 900.0f));
  EXPECT_NEAR(farCorner("##right").x, 1600.0f, 1.0f);
  frames(ed, ui, ImVec2(1200.0f, 700.0f));
  EXPECT_NEAR(farCorner("##right").x, 1200.0f, 1.0f);
}

ImVec4 rectOf(const char* name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w ? ImVec4(w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y) : ImVec4(0, 0, 0, 0);
}

// The Map opens over the canvas at the default size, hiding no panel; Reset
// layout puts it back there.
TEST(Layout, TheMapCoversNoPanel) {
  edtest::GuiDriver gui;  // a Dear ImGui context
  Editor ed;
  ed.windows.showMap = true;
  EdUi ui;
  frames(ed, ui, ImVec2(1600.0f, 900.0f));
  const ImVec4 map = rectOf("Map");
  EXPECT_EQ(map.z - map.x, 960.0f);
  EXPECT_EQ(map.w - map.y, 600.0f);
  for (const char* panel : kFixedPanels) {
    const ImVec4 p = rectOf(panel);
    ASSERT_GT(p.z, p.x) << panel;
    const bool apart = map.z <= p.x || map.x >= p.z || map.w <= p.y || map.y >= p.w;
    EXPECT_TRUE(apart) << panel;
  }

  ImGui::SetWindowPos("Map", ImVec2(5.0f, 5.0f));
  ed.windows.showMap = false;
  ui.resetLayout = true;
  frames(ed, ui, ImVec2(1600.0f, 900.0f));
  ed.windows.showMap = true;
  frames(ed, ui, ImVec2(1600.0f, 900.0f));
  EXPECT_EQ(rectOf("Map").x, map.x);
  EXPECT_EQ(rectOf("Map").y, map.y);
}

}  // namespace
