// Undo over every editing operation: a seeded session of placements, deletes,
// duplicates, pastes, moves, mirrors and handle drags, each wrapped in a
// document step as the editor's commands wrap them, is undone state by state
// back to the start and redone to the end, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "editor/document/document.h"
#include "editor/model/handles.h"
#include "editor_test_support.h"

namespace {

class Session {
 public:
  Document doc;
  std::mt19937 rng{20240611};
  std::vector<RoomSnapshot> states;  // the room after each step, the loaded room first
  std::set<int32_t> handleTypes;

  Session() {
    auto room = edtest::emptyRoom();
    edEmptyRoom(*room, "session");
    doc.reset(*room);
    states.push_back(snapshotOf(doc.room));
  }

  float coord(int range) {
    return static_cast<float>(std::uniform_int_distribution<int>(-4 * range, 4 * range)(rng)) / 4.0f;
  }
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

  // Any element the room holds, the spawn point included.
  Ref anyElement() {
    std::vector<Ref> all{kSpawnRef};
    for (int c = kCollStatics; c <= kCollZones; ++c) {
      for (int i = 0; i < collCount(doc.room, static_cast<Coll>(c)); ++i) all.push_back(Ref{static_cast<Coll>(c), i});
    }
    return all[pick(all.size())];
  }

  template <class F>
  void command(F&& change) {
    size_t before = doc.undo.size();
    doc.beginEdit();
    change(doc.room);
    doc.changed();
    record(before);
  }

  void place(const KindDef& k) {
    command([&](kestu_roomdesc& r) { elemCreate(r, k, coord(20), coord(20), coord(2), coord(2)); });
  }

  // A handle drag as the select tool does it: each move starts again from the drag start.
  void dragHandle() {
    std::vector<std::pair<Ref, Handle>> all;
    for (int c = kCollStatics; c <= kCollZones; ++c) {
      for (int i = 0; i < collCount(doc.room, static_cast<Coll>(c)); ++i) {
        Ref r{static_cast<Coll>(c), i};
        Handle hs[kMaxHandles];
        int n = elemHandles(doc.room, r, 1.0f / 16.0f, hs, kMaxHandles);
        for (int h = 0; h < n; ++h) all.push_back({r, hs[h]});
      }
    }
    if (all.empty()) return;
    // Handle types not dragged yet go first, so the session meets every type.
    std::vector<std::pair<Ref, Handle>> fresh;
    for (const auto& p : all) {
      if (!handleTypes.count(p.second.type)) fresh.push_back(p);
    }
    const auto& [ref, handle] = fresh.empty() ? all[pick(all.size())] : fresh[pick(fresh.size())];
    handleTypes.insert(handle.type);
    size_t before = doc.undo.size();
    doc.beginDrag();
    for (int frame = 1; frame <= 3; ++frame) {
      std::memcpy(&doc.room, doc.dragStart.get(), sizeof doc.room);
      elemDragHandle(doc.room, ref, handle.id, handle.x + coord(1) * frame, handle.y + coord(1) * frame);
      doc.changed();
    }
    doc.endDrag();
    record(before);
  }

  void randomOperation() {
    switch (pick(6)) {
      case 0:
        place(kindDefs()[pick(kindDefs().size())]);
        break;
      case 1:
        command([&](kestu_roomdesc& r) { elemDelete(r, anyElement()); });
        break;
      case 2:
        command([&](kestu_roomdesc& r) { elemDuplicate(r, anyElement(), coord(3), coord(3)); });
        break;
      case 3: {
        std::string text = clipboardText(doc.room, {anyElement(), anyElement(), anyElement()});
        command([&](kestu_roomdesc& r) { clipboardPaste(r, text, coord(5), coord(5)); });
        break;
      }
      case 4:
        command([&](kestu_roomdesc& r) { elemTranslate(r, anyElement(), coord(3), coord(3)); });
        break;
      case 5:
        command([&](kestu_roomdesc& r) { elemMirrorX(r, anyElement(), coord(10)); });
        break;
    }
  }

 private:
  void record(size_t undoBefore) {
    if (doc.undo.size() > undoBefore) states.push_back(snapshotOf(doc.room));
  }
};

TEST(EditHistory, UndoAndRedoWalkEveryStateOfASession) {
  auto s = std::make_unique<Session>();
  for (const KindDef& k : kindDefs()) s->place(k);
  for (int i = 0; i < 140; ++i) {
    if (i % 3 == 0) {
      s->dragHandle();
    } else {
      s->randomOperation();
    }
  }
  ASSERT_LT(s->states.size(), static_cast<size_t>(kUndoLimit));  // nothing fell off the history
  EXPECT_EQ(s->handleTypes, (std::set<int32_t>{kHandleCorner, kHandleRadius, kHandleEnd, kHandleRotation,
                                               kHandleWaypoint, kHandleTarget, kHandleRopeEnd}));
  ASSERT_EQ(s->doc.undo.size(), s->states.size() - 1);

  for (size_t k = s->states.size() - 1; k-- > 0;) {
    s->doc.doUndo();
    ASSERT_TRUE(sameRoomBytes(s->doc.room, *s->states[k])) << "undo to state " << k;
  }
  EXPECT_FALSE(s->doc.dirty);
  while (!s->doc.redo.empty()) s->doc.doRedo();
  EXPECT_TRUE(sameRoomBytes(s->doc.room, *s->states.back()));
}

}  // namespace
