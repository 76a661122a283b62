/*
 * Predicts the player's own character ahead of the room by rebuilding a small private physics
 * world around it and replaying the inputs not yet confirmed. kestu_predict_update runs each
 * frame. It trims the inputs, fades the corrections, and then takes one of four paths: it empties
 * the world, keeps it unchanged, steps only the newly added inputs, or calls rebase. rebase copies
 * the own body, the nearby ropes, mechanisms and shapes from the room, replays the inputs, and
 * turns any jump in the shown positions into a correction that fades over time.
 * kestu_predict_poses then blends between the previous and current poses and adds those
 * corrections. Create before the first update and destroy to free the world.
 */
#include "client/prediction/predict.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "game/kestu_game.h"

namespace {

// One tick at 60 ticks a second, in µs; it sets the blend span in kestu_predict_poses.
constexpr float kTickUs = 16666.666f;
// Caps one fade step, so a long stall between updates fades corrections only as much as 0.1 s
// would.
constexpr float kMaxDecayStep = 0.1f;  // seconds
// Ticks for which a lost rope or wall cannot be grabbed again.
constexpr uint8_t kPauseAfterGripLoss = 60;

struct predict_body {
  uint32_t id;  // entity id; 0 for static scenery
  uint8_t kind;
  kpBodyId body;
  // Added to the drawn position and scaled toward zero on each update.
  float cx, cy;  // correction, metres
};

struct predict_pose {
  uint32_t id;
  float x, y;
  float c, s;
};

int64_t clock_us() { return kestu_clock_ns() / 1000; }

}  // namespace

// All state of one prediction. Index i of bodies, previous and current refers to the same body,
// and bodies[0] is the own character whenever live is set.
struct kestu_predict {
  float radius;
  float snap_distance;
  float decay;
  kpWorldId world;
  // True only while world exists; destruction checks it so an empty prediction never destroys a
  // world twice.
  bool live;

  predict_body bodies[KESTU_PREDICT_BODIES];
  int count;

  kestu_character character;
  kestu_player_tuning tuning;
  kestu_body body;

  kestu_rope ropes[KESTU_PREDICT_ROPES];
  int rope_count;
  kpJointId rope_joint;
  kpJointId carry_joint;

  kestu_mech_bodies mech_bodies[KESTU_PREDICT_MECHANISMS];
  kestu_mech_state mech_states[KESTU_PREDICT_MECHANISMS];
  uint8_t mech_built[KESTU_PREDICT_MECHANISMS];
  // Held fixed for the whole replay, so a mechanism acts during prediction as its trigger stood at
  // the base tick.
  uint8_t mech_signal[KESTU_PREDICT_MECHANISMS];  // the trigger's signal at the base tick
  int mech_count;
  const kestu_roomdesc* desc;  // borrowed from the room

  uint32_t player;
  uint32_t entity;
  // Room tick the replay starts from; base_tick plus pending is the tick the prediction has
  // reached.
  uint64_t base_tick;
  int pending;
  // kestu_predict_change_hash of the last accepted tick and inputs, used to skip an update in
  // which nothing changed.
  uint64_t hash;
  kestu_input inputs[KESTU_PREDICT_INPUTS];

  predict_pose previous[KESTU_PREDICT_BODIES];
  predict_pose current[KESTU_PREDICT_BODIES];
  // Time at which current was computed; poses blend from previous toward current over one tick
  // after it.
  uint64_t pose_us;
  uint64_t last_update_us;

  kestu_predict_stats stats;
  // Running totals behind the averages in stats.
  double rebase_sum, build_sum, replay_sum, append_sum;

  // Scratch kept here so that an update allocates nothing.
  kestu_entity_info entities[KESTU_ROOM_SLOTS];
  kestu_nearby_shape nearby[KESTU_PREDICT_NEARBY];
  kestu_rope_view rope_view;
  predict_body old_bodies[KESTU_PREDICT_BODIES];
  int old_count;
  predict_pose old_current[KESTU_PREDICT_BODIES];
  predict_pose at_end[KESTU_PREDICT_BODIES];
};

