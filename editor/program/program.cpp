#include "editor/program/program.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <bitset>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell/clock.h"
#include "draw/sdl/sdl_renderer.h"
#include "shell/window.h"
#include "editor/program/options.h"
#include "editor/program/quit_signals.h"
#include "editor/app/open_world.h"
#include "editor/editor.h"
#include "editor/files/autosave.h"
#include "editor/program/round_trip.h"
#include "editor/app/composition.h"
#include "editor/play/play_mode.h"
#include "editor/settings/settings.h"
#include "editor/ui/shell.h"
#include "editor/ui/canvas.h"
#include "editor/view/framing.h"
#include "game/foundation/version.h"
#include "platform/folders.h"

namespace {

constexpr uint32_t kFrameDelayMs = 16;  // pacing when vertical sync is off
constexpr uint64_t kAutosaveEveryNs = 60000000000ull;
constexpr kestu_color kBackground = {18.0f / 255.0f, 18.0f / 255.0f, 28.0f / 255.0f, 1.0f};

struct Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool vsync = false;
  ~Sdl() {
    kestu_sdl_window_close(&window, &renderer);
    kestu_sdl_stop();
  }
};

// The video subsystem has started (or failed to, which is said here).
int openWindow(Sdl& sdl, bool videoStarted, bool unattended) {
  if (!videoStarted) {
    std::fprintf(stderr, "SDL_Init: %s\n", kestu_sdl_error());
    return 1;
  }
  if (kestu_sdl_display_missing()) {
    std::fprintf(stderr, "%s: %s\n", kEditorProgram, kEditorNoDisplay);
    return 1;
  }
  char title[96];
  std::snprintf(title, sizeof title, "kestu editor %s", kestu_version_short());
  const kestu_window_spec spec = {title, kEdWindowW, kEdWindowH, true, true, true, unattended, true};
  // A display too small for the full size gets a window of its usable area;
  // unattended runs keep the full size, so every shot stays the same.
  const bool opened = unattended ? kestu_sdl_window(&spec, &sdl.window, &sdl.renderer, &sdl.vsync)
                                 : kestu_sdl_window_fitted(&spec, &sdl.window, &sdl.renderer, &sdl.vsync);
  if (!opened) {
    std::fprintf(stderr, "SDL window: %s\n", kestu_sdl_error());
    return 1;
  }
  return 0;
}

// SDL2 has no display scale: the renderer's output size over the window's size.
float displayScale(const Sdl& sdl) {
  int ow = 0, oh = 0, ww = 0, wh = 0;
  kestu_sdl_output_size(sdl.renderer, &ow, &oh);
  kestu_sdl_window_size(sdl.window, &ww, &wh);
  return ww > 0 && ow > 0 ? static_cast<float>(ow) / static_cast<float>(ww) : 1.0f;
}

// An unattended run neither reads nor writes the user's layout: its picture
// depends on its command alone.
void startGui(const Sdl& sdl, const Editor& ed, bool unattended) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  if (!unattended) edLoadLayout(ed.files);
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  io.FontGlobalScale = displayScale(sdl);
  ImGui_ImplSDL2_InitForSDLRenderer(sdl.window);
  ImGui_ImplSDLRenderer_Init(sdl.renderer);
}

void stopGui(const Editor& ed, bool unattended) {
  if (!unattended) edSaveLayout(ed.files, true);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
}

// Without "--world", the newest recent world stands in for a missing "worlds/demo".
std::string startWorld(const Editor& ed, const EdOptions& o) {
  if (!o.worldGiven && !ed.files.recent.empty() && !plat_is_folder(kDefaultWorld) &&
      plat_is_folder(ed.files.recent[0].c_str())) {
    return ed.files.recent[0];
  }
  return o.world;
}

// Key taps shorter than a frame. Dear ImGui looks at the keys as they stand
// when a frame begins, so a key pressed and let go between two frames would
// never count as pressed: a release whose press came among the same frame's
// events waits for the next frame's. Play mode latches such presses itself.
struct KeyTaps {
  std::vector<SDL_Event> held;  // releases for the next frame
};

bool isScancode(SDL_Scancode key) { return key > SDL_SCANCODE_UNKNOWN && key < SDL_NUM_SCANCODES; }

// Sorts out one key event: false when it waits for the next frame.
bool keyEventNow(Editor& ed, KeyTaps& taps, std::bitset<SDL_NUM_SCANCODES>& down, SDL_Event& ev) {
  const SDL_Scancode key = ev.key.keysym.scancode;
  if (!isScancode(key)) return true;
  if (ev.type == SDL_KEYDOWN && !ev.key.repeat) {
    down.set(key);
    // Pressed again before the frame: held down, so the held release is void.
    std::erase_if(taps.held, [key](const SDL_Event& e) { return e.key.keysym.scancode == key; });
    edPlayKeyTap(ed.play, key);
  }
  if (ev.type == SDL_KEYUP && down.test(key)) {
    taps.held.push_back(ev);
    return false;
  }
  return true;
}

