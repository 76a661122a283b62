// The Inspector and Room panels and the widgets they are generated from: one
// widget per field-schema row, each editing its value through the current
// room's Document, so every change is undoable. Continuous widgets (numbers,
// texts, vectors, angles, waits, waypoints) make one undo step per drag or
// spell of typing and none for a click; discrete ones (check boxes, combos,
// add and remove buttons) one step per choice.
#pragma once

#include <cstdint>
#include <string>

#include "editor/model/element.h"
#include "editor/schema/field_schema.h"

struct Editor;
struct EdCanvasTool;
struct EdLayout;
struct EdView;
struct EdWindows;
struct EdWorld;
struct ImGuiInputTextCallbackData;
class Document;

// Draws the widget of one schema row for the record holding its value (an
// element record, the room description, its player tuning or its object
// rules). coll tells the shape and kind widgets which element kind they serve;
// the room-wide panels pass 0.
void fieldWidget(const EdWorld& world, Document& doc, const Field& f, Coll coll, void* record);

// A combo choosing a signal source for value: the id of a mechanism that
// emits. With noneAllowed "none" (0) is offered; the mechanism with id
// excluded is not (0 excludes nothing). A choice is one edit.
void pickSignal(Document& doc, const char* label, uint32_t& value, bool noneAllowed, uint32_t excluded);

// Changes an element's shape code, keeping one position and one pair of
// extents: from a segment the position becomes its middle; to a segment the
// second end lies right of the position; a circle keeps its radius in half.x.
void convertShape(uint8_t& shape, kpVec2& pos, kpVec2& half, uint8_t to);

// The character filter of every text field whose text goes into a file
// (Dear ImGui's CallbackCharFilter): the file writers turn a double quote into
// an apostrophe, a backslash into a forward slash and a byte below 0x20 (a
// line break) into a space, and the field does so as the key is typed, so
// it shows what the file will hold.
int edFileTextFilter(ImGuiInputTextCallbackData* data);

// The right column's tab host: the Inspector, Room and World panels as tabs.
void edRightHost(Editor& ed, const EdLayout& layout, int cond);
// The tabs themselves, each returning at once while hidden.
void edInspectorPanel(EdWorld& world, EdCanvasTool& canvas, const EdView& view, EdWindows& windows,
                      std::string& status);
void edRoomPanel(EdWorld& world, EdWindows& windows);
