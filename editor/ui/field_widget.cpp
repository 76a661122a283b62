// One widget per field-schema row. Every widget edits a copy of the value and
// stores it only after the document has been told, so the undo step taken
// when a widget becomes active holds the value from before the edit.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/edit/element_edit.h"
#include "editor/editor.h"
#include "editor/ui/inspector.h"
#include "game/kestu_game.h"

// An ImGui character filter that replaces each typed character with edFileChar's mapping;
// returning 0 keeps the (possibly replaced) character.
int edFileTextFilter(ImGuiInputTextCallbackData* data) {
  data->EventChar = static_cast<ImWchar>(edFileChar(data->EventChar));
  return 0;
}

namespace {

// Indexed by the stored shape value; entry 0 is empty so that values 1 to 3 index their names
// directly.
const char* const kShapeNames[] = {"", "box", "circle", "segment"};
// Indexed by the stored wall value, 0 to 2.
const char* const kWallNames[] = {"back wall", "left wall", "right wall"};
// The one-way choices in menu order: none, up, down, left, right.
const int kOneWayOrder[] = {0, 1, 3, 4, 2};

// Views a field's member address as T; the caller must name the type that the schema row actually
// stores there.
template <class T>
T& at(void* p) {
  return *static_cast<T*>(p);
}

// The continuous protocol around the widget just drawn: a drag opens when it
// becomes active and closes when it is left; the value is stored in between.
// Moving from one part of a multi-part widget to another is a new drag.
template <class Store>
void continuous(Document& doc, bool edited, Store store) {
  const bool activated = ImGui::IsItemActivated(), deactivated = ImGui::IsItemDeactivated();
  // Activation and deactivation in the same frame means focus moved between parts of one widget:
  // the old drag closes here and a new one opens below.
  if (activated && deactivated) doc.endDrag();
  if (activated) doc.beginDrag();
  if (edited) {
    if (!doc.dragging) doc.beginEdit();  // an edit without activation (keyboard navigation) still gets a step
    store();
    doc.changed();
  }
  // When both flags are set, the drag was already closed above, so the drag just opened stays
  // open.
  if (deactivated && !activated) doc.endDrag();
}

// The discrete protocol: one step per choice.
template <class Store>
void discrete(Document& doc, Store store) {
  // Each call takes its own step before storing, so undo returns to the value before this choice.
  doc.beginEdit();
  store();
  doc.changed();
}

void helpTip(const Field& f) {
  // Called after the widget, so the hover test applies to it; a row with empty help shows no tip.
  if (f.help[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.help);
}

// A combo over names; returns the chosen index when it differs from current, else -1.
int nameCombo(const char* label, const char* preview, const char* const* names, const int* values, int n, int current) {
  // names and values are parallel arrays of length n, and the result is an index into them, not a
  // value; callers map it back through values.
  int chosen = -1;
  if (ImGui::BeginCombo(label, preview)) {
    for (int i = 0; i < n; ++i) {
      const bool selected = values[i] == current;
      // Clicking the entry already selected returns -1, so no undo step is taken.
      if (ImGui::Selectable(names[i], selected) && !selected) chosen = i;
    }
    ImGui::EndCombo();
  }
  return chosen;
}

void textWidget(Document& doc, const Field& f, void* record) {
  char* text = static_cast<char*>(fieldMember(f, record));
  const size_t cap = f.member2;
  char buf[KESTU_NOTES_SIZE];
  // member2 is the byte size of the text member; a size of zero, or one larger than the local
  // buffer, draws nothing.
  if (cap == 0 || cap > sizeof buf) return;
  std::memcpy(buf, text, cap);
  // Terminating the copy at cap - 1 keeps the edit buffer a valid string even if the record's
  // bytes are not terminated.
  buf[cap - 1] = '\0';
  bool edited;
  // Members larger than 256 bytes get a six-line box that fills the width.
  if (cap > 256) {
    edited = ImGui::InputTextMultiline(f.label, buf, cap, ImVec2(-FLT_MIN, ImGui::GetTextLineHeight() * 6.0f),
                                       ImGuiInputTextFlags_CallbackCharFilter, edFileTextFilter);
  } else {
    edited = ImGui::InputText(f.label, buf, cap, ImGuiInputTextFlags_CallbackCharFilter, edFileTextFilter);
  }
  continuous(doc, edited, [&] {
    // The text is normalised with edAsFileText before all cap bytes are copied back into the
    // record.
    edAsFileText(buf, cap);
    std::memcpy(text, buf, cap);
  });
}

void shapeWidget(Document& doc, const Field& f, Coll coll, void* record) {
  uint8_t& shape = at<uint8_t>(fieldMember(f, record));
  kpVec2* pos = nullptr;
  kpVec2* half = nullptr;
  // Only statics and dynamics have a shape row here; any other collection draws nothing.
  if (coll == kCollStatics) {
    pos = &static_cast<kestu_static_desc*>(record)->pos;
    half = &static_cast<kestu_static_desc*>(record)->half;
  } else if (coll == kCollDynamics) {
    pos = &static_cast<kestu_dynamic_desc*>(record)->pos;
    half = &static_cast<kestu_dynamic_desc*>(record)->half;
  } else {
    return;
  }
  const int values[] = {KESTU_SHAPE_BOX, KESTU_SHAPE_CIRCLE, KESTU_SHAPE_SEGMENT};
  // Statics are offered all three shapes and dynamics only box and circle, because the first n
  // entries of names and values are shown.
  const int n = coll == kCollStatics ? 3 : 2;
  const char* names[] = {kShapeNames[1], kShapeNames[2], kShapeNames[3]};
  // A stored shape outside 1 to 3 shows an empty preview.
  const char* preview = shape >= 1 && shape <= 3 ? kShapeNames[shape] : "";
  const int chosen = nameCombo(f.label, preview, names, values, n, shape);
  // The position and extent conversion happens inside the same step as the shape change, so one
  // undo restores all three.
  if (chosen >= 0) discrete(doc, [&] { convertShape(shape, *pos, *half, static_cast<uint8_t>(values[chosen])); });
}

void kindWidget(Document& doc, const Field& f, Coll coll, void* record) {
  const int kind = at<uint8_t>(fieldMember(f, record));
  const char* name = coll == kCollMechanisms ? kestu_mech_kind_name(kind) : kestu_zone_kind_name(kind);
  ImGui::LabelText(f.label, "%s", name);
  // The kind is shown read-only; only motor and dispenser mechanisms get the round checkbox.
  if (coll != kCollMechanisms || (kind != KESTU_MECH_MOTOR && kind != KESTU_MECH_DISPENSER)) return;
  kestu_mech_desc& m = *static_cast<kestu_mech_desc*>(record);
  bool round = m.shape == KESTU_SHAPE_CIRCLE;
  if (!ImGui::Checkbox("round", &round)) return;
  discrete(doc, [&] {
    if (round) {
      m.shape = KESTU_SHAPE_CIRCLE;
    } else {
      m.shape = KESTU_SHAPE_BOX;
      // Turning a circle back into a box whose half.y is zero, negative or NaN copies half.x, so a
      // radius r becomes an r by r half-extent square.
      if (!(m.half.y > 0.0f)) m.half.y = m.half.x;
    }
  });
}

void inputsWidget(Document& doc, const Field& f, void* record) {
  kestu_mech_desc& m = *static_cast<kestu_mech_desc*>(record);
  ImGui::TextUnformatted(f.label);
  // The count is clamped for drawing, so an out-of-range count cannot index past the inputs array.
  const int n = std::clamp(m.input_count, 0, KESTU_MAX_RELAY_INPUTS);
  for (int k = 0; k < n; ++k) {
    ImGui::PushID(k);
    char label[16];
    std::snprintf(label, sizeof label, "#%d", k + 1);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 60.0f);
    // The mechanism's own id is excluded, so it cannot take itself as an input, and "none" is not
    // offered.
    pickSignal(doc, label, m.inputs[k], false, m.id);
    ImGui::SameLine();
    // The last remaining input cannot be removed: the button does nothing while the count is 1.
    if (ImGui::SmallButton("x") && m.input_count > 1) {
      discrete(doc, [&] {
        // Shifts the n - k - 1 later entries down one slot: with n = 3 and k = 0, inputs 1 and 2
        // move to 0 and 1.
        std::memmove(&m.inputs[k], &m.inputs[k + 1], sizeof m.inputs[0] * static_cast<size_t>(n - k - 1));
        --m.input_count;
      });
    }
    ImGui::PopID();
    if (m.input_count < n) break;  // the list moved up; draw the rest next frame
  }
  // A new input defaults to firstEmitter of the room; the count test keeps the write inside the
  // array.
  if (m.input_count >= 0 && m.input_count < KESTU_MAX_RELAY_INPUTS && ImGui::SmallButton("add input")) {
    discrete(doc, [&] { m.inputs[m.input_count++] = firstEmitter(doc.room); });
  }
}

void waypointsWidget(Document& doc, const Field& f, void* record) {
  kestu_mech_desc& m = *static_cast<kestu_mech_desc*>(record);
  ImGui::TextUnformatted(f.label);
  const int n = std::clamp(m.path_count, 0, KESTU_MAX_PATH);
  for (int k = 0; k < n; ++k) {
    ImGui::PushID(k);
    char label[16];
    std::snprintf(label, sizeof label, "#%d", k + 1);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 60.0f);
    float v[2] = {m.path_x[k], m.path_y[k]};
    // Each waypoint is dragged as one x, y pair with its own continuous step.
    const bool edited = ImGui::DragFloat2(label, v, 0.05f, -1000.0f, 1000.0f, "%.3g");
    continuous(doc, edited, [&] {
      m.path_x[k] = v[0];
      m.path_y[k] = v[1];
    });
    ImGui::SameLine();
    if (ImGui::SmallButton("x") && m.path_count > 1) {
      discrete(doc, [&] {
        const size_t later = sizeof(float) * static_cast<size_t>(n - k - 1);
        // Both coordinate arrays shift by the same amount so the x and y values stay paired.
        std::memmove(&m.path_x[k], &m.path_x[k + 1], later);
        std::memmove(&m.path_y[k], &m.path_y[k + 1], later);
        --m.path_count;
      });
    }
    ImGui::PopID();
    if (m.path_count < n) break;
  }
  if (m.path_count >= 0 && m.path_count < KESTU_MAX_PATH && ImGui::SmallButton("add waypoint")) {
    discrete(doc, [&] {
      const int c = m.path_count;
      // A new waypoint goes 4 units right of the last one, or of the mechanism's position when
      // there is none: a last point (2, 3) gives (6, 3).
      m.path_x[c] = (c > 0 ? m.path_x[c - 1] : m.pos.x) + 4.0f;
      m.path_y[c] = c > 0 ? m.path_y[c - 1] : m.pos.y;
      ++m.path_count;
    });
  }
}

