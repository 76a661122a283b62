// The client's frame loop: everything the program holds between frames and
// one pass of the loop. A frame reads the events, samples the player's input,
// feeds the net client (online) or steps the local room (offline), brings the
// prediction up to date, draws, and waits for the frame cap; it also ends a
// session (logout or failure) and returns to the login screen.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "client/input/input.h"
#include "client/loop/session_console.h"
#include "client/startup/options.h"
#include "client/ui/gameui.h"
#include "client/ui/login_screen.h"
#include "client/ui/overlay.h"
#include "draw/sdl/renderer.h"
#include "game/aim/aim_keys.h"
#include "game/character/character.h"
#include "net/netclient.h"
#include "shell/key_latch.h"
#include "shell/keyboard_map.h"
#include "shell/use_hold.h"

struct kestu_room;
struct kestu_predict;
struct kestu_world_view;
struct kestu_gamepad;

inline constexpr uint64_t KESTU_FRAME_NS = 16666667;  // the frame cap: 60 frames a second
inline constexpr int KESTU_LOCAL_TICKS_PER_FRAME = 8;
inline constexpr int KESTU_NET_TICKS_PER_UPDATE = 10;
inline constexpr int KESTU_PENDING_INPUTS = 24;
inline constexpr int KESTU_POSES = 160;
inline constexpr int KESTU_END_MESSAGE_BYTES = 160;

// What the window shows, which its title follows.
enum kestu_title_screen : int32_t {
  KESTU_TITLE_NONE = 0,  // nothing shown yet
  KESTU_TITLE_LOCAL,     // the local room
  KESTU_TITLE_SESSION,   // a session, waiting or in its room
  KESTU_TITLE_LOGIN,     // the login screen
  KESTU_TITLE_FAILED,    // the login screen after a session failed
};

struct kestu_client_app {
  kestu_client_options options;
  int status = 0;  // the exit status once the loop has ended
  // The program, whose frames nobody else drives: a window nobody sees would
  // run until killed, so without a display only a --shot run starts. Tests
  // that drive the frames themselves leave it false.
  bool program = false;

  // ---- SDL ----
  SDL_Window* window = nullptr;
  SDL_Renderer* sdl = nullptr;
  kestu_renderer* renderer = nullptr;  // owned: SDL's, or a test's recording one

  // ---- What is played: a local room, a session, or the login screen ----
  kestu_room* local = nullptr;
  kestu_netclient* net = nullptr;
  kestu_login_screen login = {};
  kestu_predict* predict = nullptr;
  kestu_world_view* view = nullptr;

  // ---- Devices and the player's input ----
  kestu_touch touch = {};
  kestu_input_memory memory = {};
  kestu_gamepad* pad = nullptr;
  kestu_aim_keys aim_keys = {};
  kestu_character aim = {};              // the own aim and character state
  uint64_t last_shot_ns = 0;             // 0 before the first shot
  bool fired = false;                    // a shot was fired this frame
  kestu_input input = {};                // this frame's
  kestu_key_latch latch = {};            // presses seen as events, until a tick takes them
  uint8_t keys[SDL_NUM_SCANCODES] = {};  // the keyboard as this frame samples it
  int64_t input_tick = 0;                // online: the newest tick an input was queued for
  kestu_use_hold use_hold = {};
  uint64_t transfers_seen = 0;  // the session's transfer count as the last frame saw it (0 offline)

  // ---- Loop ----
  bool running = false;
  uint64_t frame_ns = 0;       // this frame's start
  uint64_t prev_frame_ns = 0;  // 0 before the first frame
  float dt = 0.0f;
  gameui_state ui = {};
  bool next_room = false, box = false, toggle_prediction = false;
  bool paused = false, overlay = false, prediction = true;

  // ---- Session bookkeeping ----
  uint32_t prev_state = 0;
  uint64_t running_since_ns = 0;  // 0 while not running
  uint64_t state_since_ns = 0;    // when the session's present state began; 0 without a session
  bool session_failed = false;    // the login screen came after a failure, not a logout
  bool login_written = false;
  bool end_pending = false;
  char end_message[KESTU_END_MESSAGE_BYTES] = {};
  bool logout = false;
  kestu_netclient_stats stats = {};
  kestu_session_watch watch = {};  // what the console has said of the session

  // ---- Offline ----
  uint64_t local_start_ns = 0;
  bool joined = false;

  // ---- Frame cap and rates ----
  uint64_t deadline_ns = 0;
  int frames = 0;
  uint64_t rate_since_ns = 0;
  float fps = 0.0f, ms_per_frame = 0.0f;
  uint64_t title_ns = 0;
  kestu_title_screen title_screen = KESTU_TITLE_NONE;  // the screen the title last showed
  kestu_overlay_rates rates = {};

  // ---- Shots ----
  bool shot_taken = false;
};

// Runs one frame; false once the loop has ended (the status is then set).
bool kestu_client_frame(kestu_client_app* app);

// Handles one event as the loop does.
void kestu_client_event(kestu_client_app* app, const SDL_Event* event);

// Ends the session now: BYE for a logout (a cancel before a room is one),
// the net client destroyed and the login screen shown with the message.
void kestu_client_end_session(kestu_client_app* app);

// "kestu_client: cannot save shot PATH: REASON" on standard error, as the
// editor's shot says it.
void kestu_client_say_unsaved_shot(const char* path, const char* reason);
