// A room under edit with its history. Undo and redo keep whole copies of the
// room description, and "dirty" is a byte-for-byte comparison with the copy
// taken when the room was last loaded or saved, so editing a value and
// editing it back leaves the room clean. Every copy is a memcpy of the whole
// record and every fresh record is zeroed first: a member-wise copy may skip
// padding bytes and would make clean rooms compare dirty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/description/roomdesc.h"

// A complete copy of a room description; owned by the document that made it.
using RoomSnapshot = std::unique_ptr<kestu_roomdesc>;

inline constexpr int kUndoLimit = 200;
// A room's canonical text is made in a buffer of this size: saves, autosaves and play mode.
inline constexpr size_t kRoomTextBytes = 262144;

class Document {
 public:
  kestu_roomdesc room;             // edited in place by every editor operation
  bool dirty = false;              // room differs from saved, or there is no saved snapshot
  int32_t version = 0;             // change counter: anything that looks at the room can notice a change cheaply
  std::vector<RoomSnapshot> undo;  // the room before each edit step, oldest first; at most kUndoLimit
  std::vector<RoomSnapshot> redo;  // rooms undone, most recently undone last
  RoomSnapshot saved;              // the room as last loaded or saved, or none
  RoomSnapshot dragStart;          // the room when the current drag began, or none
  bool dragging = false;

  // A zeroed room, clean, version 0, no history and no snapshots.
  Document();
  // Moving copies the room bytes and the flags and hands over every snapshot,
  // leaving the source with empty stacks and no snapshots.
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // ---- Whole-room changes ----
  // room becomes r; history and drag cleared; saved becomes a copy of r; clean; version advances.
  void reset(const kestu_roomdesc& r);
  // saved becomes a copy of room; clean. Called once the room file was written.
  void markSaved();
  // saved becomes a copy of onDisk, a text written for the room that is not
  // the room itself (its other edits stay unsaved); dirty is recomputed.
  void markSavedAs(const kestu_roomdesc& onDisk);

  // ---- Edit steps ----
  // Calling order of an edit: beginEdit(), change room, changed().
  // Calling order of a drag: beginDrag() at the press, then per pointer move
  // change room (or restore it from dragStart first) and changed(); endDrag() at the release.
  void push();       // room onto undo (oldest dropped beyond the limit); redo emptied
  void beginEdit();  // push() unless a drag is open: a drag is one step however long
  void beginDrag();  // push() and keep dragStart; nothing while already dragging
  void endDrag();    // closes the drag; a drag that changed nothing leaves no step
  bool changed();    // version advances; returns the recomputed dirty flag

  // ---- History ----
  // Both do nothing with an empty stack or while dragging.
  void doUndo();
  void doRedo();

 private:
  void recomputeDirty();
};

// Snapshot helpers shared by the editor: byte copies and byte comparison of whole records.
RoomSnapshot snapshotOf(const kestu_roomdesc& r);
bool sameRoomBytes(const kestu_roomdesc& a, const kestu_roomdesc& b);
