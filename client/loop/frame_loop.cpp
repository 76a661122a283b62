/*
 * Runs one client frame and takes the client's SDL events. kestu_client_frame reads the clock and
 * drains events into kestu_client_event, then ends a session that logged out or failed. It either
 * serves the login screen and returns early, or samples input, updates the net client and
 * prediction, steps the local room, draws, takes a shot when due, presents under a frame cap and
 * clears one-frame requests. next_room, box and toggle_prediction are one-frame flags set by
 * events or input and cleared in end_frame, while the latch, input memory and timestamps last
 * across frames. A failed session ends in two steps: update_online sets end_pending, and the next
 * frame's kestu_client_end_session tears it down and reopens login.
 */
#include "client/loop/frame_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/prediction/predict.h"
#include "client/servers/login_file.h"
#include "client/startup/session.h"
#include "client/view/world_view.h"
#include "shell/clock.h"
#include "shell/devices.h"
#include "shell/window.h"
#include "game/kestu_game.h"
#include "net/keys.h"
#include "net/packet.h"

namespace {

// A long gap between frames counts as 0.1 s of dt, so aiming and the view never get one huge step.
constexpr float kMaxDt = 0.1f;
constexpr uint64_t kShotAfterRunningNs = 1500000000;
constexpr uint64_t kShotAfterLoginNs = 1000000000;
// An offline shot run saves once the local room reaches this tick.
constexpr uint64_t kShotTick = 300;
constexpr uint64_t kRateNs = 500000000;
constexpr uint64_t kTitleNs = 500000000;
// The attack pause is in 60 Hz ticks; multiplying before dividing keeps the nanoseconds exact, so
// 30 ticks give 500000000 ns.
constexpr uint64_t kShotPauseNs = static_cast<uint64_t>(kestu_rule_attack_pause()) * 1000000000ull / 60ull;

int64_t now_ms(uint64_t ns) { return static_cast<int64_t>(ns / 1000000); }
uint64_t now_us(uint64_t ns) { return ns / 1000; }

// A null text becomes empty; snprintf truncates to size and terminates the result.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

bool ui_open(const kestu_client_app* app) { return app->ui.panel || app->ui.menu; }

// Online this is the net client's room, which is null while no room is entered; offline it is the
// local room.
kestu_room* room_in_use(kestu_client_app* app) { return app->net ? kestu_netclient_room(app->net) : app->local; }

// Offline the own player is always 1, matching the JOIN event in step_local and the player in
// kestu_input_read.
uint32_t own_player(const kestu_client_app* app) { return app->net ? app->stats.player : 1; }

void output_size(const kestu_client_app* app, float* width, float* height) {
  int w = 0, h = 0;
  kestu_sdl_output_size(app->sdl, &w, &h);
  *width = static_cast<float>(w);
  *height = static_cast<float>(h);
}

void close_pad(kestu_client_app* app) {
  kestu_sdl_gamepad_close(app->pad);
  // Cleared so that the next controller-added event can open a pad.
  app->pad = nullptr;
}

// The character's status as the interface shows and takes clicks on it: in a
// room only, so that the bars of a room the session lost stay off the wait
// for the next (the net client keeps the last STATUS until a WELCOME).
bool shown_status(kestu_client_app* app, kestu_game_status* status) {
  // Null when no room is entered, so the bars and panel clicks of a lost room disappear until the
  // next one.
  return app->net && kestu_netclient_room(app->net) && kestu_netclient_game_status(app->net, status);
}

void drop_session(kestu_client_app* app) {
  kestu_netclient_bye(app->net);
  kestu_netclient_destroy(app->net);
  // Cleared so every later check sees an offline app.
  app->net = nullptr;
}

// ---- Events ----

void game_key(kestu_client_app* app, SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      // Escape quits offline and in shot runs; in a session it steps back through gameui_back
      // instead.
      if (!app->net || app->options.shot)
        app->running = false;
      else
        gameui_back(&app->ui);
      break;
    case SDLK_p:
      app->paused = !app->paused;
      break;
    case SDLK_b:
      // Turns into KESTU_BUTTON_SPAWN in sample_input and is cleared in end_frame, so one press
      // spawns for one frame.
      app->box = true;
      break;
    case SDLK_F1:
      app->overlay = !app->overlay;
      break;
    case SDLK_F2:
      app->prediction = !app->prediction;
      break;
    case SDLK_t:
      // Offline the request stays false.
      app->next_room = app->net != nullptr;
      break;
    case SDLK_c:
    case SDLK_i:
      // waiting is set by draw_frame while the session has no room.
      if (app->ui.waiting) break;  // no character before a room
      app->ui.panel = !app->ui.panel;
      // Toggling the panel always closes the menu.
      app->ui.menu = 0;
      break;
    default:
      break;
  }
}

