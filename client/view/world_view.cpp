/*
 * Draws one frame of the room. kestu_world_view_draw fetches the entities, feeds the pose history
 * once per room tick, eases the camera toward the predicted or smoothed own character or the
 * spawn, clears the screen and draws the scenery, then draws each entity at its smoothed or
 * predicted pose with its labels. Across frames the view keeps the history, the camera, the shape
 * query and a pool of ghost darts: shots shown from the moment the own character fires, then bound
 * to the server's dart once it appears. The entity loop must run before the ghost step, because it
 * sets own_x, own_y, own_drawn and each bound ghost's seen flag.
 */
#include "client/view/world_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "client/ui/text.h"
#include "draw/kestu_draw.h"
#include "game/kestu_game.h"

namespace {

// Other players' fills, picked by kestu_player_fill_index, which yields 0 to 7.
constexpr kestu_color kPlayerFills[8] = {
    {0.35f, 0.75f, 1.0f, 1.0f}, {1.0f, 0.55f, 0.45f, 1.0f}, {0.6f, 0.9f, 0.4f, 1.0f},   {0.95f, 0.8f, 0.3f, 1.0f},
    {0.85f, 0.5f, 0.95f, 1.0f}, {0.4f, 0.9f, 0.85f, 1.0f},  {1.0f, 0.75f, 0.85f, 1.0f}, {0.75f, 0.75f, 0.95f, 1.0f},
};
constexpr kestu_color kOwnFill = {0.97f, 0.97f, 1.0f, 1.0f};
constexpr kestu_color kOwnLine = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr kestu_color kOtherLine = {0.95f, 0.95f, 1.0f, 1.0f};
constexpr kestu_color kMechOnFill = {0.55f, 0.8f, 0.6f, 1.0f};
constexpr kestu_color kMechOnLine = {0.8f, 1.0f, 0.85f, 1.0f};
constexpr kestu_color kOwnedFill = {0.8f, 0.55f, 0.35f, 1.0f};  // boxes a player or a dispenser made
constexpr kestu_color kGroundLine = {0.62f, 0.64f, 0.74f, 1.0f};
constexpr kestu_color kItemText = {0.98f, 0.86f, 0.45f, 1.0f};
constexpr kestu_color kGuardLine = {0.75f, 0.9f, 1.0f, 1.0f};

constexpr float kCameraLift = 3.0f;        // the camera looks this far above its target, metres
constexpr float kCameraLiftShare = 0.25f;  // at most this share of the visible height, so a close zoom keeps the target
constexpr float kOwnReach = 1.0f;          // metres around the own character's centre kept in view (its capsule is 0.9)
constexpr float kCameraRate = 6.0f;        // per second
constexpr float kShapeMargin = 2.0f;       // metres beyond the view: a body reaching in is drawn whole
constexpr float kTeleport2 = 25.0f;        // squared metres: farther moves are not blended
constexpr float kGhostSpeed = 24.0f;       // m/s
constexpr float kGhostMargin = 0.16f;      // metres beyond the character's outline
constexpr float kGhostCatch = 1.5f;        // metres: the ghost's path still counts
constexpr float kGhostLife = 45.0f;        // ticks an unbound ghost lives
constexpr float kGhostMaxAhead = 30.0f;    // ticks

// Ticks at 60 per second between the two times; for example, 0.5 s gives 30.
float slot_ticks(uint64_t now_ns, uint64_t since_ns) { return static_cast<float>(now_ns - since_ns) / 1e9f * 60.0f; }

// The point along the ray from (x1, y1) to (x2, y2) where it first meets a
// solid shape, or the end point.
kpVec2 pull_back(const kestu_room* room, float x1, float y1, float x2, float y2, kestu_entity_id ignored) {
  // On a hit, the fraction the cast reports picks the returned point along the ray.
  float fraction = 1.0f;
  if (kestu_room_cast_solid(room, x1, y1, x2, y2, ignored, &fraction))
    return {x1 + (x2 - x1) * fraction, y1 + (y2 - y1) * fraction};
  return {x2, y2};
}

// Where a ghost launched at (x0, y0) with (vx, vy) is k ticks later.
kpVec2 ghost_position(const kestu_ghost* ghost, float k, float gravity) {
  // Matches stepping at 60 ticks per second where, each tick, the velocity gains gravity/60 before
  // the position moves by velocity/60. After k ticks the drop is gravity/3600 times 1+2+...+k,
  // which is k(k+1)/2; for k=1 that gives y0 + vy/60 + gravity/3600.
  return {ghost->x0 + ghost->vx * k / 60.0f,
          ghost->y0 + ghost->vy * k / 60.0f + gravity / 3600.0f * k * (k + 1.0f) / 2.0f};
}

struct entity_colours {
  kestu_color fill, outline;
  int oneway;  // the platform's one-way side, 0 for none
  const kestu_mech_desc* mech;
};

entity_colours colours_of(const kestu_entity_info* info, const kestu_room* room, const kestu_roomdesc* desc,
                          uint32_t own_player, bool own_present) {
  entity_colours c = {kSleepFill, kSleepLine, 0, nullptr};
  if (info->kind == KESTU_ENTITY_PLAYER) {
    if (info->tag == own_player) return {kOwnFill, kOwnLine, 0, nullptr};
    return {kPlayerFills[kestu_player_fill_index(info->tag)], kOtherLine, 0, nullptr};
  }
  if (info->kind == KESTU_ENTITY_MECH_BODY) {
    c.fill = kMechFill;
    c.outline = kMechLine;
    // The tag's low 16 bits index the description's mechanisms; an index past their count keeps
    // the plain mechanism colours.
    const int index = static_cast<int>(info->tag & 0xFFFFu);
    if (!desc || index >= desc->mechanism_count) return c;
    const kestu_mech_desc* mech = &desc->mechanisms[index];
    kestu_mech_view view;
    // An emitting mechanism shows lit only while it is on and the own character is in the room.
    if (own_present && kestu_mech_emits(mech->kind) && kestu_room_mech_view(room, index, &view) && view.state.on) {
      c.fill = kMechOnFill;
      c.outline = kMechOnLine;
    }
    // A one-way platform takes the one-way colours even when lit, because this test comes after.
    if (mech->kind == KESTU_MECH_PLATFORM && mech->one_way != KESTU_ONEWAY_NONE) {
      c.fill = kOneWayFill;
      c.outline = kOneWayLine;
      c.oneway = mech->one_way;
      c.mech = mech;
    }
    return c;
  }
  if (info->awake) {
    // Awake bodies whose tag, read as signed, is 0 or below take the awake fill; positive tags
    // take the made-box fill.
    c.fill = static_cast<int32_t>(info->tag) < 1 ? kAwakeFill : kOwnedFill;
    c.outline = kAwakeLine;
  }
  return c;
}

void draw_item_label(kestu_renderer* renderer, const kestu_camera* camera, const kestu_entity_info* info, float x,
                     float y, float scale) {
  if (info->kind != KESTU_ENTITY_BOX || !(info->tag & KESTU_TAG_ITEM)) return;
  const kestu_item_def* item = kestu_item(info->item);
  if (!item) return;
  // The label goes 0.35 m above the top: the radius for a circle, otherwise the vertical extent.
  const float top = info->shape == KESTU_VIEW_CIRCLE ? info->extent_x : info->extent_y;
  const kpVec2 at = kestu_camera_point(camera, x, y + top + 0.35f);
  kestu_text_centred(renderer, at.x, at.y - 8.0f * scale, scale, kItemText, item->name);
}

// A body drawn shape by shape at its drawn pose; false when the room reported
// none of its shapes (it lies outside the query or the query was full).
bool draw_shapes(kestu_renderer* renderer, const kestu_camera* camera, const kestu_view_shapes* shapes,
                 const kestu_entity_info* info, float x, float y, float cosine, float sine, kestu_color fill,
                 kestu_color outline) {
  if (info->kind == KESTU_ENTITY_PLAYER || info->kind == KESTU_ENTITY_ROPE_SEGMENT || info->kind == KESTU_ENTITY_DART)
    return false;
  const uint32_t slot = info->id & 0xFFFFu;
  if (slot >= static_cast<uint32_t>(KESTU_ROOM_SLOTS)) return false;
  int i = shapes->first[slot];
  // The slot's first shape must belong to this exact id; a different id in the same slot means
  // this entity's shapes were not reported.
  if (i < 0 || shapes->shapes[i].entity != info->id) return false;
  for (; i >= 0; i = shapes->next[i])
    kestu_draw_body_shape(renderer, camera, &shapes->shapes[i], x, y, cosine, sine, fill, outline);
  return true;
}

void draw_guard(kestu_renderer* renderer, const kestu_camera* camera, const kestu_entity_info* info, float x, float y) {
  if (info->kind != KESTU_ENTITY_PLAYER || !info->guarding) return;
  const float side = info->facing < 0 ? -0.6f : 0.6f;
  const kpVec2 low = kestu_camera_point(camera, x + side, y - 0.6f);
  const kpVec2 high = kestu_camera_point(camera, x + side, y + 0.6f);
  renderer->set_color(kGuardLine);
  renderer->line(low.x, low.y, high.x, high.y);
  renderer->line(low.x + 1.0f, low.y, high.x + 1.0f, high.y);
}

}  // namespace