void roomWidget(const EdWorld& world, Document& doc, const Field& f, void* record) {
  char* text = static_cast<char*>(fieldMember(f, record));
  if (!ImGui::BeginCombo(f.label, text)) return;
  for (size_t i = 0; i < world.rooms.size(); ++i) {
    // name == text compares string contents because name is a std::string.
    const std::string name = world.rooms[i].name;  // a copy: the edit below must not see the list move
    const bool selected = name == text;
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(name.c_str(), selected) && !selected) {
      discrete(doc, [&] {
        // The copy is bounded by the member's byte size in member2, then normalised like typed
        // text.
        kestu_text_set(text, static_cast<int>(f.member2), name.c_str());
        edAsFileText(text, f.member2);
      });
    }
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// Offers the doors of the room named in this door's to field; the stored value is a door id in
// that room, and only a loaded room lists its doors.
void doorWidget(const EdWorld& world, Document& doc, const Field& f, void* record) {
  uint32_t& value = at<uint32_t>(fieldMember(f, record));
  const kestu_door_desc& door = *static_cast<const kestu_door_desc*>(record);
  char preview[16];
  std::snprintf(preview, sizeof preview, "%u", value);
  if (!ImGui::BeginCombo(f.label, preview)) return;
  const int target = edRoomIndexByName(world, door.to);
  const EdRoom* room = target >= 0 ? &world.rooms[static_cast<size_t>(target)] : nullptr;
  if (!room || !room->loaded) {
    ImGui::TextDisabled("unknown room");
  } else if (room->doc.room.door_count <= 0) {
    ImGui::TextDisabled("that room has no doors yet");
  } else {
    // The loop also stops at KESTU_MAX_DOORS, so a larger door_count cannot read past the array.
    for (int k = 0; k < room->doc.room.door_count && k < KESTU_MAX_DOORS; ++k) {
      const kestu_door_desc& d = room->doc.room.doors[k];
      char line[256];
      std::snprintf(line, sizeof line, "%u  (to %s%s%s)", d.id, d.to, d.note[0] ? ", " : "", d.note);
      ImGui::PushID(k);
      // The id is copied out of the other room's list before the lambda captures it.
      const uint32_t id = d.id;
      if (ImGui::Selectable(line, id == value) && id != value) discrete(doc, [&] { value = id; });
      ImGui::PopID();
    }
  }
  ImGui::EndCombo();
}

void floatWidget(Document& doc, const Field& f, void* record) {
  float& value = at<float>(fieldMember(f, record));
  float v = value;
  // AlwaysClamp keeps typed values, not only dragged ones, inside f.min to f.max.
  const bool edited = ImGui::DragFloat(f.label, &v, f.step, f.min, f.max, "%.3g", ImGuiSliderFlags_AlwaysClamp);
  continuous(doc, edited, [&] { value = v; });
}

void intWidget(Document& doc, const Field& f, void* record) {
  int32_t& value = at<int32_t>(fieldMember(f, record));
  int v = value;
  // A step of zero or below falls back to a drag speed of 1.
  const float speed = f.step > 0.0f ? f.step : 1.0f;
  const bool edited = ImGui::DragInt(f.label, &v, speed, static_cast<int>(f.min), static_cast<int>(f.max), "%d",
                                     ImGuiSliderFlags_AlwaysClamp);
  continuous(doc, edited, [&] { value = v; });
}

void idWidget(Document& doc, const Field& f, void* record) {
  uint32_t& value = at<uint32_t>(fieldMember(f, record));
  uint32_t v = value;
  // The step values for the +/- buttons: 1 for a plain click, 10 for the fast step.
  const uint32_t one = 1, ten = 10;
  const bool edited = ImGui::InputScalar(f.label, ImGuiDataType_U32, &v, &one, &ten, "%u");
  // Raised to the row's least id; an unsigned id is never below 0.
  const uint32_t least = f.min > 0.0f ? static_cast<uint32_t>(f.min) : 0u;
  // With f.min = 1, a typed 0 is stored as 1.
  continuous(doc, edited, [&] { value = std::max(v, least); });
}

void boolWidget(Document& doc, const Field& f, void* record) {
  uint8_t& value = at<uint8_t>(fieldMember(f, record));
  bool b = value != 0;
  // The record stores exactly 0 or 1, whatever nonzero value it held before.
  if (ImGui::Checkbox(f.label, &b)) discrete(doc, [&] { value = b ? 1 : 0; });
}

void vecWidget(Document& doc, const Field& f, void* record) {
  float& x = at<float>(fieldMember(f, record));
  // The two components may be separate members, found through fieldMember and fieldMember2.
  float& y = at<float>(fieldMember2(f, record));
  float v[2] = {x, y};
  const bool edited = ImGui::DragFloat2(f.label, v, f.step, f.min, f.max, "%.3g", ImGuiSliderFlags_AlwaysClamp);
  continuous(doc, edited, [&] {
    x = v[0];
    y = v[1];
  });
}

void boundsWidget(Document& doc, const Field& f, void* record) {
  float* b = static_cast<float*>(fieldMember(f, record));
  float v[4] = {b[0], b[1], b[2], b[3]};
  const bool edited = ImGui::DragFloat4(f.label, v, f.step, f.min, f.max, "%.3g", ImGuiSliderFlags_AlwaysClamp);
  // All four floats are stored together, so one step covers any corner change.
  continuous(doc, edited, [&] { std::memcpy(b, v, sizeof v); });
}

void angleWidget(Document& doc, const Field& f, void* record) {
  float& value = at<float>(fieldMember(f, record));
  float deg = angleToDegrees(value);
  // Edited in degrees at one degree per pixel, with f.min and f.max read as degrees, and stored
  // through degreesToAngle.
  const bool edited = ImGui::DragFloat(f.label, &deg, 1.0f, f.min, f.max, "%.1f deg", ImGuiSliderFlags_AlwaysClamp);
  continuous(doc, edited, [&] { value = degreesToAngle(deg); });
}

void waitWidget(Document& doc, const Field& f, void* record) {
  int32_t& value = at<int32_t>(fieldMember(f, record));
  float seconds = waitSeconds(value);
  // Edited in seconds and stored as the tick count that waitTicks gives for them.
  const bool edited = ImGui::DragFloat(f.label, &seconds, 0.05f, f.min, f.max, "%.2f s", ImGuiSliderFlags_AlwaysClamp);
  continuous(doc, edited, [&] { value = waitTicks(seconds); });
}

void wallWidget(Document& doc, const Field& f, void* record) {
  uint8_t& value = at<uint8_t>(fieldMember(f, record));
  const int values[] = {0, 1, 2};
  // A stored value above 2 shows as the back wall in the preview.
  const int chosen = nameCombo(f.label, kWallNames[value <= 2 ? value : 0], kWallNames, values, 3, value);
  if (chosen >= 0) discrete(doc, [&] { value = static_cast<uint8_t>(chosen); });
}

void relayOpWidget(Document& doc, const Field& f, void* record) {
  uint8_t& value = at<uint8_t>(fieldMember(f, record));
  const char* names[8];
  int values[8];
  // Lists relay ops 1 to 8, so menu index k stands for op k + 1.
  for (int op = 1; op <= 8; ++op) {
    names[op - 1] = kestu_relay_op_name(op);
    values[op - 1] = op;
  }
  const int chosen = nameCombo(f.label, kestu_relay_op_name(value), names, values, 8, value);
  if (chosen >= 0) discrete(doc, [&] { value = static_cast<uint8_t>(values[chosen]); });
}

void oneWayWidget(Document& doc, const Field& f, void* record) {
  uint8_t& value = at<uint8_t>(fieldMember(f, record));
  const char* names[5];
  // Value 0 is labelled "no"; every other entry takes its name from kestu_oneway_name.
  for (int i = 0; i < 5; ++i) names[i] = kOneWayOrder[i] == 0 ? "no" : kestu_oneway_name(kOneWayOrder[i]);
  const char* preview = value == 0 ? "no" : kestu_oneway_name(value);
  const int chosen = nameCombo(f.label, preview, names, kOneWayOrder, 5, value);
  if (chosen >= 0) discrete(doc, [&] { value = static_cast<uint8_t>(kOneWayOrder[chosen]); });
}

}  // namespace

