// The fixed panels follow the window's size, unless the user placed one.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include "editor/app/composition.h"
#include "editor/editor.h"
#include "editor/ui/shell.h"
#include "gui_driver.h"
#include "shell/window.h"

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

// On a display too small for the full size the window takes the usable
// area, and the Map, opened again there after it was shown at the full size,
// opens inside the canvas; at the full size it stays where it was left.
TEST(Layout, TheWindowAndTheMapFitTheDisplay) {
  const struct {
    int areaW, areaH;  // the display's usable area
    int w, h;          // the window
  } cases[] = {
      {1920, 1050, 1600, 900},
      {1366, 738, 1366, 738},
      {1600, 870, 1600, 870},
      {1024, 768, 1024, 768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.areaW) + "x" + std::to_string(c.areaH));
    int w = 0, h = 0;
    kestu_window_fit(kEdWindowW, kEdWindowH, c.areaW, c.areaH, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);

    edtest::GuiDriver gui;
    Editor ed;
    EdUi ui;
    ed.windows.showMap = true;
    frames(ed, ui, ImVec2(1600.0f, 900.0f));
    ImGui::SetWindowPos("Map", ImVec2(620.0f, 280.0f));  // where the user left it
    ed.windows.showMap = false;
    frames(ed, ui, ImVec2(float(w), float(h)));
    ed.windows.showMap = true;
    frames(ed, ui, ImVec2(float(w), float(h)));
    const ImVec4 map = rectOf("Map");
    if (w == kEdWindowW && h == kEdWindowH) {
      EXPECT_EQ(map.x, 620.0f);
      EXPECT_EQ(map.y, 280.0f);
      continue;
    }
    // Within a pixel: Dear ImGui places windows on whole pixels.
    EXPECT_GE(map.x, ed.view.canvasX - 1.0f);
    EXPECT_GE(map.y, ed.view.canvasY - 1.0f);
    EXPECT_LE(map.z, ed.view.canvasX + ed.view.canvasW + 1.0f);
    EXPECT_LE(map.w, ed.view.canvasY + ed.view.canvasH + 1.0f);
    EXPECT_GT(map.z - map.x, 100.0f) << "still a usable map";
  }
  int w = 0, h = 0;
  kestu_window_fit(kEdWindowW, kEdWindowH, 0, 0, &w, &h);
  EXPECT_EQ(w * 10000 + h, kEdWindowW * 10000 + kEdWindowH) << "an unknown area keeps the full size";
}

// The layout saved in the user's data folder at the end of an earlier run.
std::string savedLayout(ImVec2 size, ImVec2 palette) {
  edtest::GuiDriver gui;
  Editor ed;
  EdUi ui;
  frames(ed, ui, size);
  if (palette.x >= 0.0f) ImGui::SetWindowPos("Palette", palette);
  return ImGui::SaveIniSettingsToMemory();
}

// A layout saved in a larger window comes back fitted into this one, every
// panel between the menu bar and the status bar, as a fresh layout stands; one
// that fits comes back as the user left it.
TEST(Layout, ARestoredLayoutIsFittedIntoTheWindow) {
  const ImVec2 small(1366.0f, 768.0f);
  for (const bool larger : {true, false}) {
    SCOPED_TRACE(larger ? "saved at 1600x900" : "saved at 1100x650, the Palette moved");
    const std::string ini = larger ? savedLayout(ImVec2(1600.0f, 900.0f), ImVec2(-1.0f, -1.0f))
                                   : savedLayout(ImVec2(1100.0f, 650.0f), ImVec2(30.0f, 60.0f));
    edtest::GuiDriver gui;
    ImGui::LoadIniSettingsFromMemory(ini.c_str(), ini.size());
    Editor ed;
    EdUi ui;
    frames(ed, ui, small);
    const float bar = ImGui::GetFrameHeight();
    for (const char* panel : kFixedPanels) {
      EXPECT_LE(farCorner(panel).x, small.x + 1.0f) << panel;
      EXPECT_LE(farCorner(panel).y, small.y - bar + 1.0f) << panel;
    }
    if (larger) {
      EXPECT_NEAR(farCorner("##right").x, small.x, 1.0f);
      EXPECT_NEAR(farCorner("##bottom").y, small.y - bar, 1.0f);
    } else {
      EXPECT_EQ(ImGui::FindWindowByName("Palette")->Pos.x, 30.0f);
      EXPECT_NEAR(farCorner("##right").x, 1100.0f, 1.0f);
    }
  }
}

