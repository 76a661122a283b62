#include "editor/app/composition.h"

#include "editor/play/play_mode.h"

namespace {

// What a start of play means for the rest of the editor. The press is reset
// on a start; a drag it held would never see its release.
void afterPlayStart(Editor& ed, EdPlayOutcome outcome, int index) {
  if (outcome == EdPlayOutcome::none) return;
  if (Document* doc = edDoc(ed.world)) doc->endDrag();
  if (outcome == EdPlayOutcome::failed) {
    ed.windows.showProblems = true;
    return;
  }
  ed.world.current = index;
  ed.canvas.selection.clear();
  edResetPress(ed.canvas);
}

}  // namespace

void edSelectRoom(EdWorld& world, EdCanvasTool& canvas, EdView& view, int index) {
  if (index < 0 || static_cast<size_t>(index) >= world.rooms.size()) return;
  if (index != world.current) {
    // The release that would close an open drag never comes once the press is reset.
    if (Document* doc = edDoc(world)) doc->endDrag();
    canvas.selection.clear();
    edResetPress(canvas);
  }
  world.current = index;
  edFrameRoom(view, world);
}

void edPlayStart(Editor& ed, int index, float x, float y, bool atSpawn) {
  afterPlayStart(ed, edPlayStart(ed.play, ed.world, index, x, y, atSpawn, ed.status), index);
}

void edPlayFrame(Editor& ed, uint64_t nowNs, bool keyboard) {
  const EdPlayOutcome door = edPlayFrame(ed.play, ed.view, ed.world, ed.status, nowNs, keyboard);
  if (door == EdPlayOutcome::none) return;
  afterPlayStart(ed, door, ed.play.index);
  edFrameRoom(ed.view, ed.world);
}

bool edRecoverAutosave(Editor& ed, const EdAutosave& a, std::string& error) {
  bool added = false;
  const int index = edReadAutosave(ed.world, a, added, error);
  if (index < 0) return false;
  if (added) edPlayFollowRooms(ed.play, ed.world, ed.status);
  ed.problems.room = -1;
  edSelectRoom(ed.world, ed.canvas, ed.view, index);
  return true;
}
