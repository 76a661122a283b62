// Tests of element editing: placement, new mechanisms' ids, full collections, deletion and duplicates.
#include "editor/edit/element_edit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "editor_test_support.h"

namespace {

using edtest::emptyRoom;
using edtest::mech;
using edtest::place;

TEST(ElementEdit, PlacementSizesAndPresets) {
  auto room = emptyRoom();
  Ref crate = place(*room, "crate", 0, 0, 0.1f, 0.1f);
  EXPECT_EQ(room->dynamics[crate.index].half.x, 0.25f);
  EXPECT_EQ(room->dynamics[crate.index].half.y, 0.25f);

  // A rope dragged 10 m downward hangs from the top: 10 m and 20 segments;
  // creation keeps to the reader's 64 segments and 200 m, as the handle does.
  Ref rope = place(*room, "rope", 0, 5, 0.25f, 5);
  EXPECT_EQ(room->ropes[rope.index].pos.y, 10.0f);
  EXPECT_EQ(room->ropes[rope.index].length, 10.0f);
  EXPECT_EQ(room->ropes[rope.index].segments, 20);
  EXPECT_EQ(room->ropes[place(*room, "rope", 0, 0, 0.25f, 20).index].segments, 64);
  EXPECT_EQ(room->ropes[place(*room, "rope", 0, 0, 0.25f, 150).index].length, 200.0f);
  EXPECT_EQ(room->ropes[place(*room, "rope", 0, 0, 0.1f, 0.1f).index].length, 2.0f);

  // A segment takes signed half deltas from its centre.
  Ref segment = place(*room, "segment", 1, 1, -2, 3);
  EXPECT_EQ(room->statics[segment.index].pos.x, 3.0f);
  EXPECT_EQ(room->statics[segment.index].pos.y, -2.0f);
  EXPECT_EQ(room->statics[segment.index].half.x, -1.0f);
  EXPECT_EQ(room->statics[segment.index].half.y, 4.0f);

  const kestu_static_desc& ice = room->statics[place(*room, "ice", 0, 0).index];
  EXPECT_EQ(ice.friction, 0.05f);
  const kestu_static_desc& ledge = room->statics[place(*room, "one-way ledge", 0, 0).index];
  EXPECT_EQ(ledge.one_way, KESTU_ONEWAY_UP);
  EXPECT_EQ(ledge.friction, 0.6f);
  const kestu_dynamic_desc& balloon = room->dynamics[place(*room, "balloon", 0, 0).index];
  EXPECT_EQ(balloon.density, 0.3f);
  EXPECT_EQ(balloon.gravity_scale, -0.2f);

  EXPECT_EQ(place(*room, "spawn point", 4, 5), kSpawnRef);
  EXPECT_EQ(room->spawn.x, 4.0f);
}

TEST(ElementEdit, IdsAndSignalsOfNewMechanisms) {
  auto room = emptyRoom();
  // A gate in a room without emitters acts always.
  EXPECT_EQ(mech(*room, place(*room, "gate", 0, 0)).trigger, 0u);
  room->mechanism_count = 0;

  Ref three = place(*room, "lever", 0, 0);
  mech(*room, three).id = 3;
  Ref seven = place(*room, "platform", 0, 0);
  mech(*room, seven).id = 7;  // emits nothing
  EXPECT_EQ(mech(*room, place(*room, "lever", 0, 0)).id, 8u);
  Ref relay = place(*room, "relay", 0, 0);
  EXPECT_EQ(mech(*room, relay).id, 9u);
  EXPECT_EQ(mech(*room, relay).input_count, 1);
  EXPECT_EQ(mech(*room, relay).inputs[0], 3u);
  EXPECT_EQ(mech(*room, place(*room, "counterweight", 0, 0)).trigger, 3u);

  // A relay placed first reads signal 1, its own id.
  auto bare = emptyRoom();
  Ref lone = place(*bare, "relay", 0, 0);
  EXPECT_EQ(mech(*bare, lone).id, 1u);
  EXPECT_EQ(mech(*bare, lone).inputs[0], 1u);
}

TEST(ElementEdit, FullCollectionsRefuseMore) {
  auto room = emptyRoom();
  for (int i = 0; i < KESTU_MAX_DOORS; ++i) ASSERT_EQ(place(*room, "door", 0, 0).index, i);
  EXPECT_EQ(place(*room, "doorway right", 0, 0), (Ref{kCollDoors, -1}));
  EXPECT_EQ(room->door_count, KESTU_MAX_DOORS);
  EXPECT_EQ(elemDuplicate(*room, Ref{kCollDoors, 0}, 1, 1).index, -1);
  EXPECT_EQ(room->door_count, KESTU_MAX_DOORS);
}

TEST(ElementEdit, DeleteMovesLaterElementsDownAndKeepsTheOldLastSlot) {
  auto room = emptyRoom();
  for (int i = 0; i < 3; ++i) place(*room, "wall", static_cast<float>(i), 0);
  kestu_static_desc last;
  std::memcpy(&last, &room->statics[2], sizeof last);
  EXPECT_EQ(elemDelete(*room, Ref{kCollStatics, 0}), 1);
  EXPECT_EQ(room->static_count, 2);
  EXPECT_EQ(room->statics[0].pos.x, 1.0f);
  EXPECT_EQ(room->statics[1].pos.x, 2.0f);
  EXPECT_EQ(std::memcmp(&room->statics[2], &last, sizeof last), 0);

  for (Ref r : {kSpawnRef, Ref{kCollStatics, 2}, Ref{kCollStatics, -1}, Ref{static_cast<Coll>(8), 0}}) {
    EXPECT_EQ(elemDelete(*room, r), 0);
  }
  EXPECT_EQ(room->static_count, 2);
}

TEST(ElementEdit, DuplicatesGetFreshIdsAndKeepTheirLinks) {
  auto room = emptyRoom();
  Ref a = place(*room, "door", 0, 0);
  Ref b = place(*room, "door", 0, 0);
  room->doors[a.index].id = 2;
  room->doors[b.index].id = 5;
  kestu_text_set(room->doors[a.index].to, KESTU_ROOM_NAME_SIZE, "cellar");
  Ref copy = elemDuplicate(*room, a, 1, 2);
  EXPECT_EQ(room->doors[copy.index].id, 6u);
  EXPECT_STREQ(room->doors[copy.index].to, "cellar");
  EXPECT_EQ(room->doors[copy.index].pos.y, 2.0f);

  Ref lever = place(*room, "lever", 0, 0);
  Ref gate = place(*room, "gate", 0, 0);
  Ref gateCopy = elemDuplicate(*room, gate, 0, 0);
  EXPECT_EQ(mech(*room, gateCopy).id, 0u);  // an id of 0 stays 0
  EXPECT_EQ(mech(*room, gateCopy).trigger, mech(*room, lever).id);
  EXPECT_EQ(mech(*room, elemDuplicate(*room, lever, 0, 0)).id, 2u);
  EXPECT_EQ(elemDuplicate(*room, kSpawnRef, 1, 1), (Ref{kCollSpawn, -1}));
}

}  // namespace

