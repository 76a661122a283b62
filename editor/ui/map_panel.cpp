// The Map panel: rooms as cards, doors as slots with curves to where they
// lead, card dragging, connecting doors, and the room menu and dialogs.
#include "editor/ui/map_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/app/composition.h"
#include "editor/edit/commands.h"
#include "editor/editor.h"
#include "editor/app/room_management.h"
#include "editor/app/save_commands.h"
#include "editor/ui/shell.h"
#include "editor/ui/text_fit.h"
#include "editor/view/framing.h"
#include "game/kestu_game.h"

namespace {

// The map's colours, all opaque: the background and grid, card fills for the current room and the
// others, and card borders by state.
const ImU32 kBackground = IM_COL32(18, 18, 28, 255);
const ImU32 kGrid = IM_COL32(30, 30, 44, 255);
const ImU32 kCardFill = IM_COL32(38, 40, 56, 255), kCurrentFill = IM_COL32(52, 58, 84, 255);
const ImU32 kCurrentBorder = IM_COL32(255, 220, 100, 255), kHoveredBorder = IM_COL32(200, 200, 230, 255),
            kBorder = IM_COL32(110, 115, 140, 255);
// Used both for the border and for the title of a room that is not loaded.
const ImU32 kNotLoaded = IM_COL32(255, 110, 90, 255);
const ImU32 kTitle = IM_COL32(235, 234, 245, 255), kCounts = IM_COL32(170, 175, 195, 255),
            kNotes = IM_COL32(130, 135, 155, 255);
// Link colours by outcome: back when the target door leads back to this one, one-way when it does
// not, and missing when the target room or door is not found.
const ImU32 kLinkBack = IM_COL32(110, 220, 140, 160), kLinkOneWay = IM_COL32(240, 200, 90, 200),
            kLinkMissing = IM_COL32(255, 110, 90, 200);
// The door slot dot, plain and under the mouse; the hovered colour also draws the line of a
// connection being dragged.
const ImU32 kSlot = IM_COL32(120, 230, 150, 255), kSlotHovered = IM_COL32(255, 255, 200, 255);
const ImU32 kSlotLabel = IM_COL32(150, 240, 170, 255);
const ImVec4 kNewRoomStatus{1.0f, 0.6f, 0.5f, 1.0f};

// Grid spacing in map units, multiplied by the zoom on screen; the wheel keeps the zoom between
// kMinZoom and kMaxZoom.
constexpr float kGridStep = 50.0f;
constexpr float kMinZoom = 0.3f, kMaxZoom = 3.0f;

// True only for an index into the current room list. Menus and dialogs hold indices across frames,
// so each one checks with this first.
bool validRoom(const Editor& ed, int i) { return i >= 0 && static_cast<size_t>(i) < ed.world.rooms.size(); }

// Indexes without any check: the slot's room index and door index must both be in range for the
// current room list.
const kestu_door_desc& doorOf(const Editor& ed, const EdSlot& s) {
  return ed.world.rooms[static_cast<size_t>(s.room)].doc.room.doors[s.door];
}

// The outcome of a dialog's file operation: on success the dialog closes.
// The outcome of a dialog's action: the status line, and a refusal also
// inside the dialog, which stays open.
void finish(Editor& ed, EdMap& map, bool ok, const std::string& done, const std::string& error) {
  // The status line is always set. The dialog's error text is cleared on success and set on
  // failure, and only success closes the popup. The call must come inside the dialog's popup,
  // because CloseCurrentPopup acts on that popup.
  ed.status = ok ? done : error;
  map.nameError = ok ? std::string() : error;
  if (ok) ImGui::CloseCurrentPopup();
}

// A dialog's name field: it takes the keyboard as the dialog opens, so the
// name can be typed at once; Enter acts.
bool nameField(const char* label, char* buf, size_t size) {
  // IsWindowAppearing is true only on the popup's first frame, so the focus is taken once and a
  // click elsewhere can still move it.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  // With EnterReturnsTrue the field returns true only when Enter is pressed, not on every change
  // to the text.
  return ImGui::InputText(label, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
}

void nameError(const EdMap& map) {
  // Nothing is drawn while the error is empty, so a fresh dialog shows no stale text.
  if (!map.nameError.empty()) ImGui::TextColored(kNewRoomStatus, "%s", map.nameError.c_str());
}

// The state of one frame of the canvas. mapCanvas fills the origin and the slots, the draw passes
// set the hovered card and slot (-1 when none), and mouse then reads all of it.
struct Frame {
  ImVec2 origin;  // the canvas's top-left corner
  bool hovered = false;
  int hoveredCard = -1;
  int hoveredSlot = -1;
  std::vector<EdSlot> slots;
};

// ---- Drawing ----

void drawGrid(ImDrawList* dl, const EdMap& map, ImVec2 o, ImVec2 size) {
  // fmod of the scroll gives the first line's offset. For example, at zoom 1 with scrollX 130 the
  // step is 50 and the first line falls at 30. A negative scroll gives a negative start, which the
  // clip rect hides.
  const float step = kGridStep * map.zoom;
  float x = std::fmod(map.scrollX, step);
  while (x < size.x) {
    dl->AddLine(ImVec2(o.x + x, o.y), ImVec2(o.x + x, o.y + size.y), kGrid);
    x += step;
  }
  float y = std::fmod(map.scrollY, step);
  while (y < size.y) {
    dl->AddLine(ImVec2(o.x, o.y + y), ImVec2(o.x + size.x, o.y + y), kGrid);
    y += step;
  }
}

void curve(ImDrawList* dl, ImVec2 p1, ImVec2 p4, ImU32 colour, float thickness) {
  // Both control points are pulled horizontally by half the x distance, so the curve leaves and
  // enters sideways. For example, ends at x 100 and 300 give d 100 and both control points at x
  // 200.
  const float d = (p4.x - p1.x) * 0.5f;
  dl->AddBezierCubic(p1, ImVec2(p1.x + d, p1.y), ImVec2(p4.x - d, p4.y), p4, colour, thickness);
}

void drawLinks(Editor& ed, const EdMap& map, const Frame& f, ImDrawList* dl) {
  for (const EdSlot& s : f.slots) {
    const kestu_door_desc& door = doorOf(ed, s);
    const ImVec2 p1(s.x, s.y);
    const int target = edRoomIndexByName(ed.world, door.to);
    // No room has the name the door leads to: a short stub, 30 pixels down and right, in the
    // missing colour.
    if (target < 0) {
      curve(dl, p1, ImVec2(p1.x + 30.0f, p1.y + 30.0f), kLinkMissing, 2.0f);
      continue;
    }
    const EdSlot* end = nullptr;
    // Looks among the frame's slots for one in the target room whose door id equals the door
    // number this door leads to.
    for (const EdSlot& t : f.slots) {
      if (t.room == target && doorOf(ed, t).id == door.door) {
        end = &t;
        break;
      }
    }
    if (end) {
      const kestu_door_desc& there = doorOf(ed, *end);
      // The link counts as paired when that door leads to this room's name and to this door's id.
      // A paired link is drawn thinner than a one-way one.
      const bool back = ed.world.rooms[static_cast<size_t>(s.room)].name == there.to && there.door == door.id;
      curve(dl, p1, ImVec2(end->x, end->y), back ? kLinkBack : kLinkOneWay, back ? 1.5f : 2.0f);
    } else {
      // The target room exists but no slot matches the door, so the curve ends at the centre of
      // the target card: its corner plus half the scaled card size.
      float x, y;
      edCardCorner(ed.world, map, target, f.origin.x, f.origin.y, x, y);
      curve(dl, p1, ImVec2(x + kCardW * 0.5f * map.zoom, y + kCardH * 0.5f * map.zoom), kLinkMissing, 2.0f);
    }
  }
}

// The first pass only hit-tests. Each later card that contains the mouse overwrites hoveredCard,
// and later cards are also drawn on top, so the card shown uppermost is the one hovered. The
// border drawn in the second pass can therefore use the result.
void drawCards(Editor& ed, const EdMap& map, Frame& f, ImDrawList* dl) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const int start = edStartRoom(ed.world);
  for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
    const int index = static_cast<int>(i);
    float x, y;
    edCardCorner(ed.world, map, index, f.origin.x, f.origin.y, x, y);
    const ImVec2 a(x, y), b(x + kCardW * map.zoom, y + kCardH * map.zoom);
    if (f.hovered && mouse.x >= a.x && mouse.x <= b.x && mouse.y >= a.y && mouse.y <= b.y) f.hoveredCard = index;
  }
  for (size_t i = 0; i < ed.world.rooms.size(); ++i) {
    const EdRoom& r = ed.world.rooms[i];
    const int index = static_cast<int>(i);
    float x, y;
    edCardCorner(ed.world, map, index, f.origin.x, f.origin.y, x, y);
    const ImVec2 a(x, y), b(x + kCardW * map.zoom, y + kCardH * map.zoom);
    const bool current = index == ed.world.current;
    const float rounding = 6.0f * map.zoom;
    dl->AddRectFilled(a, b, current ? kCurrentFill : kCardFill, rounding);
    // The border follows a fixed precedence: a room that is not loaded comes first, then the
    // current room, then the hovered card, then the plain border.
    const ImU32 border = !r.loaded                ? kNotLoaded
                         : current                ? kCurrentBorder
                         : index == f.hoveredCard ? kHoveredBorder
                                                  : kBorder;
    dl->AddRect(a, b, border, rounding, 0, current ? 2.0f : 1.0f);
    // Card text is clipped to the card so that long names and notes never spill onto neighbouring
    // cards.
    dl->PushClipRect(a, b, true);
    char title[64];
    // The title is the name, then " *" for a loaded room with unsaved changes, then a start
    // marker. snprintf cuts it at 63 characters.
    std::snprintf(title, sizeof title, "%s%s%s", r.name.c_str(), r.loaded && r.doc.dirty ? " *" : "",
                  index == start ? "  (start)" : "");
    dl->AddText(ImVec2(x + 8.0f * map.zoom, y + 6.0f * map.zoom), r.loaded ? kTitle : kNotLoaded, title);
    if (r.loaded) {
      const kestu_roomdesc& d = r.doc.room;
      dl->AddText(ImVec2(x + 8.0f * map.zoom, y + 28.0f * map.zoom), kCounts, edCardCounts(d).c_str());
      if (d.notes[0]) {
        // One line, cut at a word to the card's inner width.
        std::string line(d.notes, strnlen(d.notes, sizeof d.notes));
        std::replace(line.begin(), line.end(), '\n', ' ');
        const std::string notes = edFitWidth(line, (kCardW - 16.0f) * map.zoom);
        dl->AddText(ImVec2(x + 8.0f * map.zoom, y + 64.0f * map.zoom), kNotes, notes.c_str());
      }
    } else {
      dl->AddText(ImVec2(x + 8.0f * map.zoom, y + 28.0f * map.zoom), kNotLoaded, "does not load");
    }
    dl->PopClipRect();
  }
}