// An unattended run ends when asked; an interactive one asks first when work is unsaved.
void events(Editor& ed, const Sdl& sdl, bool unattended, KeyTaps& taps) {
  bool& quit = unattended ? ed.windows.quit : ed.windows.quitAsked;
  const ImGuiIO& io = ImGui::GetIO();
  // Last frame's held releases first: their presses have had their frame.
  for (SDL_Event& held : taps.held) ImGui_ImplSDL2_ProcessEvent(&held);
  taps.held.clear();
  std::bitset<SDL_NUM_SCANCODES> down;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if ((ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && !keyEventNow(ed, taps, down, ev)) continue;
    ImGui_ImplSDL2_ProcessEvent(&ev);
    switch (ev.type) {
      case SDL_QUIT:
        quit = true;
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.windowID != kestu_sdl_window_id(sdl.window)) break;
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
        if (ev.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          ImGui::GetIO().FontGlobalScale = displayScale(sdl);
        }
        break;
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL:
        // A press in progress keeps the canvas even over a window.
        if (!io.WantCaptureMouse || ed.canvas.panning || ed.canvas.drag != kDragNone) edCanvasEvent(ed, ev);
        break;
      default:
        break;
    }
  }
}

// A drag whose release will never come (its press was reset, or the widget
// that held it went away) is closed, so undo and edit steps work again.
void closeStrayDrag(Editor& ed) {
  Document* doc = edDoc(ed.world);
  if (doc && doc->dragging && ed.canvas.drag != kDragMove && ed.canvas.drag != kDragHandle &&
      !ImGui::IsAnyItemActive()) {
    doc->endDrag();
  }
}

