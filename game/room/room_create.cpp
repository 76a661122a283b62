// Creating a room from a test scene or from a description with an optional
// save, and destroying it. The game server builds the same room from the same
// definition, so the order in which bodies and entities are made here decides
// the room's hash.
#include <cstdlib>
#include <cstring>
#include <new>

#include "game/formats/roomdesc_read.h"
#include "game/foundation/determinism.h"
#include "game/room/room_internal.h"
#include "game/scene/scene.h"
#include "game/zone/oneway.h"

namespace {

// ---- Description building ----------------------------------------------------------------

kpWorldId make_world(float gravity_y, int workers) {
  kpWorldDef def = kpDefaultWorldDef();
  def.gravity = {0.0f, gravity_y};
  def.workerCount = workers;
  return kpCreateWorld(&def);
}

// Only the y component of gravity is set, so gravity is purely vertical, and every other world
// setting stays at the engine's default apart from the worker count.
void build_statics(kestu_room* room) {
  const kestu_roomdesc& d = *room->desc;
  // The loop stops at whichever is smaller, static_count or KESTU_MAX_STATICS. Statics take no
  // entity slot, so they never use up the table or change any entity id.
  for (int i = 0; i < d.static_count && i < KESTU_MAX_STATICS; ++i) {
    const kestu_static_desc& s = d.statics[i];
    kpBodyDef bodyDef = kpDefaultBodyDef();
    bodyDef.position = s.pos;
    // Only boxes are turned; circles and segments keep the default rotation, which the segment end
    // point below relies on.
    if (s.shape == KESTU_SHAPE_BOX) bodyDef.rotation = kpMakeRot(s.angle);
    kpBodyId body = kpCreateBody(room->world, &bodyDef);
    kpShapeDef def = kpDefaultShapeDef();
    def.material.friction = s.friction;
    def.material.restitution = s.restitution;
    // Category bit 1 is always set. Bit 4 is added for climbable statics and bit 8 unless ropes
    // pass, so a rope's filter can tell the two apart.
    def.filter.categoryBits = 1;
    if (s.climbable) def.filter.categoryBits |= 4;
    if (!s.ropes_pass) def.filter.categoryBits |= 8;
    // The one-way mark goes into the shape definition, so it has to come before the shape is
    // created from that definition.
    kestu_oneway_mark(&def, s.one_way);
    if (s.shape == KESTU_SHAPE_BOX) {
      kpPolygon box = kpMakeBox(s.half.x, s.half.y);
      kpCreatePolygonShape(body, &def, &box);
    } else if (s.shape == KESTU_SHAPE_CIRCLE) {
      kpCircle circle = {{0.0f, 0.0f}, s.half.x};
      kpCreateCircleShape(body, &def, &circle);
    } else {
      // s.half holds the segment's far end in world coordinates, and the body sits at s.pos with
      // no rotation, so the local end is their difference: pos (2,1) and half (5,1) give
      // (0,0)–(3,0), a segment from (2,1) to (5,1).
      kpSegment segment = {{0.0f, 0.0f}, kpSub(s.half, s.pos)};
      kpCreateSegmentShape(body, &def, &segment);
    }
  }
}

void build_ropes(kestu_room* room) {
  const kestu_roomdesc& d = *room->desc;
  // Ropes take slots before mechanism bodies and boxes. In a fresh room a rope of three segments
  // gets slots 0, 1 and 2, and the next entity gets 3.
  for (int r = 0; r < d.rope_count && r < KESTU_ROOM_ROPES; ++r) {
    const kestu_rope_desc& rd = d.ropes[r];
    kestu_rope& rope = room->ropes[r];
    kestu_rope_begin(&rope, room->world, rd.pos.x, rd.pos.y, rd.length, rd.segments);
    for (int k = 0; k < rd.segments; ++k) {
      // A description asking for more than 64 segments gets its first 64.
      kpBodyId body = kestu_rope_add_segment(&rope, room->world, nullptr);
      if (!kpBody_IsValid(body)) break;
      // Each segment's tag is its rope index, and rope_slots[r][k] maps a segment back to its
      // slot.
      int slot = room_entity_make(room, KESTU_ENTITY_ROPE_SEGMENT, body, uint32_t(r));
      if (slot < 0) {
        // With the table full, this rope's count drops to 0 and building stops. rope_count is
        // still r, so neither this rope nor any later one is counted.
        rope.count = 0;
        return;
      }
      room->rope_slots[r][k] = int16_t(slot);
    }
    // rope_count is raised after each rope, so it counts every rope built before a stop.
    room->rope_count = r + 1;
  }
}

// The last saved entry for mechanism j, or null.
const kestu_save_mech* saved_mechanism(const kestu_roomsave* save, int j) {
  const kestu_save_mech* found = nullptr;
  if (save == nullptr) return nullptr;
  // The scan does not stop at a match, which is how a duplicate index resolves to the entry that
  // comes later.
  for (int i = 0; i < save->mechanism_count && i < KESTU_MAX_SAVE_MECHANISMS; ++i) {
    if (save->mechanisms[i].index == uint32_t(j)) found = &save->mechanisms[i];
  }
  return found;
}

void build_mechanisms(kestu_room* room, const kestu_roomsave* save) {
  const kestu_roomdesc& d = *room->desc;
  for (int j = 0; j < d.mechanism_count && j < KESTU_ROOM_MECHANISMS; ++j) {
    const kestu_mech_desc& m = d.mechanisms[j];
    kestu_mech_state state;
    // The state starts from the description, and a saved entry then overrides its fields one by
    // one.
    kestu_mech_state_init(&state, &m);
    kestu_mech_pose pose{}, pose2{};
    const kestu_mech_pose* first_pose = nullptr;
    const kestu_mech_pose* second_pose = nullptr;
    if (const kestu_save_mech* sm = saved_mechanism(save, j)) {
      uint8_t init_on = state.on;
      state.target = sm->target;
      state.dir = sm->dir;
      state.wait = sm->wait;
      state.on = sm->on;
      state.last = sm->last;
      // Only kinds that emit take their on flag from the save; for the others it stays at the
      // description's initial value.
      if (!kestu_mech_emits(m.kind)) state.on = init_on;
      pose = {sm->pos, {sm->rot.x, sm->rot.y}, sm->vel, sm->w};
      first_pose = &pose;
      if (sm->has_second) {
        // The second body's rotation and angular velocity are not restored: it gets the identity
        // rotation and zero spin, and only its position and velocity come from the save.
        pose2 = {sm->pos2, kpRot_identity, sm->vel2, 0.0f};
        second_pose = &pose2;
      }
    }
    // These are reset first, so a mechanism without a body keeps slot -1 and empty bodies.
    room->mech_slot[j] = -1;
    room->mech_slot2[j] = -1;
    room->mech_bodies[j] = {};
    if (kestu_mech_has_body(m.kind)) {
      kestu_mech_bodies bodies{};
      kestu_mech_build(&m, room->world, first_pose, second_pose, &state, &bodies);
      int first = room_slot_take(room, KESTU_ENTITY_MECH_BODY, bodies.body, uint32_t(j));
      if (first < 0) {
        if (kpBody_IsValid(bodies.body)) kpDestroyBody(bodies.body);
        if (kpBody_IsValid(bodies.body2)) kpDestroyBody(bodies.body2);
        // Returning leaves mech_count at j, so this mechanism and every later one go uncounted and
        // their states are not stored.
        return;
      }
      if (kestu_mech_has_second(m.kind)) {
        // Both bodies carry index j in their tags. KESTU_TAG_SECOND_BODY marks which one is the
        // second.
        int second = room_slot_take(room, KESTU_ENTITY_MECH_BODY, bodies.body2, uint32_t(j) | KESTU_TAG_SECOND_BODY);
        if (second < 0) {
          // room_slot_free destroys the first body along with its slot, so only the second has to
          // be destroyed here.
          room_slot_free(room, first);
          if (kpBody_IsValid(bodies.body2)) kpDestroyBody(bodies.body2);
          return;
        }
        room->mech_slot2[j] = int16_t(second);
      }
      // Slots and bodies are recorded only once every slot the kind needs has been taken.
      room->mech_slot[j] = int16_t(first);
      room->mech_bodies[j] = bodies;
    }
    room->mech_states[j] = state;
    room->mech_count = j + 1;
  }
}

void build_saved_boxes(kestu_room* room, const kestu_roomsave& save) {
  uint32_t greatest = 0;
  for (int i = 0; i < save.object_count && i < KESTU_MAX_SAVE_OBJECTS; ++i) {
    // Saved objects count against box_limit just as described boxes do.
    if (room->box_count >= room->def.box_limit) break;
    const kestu_save_object& o = save.objects[i];
    kpBodyDef bodyDef = kpDefaultBodyDef();
    bodyDef.type = kpDynamicBody;
    bodyDef.position = o.pos;
    bodyDef.rotation = {o.rot.x, o.rot.y};
    bodyDef.linearVelocity = o.vel;
    bodyDef.angularVelocity = o.w;
    bodyDef.isAwake = o.awake != 0;
    bodyDef.gravityScale = o.gravity_scale;
    kpBodyId body = kpCreateBody(room->world, &bodyDef);
    kpShapeDef def = kpDefaultShapeDef();
    def.density = o.density;
    def.material.friction = o.friction;
    def.material.restitution = o.restitution;
    if (kpBody_IsValid(body)) {
      // Any shape value other than KESTU_SHAPE_BOX is restored as a circle.
      if (o.shape == KESTU_SHAPE_BOX) {
        kpPolygon box = kpMakeBox(o.half.x, o.half.y);
        kpCreatePolygonShape(body, &def, &box);
      } else {
        kpCircle circle = {{0.0f, 0.0f}, o.half.x};
        kpCreateCircleShape(body, &def, &circle);
      }
    }
    int slot = room_entity_make(room, KESTU_ENTITY_BOX, body, o.owner);
    // An invalid body or a full table stops restoring the remaining objects.
    if (slot < 0) break;
    // The serial that room_slot_take just handed out is replaced by the saved one. The room's
    // counter is set afresh below.
    room->slots[slot].serial = o.seq;
    if (o.seq > greatest) greatest = o.seq;
  }
  // With seqs 3 and 7, a spawn_seq of 5 gives 8, while a spawn_seq of 10 gives 10. With no objects
  // and a spawn_seq of 0, the result is 1.
  room->serial = greatest < save.spawn_seq ? save.spawn_seq : greatest + 1;
  // The saved tick and generator state replace the ones set at creation, including the seeded rng.
  room->tick = save.tick;
  room->rng = save.rng;
}

void build_described_boxes(kestu_room* room) {
  const kestu_roomdesc& d = *room->desc;
  for (int i = 0; i < d.dynamic_count && i < KESTU_MAX_DYNAMICS; ++i) {
    // Returning here, rather than breaking out, also skips every item spot once the limit is
    // reached.
    if (room->box_count >= room->def.box_limit) return;
    const kestu_dynamic_desc& b = d.dynamics[i];
    kpBodyDef bodyDef = kpDefaultBodyDef();
    bodyDef.type = kpDynamicBody;
    bodyDef.position = b.pos;
    bodyDef.rotation = kpMakeRot(b.angle);
    bodyDef.gravityScale = b.gravity_scale;
    kpBodyId body = kpCreateBody(room->world, &bodyDef);
    kpShapeDef def = kpDefaultShapeDef();
    // A density of zero or below falls back to 1. Here any shape other than a circle becomes a
    // box, the reverse of the default used when restoring a save.
    def.density = b.density <= 0.0f ? 1.0f : b.density;
    def.material.friction = b.friction;
    def.material.restitution = b.restitution;
    if (kpBody_IsValid(body)) {
      if (b.shape == KESTU_SHAPE_CIRCLE) {
        kpCircle circle = {{0.0f, 0.0f}, b.half.x};
        kpCreateCircleShape(body, &def, &circle);
      } else {
        kpPolygon box = kpMakeBox(b.half.x, b.half.y);
        kpCreatePolygonShape(body, &def, &box);
      }
    }
    if (room_entity_make(room, KESTU_ENTITY_BOX, body, 0) < 0) return;
  }
  for (int i = 0; i < d.item_count && i < KESTU_MAX_ITEM_SPOTS; ++i) {
    const kestu_spot_desc& s = d.items[i];
    // Items are boxes too, so they count against box_limit, and the first failure leaves the
    // remaining spots empty.
    if (room_spawn_item(room, s.index, s.pos.x, s.pos.y) < 0) return;
  }
}

// Saves are read with a looser rotation window than the engine accepts, and a
// rotation the engine refuses would leave a null body in a slot or a
// mechanism: such a save fails like one that does not parse.
bool saved_rotations_usable(const kestu_roomsave& save) {
  // Only entries within both the stated count and the array cap are checked, the same entries the
  // builders read.
  for (int i = 0; i < save.object_count && i < KESTU_MAX_SAVE_OBJECTS; ++i) {
    if (!kpIsValidRot({save.objects[i].rot.x, save.objects[i].rot.y})) return false;
  }
  for (int i = 0; i < save.mechanism_count && i < KESTU_MAX_SAVE_MECHANISMS; ++i) {
    if (!kpIsValidRot({save.mechanisms[i].rot.x, save.mechanisms[i].rot.y})) return false;
  }
  return true;
}

// Only a world the engine refuses fails the build; limits reached while building statics, ropes,
// mechanisms or boxes just leave the room with fewer entities.
bool build_from_description(kestu_room* room, const kestu_roomsave* save, int workers) {
  room->world = make_world(room->desc->gravity, workers);
  if (!kpWorld_IsValid(room->world)) return false;
  // The one-way handling is installed on the world before any shape is marked.
  kestu_oneway_install(room->world);
  build_statics(room);
  build_ropes(room);
  build_mechanisms(room, save);
  if (save != nullptr) {
    build_saved_boxes(room, *save);
  } else {
    build_described_boxes(room);
  }
  return true;
}

bool build_from_scene(kestu_room* room, int workers) {
  kestu_scene scene{};
  bool built = kestu_scene_build(&scene, room->def.name, room->def.count, room->def.seed, workers);
  if (!built) {
    kestu_scene_destroy(&scene);
    return false;
  }
  room->world = scene.world;
  // Slots go to the scene's bodies in order until KESTU_ROOM_SCENE_ENTITIES boxes are live. Each
  // gets tag 0, and the return value is not checked.
  for (int i = 0; i < scene.count && room->box_count < KESTU_ROOM_SCENE_ENTITIES; ++i) {
    room_slot_take(room, KESTU_ENTITY_BOX, scene.bodies[i], 0);
  }
  scene.world = kp_nullWorldId;  // the room owns the world now
  kestu_scene_destroy(&scene);
  return true;
}

}  // namespace