namespace {

// ---- Tables ----

void clear_world(kestu_predict* p) {
  // Bodies, ropes and joints belong to the world, so destroying the world frees them too; the
  // tables only need their counts reset.
  if (p->live) kpDestroyWorld(p->world);
  p->live = false;
  p->world = {};
  p->count = 0;
  p->rope_count = 0;
  std::memset(p->ropes, 0, sizeof p->ropes);
  p->rope_joint = {};
  p->carry_joint = {};
  p->mech_count = 0;
  std::memset(p->mech_built, 0, sizeof p->mech_built);
  p->desc = nullptr;
}

// Step 3 of an update: everything of the world and the replay is forgotten.
void empty(kestu_predict* p) {
  clear_world(p);
  // A zero hash and live set to false force the next update to rebuild.
  p->hash = 0;
  p->entity = 0;
  p->base_tick = 0;
  p->pending = 0;
  std::memset(p->previous, 0, sizeof p->previous);
  std::memset(p->current, 0, sizeof p->current);
  p->stats.correction = 0.0f;
}

// Does not check capacity itself; each caller keeps count below KESTU_PREDICT_BODIES before
// adding.
int add_body(kestu_predict* p, uint32_t id, uint8_t kind, kpBodyId body) {
  p->bodies[p->count] = {id, kind, body, 0.0f, 0.0f};
  return p->count++;
}

void read_poses(const kestu_predict* p, predict_pose* out) {
  for (int i = 0; i < p->count; ++i) {
    const kpTransform xf = kpBody_GetTransform(p->bodies[i].body);
    out[i] = {p->bodies[i].id, xf.p.x, xf.p.y, xf.q.c, xf.q.s};
  }
}

float distance(kpVec2 a, float x, float y) {
  const float dx = a.x - x, dy = a.y - y;
  return std::sqrt(dx * dx + dy * dy);
}

// ---- One tick ----

void stepTick(kestu_predict* p, const kestu_input* given) {
  kpBodyId own = p->bodies[0].body;
  // Only the y part of the world's gravity is passed to the zones.
  const kpVec2 gravity = {0.0f, kpWorld_GetGravity(p->world).y};
  const kestu_zone_desc* zones = p->desc ? p->desc->zones : nullptr;
  const int zone_count = p->desc ? std::min<int>(p->desc->zone_count, KESTU_MAX_ZONES) : 0;
  const kpVec2 at = kpBody_GetPosition(own);
  kestu_zone_env env;
  kestu_zone_env_at(&env, zones, zone_count, gravity, at.x, at.y);

  kestu_input input = *given;
  kestu_character* c = &p->character;
  // The body's attack mode chooses between aiming, striking, or neither. With neither, aiming is
  // cleared and the attack pause still counts down.
  if (p->body.mode == KESTU_ATTACK_SHOOT) {
    kestu_character_aim(c, &input);
  } else if (p->body.mode == KESTU_ATTACK_STRIKE) {
    kestu_character_strike(c, &input);
  } else {
    c->aiming = 0;
    if (c->attack_pause > 0) --c->attack_pause;
  }
  c->guarding = p->body.guard && (input.buttons & KESTU_BUTTON_GUARD) ? 1 : 0;

  // The grip check weighs the body's mass, any extra mass from the body multipliers, and the
  // carried body if it is among the copied ones.
  float load = kpBody_GetMass(own) + p->body.multipliers[KESTU_BODY_EXTRA_MASS];
  if (c->carried) {
    for (int i = 1; i < p->count; ++i)
      if (p->bodies[i].id == c->carried) load += kpBody_GetMass(p->bodies[i].body);
  }
  // When grip fails, the character drops a rope or wall and gets a pause before grabbing again.
  if (kestu_character_grip(c, &p->tuning, load)) {
    if (c->rope) {
      kestu_rope_let_go(c, &p->rope_joint);
      c->regrab_pause = kPauseAfterGripLoss;
    }
    if (c->clinging) {
      c->clinging = 0;
      c->wall_pause = kPauseAfterGripLoss;
    }
  }
  kestu_rope_player_step(p->ropes, p->rope_count, c, p->world, own, &p->rope_joint, &p->tuning, &input, &env);
  // Only mechanisms built in this world are stepped.
  for (int m = 0; m < p->mech_count; ++m)
    if (p->mech_built[m])
      kestu_mech_step(&p->desc->mechanisms[m], &p->mech_states[m], &p->mech_bodies[m], p->mech_signal[m]);
  // Zones act on every copied body, not only on the character.
  if (zone_count > 0)
    for (int i = 0; i < p->count; ++i) kestu_zone_apply(zones, zone_count, gravity, p->bodies[i].body);
  // The world is stepped last, after the character, ropes, mechanisms and zones have set their
  // forces for this tick.
  kpWorld_Step(p->world, KESTU_ROOM_TIME_STEP, KESTU_ROOM_SUB_STEPS);
}

// ---- Rebuilding ----

void copy_ropes(kestu_predict* p, const kestu_room* room, float x, float y) {
  const int ropes = std::min(KESTU_PREDICT_ROPES, kestu_room_rope_count(room));
  for (int r = 0; r < ropes; ++r) {
    kestu_rope_view* view = &p->rope_view;
    std::memset(view, 0, sizeof *view);
    if (!kestu_room_rope_view(room, r, view)) continue;
    const int segments = std::clamp(view->count, 0, KESTU_ROOM_ROPE_SEGMENTS);
    // A rope is copied if the character holds it or if any of its segments lies within radius. A
    // rope that does not fit whole in the body table is skipped.
    bool wanted = p->character.rope == r + 1;
    for (int s = 0; s < segments && !wanted; ++s) wanted = distance(view->position[s], x, y) <= p->radius;
    if (!wanted || p->count + segments > KESTU_PREDICT_BODIES) continue;
    // Ropes keep the room's index, so the character's held index names the same rope.
    kestu_rope* rope = &p->ropes[r];
    kestu_rope_begin(rope, p->world, view->anchor.x, view->anchor.y, view->length, segments);
    for (int s = 0; s < segments; ++s) {
      const kestu_rope_pose pose = {view->position[s], view->rotation[s], view->velocity[s], view->angular_velocity[s],
                                    view->awake[s] != 0};
      const kpBodyId body = kestu_rope_add_segment(rope, p->world, &pose);
      if (kpBody_IsValid(body)) add_body(p, view->segments[s], KESTU_ENTITY_ROPE_SEGMENT, body);
    }
    // rope_count ends one past the highest copied index. Skipped ropes in between keep a count of
    // zero from clear_world.
    p->rope_count = r + 1;
  }
  kestu_character* c = &p->character;
  if (c->rope) {
    // A held rope that was not copied is let go; otherwise the hold is rebuilt on the new
    // segments.
    if (c->rope > p->rope_count || p->ropes[c->rope - 1].count == 0)
      kestu_rope_let_go(c, &p->rope_joint);
    else
      kestu_rope_hold(&p->ropes[c->rope - 1], c, p->world, p->bodies[0].body, &p->rope_joint, &p->tuning,
                      c->hold_distance);
  }
}

void copy_mechanisms(kestu_predict* p, const kestu_room* room, float x, float y) {
  if (!p->desc) return;
  p->mech_count =
      std::min({KESTU_PREDICT_MECHANISMS, kestu_room_mech_count(room), static_cast<int>(p->desc->mechanism_count)});
  for (int m = 0; m < p->mech_count; ++m) {
    const kestu_mech_desc* desc = &p->desc->mechanisms[m];
    kestu_mech_view view;
    if (!kestu_room_mech_view(room, m, &view) || !kestu_mech_has_body(desc->kind)) continue;
    // Reach is radius plus the larger half-extent, plus half the speed for moving kinds. Example:
    // radius 10, half 2 by 0.5 and speed 4 give 14.
    float reach = p->radius + std::max(desc->half.x, desc->half.y);
    if (desc->kind == KESTU_MECH_PLATFORM || desc->kind == KESTU_MECH_GATE || desc->kind == KESTU_MECH_COUNTERWEIGHT)
      reach += desc->speed / 2.0f;
    bool build;
    if (view.has_second)
      build = (distance(view.position, x, y) <= reach || distance(view.position2, x, y) <= reach) &&
              p->count <= KESTU_PREDICT_BODIES - 2;
    else
      build = distance(view.position, x, y) <= reach && p->count < KESTU_PREDICT_BODIES;
    if (!build) continue;
    const kestu_mech_pose first = {view.position, view.rotation, view.velocity, view.angular_velocity};
    const kestu_mech_pose second = {view.position2, view.rotation2, view.velocity2, view.angular_velocity2};
    p->mech_states[m] = view.state;
    kestu_mech_build(desc, p->world, &first, view.has_second ? &second : nullptr, &view.state, &p->mech_bodies[m]);
    p->mech_signal[m] = kestu_room_signal(room, desc->trigger);
    if (kpBody_IsValid(p->mech_bodies[m].body)) {
      // A mechanism that sleeps in the room sleeps here too, so it does not wake on its own.
      if (!view.awake) kpBody_SetAwake(p->mech_bodies[m].body, false);
      add_body(p, view.first, KESTU_ENTITY_MECH_BODY, p->mech_bodies[m].body);
    }
    if (view.has_second && kpBody_IsValid(p->mech_bodies[m].body2)) {
      if (!view.awake) kpBody_SetAwake(p->mech_bodies[m].body2, false);
      add_body(p, view.second, KESTU_ENTITY_MECH_BODY, p->mech_bodies[m].body2);
    }
    p->mech_built[m] = 1;
  }
}

void add_shape(kpBodyId body, const kestu_nearby_shape* s) {
  kpShapeDef def = kpDefaultShapeDef();
  def.density = s->density;
  def.material.friction = s->friction;
  def.material.restitution = s->restitution;
  if (s->climbable) def.filter.categoryBits |= KESTU_CATEGORY_CLIMBABLE;
  if (s->rope_blocking) def.filter.categoryBits |= KESTU_CATEGORY_ROPE_BLOCKING;
  kestu_oneway_mark(&def, s->one_way);
  switch (s->shape) {
    case KESTU_VIEW_POLYGON: {
      kpVec2 points[8];
      // At most eight points are used. A hull of two points or fewer adds no shape.
      const int n = std::clamp(s->count, 0, 8);
      for (int i = 0; i < n; ++i) points[i] = {s->xs[i], s->ys[i]};
      const kpHull hull = kpComputeHull(points, n);
      if (hull.count > 2) {
        const kpPolygon polygon = kpMakePolygon(hull, s->radius);
        kpCreatePolygonShape(body, &def, &polygon);
      }
      break;
    }
    case KESTU_VIEW_CIRCLE: {
      const kpCircle circle = {{s->xs[0], s->ys[0]}, s->radius};
      kpCreateCircleShape(body, &def, &circle);
      break;
    }
    case KESTU_VIEW_CAPSULE: {
      const kpCapsule capsule = {{s->xs[0], s->ys[0]}, {s->xs[1], s->ys[1]}, s->radius};
      kpCreateCapsuleShape(body, &def, &capsule);
      break;
    }
    case KESTU_VIEW_SEGMENT: {
      const kpSegment segment = {{s->xs[0], s->ys[0]}, {s->xs[1], s->ys[1]}};
      kpCreateSegmentShape(body, &def, &segment);
      break;
    }
    default:
      break;
  }
}

void copy_nearby(kestu_predict* p, const kestu_room* room, float x, float y) {
  const int n = kestu_room_nearby(room, x, y, p->radius, p->nearby, KESTU_PREDICT_NEARBY);
  for (int i = 0; i < n && p->count < KESTU_PREDICT_BODIES; ++i) {
    const kestu_nearby_shape* s = &p->nearby[i];
    // The own character, rope segments and mechanism bodies are already copied, and darts are
    // never copied.
    if ((s->entity && s->entity == p->entity) || s->kind == KESTU_ENTITY_ROPE_SEGMENT ||
        s->kind == KESTU_ENTITY_MECH_BODY || s->kind == KESTU_ENTITY_DART)
      continue;
    int entry = -1;
    // Shapes of the same entity join the body found by id. Scenery with id 0 gets one static body
    // per shape.
    if (s->entity)
      for (int k = 1; k < p->count; ++k)
        if (p->bodies[k].id == s->entity) entry = k;
    if (entry < 0) {
      kpBodyDef def = kpDefaultBodyDef();
      def.type = s->entity ? kpDynamicBody : kpStaticBody;
      def.position = s->position;
      def.rotation = s->rotation;
      def.linearVelocity = s->velocity;
      def.angularVelocity = s->angular_velocity;
      def.gravityScale = s->gravity_scale;
      def.motionLocks.angularZ = s->fixed_rotation != 0;
      def.isAwake = s->awake != 0;
      // A player body never sleeps here.
      if (s->kind == KESTU_ENTITY_PLAYER) def.enableSleep = false;
      entry = add_body(p, s->entity, s->kind, kpCreateBody(p->world, &def));
    }
    add_shape(p->bodies[entry].body, s);
  }
}

void rebase(kestu_predict* p, const kestu_room* room, const kestu_entity_info* own, const kestu_input* inputs,
            int count, int64_t start_us) {
  // 1, 2. Keep what the old prediction showed, then start over.
  std::memcpy(p->old_current, p->current, sizeof p->current);
  std::memcpy(p->old_bodies, p->bodies, sizeof p->bodies);
  p->old_count = p->count;
  // The tick the old prediction had reached; corrections are measured there.
  const uint64_t old_end = p->base_tick + static_cast<uint64_t>(p->pending);
  clear_world(p);

  // 3. The world.
  kpWorldDef def = kpDefaultWorldDef();
  def.gravity = {0.0f, kestu_room_gravity_y(room)};
  def.workerCount = 1;
  p->world = kpCreateWorld(&def);
  p->live = true;
  kestu_oneway_install(p->world);
  p->desc = kestu_room_desc(room);
  p->entity = own->id;

  // 4. The own character.
  const kestu_player_tuning base = *kestu_room_player_tuning(room);
  p->tuning = base;
  kestu_body_default(&p->body);
  kestu_room_player_body(room, own->tag, &p->body, &p->tuning);
  if (!kestu_room_player_character(room, own->tag, &p->character)) kestu_character_init(&p->character);
  const kpBodyId body = kestu_character_create_body(p->world, &base, own->position.x, own->position.y);
  kpBody_SetLinearVelocity(body, own->velocity);
  add_body(p, own->id, KESTU_ENTITY_PLAYER, body);

  // 5 to 8. Ropes, mechanisms, nearby shapes, the carried body.
  const float x = own->position.x, y = own->position.y;
  copy_ropes(p, room, x, y);
  copy_mechanisms(p, room, x, y);
  copy_nearby(p, room, x, y);
  if (p->character.carried) {
    int carried = -1;
    for (int k = 1; k < p->count; ++k)
      if (p->bodies[k].id == p->character.carried) carried = k;
    if (carried >= 0)
      kestu_carry_hold(p->world, body, p->bodies[carried].body, &p->tuning, &p->carry_joint);
    else
      p->character.carried = 0;
  }

  // 9. Corrections survive the rebuild.
  for (int i = 0; i < p->count; ++i) {
    for (int k = 0; k < p->old_count; ++k) {
      if (p->old_bodies[k].id != p->bodies[i].id || p->bodies[i].id == 0) continue;
      // Corrections carry over by id; id 0 scenery never carries one.
      p->bodies[i].cx = p->old_bodies[k].cx;
      p->bodies[i].cy = p->old_bodies[k].cy;
    }
  }

  // 10. Settle the new contacts.
  kpWorld_Step(p->world, 0.0f, 1);
  const int64_t built_us = clock_us();

  // 11, 12. Replay.
  const uint64_t tick = kestu_room_tick(room);
  read_poses(p, p->previous);
  bool have_end = false;
  // When the room already stands at the old end tick, the pose before any step is the one to
  // compare.
  if (tick == old_end && p->old_count > 0) {
    std::memcpy(p->at_end, p->previous, sizeof(predict_pose) * static_cast<size_t>(p->count));
    have_end = true;
  }
  for (int i = 0; i < count; ++i) {
    // previous is taken just before the last step, so the blend covers the last tick.
    if (i == count - 1) read_poses(p, p->previous);
    stepTick(p, &inputs[i]);
    if (tick + static_cast<uint64_t>(i) + 1 == old_end) {
      read_poses(p, p->at_end);
      have_end = true;
    }
  }
  read_poses(p, p->current);
  if (count == 0) std::memcpy(p->previous, p->current, sizeof p->current);

  // 13. Corrections: what the old prediction showed at its end tick, less
  // what the new one puts there.
  if (have_end) {
    for (int i = 0; i < p->count; ++i) {
      const uint32_t id = p->bodies[i].id;
      if (id == 0) continue;
      for (int k = 0; k < p->old_count; ++k) {
        if (p->old_current[k].id != id) continue;
        // Correction is the old shown position minus the new position at the same tick, plus the
        // carried correction. Example: old 5.0, new 4.7, carried 0.1 give 0.4, which is kept
        // unless it exceeds snap_distance.
        float cx = p->old_current[k].x - p->at_end[i].x + p->bodies[i].cx;
        float cy = p->old_current[k].y - p->at_end[i].y + p->bodies[i].cy;
        if (std::sqrt(cx * cx + cy * cy) > p->snap_distance) {
          cx = 0.0f;
          cy = 0.0f;
          ++p->stats.snaps;
        }
        p->bodies[i].cx = cx;
        p->bodies[i].cy = cy;
        break;
      }
    }
  }

  // 14. Statistics and state.
  const int64_t end_us = clock_us();
  p->build_sum += static_cast<double>(built_us - start_us);
  p->replay_sum += static_cast<double>(end_us - built_us);
  std::memcpy(p->inputs, inputs, sizeof(kestu_input) * static_cast<size_t>(count));
  p->pending = count;
  ++p->stats.rebases;
  p->stats.pending = count;
  p->stats.bodies = p->count;
  p->base_tick = tick;
  // If the end tick moved, the blend restarts from this update's time; if the end tick is
  // unchanged, the running blend continues.
  if (tick + static_cast<uint64_t>(count) != old_end) p->pose_us = p->last_update_us;
}

}  // namespace

