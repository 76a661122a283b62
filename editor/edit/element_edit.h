// Changing which elements a room holds: placing a palette kind, deleting,
// duplicating, and the clipboard text with its paste. These work on the room
// description directly; the editor's commands wrap each in one document edit
// step. New doors get fresh door ids and new signal-emitting mechanisms fresh
// mechanism ids, so placed, duplicated and pasted elements do not collide with
// what the room holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/model/element.h"

// ---- Ids ----
uint32_t nextDoorId(const kestu_roomdesc& room);  // one above the largest door id; 1 with none
uint32_t nextMechId(const kestu_roomdesc& room);  // one above the largest mechanism id; 1 with none
// The id of the first mechanism with a nonzero id whose kind emits a signal, or 0.
uint32_t firstEmitter(const kestu_roomdesc& room);

// ---- Elements ----
// Appends one element of the palette kind centred at (x, y) with half width hw and
// half height hh (a segment: signed half deltas to its second point) and returns
// it. A full collection gives the kind's collection with index -1 and changes nothing.
Ref elemCreate(kestu_roomdesc& room, const KindDef& kind, float x, float y, float hw, float hh);
// Removes the element; later ones move down one place. The slot past the new end
// keeps its bytes. Returns 1, or 0 for the spawn point or a reference the room does not hold.
int elemDelete(kestu_roomdesc& room, Ref r);
// Appends a copy moved by (dx, dy) with fresh door or mechanism id; index -1 when
// the collection is full, for the spawn point or a reference the room does not hold.
Ref elemDuplicate(kestu_roomdesc& room, Ref r, float dx, float dy);

// ---- Clipboard ----
// The selected elements (not the spawn point) as a canonical room text named
// "clipboard"; references the room does not hold are skipped. Empty when the
// text does not fit the writer's buffer.
std::string clipboardText(const kestu_roomdesc& room, const std::vector<Ref>& selection);
// Appends the elements of a clipboard text moved by (dx, dy), while their
// collections have room, and returns the new references in order. Text that
// does not read as a room pastes nothing.
std::vector<Ref> clipboardPaste(kestu_roomdesc& room, std::string_view text, float dx, float dy);