void finger_event(kestu_client_app* app, const SDL_Event* event) {
  // While the panel or menu is open, finger events leave the touch state untouched.
  if (ui_open(app)) return;
  kestu_finger_event kind = KESTU_FINGER_MOTION;
  if (event->type == SDL_FINGERDOWN) kind = KESTU_FINGER_DOWN;
  if (event->type == SDL_FINGERUP) kind = KESTU_FINGER_UP;
  int w = 0, h = 0;
  // The window size gives the pixel aspect for SDL's 0-to-1 finger coordinates.
  kestu_sdl_window_size(app->window, &w, &h);
  if (kestu_touch_event(&app->touch, kind, static_cast<uint64_t>(event->tfinger.fingerId), event->tfinger.x,
                        event->tfinger.y, static_cast<float>(w), static_cast<float>(h)))
    app->toggle_prediction = true;
}

void click(kestu_client_app* app, const SDL_Event* event) {
  SDL_Event converted = *event;
  float x = static_cast<float>(converted.button.x), y = static_cast<float>(converted.button.y);
  float width, height;
  output_size(app, &width, &height);
  if (app->login.shown) {
    // The login screen takes every click; text input turns on when kestu_login_click reports true.
    if (kestu_login_click(&app->login, x, y, width, height)) kestu_sdl_text_input(true);
    return;
  }
  if (!app->net) return;
  kestu_game_status status;
  const bool known = shown_status(app, &status);
  // Status is passed only inside a room. A click the interface takes releases every finger, and a
  // logout request moves from the interface to the app, so the next frame ends the session.
  if (gameui_click(&app->ui, x, y, width, height, known ? &status : nullptr, app->net)) {
    kestu_touch_forget(&app->touch);
    if (app->ui.logout) {
      app->logout = true;
      app->ui.logout = 0;
    }
  }
}

// ---- Session end ----

void open_login(kestu_client_app* app, const char* message) {
  kestu_login_open(&app->login, nullptr, message, kestu_sdl_ticks_ns());
  // Text input is on, so SDL_TEXTINPUT events reach kestu_login_text.
  kestu_sdl_text_input(true);
}

// ---- Login frame ----

// True when a session was opened.
bool login_frame(kestu_client_app* app) {
  kestu_login_screen* login = &app->login;
  if (login->chosen == KESTU_LOGIN_QUIT) {
    app->running = false;
    return false;
  }
  // With no choice made nothing happens, and the login screen is drawn again.
  if (login->chosen != KESTU_LOGIN_LOG_IN && login->chosen != KESTU_LOGIN_CREATE) return false;
  if (!kestu_name_valid(login->name)) {
    // The choice is cleared so an invalid name is not retried every frame.
    kestu_login_set_message(login, kestu_login_result_text(4));
    login->chosen = KESTU_LOGIN_NONE;
    return false;
  }
  const kestu_client_options& o = app->options;
  // The impairment settings are passed only when emulation is on; a create choice makes a
  // character of the chosen vocation.
  app->net = openSession(o.host.c_str(), o.port, o.room, o.device.c_str(), o.emulate ? &o.impairment : nullptr,
                         login->name, login->chosen == KESTU_LOGIN_CREATE, login->vocation, now_ms(app->frame_ns));
  login->shown = 0;
  app->session_failed = false;
  login->chosen = KESTU_LOGIN_NONE;
  app->logout = false;
  // The interface restarts from the options' panel and menu settings.
  app->ui = {static_cast<uint8_t>(o.panel), static_cast<uint8_t>(o.menu), 0, 1};
  app->watch = {};
  kestu_login_set_message(login, nullptr);
  // Text input goes off for play.
  kestu_sdl_text_input(false);
  return true;
}

// ---- Shots ----

