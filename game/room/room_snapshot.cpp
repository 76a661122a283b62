// Writing a room snapshot: the room's tables in the layout of
// room_snapshot_layout.h followed by the world's image, so that a restored
// room hashes and steps exactly like this one.
#include <cstring>

#include "game/foundation/encoding.h"
#include "game/foundation/version.h"
#include "game/room/room_internal.h"
#include "game/room/room_snapshot_layout.h"

using namespace room_snapshot;

namespace {

// Counts the slots that are not free; the total is both the u16 live count written below and the
// number of 21-byte entries that follow it, so the two always agree.
int live_entities(const kestu_room* room) {
  int live = 0;
  for (const kestu_entity_slot& slot : room->slots) live += slot.kind != KESTU_ENTITY_FREE;
  return live;
}

// Six bytes, index then generation; the world part is left out because the restore fills it in
// from the new world.
void put_joint(uint8_t** p, kpJointId joint) {
  kestu_put_u32(p, uint32_t(joint.index1));
  kestu_put_u16(p, joint.generation);
}

// The field order and widths here must match read_player in the restore and add up to kPlayerBytes
// (86); signed fields go out as their low byte and are read back as int8.
void put_player(uint8_t** p, const kestu_player& pl) {
  const kestu_character& c = pl.character;
  kestu_put_u8(p, pl.active);
  kestu_put_u32(p, pl.id);
  kestu_put_u32(p, pl.entity);
  kestu_put_u8(p, c.prev_buttons);
  kestu_put_u8(p, uint8_t(c.facing));
  kestu_put_u8(p, c.air_ticks);
  kestu_put_u8(p, c.jump_cut);
  kestu_put_u8(p, pl.spawn_cooldown);
  kestu_put_u8(p, c.rope);
  kestu_put_u8(p, c.segment);
  kestu_put_u8(p, c.regrab_pause);
  kestu_put_u8(p, c.swim_pause);
  kestu_put_f32(p, c.hold_distance);
  put_joint(p, pl.rope_joint);
  kestu_put_u32(p, c.carried);
  kestu_put_u8(p, c.clinging);
  kestu_put_u8(p, uint8_t(c.cling_side));
  kestu_put_u8(p, c.wall_pause);
  kestu_put_u8(p, c.throw_pause);
  kestu_put_u8(p, uint8_t(c.aim_x));
  kestu_put_u8(p, uint8_t(c.aim_y));
  kestu_put_u8(p, c.aiming);
  kestu_put_u8(p, c.attack_pause);
  put_joint(p, pl.carry_joint);
  kestu_put_u8(p, c.grip_ticks);
  kestu_put_u8(p, c.guarding);
  kestu_put_u8(p, pl.body.mode);
  kestu_put_u8(p, pl.body.guard);
  for (float m : pl.body.multipliers) kestu_put_f32(p, m);
}

}  // namespace

// With a null buffer or too little capacity it writes nothing and returns the size needed, so a
// caller can size a buffer first. The size adds 21 bytes per live slot, 4 per free slot and 12 per
// mechanism to the fixed part, the text and the world image: 10 live, 3 free and 2 mechanisms add
// 210 + 12 + 24 bytes.
int64_t kestu_room_snapshot(const kestu_room* room, void* buffer, size_t capacity) {
  int world_bytes = kpWorld_GetSnapshot(room->world, nullptr, 0);
  int live = live_entities(room);
  int64_t size = KESTU_SNAPSHOT_FIXED_BYTES + int64_t(room->text_length) + kLiveBytes * live +
                 kFreeBytes * room->free_count + kMechBytes * room->mech_count + world_bytes;
  if (buffer == nullptr || capacity < uint64_t(size)) return size;

  auto* start = static_cast<uint8_t*>(buffer);
  uint8_t* p = start;
  std::memcpy(p, kMagic, 4);
  p += 4;
  kestu_put_u32(&p, KESTU_SNAPSHOT_FORMAT);
  kestu_put_u32(&p, KESTU_SIM_VERSION);
  std::memcpy(p, room->def.name, KESTU_ROOM_NAME_BYTES);
  p += KESTU_ROOM_NAME_BYTES;
  kestu_put_u32(&p, uint32_t(room->def.count));
  kestu_put_u64(&p, room->def.seed);
  kestu_put_u32(&p, uint32_t(room->def.box_limit));
  kestu_put_u32(&p, uint32_t(room->def.player_limit));
  kestu_put_u32(&p, 0);  // reserved
  kestu_put_u32(&p, room->text_length);
  // With a zero length nothing is copied and the pointer stays put.
  if (room->text_length != 0) std::memcpy(p, room->text, room->text_length);
  p += room->text_length;

  kestu_put_u64(&p, room->tick);
  kestu_put_u64(&p, room->rng);
  kestu_put_u32(&p, room->serial);
  kestu_put_u32(&p, uint32_t(room->box_count));
  kestu_put_u32(&p, uint32_t(room->player_count));
  kestu_put_u32(&p, uint32_t(room->rope_segment_count));
  kestu_put_u32(&p, uint32_t(room->mech_body_count));

  kestu_put_u16(&p, uint16_t(live));
  // Slots go out in ascending index, which the restore demands of the live entries.
  for (int s = 0; s < KESTU_ROOM_SLOTS; ++s) {
    const kestu_entity_slot& slot = room->slots[s];
    if (slot.kind == KESTU_ENTITY_FREE) continue;
    kestu_put_u16(&p, uint16_t(s));
    kestu_put_u8(&p, slot.kind);
    kestu_put_u16(&p, slot.generation);
    kestu_put_u32(&p, slot.tag);
    kestu_put_u32(&p, slot.serial);
    kestu_put_u32(&p, uint32_t(slot.body.index1));
    kestu_put_u16(&p, slot.body.generation);
    kestu_put_u16(&p, uint16_t(slot.ticks));
  }
  kestu_put_u16(&p, uint16_t(room->free_count));
  // The free stack keeps its order, and the restore puts each index back at the same stack
  // position.
  for (int i = 0; i < room->free_count; ++i) {
    uint16_t index = room->free_stack[i];
    kestu_put_u16(&p, index);
    kestu_put_u16(&p, room->slots[index].generation);
  }
  for (const kestu_player& pl : room->players) put_player(&p, pl);
  kestu_put_u16(&p, uint16_t(room->mech_count));
  for (int j = 0; j < room->mech_count; ++j) {
    const kestu_mech_state& m = room->mech_states[j];
    kestu_put_u8(&p, m.target);
    kestu_put_u8(&p, uint8_t(m.dir));
    kestu_put_u16(&p, m.wait);
    kestu_put_u8(&p, m.on);
    kestu_put_u8(&p, m.last);
    put_joint(&p, room->mech_bodies[j].joint);
  }
  kestu_put_u32(&p, uint32_t(world_bytes));
  // If the engine's image size has changed since it was first asked for, the call returns -1 and
  // the buffer holds a partial snapshot.
  if (kpWorld_GetSnapshot(room->world, p, world_bytes) != world_bytes) return -1;
  return size;
}