void drawSlots(Editor& ed, Frame& f, ImDrawList* dl) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  for (size_t i = 0; i < f.slots.size(); ++i) {
    const EdSlot& s = f.slots[i];
    // A slot is hit within 7 pixels on each axis; when slots overlap, the later one wins.
    if (f.hovered && std::fabs(mouse.x - s.x) < 7.0f && std::fabs(mouse.y - s.y) < 7.0f) {
      f.hoveredSlot = static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < f.slots.size(); ++i) {
    const EdSlot& s = f.slots[i];
    const kestu_door_desc& d = doorOf(ed, s);
    const bool hot = static_cast<int>(i) == f.hoveredSlot;
    dl->AddCircleFilled(ImVec2(s.x, s.y), hot ? 6.0f : 4.5f, hot ? kSlotHovered : kSlot);
    char id[16];
    // Each slot is labelled with its door id, placed beside the dot by edSlotLabelCorner from the
    // label's measured size.
    std::snprintf(id, sizeof id, "%u", d.id);
    const ImVec2 size = ImGui::CalcTextSize(id);
    float lx, ly;
    edSlotLabelCorner(s, size.x, size.y, lx, ly);
    dl->AddText(ImVec2(lx, ly), kSlotLabel, id);
    if (hot) {
      // The line break and the note are added only when the door has a note.
      ImGui::SetTooltip("door %u of %s -> %s door %u%s%s", d.id,
                        ed.world.rooms[static_cast<size_t>(s.room)].name.c_str(), d.to, d.door, d.note[0] ? "\n" : "",
                        d.note);
    }
  }
}

