// The main menu bar: File, Edit, World, View, then undo and redo, the grid
// and the tool mode on the bar itself.
#include <imgui.h>

#include <cstdio>

#include "editor/edit/commands.h"
#include "editor/editor.h"
#include "editor/app/save_commands.h"
#include "editor/app/composition.h"
#include "editor/play/play_mode.h"
#include "editor/ui/shell.h"
#include "editor/view/framing.h"

namespace {

// The colour of the bar's "PLAYING" label, as red, green, blue and alpha from 0 to 1.
const ImVec4 kPlayingColour{0.6f, 1.0f, 0.7f, 1.0f};
// The choices of View > Grid step, in metres. The submenu checks a step by exact float equality
// with ed.view.gridStep, so a step set to any other value shows no check mark.
constexpr float kGridSteps[] = {0.1f, 0.25f, 0.5f, 1.0f, 2.0f};

// openNow only raises a flag. openDialog, which runs later in the same frame of uiFrame, reads it
// and opens the Open world popup.
void fileMenu(Editor& ed, EdUi& ui, bool& openNow) {
  if (!ImGui::BeginMenu("File")) return;
  if (ImGui::MenuItem("Open world...", "Ctrl+O")) openNow = true;
  // The submenu is greyed out while no recent world is remembered.
  if (ImGui::BeginMenu("Open recent", !ed.files.recent.empty())) {
    // Loops over a copy of the list. Choosing an entry can open a world at once, and edOpenWorld
    // then calls edRememberWorld on ed.files, so the stored list may change while the loop is
    // still running.
    for (const std::string& path : std::vector<std::string>(ed.files.recent)) {
      // recent is true, so the path is remembered exactly as it was picked.
      if (ImGui::MenuItem(path.c_str())) edAskOpen(ed, ui, path, true);
    }
    ImGui::EndMenu();
  }
  // uiFrame passes this flag to recoverDialog and clears it in the same frame.
  if (ImGui::MenuItem("Recover autosaves...")) ui.recoverNow = true;
  const EdRoom* room = edCurrent(ed.world);
  // Enabled only when there is a current room and it loaded. A room that failed to load has
  // nothing to save.
  if (ImGui::MenuItem("Save room", "Ctrl+S", false, room && room->loaded)) saveCurrent(ed);
  if (ImGui::MenuItem("Save all modified", "Ctrl+Shift+S")) saveAll(ed);
  ImGui::Separator();
  // Only a request. edAskQuit handles it later in the frame and asks about unsaved work before it
  // sets ed.windows.quit.
  if (ImGui::MenuItem("Quit", "Ctrl+Q")) ed.windows.quitAsked = true;
  ImGui::EndMenu();
}

void editMenu(Editor& ed) {
  if (!ImGui::BeginMenu("Edit")) return;
  // Each item's enabled state comes from one snapshot taken when the menu opens: document,
  // selection, undo, redo, align (two or more selected) and distribute (three or more).
  const EdEditState e = edEditState(ed.world, ed.canvas);
  if (ImGui::MenuItem("Undo", "Ctrl+Z", false, e.undo)) edUndo(ed.world, ed.canvas, ed.status);
  if (ImGui::MenuItem("Redo", "Ctrl+Y", false, e.redo)) edRedo(ed.world, ed.canvas, ed.status);
  ImGui::Separator();
  if (ImGui::MenuItem("Cut", "Ctrl+X", false, e.selection)) edCopySelection(ed.world, ed.canvas, ed.status, true);
  if (ImGui::MenuItem("Copy", "Ctrl+C", false, e.selection)) edCopySelection(ed.world, ed.canvas, ed.status, false);
  if (ImGui::MenuItem("Paste", "Ctrl+V", false, e.document)) edPaste(ed.world, ed.canvas, ed.view, ed.status);
  if (ImGui::MenuItem("Duplicate", "Ctrl+D", false, e.selection)) edDuplicateSelection(ed.world, ed.canvas, ed.view);
  if (ImGui::MenuItem("Delete", "Del", false, e.selection)) edDeleteSelection(ed.world, ed.canvas, ed.status);
  ImGui::Separator();
  if (ImGui::MenuItem("Select all", "Ctrl+A", false, e.document)) edSelectAll(ed.world, ed.canvas);
  if (ImGui::MenuItem("Select none", "Esc", false, e.selection)) edSelectNone(ed.canvas);
  ImGui::Separator();
  if (ImGui::BeginMenu("Align", e.align)) {
    const char* modes[] = {"Left edges",   "Right edges",          "Top edges",
                           "Bottom edges", "Centres horizontally", "Centres vertically"};
    // Each label's index is cast to AlignMode. The six labels must stay in the same order as the
    // enum values 0 to 5, or a label runs another mode.
    for (int m = 0; m < 6; ++m) {
      if (ImGui::MenuItem(modes[m])) edAlignSelection(ed.world, ed.canvas, static_cast<AlignMode>(m));
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Distribute", e.distribute)) {
    // The bool chooses the axis: true is horizontal, false is vertical.
    if (ImGui::MenuItem("Horizontally (equal gaps)")) edDistributeSelection(ed.world, ed.canvas, true);
    if (ImGui::MenuItem("Vertically (equal gaps)")) edDistributeSelection(ed.world, ed.canvas, false);
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem("Mirror left-right", nullptr, false, e.selection))
    edMirrorSelection(ed.world, ed.canvas, ed.view);
  ImGui::EndMenu();
}

void worldMenu(Editor& ed) {
  if (!ImGui::BeginMenu("World")) return;
  // Passing a pointer to the flag makes the item toggle the flag directly and show a check mark
  // while it is set.
  ImGui::MenuItem("Map", nullptr, &ed.windows.showMap);
  ImGui::MenuItem("World settings", nullptr, &ed.windows.showWorld);
  ImGui::Separator();
  if (ImGui::MenuItem("Save world file")) saveWorld(ed);
  ImGui::TextDisabled("new, rename and delete rooms: right-click a card on the map");
  ImGui::EndMenu();
}

void playMenu(Editor& ed) {
  if (!ImGui::BeginMenu("Play")) return;
  // The editor counts as playing exactly while ed.play.room is set.
  const bool playing = ed.play.room != nullptr;
  // Uses the same call as F5, so while playing this restarts the room from its edited state. It is
  // enabled whenever the current room has a document.
  if (ImGui::MenuItem(playing ? "Restart from the edited state" : "Play this room", "F5", false,
                      edDoc(ed.world) != nullptr)) {
    edPlayStart(ed, ed.world.current, 0.0f, 0.0f, true);
  }
  // The label follows the pause state. The item is enabled only while playing.
  if (ImGui::MenuItem(ed.play.paused ? "Resume" : "Pause", "P", false, playing)) edPauseToggle(ed.play);
  if (ImGui::MenuItem("Stop", "Shift+F5", false, playing)) edPlayStop(ed.play, ed.status);
  ImGui::Separator();
  ImGui::TextDisabled("the room runs here, in the sim library the server runs; doors lead on into the world");
  ImGui::EndMenu();
}

void viewMenu(Editor& ed, EdUi& ui) {
  if (!ImGui::BeginMenu("View")) return;
  ImGui::MenuItem("Rooms", nullptr, &ed.windows.showRooms);
  ImGui::MenuItem("Palette", nullptr, &ed.windows.showPalette);
  ImGui::MenuItem("Inspector", nullptr, &ed.windows.showInspector);
  ImGui::MenuItem("Outline", nullptr, &ed.windows.showOutline);
  ImGui::MenuItem("Room", nullptr, &ed.windows.showRoomPanel);
  ImGui::MenuItem("Problems", nullptr, &ed.windows.showProblems);
  ImGui::Separator();
  ImGui::MenuItem("Grid", "G", &ed.view.showGrid);
  ImGui::MenuItem("Snap to grid", "S", &ed.view.snap);
  if (ImGui::BeginMenu("Grid step")) {
    for (float step : kGridSteps) {
      char label[32];
      std::snprintf(label, sizeof label, "%g m", static_cast<double>(step));
      // Example: the step 0.25 prints as "0.25 m" and 1.0 prints as "1 m", because %g drops
      // trailing zeros.
      if (ImGui::MenuItem(label, nullptr, ed.view.gridStep == step)) ed.view.gridStep = step;
    }
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem("Frame", "F")) edFrameSelection(ed.view, ed.world, ed.canvas.selection);
  ImGui::Separator();
  // uiFrame reads ui.resetLayout right after the menu bar, in this same frame. It places every
  // fixed window with ImGuiCond_Always, clears userPlaced and sends the Map back over the canvas.
  if (ImGui::MenuItem("Reset layout")) {
    ui.resetLayout = true;
    // Shows only these five panels again. The Room panel, Help, the Map, World settings and the
    // demo keep whatever state they had.
    ed.windows.showProblems = ed.windows.showRooms = ed.windows.showPalette = ed.windows.showInspector =
        ed.windows.showOutline = true;
  }
  ImGui::MenuItem("Help", nullptr, &ed.windows.showHelp);
  ImGui::MenuItem("ImGui demo", nullptr, &ed.windows.showDemo);
  ImGui::EndMenu();
}

// The items that sit on the bar itself, after the menus.
void barItems(Editor& ed) {
  // Computed again here, after the menus have run, so the undo and redo items reflect an action
  // chosen from the Edit menu in this frame.
  const EdEditState e = edEditState(ed.world, ed.canvas);
  ImGui::Separator();
  if (ImGui::MenuItem("undo", nullptr, false, e.undo)) edUndo(ed.world, ed.canvas, ed.status);
  if (ImGui::MenuItem("redo", nullptr, false, e.redo)) edRedo(ed.world, ed.canvas, ed.status);
  ImGui::Separator();
  // Example: a step of 0.5 with snapping off shows "grid 0.5 m (no snap)".
  ImGui::TextDisabled("grid %g m%s", static_cast<double>(ed.view.gridStep), ed.view.snap ? "" : " (no snap)");
  ImGui::Separator();
  const std::vector<KindDef>& kinds = kindDefs();
  // The mode label is picked in this order: playing, then placing a valid kind, then measure, then
  // select.
  if (ed.play.room) {
    ImGui::TextColored(kPlayingColour, "PLAYING");
  } else if (ed.canvas.tool == kToolPlace && ed.canvas.placeKind >= 0 &&
             static_cast<size_t>(ed.canvas.placeKind) < kinds.size()) {
    // placeKind was checked against kindDefs() just above. An index out of range never reaches
    // this line and the bar shows "select" instead.
    ImGui::Text("placing: %s", kinds[ed.canvas.placeKind].name);
  } else if (ed.canvas.tool == kToolMeasure) {
    ImGui::TextUnformatted("measure");
  } else {
    ImGui::TextDisabled("select");
  }
}

}  // namespace

// Without a document every flag is false. The selection is counted only when a document exists, so
// refs left from another room enable nothing. Example: three selected gives align and distribute
// both true; two selected gives align only.
EdEditState edEditState(const EdWorld& world, const EdCanvasTool& canvas) {
  const Document* doc = edDoc(world);
  const size_t n = doc ? canvas.selection.size() : 0;
  return {doc != nullptr, n > 0, doc && !doc->undo.empty(), doc && !doc->redo.empty(), n >= 2, n >= 3};
}

// The order of these calls is the order of the menus on the bar. When BeginMainMenuBar returns
// false nothing is drawn and EndMainMenuBar must not be called.
void edMainMenu(Editor& ed, EdUi& ui, bool& openNow) {
  if (!ImGui::BeginMainMenuBar()) return;
  fileMenu(ed, ui, openNow);
  editMenu(ed);
  worldMenu(ed);
  playMenu(ed);
  viewMenu(ed, ui);
  barItems(ed);
  ImGui::EndMainMenuBar();
}
