// Commands on the selection: distribute, mirror, paste and its clipboard.
#include <gtest/gtest.h>

#include "shell/clipboard.h"
#include "editor/edit/commands.h"
#include "editor_test_support.h"

namespace {

using edtest::editorWith;
using edtest::emptyRoom;
using edtest::place;

// The walls span 0..10 and are 1 + 2 + 1 = 4 m wide, which leaves 6 m for two gaps of 3 m, so the
// wide wall moves to 4..6 (centre 5) and the outer two stay put.
TEST(Commands, DistributeLeavesEqualGaps) {
  auto room = emptyRoom();
  place(*room, "wall", 0.5f, 0.0f, 0.5f, 0.5f);  // 0 .. 1
  place(*room, "wall", 8.0f, 0.0f, 1.0f, 0.5f);  // 7 .. 9: the wide one
  place(*room, "wall", 9.5f, 3.0f, 0.5f, 0.5f);  // 9 .. 10
  auto ed = editorWith(*room);
  const kestu_roomdesc& r = ed->world.rooms[0].doc.room;
  ed->canvas.selection = {{kCollStatics, 0}, {kCollStatics, 1}};
  edDistributeSelection(ed->world, ed->canvas, true);
  // With only two elements selected, nothing is recorded in the undo history.
  EXPECT_TRUE(ed->world.rooms[0].doc.undo.empty()) << "distribute needs three";
  ed->canvas.selection.push_back({kCollStatics, 2});
  edDistributeSelection(ed->world, ed->canvas, true);
  EXPECT_FLOAT_EQ(r.statics[1].pos.x, 5.0f);  // 4 .. 6
  EXPECT_FLOAT_EQ(r.statics[0].pos.x, 0.5f);
  EXPECT_FLOAT_EQ(r.statics[2].pos.x, 9.5f);
  // The whole distribute is a single undo step.
  EXPECT_EQ(ed->world.rooms[0].doc.undo.size(), 1u);
}

TEST(Commands, MirrorAboutTheSnappedMiddle) {
  auto room = emptyRoom();
  place(*room, "crate", 3.2f, 0.0f);
  auto ed = editorWith(*room);
  ed->canvas.selection = {{kCollDynamics, 0}};
  edMirrorSelection(ed->world, ed->canvas, ed->view);
  // The expected 2.8 equals 2 × 3.0 − 3.2, a mirror axis at 3.0 rather than at the crate's own
  // centre.
  EXPECT_FLOAT_EQ(ed->world.rooms[0].doc.room.dynamics[0].pos.x, 2.8f);
}

TEST(Commands, PasteOffsetsAndItsSource) {
  auto room = emptyRoom();
  place(*room, "crate", 1.0f, 1.0f);
  auto ed = editorWith(*room);
  const kestu_roomdesc& r = ed->world.rooms[0].doc.room;
  std::string system;
  // Makes the local string act as the system clipboard until nullptr is injected at the end.
  kestu_sdl_clipboard_inject(&system);

  ed->canvas.selection = {{kCollDynamics, 0}};
  edCopySelection(ed->world, ed->canvas, ed->status, false);
  EXPECT_EQ(ed->status, "1 copied");
  // Copying fills the editor's clipboard and the system one with the same text.
  EXPECT_EQ(system, ed->canvas.clipboard);

  // Pointer elsewhere: one grid step right and up.
  ed->view.gridStep = 0.25f;
  // With the pointer outside the canvas, the paste is offset by one grid step: 1.0 + 0.25 = 1.25
  // on each axis.
  edPaste(ed->world, ed->canvas, ed->view, ed->status);
  ASSERT_EQ(r.dynamic_count, 2);
  EXPECT_FLOAT_EQ(r.dynamics[1].pos.x, 1.25f);
  EXPECT_FLOAT_EQ(r.dynamics[1].pos.y, 1.25f);
  EXPECT_EQ(ed->canvas.selection, (std::vector<Ref>{{kCollDynamics, 1}}));
  EXPECT_EQ(ed->status, "1 pasted");

  // Over the canvas: centred under the pointer by whole grid steps.
  ed->canvas.mouseInCanvas = true;
  ed->canvas.mouseX = 5.1f;
  ed->canvas.mouseY = -3.3f;
  // The offset from the copied centre (1, 1) is rounded to whole 0.25 steps: 4.1 → 16 steps = 4.0
  // gives x 5.0, and −4.3 → −17 steps = −4.25 gives y −3.25.
  edPaste(ed->world, ed->canvas, ed->view, ed->status);
  ASSERT_EQ(r.dynamic_count, 3);
  EXPECT_FLOAT_EQ(r.dynamics[2].pos.x, 5.0f);
  EXPECT_FLOAT_EQ(r.dynamics[2].pos.y, -3.25f);

  // Other text on the system clipboard leaves the editor's own.
  system = "{\"name\": \"not a room\"}";
  edPaste(ed->world, ed->canvas, ed->view, ed->status);
  // The non-room text is ignored, so the editor's own clipboard pastes a fourth crate.
  EXPECT_EQ(r.dynamic_count, 4);
  // A room text there wins; one without elements pastes nothing.
  system = "{\n  \"kestu_room\": 1\n}\n";
  edPaste(ed->world, ed->canvas, ed->view, ed->status);
  EXPECT_EQ(r.dynamic_count, 4);
  EXPECT_EQ(ed->status, "nothing to paste");
  // Detaches the local string before it goes out of scope.
  kestu_sdl_clipboard_inject(nullptr);
}

}  // namespace