// ---- Mouse ----

// The mouse on the canvas, in the order the map answers it.
void mouse(Editor& ed, EdMap& map, const Frame& f, bool active) {
  const ImGuiIO& io = ImGui::GetIO();
  if (f.hovered && io.MouseWheel != 0.0f) {
    // The zoom changes by a factor of 1.1 per wheel notch, and the scroll is adjusted so that the
    // point under the mouse stays put. For example, zooming from 1 to 1.1 with the mouse at mx 200
    // and scrollX 0 gives scrollX 200 - 200 * 1.1 = -20.
    const float factor = std::pow(1.1f, io.MouseWheel);
    const float zoom = std::clamp(map.zoom * factor, kMinZoom, kMaxZoom);
    const float mx = io.MousePos.x - f.origin.x, my = io.MousePos.y - f.origin.y;
    map.scrollX = mx - (mx - map.scrollX) * (zoom / map.zoom);
    map.scrollY = my - (my - map.scrollY) * (zoom / map.zoom);
    map.zoom = zoom;
  }
  // Panning requires the canvas to be the active item, so a middle drag that started on the canvas
  // keeps panning even after it leaves it.
  if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Middle, 0.0f)) {
    map.scrollX += io.MouseDelta.x;
    map.scrollY += io.MouseDelta.y;
  }
  // A press on a door slot starts a connection, and that takes precedence over starting to drag
  // the card beneath it.
  if (f.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    if (f.hoveredSlot >= 0) {
      map.connectRoom = f.slots[static_cast<size_t>(f.hoveredSlot)].room;
      map.connectDoor = f.slots[static_cast<size_t>(f.hoveredSlot)].door;
    } else if (f.hoveredCard >= 0) {
      map.dragRoom = f.hoveredCard;
    }
  }
  // The mouse moves in screen pixels, so the delta is divided by the zoom to move the room in map
  // units.
  if (active && map.dragRoom >= 0 && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) &&
      (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
    float x, y;
    edRoomMapPos(ed.world, map.dragRoom, x, y);
    edSetRoomMapPos(ed.world, map.dragRoom, x + io.MouseDelta.x / map.zoom, y + io.MouseDelta.y / map.zoom);
  }
  // On release over a different card, the source and target are stored for the Connect dialog
  // before it opens. Then the connection state is always cleared, and a dragged card snaps to a
  // multiple of 10, for example 123.4 to 120.
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
    if (map.connectRoom >= 0 && f.hoveredCard >= 0 && f.hoveredCard != map.connectRoom) {
      map.pendingSrcRoom = map.connectRoom;
      map.pendingSrcDoor = map.connectDoor;
      map.pendingDst = f.hoveredCard;
      ImGui::OpenPopup("Connect");
    }
    map.connectRoom = map.connectDoor = -1;
    if (map.dragRoom >= 0) {
      float x, y;
      edRoomMapPos(ed.world, map.dragRoom, x, y);
      edSetRoomMapPos(ed.world, map.dragRoom, std::round(x / 10.0f) * 10.0f, std::round(y / 10.0f) * 10.0f);
      map.dragRoom = -1;
    }
  }
  // Double-clicking a slot opens its room, selects that door alone and frames it on the canvas.
  // Double-clicking a card only opens the room.
  if (f.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (f.hoveredSlot >= 0) {
      const EdSlot s = f.slots[static_cast<size_t>(f.hoveredSlot)];
      edSelectRoom(ed.world, ed.canvas, ed.view, s.room);
      edSelect(ed.canvas, Ref{kCollDoors, s.door}, false);
      edFrameSelection(ed.view, ed.world, ed.canvas.selection);
    } else if (f.hoveredCard >= 0) {
      edSelectRoom(ed.world, ed.canvas, ed.view, f.hoveredCard);
    }
  }
  // Both this OpenPopup and the BeginPopup in roomMenu run at the Map window's level of the ID
  // stack, so the popup names match.
  if (f.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && f.hoveredCard >= 0) {
    map.menuRoom = f.hoveredCard;
    ImGui::OpenPopup("room menu");
  }
}

