// The room hash: the room's own tables fed in a fixed order into the state
// hash, so that peers holding the same state get the same 64 bits. Joints,
// the grounded flag, the effective tuning and the darts' recorded velocities
// are left out: they follow from what is hashed.
#include "game/foundation/determinism.h"
#include "game/room/room_internal.h"

namespace {

struct Feed {
  uint64_t h = kestu_hash_init();

  void u8(uint8_t v) { kestu_hash_u8(&h, v); }
  void u32(uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
    kestu_hash_bytes(&h, b, 4);
  }
  // A u16 goes in as four bytes, zero-extended.
  void u16(uint16_t v) { u32(v); }
  void u64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    kestu_hash_bytes(&h, b, 8);
  }
  void f32(float v) { kestu_hash_f32(&h, v); }
};

void feed_room(Feed& f, const kestu_room* room) {
  f.u64(room->content_hash);
  kestu_hash_bytes(&f.h, room->def.name, KESTU_ROOM_NAME_SIZE);
  f.u32(uint32_t(room->def.count));
  f.u64(room->def.seed);
  f.u32(uint32_t(room->def.box_limit));
  f.u32(uint32_t(room->def.player_limit));
  f.u64(room->tick);
  f.u64(room->rng);
  f.u32(room->serial);
  f.u32(uint32_t(room->box_count));
  f.u32(uint32_t(room->player_count));
}

void feed_entities(Feed& f, const kestu_room* room) {
  for (int s : room_live(room, kRoomAnyKind)) {
    const kestu_entity_slot& slot = room->slots[s];
    f.u32(room_entity_id(room, s));
    f.u8(slot.kind);
    f.u32(slot.tag);
    f.u32(slot.serial);
    f.u16(uint16_t(slot.ticks));
    kpTransform xf = kpBody_GetTransform(slot.body);
    kpVec2 v = kpBody_GetLinearVelocity(slot.body);
    f.f32(xf.p.x);
    f.f32(xf.p.y);
    f.f32(xf.q.c);
    f.f32(xf.q.s);
    f.f32(v.x);
    f.f32(v.y);
    f.f32(kpBody_GetAngularVelocity(slot.body));
    f.u8(kpBody_IsAwake(slot.body) ? 1 : 0);
  }
  for (int i = 0; i < room->free_count; ++i) {
    uint16_t index = room->free_stack[i];
    f.u16(index);
    f.u16(room->slots[index].generation);
  }
}

void feed_mechanisms(Feed& f, const kestu_room* room) {
  for (int j = 0; j < room->mech_count; ++j) {
    const kestu_mech_state& m = room->mech_states[j];
    f.u8(m.target);
    f.u8(uint8_t(m.dir));
    f.u16(m.wait);
    f.u8(m.on);
    f.u8(m.last);
  }
}

void feed_players(Feed& f, const kestu_room* room) {
  for (int i : room_active_places(room)) {
    const kestu_player& p = room->players[i];
    f.u32(uint32_t(i));  // the place index as a byte and three zero bytes
    f.u32(p.id);
    f.u32(p.entity);
    const kestu_character& c = p.character;
    f.u8(c.prev_buttons);
    f.u8(uint8_t(c.facing));
    f.u8(c.air_ticks);
    f.u8(c.jump_cut);
    f.u8(p.spawn_cooldown);
    f.u8(c.rope);
    f.u8(c.segment);
    f.f32(c.hold_distance);
    f.u8(c.regrab_pause);
    f.u8(c.swim_pause);
    f.u8(c.clinging);
    f.u8(uint8_t(c.cling_side));
    f.u8(c.wall_pause);
    f.u32(c.carried);
    f.u8(c.throw_pause);
    f.u8(c.aiming);
    f.u8(uint8_t(c.aim_x));
    f.u8(uint8_t(c.aim_y));
    f.u8(c.attack_pause);
    f.u8(c.grip_ticks);
    f.u8(c.guarding);
    f.u8(p.body.mode);
    f.u8(p.body.guard);
    for (float m : p.body.multipliers) f.f32(m);
  }
}

}  // namespace

uint64_t kestu_room_hash(const kestu_room* room) {
  Feed f;
  feed_room(f, room);
  feed_entities(f, room);
  feed_mechanisms(f, room);
  feed_players(f, room);
  return f.h;
}

void kestu_room_perturb(kestu_room* room, kestu_entity_id id, float dx) {
  int slot = room_slot_of(room, id);
  if (slot < 0) return;
  kpVec2 v = kpBody_GetLinearVelocity(room->slots[slot].body);
  v.x += dx;
  kpBody_SetLinearVelocity(room->slots[slot].body, v);
}