// ---- Life ----

kestu_predict* kestu_predict_create(float radius, float snap_distance, float decay) {
  kestu_predict* p = new (std::nothrow) kestu_predict;
  if (!p) return nullptr;
  // Every field starts at zero, so nothing is live until the first update builds a world.
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->radius = radius;
  p->snap_distance = snap_distance;
  p->decay = decay;
  return p;
}

void kestu_predict_destroy(kestu_predict* state) {
  if (!state) return;
  clear_world(state);
  delete state;
}

void kestu_predict_reset(kestu_predict* state) {
  empty(state);
  state->pose_us = 0;
}

// ---- Each frame ----

uint64_t kestu_predict_change_hash(uint64_t tick, const kestu_input* inputs, int count) {
  // Only the tick, the buttons and both stick axes of each input, and the count, enter the hash.
  uint64_t h = tick ^ KESTU_HASH_BASIS;
  for (int i = 0; i < count; ++i) {
    const uint8_t bytes[3] = {inputs[i].buttons, static_cast<uint8_t>(inputs[i].stick_x),
                              static_cast<uint8_t>(inputs[i].stick_y)};
    kestu_hash_bytes(&h, bytes, sizeof bytes);
  }
  return h ^ static_cast<uint64_t>(count);
}

void kestu_predict_update(kestu_predict* p, const kestu_room* room, uint32_t player, const kestu_input* inputs,
                          int count, uint64_t now_us) {
  // 1. The newest 24.
  if (count > KESTU_PREDICT_INPUTS) {
    // Keeps the newest inputs. Example: 30 inputs with a limit of 24 skip the first 6.
    inputs += count - KESTU_PREDICT_INPUTS;
    count = KESTU_PREDICT_INPUTS;
  }
  if (count < 0) count = 0;

  // 2. Corrections fade.
  if (p->last_update_us && p->last_update_us < now_us) {
    const float elapsed = std::min(kMaxDecayStep, static_cast<float>(now_us - p->last_update_us) / 1e6f);
    // Example: decay 10 over 0.016 s gives k of about 0.85.
    const float k = std::exp(-p->decay * elapsed);
    for (int i = 0; i < p->count; ++i) {
      p->bodies[i].cx *= k;
      p->bodies[i].cy *= k;
    }
  }
  p->last_update_us = now_us;

  // 3. A room with the own character.
  kestu_entity_id own_id = 0;
  const kestu_entity_info* own = nullptr;
  if (room && kestu_room_player_entity(room, player, &own_id)) {
    const int n = kestu_room_entities(room, p->entities, KESTU_ROOM_SLOTS);
    for (int i = 0; i < n && !own; ++i)
      if (p->entities[i].id == own_id) own = &p->entities[i];
  }
  // With no room, or no own entity in it, the prediction is emptied and poses returns nothing.
  if (!own) {
    empty(p);
    return;
  }

  // 4. A rewound tick or another character starts afresh.
  const uint64_t tick = kestu_room_tick(room);
  // A tick older than the base tick, or a change of entity or player, cannot reuse the world.
  if (p->live && (tick < p->base_tick || own_id != p->entity || player != p->player)) empty(p);
  p->player = player;

  // 5, 6. Nothing changed.
  const uint64_t hash = kestu_predict_change_hash(tick, inputs, count);
  // Unchanged inputs at the same tick leave the world as it is; poses keep blending on their own.
  if (p->live && hash == p->hash && tick == p->base_tick) return;

  // 7, 8. Append the new inputs.
  const int64_t start_us = clock_us();
  // Stepping only the new inputs is valid only when the base tick is the same and the old inputs
  // are a prefix of the new ones.
  if (p->live && tick == p->base_tick && count > p->pending &&
      std::memcmp(p->inputs, inputs, sizeof(kestu_input) * static_cast<size_t>(p->pending)) == 0) {
    for (int i = p->pending; i < count; ++i) {
      read_poses(p, p->previous);
      stepTick(p, &inputs[i]);
    }
    read_poses(p, p->current);
    std::memcpy(p->inputs, inputs, sizeof(kestu_input) * static_cast<size_t>(count));
    p->pending = count;
    ++p->stats.appends;
    p->append_sum += static_cast<double>(clock_us() - start_us);
    p->stats.average_append_us = static_cast<float>(p->append_sum / static_cast<double>(p->stats.appends));
    p->pose_us = now_us;
    p->hash = hash;
    p->stats.pending = count;
    return;
  }

  // 9. Rebuild and replay.
  rebase(p, room, own, inputs, count, start_us);
  p->hash = hash;
  kestu_predict_stats* s = &p->stats;
  s->last_rebase_us = static_cast<float>(clock_us() - start_us);
  s->longest_rebase_us = std::max(s->longest_rebase_us, s->last_rebase_us);
  if (s->last_rebase_us > KESTU_PREDICT_SLOW_US) ++s->slow;
  p->rebase_sum += static_cast<double>(s->last_rebase_us);
  const double rebases = static_cast<double>(s->rebases);
  // rebases is at least 1 here because rebase has just counted this one.
  s->average_rebase_us = static_cast<float>(p->rebase_sum / rebases);
  s->average_build_us = static_cast<float>(p->build_sum / rebases);
  s->average_replay_us = static_cast<float>(p->replay_sum / rebases);
  s->correction = std::sqrt(p->bodies[0].cx * p->bodies[0].cx + p->bodies[0].cy * p->bodies[0].cy);
  s->max_correction = std::max(s->max_correction, s->correction);
}

