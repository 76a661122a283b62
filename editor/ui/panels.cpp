// The Palette, Outline and Problems panels. Each returns at once while hidden;
// each window's close button hides it.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "editor/app/composition.h"
#include "editor/checks/room_checks.h"
#include "editor/edit/commands.h"
#include "editor/editor.h"
#include "editor/tools/canvas_tool.h"
#include "editor/ui/shell.h"
#include "editor/ui/text_fit.h"
#include "editor/view/framing.h"

namespace {

// The Outline's filter text, kept for the life of the process.
char outlineFilter[64] = {};

}  // namespace

void edPalettePanel(EdWorld& world, EdCanvasTool& canvas, EdWindows& windows, const EdLayout& layout, int cond) {
  if (!windows.showPalette) return;
  edPlace(layout.palette, cond);
  // The close button clears showPalette, so the early return hides the window from the next frame
  // on. End below runs whatever Begin returned, as Dear ImGui requires.
  if (ImGui::Begin("Palette", &windows.showPalette)) {
    if (ImGui::Selectable("select / move  (Esc)", canvas.tool == kToolSelect))
      edSetTool(world, canvas, kToolSelect, -1);
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip(
          "click selects, drag moves, drag a handle resizes, drag on empty space selects a box; shift adds");
    }
    if (ImGui::Selectable("measure  (M)", canvas.tool == kToolMeasure)) {
      // Clicking measure again while it is active goes back to select.
      edSetTool(world, canvas, canvas.tool == kToolMeasure ? kToolSelect : kToolMeasure, -1);
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("drag between two points: the distance and the extents, snapped; right click or Esc leaves it");
    }
    ImGui::Separator();
    const std::vector<KindDef>& kinds = kindDefs();
    // A group heading is printed each time k.group differs from the previous kind's group. Kinds
    // of one group must therefore be listed next to each other, or the group gets a second
    // heading. A first kind whose group is empty gets no heading.
    const char* group = "";
    for (size_t i = 0; i < kinds.size(); ++i) {
      const KindDef& k = kinds[i];
      if (std::strcmp(group, k.group) != 0) {
        group = k.group;
        ImGui::Separator();
        ImGui::TextDisabled("%s", group);
      }
      const int index = static_cast<int>(i);
      const bool chosen = canvas.tool == kToolPlace && canvas.placeKind == index;
      // The kind's index is its ID, so two kinds with the same name still get separate widgets.
      ImGui::PushID(index);
      // Clicking the kind already chosen turns placing off and goes back to select.
      if (ImGui::Selectable(k.name, chosen)) edSetTool(world, canvas, chosen ? kToolSelect : kToolPlace, index);
      // The tooltip appears only when the kind has help text.
      if (k.help[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", k.help);
      ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::TextDisabled("%s", canvas.tool == kToolPlace
                                  ? "drag on the canvas to place; click for the default size; right "
                                    "click or Esc to stop"
                              : canvas.tool == kToolMeasure ? "drag on the canvas to measure"
                                                            : "pick a kind, then drag on the canvas");
  }
  ImGui::End();
}

void edOutlinePanel(EdWorld& world, EdCanvasTool& canvas, EdView& view, EdWindows& windows, const EdLayout& layout,
                    int cond) {
  if (!windows.showOutline) return;
  edPlace(layout.outline, cond);
  // Begin's result is kept because End must run even when the window is collapsed. The same result
  // decides below whether selectionChanged gets cleared.
  const bool open = ImGui::Begin("Outline", &windows.showOutline);
  Document* doc = edDoc(world);
  if (open && !doc) ImGui::TextDisabled("no room");
  if (open && doc) {
    ImGui::SetNextItemWidth(-1.0f);
    // The buffer is 64 bytes including the terminator, so the filter holds at most 63 bytes.
    ImGui::InputTextWithHint("##filter", "filter", outlineFilter, sizeof outlineFilter);
    // Walks the collections as ints from kCollStatics through kCollSpawn inclusive, so every
    // collection between those two enum values is listed.
    for (int c = kCollStatics; c <= kCollSpawn; ++c) {
      const Coll coll = static_cast<Coll>(c);
      const int n = collCount(doc->room, coll);
      // Empty collections get no tree node at all.
      if (n == 0) continue;
      ImGui::SetNextItemOpen(true, ImGuiCond_FirstUseEver);
      // When the node is collapsed TreeNodeEx returns false and needs no TreePop, so the loop
      // moves on to the next collection.
      if (!ImGui::TreeNodeEx(collName(coll), ImGuiTreeNodeFlags_SpanAvailWidth, "%s (%d)", collName(coll), n)) continue;
      for (int j = 0; j < n; ++j) {
        const Ref r{coll, j};
        const std::string label = elemLabel(doc->room, r);
        // The filter is a case-sensitive substring match on the full label, not on the shortened
        // one. A hidden row keeps its index j, so its Ref still points at the right element.
        if (outlineFilter[0] && label.find(outlineFilter) == std::string::npos) continue;
        ImGui::PushID(j);
        const bool selected = edIsSelected(canvas, r);
        const std::string shown = edFitWidth(label, ImGui::GetContentRegionAvail().x);
        if (ImGui::Selectable(shown.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
          // A double-click selects this element alone and frames it. A single click selects it,
          // and with shift held adds it to or removes it from the selection.
          if (ImGui::IsMouseDoubleClicked(0)) {
            edSelect(canvas, r, false);
            edFrameSelection(view, world, canvas.selection);
          } else {
            edSelect(canvas, r, edShiftHeld());
          }
        }
        // When the selection changed elsewhere, for example on the canvas, each selected row
        // scrolls itself to the middle of the list.
        if (selected && canvas.selectionChanged) ImGui::SetScrollHereY(0.5f);
        ImGui::PopID();
      }
      ImGui::TreePop();
    }
  }
  ImGui::End();
  // The flag is cleared only after rows were drawn. While the Outline is hidden, collapsed or has
  // no room, the flag stays set, so the next time the list is shown it scrolls to the selection.
  if (open && doc) canvas.selectionChanged = false;
}

void edProblemsTab(EdProblems& problems, const EdWorld& world, EdCanvasTool& canvas, EdView& view, EdWindows& windows) {
  if (!windows.showProblems) return;
  // Validation runs on every frame the panel is enabled, even while another tab is in front,
  // because it runs before BeginTabItem.
  edValidate(problems, world);
  char title[64];
  // The part after ### is the ID. The tab keeps one identity while the count in its label changes.
  std::snprintf(title, sizeof title, "Problems (%d)###Problems", static_cast<int>(problems.list.size()));
  // BeginTabItem returns false while another tab is in front; in that case EndTabItem must not be
  // called.
  if (!ImGui::BeginTabItem(title, &windows.showProblems)) return;
  // Without a current room there is nothing to vouch for.
  if (!edCurrent(world)) {
    ImGui::TextDisabled("no room");
  } else if (problems.list.empty()) {
    ImGui::TextDisabled("none: the room loads and passes the checks");
  }
  for (size_t i = 0; i < problems.list.size(); ++i) {
    // Only problems that carry an element ref (index 0 or more) select and frame something when
    // clicked. The others are plain lines.
    const Problem p = problems.list[i];
    ImGui::PushID(static_cast<int>(i));
    ImGui::PushStyleColor(ImGuiCol_Text, p.warning ? kWarningColour : kErrorColour);
    if (ImGui::Selectable(p.message.c_str()) && p.ref.index >= 0) {
      edSelect(canvas, p.ref, false);
      edFrameSelection(view, world, canvas.selection);
    }
    ImGui::PopStyleColor();
    ImGui::PopID();
  }
  ImGui::EndTabItem();
}