// ---- Pose history ----

void smoother_clear(smoother* history) { std::memset(history, 0, sizeof *history); }

// Called every frame but acts once per room tick. The last snapshot moves to previous and current
// is rebuilt by slot. The interval becomes the seconds between the two ticks, capped at 0.1 s; a
// 3-tick step gives 0.05 s. A tick lower than the last gives 1/60 s.
void smoother_update(smoother* history, uint64_t tick, const kestu_entity_info* entities, int count, uint64_t now_ns) {
  if (tick == history->tick) return;
  std::memcpy(history->previous, history->current, sizeof history->current);
  std::memset(history->current, 0, sizeof history->current);
  for (int i = 0; i < count; ++i) {
    const kestu_entity_info* e = &entities[i];
    const uint32_t slot = e->id & 0xFFFFu;
    if (slot >= static_cast<uint32_t>(KESTU_ROOM_SLOTS)) continue;
    history->current[slot] = {e->id, e->position.x, e->position.y, e->rotation.c, e->rotation.s};
  }
  history->interval =
      tick > history->tick ? std::min(0.1f, static_cast<float>(tick - history->tick) / 60.0f) : 1.0f / 60.0f;
  history->tick = tick;
  history->seen_ns = now_ns;
}

// Defaults to the entity's latest pose, then blends previous toward current by the time since the
// last new tick divided by the interval. The drawn pose therefore lies between the last two ticks.
// For example, an interval of 1/60 s with 8 ms elapsed gives t of about 0.48.
void smootherPose(const smoother* history, const kestu_entity_info* entity, uint64_t now_ns, float* x, float* y,
                  float* cosine, float* sine) {
  *x = entity->position.x;
  *y = entity->position.y;
  *cosine = entity->rotation.c;
  *sine = entity->rotation.s;
  const uint32_t slot = entity->id & 0xFFFFu;
  if (slot >= static_cast<uint32_t>(KESTU_ROOM_SLOTS)) return;
  const kestu_smoother_pose& a = history->previous[slot];
  const kestu_smoother_pose& b = history->current[slot];
  // Both snapshots must hold this id, so an entity that is new this tick, or a slot reused by
  // another entity, is drawn unblended.
  if (a.id != entity->id || b.id != entity->id || !(history->interval > 0.0f)) return;
  const float elapsed = now_ns > history->seen_ns ? static_cast<float>(now_ns - history->seen_ns) / 1e9f : 0.0f;
  const float t = std::clamp(elapsed / history->interval, 0.0f, 1.0f);
  const float dx = b.x - a.x, dy = b.y - a.y;
  // A move of more than 5 m in one step is shown as a jump rather than a slide.
  if (dx * dx + dy * dy > kTeleport2) return;
  *x = a.x + dx * t;
  *y = a.y + dy * t;
  const float c = a.cosine + (b.cosine - a.cosine) * t;
  const float s = a.sine + (b.sine - a.sine) * t;
  // Blending cosine and sine directly shortens the vector, so it is renormalised. Near a half turn
  // the vector almost vanishes, and the latest rotation is kept instead.
  const float length = std::sqrt(c * c + s * s);
  if (length > 0.001f) {
    *cosine = c / length;
    *sine = s / length;
  }
}