namespace {

// Every palette kind placed into a room writes text that the reader takes and
// the link check passes, but for what placement leaves to the author: a gate or
// counterweight without an emitter in the room has no trigger, and a relay
// placed first reads its own id.
TEST(ElementEdit, EveryPlacedKindReadsBack) {
  auto bare = emptyRoom();
  edEmptyRoom(*bare, "bare");
  auto withLever = emptyRoom();
  edEmptyRoom(*withLever, "lever");
  place(*withLever, "lever", -5, 1);
  for (const kestu_roomdesc* base : {bare.get(), withLever.get()}) {
    const bool emitters = base == withLever.get();
    for (const KindDef& k : kindDefs()) {
      auto room = emptyRoom();
      std::memcpy(room.get(), base, sizeof *room);
      Ref r = elemCreate(*room, k, 3, 4, 1, 0.5f);
      ASSERT_GE(r.index, 0) << k.name;
      const std::string text = edtest::canonicalText(*room);
      ASSERT_FALSE(text.empty());
      auto back = emptyRoom();
      const std::string message = edtest::readRoom(text, *back);
      const bool triggerless =
          !emitters && (k.sub == KESTU_MECH_GATE || k.sub == KESTU_MECH_COUNTERWEIGHT) && k.coll == kCollMechanisms;
      if (triggerless) {
        EXPECT_EQ(message, "a gate or counterweight needs a trigger") << k.name;
        continue;
      }
      ASSERT_EQ(message, "") << k.name << "\n" << text;
      const char* link = kestu_roomdesc_check(back.get(), nullptr);
      if (!emitters && k.coll == kCollMechanisms && k.sub == KESTU_MECH_RELAY) {
        EXPECT_STREQ(link, "a relay cannot read itself");
      } else {
        EXPECT_EQ(link, nullptr) << k.name << ": " << link;
      }
      EXPECT_EQ(edtest::canonicalText(*back), text) << k.name;
    }
  }
}

}  // namespace