void take_shot(kestu_client_app* app) {
  // An empty string means the shot was saved; otherwise it holds the reason.
  const std::string unsaved = kestu_sdl_save_shot(app->sdl, app->options.shot_path.c_str());
  const bool saved = unsaved.empty();
  if (saved) {
    std::printf("saved %s\n", app->options.shot_path.c_str());
    std::fflush(stdout);
  } else {
    kestu_client_say_unsaved_shot(app->options.shot_path.c_str(), unsaved.c_str());
  }
  // Any shot ends the run, with status 0 when saved and 1 when not.
  app->shot_taken = true;
  app->status = saved ? 0 : 1;
  app->running = false;
}

// ---- Pacing ----

// Each screen sets its own title: at once when the screen changes, then
// every 0.5 s while it stays.
void refresh_title(kestu_client_app* app) {
  kestu_title_screen screen = app->net ? KESTU_TITLE_SESSION : KESTU_TITLE_LOCAL;
  // The login or failure screen wins over the session and local titles.
  if (app->login.shown) screen = app->session_failed ? KESTU_TITLE_FAILED : KESTU_TITLE_LOGIN;
  // The same screen is rewritten at most twice a second, which keeps counters such as the session
  // wait current.
  if (screen == app->title_screen && app->frame_ns - app->title_ns < kTitleNs) return;
  app->title_screen = screen;
  app->title_ns = app->frame_ns;
  char title[KESTU_TITLE_BYTES];
  if (app->login.shown) {
    kestu_login_title(title, sizeof title, app->options.server_text.c_str(), app->session_failed);
  } else {
    // Only online is a wait shown; offline it is -1.
    const int64_t wait_s = kestu_session_wait_s(&app->stats, app->frame_ns, app->state_since_ns);
    kestu_window_title(title, sizeof title, room_in_use(app), app->net != nullptr, &app->stats,
                       app->options.scene.c_str(), app->options.count, app->paused, app->net ? wait_s : -1);
  }
  kestu_sdl_window_title(app->window, title);
}

void cap_and_measure(kestu_client_app* app) {
  // Presents first, then sleeps until the deadline, so the frame cap covers the whole frame.
  kestu_sdl_present(app->sdl);
  uint64_t now = kestu_sdl_ticks_ns();
  // The first call starts the schedule at once, without sleeping.
  if (app->deadline_ns == 0) app->deadline_ns = now;
  if (now < app->deadline_ns) {
    kestu_sdl_delay_precise(app->deadline_ns - now);
    now = kestu_sdl_ticks_ns();
  }
  // Never behind now: a frame due at 100 ms that ends at 130 ms moves the next deadline to 130,
  // not 116.7, so slow frames are not run unslept to catch up.
  app->deadline_ns = std::max(app->deadline_ns + KESTU_FRAME_NS, now);

  ++app->frames;
  // Rates come from windows of at least 0.5 s; for example, 31 frames in 0.52 s give about 59.6
  // fps and 16.8 ms.
  if (app->rate_since_ns == 0) app->rate_since_ns = app->frame_ns;
  const uint64_t since = app->frame_ns - app->rate_since_ns;
  if (since >= kRateNs) {
    const float seconds = static_cast<float>(since) / 1e9f;
    app->fps = static_cast<float>(app->frames) / seconds;
    app->ms_per_frame = seconds * 1000.0f / static_cast<float>(app->frames);
    app->frames = 0;
    app->rate_since_ns = app->frame_ns;
  }
  refresh_title(app);
}

// ---- Offline stepping ----

// False after a failed step.
bool step_local(kestu_client_app* app) {
  // While paused, ticks and the latch are untouched. The target keeps growing with time, so after
  // unpausing the room catches up by at most KESTU_LOCAL_TICKS_PER_FRAME ticks a frame.
  if (app->paused) return true;
  // 60 ticks a second since the local start, so 2.5 s gives tick 150.
  const uint64_t target = (app->frame_ns - app->local_start_ns) * 60 / 1000000000ull;
  kestu_record record;
  int n = 0;
  for (; n < KESTU_LOCAL_TICKS_PER_FRAME && kestu_room_tick(app->local) < target; ++n) {
    std::memset(&record, 0, sizeof record);
    record.tick = kestu_room_tick(app->local);
    // Only the first stepped record carries player 1's JOIN.
    if (!app->joined) {
      record.event_count = 1;
      record.events[0].kind = KESTU_EVENT_JOIN;
      record.events[0].value[0] = 1;
      app->joined = true;
    }
    record.input_count = 1;
    // Every tick of one catch-up batch repeats this frame's input.
    record.inputs[0] = app->input;
    if (kestu_room_step(app->local, &record) != 0) {
      std::fprintf(stderr, "step failed\n");
      return false;
    }
  }
  // The latch is spent only when a tick used the input, so a press on a frame with no tick waits
  // for the next.
  if (n > 0) kestu_key_latch_spend(&app->latch);
  return true;
}