// ---- Camera ----

kestu_camera kestu_view_camera_update(kestu_view_camera* camera, bool has_target, float target_x, float target_y,
                                      const kestu_roomdesc* desc, float zoom, float width, float height, float dt) {
  // Pixels per metre, with zoom as the visible height in metres; for example, 720 px at zoom 12
  // gives 60.
  const float scale = height / zoom;
  if (has_target) {
    if (desc) {
      const float half_w = width / scale / 2.0f;
      const float left = desc->bounds[0], lower = desc->bounds[1], right = desc->bounds[2];
      // A room wider than the view is clamped so the view never shows past its sides. For example,
      // bounds 0 to 40 with half_w 10.67 keep the target between 10.67 and 29.33. A narrower room
      // is centred instead.
      if (right - left > 2.0f * half_w) {
        target_x = std::max(target_x, left + half_w);
        target_x = std::min(target_x, right - half_w);
      } else {
        target_x = (left + right) / 2.0f;
      }
      // Only the floor is held: the target stays at least half the view height above the room's
      // lower bound.
      target_y = std::max(target_y, lower + zoom / 2.0f);
    }
    if (!camera->placed) {
      camera->x = target_x;
      camera->y = target_y;
      camera->placed = true;
    } else {
      // The easing covers the same share of the gap over time at any frame rate; at dt 1/60 the
      // camera closes about 9.5% of the gap.
      const float k = 1.0f - std::exp(-kCameraRate * dt);
      camera->x += (target_x - camera->x) * k;
      camera->y += (target_y - camera->y) * k;
    }
  }
  // World y grows upward and screen y downward, so y enters with a plus, and the camera's point
  // lands at the window centre.
  return {scale, scale, width / 2.0f - camera->x * scale, height / 2.0f + camera->y * scale};
}