int kestu_predict_poses(const kestu_predict* p, uint64_t now_us, kestu_predict_pose* poses, int capacity) {
  if (!p->live || p->count == 0 || capacity <= 0) return 0;
  // alpha is the fraction of a tick since pose_us, clamped to 0..1. Example: 8333 µs gives 0.5.
  const float alpha =
      std::clamp(now_us > p->pose_us ? static_cast<float>(now_us - p->pose_us) / kTickUs : 0.0f, 0.0f, 1.0f);
  const kestu_character& c = p->character;
  const uint8_t holding = c.rope ? 1 : c.clinging;
  int written = 0;
  for (int i = 0; i < p->count && written < capacity; ++i) {
    const predict_body& b = p->bodies[i];
    // Other players' bodies and sleeping bodies are skipped; the own body at index 0 is always
    // written.
    if (i > 0 && (b.kind == KESTU_ENTITY_PLAYER || !kpBody_IsAwake(b.body))) continue;
    const predict_pose& a = p->previous[i];
    const predict_pose& n = p->current[i];
    kestu_predict_pose out = {
        b.id,   a.x + (n.x - a.x) * alpha + b.cx, a.y + (n.y - a.y) * alpha + b.cy, n.c, n.s, c.facing, c.grounded,
        holding};
    const float rc = a.c + (n.c - a.c) * alpha, rs = a.s + (n.s - a.s) * alpha;
    const float length = std::sqrt(rc * rc + rs * rs);
    // The blended rotation is normalised; when it is near zero length, the current pose's rotation
    // stays.
    if (length > 0.001f) {
      out.cosine = rc / length;
      out.sine = rs / length;
    }
    poses[written++] = out;
  }
  return written;
}

void kestu_predict_stats_get(kestu_predict_stats* out, const kestu_predict* state) { *out = state->stats; }