// The net client queues the present input for every tick it reaches; once it
// has queued one past the last seen, the latched presses went out with it.
void spend_sent_presses(kestu_client_app* app) {
  // The newest tick the net client has queued an input for.
  const int64_t newest = static_cast<int64_t>(app->stats.tick) + app->stats.input_lead;
  // Presses are spent when not running, so they cannot pile up, or when a new tick was queued and
  // carried them.
  if (app->stats.state != KESTU_NET_RUNNING || newest != app->input_tick) kestu_key_latch_spend(&app->latch);
  app->input_tick = newest;
}

// ---- Online update: false when the frame ends at once ----

bool update_online(kestu_client_app* app) {
  if (app->next_room) {
    kestu_netclient_stats_get(&app->stats, app->net);
    // Room indices wrap: with 3 rooms, index 3 goes to 1 and index 1 goes to 2; with one room
    // nothing is asked.
    if (app->stats.room_count > 1)
      kestu_netclient_request_transfer(app->net, app->stats.room_index % app->stats.room_count + 1);
  }
  // Set before the update, so the ticks it reaches carry this frame's input.
  kestu_netclient_set_input(app->net, app->input.buttons, app->input.stick_x, app->input.stick_y);
  kestu_netclient_update(app->net, now_ms(app->frame_ns), KESTU_NET_TICKS_PER_UPDATE);
  kestu_room* room = kestu_netclient_room(app->net);
  // Read after the update, so state and tick reflect this frame.
  kestu_netclient_stats_get(&app->stats, app->net);
  // How long the session has waited in this state, for the curtain and the title.
  if (app->state_since_ns == 0 || app->stats.state != app->prev_state) app->state_since_ns = app->frame_ns;
  char news[128];
  if (kestu_session_news(&app->watch, &app->stats, app->frame_ns, news, sizeof news)) {
    std::printf("%s\n", news);
    std::fflush(stdout);  // a log file shows the wait as it happens
  }
  if (kestu_session_room_news(&app->watch, &app->stats, app->options.room, news, sizeof news)) {
    std::printf("%s\n", news);
    std::fflush(stdout);
  }

  if (app->stats.state == KESTU_NET_FAILED) {
    // A host that does not resolve is named, as the user typed it.
    std::string named;
    // Only the resolve text is replaced, and the replacement uses the host as the options hold it.
    if (app->stats.message && std::strcmp(app->stats.message, KESTU_NET_TEXT_RESOLVE) == 0)
      named = "cannot resolve " + app->options.host;
    const char* message = named.empty() ? app->stats.message : named.c_str();
    std::fprintf(stderr, "connection failed: %s\n", message ? message : "?");
    const bool development_key = kestu_server_key_is_development(app->options.host.c_str(), app->options.port);
    const char* hint = kestu_session_failure_hint(app->stats, development_key);
    if (hint) std::fprintf(stderr, "%s\n", hint);
    // A shot run stops at once with status 1, and the session is closed here.
    if (app->options.shot) {
      close_pad(app);
      drop_session(app);
      app->status = 1;
      app->running = false;
      return false;
    }
    // The failure screen says what the terminal says, the hint on a line of its own.
    std::snprintf(app->end_message, sizeof app->end_message, "%s%s%s", message ? message : "connection failed",
                  hint ? "\n" : "", hint ? hint : "");
    // The early return skips end_frame, so the one-frame requests are cleared here; the next frame
    // shows end_message on the login screen.
    app->end_pending = true;
    app->next_room = false;
    app->box = false;
    return false;
  }
  if (app->stats.state == KESTU_NET_RUNNING) {
    // Written once per session after a character id arrives; the flag is set even when no folder
    // was found, so the write is not retried.
    if (!app->login_written && app->stats.character_id) {
      char folder[600];
      if (kestu_sdl_pref_path("kestu", "kestu", folder, sizeof folder))
        kestu_login_file_write(folder, app->stats.character_name);
      app->login_written = true;
    }
    // Marks entry into the running state, which shot_due and the overlay measure from.
    if (app->prev_state != KESTU_NET_RUNNING) app->running_since_ns = app->frame_ns;
  }
  spend_sent_presses(app);
  kestu_input pending[KESTU_PENDING_INPUTS];
  const int count = kestu_netclient_pending_inputs(app->net, pending, KESTU_PENDING_INPUTS);
  // With prediction off the predictor is reset, so turning it back on starts fresh.
  if (app->prediction)
    kestu_predict_update(app->predict, room, app->stats.player, pending, count, now_us(app->frame_ns));
  else
    kestu_predict_reset(app->predict);
  // Saved last, so every check above compares with the previous frame's state.
  app->prev_state = app->stats.state;
  return true;
}

