// One frame of the interface, in the order the frame loop needs: menu bar,
// canvas rectangle, shortcuts, windows, dialogs, status bar.
#include <imgui.h>

#include "editor/editor.h"
#include "editor/ui/inspector.h"
#include "editor/ui/shell.h"

void uiFrame(Editor& ed, EdUi& ui) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  bool openNow = false;
  edMainMenu(ed, ui, openNow);
  // The work area between the menu bar and the status bar, each one frame
  // high; computed here because the viewport learns of both bars only in the
  // next frame, and the first frame already frames the room.
  const float bar = ImGui::GetFrameHeight();
  const EdLayout layout = edLayout(vp->Pos.x, vp->Pos.y + bar, vp->Size.x, vp->Size.y - 2.0f * bar);
  ed.canvasX = layout.canvas.x;
  ed.canvasY = layout.canvas.y;
  ed.canvasW = layout.canvas.w;
  ed.canvasH = layout.canvas.h;
  const int cond = ui.resetLayout ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
  ui.resetLayout = false;
  edShortcuts(ed, ImGui::GetIO().WantTextInput, openNow);
  edRoomsWindow(ed, layout, cond);
  edPalettePanel(ed, layout, cond);
  edRightHost(ed, layout, cond);
  edOutlinePanel(ed, layout, cond);
  edBottomHost(ed, layout, cond);
  edMapPanel(ed, ui.map);
  if (ed.showDemo) ImGui::ShowDemoWindow(&ed.showDemo);
  openDialog(ed, ui, openNow);
  recoverDialog(ed, ui, ui.recoverNow);
  ui.recoverNow = false;
  edAskQuit(ed, ui);
  unsavedDialog(ed, ui);
  edStatusBar(ed);
}
