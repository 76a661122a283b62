// The Inspector and Room panels, generated from the field schema, and the
// right column's tab host that holds them with the World panel.
#include "editor/ui/inspector.h"

#include <imgui.h>

#include <cstring>
#include <string_view>

#include "editor/app/composition.h"
#include "editor/edit/commands.h"
#include "editor/editor.h"
#include "editor/ui/map_panel.h"
#include "editor/ui/shell.h"
#include "game/kestu_game.h"

namespace {

// Whether a tuning value differs from the default: integers as integers,
// numbers as floats, a NaN always.
bool differs(const Field& f, const void* tuning, const void* defaults) {
  // Both records are read as raw bytes at the row's member offset; memcpy copies each value out
  // without assuming the bytes are aligned for that type.
  const auto* a = static_cast<const unsigned char*>(tuning) + f.member;
  const auto* b = static_cast<const unsigned char*>(defaults) + f.member;
  // Rows drawn as integer widgets hold an int32_t; every other row is read as a float.
  if (f.widget == kWidgetInt) {
    int32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x != y;
  }
  float x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  // Written as !(x == y) so a NaN on either side counts as differing: NaN against NaN gives true,
  // while 0.0 against -0.0 gives false.
  return !(x == y);
}

// Draws every schema row of group s against record, passing kCollStatics as the element kind. When
// defaults is given, record must be laid out as a kestu_player_tuning, and each row whose value
// differs from the default gets a dimmed star after it.
void section(const EdWorld& world, Document& doc, SColl s, void* record,
             const kestu_player_tuning* defaults = nullptr) {
  for (const Field& f : schema()) {
    if (f.scoll != s) continue;
    fieldWidget(world, doc, f, kCollStatics, record);
    if (defaults && differs(f, record, defaults)) {
      ImGui::SameLine();
      ImGui::TextDisabled("*");
    }
  }
}

void heading(const char* text) {
  ImGui::Separator();
  ImGui::TextDisabled("%s", text);
}

}  // namespace

void edInspectorPanel(EdWorld& world, EdCanvasTool& canvas, const EdView& view, EdWindows& windows,
                      std::string& status) {
  if (!windows.showInspector) return;
  // BeginTabItem returns false while another tab is shown; returning here also skips EndTabItem,
  // which may only follow a true result.
  if (!ImGui::BeginTabItem("Inspector", &windows.showInspector)) return;
  Document* doc = edDoc(world);
  if (!doc) {
    ImGui::TextDisabled("no room");
  } else if (canvas.selection.empty()) {
    ImGui::TextDisabled("nothing selected");
  } else if (canvas.selection.size() >= 2) {
    ImGui::Text("%d selected", static_cast<int>(canvas.selection.size()));
    ImGui::TextDisabled("move them together on the canvas or with the arrow keys; Delete, Ctrl+D, Ctrl+C work on all");
    if (ImGui::Button("delete all")) edDeleteSelection(world, canvas, status);
  } else {
    const Ref r = canvas.selection[0];
    if (r.index < 0 || r.index >= collCount(doc->room, r.coll)) {
      // Left behind by an undo or a deletion: nothing to show.
      canvas.selection.clear();
    } else {
      ImGui::TextUnformatted(elemLabel(doc->room, r).c_str());
      ImGui::Separator();
      // A spawn element has no record of its own: its value is the room's "spawn" row, so that row
      // is edited on the room record itself.
      if (r.coll == kCollSpawn) {
        for (const Field& f : schema()) {
          if (f.scoll == kSRoom && std::string_view(f.key) == "spawn")
            fieldWidget(world, *doc, f, kCollStatics, &doc->room);
        }
      } else {
        // A negative width sizes each widget to the panel's width minus 110 pixels, which leaves
        // that space for the labels.
        ImGui::PushItemWidth(-110.0f);
        for (const Field& f : schema()) {
          // Only rows of this element's group that fieldApplies accepts for this element are
          // shown. Each value is edited in the record that fieldRecord picks for the row.
          if (f.scoll != scollOf(r.coll) || !fieldApplies(f, doc->room, r)) continue;
          fieldWidget(world, *doc, f, r.coll, fieldRecord(f.scoll, doc->room, r));
        }
        ImGui::PopItemWidth();
        ImGui::Separator();
        if (ImGui::Button("duplicate (Ctrl+D)")) edDuplicateSelection(world, canvas, view);
        ImGui::SameLine();
        if (ImGui::Button("delete (Del)")) edDeleteSelection(world, canvas, status);
      }
    }
  }
  ImGui::EndTabItem();
}

void edRoomPanel(EdWorld& world, EdWindows& windows) {
  if (!windows.showRoomPanel) return;
  if (!ImGui::BeginTabItem("Room", &windows.showRoomPanel)) return;
  Document* doc = edDoc(world);
  if (!doc) {
    ImGui::TextDisabled("no room");
  } else {
    ImGui::PushItemWidth(-130.0f);
    heading("room");
    section(world, *doc, kSRoom, &doc->room);
    heading("limits");
    section(world, *doc, kSLimits, &doc->room);
    if (ImGui::CollapsingHeader("player tuning")) {
      // The defaults are rebuilt on every frame the header is open; they serve both the star marks
      // and the reset button.
      kestu_player_tuning defaults;
      kestu_player_tuning_default(&defaults);
      section(world, *doc, kSPlayer, &doc->room.tuning, &defaults);
      if (ImGui::SmallButton("reset tuning to the defaults")) {
        // The whole copy sits between beginEdit and changed, so the reset counts as one edit of
        // the document.
        doc->beginEdit();
        std::memcpy(&doc->room.tuning, &defaults, sizeof defaults);
        doc->changed();
      }
    }
    if (ImGui::CollapsingHeader("object rules")) section(world, *doc, kSRules, &doc->room.rules);
    ImGui::PopItemWidth();
  }
  ImGui::EndTabItem();
}

void edRightHost(Editor& ed, const EdLayout& layout, int cond) {
  // With all three tabs hidden, no window is begun, so no End call is needed to match it.
  if (!ed.windows.showInspector && !ed.windows.showRoomPanel && !ed.windows.showWorld) return;
  edPlace(layout.inspector, cond);
  if (ImGui::Begin("##right", nullptr, ImGuiWindowFlags_NoTitleBar)) {
    if (ImGui::BeginTabBar("##righttabs")) {
      edInspectorPanel(ed.world, ed.canvas, ed.view, ed.windows, ed.status);
      edRoomPanel(ed.world, ed.windows);
      edWorldPanel(ed);
      ImGui::EndTabBar();
    }
  }
  // End follows Begin whether or not Begin returned true, as Dear ImGui requires.
  ImGui::End();
}