// Clamps the camera so the point stays at least reach metres inside the view. For example, zoom 12
// and reach 1 keep the camera within 5 m of the point vertically.
void kestu_view_camera_keep(kestu_view_camera* camera, float x, float y, float reach, float zoom, float width,
                            float height) {
  const float half_h = zoom / 2.0f;
  const float half_w = width / (height / zoom) / 2.0f;
  const float room_y = std::max(0.0f, half_h - reach), room_x = std::max(0.0f, half_w - reach);
  camera->y = std::clamp(camera->y, y - room_y, y + room_y);
  camera->x = std::clamp(camera->x, x - room_x, x + room_x);
}

// The lift is 3 m, but never more than a quarter of the view height; zoom 8 gives 2 m.
float kestu_view_camera_lift(float zoom) { return std::min(kCameraLift, kCameraLiftShare * zoom); }

// ---- Shapes in view ----

void kestu_view_shapes_update(kestu_view_shapes* shapes, const kestu_room* room, float x, float y, float half_size) {
  std::fill(std::begin(shapes->first), std::end(shapes->first), -1);
  shapes->count = room ? kestu_room_nearby(room, x, y, half_size, shapes->shapes, KESTU_VIEW_SHAPES) : 0;
  // Linked from the back so each entity's list keeps the room's order.
  for (int i = shapes->count - 1; i >= 0; --i) {
    const uint32_t id = shapes->shapes[i].entity;
    shapes->next[i] = -1;
    // Entity 0 marks static scenery, which is left unlinked and drawn by scanning the whole list.
    if (id == 0) continue;
    const uint32_t slot = id & 0xFFFFu;
    if (slot >= static_cast<uint32_t>(KESTU_ROOM_SLOTS)) continue;
    shapes->next[i] = shapes->first[slot];
    shapes->first[slot] = i;
  }
}

// ---- The view ----

kestu_world_view* kestu_world_view_create() {
  kestu_world_view* view = new (std::nothrow) kestu_world_view;
  if (!view) return nullptr;
  std::memset(static_cast<void*>(view), 0, sizeof *view);
  view->camera = kestu_view_camera{};
  return view;
}

void kestu_world_view_destroy(kestu_world_view* view) { delete view; }

void kestu_world_view_reset(kestu_world_view* view) {
  smoother_clear(&view->history);
  std::memset(view->ghosts, 0, sizeof view->ghosts);
  view->camera.placed = false;
  view->own_drawn = false;
}

// Labels grow with tall windows: below 1000 px the scale is 1, at 1080 px it is 2, at 1500 px it
// is 3.
float kestu_label_scale(float height) { return height >= 1000.0f ? std::floor(height / 500.0f) : 1.0f; }

// The player number is multiplied and only the top 3 bits of the 32-bit product are kept, giving 0
// to 7 for the eight-colour palette.
int kestu_player_fill_index(uint32_t player) { return static_cast<int>((player * 0x9E3779B1u) >> 29); }

