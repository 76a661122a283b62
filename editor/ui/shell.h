// The editor's shell around the canvas, drawn every frame with Dear ImGui:
// the fixed window layout (Dear ImGui 1.86 has no docking), the main menu
// bar, the keyboard shortcuts, the Rooms and Help windows, the status bar and
// the Open world dialog. The actions are the editor's operations; this only
// calls them, and every outcome goes to the status line.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "editor/files/autosave.h"
#include "editor/ui/world_map.h"

struct EdCanvasTool;
struct EdProblems;
struct EdView;
struct EdWindows;
struct Editor;

// What waits for the user's answer about unsaved work.
enum class EdPendingKind { none, open, quit };
struct EdPending {
  EdPendingKind kind = EdPendingKind::none;
  std::string path;     // the world to open
  bool recent = false;  // chosen from the recent list: remembered as it stands
};
// The answers of the unsaved-work dialog.
enum class EdUnsavedChoice { save, discard, cancel };

// The window's full size, at which the layout and the Map were drawn up.
inline constexpr int kEdWindowW = 1600, kEdWindowH = 900;

// State the shell keeps for the life of the process.
struct EdUi {
  EdPending pending;                  // an open or quit held back by unsaved work
  bool resetLayout = false;           // "Reset layout" was chosen: the next frame places every window again
  bool placeMap = false;              // "Reset layout" was chosen: the Map goes back over the canvas when next shown
  bool mapShown = false;              // the Map was shown in the last frame
  ImVec2 viewport{0.0f, 0.0f};        // the window's size in the last frame
  bool userPlaced = false;            // the user moved or resized a fixed panel: the layout stops following the window
  ImVec4 panelRects[5] = {};          // where each fixed panel was at the end of the last frame
  char openPath[512] = {};            // the Open world dialog's path
  std::vector<std::string> siblings;  // worlds next to the current one, refilled at each opening
  bool recoverNow = false;            // "Recover autosaves..." was chosen this frame
  std::vector<EdAutosave> autosaves;  // the Recover dialog's list, refilled at each opening
  EdMap map;                          // the Map panel's zoom, scroll, drags and dialogs
};

// ---- Layout ----
// The fixed windows around the canvas in the work area (below the menu bar,
// above the status bar): a left column of 0.16 of the width, a right column
// of 0.24 of the rest, a bottom row of 0.18 of the remaining height.
struct EdRect {
  float x, y, w, h;
};
struct EdLayout {
  EdRect palette, rooms;      // the left column, Rooms in its lower 30 %
  EdRect inspector, outline;  // the right column's tab host, Outline in its lower 45 %
  EdRect bottom;              // the tab host of Problems and Help
  EdRect canvas;              // the rest
};
EdLayout edLayout(float x, float y, float w, float h);
// Sets the next window's position and size to r; cond is an ImGuiCond.
void edPlace(const EdRect& r, int cond);
// Where the Map opens: 960 by 600 pixels centred over the canvas, no larger
// than the canvas, so that at the default layout it hides none of the panels.
EdRect edMapRect(const EdRect& canvas);
// The fixed panels' window names, in the order of EdUi::panelRects.
inline constexpr const char* kFixedPanels[5] = {"Palette", "Rooms", "##right", "Outline", "##bottom"};
// Fits the panels a saved layout restores (in kFixedPanels order; w 0 for
// one it does not hold) into the work area: on each axis where they do not
// lie inside it, together they are scaled down to its size and moved into
// it, keeping their arrangement. False when they all lie inside already.
bool edFitRestored(EdRect (&panels)[5], const EdRect& work);

// The text colour of errors in the shell's windows.
inline const ImVec4 kErrorColour{1.0f, 0.5f, 0.4f, 1.0f};
inline const ImVec4 kWarningColour{1.0f, 0.85f, 0.4f, 1.0f};

// ---- What the Edit menu offers ----
struct EdEditState {
  bool document;    // the current room is loaded
  bool selection;   // and something is selected
  bool undo, redo;  // its stacks hold a step
  bool align;       // two or more selected
  bool distribute;  // three or more selected
};
EdEditState edEditState(const EdWorld& world, const EdCanvasTool& canvas);

// ---- One frame ----
// Builds the whole interface of a frame (between NewFrame and Render) and
// sets the canvas rectangle.
void uiFrame(Editor& ed, EdUi& ui);
// The shortcuts, tested in their order; typing is Dear ImGui's wish for text
// input. Sets openNow for Ctrl+O.
void edShortcuts(Editor& ed, bool typing, bool& openNow);
void edMainMenu(Editor& ed, EdUi& ui, bool& openNow);
void edRoomsWindow(EdWorld& world, EdCanvasTool& canvas, EdView& view, EdWindows& windows, const EdLayout& layout,
                   int cond);
void edBottomHost(EdProblems& problems, const EdWorld& world, EdCanvasTool& canvas, EdView& view, EdWindows& windows,
                  const EdLayout& layout, int cond);
void edStatusBar(const EdWorld& world, const EdCanvasTool& canvas, const EdView& view, const std::string& status);
// The panels.
void edPalettePanel(EdWorld& world, EdCanvasTool& canvas, EdWindows& windows, const EdLayout& layout, int cond);
void edOutlinePanel(EdWorld& world, EdCanvasTool& canvas, EdView& view, EdWindows& windows, const EdLayout& layout,
                    int cond);
// The Problems panel, a tab of the bottom host; runs the checks only while shown.
void edProblemsTab(EdProblems& problems, const EdWorld& world, EdCanvasTool& canvas, EdView& view, EdWindows& windows);
// The Open world dialog; openNow in the frame "Open world..." or Ctrl+O was used.
void openDialog(Editor& ed, EdUi& ui, bool openNow);
// The Recover autosaves dialog; openNow in the frame "Recover autosaves..." was used.
void recoverDialog(Editor& ed, EdUi& ui, bool openNow);
// ---- Unsaved work ----
// A world with unsaved edits is never replaced or closed without the user
// choosing save, discard or cancel. These ask: with nothing unsaved the action
// happens at once, otherwise it waits in ui.pending for the dialog's answer.
void edAskOpen(Editor& ed, EdUi& ui, const std::string& path, bool recent);
// Acts on ed.windows.quitAsked (the quit menu item, Ctrl+Q, the window's close).
void edAskQuit(Editor& ed, EdUi& ui);
// The dialog's answer: save writes every modified room and the world file
// and goes on only when nothing is left unsaved; discard goes on; cancel
// drops the action.
void edAnswerUnsaved(Editor& ed, EdUi& ui, EdUnsavedChoice choice);
// The modal "Unsaved changes" while an action waits.
void unsavedDialog(Editor& ed, EdUi& ui);
// Opens the world at path: frames its room and remembers it, or shows why
// not and keeps the open world. recent: the path is remembered as chosen.
void edOpenWorld(Editor& ed, const std::string& path, bool recent = false);