// ---- Input and shooting ----

void sample_input(kestu_client_app* app) {
  // Fills app->keys from the live keyboard merged with the presses latched from key-down events.
  kestu_key_latch_merge(&app->latch, kestu_sdl_keyboard(), app->keys);
  // The memory carries the right shoulder from frame to frame for its edge.
  const kestu_input_sample sample = kestu_input_read(app->keys, app->pad, &app->touch, ui_open(app), &app->memory);
  app->input = sample.input;
  // A transfer went through a door; a session ended starts again from 0.
  if (app->stats.transfers > app->transfers_seen) kestu_use_hold_door(&app->use_hold);
  app->transfers_seen = app->stats.transfers;
  kestu_use_hold_apply(&app->use_hold, &app->input);
  // The shoulder asks for the next room only in a session.
  if (sample.next_room && app->net) app->next_room = true;

  kestu_room* room = room_in_use(app);
  const uint32_t player = own_player(app);
  int facing = 1;
  kestu_character own;
  // Facing stays 1 when there is no room or no own character.
  if (room && kestu_room_player_character(room, player, &own)) facing = own.facing;
  kestu_aim_keys_apply(&app->aim_keys, &app->input, facing, sample.analog, app->dt);

  kestu_body body;
  kestu_body_default(&body);
  if (room) kestu_room_player_body(room, player, &body, nullptr);
  app->fired = false;
  // Only a shooting body aims; any other mode clears the aim.
  if (body.mode == KESTU_ATTACK_SHOOT) {
    kestu_input copy = app->input;
    // Aims on a copy, so app->input is not changed; a shot fires at most once per kShotPauseNs.
    if (kestu_character_aim(&app->aim, &copy) &&
        (app->last_shot_ns == 0 || app->frame_ns - app->last_shot_ns >= kShotPauseNs)) {
      app->fired = true;
      app->last_shot_ns = app->frame_ns;
    }
  } else {
    app->aim.aiming = 0;
  }
  // A top-strip tap flips prediction once per frame, however many taps came.
  if (app->toggle_prediction) app->prediction = !app->prediction;
  // Added last, after the hold and aim steps have rewritten the input.
  if (app->box) app->input.buttons |= KESTU_BUTTON_SPAWN;
}

// ---- Drawing ----

