// What the client writes over the world: the action the use key would take
// here and its prompt, the game's floating event texts, the status line, the
// connection curtain, the F1 network overlay and the window title. All text
// is the 8x8 debug font under a render scale (client/ui/text.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/prediction/predict.h"
#include "draw/camera.h"
#include "draw/sdl/renderer.h"

struct kestu_room;
struct kestu_netclient;
struct kestu_netclient_stats;

// ---- Action target ----
enum kestu_target_kind : int32_t {
  KESTU_TARGET_NONE = 0,
  KESTU_TARGET_DOOR,
  KESTU_TARGET_BUTTON,
  KESTU_TARGET_LEVER,
  KESTU_TARGET_CARRY,
  KESTU_TARGET_ROPE,
  KESTU_TARGET_BOX,
};

struct kestu_action_target {
  int32_t kind;         // kestu_target_kind
  int32_t door;         // the door stood in, else -1
  const char* word;     // the touch button's label, or null
  const char* control;  // "minor action", "X" or "E"
  const char* to;       // a door's destination room
};

// From the own character's room position; no target without a description
// or without the own character.
kestu_action_target kestu_action_target_of(const kestu_room* room, uint32_t player, bool touch_mode, bool gamepad);

// ---- Drawing ----
// Byte counters sampled once a second for the overlay's rates.
struct kestu_overlay_rates {
  uint64_t at_ns;  // 0 before the first sample
  uint64_t bytes_in, bytes_out;
  float in_kbit, out_kbit;
};

struct kestu_overlay_frame {
  const kestu_room* room;  // null without one
  bool online;
  const kestu_netclient* net;          // for the event texts; may be null
  const kestu_netclient_stats* stats;  // all zero offline
  const kestu_predict_stats* prediction;
  bool prediction_on;
  const kestu_camera* camera;
  const kestu_action_target* target;
  uint32_t own_player;
  const char* own_name;  // once the statistics carry a character, else null
  const char* scene;
  int32_t scene_count;
  bool paused;
  bool show_network;  // F1
  uint64_t now_ns;
  uint64_t running_since_ns;  // 0 while not running
  uint64_t state_since_ns;    // when the session's state began, as the loop saw it; 0 offline
  float fps, ms_per_frame;
  float width, height;
};

// The prompt, event texts, status line and curtain, in that order. The
// network overlay (kestu_draw_network) is drawn apart, after the game
// interface, so nothing covers it.
void kestu_overlay_draw(kestu_renderer* renderer, const kestu_overlay_frame* frame);

// Parts, for tests.
void kestu_draw_prompt(kestu_renderer* renderer, const kestu_action_target* target, float width, float height);
void kestu_draw_status_line(kestu_renderer* renderer, const kestu_overlay_frame* frame);
void kestu_draw_curtain(kestu_renderer* renderer, const kestu_overlay_frame* frame);
// Samples the rates every frame; with F1 and online, the lines in a box
// sized to them, broken to fit the window.
void kestu_draw_network(kestu_renderer* renderer, const kestu_overlay_frame* frame, kestu_overlay_rates* rates);
void kestu_draw_events(kestu_renderer* renderer, const kestu_overlay_frame* frame);

// How one game event shows at an age in seconds: false when it does not
// (too old, not yet, an unknown kind, or another player's level or
// experience). The colour's alpha fades from 0.8 s to 1.2 s.
struct kestu_event_look {
  char text[32];
  float scale;
  kestu_color color;
  float lift;  // metres above the event, before it rises
};
bool kestu_event_look_of(uint8_t kind, uint32_t amount, bool own, float age, kestu_event_look* out);

// ---- Waiting for the server ----
// Whole seconds a session has waited in its state for the server, or -1:
// connecting and logging in wait to be let on, resuming to be heard again.
int64_t kestu_session_wait_s(const kestu_netclient_stats* stats, uint64_t now_ns, uint64_t state_since_ns);
// What the wait is for, with its seconds: "waiting for the server's answer:
// 4 s", or the server's own word while it keeps a character out.
void kestu_session_wait_text(char* out, size_t size, const kestu_netclient_stats* stats, int64_t seconds);

// ---- Window title ----
// Each screen sets its own: the game (online with or without a room, or the
// local room), and the login screen, which after a failed session says so.
inline constexpr size_t KESTU_TITLE_BYTES = 256;
// In a room the player is named by its number there (its place from 1, "-"
// before it has one), not by the server's id. wait_s: kestu_session_wait_s
// of the session, -1 for none; it follows the state's name.
void kestu_window_title(char* out, size_t size, const kestu_room* room, bool online, const kestu_netclient_stats* stats,
                        const char* scene, int32_t scene_count, bool paused, int64_t wait_s);
// "kestu VERSION  login  HOST:PORT", or "connection failed" in place of "login"
// when the screen came after a session that failed.
void kestu_login_title(char* out, size_t size, const char* server_text, bool failed);
// "connecting", "syncing", "running", "reconnecting", "failed", "logging in"; "?" otherwise.
const char* kestu_state_name(uint32_t state);