kestu_room* room_allocate() {
  // calloc zeroes the whole block and runs no constructors, so desc, text and every count start
  // null or 0.
  auto* room = static_cast<kestu_room*>(std::calloc(1, sizeof(kestu_room)));
  if (room == nullptr) return nullptr;
  kestu_player_tuning_default(&room->tuning);
  kestu_rules_default(&room->rules);
  for (int i = 0; i < KESTU_ROOM_SLOTS; ++i) {
    // Generation starts at 1, so an id whose high half is 0 never names a live slot.
    room->slots[i].generation = 1;
    // The top of the stack, free_stack[KESTU_ROOM_SLOTS - 1], holds 0, so a fresh room hands out
    // slots 0, 1, 2 in ascending order.
    room->free_stack[i] = uint16_t(KESTU_ROOM_SLOTS - 1 - i);
  }
  room->free_count = KESTU_ROOM_SLOTS;
  return room;
}

bool room_attach_text(kestu_room* room, const char* text, uint32_t length) {
  room->desc = new (std::nothrow) kestu_roomdesc;
  // If reading fails, desc stays allocated in the room; the caller's kestu_room_destroy deletes
  // it.
  if (room->desc == nullptr || kestu_roomdesc_read(room->desc, text, length) == 0) return false;
  room->text = static_cast<char*>(std::malloc(length));
  if (room->text == nullptr) return false;
  std::memcpy(room->text, text, length);
  room->text_length = length;
  room->content_hash = kestu_hash_init();
  kestu_hash_bytes(&room->content_hash, text, length);
  // The description's tuning, rules and bounds replace the defaults set by room_allocate.
  room->tuning = room->desc->tuning;
  room->rules = room->desc->rules;
  std::memcpy(room->bounds, room->desc->bounds, sizeof room->bounds);
  room->has_bounds = 1;
  return true;
}