// The fit itself, on the saved rectangles: a layout too large is scaled down
// to the work area in proportion (the full-size layout becomes this window's
// own); one of a size that fits but lies outside is moved in no further than
// it must; one inside, to a pixel of slack, is left alone.
TEST(Layout, ARestoredLayoutIsScaledAndMovedOnlyAsFarAsItMust) {
  using Panels = std::array<EdRect, 5>;
  auto panels = [](const EdLayout& l, float dx = 0.0f, float dy = 0.0f) {
    Panels p = {l.palette, l.rooms, l.inspector, l.outline, l.bottom};
    for (EdRect& r : p) r.x += dx, r.y += dy;
    return p;
  };
  const EdRect work{0.0f, 19.0f, 1366.0f, 730.0f};
  const EdLayout here = edLayout(work.x, work.y, work.w, work.h);
  const EdLayout full = edLayout(0.0f, 19.0f, 1600.0f, 862.0f), small = edLayout(0.0f, 19.0f, 1100.0f, 612.0f);
  Panels leftOnly = panels(small, 1400.0f);  // only the left column saved, past the right edge
  Panels leftMoved = panels(small, work.w - small.palette.w);
  for (int i = 2; i < 5; ++i) leftOnly[i] = leftMoved[i] = {0.0f, 0.0f, 0.0f, 0.0f};
  const struct {
    const char* name;
    Panels saved;
    bool fitted;
    Panels expected;
  } cases[] = {
      {"saved at 1600x900", panels(full), true, panels(here)},
      {"saved wider only", panels(edLayout(0.0f, 19.0f, 1600.0f, 730.0f)), true, panels(here)},
      {"too large and past the left edge", panels(full, -500.0f), true, panels(here)},
      {"past the right and bottom edges", panels(small, 400.0f, 200.0f), true, panels(small, 266.0f, 118.0f)},
      {"left of and above the window", panels(small, -300.0f, -100.0f), true, panels(small)},
      {"only the left column saved", leftOnly, true, leftMoved},
      {"inside", panels(small, 30.0f, 40.0f), false, panels(small, 30.0f, 40.0f)},
      {"a pixel over the edges", panels(here, 1.0f, 1.0f), false, panels(here, 1.0f, 1.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EdRect fitted[5];
    std::copy(c.saved.begin(), c.saved.end(), fitted);
    EXPECT_EQ(edFitRestored(fitted, work), c.fitted);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(kFixedPanels[i]);
      EXPECT_NEAR(fitted[i].x, c.expected[i].x, 0.01f);
      EXPECT_NEAR(fitted[i].y, c.expected[i].y, 0.01f);
      EXPECT_NEAR(fitted[i].w, c.expected[i].w, 0.01f);
      EXPECT_NEAR(fitted[i].h, c.expected[i].h, 0.01f);
    }
  }
}

// The world's message names a path, longer than the Rooms column is wide: it
// wraps inside the window rather than running off its edge.
TEST(Layout, TheRoomsWindowWrapsTheWorldsMessage) {
  edtest::GuiDriver gui;
  Editor ed;
  ed.world.message = "the world file that did not load is kept as /home/someone/worlds/a-rather-long-name/world.json~";
  EdUi ui;
  frames(ed, ui, ImVec2(1366.0f, 768.0f));
  const ImGuiWindow* rooms = ImGui::FindWindowByName("Rooms");
  ASSERT_NE(rooms, nullptr);
  EXPECT_LE(rooms->ContentSize.x, rooms->Size.x - 2.0f * rooms->WindowPadding.x);
}

}  // namespace
