// The room's read-only views and queries: accessors, entity records, players,
// ropes, mechanisms, signals, door requests, impacts, nearby shapes, the solid
// cast and the save export. None of them changes the room.
#include <cstring>

#include "game/foundation/version.h"
#include "game/room/room_internal.h"
#include "game/zone/oneway.h"

namespace {

// Polygon: largest |x| and |y| of its vertices; circle: the radius and 0;
// capsule: the radius and half the distance of its centres.
void first_shape_extents(kpBodyId body, kestu_entity_info* info) {
  // Only the body's first shape is read; a body with no shapes returns early, leaving shape and
  // extents as fill_info reset them.
  kpShapeId shape;
  if (kpBody_GetShapes(body, &shape, 1) < 1) return;
  switch (kpShape_GetType(shape)) {
    case kpPolygonShape: {
      kpPolygon polygon = kpShape_GetPolygon(shape);
      info->shape = KESTU_VIEW_POLYGON;
      // Extents start at zero from fill_info's reset and grow to the largest absolute coordinate,
      // with the count also capped at the engine's vertex limit; e.g. vertices (-0.5,-0.25) and
      // (0.5,0.25) give extents 0.5 and 0.25.
      for (int i = 0; i < polygon.count && i < KP_MAX_POLYGON_VERTICES; ++i) {
        info->extent_x = kpMaxFloat(info->extent_x, kpAbsFloat(polygon.vertices[i].x));
        info->extent_y = kpMaxFloat(info->extent_y, kpAbsFloat(polygon.vertices[i].y));
      }
      break;
    }
    case kpCircleShape:
      info->shape = KESTU_VIEW_CIRCLE;
      info->extent_x = kpShape_GetCircle(shape).radius;
      break;
    case kpCapsuleShape: {
      kpCapsule capsule = kpShape_GetCapsule(shape);
      info->shape = KESTU_VIEW_CAPSULE;
      info->extent_x = capsule.radius;
      info->extent_y = kpDistance(capsule.center1, capsule.center2) * 0.5f;
      break;
    }
    default:
      break;
  }
}

// Builds one entity record from a slot: it clears the record, copies id, tag and kind, reads pose,
// velocity and mass from the body, then adds player state and the item number, and sets the shape
// extents last.
void fill_info(const kestu_room* room, int s, kestu_entity_info* info) {
  const kestu_entity_slot& slot = room->slots[s];
  *info = kestu_entity_info{};
  info->id = room_entity_id(room, s);
  info->tag = slot.tag;
  info->kind = slot.kind;
  info->awake = kpBody_IsAwake(slot.body);
  kpTransform xf = kpBody_GetTransform(slot.body);
  info->position = xf.p;
  info->rotation = xf.q;
  info->velocity = kpBody_GetLinearVelocity(slot.body);
  info->angular_velocity = kpBody_GetAngularVelocity(slot.body);
  // Facing defaults to 1 for every non-player, and stays 1 for a player slot whose tag finds no
  // player.
  info->facing = 1;
  info->mass = kpBody_GetMass(slot.body);
  if (slot.kind == KESTU_ENTITY_PLAYER) {
    if (const kestu_player* p = room_player_find(room, slot.tag)) {
      const kestu_character& ch = p->character;
      info->facing = ch.facing;
      info->grounded = ch.grounded;
      // A player on a rope (nonzero rope) always counts as holding; otherwise the clinging flag
      // decides.
      info->holding = ch.rope != 0 ? 1 : ch.clinging;
      info->aiming = ch.aiming;
      info->guarding = ch.guarding;
    }
  }
  // Only item boxes not yet dispensed report an item, whose number is the tag with the item bit
  // cleared, truncated to 8 bits.
  if (slot.kind == KESTU_ENTITY_BOX && (slot.tag & KESTU_TAG_ITEM) != 0 && (slot.tag & KESTU_TAG_DISPENSED) == 0) {
    info->item = uint8_t(slot.tag & ~KESTU_TAG_ITEM);
  }
  first_shape_extents(slot.body, info);
}

// State shared with nearby_callback through the query's void pointer; count grows with each
// written shape and never passes capacity.
struct NearbyContext {
  const kestu_room* room;
  kestu_nearby_shape* shapes;
  int capacity;
  int count;
};

// Maps engine shape types to view codes; 0 marks a type the nearby query skips.
uint8_t view_shape_of(kpShapeType type) {
  switch (type) {
    case kpPolygonShape:
      return KESTU_VIEW_POLYGON;
    case kpCircleShape:
      return KESTU_VIEW_CIRCLE;
    case kpSegmentShape:
      return KESTU_VIEW_SEGMENT;
    case kpCapsuleShape:
      return KESTU_VIEW_CAPSULE;
    default:
      return 0;
  }
}

// Polygons keep at most 8 vertices; the default branch reads a segment, which has no radius, so
// radius stays as the caller cleared it.
void fill_geometry(kpShapeId shape, uint8_t view_shape, kestu_nearby_shape* out) {
  switch (view_shape) {
    case KESTU_VIEW_POLYGON: {
      kpPolygon polygon = kpShape_GetPolygon(shape);
      out->count = polygon.count < 8 ? polygon.count : 8;
      for (int i = 0; i < out->count; ++i) {
        out->xs[i] = polygon.vertices[i].x;
        out->ys[i] = polygon.vertices[i].y;
      }
      out->radius = polygon.radius;
      break;
    }
    case KESTU_VIEW_CIRCLE: {
      kpCircle circle = kpShape_GetCircle(shape);
      out->count = 1;
      out->xs[0] = circle.center.x;
      out->ys[0] = circle.center.y;
      out->radius = circle.radius;
      break;
    }
    case KESTU_VIEW_CAPSULE: {
      kpCapsule capsule = kpShape_GetCapsule(shape);
      out->count = 2;
      out->xs[0] = capsule.center1.x;
      out->ys[0] = capsule.center1.y;
      out->xs[1] = capsule.center2.x;
      out->ys[1] = capsule.center2.y;
      out->radius = capsule.radius;
      break;
    }
    default: {
      kpSegment segment = kpShape_GetSegment(shape);
      out->count = 2;
      out->xs[0] = segment.point1.x;
      out->ys[0] = segment.point1.y;
      out->xs[1] = segment.point2.x;
      out->ys[1] = segment.point2.y;
      break;
    }
  }
}

// Overlap callback: returning false ends the query once the output is full, while unsupported
// shapes return true so the search goes on.
bool nearby_callback(kpShapeId shape, void* context) {
  auto* near = static_cast<NearbyContext*>(context);
  if (near->count >= near->capacity) return false;
  uint8_t view_shape = view_shape_of(kpShape_GetType(shape));
  if (view_shape == 0) return true;
  const kestu_room* room = near->room;
  kpBodyId body = kpShape_GetBody(shape);
  // The output entry is claimed and cleared before filling, so fields the code below never sets
  // stay zero.
  kestu_nearby_shape& out = near->shapes[near->count++];
  out = kestu_nearby_shape{};
  // Linear scan of live slots for the shape's body; only dynamic bodies or mechanism bodies get an
  // entity id and kind, and the first matching slot ends the scan either way.
  for (int s : room_live(room, kRoomAnyKind)) {
    const kestu_entity_slot& slot = room->slots[s];
    if (!room_same_body(slot.body, body)) continue;
    if (kpBody_GetType(body) == kpDynamicBody || slot.kind == KESTU_ENTITY_MECH_BODY) {
      out.entity = room_entity_id(room, s);
      out.kind = slot.kind;
    }
    break;
  }
  kpFilter filter = kpShape_GetFilter(shape);
  out.shape = view_shape;
  out.awake = kpBody_IsAwake(body);
  out.fixed_rotation = kpBody_GetMotionLocks(body).angularZ;
  // Climbable and rope-blocking are read as separate bits of the shape's filter category.
  out.climbable = (filter.categoryBits & 4) != 0;
  out.one_way = uint8_t(kestu_oneway_of(shape));
  out.rope_blocking = (filter.categoryBits & 8) != 0;
  kpTransform xf = kpBody_GetTransform(body);
  out.position = xf.p;
  out.rotation = xf.q;
  out.velocity = kpBody_GetLinearVelocity(body);
  out.angular_velocity = kpBody_GetAngularVelocity(body);
  out.density = kpShape_GetDensity(shape);
  out.friction = kpShape_GetFriction(shape);
  out.restitution = kpShape_GetRestitution(shape);
  out.gravity_scale = kpBody_GetGravityScale(body);
  fill_geometry(shape, view_shape, &out);
  return true;
}

// Copies a body's transform split into position and rotation, plus its linear and angular
// velocity, into the four outputs.
void body_pose(kpBodyId body, kpVec2* position, kpRot* rotation, kpVec2* velocity, float* angular_velocity) {
  kpTransform xf = kpBody_GetTransform(body);
  *position = xf.p;
  *rotation = xf.q;
  *velocity = kpBody_GetLinearVelocity(body);
  *angular_velocity = kpBody_GetAngularVelocity(body);
}

// A negative slot index means no entity and maps to id 0.
kestu_entity_id slot_id(const kestu_room* room, int slot) { return slot < 0 ? 0 : room_entity_id(room, slot); }

}  // namespace

