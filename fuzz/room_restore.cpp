// Feeds arbitrary bytes to the room snapshot reader. A refused image must
// give back everything it made, world included; an accepted one must step 60
// ticks with inputs for every player it holds, hash, view and snapshot again
// without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/kestu_game.h"

namespace {

void Quiet(const char*) {}

void Exercise(kestu_room* room) {
  std::vector<kestu_entity_info> infos(KESTU_ROOM_SLOTS);
  static kestu_record record;
  for (int t = 0; t < 60; ++t) {
    int n = kestu_room_entities(room, infos.data(), int(infos.size()));
    std::memset(&record, 0, sizeof record);
    record.tick = kestu_room_tick(room);
    for (int i = 0; i < n && record.input_count < KESTU_MAX_INPUTS; ++i) {
      if (infos[size_t(i)].kind != KESTU_ENTITY_PLAYER) continue;
      // Every button pressed and released in turn, the stick swept.
      uint8_t buttons = uint8_t(1u << ((t / 3) % 8));
      record.inputs[record.input_count++] = {infos[size_t(i)].tag, buttons, int8_t(t * 4 - 120), int8_t(120 - t * 4)};
    }
    kestu_record_normalize(&record);
    if (kestu_room_step(room, &record) != 0) __builtin_trap();
  }
  kestu_room_hash(room);
  kestu_room_engine_hash(room);
  kestu_nearby_shape shapes[16];
  kestu_room_nearby(room, 0.0f, 0.0f, 20.0f, shapes, 16);
  for (int i = 0; i < kestu_room_rope_count(room); ++i) {
    static kestu_rope_view view;
    kestu_room_rope_view(room, i, &view);
  }
  for (int i = 0; i < kestu_room_mech_count(room); ++i) {
    kestu_mech_view view;
    kestu_room_mech_view(room, i, &view);
  }
  int64_t size = kestu_room_snapshot(room, nullptr, 0);
  std::vector<uint8_t> image(static_cast<size_t>(size));
  if (kestu_room_snapshot(room, image.data(), image.size()) != size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpSetLogCallback(Quiet);
  kestu_room* room = kestu_room_restore(data, size, 1);
  if (room != nullptr) Exercise(room);
  kestu_room_destroy(room);
  return 0;
}
