// Play mode: the current room runs inside the editor in its edited state,
// with the author as player 1 on the keyboard. The room is built from the
// room's canonical text, stepped 60 times a second of the clock given to
// edPlayFrame (at most 8 ticks a frame), follows its door requests into the
// world's other rooms, and is drawn on the canvas in place of the overlay.
// Play's operations take the play part, read the world and write the status
// line they are given; a frame also moves the view's camera after the player
// (its only write outside play). What a start or a door changes in the rest
// of the editor (the current room, the selection) is the composition's to do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "draw/camera.h"
#include "game/aim/aim_keys.h"
#include "game/room/room.h"
#include "shell/key_latch.h"
#include "shell/keyboard_map.h"
#include "shell/use_hold.h"

struct EdView;
struct EdWorld;
class kestu_renderer;

// The running room and what play keeps between frames; the room is created
// and freed by play mode only.
struct EdPlay {
  struct RoomFree {
    void operator()(kestu_room* r) const { kestu_room_destroy(r); }
  };
  std::unique_ptr<kestu_room, RoomFree> room;  // owned, none when stopped
  int32_t index = -1;
  std::string name;  // the played room's file name: play finds its room again after the list changed
  bool paused = false;
  uint64_t startNs = 0, pausedNs = 0, pauseStartNs = 0;
  std::vector<char> text;  // the played room's canonical text
  std::vector<kestu_entity_info> entities;
  float playerX = 0.0f, playerY = 0.0f;
  int32_t door = -1;
  int32_t lever = -1;
  std::string hint;
  kestu_use_hold useHold{};  // came through a door: E counts again only once released
  kestu_key_latch keys{};    // keys pressed as events since a tick last took the keyboard
  kestu_aim_keys aim{};      // the turning aim between ticks; kept through doors and restarts
};

// What a start, or a frame's door, did: nothing (the room is not loaded, or
// no door was used), failed (the room did not build: play is stopped and
// the status says why, see Problems), or started (play runs in play.index).
enum class EdPlayOutcome { none, failed, started };

// Starts (or restarts) play in room index; player 1 joins at (x, y), or at the
// spawn point with atSpawn. A room that is not loaded does nothing; one that
// does not build leaves play stopped and says so.
EdPlayOutcome edPlayStart(EdPlay& play, const EdWorld& world, int index, float x, float y, bool atSpawn,
                          std::string& status);
// Steps the room up to nowNs (the clock edPlayStart read) and refreshes the
// views, hint and camera; keyboard tells whether the keys are play input.
// A door the player went through starts play in the room it leads to: the
// outcome is that start's (the camera is then left to the caller).
EdPlayOutcome edPlayFrame(EdPlay& play, EdView& view, const EdWorld& world, std::string& status, uint64_t nowNs,
                          bool keyboard);
// The running room's entities, aim, impacts, play bar and hint.
void edPlayDraw(const EdPlay& play, const EdView& view, kestu_renderer& r, const kestu_camera& cam);
// A key pressed as an event (an SDL scancode): play takes it as held in the
// next tick's input even when it was let go before the frame looked at the
// keyboard, so a tap shorter than a frame still jumps or uses. Ignored while
// play is not running.
void edPlayKeyTap(EdPlay& play, int scancode);
// Stops play (also when it is not running) with the status "stopped".
void edPlayStop(EdPlay& play, std::string& status);
// Pauses or resumes; the clock does not make up the time spent paused.
void edPauseToggle(EdPlay& play);
// After the room list changed: play finds its room again by file name, or stops when it is gone.
void edPlayFollowRooms(EdPlay& play, const EdWorld& world, std::string& status);
