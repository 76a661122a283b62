// Play mode: the current room runs inside the editor in its edited state,
// with the author as player 1 on the keyboard. The room is built from the
// room's canonical text, stepped 60 times a second of the clock given to
// edPlayFrame (at most 8 ticks a frame), follows its door requests into the
// world's other rooms, and is drawn on the canvas in place of the overlay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "draw/camera.h"

struct Editor;
class kestu_renderer;

// Starts (or restarts) play in room index; player 1 joins at (x, y), or at the
// spawn point with atSpawn. A room that is not loaded does nothing; one that
// does not build leaves play stopped, says so and shows the Problems.
void edPlayStart(Editor& ed, int index, float x, float y, bool atSpawn);
// Steps the room up to nowNs (the clock edPlayStart read) and refreshes the
// views, hint and camera; keyboard tells whether the keys are play input.
void edPlayFrame(Editor& ed, uint64_t nowNs, bool keyboard);
// The running room's entities, aim, impacts, play bar and hint.
void edPlayDraw(Editor& ed, kestu_renderer& r, const kestu_camera& cam);
// The text in lines of at most maxChars, broken between its groups (parted by
// three spaces), else between its items (two spaces), else cut. The play bar
// wraps so to the canvas.
std::vector<std::string> edWrapText(const std::string& text, size_t maxChars);
// A key pressed as an event (an SDL scancode): play takes it as held in the
// next tick's input even when it was let go before the frame looked at the
// keyboard, so a tap shorter than a frame still jumps or uses. Ignored while
// play is not running.
void edPlayKeyTap(Editor& ed, int scancode);
// Stops play (also when it is not running) with the status "stopped".
void edPlayStop(Editor& ed);
// Pauses or resumes; the clock does not make up the time spent paused.
void edPauseToggle(Editor& ed);
// After the room list changed: play finds its room again by file name, or stops when it is gone.
void edPlayFollowRooms(Editor& ed);
