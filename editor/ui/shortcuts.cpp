// The keyboard shortcuts. Keys are SDL scancodes, as the SDL backend fills
// Dear ImGui's key table with them. Rows marked "always" act while a text
// field has the keyboard too; the rest wait until nobody is typing.
#include <SDL.h>
#include <imgui.h>

#include "editor/edit/commands.h"
#include "editor/editor.h"
#include "editor/app/save_commands.h"
#include "editor/app/composition.h"
#include "editor/play/play_mode.h"
#include "editor/ui/shell.h"
#include "editor/view/framing.h"

namespace {

// Repeat is off by default, so holding a key fires a shortcut once. Only the arrows pass true, so
// held arrows keep nudging or panning.
bool pressed(SDL_Scancode key, bool repeat = false) { return ImGui::IsKeyPressed(key, repeat); }

void arrows(Editor& ed, bool shift) {
  const struct {
    SDL_Scancode key;
    float dx, dy;
  } arrowKeys[] = {{SDL_SCANCODE_LEFT, -1, 0},
                   {SDL_SCANCODE_RIGHT, 1, 0},
                   {SDL_SCANCODE_UP, 0, 1},
                   {SDL_SCANCODE_DOWN, 0, -1}};
  // Up adds to y and down subtracts, because the view's y grows upward.
  for (const auto& a : arrowKeys) {
    if (!pressed(a.key, true)) continue;
    if (!ed.canvas.selection.empty()) {
      // Moves by one grid step, or by 0.5 m when the step is 0 or less. Shift multiplies the step
      // by five. Example: a step of 0.25 with shift moves 1.25 m.
      const float step = (ed.view.gridStep > 0.0f ? ed.view.gridStep : 0.5f) * (shift ? 5.0f : 1.0f);
      edNudgeSelection(ed.world, ed.canvas, a.dx * step, a.dy * step);
    } else {
      // 20 pixels' worth at any zoom.
      ed.view.camX += a.dx * 20.0f / ed.view.zoom;
      ed.view.camY += a.dy * 20.0f / ed.view.zoom;
    }
  }
}

}  // namespace

// The checks run in a fixed order and several can fire in one frame. The lines up to the return
// below act even while a text field has the keyboard.
void edShortcuts(Editor& ed, bool typing, bool& openNow) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
  // Both Ctrl+S lines test shift, so exactly one of them fires.
  if (ctrl && !shift && pressed(SDL_SCANCODE_S)) saveCurrent(ed);
  if (ctrl && shift && pressed(SDL_SCANCODE_S)) saveAll(ed);
  if (ctrl && pressed(SDL_SCANCODE_O)) openNow = true;
  if (ctrl && pressed(SDL_SCANCODE_Q)) ed.windows.quitAsked = true;
  // F5 works even while typing. Shift+F5 stops; plain F5 starts or restarts from the edited state.
  if (pressed(SDL_SCANCODE_F5)) {
    if (shift) {
      edPlayStop(ed.play, ed.status);
    } else {
      edPlayStart(ed, ed.world.current, 0.0f, 0.0f, true);
    }
  }
  // While playing, Esc stops and P pauses, but only when no text field is taking the keys.
  if (ed.play.room && !typing) {
    if (pressed(SDL_SCANCODE_ESCAPE)) edPlayStop(ed.play, ed.status);
    if (pressed(SDL_SCANCODE_P)) edPauseToggle(ed.play);
  }
  // Ctrl+Shift+Z is a second key for redo, beside Ctrl+Y.
  if (ctrl && pressed(SDL_SCANCODE_Z)) {
    if (shift) {
      edRedo(ed.world, ed.canvas, ed.status);
    } else {
      edUndo(ed.world, ed.canvas, ed.status);
    }
  }
  if (ctrl && pressed(SDL_SCANCODE_Y)) edRedo(ed.world, ed.canvas, ed.status);
  // The editing keys below are ignored while typing and while playing, so game keys never edit the
  // room.
  if (typing || ed.play.room) return;
  // Without Ctrl, S toggles snapping. Ctrl+S was already handled above as save.
  if (!ctrl) {
    if (pressed(SDL_SCANCODE_F)) edFrameSelection(ed.view, ed.world, ed.canvas.selection);
    if (pressed(SDL_SCANCODE_G)) ed.view.showGrid = !ed.view.showGrid;
    if (pressed(SDL_SCANCODE_S)) ed.view.snap = !ed.view.snap;
    if (pressed(SDL_SCANCODE_M))
      edSetTool(ed.world, ed.canvas, ed.canvas.tool == kToolMeasure ? kToolSelect : kToolMeasure, -1);
  } else {
    if (pressed(SDL_SCANCODE_X)) edCopySelection(ed.world, ed.canvas, ed.status, true);
    if (pressed(SDL_SCANCODE_C)) edCopySelection(ed.world, ed.canvas, ed.status, false);
    if (pressed(SDL_SCANCODE_V)) edPaste(ed.world, ed.canvas, ed.view, ed.status);
    if (pressed(SDL_SCANCODE_D)) edDuplicateSelection(ed.world, ed.canvas, ed.view);
    if (pressed(SDL_SCANCODE_A)) edSelectAll(ed.world, ed.canvas);
  }
  // Both Delete and Backspace delete the selection.
  if (pressed(SDL_SCANCODE_DELETE) || pressed(SDL_SCANCODE_BACKSPACE))
    edDeleteSelection(ed.world, ed.canvas, ed.status);
  // The first Esc leaves the place or measure tool; a second Esc clears the selection.
  if (pressed(SDL_SCANCODE_ESCAPE)) {
    if (ed.canvas.tool != kToolSelect) {
      edSetTool(ed.world, ed.canvas, kToolSelect, -1);
    } else {
      edSelectNone(ed.canvas);
    }
  }
  // The arrows run last, after every other shortcut, and only when not typing and not playing.
  arrows(ed, shift);
}
