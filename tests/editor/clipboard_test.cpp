/*
 * Tests copying a selection of room elements to clipboard text and pasting that text into a room
 * at an offset. clipboardPaste returns a Ref for each pasted element, collection by collection.
 * Pasted door and mechanism ids are chosen against the target room's own ids. Text that is not
 * clipboard text pastes nothing and leaves the room unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "editor/edit/element_edit.h"
#include "editor_test_support.h"

namespace {

using edtest::emptyRoom;
using edtest::mech;
using edtest::place;

// One element of every collection, the mechanisms linked.
std::unique_ptr<kestu_roomdesc> roomOfEverything() {
  auto room = emptyRoom();
  Ref wall = place(*room, "one-way ledge", 1, 2, 3, 0.5f);
  kestu_text_set(room->statics[wall.index].note, KESTU_NOTE_SIZE, "shelf");
  place(*room, "segment", 0, 0, 2, -1);
  place(*room, "rubber ball", 4, 4);
  Ref door = place(*room, "doorway right", 9, 1);
  room->doors[door.index].id = 7;
  place(*room, "rope", -3, 5, 1, 3);
  Ref lever = place(*room, "lever", -5, 1);
  mech(*room, lever).id = 4;
  Ref gate = place(*room, "gate", 6, 1);
  // The gate's trigger names the lever's id 4, which links the two.
  mech(*room, gate).trigger = 4;
  place(*room, "platform", 0, 8);
  place(*room, "water", 0, -5, 6, 2);
  return room;
}

std::vector<Ref> everything(const kestu_roomdesc& room) {
  std::vector<Ref> all{kSpawnRef};
  // This relies on the collections from kCollStatics to kCollZones being numbered without gaps.
  // The spawn point is listed first.
  for (int c = kCollStatics; c <= kCollZones; ++c) {
    for (int i = 0; i < collCount(room, static_cast<Coll>(c)); ++i) all.push_back(Ref{static_cast<Coll>(c), i});
  }
  return all;
}

TEST(Clipboard, ASelectionPastesAsTheSameRecords) {
  auto source = roomOfEverything();
  const std::vector<Ref> all = everything(*source);
  const std::string text = clipboardText(*source, all);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("\"name\": \"clipboard\""), std::string::npos);

  auto target = emptyRoom();
  target->spawn = kpVec2{-9, -9};
  std::vector<Ref> pasted = clipboardPaste(*target, text, 0, 0);
  // Everything but the spawn point, collection by collection.
  ASSERT_EQ(pasted.size(), all.size() - 1);
  EXPECT_EQ(pasted.front(), (Ref{kCollStatics, 0}));
  EXPECT_EQ(pasted.back(), (Ref{kCollZones, 0}));
  EXPECT_EQ(target->spawn.x, -9.0f);
  // Door ids are renumbered; every other byte is the same.
  EXPECT_EQ(target->doors[0].id, 1u);
  target->doors[0].id = 7;
  target->spawn = source->spawn;
  // The memcmp covers the whole struct. Once the door id and spawn are restored, the target must
  // match the source byte for byte.
  EXPECT_EQ(std::memcmp(target.get(), source.get(), sizeof *target), 0);
}

TEST(Clipboard, PastedIdsAvoidTheRoomsAndOffsetsApply) {
  auto source = roomOfEverything();
  std::vector<Ref> mechanisms{Ref{kCollMechanisms, 0}, Ref{kCollMechanisms, 1}, Ref{kCollDoors, 0}};
  const std::string text = clipboardText(*source, mechanisms);

  auto target = roomOfEverything();  // already holds lever 4, door 7
  std::vector<Ref> pasted = clipboardPaste(*target, text, 10, 0.5f);
  ASSERT_EQ(pasted.size(), 3u);
  // The door comes first although it was selected last, because pastes go collection by
  // collection. Its x of 9 plus the offset of 10 gives 19. Id 7 is taken in the target, so the
  // door gets 8.
  EXPECT_EQ(pasted[0], (Ref{kCollDoors, 1}));
  EXPECT_EQ(target->doors[1].id, 8u);
  EXPECT_EQ(target->doors[1].pos.x, 19.0f);
  const kestu_mech_desc& lever = target->mechanisms[pasted[1].index];
  const kestu_mech_desc& gate = target->mechanisms[pasted[2].index];
  EXPECT_EQ(lever.id, 5u);      // 4 was taken
  EXPECT_EQ(gate.trigger, 4u);  // still names the old signal
  EXPECT_EQ(gate.to.x, source->mechanisms[1].to.x + 10.0f);

  // Two pasted mechanisms with one id: the second clashes with the first.
  std::memcpy(&source->mechanisms[1], &source->mechanisms[0], sizeof source->mechanisms[1]);  // a second lever 4
  auto fresh = emptyRoom();
  // Pasting into an empty room, the first lever keeps id 4 and its copy moves to 5.
  pasted = clipboardPaste(*fresh, clipboardText(*source, mechanisms), 0, 0);
  ASSERT_EQ(fresh->mechanism_count, 2);
  EXPECT_EQ(fresh->mechanisms[0].id, 4u);
  EXPECT_EQ(fresh->mechanisms[1].id, 5u);
}

TEST(Clipboard, FullCollectionsAndForeignTextsPasteWhatFits) {
  auto source = roomOfEverything();
  const std::string text = clipboardText(*source, everything(*source));
  auto target = emptyRoom();
  for (int i = 0; i < KESTU_MAX_DOORS; ++i) place(*target, "door", 0, 0);
  std::vector<Ref> pasted = clipboardPaste(*target, text, 0, 0);
  // Two fewer than everything(): the spawn point never pastes, and the door finds no free slot.
  EXPECT_EQ(pasted.size(), everything(*source).size() - 2);  // the door is dropped, the rest goes on
  EXPECT_EQ(target->zone_count, 1);

  auto before = emptyRoom();
  // A byte copy of the full target, so the later pastes can be shown to change nothing.
  std::memcpy(before.get(), target.get(), sizeof *before);
  for (const char* foreign : {"", "hello", "{}", "{\"kestu_room\": 1}", "kestu room 1\n"}) {
    EXPECT_TRUE(clipboardPaste(*target, foreign, 0, 0).empty()) << foreign;
  }
  EXPECT_EQ(std::memcmp(before.get(), target.get(), sizeof *before), 0);

  // Copying only the spawn point gives a room with nothing to paste.
  EXPECT_TRUE(clipboardPaste(*target, clipboardText(*source, {kSpawnRef}), 0, 0).empty());
}

}  // namespace
