// The world view: the room the client holds drawn each frame under a camera
// that follows the own character. Entities the prediction holds are drawn at
// their predicted poses, every other entity between the last two room ticks
// seen, and the own darts ahead of the room from ghost darts launched the
// moment the player fires. All buffers are part of the view, so a frame
// allocates nothing.
#pragma once

#include <cstdint>

#include "client/prediction/predict.h"
#include "draw/camera.h"
#include "draw/sdl/renderer.h"
#include "game/room/room.h"

struct kestu_netclient;

// ---- Pose history ----
struct kestu_smoother_pose {
  uint32_t id;
  float x, y;
  float cosine, sine;
};

struct smoother {
  kestu_smoother_pose previous[KESTU_ROOM_SLOTS];
  kestu_smoother_pose current[KESTU_ROOM_SLOTS];
  uint64_t tick;     // last room tick seen
  uint64_t seen_ns;  // when it was seen
  float interval;    // seconds between the two halves
};

void smoother_clear(smoother* history);
// Records the entities when the room's tick differs from the last one seen.
// Entities whose slot lies beyond the history are skipped.
void smoother_update(smoother* history, uint64_t tick, const kestu_entity_info* entities, int count, uint64_t now_ns);
// The entity's pose blended between the two halves; its own pose when either
// half holds another entity at its slot or it moved more than 5 m (a teleport).
void smootherPose(const smoother* history, const kestu_entity_info* entity, uint64_t now_ns, float* x, float* y,
                  float* cosine, float* sine);

// ---- Camera ----
struct kestu_view_camera {
  float x = 0.0f, y = 5.0f;  // centre, metres
  bool placed = false;
};

// Moves the camera toward the target (or places it there the first time) and
// returns the drawing camera for an output of width by height pixels.
// has_target false keeps the centre; desc (or null) bounds the target.
kestu_camera kestu_view_camera_update(kestu_view_camera* camera, bool has_target, float target_x, float target_y,
                                      const kestu_roomdesc* desc, float zoom, float width, float height, float dt);

// Moves the centre the least so that the point (x, y) and reach metres
// around it lie in the view.
void kestu_view_camera_keep(kestu_view_camera* camera, float x, float y, float reach, float zoom, float width,
                            float height);
// How far above the own character the camera looks: 3 m, or a quarter of the
// visible height when that is less, so the character stays in view at every zoom.
float kestu_view_camera_lift(float zoom);

// ---- Ghost darts ----
inline constexpr int KESTU_GHOSTS = 8;

struct kestu_ghost {
  uint8_t active;
  uint8_t seen;        // bound and drawn this frame
  uint32_t bound;      // dart entity id, 0 while unbound
  uint64_t launch_ns;  // 0 once dropped
  float x0, y0;
  float vx, vy;
  float ahead;  // ticks the bound dart is drawn ahead of the room
};

// ---- Shapes in view ----
// Every shape near the visible area, statics included: room for all of a
// scene room's bodies and walls with a body of several shapes among them.
inline constexpr int KESTU_VIEW_SHAPES = 2 * KESTU_ROOM_SLOTS;

struct kestu_view_shapes {
  kestu_nearby_shape shapes[KESTU_VIEW_SHAPES];
  int count;
  // Per entity slot the first of its shapes and from each the next, -1 ending;
  // a slot holding another entity than the shape's is never linked.
  int first[KESTU_ROOM_SLOTS];
  int next[KESTU_VIEW_SHAPES];
};

// Asks the room for the shapes over the square of half size around (x, y)
// and links them to their entities' slots.
void kestu_view_shapes_update(kestu_view_shapes* shapes, const kestu_room* room, float x, float y, float half_size);

// ---- The view ----
struct kestu_world_view {
  kestu_entity_info entities[KESTU_ROOM_SLOTS];
  int entity_count;
  kestu_view_shapes shapes;
  smoother history;
  kestu_view_camera camera;
  kestu_camera drawn;  // the camera of the last frame
  kestu_ghost ghosts[KESTU_GHOSTS];
  // Where the own character was drawn in the last frame.
  bool own_drawn;
  float own_x, own_y;
};

struct kestu_view_frame;
// Draws what goes over one player besides its body.
using kestu_label_drawer = void (*)(kestu_renderer* renderer, const kestu_camera* camera, const kestu_view_frame* frame,
                                    const kestu_entity_info* player, float x, float y, float scale);

// What one frame draws.
struct kestu_view_frame {
  const kestu_room* room;  // null: nothing but the background
  uint32_t own_player;
  const kestu_predict_pose* poses;  // the own character first
  int pose_count;
  uint64_t now_ns;
  float dt;
  float zoom;  // visible height, metres
  float width, height;
  const kestu_character* aim;  // the own aim state
  bool fired;                  // a shot was fired this frame
  int door;                    // the door the own character stands in, or -1
  const kestu_netclient* net;  // online, else null
  const char* own_name;        // the own tag, or null
  kestu_label_drawer labels;   // null: no labels over players
};

// Null when it cannot be allocated.
kestu_world_view* kestu_world_view_create();
void kestu_world_view_destroy(kestu_world_view* view);
// Forgets the pose history, the ghost darts and the camera's placement (a
// session ended); the camera's centre stays.
void kestu_world_view_reset(kestu_world_view* view);

// Clears the output and draws the room, its entities, the ghost darts, the
// aim and the impacts. Returns the camera used.
kestu_camera kestu_world_view_draw(kestu_world_view* view, kestu_renderer* renderer, const kestu_view_frame* frame);

// Online: a health bar over another player and a name tag over every
// player (client/view/player_labels.cpp).
void kestu_view_player_labels(kestu_renderer* renderer, const kestu_camera* camera, const kestu_view_frame* frame,
                              const kestu_entity_info* info, float x, float y, float scale);

// Text scale of labels over the world: 1, or H / 500 from 1,000 pixels up.
float kestu_label_scale(float height);
// A player's fill of the eight: (id x 0x9E3779B1 mod 2^32) >> 29.
int kestu_player_fill_index(uint32_t player);
