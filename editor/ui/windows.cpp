// The shell's windows: Rooms, the bottom tab host with Help, the status bar
// and the Open world dialog.
#include <imgui.h>
#include <imgui_internal.h>  // BeginViewportSideBar

#include <cstdio>
#include <cstring>
#include <optional>

#include "editor/app/composition.h"
#include "editor/app/open_world.h"
#include "editor/editor.h"
#include "editor/app/room_management.h"
#include "editor/app/save_commands.h"
#include "editor/settings/settings.h"
#include "editor/ui/shell.h"
#include "editor/view/framing.h"

namespace {

// Every heading except the first gets a separator above it.
void heading(const char* text, bool first) {
  if (!first) ImGui::Separator();
  ImGui::TextUnformatted(text);
}

// Each line goes through "%s", so a % inside the help text prints as it stands.
void bullets(std::initializer_list<const char*> lines) {
  for (const char* line : lines) ImGui::BulletText("%s", line);
}

void helpText() {
  heading("Canvas", true);
  bullets({"middle button, or space + left button: pan", "wheel: zoom at the cursor",
           "F: frame the selection (or the room)    G: grid on and off    S: snapping on and off"});
  heading("Editing", false);
  bullets({"click: select    shift+click: add or remove    drag on empty space: select a box",
           "drag an element: move (snapped)    drag a handle: resize, rotate, a waypoint, a gate's open position",
           "Palette: pick a kind, drag on the canvas (click for the default size); right click or Esc leaves it",
           "Delete: delete    Ctrl+D: duplicate    Ctrl+X, Ctrl+C, Ctrl+V: cut, copy, paste (as room text, also "
           "between rooms)",
           "Ctrl+Z, Ctrl+Y: undo, redo    Ctrl+A: select all    arrows: nudge by a grid step (shift: five)",
           "M: measure (drag between two points)    Edit > Align, Distribute, Mirror left-right act on the selection",
           "saving keeps one backup (NAME.room~); modified rooms are autosaved every minute to .autosave (File > "
           "Recover autosaves)",
           "Inspector: every field of the selection; ids pick from the room's emitters; Room: name, notes, bounds, "
           "tuning, rules"});
  heading("World", false);
  bullets(
      {"Map (World menu): rooms as cards, doors as edges; drag a card to place it, drag from a door slot to a "
       "card to connect",
       "double-click a card to open it, a door slot to go to that door; right-click a card: start here, template, "
       "rename, delete",
       "World settings: the start for new players and the template; the world file is saved with Ctrl+Shift+S "
       "or its button"});
  heading("Playing", false);
  bullets({"F5: play the room here from its edited state (again: restart)    Shift+F5 or Esc: stop    P: pause",
           "A/D move, W/S climb or swim, Space jump, E uses a door, lever or button and picks up or throws, B drops "
           "a box",
           "a door takes you to the destination room; the status bar shows the content hash the server would "
           "compute"});
  heading("Files", false);
  bullets({"Ctrl+S: save the room    Ctrl+Shift+S: save every modified room",
           "Ctrl+O: open another world    Ctrl+Q: quit"});
  ImGui::Separator();
  ImGui::TextDisabled(
      "Rooms are JSON files (docs/mechanics.md); the editor writes them in the canonical form, so the content hash "
      "is the server's.");
}

}  // namespace