// ---- Accessors ---------------------------------------------------------------------------------

const kestu_roomdef* kestu_room_def(const kestu_room* room) { return &room->def; }
const kestu_roomdesc* kestu_room_desc(const kestu_room* room) { return room->desc; }
const kestu_player_tuning* kestu_room_player_tuning(const kestu_room* room) { return &room->tuning; }
uint64_t kestu_room_content_hash(const kestu_room* room) { return room->content_hash; }
uint64_t kestu_room_tick(const kestu_room* room) { return room->tick; }
int kestu_room_player_count(const kestu_room* room) { return room->player_count; }
int kestu_room_rope_count(const kestu_room* room) { return room->rope_count; }
int kestu_room_mech_count(const kestu_room* room) { return room->mech_count; }
uint64_t kestu_room_impact_total(const kestu_room* room) { return room->impact_total; }

int kestu_room_entity_count(const kestu_room* room) {
  // The total is the sum of the five per-kind counters, not a scan of the slots.
  return room->player_count + room->box_count + room->rope_segment_count + room->mech_body_count + room->dart_count;
}

int kestu_room_awake_count(const kestu_room* room) { return kpWorld_GetAwakeBodyCount(room->world); }
float kestu_room_gravity_y(const kestu_room* room) { return kpWorld_GetGravity(room->world).y; }
uint64_t kestu_room_engine_hash(const kestu_room* room) { return kpWorld_GetStateHash(room->world); }

