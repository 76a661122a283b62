#include "editor/app/composition.h"

#include "editor/play/play_mode.h"

namespace {

// What a start of play means for the rest of the editor. The press is reset
// on a start; a drag it held would never see its release.
void afterPlayStart(Editor& ed, EdPlayOutcome outcome, int index) {
  if (outcome == EdPlayOutcome::none) return;
  if (Document* doc = edDoc(ed)) doc->endDrag();
  if (outcome == EdPlayOutcome::failed) {
    ed.showProblems = true;
    return;
  }
  ed.current = index;
  ed.selection.clear();
  edResetPress(ed);
}

}  // namespace

void edPlayStart(Editor& ed, int index, float x, float y, bool atSpawn) {
  afterPlayStart(ed, edPlayStart(ed.play, ed.world, index, x, y, atSpawn, ed.status), index);
}

void edPlayFrame(Editor& ed, uint64_t nowNs, bool keyboard) {
  const EdPlayOutcome door = edPlayFrame(ed.play, ed.view, ed.world, ed.status, nowNs, keyboard);
  if (door == EdPlayOutcome::none) return;
  afterPlayStart(ed, door, ed.play.index);
  edFrameRoom(ed);
}
