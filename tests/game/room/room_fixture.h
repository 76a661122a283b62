// Small builders for the room tests: rooms from scenes and descriptions that
// free themselves, records with joins, events and inputs, and a stepper that
// insists every tick runs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/kestu_game.h"

namespace room_fixture {

// Gives Room ownership of a created room, so every early ASSERT return in a test still frees it
// through kestu_room_destroy; a Room holding null never calls the deleter.
struct RoomDeleter {
  void operator()(kestu_room* room) const { kestu_room_destroy(room); }
};
using Room = std::unique_ptr<kestu_room, RoomDeleter>;

// Event values are 32-bit words, so floats travel as their exact bit pattern; memcpy copies it
// without aliasing issues and keeps NaN payloads intact.
inline uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// A scene room: text stays null, so the room is built from the scene name, count and limits alone.
// The name is copied bounded by KESTU_ROOM_NAME_BYTES.
inline kestu_roomdef SceneDef(const char* name, int count, uint64_t seed = 1, int box_limit = 600,
                              int player_limit = 8) {
  kestu_roomdef def{};
  kestu_text_set(def.name, KESTU_ROOM_NAME_BYTES, name);
  def.count = count;
  def.seed = seed;
  def.box_limit = box_limit;
  def.player_limit = player_limit;
  return def;
}

// Uses SceneDef's defaults of 600 boxes and 8 players; only the worker count varies.
inline Room SceneRoom(const char* name, int count, uint64_t seed = 1, int workers = 1) {
  kestu_roomdef def = SceneDef(name, count, seed);
  return Room(kestu_room_create(&def, workers));
}

// A description room; limits of 0 take the description's.
inline Room DescRoom(const std::string& text, const std::string& save = "", int workers = 1, uint64_t seed = 7,
                     int box_limit = 0, int player_limit = 0) {
  kestu_roomdef def{};
  def.seed = seed;
  def.box_limit = box_limit;
  def.player_limit = player_limit;
  // def.text points into the caller's string, which lives until kestu_room_create has returned.
  def.text = text.data();
  def.text_length = uint32_t(text.size());
  // An empty save string becomes a null pointer with length 0, so no save is passed at all.
  def.save = save.empty() ? nullptr : save.data();
  def.save_length = uint32_t(save.size());
  return Room(kestu_room_create(&def, workers));
}

// A minimal description: flat ground from -20 to 20 at y = 0, and whatever
// else the test adds as raw members (each ending in a comma).
inline std::string Flat(const std::string& extra = "") {
  // extra is spliced between the name and the statics, which is why each added member must end
  // with a comma; for example Flat("\"spawn\": [0, 1], ") yields a valid object with a spawn
  // member.
  return std::string("{\"kestu_room\": 2, \"name\": \"flat\", ") + extra +
         "\"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [20, 1]}]}";
}

// A record for one tick, filled by the helpers below.
struct Tick {
  // Value-initialised, so event_count and input_count start at 0 and unused event values stay
  // zero.
  kestu_record record{};

  explicit Tick(uint64_t tick) { record.tick = tick; }

