// Play mode on a driven clock with injected keys: each frame moves the clock
// on and steps play mode as the program's frame loop does, either the play
// part alone over a world or the whole editor.
#pragma once

#include <SDL.h>

#include <cstdint>

#include <string>

#include "editor/app/composition.h"
#include "editor/editor.h"
#include "editor/play/play_mode.h"
#include "editor/view/framing.h"
#include "shell/clock.h"
#include "shell/devices.h"

namespace edtest {

inline constexpr uint64_t kMs = 1000000;

// What play reads and writes, and nothing else of the editor.
struct PlayPart {
  EdWorld world;
  EdView view;
  EdPlay play;
  std::string status;
};

inline void playFrame(PlayPart& p, uint64_t now, bool keyboard) {
  edPlayFrame(p.play, p.view, p.world, p.status, now, keyboard);
}
inline void playFrame(Editor& ed, uint64_t now, bool keyboard) { edPlayFrame(ed, now, keyboard); }

struct PlayDriver {
  uint64_t now = 5000 * kMs;
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  PlayDriver() {
    kestu_sdl_clock_drive(&now);
    kestu_sdl_keyboard_inject(keys);
  }
  ~PlayDriver() {
    kestu_sdl_clock_drive(nullptr);
    kestu_sdl_keyboard_inject(nullptr);
  }
  PlayDriver(const PlayDriver&) = delete;
  PlayDriver& operator=(const PlayDriver&) = delete;

  // Frames of `every` ms for `ms` ms.
  template <typename Target>
  void frames(Target& ed, uint64_t ms, uint64_t every = 16) {
    framesWatching(
        ed, ms, [] {}, every);
  }
  // The same; after each frame, `each` looks at the running room.
  template <typename Target, typename Each>
  void framesWatching(Target& ed, uint64_t ms, Each each, uint64_t every = 16) {
    for (uint64_t t = 0; t < ms; t += every) {
      now += every * kMs;
      playFrame(ed, now, true);
      each();
    }
  }
};

}  // namespace edtest