// ---- Entities and players ---------------------------------------------------------------------

bool kestu_room_entity_valid(const kestu_room* room, kestu_entity_id id) { return room_slot_of(room, id) >= 0; }

// Fills records in live-slot order and stops at capacity; returns the number written, so zero or
// negative capacity gives 0.
int kestu_room_entities(const kestu_room* room, kestu_entity_info* infos, int capacity) {
  int count = 0;
  for (int s : room_live(room, kRoomAnyKind)) {
    if (count >= capacity) break;
    fill_info(room, s, &infos[count++]);
  }
  return count;
}

int kestu_room_player_place(const kestu_room* room, uint32_t player) {
  const kestu_player* p = room_player_find(room, player);
  // The place is the player's index in room->players, or -1 when no player has that id.
  return p == nullptr ? -1 : int(p - room->players);
}

bool kestu_room_player_entity(const kestu_room* room, uint32_t player, kestu_entity_id* id) {
  const kestu_player* p = room_player_find(room, player);
  if (p == nullptr) return false;
  *id = p->entity;
  return true;
}

bool kestu_room_player_character(const kestu_room* room, uint32_t player, kestu_character* character) {
  const kestu_player* p = room_player_find(room, player);
  if (p == nullptr) return false;
  *character = p->character;
  return true;
}

bool kestu_room_player_body(const kestu_room* room, uint32_t player, kestu_body* body, kestu_player_tuning* tuning) {
  const kestu_player* p = room_player_find(room, player);
  if (p == nullptr) return false;
  // Either output may be null to skip it; the result still only reports whether the player exists.
  if (body != nullptr) *body = p->body;
  if (tuning != nullptr) *tuning = p->tuning;
  return true;
}

// ---- Ropes, mechanisms, signals ----------------------------------------------------------------

