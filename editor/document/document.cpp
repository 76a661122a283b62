/*
 * Keeps a room under edit together with its undo, redo and saved copies, each a whole byte copy of
 * the room record. An edit step pushes the room onto undo before the change. Undo and redo move
 * whole copies between the room and the two stacks. Dirty is recomputed by comparing the room's
 * bytes with the saved copy, and version advances on every change, reset, undo and redo. A drag
 * pushes once at its start and drops that step again at its end if the room came back
 * byte-identical.
 */
#include "editor/document/document.h"

#include <cstring>
#include <utility>

RoomSnapshot snapshotOf(const kestu_roomdesc& r) {
  RoomSnapshot s(new kestu_roomdesc);
  std::memcpy(s.get(), &r, sizeof r);
  return s;
}

bool sameRoomBytes(const kestu_roomdesc& a, const kestu_roomdesc& b) {
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): snapshots are byte copies, padding included
  return std::memcmp(&a, &b, sizeof a) == 0;
}

Document::Document() { std::memset(&room, 0, sizeof room); }

Document::Document(Document&& other) noexcept
    : dirty(other.dirty),
      version(other.version),
      undo(std::move(other.undo)),
      redo(std::move(other.redo)),
      saved(std::move(other.saved)),
      dragStart(std::move(other.dragStart)),
      dragging(other.dragging) {
  std::memcpy(&room, &other.room, sizeof room);
  other.undo.clear();
  other.redo.clear();
}

Document& Document::operator=(Document&& other) noexcept {
  if (this == &other) return *this;
  std::memcpy(&room, &other.room, sizeof room);
  dirty = other.dirty;
  version = other.version;
  undo = std::move(other.undo);
  redo = std::move(other.redo);
  saved = std::move(other.saved);
  dragStart = std::move(other.dragStart);
  dragging = other.dragging;
  other.undo.clear();
  other.redo.clear();
  return *this;
}

void Document::recomputeDirty() { dirty = !saved || !sameRoomBytes(room, *saved); }

void Document::reset(const kestu_roomdesc& r) {
  // Skipped when r is the room itself, because memcpy with overlapping source and destination is
  // undefined; reset(room) then only rebases the saved copy and clears history.
  if (&r != &room) std::memcpy(&room, &r, sizeof room);
  undo.clear();
  redo.clear();
  saved = snapshotOf(room);
  dragStart.reset();
  ++version;
  dragging = false;
  dirty = false;
}

void Document::markSaved() {
  saved = snapshotOf(room);
  dirty = false;
}

void Document::markSavedAs(const kestu_roomdesc& onDisk) {
  saved = snapshotOf(onDisk);
  recomputeDirty();
}

void Document::push() {
  undo.push_back(snapshotOf(room));
  // The oldest step goes first once the history is full.
  if (undo.size() > static_cast<size_t>(kUndoLimit)) undo.erase(undo.begin());
  redo.clear();
}

void Document::beginEdit() {
  if (!dragging) push();
}

void Document::beginDrag() {
  if (dragging) return;
  push();
  dragStart = snapshotOf(room);
  dragging = true;
}

void Document::endDrag() {
  if (!dragging) return;
  dragging = false;
  // The top of undo is the copy beginDrag pushed, since beginEdit pushes nothing during a drag; a
  // room that ended byte-identical to it made no step.
  if (!undo.empty() && sameRoomBytes(*undo.back(), room)) undo.pop_back();
  dragStart.reset();
  recomputeDirty();
}

bool Document::changed() {
  ++version;
  recomputeDirty();
  return dirty;
}

void Document::doUndo() {
  if (undo.empty() || dragging) return;
  // The current room goes onto redo before it is overwritten, so doRedo can bring back exactly
  // these bytes.
  redo.push_back(snapshotOf(room));
  std::memcpy(&room, undo.back().get(), sizeof room);
  undo.pop_back();
  ++version;
  recomputeDirty();
}

void Document::doRedo() {
  if (redo.empty() || dragging) return;
  // No limit here: undo and redo together never hold more than the limit.
  undo.push_back(snapshotOf(room));
  std::memcpy(&room, redo.back().get(), sizeof room);
  redo.pop_back();
  ++version;
  recomputeDirty();
}