void convertShape(uint8_t& shape, kpVec2& pos, kpVec2& half, uint8_t to) {
  const uint8_t from = shape;
  // A segment keeps its two end points in pos and half, so it is first turned into a box: the
  // centre, half the x span (at least 0.25) wide and 0.25 tall. Ends (0, 0) and (4, 2) give pos
  // (2, 1) and half (2, 0.25).
  if (from == KESTU_SHAPE_SEGMENT) {
    const kpVec2 a = pos, b = half;
    pos = kpVec2{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    half = kpVec2{std::max(std::fabs(b.x - a.x) * 0.5f, 0.25f), 0.25f};
  }
  if (to == KESTU_SHAPE_SEGMENT) {
    // The new segment runs right from the centre by half.x: pos (2, 1), half (2, 0.25) gives ends
    // (2, 1) and (4, 1).
    half = kpVec2{pos.x + half.x, pos.y};
  } else if (to == KESTU_SHAPE_CIRCLE) {
    // A circle keeps its radius in half.x with half.y set to 0: from a box the larger half extent,
    // otherwise half.x raised to at least 0.25.
    half.x = from == KESTU_SHAPE_BOX ? std::max(half.x, half.y) : std::max(half.x, 0.25f);
    half.y = 0.0f;
  } else if (to == KESTU_SHAPE_BOX && from == KESTU_SHAPE_CIRCLE) {
    half.y = half.x;
  }
  shape = to;
}

void pickSignal(Document& doc, const char* label, uint32_t& value, bool noneAllowed, uint32_t excluded) {
  const kestu_roomdesc& room = doc.room;
  // The mechanism count is clamped so both loops stay inside the array.
  const int n = std::clamp(static_cast<int>(room.mechanism_count), 0, KESTU_MAX_MECHANISMS);
  char preview[64] = "none";
  if (value != 0) std::snprintf(preview, sizeof preview, "%u", value);
  for (int i = 0; i < n; ++i) {
    // The preview adds the kind when a mechanism with the chosen id exists; an id with no match
    // shows only the number.
    if (value != 0 && room.mechanisms[i].id == value) {
      std::snprintf(preview, sizeof preview, "%u (%s)", value, kestu_mech_kind_name(room.mechanisms[i].kind));
    }
  }
  if (!ImGui::BeginCombo(label, preview)) return;
  uint32_t chosen = value;
  if (noneAllowed && ImGui::Selectable("none", value == 0)) chosen = 0;
  for (int i = 0; i < n; ++i) {
    const kestu_mech_desc& m = room.mechanisms[i];
    // Entries with id 0, kinds that do not emit, and the excluded id are not offered.
    if (m.id == 0 || !kestu_mech_kind_emits(m.kind) || m.id == excluded) continue;
    char line[160];
    // The note is cut to 95 characters so the line fits its buffer.
    std::snprintf(line, sizeof line, "%u  %s%s%.95s", m.id, kestu_mech_kind_name(m.kind), m.note[0] ? "  " : "",
                  m.note);
    ImGui::PushID(i);
    if (ImGui::Selectable(line, m.id == value)) chosen = m.id;
    ImGui::PopID();
  }
  ImGui::EndCombo();
  // The step is taken only after the combo closes and only if the choice changed, so reselecting
  // the current entry adds nothing.
  if (chosen != value) discrete(doc, [&] { value = chosen; });
}

void fieldWidget(const EdWorld& world, Document& doc, const Field& f, Coll coll, void* record) {
  // A null record draws nothing; the ID pushed from the row key keeps widgets in different rows
  // apart even when labels repeat.
  if (!record) return;
  ImGui::PushID(f.key);
  switch (f.widget) {
    case kWidgetFloat:
      floatWidget(doc, f, record);
      break;
    case kWidgetInt:
      intWidget(doc, f, record);
      break;
    case kWidgetId:
      idWidget(doc, f, record);
      break;
    case kWidgetBool:
      boolWidget(doc, f, record);
      break;
    case kWidgetText:
      textWidget(doc, f, record);
      break;
    case kWidgetVec2:
      vecWidget(doc, f, record);
      break;
    case kWidgetBounds:
      boundsWidget(doc, f, record);
      break;
    case kWidgetAngle:
      angleWidget(doc, f, record);
      break;
    case kWidgetWait:
      waitWidget(doc, f, record);
      break;
    case kWidgetShape:
      shapeWidget(doc, f, coll, record);
      break;
    case kWidgetKind:
      kindWidget(doc, f, coll, record);
      break;
    case kWidgetSignal:
      // A plain signal row may be "none" and excludes no id.
      pickSignal(doc, f.label, at<uint32_t>(fieldMember(f, record)), true, 0);
      break;
    case kWidgetInputs:
      inputsWidget(doc, f, record);
      break;
    case kWidgetWaypoints:
      waypointsWidget(doc, f, record);
      break;
    case kWidgetRoom:
      roomWidget(world, doc, f, record);
      break;
    case kWidgetDoor:
      doorWidget(world, doc, f, record);
      break;
    case kWidgetWall:
      wallWidget(doc, f, record);
      break;
    case kWidgetRelayOp:
      relayOpWidget(doc, f, record);
      break;
    case kWidgetOneWay:
      oneWayWidget(doc, f, record);
      break;
    default:
      break;
  }
  helpTip(f);
  ImGui::PopID();
}