bool kestu_room_rope_view(const kestu_room* room, int index, kestu_rope_view* view) {
  if (index < 0 || index >= room->rope_count) return false;
  const kestu_rope& rope = room->ropes[index];
  view->anchor = rope.anchor_pos;
  // Length is segment count times segment length, e.g. 10 segments of 0.25 give 2.5.
  view->length = float(rope.count) * rope.segment_length;
  view->count = rope.count;
  // Each segment gets its entity id, pose and awake flag.
  for (int k = 0; k < rope.count && k < KESTU_ROOM_ROPE_SEGMENTS; ++k) {
    view->segments[k] = slot_id(room, room->rope_slots[index][k]);
    body_pose(rope.segments[k], &view->position[k], &view->rotation[k], &view->velocity[k], &view->angular_velocity[k]);
    view->awake[k] = kpBody_IsAwake(rope.segments[k]);
  }
  return true;
}

bool kestu_room_mech_view(const kestu_room* room, int index, kestu_mech_view* view) {
  if (index < 0 || index >= room->mech_count) return false;
  *view = kestu_mech_view{};
  view->state = room->mech_states[index];
  view->rotation = kpRot_identity;
  int first = room->mech_slot[index];
  int second = room->mech_slot2[index];
  if (first < 0) {
    view->rotation2 = kpRot_identity;
    return true;
  }
  const kestu_mech_bodies& bodies = room->mech_bodies[index];
  view->first = slot_id(room, first);
  body_pose(bodies.body, &view->position, &view->rotation, &view->velocity, &view->angular_velocity);
  view->awake = kpBody_IsAwake(bodies.body);
  if (second >= 0) {
    view->second = slot_id(room, second);
    view->has_second = 1;
    body_pose(bodies.body2, &view->position2, &view->rotation2, &view->velocity2, &view->angular_velocity2);
    // The mechanism counts as awake if either of its bodies is.
    view->awake = view->awake || kpBody_IsAwake(bodies.body2);
  }
  return true;
}

uint8_t kestu_room_signal(const kestu_room* room, uint32_t id) {
  // Signal id 0 always reads as on; otherwise the first mechanism with that id whose kind emits
  // gives its on state, and no match gives 0.
  if (id == 0) return 1;
  for (int j = 0; j < room->mech_count; ++j) {
    const kestu_mech_desc& m = room->desc->mechanisms[j];
    if (m.id == id && kestu_mech_emits(m.kind)) return room->mech_states[j].on;
  }
  return 0;
}

// ---- Door requests and impacts ------------------------------------------------------------------

int kestu_room_door_requests(const kestu_room* room, kestu_door_request* requests, int capacity) {
  // Copies the smaller of the pending count and capacity; a negative capacity skips the loop and
  // returns 0.
  int count = room->door_request_count < capacity ? room->door_request_count : capacity;
  for (int i = 0; i < count; ++i) requests[i] = room->door_requests[i];
  return count < 0 ? 0 : count;
}

int kestu_room_impacts(const kestu_room* room, kestu_impact* impacts, int capacity) {
  // Impacts live in a ring of KESTU_ROOM_IMPACTS entries while impact_total counts every impact
  // ever recorded; the oldest kept one comes first. With a 64-entry ring and a total of 70, first
  // is 6 and slots 6 to 63 and then 0 to 5 are read.
  uint64_t kept = room->impact_total < KESTU_ROOM_IMPACTS ? room->impact_total : KESTU_ROOM_IMPACTS;
  uint64_t first = room->impact_total - kept;
  int count = 0;
  for (uint64_t k = 0; k < kept && count < capacity; ++k)
    impacts[count++] = room->impacts[(first + k) % KESTU_ROOM_IMPACTS];
  return count;
}

// ---- Queries ------------------------------------------------------------------------------------

int kestu_room_nearby(const kestu_room* room, float x, float y, float h, kestu_nearby_shape* shapes, int capacity) {
  // Queries the square of half-size h centred on (x, y); shapes come back in the engine's query
  // order, up to capacity.
  if (capacity <= 0) return 0;
  NearbyContext near = {room, shapes, capacity, 0};
  kpAABB box = {{x - h, y - h}, {x + h, y + h}};
  kpWorld_OverlapAABB(room->world, {0.0f, 0.0f}, box, kpDefaultQueryFilter(), nearby_callback, &near);
  return near.count;
}