// ---- Menu and dialogs ----

// The room menu; asks for the rename or delete dialog through the flags.
void roomMenu(Editor& ed, EdMap& map, bool& openRename, bool& openDelete) {
  if (!ImGui::BeginPopup("room menu")) return;
  // The room may be gone, for example deleted while the menu was open; the menu then closes itself
  // in the same frame.
  if (!validRoom(ed, map.menuRoom)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const EdRoom& r = ed.world.rooms[static_cast<size_t>(map.menuRoom)];
  const std::string name = r.name;
  const bool isStart = edStartRoom(ed.world) == map.menuRoom;
  ImGui::TextDisabled("%s", name.c_str());
  ImGui::Separator();
  if (ImGui::MenuItem("open")) edSelectRoom(ed.world, ed.canvas, ed.view, map.menuRoom);
  // Door 0 stands for the spawn point, so this item shows as checked when this room is the start
  // room and the start door is 0.
  if (ImGui::MenuItem("start here (at the spawn point)", nullptr, isStart && ed.world.desc.start_door == 0)) {
    edSetWorldStart(ed.world, name, 0);
  }
  if (r.loaded && r.doc.room.door_count > 0 && ImGui::BeginMenu("start here at a door")) {
    // Both the door count and KESTU_MAX_DOORS bound the loop, so a count larger than the array is
    // never read past.
    for (int k = 0; k < r.doc.room.door_count && k < KESTU_MAX_DOORS; ++k) {
      const uint32_t id = r.doc.room.doors[k].id;
      char label[32];
      std::snprintf(label, sizeof label, "door %u", id);
      // PushID by index keeps items apart even when two doors share an id and so have the same
      // label.
      ImGui::PushID(k);
      if (ImGui::MenuItem(label, nullptr, isStart && ed.world.desc.start_door == id))
        edSetWorldStart(ed.world, name, id);
      ImGui::PopID();
    }
    ImGui::EndMenu();
  }
  if (ImGui::MenuItem("use as the template for new rooms", nullptr, name == ed.world.desc.template_room)) {
    edSetWorldTemplate(ed.world, name);
  }
  ImGui::Separator();
  // The rename buffer is filled with the current name. The modal is opened by the caller after
  // this popup ends, because an OpenPopup call made inside this menu would be keyed to the menu's
  // ID stack, and the window-level BeginPopupModal would not find it.
  if (ImGui::MenuItem("rename...")) {
    std::snprintf(map.renameBuf, sizeof map.renameBuf, "%s", name.c_str());
    ImGui::CloseCurrentPopup();
    openRename = true;
  }
  if (ImGui::MenuItem("delete...")) {
    ImGui::CloseCurrentPopup();
    openDelete = true;
  }
  ImGui::EndPopup();
}

void newRoomDialog(Editor& ed, EdMap& map) {
  if (!ImGui::BeginPopupModal("New room", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted("The file name and the room's name: a-z, 0-9, - and _, up to 15 characters.");
  const char* from = ed.world.desc.template_room;
  // An empty template name shows the fallback description instead.
  ImGui::Text("From: %s", from[0] ? from : "an empty room (a floor, two walls)");
  bool create = nameField("name", map.newBuf, sizeof map.newBuf);
  // The button is evaluated first so that it is drawn on every frame; written the other way, the
  // || would skip drawing it on the frame Enter is pressed.
  create = ImGui::Button("Create") || create;
  if (create) {
    const std::string name = map.newBuf;
    std::string error;
    const bool ok = edNewRoom(ed, name, error);
    finish(ed, map, ok, "created " + name, error);
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  nameError(map);
  ImGui::EndPopup();
}

void renameDialog(Editor& ed, EdMap& map) {
  if (!ImGui::BeginPopupModal("Rename room", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // When the room index is no longer valid, only Cancel is offered.
  if (validRoom(ed, map.menuRoom)) {
    const std::string old = ed.world.rooms[static_cast<size_t>(map.menuRoom)].name;
    ImGui::Text("Rename %s: the file, the room's name and every door that leads here follow.", old.c_str());
    bool rename = nameField("new name", map.renameBuf, sizeof map.renameBuf);
    rename = ImGui::Button("Rename") || rename;
    if (rename) {
      const std::string name = map.renameBuf;
      std::string error;
      const bool ok = edRenameRoom(ed, map.menuRoom, name, error);
      finish(ed, map, ok, old + " renamed to " + name, error);
    }
    ImGui::SameLine();
  }
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  nameError(map);
  ImGui::EndPopup();
}

void deleteDialog(Editor& ed, EdMap& map) {
  if (!ImGui::BeginPopupModal("Delete room", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (validRoom(ed, map.menuRoom)) {
    const EdRoom& r = ed.world.rooms[static_cast<size_t>(map.menuRoom)];
    const std::string name = r.name;
    ImGui::Text("Delete %s? The file %s is removed. This cannot be undone.", name.c_str(), r.path.c_str());
    // The count covers the doors of every loaded room that lead to this name, this room's own
    // doors included.
    int leading = 0;
    for (const EdRoom& other : ed.world.rooms) {
      if (!other.loaded) continue;
      for (int k = 0; k < other.doc.room.door_count && k < KESTU_MAX_DOORS; ++k) {
        if (name == other.doc.room.doors[k].to) ++leading;
      }
    }
    if (leading > 0) {
      ImGui::TextColored(kWarningColour,
                         "%d door(s) in other rooms lead here and will dangle (the Problems panel lists them).",
                         leading);
    }
    if (ImGui::Button("Delete")) {
      std::string error;
      const bool ok = edDeleteRoom(ed, map.menuRoom, error);
      finish(ed, map, ok, "deleted " + name, error);
    }
    ImGui::SameLine();
  }
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void connectDialog(Editor& ed, EdMap& map) {
  if (!ImGui::BeginPopupModal("Connect", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The dialog checks that both rooms exist and are loaded and that the source door index is
  // inside the source's door count; if not, it closes at once.
  const bool valid = validRoom(ed, map.pendingSrcRoom) && validRoom(ed, map.pendingDst) &&
                     ed.world.rooms[static_cast<size_t>(map.pendingSrcRoom)].loaded &&
                     ed.world.rooms[static_cast<size_t>(map.pendingDst)].loaded && map.pendingSrcDoor >= 0 &&
                     map.pendingSrcDoor < ed.world.rooms[static_cast<size_t>(map.pendingSrcRoom)].doc.room.door_count;
  if (!valid) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const EdRoom& src = ed.world.rooms[static_cast<size_t>(map.pendingSrcRoom)];
  const EdRoom& dst = ed.world.rooms[static_cast<size_t>(map.pendingDst)];
  ImGui::Text("Door %u of %s leads to %s:", src.doc.room.doors[map.pendingSrcDoor].id, src.name.c_str(),
              dst.name.c_str());
  // A choice of -1 means a new door on the wall chosen by side (0 back, 1 left, 2 right); k picks
  // the existing door at index k.
  ImGui::RadioButton("a new door there, paired back to this one", &map.choice, -1);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  ImGui::Combo("##side", &map.side, "back wall\0left wall\0right wall\0");
  for (int k = 0; k < dst.doc.room.door_count && k < KESTU_MAX_DOORS; ++k) {
    const kestu_door_desc& d = dst.doc.room.doors[k];
    char label[192];
    // The label buffer is 192 bytes, so a long note is cut off.
    std::snprintf(label, sizeof label, "existing door %u (to %s/%u)%s%s", d.id, d.to, d.door, d.note[0] ? "  " : "",
                  d.note);
    ImGui::PushID(k);
    ImGui::RadioButton(label, &map.choice, k);
    ImGui::PopID();
  }
  ImGui::TextDisabled("a new door is placed at the room's spawn point: move it where it belongs");
  if (ImGui::Button("Connect")) {
    // After connecting, the choice goes back to -1, so the next Connect dialog opens with "a new
    // door" selected.
    edConnect(ed.world, ed.problems, ed.status, map.pendingSrcRoom, map.pendingSrcDoor, map.pendingDst, map.choice,
              map.side);
    map.choice = -1;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    map.choice = -1;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Shows a star while the world has unsaved changes, and returns true on the frame the button is
// clicked.
bool edSaveWorldButton(const EdWorld& world) { return ImGui::Button(world.dirty ? "save world *" : "save world"); }

// ---- The panel ----

namespace {

// The buttons and the hint above the map.
void toolbar(Editor& ed, EdMap& map) {
  if (ImGui::Button("new room...")) {
    // The name and any earlier error are cleared before the dialog opens, so it always starts
    // empty.
    map.newBuf[0] = '\0';
    map.nameError.clear();
    ImGui::OpenPopup("New room");
  }
  ImGui::SameLine();
  if (edSaveWorldButton(ed.world)) saveWorld(ed);
  ImGui::SameLine();
  if (ImGui::SmallButton("fit")) {
    // Resets to zoom 1 with a 40-pixel margin from the top-left corner.
    map.zoom = 1.0f;
    map.scrollX = map.scrollY = 40.0f;
  }
  // The hint wraps within the window rather than run off its edge; "fit"
  // stands before it, where wrapping cannot push it out of sight.
  ImGui::SameLine();
  // A wrap position of 0 wraps the text at the right edge of the window.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled(
      "drag a card to place it, drag from a door slot to another card to connect, double-click a card to open it, "
      "right-click for more; wheel zooms");
  ImGui::PopTextWrapPos();
}

// The map itself in the rest of the window: grid, links, cards, slots, the
// connection being dragged, then the mouse, which acts on what was drawn.
void mapCanvas(Editor& ed, EdMap& map) {
  const ImVec2 size = ImGui::GetContentRegionAvail();
  // Below 50 pixels on either axis, the canvas is skipped entirely for this frame.
  if (size.x < 50.0f || size.y < 50.0f) return;
  Frame f;
  f.origin = ImGui::GetCursorScreenPos();
  map.originX = f.origin.x;
  map.originY = f.origin.y;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(f.origin.x + size.x, f.origin.y + size.y);
  dl->AddRectFilled(f.origin, end, kBackground);
  // The invisible button takes all three mouse buttons, which gives the canvas hover and active
  // state and stops drags on it from moving the window.
  ImGui::InvisibleButton(
      "##mapcanvas", size,
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
  f.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  dl->PushClipRect(f.origin, end, true);
  drawGrid(dl, map, f.origin, size);
  // The slots are computed before any drawing because the links need them. Links are drawn under
  // the cards and slots over them.
  f.slots = edDoorSlots(ed.world, map, f.origin.x, f.origin.y);
  drawLinks(ed, map, f, dl);
  drawCards(ed, map, f, dl);
  drawSlots(ed, f, dl);
  // A live line runs from the slot being dragged to the mouse.
  if (map.connectRoom >= 0) {
    for (const EdSlot& s : f.slots) {
      if (s.room == map.connectRoom && s.door == map.connectDoor) {
        dl->AddLine(ImVec2(s.x, s.y), ImGui::GetIO().MousePos, kSlotHovered, 2.0f);
      }
    }
  }
  dl->PopClipRect();
  // The mouse is handled last because it reads the hovered card and slot that the draw passes set
  // this frame.
  mouse(ed, map, f, active);
}

// The room menu and the dialogs it and the toolbar open.
void menuAndDialogs(Editor& ed, EdMap& map) {
  // The menu and every dialog are visited on every frame; Dear ImGui draws only the popup that is
  // open.
  bool openRename = false, openDelete = false;
  roomMenu(ed, map, openRename, openDelete);
  if (openRename) {
    map.nameError.clear();
    ImGui::OpenPopup("Rename room");
  }
  if (openDelete) ImGui::OpenPopup("Delete room");
  newRoomDialog(ed, map);
  renameDialog(ed, map);
  deleteDialog(ed, map);
  connectDialog(ed, map);
}

}  // namespace

void edMapPanel(Editor& ed, EdMap& map) {
  if (!ed.windows.showMap) return;
  // When Begin returns false, End is still required.
  if (!ImGui::Begin("Map", &ed.windows.showMap)) {
    ImGui::End();
    return;
  }
  toolbar(ed, map);
  mapCanvas(ed, map);
  menuAndDialogs(ed, map);
  ImGui::End();
}