  kestu_event& Event(uint8_t kind) {
    // Takes the next event slot and clears it, so only the fields a helper sets are nonzero.
    // Across these helpers value[0] holds a player, value[1] an entity or item, and the later
    // words carry float bits.
    kestu_event& e = record.events[record.event_count++];
    e = kestu_event{};
    e.kind = kind;
    return e;
  }
  // Kind 1; the position defaults to (0, 0).
  Tick& Join(uint32_t player, float x = 0.0f, float y = 0.0f) {
    kestu_event& e = Event(1);
    e.value[0] = player;
    e.value[2] = Bits(x);
    e.value[3] = Bits(y);
    return *this;
  }
  Tick& Leave(uint32_t player) {
    Event(2).value[0] = player;
    return *this;
  }
  Tick& SpawnBox(float x, float y, float w, float h, float angle = 0.0f) {
    kestu_event& e = Event(3);
    e.value[2] = Bits(x);
    e.value[3] = Bits(y);
    e.value[4] = Bits(w);
    e.value[5] = Bits(h);
    e.value[6] = Bits(angle);
    return *this;
  }
  // Kind 4 with the entity in value[1]; the determinism watcher recognises an asked-for removal by
  // exactly this pair.
  Tick& RemoveBox(kestu_entity_id id) {
    Event(4).value[1] = id;
    return *this;
  }
  // The impulse components go in value[7] and value[8], past the position words.
  Tick& Impulse(kestu_entity_id id, float x, float y) {
    kestu_event& e = Event(5);
    e.value[1] = id;
    e.value[7] = Bits(x);
    e.value[8] = Bits(y);
    return *this;
  }
  // Kind 7; the second word packs a mode in its low bits with a guard flag, which the determinism
  // script sets as 0x100.
  Tick& Equipment(uint32_t player, uint32_t mode_and_guard, float grip = 1.0f, float extra = 0.0f) {
    kestu_event& e = Event(7);
    e.value[0] = player;
    e.value[1] = mode_and_guard;
    e.value[2] = Bits(grip);
    e.value[3] = Bits(extra);
    return *this;
  }
  Tick& SpawnItem(uint32_t item, float x, float y) {
    kestu_event& e = Event(8);
    e.value[1] = item;
    e.value[2] = Bits(x);
    e.value[3] = Bits(y);
    return *this;
  }
  Tick& Respawn(uint32_t player, float x = 0.0f, float y = 0.0f) {
    kestu_event& e = Event(9);
    e.value[0] = player;
    e.value[2] = Bits(x);
    e.value[3] = Bits(y);
    return *this;
  }
  // Inputs are appended in call order, one per call, with the stick axes as signed bytes.
  Tick& Input(uint32_t player, uint8_t buttons, int8_t stick_x = 0, int8_t stick_y = 0) {
    record.inputs[record.input_count++] = {player, buttons, stick_x, stick_y};
    return *this;
  }
};

// ASSERT_EQ here returns only from this helper, so a failed step is recorded but the calling test
// goes on unless it checks for fatal failures.
inline void Step(kestu_room* room, Tick& tick) { ASSERT_EQ(kestu_room_step(room, &tick.record), 0); }

// Steps n ticks, each with the same inputs for the listed players.
inline void StepIdle(kestu_room* room, int n) {
  // Each record carries only the room's current tick, with no events and no inputs, so players
  // keep whatever their last input left them.
  for (int i = 0; i < n; ++i) {
    Tick t(kestu_room_tick(room));
    Step(room, t);
  }
}

inline kestu_entity_info EntityInfo(const kestu_room* room, kestu_entity_id id) {
  // A static buffer of KESTU_ROOM_SLOTS infos is reused across calls; the matching info is
  // returned as a copy.
  static kestu_entity_info infos[KESTU_ROOM_SLOTS];
  int n = kestu_room_entities(room, infos, KESTU_ROOM_SLOTS);
  for (int i = 0; i < n; ++i) {
    if (infos[i].id == id) return infos[i];
  }
  // A missing id is a non-fatal failure, and the zeroed info makes the position read as (0, 0).
  ADD_FAILURE() << "no entity " << id;
  return {};
}

inline kpVec2 PlayerPosition(const kestu_room* room, uint32_t player) {
  kestu_entity_id id = 0;
  // If the player has no entity, id stays 0 and EntityInfo then reports the failure.
  EXPECT_TRUE(kestu_room_player_entity(room, player, &id));
  return EntityInfo(room, id).position;
}

inline std::string Snapshot(const kestu_room* room) {
  // A null buffer of size 0 only asks for the size; the second call writes, and it must report
  // that same size.
  int64_t size = kestu_room_snapshot(room, nullptr, 0);
  std::string bytes(size_t(size), '\0');
  EXPECT_EQ(kestu_room_snapshot(room, bytes.data(), bytes.size()), size);
  return bytes;
}

}  // namespace room_fixture