bool kestu_room_cast_solid(const kestu_room* room, float x1, float y1, float x2, float y2, kestu_entity_id ignored,
                           float* fraction) {
  // A zero-length ray returns false without casting and leaves fraction untouched.
  if (x1 == x2 && y1 == y2) return false;
  int slot = room_slot_of(room, ignored);
  // An id that resolves to no slot skips no body.
  kpBodyId skip = slot >= 0 ? room->slots[slot].body : kp_nullBodyId;
  // The translation is the whole segment from start to end, so the reported fraction is measured
  // along that segment.
  room_ray_hit hit = room_cast_ray(room->world, {x1, y1}, {x2 - x1, y2 - y1}, skip, true);
  if (hit.hit && fraction != nullptr) *fraction = hit.fraction;
  return hit.hit;
}

// ---- Save export -----------------------------------------------------------------------------------

void kestu_room_save_export(const kestu_room* room, kestu_roomsave* save) {
  // Zeroing the whole save first leaves unused entries empty and both counts at zero for the
  // appends below.
  std::memset(save, 0, sizeof *save);
  kestu_text_set(save->room, KESTU_ROOM_NAME_SIZE, room->def.name);
  save->content_hash = room->content_hash;
  save->sim = KESTU_SIM_VERSION;
  save->tick = room->tick;
  save->rng = room->rng;
  save->spawn_seq = room->serial;

  // Walks every slot index in order, taking only boxes, until the save's object table is full.
  for (int s = 0; s < KESTU_ROOM_SLOTS && save->object_count < KESTU_MAX_SAVE_OBJECTS; ++s) {
    const kestu_entity_slot& slot = room->slots[s];
    if (slot.kind != KESTU_ENTITY_BOX) continue;
    kestu_entity_info info;
    fill_info(room, s, &info);
    // Boxes whose first shape is a capsule, or that have no shape, are left out of the save.
    if (info.shape != KESTU_VIEW_POLYGON && info.shape != KESTU_VIEW_CIRCLE) continue;
    kpShapeId shape;
    kpBody_GetShapes(slot.body, &shape, 1);
    kestu_save_object& o = save->objects[save->object_count++];
    // A polygon is saved as a box whose half size is its largest absolute vertex coordinates; a
    // circle stores its radius in half.x with half.y at 0.
    o.shape = info.shape == KESTU_VIEW_POLYGON ? KESTU_SHAPE_BOX : KESTU_SHAPE_CIRCLE;
    o.awake = info.awake;
    o.owner = slot.tag;
    o.seq = slot.serial;
    o.pos = info.position;
    o.rot = {info.rotation.c, info.rotation.s};
    o.vel = info.velocity;
    o.w = info.angular_velocity;
    o.half = {info.extent_x, info.extent_y};
    o.density = kpShape_GetDensity(shape);
    o.friction = kpShape_GetFriction(shape);
    o.restitution = kpShape_GetRestitution(shape);
    o.gravity_scale = kpBody_GetGravityScale(slot.body);
  }

  // One entry per mechanism in index order, up to the save limit; a mechanism without bodies keeps
  // the identity rotation and zero pose.
  for (int j = 0; j < room->mech_count && j < KESTU_MAX_SAVE_MECHANISMS; ++j) {
    const kestu_mech_state& state = room->mech_states[j];
    kestu_save_mech& m = save->mechanisms[save->mechanism_count++];
    m.index = uint32_t(j);
    m.target = state.target;
    m.dir = state.dir;
    m.wait = state.wait;
    m.on = state.on;
    m.last = state.last;
    m.rot = {1.0f, 0.0f};
    if (room->mech_slot[j] < 0) continue;
    const kestu_mech_bodies& bodies = room->mech_bodies[j];
    kpRot rotation;
    body_pose(bodies.body, &m.pos, &rotation, &m.vel, &m.w);
    m.rot = {rotation.c, rotation.s};
    if (room->mech_slot2[j] >= 0) {
      m.has_second = 1;
      // The second body keeps only its position and velocity, with no rotation or spin.
      m.pos2 = kpBody_GetPosition(bodies.body2);
      m.vel2 = kpBody_GetLinearVelocity(bodies.body2);
    }
  }
}