kestu_room* kestu_room_create(const kestu_roomdef* def, int workers) {
  kestu_room* room = room_allocate();
  if (room == nullptr) return nullptr;
  room->def = *def;
  // The 16 name bytes are hashed and snapshotted: whatever a caller left
  // behind the name's end is cleared, so equal names give equal rooms.
  char name[KESTU_ROOM_NAME_BYTES];
  std::memcpy(name, def->name, sizeof name);
  name[KESTU_ROOM_NAME_BYTES - 1] = '\0';
  kestu_text_set(room->def.name, KESTU_ROOM_NAME_BYTES, name);
  // Cleared so that the room keeps no pointer into the caller's buffers: the text is copied and
  // the save is parsed into a temporary.
  room->def.text = nullptr;
  room->def.text_length = 0;
  room->def.save = nullptr;
  room->def.save_length = 0;
  // A save's rng later replaces this seeded value.
  kestu_rng_seed(&room->rng, def->seed ^ KESTU_ROOM_SEED_MIX);

  bool ok;
  // A description needs both a pointer and a nonzero length. Otherwise the room is built from the
  // scene, and any save is ignored.
  if (def->text != nullptr && def->text_length != 0) {
    ok = room_attach_text(room, def->text, def->text_length);
    if (ok) {
      // Zero-filled, so the hashed and snapshotted 16 bytes depend only on the name.
      kestu_text_set(room->def.name, KESTU_ROOM_NAME_BYTES, room->desc->name);
      // A limit of zero or below takes the description's bodies or players count.
      if (room->def.box_limit <= 0) room->def.box_limit = room->desc->bodies;
      if (room->def.player_limit <= 0) room->def.player_limit = room->desc->players;
    }
    kestu_roomsave* save = nullptr;
    if (ok && def->save != nullptr && def->save_length != 0) {
      save = new (std::nothrow) kestu_roomsave;
      // The parse must return exactly 1, and the rotations must also pass, or the whole creation
      // fails.
      ok = save != nullptr && kestu_roomsave_parse(save, def->save, def->save_length, nullptr, nullptr, 0) == 1 &&
           saved_rotations_usable(*save);
    }
    if (ok) ok = build_from_description(room, save, workers);
    // The save is deleted whether or not building succeeded; nothing built refers to it
    // afterwards.
    delete save;
  } else {
    ok = build_from_scene(room, workers);
  }
  if (!ok) {
    // Destroy copes with a partly built room: a null text or desc, or an invalid world.
    kestu_room_destroy(room);
    return nullptr;
  }
  return room;
}

void kestu_room_destroy(kestu_room* room) {
  if (room == nullptr) return;
  // The world is destroyed only when it is valid, so a scene that failed, or a room that never got
  // a world, is skipped.
  if (kpWorld_IsValid(room->world)) kpDestroyWorld(room->world);
  std::free(room->text);
  delete room->desc;
  std::free(room);
}
