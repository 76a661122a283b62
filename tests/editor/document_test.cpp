#include "editor/document/document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A document holding a freshly initialised room, clean and without history.
std::unique_ptr<Document> loadedDocument() {
  auto doc = std::make_unique<Document>();
  auto room = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(room.get(), "test");
  doc->reset(*room);
  return doc;
}

void edit(Document& doc, float gravity) {
  doc.beginEdit();
  doc.room.gravity = gravity;
  doc.changed();
}

TEST(Document, HistoryKeepsTheNewest200Steps) {
  auto doc = loadedDocument();
  for (int i = 1; i <= kUndoLimit + 1; ++i) edit(*doc, static_cast<float>(i));
  EXPECT_EQ(doc->undo.size(), static_cast<size_t>(kUndoLimit));
  while (!doc->undo.empty()) doc->doUndo();
  // The first edit can no longer be undone.
  EXPECT_EQ(doc->room.gravity, 1.0f);
  EXPECT_TRUE(doc->dirty);
  EXPECT_EQ(doc->redo.size(), static_cast<size_t>(kUndoLimit));

  // Redo has no limit of its own: both stacks together stay within it.
  while (!doc->redo.empty()) doc->doRedo();
  EXPECT_EQ(doc->room.gravity, static_cast<float>(kUndoLimit + 1));
  EXPECT_EQ(doc->undo.size(), static_cast<size_t>(kUndoLimit));

  // An edit after an undo drops what was undone.
  doc->doUndo();
  edit(*doc, -3.0f);
  EXPECT_TRUE(doc->redo.empty());
}

TEST(Document, EditingAValueBackMakesTheRoomClean) {
  auto doc = loadedDocument();
  const float before = doc->room.gravity;
  edit(*doc, -4.0f);
  EXPECT_TRUE(doc->dirty);
  edit(*doc, before);
  EXPECT_FALSE(doc->dirty);
  // Clean by bytes, not by history: two steps remain.
  EXPECT_EQ(doc->undo.size(), 2u);
}

TEST(Document, DragIsOneStepAndADragBackToItsStartIsNone) {
  auto doc = loadedDocument();
  doc->beginDrag();
  for (int frame = 0; frame < 10; ++frame) {
    doc->room.spawn.x = static_cast<float>(frame);
    doc->changed();
  }
  doc->endDrag();
  EXPECT_EQ(doc->undo.size(), 1u);
  EXPECT_TRUE(doc->dirty);
  doc->doUndo();
  EXPECT_FALSE(doc->dirty);

  // Moving away and back, restoring from the drag start as the canvas does.
  doc->undo.clear();
  doc->redo.clear();
  doc->beginDrag();
  doc->room.spawn.x = 7.0f;
  doc->changed();
  std::memcpy(&doc->room, doc->dragStart.get(), sizeof doc->room);
  doc->changed();
  const int32_t version = doc->version;
  doc->endDrag();
  EXPECT_TRUE(doc->undo.empty());
  EXPECT_FALSE(doc->dirty);
  EXPECT_FALSE(doc->dragStart);
  EXPECT_EQ(doc->version, version);
}

TEST(Document, UndoRedoAndEditsDuringADragDoNothing) {
  auto doc = loadedDocument();
  edit(*doc, -1.0f);
  edit(*doc, -2.0f);
  doc->doUndo();
  ASSERT_EQ(doc->undo.size(), 1u);
  ASSERT_EQ(doc->redo.size(), 1u);

  doc->beginDrag();  // a step of its own, which empties redo
  ASSERT_EQ(doc->undo.size(), 2u);
  doc->room.gravity = -9.0f;
  doc->changed();
  const int32_t version = doc->version;
  doc->doUndo();
  doc->doRedo();
  doc->beginEdit();  // inside a drag, adds nothing
  doc->beginDrag();  // already dragging, adds nothing
  EXPECT_EQ(doc->version, version);
  EXPECT_EQ(doc->room.gravity, -9.0f);
  EXPECT_EQ(doc->undo.size(), 2u);
  doc->endDrag();
  doc->doUndo();
  EXPECT_EQ(doc->room.gravity, -1.0f);
}

TEST(Document, ResetClearsHistoryAndNoSavedCopyIsAlwaysDirty) {
  Document doc;
  EXPECT_FALSE(doc.dirty);
  EXPECT_EQ(doc.version, 0);
  doc.beginEdit();
  EXPECT_TRUE(doc.changed());  // no saved snapshot: dirty whatever the bytes

  auto room = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(room.get(), "r");
  const int32_t version = doc.version;
  doc.reset(*room);
  EXPECT_TRUE(doc.undo.empty());
  EXPECT_TRUE(doc.redo.empty());
  EXPECT_FALSE(doc.dirty);
  EXPECT_GT(doc.version, version);

  edit(doc, 5.0f);
  doc.markSaved();
  EXPECT_FALSE(doc.dirty);
  EXPECT_FALSE(doc.changed());
}

TEST(Document, MovingHandsOverTheHistory) {
  auto doc = loadedDocument();
  edit(*doc, -2.0f);
  doc->beginDrag();
  auto moved = std::make_unique<Document>(std::move(*doc));
  EXPECT_EQ(moved->room.gravity, -2.0f);
  EXPECT_EQ(moved->undo.size(), 2u);
  EXPECT_TRUE(moved->saved && moved->dragStart && moved->dragging && moved->dirty);
  EXPECT_TRUE(doc->undo.empty());
  EXPECT_FALSE(doc->saved || doc->dragStart);
  moved->endDrag();
  EXPECT_EQ(moved->undo.size(), 1u);
}

}  // namespace