void draw_frame(kestu_client_app* app, const kestu_predict_pose* poses, int pose_count, float width, float height) {
  kestu_room* room = room_in_use(app);
  const uint32_t player = own_player(app);
  // The action target depends on touch mode and on whether a pad is open.
  const kestu_action_target target = kestu_action_target_of(room, player, app->touch.mode, app->pad != nullptr);
  const char* own_name = app->net && app->stats.character_id ? app->stats.character_name : nullptr;

  kestu_view_frame view = {};
  view.room = room;
  view.own_player = player;
  view.poses = poses;
  view.pose_count = pose_count;
  view.now_ns = app->frame_ns;
  view.dt = app->dt;
  view.zoom = app->options.zoom;
  view.width = width;
  view.height = height;
  view.aim = &app->aim;
  view.fired = app->fired;
  view.door = target.door;
  view.net = app->net;
  view.own_name = own_name;
  view.labels = app->net ? kestu_view_player_labels : nullptr;
  // The camera returned here positions the overlay.
  const kestu_camera camera = kestu_world_view_draw(app->view, app->renderer, &view);

  kestu_predict_stats prediction;
  kestu_predict_stats_get(&prediction, app->predict);
  kestu_overlay_frame overlay = {};
  overlay.room = room;
  overlay.online = app->net != nullptr;
  overlay.net = app->net;
  overlay.stats = &app->stats;
  overlay.prediction = &prediction;
  overlay.prediction_on = app->prediction;
  overlay.camera = &camera;
  overlay.target = &target;
  overlay.own_player = player;
  overlay.own_name = own_name;
  overlay.scene = app->options.scene.c_str();
  overlay.scene_count = app->options.count;
  overlay.paused = app->paused;
  overlay.show_network = app->overlay;
  overlay.now_ns = app->frame_ns;
  overlay.running_since_ns = app->running_since_ns;
  overlay.state_since_ns = app->state_since_ns;
  overlay.fps = app->fps;
  overlay.ms_per_frame = app->ms_per_frame;
  overlay.width = width;
  overlay.height = height;
  kestu_overlay_draw(app->renderer, &overlay);

  // Touch controls are hidden while the panel or menu is open, just as finger events are ignored
  // then.
  if (app->touch.mode && !ui_open(app)) drawTouch(app->renderer, &app->touch, width, height, target.word);
  if (app->net) {
    // Clicks of the next frame are taken on what this one shows.
    app->ui.waiting = kestu_netclient_room(app->net) == nullptr ? 1 : 0;
    kestu_game_status status;
    // The HUD and panel appear only inside a room; the menu is drawn in a session even without
    // one.
    if (shown_status(app, &status)) {
      gameui_hud(app->renderer, width, height, &status);
      if (app->ui.panel) gameui_panel(app->renderer, width, height, &status);
    }
    gameui_menu(app->renderer, width, height, &app->ui);
  }
  // Last, so that the interface never covers the network overlay.
  kestu_draw_network(app->renderer, &overlay, &app->rates);
}

bool shot_due(const kestu_client_app* app) {
  // Online, a shot needs the running state, an own entity in the room and more than 1.5 s of
  // running; offline it needs tick 300.
  if (!app->options.shot) return false;
  if (app->net) {
    kestu_room* room = kestu_netclient_room(app->net);
    kestu_entity_id own = 0;
    return app->stats.state == KESTU_NET_RUNNING && room && kestu_room_player_entity(room, app->stats.player, &own) &&
           app->running_since_ns && app->frame_ns - app->running_since_ns > kShotAfterRunningNs;
  }
  return app->local && kestu_room_tick(app->local) >= kShotTick;
}

void end_frame(kestu_client_app* app) {
  app->next_room = false;
  app->box = false;
  app->toggle_prediction = false;
  // When the client stops, the pad and any session are closed here, at the end of the frame.
  if (app->running) return;
  close_pad(app);
  if (app->net) drop_session(app);
}

}  // namespace

void kestu_client_event(kestu_client_app* app, const SDL_Event* event) {
  // Device events are handled before the login check, so pads connect on the login screen too.
  switch (event->type) {
    case SDL_QUIT:
      app->running = false;
      return;
    case SDL_CONTROLLERDEVICEADDED:
      // Only one pad is kept; controllers added while one is open are ignored.
      if (!app->pad) app->pad = kestu_sdl_gamepad_open(event->cdevice.which);
      return;
    case SDL_CONTROLLERDEVICEREMOVED:
      // Closed only when the removed device is the open one.
      if (app->pad && kestu_sdl_gamepad_id(app->pad) == event->cdevice.which) close_pad(app);
      return;
    default:
      break;
  }
  // On the login screen only text, keys (with repeats) and clicks are used; finger events are
  // dropped.
  if (app->login.shown) {
    if (event->type == SDL_TEXTINPUT) kestu_login_text(&app->login, event->text.text);
    if (event->type == SDL_KEYDOWN) kestu_login_key(&app->login, event->key.keysym.sym, event->key.repeat != 0);
    if (event->type == SDL_MOUSEBUTTONDOWN) click(app, event);
    return;
  }
  switch (event->type) {
    case SDL_KEYDOWN:
      // Repeats are dropped, so latches and toggles act once per press.
      if (event->key.repeat) break;
      kestu_key_latch_press(&app->latch, event->key.keysym.scancode);
      game_key(app, event->key.keysym.sym);
      break;
    case SDL_MOUSEBUTTONDOWN:
      click(app, event);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      finger_event(app, event);
      break;
    default:
      break;
  }
}

