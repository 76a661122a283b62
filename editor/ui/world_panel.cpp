// The World settings panel: the world description's name, notes, start room
// and door and the template for new rooms. The world description has no undo
// history; every edit marks it for saving.
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor/app/composition.h"
#include "editor/editor.h"
#include "editor/app/room_management.h"
#include "editor/app/save_commands.h"
#include "editor/ui/inspector.h"
#include "editor/ui/map_panel.h"
#include "game/kestu_game.h"
#include "platform/folders.h"

namespace {

void startRoomCombo(Editor& ed) {
  // A negative index shows "(none)"; any other is used directly as an index into rooms.
  const int start = edStartRoom(ed.world);
  const std::string preview = start >= 0 ? ed.world.rooms[static_cast<size_t>(start)].name : "(none)";
  if (ImGui::BeginCombo("start room", preview.c_str())) {
    for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
      const std::string name = ed.world.rooms[i].name;
      const bool selected = static_cast<int>(i) == start;
      // IDs by index, so two rooms with the same name stay separate items.
      ImGui::PushID(static_cast<int>(i));
      // Picking another room resets the start door to 0, the spawn point, since a door id of the
      // old room need not exist in the new one; clicking the current room keeps its door.
      if (ImGui::Selectable(name.c_str(), selected) && !selected) edSetWorldStart(ed.world, name, 0);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // Asked right after the combo, so the tooltip belongs to the combo itself.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("where a player appears who comes through no door");
}

void startDoorCombo(Editor& ed) {
  kestu_worlddesc& d = ed.world.desc;
  // Starts as the default preview; "door " and any 32-bit id fit well within 32 bytes.
  char preview[32] = "the spawn point";
  if (d.start_door != 0) std::snprintf(preview, sizeof preview, "door %u", d.start_door);
  // Returns before EndCombo when the combo is closed, since ImGui wants EndCombo only after
  // BeginCombo returned true.
  if (!ImGui::BeginCombo("start at", preview)) return;
  if (ImGui::Selectable("the spawn point", d.start_door == 0)) {
    d.start_door = 0;
    ed.world.dirty = true;
  }
  const int start = edStartRoom(ed.world);
  // Doors are listed only for a loaded start room; otherwise the spawn point is the only choice.
  if (start >= 0 && ed.world.rooms[static_cast<size_t>(start)].loaded) {
    const kestu_roomdesc& room = ed.world.rooms[static_cast<size_t>(start)].doc.room;
    // Bounded by both the count and the array size, so a count past KESTU_MAX_DOORS stops at the
    // array's end.
    for (int k = 0; k < room.door_count && k < KESTU_MAX_DOORS; ++k) {
      char label[32];
      std::snprintf(label, sizeof label, "door %u", room.doors[k].id);
      ImGui::PushID(k);
      // The start is kept as a door id, not a position in the list, so the mark compares ids.
      if (ImGui::Selectable(label, d.start_door == room.doors[k].id)) {
        d.start_door = room.doors[k].id;
        ed.world.dirty = true;
      }
      ImGui::PopID();
    }
  }
  ImGui::EndCombo();
}

void templateCombo(Editor& ed) {
  // Copied into a string so the empty test and the name comparisons below work on the buffer's
  // text; an empty name means new rooms start empty.
  const std::string current = ed.world.desc.template_room;
  if (!ImGui::BeginCombo("template", current.empty() ? "an empty room" : current.c_str())) return;
  if (ImGui::Selectable("an empty room", current.empty())) edSetWorldTemplate(ed.world, "");
  for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
    const std::string name = ed.world.rooms[i].name;
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(name.c_str(), name == current)) edSetWorldTemplate(ed.world, name);
    ImGui::PopID();
  }
  // The library is listed when the combo opens, not in every frame it stays open.
  static std::vector<std::string> library;
  // Asked inside the open combo, so it refers to the popup and holds in the frame it opens; the
  // static list is shared by every call across frames.
  if (ImGui::IsWindowAppearing()) library = edTemplates(ed.world);
  if (!library.empty()) {
    ImGui::Separator();
    ImGui::TextDisabled("the template library (worlds/templates)");
    for (size_t i = 0; i < library.size(); ++i) {
      // Named by its stem, as new rooms look it up.
      const std::string name = plat_path_stem(library[i]);
      // Offset past the room indices, so a library entry never shares an ID with a room entry
      // above it.
      ImGui::PushID(static_cast<int>(ed.world.rooms.size() + i));
      // A library template with the same stem as a room shows both entries selected, since both
      // compare by name alone.
      if (ImGui::Selectable(name.c_str(), name == current)) edSetWorldTemplate(ed.world, name);
      ImGui::PopID();
    }
  }
  ImGui::EndCombo();
}

}  // namespace

void edWorldPanel(Editor& ed) {
  // A hidden panel draws nothing; closing the tab clears showWorld through the pointer handed to
  // BeginTabItem.
  if (!ed.windows.showWorld) return;
  if (!ImGui::BeginTabItem("World", &ed.windows.showWorld)) return;
  kestu_worlddesc& d = ed.world.desc;
  ImGui::TextDisabled("%s%s", ed.world.worldPath.c_str(), ed.world.worldFileRead ? "" : "  (not written yet)");
  // A negative width leaves 110 pixels for the labels; popped again before the Save row.
  ImGui::PushItemWidth(-110.0f);
  if (ImGui::InputText("name", d.name, sizeof d.name, ImGuiInputTextFlags_CallbackCharFilter, edFileTextFilter)) {
    // Each accepted edit runs edAsFileText over the whole buffer and marks the world for saving.
    edAsFileText(d.name, sizeof d.name);
    ed.world.dirty = true;
  }
  // Full width through -FLT_MIN and five text lines tall.
  if (ImGui::InputTextMultiline("notes", d.notes, sizeof d.notes, ImVec2(-FLT_MIN, ImGui::GetTextLineHeight() * 5.0f),
                                ImGuiInputTextFlags_CallbackCharFilter, edFileTextFilter)) {
    edAsFileText(d.notes, sizeof d.notes);
    ed.world.dirty = true;
  }
  startRoomCombo(ed);
  startDoorCombo(ed);
  templateCombo(ed);
  ImGui::PopItemWidth();
  ImGui::Separator();
  if (edSaveWorldButton(ed.world)) saveWorld(ed);
  ImGui::SameLine();
  ImGui::TextDisabled("world.json: the start for new players, the map layout (docs/editor.md)");
  // Reached only when BeginTabItem returned true, as ImGui requires.
  ImGui::EndTabItem();
}