// The one line a signal's end leaves on standard error: what the shut-down
// autosave kept and what it could not. Returns the exit status: 1 when a
// modified room could not be autosaved.
int reportSignal(const Editor& ed, int signal, const EdAutosavePass& pass) {
  std::string line = "signal " + std::to_string(signal) + ": ";
  if (pass.written == 0 && pass.failed == 0) {
    // No folder was written: naming one would send the user looking for nothing.
    line += ed.world.dirty ? "no room needed saving" : "nothing needed saving";
  } else {
    line += std::to_string(pass.written) + " modified room(s) autosaved to " + autosaveDir(ed.world) +
            " (File > Recover autosaves...)";
  }
  if (ed.world.dirty) line += "; the world file's changes are not saved";
  if (pass.failed > 0) {
    line += "; " + std::to_string(pass.failed) + " room(s) could not be autosaved";
    if (!pass.error.empty()) line += ": " + pass.error;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  return pass.failed > 0 ? 1 : 0;
}

void draw(Editor& ed, const Sdl& sdl) {
  ImGui::Render();
  const ImGuiIO& io = ImGui::GetIO();
  kestu_sdl_renderer r(sdl.renderer);
  r.set_scale(io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
  r.set_color(kBackground);
  r.clear();
  edCanvasDraw(ed, sdl.renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

std::string edOpenStartWorld(Editor& ed, const EdOptions& o) {
  const std::string dir = startWorld(ed, o);
  std::string unlisted;
  const bool listed = edLoadWorld(ed, dir, unlisted);
  const bool opened = !ed.world.rooms.empty();
  if (opened) edRememberWorld(ed.files, ed.world.dir);
  // The world's message says why in a window's words; a script gets the program's one form.
  std::string unopened = !listed ? unlisted : opened ? "" : dir + ": no *.room files";
  if (o.roomGiven) {
    const int i = edRoomIndexByName(ed.world, o.room);
    if (i >= 0) {
      ed.world.current = i;
    } else if (opened) {
      unopened = "--room " + o.room + ": no such room in " + ed.world.dir;
      ed.status = "no room " + o.room + " in " + ed.world.dir;
    }
  }
  if (!ed.world.message.empty()) ed.status = ed.world.message;
  // A user who closed the terminal never saw the signal's line: the autosaves
  // it left are named here.
  int newer = 0;
  for (const EdAutosave& a : edListAutosaves(ed.world)) newer += a.newer ? 1 : 0;
  if (newer > 0) {
    const std::string line =
        newer == 1 ? "1 autosave newer than its room: File > Recover autosaves..."
                   : std::to_string(newer) + " autosaves newer than their rooms: File > Recover autosaves...";
    ed.status = ed.status.empty() ? line : ed.status + "; " + line;
  }
  if (ed.world.rooms.size() > 1 && !ed.world.worldFileRead) ed.windows.showWorld = true;
  if (o.showMap) ed.windows.showMap = true;
  if (o.play) edPlayStart(ed, ed.world.current, 0.0f, 0.0f, true);
  return unopened;
}

int edEditorMain(int argc, char** argv) { return edEditorMain(argc, argv, nullptr); }

int edEditorMain(int argc, char** argv, const std::function<void(Editor&)>& eachFrame) {
  const EdOptions o = edParseOptions(argc, argv);
  switch (o.action) {
    case EdAction::version:
      std::printf("%s\n", kestu_version_full());
      return 0;
    case EdAction::help:
      std::fputs(kEditorHelp, stdout);
      return 0;
    case EdAction::usage:
      return 2;  // the problem and the short usage are written
    case EdAction::checkRoundTrip:
      return edRoundTripCheck(o.checkDir);
    case EdAction::run:
      break;
  }
  const bool unattended = edUnattended(o);
  Sdl sdl;
  // Whether anyone will see the window is known once the video driver is
  // chosen; a usage error still comes before anything else is said.
  const bool videoStarted = kestu_sdl_start_video();
  if (videoStarted && !edShotCanBeTaken(o, kestu_sdl_display_shown())) return 2;
  std::printf("%s  editor\n", kestu_version_full());
  std::fflush(stdout);
  const EdQuitSignals signals;
  if (int status = openWindow(sdl, videoStarted, unattended)) return status;
  auto ed = std::make_unique<Editor>();
  edLoadSettings(ed->files);
  startGui(sdl, *ed, unattended);
  const std::string unopened = edOpenStartWorld(*ed, o);
  // A picture of an empty editor is no picture of the world a script asked
  // for; an interactive run shows the reason on the status line instead.
  if (unattended && !unopened.empty()) {
    std::fprintf(stderr, "%s: %s\n", kEditorProgram, unopened.c_str());
    edPlayStop(ed->play, ed->status);
    stopGui(*ed, unattended);
    return 1;
  }

  EdUi ui;
  bool framed = false;
  auto buildInterface = [&] {
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    uiFrame(*ed, ui);
    closeStrayDrag(*ed);
    if (!framed && ed->view.canvasW > 1.0f) {
      edFrameRoom(ed->view, ed->world);
      framed = true;
    }
  };
  // Dear ImGui sizes tab bars and windows in the frame after they first
  // appear, and the room is framed once the canvas has its size: one frame
  // that is built but never pictured makes the first pictured frame (a
  // "--frames 0" shot) complete.
  buildInterface();
  ImGui::EndFrame();

  int frames = 0;
  int status = 0;
  bool shotSaved = false;
  KeyTaps taps;
  while (!ed->windows.quit) {
    events(*ed, sdl, unattended, taps);
    buildInterface();
    if (!unattended) edSaveLayout(ed->files, false);
    edPlayFrame(*ed, kestu_sdl_ticks_ns(), !ImGui::GetIO().WantTextInput);
    const uint64_t now = kestu_sdl_ticks_ns();
    if (now - ed->files.lastAutosaveNs > kAutosaveEveryNs) {
      ed->files.lastAutosaveNs = now;
      if (!unattended) edAutosave(ed->files, ed->world, ed->status);
    }
    if (eachFrame) eachFrame(*ed);
    draw(*ed, sdl);
    if (unattended) ++frames;
    // Unattended, the last frame is read back before it is presented.
    if (unattended && frames >= o.frames) {
      if (!o.shot.empty()) {
        const std::string unsaved = kestu_sdl_save_shot(sdl.renderer, o.shot.c_str());
        if (unsaved.empty()) {
          shotSaved = true;
          std::printf("saved %s\n", o.shot.c_str());
        } else {
          std::fprintf(stderr, "%s: cannot save shot %s: %s\n", kEditorProgram, o.shot.c_str(), unsaved.c_str());
          status = 1;
        }
      }
      ed->windows.quit = true;
    }
    kestu_sdl_present(sdl.renderer);
    if (!sdl.vsync) SDL_Delay(kFrameDelayMs);
    // A signal ends the run with the frame it came in; nobody is there to
    // answer the unsaved-work dialog.
    if (signals.seen()) ed->windows.quit = true;
  }
  // Whatever was discarded on the way out stays recoverable.
  if (!unattended) {
    const EdAutosavePass pass = edAutosave(ed->files, ed->world, ed->status, true);
    if (signals.seen()) status = reportSignal(*ed, signals.seen(), pass);
  } else if (signals.seen() && !o.shot.empty() && !shotSaved) {
    status = 1;  // ended before its shot: no picture, so no success
  }
  edPlayStop(ed->play, ed->status);
  stopGui(*ed, unattended);
  return status;
}