namespace {

// Binds an own dart to its ghost and says where to draw it.
void place_own_dart(kestu_world_view* view, const kestu_room* room, const kestu_entity_info* dart, uint64_t now_ns,
                    kestu_entity_info* drawn, float* x, float* y) {
  // Keeps a ghost already bound to this dart. Otherwise the oldest active unbound ghost is bound,
  // and ahead records how many ticks the ghost leads the server's dart, so the dart is drawn that
  // far along its own arc instead of jumping back.
  kestu_ghost* slot = nullptr;
  for (kestu_ghost& g : view->ghosts)
    if (g.active && g.bound == dart->id) slot = &g;
  const float gravity = kestu_room_gravity_y(room);
  if (!slot) {
    for (kestu_ghost& g : view->ghosts)
      if (g.active && !g.bound && (!slot || g.launch_ns < slot->launch_ns)) slot = &g;
    // With no ghost to bind, the dart stays where the room puts it.
    if (!slot) return;
    slot->bound = dart->id;
    const float vx = dart->velocity.x, vy = dart->velocity.y;
    const float speed2 = vx * vx + vy * vy;
    slot->ahead = 0.0f;
    // Below 1 m/s the lead stays 0, so the code never divides by a tiny speed.
    if (speed2 > 1.0f) {
      const kpVec2 ghost = ghost_position(slot, slot_ticks(now_ns, slot->launch_ns), gravity);
      const float along = (ghost.x - dart->position.x) * vx + (ghost.y - dart->position.y) * vy;
      // The ghost's lead along the velocity, in ticks. For example, at 24 m/s with the ghost 2.4 m
      // ahead, this gives 57.6 / 9.6 = 6; the result is kept within 0 to 30.
      slot->ahead = std::clamp(along / (speed2 / 60.0f), 0.0f, kGhostMaxAhead);
    }
  }
  // Marks the ghost alive this frame; bound ghosts left unmarked are freed after the entity loop.
  slot->seen = 1;
  const float n = slot->ahead;
  kpVec2 point = {*x + dart->velocity.x * n / 60.0f,
                  *y + dart->velocity.y * n / 60.0f + gravity / 3600.0f * n * (n + 1.0f) / 2.0f};
  kpVec2 velocity = {dart->velocity.x, dart->velocity.y + gravity * n / 60.0f};
  // While the ghost's own arc stays within 1.5 m of the projected dart, the ghost's position is
  // drawn instead. Once it strays, setting launch_ns to 0 drops it for good, and only the
  // projection is used from then on.
  if (slot->launch_ns) {
    const float k = slot_ticks(now_ns, slot->launch_ns);
    const kpVec2 ghost = ghost_position(slot, k, gravity);
    const float dx = ghost.x - point.x, dy = ghost.y - point.y;
    if (dx * dx + dy * dy <= kGhostCatch * kGhostCatch) {
      point = ghost;
      velocity = {slot->vx, slot->vy + gravity * k / 60.0f};
    } else {
      slot->launch_ns = 0;
    }
  }
  // The projection or the ghost may pass through solids, so the point is cut back to the first
  // solid between the dart and that point.
  point = pull_back(room, dart->position.x, dart->position.y, point.x, point.y, dart->id);
  *x = point.x;
  *y = point.y;
  drawn->velocity = velocity;
}

void launch_ghost(kestu_world_view* view, const kestu_room* room, const kestu_view_frame* frame,
                  kestu_entity_id own_entity) {
  // Runs only on a shot, with the own character drawn this frame (so own_x and own_y are current)
  // and a non-zero aim.
  if (!frame->fired || !view->own_drawn || !frame->aim) return;
  const float ax = frame->aim->aim_x, ay = frame->aim->aim_y;
  const float length = std::sqrt(ax * ax + ay * ay);
  if (length == 0.0f) return;
  kestu_ghost* slot = nullptr;
  for (kestu_ghost& g : view->ghosts)
    if (!g.active && !slot) slot = &g;
  if (!slot) return;
  kestu_body body;
  kestu_player_tuning tuning = *kestu_room_player_tuning(room);
  kestu_body_default(&body);
  kestu_room_player_body(room, frame->own_player, &body, &tuning);
  const float dx = ax / length, dy = ay / length;
  // The ghost starts just outside the character, at tuning.half plus tuning.radius plus 0.16 m
  // along the aim. No ghost is launched when a solid lies between the character's centre and that
  // point.
  const float reach = tuning.half + tuning.radius + kGhostMargin;
  const float sx = view->own_x + dx * reach, sy = view->own_y + dy * reach;
  if (kestu_room_cast_solid(room, view->own_x, view->own_y, sx, sy, own_entity, nullptr)) return;
  *slot = {1, 0, 0, frame->now_ns, sx, sy, dx * kGhostSpeed, dy * kGhostSpeed, 0.0f};
}

// Unbound ghosts live 45 ticks (0.75 s) on their own arc, cut back at solids, and are drawn as a
// dart entity carrying the arc's current velocity. Older ghosts are cleared, and so is every
// unbound ghost when there is no room.
void draw_free_ghosts(kestu_world_view* view, kestu_renderer* renderer, const kestu_camera* camera,
                      const kestu_room* room, kestu_entity_id own_entity, uint64_t now_ns) {
  for (kestu_ghost& g : view->ghosts) {
    if (!g.active || g.bound) continue;
    const float k = slot_ticks(now_ns, g.launch_ns);
    if (!room || k > kGhostLife) {
      g = {};
      continue;
    }
    const float gravity = kestu_room_gravity_y(room);
    const kpVec2 at = ghost_position(&g, k, gravity);
    const kpVec2 point = pull_back(room, g.x0, g.y0, at.x, at.y, own_entity);
    kestu_entity_info dart = {};
    dart.kind = KESTU_ENTITY_DART;
    dart.velocity = {g.vx, g.vy + gravity * k / 60.0f};
    kestu_draw_entity(renderer, camera, &dart, point.x, point.y, 1.0f, 0.0f, kAwakeFill, kAwakeLine);
  }
}

}  // namespace

