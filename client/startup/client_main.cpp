#include <cstdio>
#include <cstring>
#include <string>

#include "client/kestu_client.h"
#include "draw/sdl/sdl_renderer.h"
#include "shell/clock.h"
#include "shell/devices.h"
#include "shell/output.h"
#include "shell/window.h"
#include "game/kestu_game.h"
#include "net/keys.h"
#include "platform/files.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr float kPredictRadius = 8.0f;
constexpr float kPredictSnap = 2.0f;
constexpr float kPredictDecay = 12.0f;
constexpr int32_t kLocalBoxLimit = 600;
constexpr int32_t kLocalPlayerLimit = 16;

const char* const kFlagSettings[] = {"create", nullptr};

void free_sdl(kestu_client_app* app) {
  delete app->renderer;
  app->renderer = nullptr;
  kestu_sdl_window_close(&app->window, &app->sdl);
  kestu_sdl_stop();
}

}  // namespace

int kestu_client_start(kestu_client_app* app, int argc, char** argv) {
  // 1. Settings, options and the version, every value checked before
  // anything opens; the usage before any file is read.
  if (kestu_options_ask_help(argc, argv)) {
    std::fputs(kestu_client_help, stdout);
    return 0;
  }
  kestu_config_args args;
  const int count =
      kestu_config_apply("kestu_client", kFlagSettings, argc, argv, kestu_client_usage_on(stderr, true), &args);
  if (count == KESTU_CONFIG_UNREADABLE) return 1;
  if (count < 0) return 2;
  const int read = kestu_client_options_read(count, args.argv.data(), &app->options, &args.origins);
  if (read >= 0) return read;
  const kestu_client_options& o = app->options;
  // The options reader has checked the text.
  if (!o.development_key.empty())
    (void)kestu_key_set_development_text(o.development_key.data(), o.development_key.size());

  // The picture comes after seconds of play or a login: a place where it
  // cannot be saved is named before anything opens, as it would be at the end.
  if (o.shot) {
    if (const int refused = plat_file_write_named_check(o.shot_path.c_str())) {
      kestu_client_say_unsaved_shot(o.shot_path.c_str(), std::strerror(refused));
      return 1;
    }
  }

  // 2. The floating-point environment.
  if (!kestu_fpenv_ok() || kestu_fp_contraction_detected()) {
    std::fprintf(stderr, "floating-point environment or build is not deterministic\n");
    return 5;
  }

  // 3 to 5. SDL and the window.
  if (!kestu_sdl_start(o.touch)) {
    std::fprintf(stderr, "SDL_Init: %s\n", kestu_sdl_error());
    return 1;
  }
  if (kestu_sdl_display_missing()) {
    std::fprintf(stderr, "kestu_client: %s\n", KESTU_NO_DISPLAY);
    kestu_sdl_stop();
    return 1;
  }
  // Under the dummy driver only the picture ends a run: without one it would
  // go on unseen until killed.
  if (app->program && !o.shot && !kestu_sdl_display_shown()) {
    kestu_usage_error(kestu_client_usage_on(stderr, true), "--shot", nullptr, "needed without a display");
    kestu_sdl_stop();
    return 2;
  }
  const kestu_window_spec window = {"kestu", kWidth, kHeight, true, false, false, false, false};
  if (!kestu_sdl_window(&window, &app->window, &app->sdl)) {
    std::fprintf(stderr, "SDL window: %s\n", kestu_sdl_error());
    kestu_sdl_stop();
    return 1;
  }
  app->renderer = new kestu_sdl_renderer(app->sdl);

  // 6. Server keys.
  kestu_server_keys_load(kestu_exe_dir());

  // 7. What is played.
  if (!o.connect) {
    kestu_roomdef def = {};
    kestu_text_set(def.name, KESTU_ROOM_NAME_SIZE, o.scene.c_str());
    def.count = o.count;
    def.seed = o.seed;
    def.box_limit = kLocalBoxLimit;
    def.player_limit = kLocalPlayerLimit;
    app->local = kestu_room_create(&def, 1);
    // The scene and its size were checked with the options: what is left is memory.
    if (!app->local) {
      std::fprintf(stderr, "kestu_client: cannot make the %s scene of --n %d\n", o.scene.c_str(),
                   static_cast<int>(o.count));
      free_sdl(app);
      return 1;
    }
    app->local_start_ns = kestu_sdl_ticks_ns();
  } else if (o.has_character) {
    app->net =
        openSession(o.host.c_str(), o.port, o.room, o.device.c_str(), o.emulate ? &o.impairment : nullptr,
                    o.character.c_str(), o.create, o.vocation, static_cast<int64_t>(kestu_sdl_ticks_ns() / 1000000));
    std::snprintf(app->login.name, sizeof app->login.name, "%s", o.character.c_str());
    app->ui = {static_cast<uint8_t>(o.panel), static_cast<uint8_t>(o.menu), 0, 1};
  } else {
    char folder[600];
    char name[KESTU_NAME_BYTES] = {};
    if (kestu_sdl_pref_path("kestu", "kestu", folder, sizeof folder)) kestu_login_file_read(folder, name);
    kestu_login_open(&app->login, name, nullptr, kestu_sdl_ticks_ns());
    kestu_sdl_text_input(true);
  }

  // 8. Prediction, the view, the aim and the clocks.
  app->predict = kestu_predict_create(kPredictRadius, kPredictSnap, kPredictDecay);
  app->view = kestu_world_view_create();
  kestu_character_init(&app->aim);
  app->prediction = o.predict;
  app->touch.mode = o.touch;
  return -1;
}

void kestu_client_stop(kestu_client_app* app) {
  kestu_sdl_gamepad_close(app->pad);
  app->pad = nullptr;
  if (app->net) {
    kestu_netclient_bye(app->net);
    kestu_netclient_destroy(app->net);
    app->net = nullptr;
  }
  kestu_predict_destroy(app->predict);
  app->predict = nullptr;
  kestu_world_view_destroy(app->view);
  app->view = nullptr;
  kestu_room_destroy(app->local);
  app->local = nullptr;
  free_sdl(app);
}

int kestu_client_main(int argc, char** argv) {
  // A reader of a shot pipe or of standard output that goes away is a write
  // refused, said in the client's words, not the end of the process.
  kestu_output_ignore_broken_pipe();
  kestu_client_app* app = new kestu_client_app;
  app->program = true;
  int status = kestu_client_start(app, argc, argv);
  if (status < 0) {
    while (kestu_client_frame(app)) {
    }
    kestu_client_stop(app);
    status = app->status;
  }
  delete app;
  return kestu_output_end("kestu_client", status);
}
