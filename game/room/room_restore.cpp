// Restoring a room from a snapshot. The bytes come from the network, so the
// room is rebuilt fresh, every count, index and link is checked before use,
// and any refusal frees everything made so far, world included. Beyond the
// format's own checks the restore refuses what a snapshot of a real room
// never holds and what would leave the room with a handle that a later step
// trusts: slots out of order or both live and free, counts that disagree with
// the entries, two slots on one body, joints that are shared or join other
// bodies than they should, and rope holds past the rope tables.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "game/foundation/encoding.h"
#include "game/foundation/version.h"
#include "game/room/room_internal.h"
#include "game/room/room_snapshot_layout.h"
#include "game/zone/oneway.h"

using namespace room_snapshot;

namespace {

struct Cursor {
  const uint8_t* p;
  const uint8_t* end;
  uint64_t left() const { return uint64_t(end - p); }
  uint8_t u8() { return kestu_get_u8(&p); }
  uint16_t u16() { return kestu_get_u16(&p); }
  uint32_t u32() { return kestu_get_u32(&p); }
  uint64_t u64() { return kestu_get_u64(&p); }
  float f32() { return kestu_get_f32(&p); }
  // A joint handle without its world part.
  kpJointId joint() {
    kpJointId id = kp_nullJointId;
    id.index1 = int32_t(u32());
    id.generation = u16();
    return id;
  }
};

// Four bytes of head check, one for each u16 count read with no check of its
// own; see the margins below.
bool read_head(kestu_room* room, Cursor& c) {
  // The smallest snapshot that holds the counters and the live count after
  // the head: 56 + 36 + 2.
  if (c.left() < uint64_t(kHeadBytes + kCounterBytes + 2)) return false;
  if (std::memcmp(c.p, kMagic, 4) != 0) return false;
  c.p += 4;
  if (c.u32() != KESTU_SNAPSHOT_FORMAT || c.u32() != KESTU_SIM_VERSION) return false;
  std::memcpy(room->def.name, c.p, KESTU_ROOM_NAME_SIZE);
  room->def.name[KESTU_ROOM_NAME_SIZE - 1] = '\0';
  c.p += KESTU_ROOM_NAME_SIZE;
  room->def.count = int32_t(c.u32());
  room->def.seed = c.u64();
  room->def.box_limit = int32_t(c.u32());
  room->def.player_limit = int32_t(c.u32());
  c.u32();  // reserved
  uint64_t text_length = c.u32();
  if (text_length != 0) {
    // The text, then the counters and the live count.
    if (!(text_length + kCounterBytes + 1 < c.left())) return false;
    if (!room_attach_text(room, reinterpret_cast<const char*>(c.p), uint32_t(text_length))) return false;
    c.p += text_length;
  }
  room->tick = c.u64();
  room->rng = c.u64();
  room->serial = c.u32();
  room->box_count = int32_t(c.u32());
  room->player_count = int32_t(c.u32());
  room->rope_segment_count = int32_t(c.u32());
  room->mech_body_count = int32_t(c.u32());
  return true;
}

bool read_slots(kestu_room* room, Cursor& c) {
  uint64_t live = c.u16();
  // The entries and the free count.
  if (live > uint64_t(KESTU_ROOM_SLOTS) || !(kLiveBytes * live + 1 < c.left())) return false;
  for (kestu_entity_slot& slot : room->slots) slot = {KESTU_ENTITY_FREE, 1, 0, 0, kp_nullBodyId, 0, {0.0f, 0.0f}};
  int previous = -1;
  for (uint64_t i = 0; i < live; ++i) {
    int index = c.u16();
    uint8_t kind = c.u8();
    uint16_t generation = c.u16();
    if (index >= KESTU_ROOM_SLOTS || kind < KESTU_ENTITY_BOX || kind > KESTU_ENTITY_DART) return false;
    // In slot order, each slot once; generations are never 0.
    if (index <= previous || generation == 0) return false;
    previous = index;
    kestu_entity_slot& slot = room->slots[index];
    slot.kind = kind;
    slot.generation = generation;
    slot.tag = c.u32();
    slot.serial = c.u32();
    slot.body.index1 = int32_t(c.u32());
    slot.body.generation = c.u16();
    slot.ticks = int16_t(c.u16());
    if (kind == KESTU_ENTITY_DART) ++room->dart_count;
  }

  uint64_t free = c.u16();
  // The free entries, the players, the mechanism count (2) and the world length (4).
  if (live + free != uint64_t(KESTU_ROOM_SLOTS) ||
      !(kFreeBytes * free + KESTU_ROOM_PLAYERS * kPlayerBytes + 2 + 4 <= c.left()))
    return false;
  bool listed[KESTU_ROOM_SLOTS] = {};
  for (uint64_t i = 0; i < free; ++i) {
    int index = c.u16();
    uint16_t generation = c.u16();
    if (index >= KESTU_ROOM_SLOTS || room->slots[index].kind != KESTU_ENTITY_FREE) return false;
    if (listed[index] || generation == 0) return false;
    listed[index] = true;
    room->slots[index].generation = generation;
    room->free_stack[i] = uint16_t(index);
  }
  room->free_count = int32_t(free);
  return true;
}

void read_player(kestu_player& pl, Cursor& c) {
  kestu_character& ch = pl.character;
  pl = kestu_player{};
  pl.active = c.u8() != 0;
  pl.id = c.u32();
  pl.entity = c.u32();
  ch.prev_buttons = c.u8();
  ch.facing = int8_t(c.u8());
  ch.air_ticks = c.u8();
  ch.jump_cut = c.u8() != 0;
  pl.spawn_cooldown = c.u8();
  ch.rope = c.u8();
  ch.segment = c.u8();
  ch.regrab_pause = c.u8();
  ch.swim_pause = c.u8();
  ch.hold_distance = c.f32();
  pl.rope_joint = c.joint();
  ch.carried = c.u32();
  ch.clinging = c.u8();
  ch.cling_side = int8_t(c.u8());
  ch.wall_pause = c.u8();
  ch.throw_pause = c.u8();
  ch.aim_x = int8_t(c.u8());
  ch.aim_y = int8_t(c.u8());
  ch.aiming = c.u8();
  ch.attack_pause = c.u8();
  pl.carry_joint = c.joint();
  ch.grip_ticks = c.u8();
  ch.guarding = c.u8();
  pl.body.mode = c.u8();
  pl.body.guard = c.u8();
  for (float& m : pl.body.multipliers) m = c.f32();
}

bool read_mechanisms(kestu_room* room, Cursor& c) {
  uint64_t count = c.u16();
  // The entries and the world length.
  if (count > uint64_t(KESTU_ROOM_MECHANISMS) || !(kMechBytes * count + 3 < c.left())) return false;
  uint64_t described = room->desc != nullptr ? room->desc->mechanism_count : 0;
  if (count != described) return false;
  for (uint64_t j = 0; j < count; ++j) {
    kestu_mech_state& m = room->mech_states[j];
    m.target = c.u8();
    m.dir = int8_t(c.u8());
    m.wait = c.u16();
    m.on = c.u8() != 0;
    m.last = c.u8();
    room->mech_bodies[j] = {};
    room->mech_bodies[j].joint = c.joint();
  }
  room->mech_count = int32_t(count);
  return true;
}

bool read_world(kestu_room* room, Cursor& c, int workers) {
  uint64_t length = c.u32();
  if (length != c.left() || length > uint64_t(INT_MAX)) return false;
  room->world = kpCreateWorldFromSnapshot(c.p, int(length), workers);
  if (!kpWorld_IsValid(room->world)) return false;
  // The engine drops callbacks with a restore; one-way platforms need theirs.
  kestu_oneway_install(room->world);
  return true;
}

// ---- Linking the tables to the new world ---------------------------------------------------

uint16_t world_part(const kestu_room* room) { return uint16_t(room->world.index1 - 1); }

bool link_slots(kestu_room* room) {
  int bodies[KESTU_ROOM_SLOTS];
  int live = 0;
  for (kestu_entity_slot& slot : room->slots) {
    if (slot.kind == KESTU_ENTITY_FREE) continue;
    slot.body.world0 = world_part(room);
    if (!kpBody_IsValid(slot.body)) return false;
    bodies[live++] = slot.body.index1;
  }
  // Freeing one of two slots on one body would leave the other a dead handle.
  std::sort(bodies, bodies + live);
  return std::adjacent_find(bodies, bodies + live) == bodies + live;
}

bool link_ropes(kestu_room* room) {
  if (room->desc == nullptr) return true;
  int ropes = std::min<int>(room->desc->rope_count, KESTU_ROOM_ROPES);
  for (int j = 0; j < ropes; ++j) {
    const kestu_rope_desc& rd = room->desc->ropes[j];
    kestu_rope& rope = room->ropes[j];
    rope = kestu_rope{};
    rope.anchor_pos = rd.pos;
    rope.segment_length = rd.length / float(rd.segments);
    int found = 0;
    constexpr uint32_t segments = room_kind(KESTU_ENTITY_ROPE_SEGMENT);
    for (int s : room_live(room, segments)) {
      const kestu_entity_slot& slot = room->slots[s];
      if (slot.tag != uint32_t(j)) continue;
      if (found < KESTU_ROOM_ROPE_SEGMENTS) {
        rope.segments[found] = slot.body;
        room->rope_slots[j][found] = int16_t(s);
      }
      ++found;
    }
    int built = std::min(rd.segments, KESTU_ROOM_ROPE_SEGMENTS);
    if (found != built) return false;
    rope.count = found;
  }
  room->rope_count = ropes;
  return true;
}

int first_slot_tagged(const kestu_room* room, uint8_t kind, uint32_t tag) {
  for (int s : room_live(room, room_kind(kind))) {
    if (room->slots[s].tag == tag) return s;
  }
  return -1;
}

bool entity_on_body(const kestu_room* room, kpBodyId body) {
  for (const kestu_entity_slot& slot : room->slots) {
    if (slot.kind != KESTU_ENTITY_FREE && room_same_body(slot.body, body)) return true;
  }
  return false;
}

// A kept joint must exist, be of its kind and join the bodies it should; a
// null expected body A is not checked (a mechanism's hinge body has no entity).
bool joint_joins(kpJointId joint, kpJointType type, kpBodyId a, kpBodyId b, bool check_a) {
  if (kpJoint_GetType(joint) != type) return false;
  if (check_a && !room_same_body(kpJoint_GetBodyA(joint), a)) return false;
  return room_same_body(kpJoint_GetBodyB(joint), b);
}

bool link_mechanisms(kestu_room* room) {
  for (int j = 0; j < room->mech_count; ++j) {
    const kestu_mech_desc& m = room->desc->mechanisms[j];
    kestu_mech_bodies& bodies = room->mech_bodies[j];
    kpJointId joint = bodies.joint;
    bodies = {};
    room->mech_slot[j] = -1;
    room->mech_slot2[j] = -1;
    if (!kestu_mech_has_body(m.kind)) continue;
    int first = first_slot_tagged(room, KESTU_ENTITY_MECH_BODY, uint32_t(j));
    int second = first_slot_tagged(room, KESTU_ENTITY_MECH_BODY, uint32_t(j) | KESTU_TAG_SECOND_BODY);
    if (first < 0 || (second >= 0) != kestu_mech_has_second(m.kind)) return false;
    room->mech_slot[j] = int16_t(first);
    room->mech_slot2[j] = int16_t(second);
    bodies.body = room->slots[first].body;
    if (second >= 0) bodies.body2 = room->slots[second].body;
    if (kestu_mech_has_joint(m.kind)) {
      joint.world0 = world_part(room);
      if (!kpJoint_IsValid(joint) || !joint_joins(joint, kp_revoluteJoint, kp_nullBodyId, bodies.body, false)) {
        return false;
      }
      // The hinge's own body has no entity: freeing an entity on it would
      // take the hinge with it and leave the mechanism a dead handle.
      if (entity_on_body(room, kpJoint_GetBodyA(joint))) return false;
      bodies.joint = joint;
    }
  }
  return true;
}

kpBodyId entity_body(const kestu_room* room, kestu_entity_id id) {
  int slot = room_slot_of(room, id);
  return slot < 0 ? kp_nullBodyId : room->slots[slot].body;
}

bool link_players(kestu_room* room) {
  int active = 0;
  for (kestu_player& pl : room->players) {
    kpJointId rope_joint = pl.rope_joint;
    kpJointId carry_joint = pl.carry_joint;
    pl.rope_joint = kp_nullJointId;
    pl.carry_joint = kp_nullJointId;
    if (!pl.active) continue;
    ++active;
    kestu_character& ch = pl.character;
    kestu_body_apply(&room->tuning, &pl.body, &pl.tuning);
    kpBodyId own = entity_body(room, pl.entity);
    if (ch.rope != 0) {
      // A hold past the rope tables would index past them at the next step.
      if (ch.rope > room->rope_count) return false;
      const kestu_rope& rope = room->ropes[ch.rope - 1];
      if (ch.segment >= rope.count || !std::isfinite(ch.hold_distance)) return false;
      rope_joint.world0 = world_part(room);
      if (kpJoint_IsValid(rope_joint)) {
        if (!joint_joins(rope_joint, kp_revoluteJoint, rope.segments[ch.segment], own, true)) return false;
        pl.rope_joint = rope_joint;
      }
    }
    if (ch.carried != 0) {
      int carried = room_slot_of(room, ch.carried);
      carry_joint.world0 = world_part(room);
      if (carried >= 0 && room->slots[carried].kind == KESTU_ENTITY_BOX && kpJoint_IsValid(carry_joint)) {
        if (!joint_joins(carry_joint, kp_weldJoint, own, room->slots[carried].body, true)) return false;
        pl.carry_joint = carry_joint;
      }
    }
  }
  return active == room->player_count;
}

// Every kept joint is held once: destroying it for one holder must not leave
// a dead handle with another.
bool joints_distinct(const kestu_room* room) {
  int joints[2 * KESTU_ROOM_PLAYERS + KESTU_ROOM_MECHANISMS];
  int n = 0;
  for (const kestu_player& pl : room->players) {
    if (pl.rope_joint.index1 != 0) joints[n++] = pl.rope_joint.index1;
    if (pl.carry_joint.index1 != 0) joints[n++] = pl.carry_joint.index1;
  }
  for (int j = 0; j < room->mech_count; ++j) {
    if (room->mech_bodies[j].joint.index1 != 0) joints[n++] = room->mech_bodies[j].joint.index1;
  }
  std::sort(joints, joints + n);
  return std::adjacent_find(joints, joints + n) == joints + n;
}

bool counts_agree(const kestu_room* room) {
  int boxes = 0, segments = 0, mech_bodies = 0;
  for (const kestu_entity_slot& slot : room->slots) {
    boxes += slot.kind == KESTU_ENTITY_BOX;
    segments += slot.kind == KESTU_ENTITY_ROPE_SEGMENT;
    mech_bodies += slot.kind == KESTU_ENTITY_MECH_BODY;
  }
  return boxes == room->box_count && segments == room->rope_segment_count && mech_bodies == room->mech_body_count;
}

bool restore_into(kestu_room* room, const uint8_t* bytes, size_t length, int workers) {
  Cursor c = {bytes, bytes + length};
  if (!read_head(room, c) || !read_slots(room, c)) return false;
  for (kestu_player& pl : room->players) read_player(pl, c);
  room_lists_rebuild(room);
  if (!read_mechanisms(room, c) || !read_world(room, c, workers)) return false;
  return link_slots(room) && link_ropes(room) && link_mechanisms(room) && link_players(room) && joints_distinct(room) &&
         counts_agree(room);
}

}  // namespace

kestu_room* kestu_room_restore(const void* bytes, size_t length, int workers) {
  if (bytes == nullptr) return nullptr;
  kestu_room* room = room_allocate();
  if (room == nullptr) return nullptr;
  if (!restore_into(room, static_cast<const uint8_t*>(bytes), length, workers)) {
    kestu_room_destroy(room);
    return nullptr;
  }
  return room;
}