// Runs the frame in this order: entities and pose history, camera, clear and scenery, entities,
// ghost darts, aim and impacts. Returns the camera, which is also kept in view->drawn.
kestu_camera kestu_world_view_draw(kestu_world_view* view, kestu_renderer* renderer, const kestu_view_frame* frame) {
  const kestu_room* room = frame->room;
  const kestu_roomdesc* desc = room ? kestu_room_desc(room) : nullptr;

  // Entities, the pose history and the own character.
  view->entity_count = room ? kestu_room_entities(room, view->entities, KESTU_ROOM_SLOTS) : 0;
  if (room) smoother_update(&view->history, kestu_room_tick(room), view->entities, view->entity_count, frame->now_ns);
  kestu_entity_id own_entity = 0;
  const kestu_entity_info* own = nullptr;
  // own stays null unless the own player has an entity in this frame's list.
  if (room && kestu_room_player_entity(room, frame->own_player, &own_entity)) {
    for (int i = 0; i < view->entity_count && !own; ++i)
      if (view->entities[i].id == own_entity) own = &view->entities[i];
  }

  // Camera.
  const float lift = kestu_view_camera_lift(frame->zoom);
  bool has_target = false;
  float tx = 0.0f, ty = 0.0f;
  // Target priority: the predicted own pose, else the smoothed own pose, else the room's spawn,
  // each raised by lift.
  if (own && frame->pose_count > 0) {
    has_target = true;
    tx = frame->poses[0].x;
    ty = frame->poses[0].y + lift;
  } else if (own) {
    float c, s;
    smootherPose(&view->history, own, frame->now_ns, &tx, &ty, &c, &s);
    ty += lift;
    has_target = true;
  } else if (desc) {
    tx = desc->spawn.x;
    ty = desc->spawn.y + lift;
    has_target = true;
  }
  if (!room) has_target = false;
  kestu_view_camera_update(&view->camera, has_target, tx, ty, desc, frame->zoom, frame->width, frame->height,
                           frame->dt);
  // The smoothing lags a fast fall or a teleport; the own character stays in view all the same.
  if (own && has_target)
    kestu_view_camera_keep(&view->camera, tx, ty - lift, kOwnReach, frame->zoom, frame->width, frame->height);
  // Called again without a target only to build the camera from the position
  // kestu_view_camera_keep may have moved; no easing happens in this call.
  const kestu_camera camera = kestu_view_camera_update(&view->camera, false, 0.0f, 0.0f, desc, frame->zoom,
                                                       frame->width, frame->height, frame->dt);
  view->drawn = camera;

  // Background and scenery.
  renderer->set_blend(kestu_blend::blend);
  renderer->set_color({18.0f / 255.0f, 18.0f / 255.0f, 28.0f / 255.0f, 1.0f});
  renderer->clear();
  // One query over the visible area serves every body of several shapes and,
  // without a description, the statics.
  const float visible = std::max(frame->zoom, frame->width / camera.scale_x) / 2.0f + kShapeMargin;
  kestu_view_shapes_update(&view->shapes, room, view->camera.x, view->camera.y, visible);
  if (desc) {
    kestu_draw_desc(renderer, &camera, desc, false, frame->door);
  } else {
    // Without a description, draws a ground line along y = 0 from -100 m to 100 m, plus the static
    // shapes (entity 0) from the query.
    const kpVec2 a = kestu_camera_point(&camera, -100.0f, 0.0f);
    const kpVec2 b = kestu_camera_point(&camera, 100.0f, 0.0f);
    renderer->set_color(kGroundLine);
    renderer->line(a.x, a.y, b.x, b.y);
    for (int i = 0; i < view->shapes.count; ++i)
      if (view->shapes.shapes[i].entity == 0) kestu_draw_static_shape(renderer, &camera, &view->shapes.shapes[i]);
  }

  // Entities in list order.
  const float scale = kestu_label_scale(frame->height);
  // Reset here so launch_ghost and the aim only use an own position set in this frame.
  view->own_drawn = false;
  for (int i = 0; i < view->entity_count; ++i) {
    const kestu_entity_info* e = &view->entities[i];
    kestu_entity_info drawn = *e;
    float x, y, c, s;
    smootherPose(&view->history, e, frame->now_ns, &x, &y, &c, &s);
    // With prediction, poses[0] is the own character (including its facing and grounded flag), and
    // the rest are matched by id from index 1; a match replaces the smoothed pose.
    if (frame->pose_count > 0) {
      const kestu_predict_pose* p = nullptr;
      if (e == own) {
        p = &frame->poses[0];
        drawn.facing = p->facing;
        drawn.grounded = p->grounded;
      } else {
        for (int k = 1; k < frame->pose_count && !p; ++k)
          if (frame->poses[k].id == e->id) p = &frame->poses[k];
      }
      if (p) {
        x = p->x;
        y = p->y;
        c = p->cosine;
        s = p->sine;
      }
    }
    if (e == own) {
      view->own_drawn = true;
      view->own_x = x;
      view->own_y = y;
    }
    const entity_colours colours = colours_of(e, room, desc, frame->own_player, own != nullptr);
    // Own darts are drawn at their ghost's position or at their projected position.
    if (e->kind == KESTU_ENTITY_DART && e->tag == frame->own_player)
      place_own_dart(view, room, e, frame->now_ns, &drawn, &x, &y);
    if (!draw_shapes(renderer, &camera, &view->shapes, e, x, y, c, s, colours.fill, colours.outline))
      kestu_draw_entity(renderer, &camera, &drawn, x, y, c, s, colours.fill, colours.outline);
    if (colours.oneway)
      kestu_draw_oneway(renderer, &camera, x, y, colours.mech->half.x, colours.mech->half.y, c, s, colours.oneway);
    draw_item_label(renderer, &camera, e, x, y, scale);
    draw_guard(renderer, &camera, &drawn, x, y);
    if (frame->labels) frame->labels(renderer, &camera, frame, e, x, y, scale);
  }

  // Ghost darts: free the bound ones whose dart is gone, launch, draw the free ones.
  for (kestu_ghost& g : view->ghosts) {
    if (g.active && g.bound && !g.seen) g = {};
    // place_own_dart sets seen during the entity loop, so it is cleared here to ready the check
    // for the next frame.
    g.seen = 0;
  }
  if (room) launch_ghost(view, room, frame, own_entity);
  draw_free_ghosts(view, renderer, &camera, room, own_entity, frame->now_ns);

  if (own && view->own_drawn && frame->aim && frame->aim->aiming)
    kestu_draw_aim(renderer, &camera, view->own_x, view->own_y, frame->aim->aim_x, frame->aim->aim_y);
  if (room) kestu_draw_impacts(renderer, &camera, room, static_cast<double>(kestu_room_tick(room)));
  return camera;
}
