// One frame of the interface, in the order the frame loop needs: menu bar,
// canvas rectangle, shortcuts, windows, dialogs, status bar.
#include <imgui.h>
#include <imgui_internal.h>  // FindWindowByName, FindWindowSettings

#include <iterator>

#include "editor/app/composition.h"
#include "editor/editor.h"
#include "editor/ui/inspector.h"
#include "editor/ui/map_panel.h"
#include "editor/ui/shell.h"

namespace {

// A fixed panel whose place changed between two frames while the window kept
// its size was moved or resized by the user; from then on the layout keeps
// the user's arrangement instead of following the window.
void notePanelMoves(EdUi& ui, bool placedNow) {
  for (size_t i = 0; i < std::size(kFixedPanels); ++i) {
    const ImGuiWindow* w = ImGui::FindWindowByName(kFixedPanels[i]);
    if (!w || !w->Active) continue;
    const ImVec4 rect(w->Pos.x, w->Pos.y, w->Size.x, w->Size.y);
    const ImVec4& last = ui.panelRects[i];
    if (!placedNow && last.z > 0.0f && (rect.x != last.x || rect.y != last.y || rect.z != last.z || rect.w != last.w)) {
      ui.userPlaced = true;
    }
    ui.panelRects[i] = rect;
  }
}

// The panels of a layout restored from the user's data folder, fitted into
// the work area; it may have been saved in a larger window. False when the
// layout holds none of them or they fit already.
bool fitRestored(EdLayout& placed, const EdRect& work) {
  EdRect* const rects[5] = {&placed.palette, &placed.rooms, &placed.inspector, &placed.outline, &placed.bottom};
  EdRect panels[5] = {};
  for (size_t i = 0; i < std::size(kFixedPanels); ++i) {
    if (const ImGuiWindowSettings* s = ImGui::FindWindowSettings(ImHashStr(kFixedPanels[i]))) {
      panels[i] = {float(s->Pos.x), float(s->Pos.y), float(s->Size.x), float(s->Size.y)};
    }
  }
  if (!edFitRestored(panels, work)) return false;
  for (size_t i = 0; i < std::size(panels); ++i) {
    if (panels[i].w > 0.0f) *rects[i] = panels[i];
  }
  return true;
}

}  // namespace

void uiFrame(Editor& ed, EdUi& ui) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  bool openNow = false;
  edMainMenu(ed, ui, openNow);
  // The work area between the menu bar and the status bar, each one frame
  // high; computed here because the viewport learns of both bars only in the
  // next frame, and the first frame already frames the room.
  const float bar = ImGui::GetFrameHeight();
  const EdLayout layout = edLayout(vp->Pos.x, vp->Pos.y + bar, vp->Size.x, vp->Size.y - 2.0f * bar);
  ed.view.canvasX = layout.canvas.x;
  ed.view.canvasY = layout.canvas.y;
  ed.view.canvasW = layout.canvas.w;
  ed.view.canvasH = layout.canvas.h;
  if (ui.resetLayout) ui.userPlaced = false;
  if (ui.resetLayout) ui.placeMap = true;
  // The layout follows the window's size unless the user placed a panel.
  const bool first = ui.viewport.x <= 0.0f;
  const bool resized = !first && (vp->Size.x != ui.viewport.x || vp->Size.y != ui.viewport.y);
  EdLayout placed = layout;
  const bool fitted = first && !ui.resetLayout &&
                      fitRestored(placed, {vp->Pos.x, vp->Pos.y + bar, vp->Size.x, vp->Size.y - 2.0f * bar});
  const bool placeNow = ui.resetLayout || fitted || (resized && !ui.userPlaced);
  ui.viewport = vp->Size;
  const int cond = placeNow ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
  ui.resetLayout = false;
  edShortcuts(ed, ImGui::GetIO().WantTextInput, openNow);
  edRoomsWindow(ed.world, ed.canvas, ed.view, ed.windows, placed, cond);
  edPalettePanel(ed.world, ed.canvas, ed.windows, placed, cond);
  edRightHost(ed, placed, cond);
  edOutlinePanel(ed.world, ed.canvas, ed.view, ed.windows, placed, cond);
  edBottomHost(ed.problems, ed.world, ed.canvas, ed.view, ed.windows, placed, cond);
  notePanelMoves(ui, placeNow || resized);
  if (ed.windows.showMap) {
    // Opened in a window smaller than the full size, the Map's last place may
    // cover the panels or lie off the window: it opens over the canvas.
    const bool small = vp->Size.x < kEdWindowW || vp->Size.y < kEdWindowH;
    const bool place = ui.placeMap || (small && !ui.mapShown);
    edPlace(edMapRect(layout.canvas), place ? ImGuiCond_Always : ImGuiCond_FirstUseEver);
    ui.placeMap = false;
  }
  ui.mapShown = ed.windows.showMap;
  edMapPanel(ed, ui.map);
  if (ed.windows.showDemo) ImGui::ShowDemoWindow(&ed.windows.showDemo);
  openDialog(ed, ui, openNow);
  recoverDialog(ed, ui, ui.recoverNow);
  ui.recoverNow = false;
  edAskQuit(ed, ui);
  unsavedDialog(ed, ui);
  edStatusBar(ed.world, ed.canvas, ed.view, ed.status);
}