// Lists the world's rooms. Clicking a room makes it the current room through edSelectRoom.
void edRoomsWindow(EdWorld& world, EdCanvasTool& canvas, EdView& view, EdWindows& windows, const EdLayout& layout,
                   int cond) {
  if (!windows.showRooms) return;
  edPlace(layout.rooms, cond);
  if (ImGui::Begin("Rooms", &windows.showRooms)) {
    ImGui::TextDisabled("%s", world.dir.c_str());
    if (!world.message.empty()) {
      // A message names a path: wrapped, as the column is narrow.
      ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
      ImGui::TextWrapped("%s", world.message.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    for (size_t i = 0; i < world.rooms.size(); ++i) {
      const EdRoom& r = world.rooms[i];
      char label[128];
      // " *" marks a loaded room with unsaved edits; "(error)" marks a room that did not load.
      // snprintf cuts a label longer than 127 bytes.
      std::snprintf(label, sizeof label, "%s%s%s", r.name.c_str(), r.loaded && r.doc.dirty ? " *" : "",
                    r.loaded ? "" : "  (error)");
      // The room's index is the ID, so rooms with equal names stay separate widgets.
      ImGui::PushID(static_cast<int>(i));
      // The push and the pop below test the same condition, so they always pair up.
      if (!r.loaded) ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
      if (ImGui::Selectable(label, static_cast<int>(i) == world.current))
        edSelectRoom(world, canvas, view, static_cast<int>(i));
      if (!r.loaded) ImGui::PopStyleColor();
      if (ImGui::IsItemHovered()) {
        // For a room that did not load, the tooltip adds a line break and the load error after the
        // path.
        ImGui::SetTooltip("%s%s%s", r.path.c_str(), r.loaded ? "" : "\n", r.loaded ? "" : r.error.c_str());
      }
      ImGui::PopID();
    }
  }
  ImGui::End();
}

// The host is skipped when both tabs are hidden. It has no title bar and no close button, so it
// goes away only when both tabs are closed.
void edBottomHost(EdProblems& problems, const EdWorld& world, EdCanvasTool& canvas, EdView& view, EdWindows& windows,
                  const EdLayout& layout, int cond) {
  if (!windows.showHelp && !windows.showProblems) return;
  edPlace(layout.bottom, cond);
  if (ImGui::Begin("##bottom", nullptr, ImGuiWindowFlags_NoTitleBar)) {
    if (ImGui::BeginTabBar("##bottomtabs")) {
      // edProblemsTab checks showProblems itself, so it is called without a test here.
      edProblemsTab(problems, world, canvas, view, windows);
      // showHelp is tested first, so a closed Help tab is not created again.
      if (windows.showHelp && ImGui::BeginTabItem("Help", &windows.showHelp)) {
        helpText();
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
  }
  ImGui::End();
}

void edStatusBar(const EdWorld& world, const EdCanvasTool& canvas, const EdView& view, const std::string& status) {
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar;
  // A window one frame high, fixed to the bottom edge of the main viewport. Its menu bar lines the
  // items up in one row. End runs whatever Begin returned.
  if (ImGui::BeginViewportSideBar("##status", ImGui::GetMainViewport(), ImGuiDir_Down, ImGui::GetFrameHeight(),
                                  flags)) {
    if (ImGui::BeginMenuBar()) {
      const EdRoom* room = edCurrent(world);
      // The element counts appear only for a current room that loaded.
      if (room && room->loaded) {
        const kestu_roomdesc& d = room->doc.room;
        ImGui::Text("%s%s", room->name.c_str(), room->doc.dirty ? " *" : "");
        ImGui::Separator();
        ImGui::Text("statics %d  dynamics %d  doors %d  ropes %d  mechanisms %d  zones %d", d.static_count,
                    d.dynamic_count, d.door_count, d.rope_count, d.mechanism_count, d.zone_count);
        ImGui::Separator();
      }
      if (canvas.mouseInCanvas) {
        ImGui::Text("%.2f, %.2f m", static_cast<double>(canvas.mouseX), static_cast<double>(canvas.mouseY));
      } else {
        ImGui::TextUnformatted("--.--, --.-- m");
      }
      if (!canvas.selection.empty()) {
        ImGui::Separator();
        const Ref one = canvas.selection[0];
        // Shows the element's name only when exactly one is selected and its ref is valid in the
        // current room. Otherwise it shows the count: a ref that no longer points at an element
        // shows "1 selected".
        if (canvas.selection.size() == 1 && room && room->loaded && refValid(room->doc.room, one)) {
          ImGui::TextUnformatted(elemLabel(room->doc.room, one).c_str());
        } else {
          ImGui::Text("%d selected", static_cast<int>(canvas.selection.size()));
        }
      }
      ImGui::Separator();
      ImGui::Text("%.1f px/m", static_cast<double>(view.zoom));
      if (!status.empty()) {
        ImGui::Separator();
        ImGui::TextUnformatted(status.c_str());
      }
      ImGui::EndMenuBar();
    }
  }
  ImGui::End();
}

// On success it frames the room, reports the path and remembers the world. A path picked from the
// recent list is stored as given; otherwise the loaded world's dir is stored, and only when that
// world has rooms. On failure the status shows the error.
void edOpenWorld(Editor& ed, const std::string& path, bool recent) {
  std::string error;
  if (edLoadWorld(ed, path, error)) {
    edFrameRoom(ed.view, ed.world);
    ed.status = "opened " + path;
    if (recent) {
      edRememberWorld(ed.files, path);
    } else if (!ed.world.rooms.empty()) {
      edRememberWorld(ed.files, ed.world.dir);
    }
  } else {
    ed.status = error;
  }
}

void edAskOpen(Editor& ed, EdUi& ui, const std::string& path, bool recent) {
  if (!edUnsavedWork(ed.world)) {
    edOpenWorld(ed, path, recent);
    return;
  }
  // A new request replaces one that was already waiting.
  ui.pending = EdPending{EdPendingKind::open, path, recent};
}

void edAskQuit(Editor& ed, EdUi& ui) {
  // The request is cleared at once, so one quit request asks only once.
  if (!ed.windows.quitAsked) return;
  ed.windows.quitAsked = false;
  if (!edUnsavedWork(ed.world)) {
    ed.windows.quit = true;
    return;
  }
  ui.pending = EdPending{EdPendingKind::quit, {}, false};
}

void edAnswerUnsaved(Editor& ed, EdUi& ui, EdUnsavedChoice choice) {
  // The pending action is copied and then cleared before anything else. Whatever the answer, the
  // dialog closes on its next frame.
  const EdPending p = ui.pending;
  ui.pending = EdPending{};
  if (choice == EdUnsavedChoice::cancel) return;
  if (choice == EdUnsavedChoice::save) {
    saveAll(ed);
    // When saving leaves work unsaved, the open or quit is dropped, not retried; the user has to
    // ask again.
    if (edUnsavedWork(ed.world)) return;  // the status says what was refused
  }
  if (p.kind == EdPendingKind::quit) ed.windows.quit = true;
  if (p.kind == EdPendingKind::open) edOpenWorld(ed, p.path, p.recent);
}

void unsavedDialog(Editor& ed, EdUi& ui) {
  constexpr char kTitle[] = "Unsaved changes";
  // The modal opens on the first frame an action waits. While it is open, OpenPopup is not called
  // again.
  if (ui.pending.kind != EdPendingKind::none && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  int rooms = 0;
  // Only loaded rooms with edits are counted; rooms that failed to load are not.
  for (const EdRoom& r : ed.world.rooms) rooms += r.loaded && r.doc.dirty ? 1 : 0;
  ImGui::Text("%d modified room(s)%s are not saved.", rooms, ed.world.dirty ? " and the world file" : "");
  ImGui::TextUnformatted(ui.pending.kind == EdPendingKind::quit ? "Save them before quitting?"
                                                                : "Save them before opening another world?");
  ImGui::TextDisabled("Discarded edits stay in .autosave (File > Recover autosaves...).");
  std::optional<EdUnsavedChoice> choice;
  if (ImGui::Button("Save all", ImVec2(120.0f, 0.0f))) choice = EdUnsavedChoice::save;
  ImGui::SameLine();
  if (ImGui::Button("Discard", ImVec2(120.0f, 0.0f))) choice = EdUnsavedChoice::discard;
  ImGui::SameLine();
  // When nothing is pending any more while the modal is still open, it closes as if Cancel were
  // pressed.
  if (ImGui::Button("Cancel", ImVec2(120.0f, 0.0f)) || ui.pending.kind == EdPendingKind::none) {
    choice = EdUnsavedChoice::cancel;
  }
  if (choice) {
    // The popup is closed first and then the answer is acted on. EndPopup still runs after both.
    ImGui::CloseCurrentPopup();
    edAnswerUnsaved(ed, ui, *choice);
  }
  ImGui::EndPopup();
}

void recoverDialog(Editor& ed, EdUi& ui, bool openNow) {
  if (openNow) {
    // The list is read only when the dialog opens. Recovering a room does not refresh it.
    ui.autosaves = edListAutosaves(ed.world);
    ImGui::OpenPopup("Recover autosaves");
  }
  if (!ImGui::BeginPopupModal("Recover autosaves", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted("Modified rooms are written to .autosave in the world directory every minute.");
  if (ui.autosaves.empty()) ImGui::TextDisabled("none");
  for (size_t i = 0; i < ui.autosaves.size(); ++i) {
    const EdAutosave& a = ui.autosaves[i];
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Button("recover")) {
      std::string error;
      // The status shows either the recovered room's name with a reminder to save it, or the
      // error.
      ed.status =
          edRecoverAutosave(ed, a, error) ? "recovered " + a.name + " (unsaved: look it over, then save)" : error;
    }
    ImGui::SameLine();
    char line[160];
    std::snprintf(line, sizeof line, "%s%s", a.name.c_str(),
                  a.newer ? "  (newer than the saved file)" : "  (older than the saved file)");
    ImGui::TextUnformatted(line);
    ImGui::PopID();
  }
  ImGui::Separator();
  if (ImGui::Button("Discard all autosaves")) {
    edDiscardAutosaves(ed.world);
    // The shown list is emptied too, so it matches the discarded files.
    ui.autosaves.clear();
  }
  ImGui::SameLine();
  if (ImGui::Button("Close")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void openDialog(Editor& ed, EdUi& ui, bool openNow) {
  if (openNow) {
    // The path field starts with the current world's directory, and the list of worlds next to it
    // is read again.
    std::snprintf(ui.openPath, sizeof ui.openPath, "%s", ed.world.dir.c_str());
    ui.siblings = edSiblingWorlds(ed.world.dir);
    ImGui::OpenPopup("Open world");
    // 520 pixels wide with automatic height, set only on the frame the dialog opens.
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
  }
  if (!ImGui::BeginPopupModal("Open world")) return;
  ImGui::TextUnformatted("A world is a directory of .room files.");
  ImGui::SetNextItemWidth(-1.0f);
  // Pressing Enter in the field counts as Open.
  bool open = ImGui::InputText("##path", ui.openPath, sizeof ui.openPath, ImGuiInputTextFlags_EnterReturnsTrue);
  if (!ui.siblings.empty()) {
    ImGui::TextDisabled("next to the current world:");
    for (const std::string& s : ui.siblings) {
      if (ImGui::Selectable(s.c_str(), s == ui.openPath))
        std::snprintf(ui.openPath, sizeof ui.openPath, "%s", s.c_str());
    }
  }
  // The button is evaluated before the || with open, so it is still drawn when Enter has already
  // set open.
  open = ImGui::Button("Open", ImVec2(120.0f, 0.0f)) || open;
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel", ImVec2(120.0f, 0.0f));
  // recent is false, so on success the loaded world's directory is remembered rather than the
  // typed text.
  if (open) edAskOpen(ed, ui, ui.openPath, false);
  // The dialog closes on Open even when unsaved work holds the open back; the Unsaved changes
  // modal takes over from there.
  if (open || cancel) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