void kestu_client_end_session(kestu_client_app* app) {
  // end_message is used for failures; a logout chooses its own text below.
  const char* message = app->end_message;
  app->session_failed = !app->logout;
  if (app->logout) {
    kestu_netclient_bye(app->net);
    message = kestu_netclient_room(app->net) ? "logged out" : "cancelled before entering a room";
  }
  char shown[KESTU_END_MESSAGE_BYTES];
  // Copied first, because end_message is emptied further down.
  copy_text(shown, sizeof shown, message);
  kestu_netclient_destroy(app->net);
  app->net = nullptr;
  kestu_predict_reset(app->predict);
  kestu_world_view_reset(app->view);
  kestu_touch_forget(&app->touch);
  // Touch mode returns to the options' setting for the login screen.
  app->touch.mode = app->options.touch;
  kestu_character_init(&app->aim);
  open_login(app, shown);
  app->login_written = false;
  app->logout = false;
  app->end_pending = false;
  app->end_message[0] = '\0';
  // Every piece of session bookkeeping is zeroed, so the next session's waits, titles and news
  // start fresh.
  app->prev_state = 0;
  app->running_since_ns = 0;
  app->state_since_ns = 0;
  app->stats = {};
  app->watch = {};
  app->ui.waiting = 0;
}

void kestu_client_say_unsaved_shot(const char* path, const char* reason) {
  std::fprintf(stderr, "kestu_client: cannot save shot %s: %s\n", path, reason);
}

bool kestu_client_frame(kestu_client_app* app) {
  // 1. Time.
  app->frame_ns = kestu_sdl_ticks_ns();
  // The first frame has dt 0; later frames measure from the previous frame, capped at kMaxDt.
  app->dt = app->prev_frame_ns ? std::min(kMaxDt, static_cast<float>(app->frame_ns - app->prev_frame_ns) / 1e9f) : 0.0f;
  app->prev_frame_ns = app->frame_ns;
  // Set at the start of every frame; any later step may clear it to stop.
  app->running = true;

  // 2. Events.
  SDL_Event event;
  while (SDL_PollEvent(&event)) kestu_client_event(app, &event);

  // 3. End of a session.
  if (app->net && (app->logout || app->end_pending)) kestu_client_end_session(app);

  float width, height;
  output_size(app, &width, &height);

  // 4. The login screen.
  if (app->login.shown && app->running) {
    // A true result means a session opened, and this frame goes on to play. Otherwise the login
    // screen is drawn and presented, and the choice is cleared so a choice lasts one frame only.
    if (!login_frame(app) && app->login.shown) {
      if (app->running) {
        loginDraw(app->renderer, &app->login, app->options.server_text.c_str(), app->frame_ns, width, height);
        // Login shot runs save once the caret has run for more than a second.
        if (app->options.shot && app->frame_ns - app->login.caret_start > kShotAfterLoginNs) take_shot(app);
        cap_and_measure(app);
      }
      app->login.chosen = KESTU_LOGIN_NONE;
      end_frame(app);
      return app->running;
    }
  }
  // 5 to 8. Input, the own body and shooting.
  sample_input(app);

  // 9. Online.
  if (app->net) {
    if (!update_online(app)) return app->running;
  } else {
    // Offline the stats are zeroed each frame, so no session figures linger.
    app->stats = {};
  }

  // 10. Predicted poses.
  static kestu_predict_pose poses[KESTU_POSES];
  const int pose_count = kestu_predict_poses(app->predict, now_us(app->frame_ns), poses, KESTU_POSES);
  // Zeroed with no poses, so the first pose never holds an earlier frame's data.
  if (pose_count == 0) poses[0] = {};

  // 11. Offline stepping.
  if (app->local && !step_local(app)) {
    // A failed step still draws this frame; end_frame then closes up.
    app->status = 1;
    app->running = false;
  }

  // 12. Drawing.
  draw_frame(app, poses, pose_count, width, height);

  // 13. The shot.
  if (app->running && shot_due(app)) take_shot(app);

  // 14, 15. Present, the frame cap and the rates.
  cap_and_measure(app);

  // 16. Clear the frame's one-shot requests, and close up when the client stops.
  end_frame(app);
  return app->running;
}
