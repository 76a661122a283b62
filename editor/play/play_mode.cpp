// Play mode's running room. The room is built from the canonical text a save
// would write, so what plays is what the game would load; it steps on the
// game's 60 Hz tick taken from the frame clock, with player 1's input read
// through the keyboard map the client uses. A door the player goes through
// restarts play in the room it leads to; the camera follows the player, and
// the bar and the hint are drawn over the canvas.
#include "editor/play/play_mode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "draw/kestu_draw.h"
#include "draw/sdl/text_lines.h"
#include "editor/editor.h"
#include "editor/view/framing.h"
#include "game/aim/aim_keys.h"
#include "game/kestu_game.h"
#include "shell/clock.h"
#include "shell/devices.h"
#include "shell/keyboard_map.h"
#include "shell/use_hold.h"

namespace {

// The author is always player 1, in the join event and in every input.
constexpr uint32_t kPlayer = 1;
// Caps catch-up without dropping time: after a stall, the backlog drains by about 7 ticks a frame
// at 60 frames a second, so 60 ticks clear in some 9 frames.
constexpr int kMaxStepsPerFrame = 8;
// Room of the entity list read each frame.
constexpr int kMaxEntities = 2048;
// Only the first request read is followed.
constexpr int kMaxDoorRequests = 4;
// Compared with squared distances, so no square root is taken.
constexpr float kReach2 = 2.56f;  // levers and buttons within 1.6 m
// The camera closes 15% of its gap to the target each frame: 10 m behind, it moves 1.5 m.
constexpr float kFollow = 0.15f;
constexpr float kGlyph = 8.0f;         // the debug font's advance, pixels
constexpr float kBarLineStep = 12.0f;  // a glyph and 4 pixels between the play bar's lines

// The other body colours are the world drawing's (draw/palette.h).
constexpr kestu_color kPlayerFill{0.97f, 0.97f, 1.0f, 1.0f}, kPlayerLine{1.0f, 1.0f, 1.0f, 1.0f};
// Fill for bodies with a positive tag that are neither players nor mechanism bodies.
constexpr kestu_color kOwnedFill{0.8f, 0.55f, 0.35f, 1.0f};
constexpr kestu_color kBarText{230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f};
constexpr kestu_color kBarBack{0.0f, 0.0f, 0.0f, 170 / 255.0f};
constexpr kestu_color kHint{0.75f, 1.0f, 0.8f, 1.0f};

// Event values are 32-bit words, so a float travels as its bit pattern; memcpy copies it without
// breaking aliasing rules.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Destroys the room, clears every per-room field and discards latched taps; the aim state is left
// as it was.
void resetPlay(EdPlay& play) {
  play.room.reset();
  play.index = -1;
  play.name.clear();
  play.paused = false;
  play.startNs = play.pausedNs = play.pauseStartNs = 0;
  play.text.clear();
  play.entities.clear();
  play.playerX = play.playerY = 0.0f;
  play.door = play.lever = -1;
  play.hint.clear();
  play.useHold = {};
  kestu_key_latch_spend(&play.keys);
}

// One tick's input from the keys: the keyboard map, with B held as the box
// button. The use bit, which only E sets here, waits after a door until E has
// been let go once.
kestu_input keyboardInput(EdPlay& play) {
  // keys receives the live keyboard with the latched taps merged in.
  uint8_t keys[SDL_NUM_SCANCODES];
  kestu_key_latch_merge(&play.keys, kestu_sdl_keyboard(), keys);
  kestu_input in = kestu_keyboard_input(keys);
  in.player = kPlayer;
  if (keys[KESTU_KEY_BOX]) in.buttons |= KESTU_BUTTON_SPAWN;
  kestu_use_hold_apply(&play.useHold, &in);
  kestu_character ch{};
  // Aim turning needs the player's facing; until the player's character exists, it is taken as 1.
  const int facing = kestu_room_player_character(play.room.get(), kPlayer, &ch) ? ch.facing : 1;
  // One tick's time, 1/60 s, matching the room's step.
  kestu_aim_keys_apply(&play.aim, &in, facing, false, 1.0f / 60.0f);
  return in;
}

// Follows the first door request: started when play moved into another room,
// failed when that room did not build and play stopped.
EdPlayOutcome followDoor(EdPlay& play, const EdWorld& world, std::string& status) {
  // A stored door index past the room's doors is ignored.
  kestu_door_request requests[kMaxDoorRequests];
  if (kestu_room_door_requests(play.room.get(), requests, kMaxDoorRequests) < 1) return EdPlayOutcome::none;
  const kestu_roomdesc* desc = kestu_room_desc(play.room.get());
  if (!desc || requests[0].door >= desc->door_count) return EdPlayOutcome::none;
  const kestu_door_desc door = desc->doors[requests[0].door];
  const std::string to = edFieldText(door.to, sizeof door.to);
  const int target = edRoomIndexByName(world, to);
  // An unknown or unloaded target only sets the status; play goes on in the current room.
  if (target < 0 || !world.rooms[target].loaded) {
    status = "the door leads to '" + to + "', which is not in the world";
    return EdPlayOutcome::none;
  }
  // Copied before edPlayStart, which resets play and with it play.name.
  const std::string left = play.name;
  std::string suffix;
  EdPlayOutcome outcome;
  // The player joins at the door the target room's description gives for door.door; without one,
  // at the spawn point.
  if (const kestu_door_desc* there = kestu_roomdesc_door(&world.rooms[target].doc.room, door.door)) {
    outcome = edPlayStart(play, world, target, there->pos.x, there->pos.y, false, status);
  } else {
    outcome = edPlayStart(play, world, target, 0.0f, 0.0f, true, status);
    suffix = " (its door does not exist: at the spawn point)";
  }
  // Must come after the start, whose reset clears useHold; it makes E wait for a release in the
  // new room.
  kestu_use_hold_door(&play.useHold);
  status = "through door " + std::to_string(door.id) + " of " + left + " into " + to + suffix;
  return outcome;
}

void refreshViews(EdPlay& play, EdView& view) {
  kestu_room* room = play.room.get();
  // Grown to the cap for the call, then shrunk to the count the call returns.
  play.entities.resize(kMaxEntities);
  play.entities.resize(kestu_room_entities(room, play.entities.data(), kMaxEntities));
  play.door = play.lever = -1;
  play.hint.clear();
  kestu_entity_id own = 0;
  // Without a player entity, the door, lever and hint stay cleared and the camera does not move.
  if (!kestu_room_player_entity(room, kPlayer, &own)) return;
  const kestu_entity_info* me = nullptr;
  for (const kestu_entity_info& e : play.entities) {
    if (e.id == own) me = &e;
  }
  if (!me) return;
  play.playerX = me->position.x;
  play.playerY = me->position.y;
  const kestu_roomdesc* desc = kestu_room_desc(room);
  for (int i = 0; desc && i < desc->door_count; ++i) {
    const kestu_door_desc& d = desc->doors[i];
    // The last door whose area holds the player wins; the edges count as inside.
    if (std::fabs(play.playerX - d.pos.x) <= d.half.x && std::fabs(play.playerY - d.pos.y) <= d.half.y) play.door = i;
  }
  if (play.door >= 0) {
    play.hint = "E: go to " + edFieldText(desc->doors[play.door].to, sizeof desc->doors[play.door].to);
  } else if (desc) {
    // Levers and buttons are searched only when no door holds the player; the nearest one strictly
    // within 1.6 m wins.
    float best = kReach2;
    for (int i = 0; i < desc->mechanism_count; ++i) {
      const kestu_mech_desc& m = desc->mechanisms[i];
      if (m.kind != KESTU_MECH_LEVER && m.kind != KESTU_MECH_BUTTON) continue;
      const float dx = m.pos.x - play.playerX, dy = m.pos.y - play.playerY, d2 = dx * dx + dy * dy;
      if (d2 < best) {
        best = d2;
        play.lever = i;
      }
    }
    if (play.lever >= 0) {
      play.hint = desc->mechanisms[play.lever].kind == KESTU_MECH_BUTTON ? "E: hold the button" : "E: pull the lever";
    }
  }
  view.camX += (play.playerX - view.camX) * kFollow;
  // The camera's target sits 3 m above the player.
  view.camY += (play.playerY + 3.0f - view.camY) * kFollow;
}

// Chooses an entity's fill and outline colours; oneWayMech returns a one-way platform's mechanism
// index for the arrow drawing, else -1.
kestu_color fillOf(const kestu_entity_info& e, const kestu_roomdesc* desc, kestu_color& line, int& oneWayMech) {
  oneWayMech = -1;
  const int32_t tag = static_cast<int32_t>(e.tag);
  if (e.kind == KESTU_ENTITY_PLAYER) {
    line = kPlayerLine;
    return kPlayerFill;
  }
  if (e.kind == KESTU_ENTITY_MECH_BODY) {
    // A mechanism body's low 16 tag bits are its mechanism index, checked against the count before
    // use.
    const int m = static_cast<int>(e.tag & 0xFFFF);
    if (desc && m < desc->mechanism_count && desc->mechanisms[m].kind == KESTU_MECH_PLATFORM &&
        desc->mechanisms[m].one_way != 0) {
      oneWayMech = m;
      line = kOneWayLine;
      return kOneWayFill;
    }
    line = kMechLine;
    return kMechFill;
  }
  // Players and mechanism bodies have returned already, so this test covers only the other bodies.
  if (tag > 0) {
    line = kAwakeLine;
    return kOwnedFill;
  }
  line = e.awake ? kAwakeLine : kSleepLine;
  return e.awake ? kAwakeFill : kSleepFill;
}

}  // namespace

EdPlayOutcome edPlayStart(EdPlay& play, const EdWorld& world, int index, float x, float y, bool atSpawn,
                          std::string& status) {
  // An index outside the list or an unloaded room leaves any running play untouched.
  if (index < 0 || static_cast<size_t>(index) >= world.rooms.size() || !world.rooms[index].loaded) {
    return EdPlayOutcome::none;
  }
  resetPlay(play);
  const EdRoom& room = world.rooms[index];
  // The room is written into a kRoomTextBytes buffer; 0 from the writer means it did not fit.
  // Otherwise the buffer is cut to the text's length and kept in play.
  play.text.resize(kRoomTextBytes);
  const size_t n = kestu_roomdesc_write(&room.doc.room, play.text.data(), play.text.size());
  if (n == 0) {
    resetPlay(play);
    status = "cannot play: the room does not fit the writer's buffer";
    return EdPlayOutcome::failed;
  }
  play.text.resize(n);
  kestu_roomdef def{};
  def.text = play.text.data();
  def.text_length = static_cast<uint32_t>(n);
  play.room.reset(kestu_room_create(&def, 1));
  if (!play.room) {
    // Resets again so the text buffer of the failed attempt does not stay behind.
    resetPlay(play);
    status = "cannot play: the room does not build (see Problems)";
    return EdPlayOutcome::failed;
  }
  play.index = index;
  play.name = room.name;
  play.startNs = kestu_sdl_ticks_ns();
  static kestu_record record;  // large: kept out of the stack
  // Cleared before filling, so every field not set below is zero.
  std::memset(&record, 0, sizeof record);
  // The first step, on the new room's current tick, carries player 1's join with an idle input;
  // atSpawn sends zeros for the position.
  record.tick = kestu_room_tick(play.room.get());
  record.input_count = 1;
  record.inputs[0] = kestu_input{kPlayer, 0, 0, 0};
  record.event_count = 1;
  record.events[0].kind = KESTU_EVENT_JOIN;
  record.events[0].value[0] = kPlayer;
  record.events[0].value[2] = floatBits(atSpawn ? 0.0f : x);
  record.events[0].value[3] = floatBits(atSpawn ? 0.0f : y);
  kestu_room_step(play.room.get(), &record);
  // Sixteen hex digits and the terminator.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(kestu_room_content_hash(play.room.get())));
  status = "playing " + room.name + " (content hash " + hash + ")";
  return EdPlayOutcome::started;
}

void edPlayKeyTap(EdPlay& play, int scancode) {
  // Taps while play is stopped are not latched.
  if (play.room) kestu_key_latch_press(&play.keys, scancode);
}

EdPlayOutcome edPlayFrame(EdPlay& play, EdView& view, const EdWorld& world, std::string& status, uint64_t nowNs,
                          bool keyboard) {
  if (!play.room) return EdPlayOutcome::none;
  // Taps count for the running room only, and only while the keys are play input.
  if (!keyboard || play.paused) kestu_key_latch_spend(&play.keys);
  if (!play.paused) {
    // Ticks due since the start, with paused time excluded; multiplying before dividing keeps
    // fractions of a second. Example: 2.5 s elapsed with 0.5 s paused gives 120 ticks.
    const uint64_t due = (nowNs - play.startNs - play.pausedNs) * 60 / 1000000000ull;
    static kestu_record record;
    for (int i = 0; i < kMaxStepsPerFrame && kestu_room_tick(play.room.get()) < due; ++i) {
      std::memset(&record, 0, sizeof record);
      record.tick = kestu_room_tick(play.room.get());
      record.input_count = 1;
      // Without the keyboard the player gets an idle input, so the room still steps.
      record.inputs[0] = keyboard ? keyboardInput(play) : kestu_input{kPlayer, 0, 0, 0};
      // A tick has taken the taps; a frame that steps none keeps them for the next.
      kestu_key_latch_spend(&play.keys);
      kestu_room_step(play.room.get(), &record);
      const EdPlayOutcome door = followDoor(play, world, status);
      // Returns at once after a door, leaving the remaining ticks and refreshViews undone, so the
      // camera is the caller's.
      if (door != EdPlayOutcome::none) return door;
    }
  }
  // Runs while paused too, so the views, hint and camera stay current.
  refreshViews(play, view);
  return EdPlayOutcome::none;
}

void edPlayDraw(const EdPlay& play, const EdView& view, kestu_renderer& r, const kestu_camera& cam) {
  if (!play.room) return;
  kestu_room* room = play.room.get();
  const kestu_roomdesc* desc = kestu_room_desc(room);
  // Draws the entity list of the last refresh, not a new query.
  for (const kestu_entity_info& e : play.entities) {
    kestu_color line;
    int oneWay = -1;
    const kestu_color fill = fillOf(e, desc, line, oneWay);
    kestu_draw_entity(&r, &cam, &e, e.position.x, e.position.y, e.rotation.c, e.rotation.s, fill, line);
    if (oneWay >= 0) {
      const kestu_mech_desc& m = desc->mechanisms[oneWay];
      kestu_draw_oneway(&r, &cam, e.position.x, e.position.y, m.half.x, m.half.y, e.rotation.c, e.rotation.s,
                        m.one_way);
    }
  }
  kestu_character ch{};
  if (kestu_room_player_character(room, kPlayer, &ch) && ch.aiming) {
    // The aim line starts at the player's position from the last refresh.
    kestu_draw_aim(&r, &cam, play.playerX, play.playerY, ch.aim_x, ch.aim_y);
  }
  kestu_draw_impacts(&r, &cam, room, static_cast<double>(kestu_room_tick(room)));

  // snprintf truncates the bar at 159 characters, so a long room name cuts into the key list.
  char bar[160];
  std::snprintf(bar, sizeof bar,
                "PLAYING %s  tick %llu%s   A/D move  W/S climb or swim  Space jump  E use  1 aim and shoot  B box   "
                "F5 restart  Shift+F5 stop  P pause",
                play.name.c_str(), static_cast<unsigned long long>(kestu_room_tick(room)),
                play.paused ? "  PAUSED" : "");
  // The bar wraps to the canvas: its text starts 14 pixels in and keeps 14 clear at the right.
  const float fits = (view.canvasW - 28.0f) / kGlyph;
  // Example: a canvas 800 pixels wide fits 96 characters a line, and a canvas narrower than 36
  // pixels still gets 1.
  const std::vector<std::string> lines = kestu_text_lines(bar, fits >= 1.0f ? static_cast<size_t>(fits) : 1);
  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  const float rows = static_cast<float>(lines.size());
  r.set_blend(kestu_blend::blend);
  r.set_color(kBarBack);
  // The backing is 12 pixels wider than the widest line and 20 pixels tall, plus 12 per extra
  // line.
  r.fill_rect({view.canvasX + 8.0f, view.canvasY + 8.0f, kGlyph * static_cast<float>(widest) + 12.0f,
               20.0f + kBarLineStep * (rows - 1.0f)});
  r.set_color(kBarText);
  for (size_t i = 0; i < lines.size(); ++i) {
    r.debug_text(view.canvasX + 14.0f, view.canvasY + 14.0f + kBarLineStep * static_cast<float>(i), lines[i].c_str());
  }
  if (!play.hint.empty()) {
    // At scale 2 each 8-pixel glyph is 16 pixels wide, so w is the hint's width on screen.
    const float w = 16.0f * static_cast<float>(play.hint.size());
    r.set_scale(2.0f, 2.0f);
    r.set_color(kHint);
    // Positions are divided by 2 because they are scaled with the text; the hint is centred and
    // sits 80% of the way down the canvas.
    r.debug_text((view.canvasX + (view.canvasW - w) * 0.5f) / 2.0f, (view.canvasY + 0.8f * view.canvasH) / 2.0f,
                 play.hint.c_str());
    r.set_scale(1.0f, 1.0f);
  }
}

void edPlayStop(EdPlay& play, std::string& status) {
  resetPlay(play);
  status = "stopped";
}

void edPauseToggle(EdPlay& play) {
  const uint64_t now = kestu_sdl_ticks_ns();
  play.paused = !play.paused;
  // Paused time is added up on resume and taken out of the ticks due, so play resumes where it
  // paused instead of stepping through the gap.
  if (play.paused) {
    play.pauseStartNs = now;
  } else {
    play.pausedNs += now - play.pauseStartNs;
  }
}

void edPlayFollowRooms(EdPlay& play, const EdWorld& world, std::string& status) {
  if (!play.room) return;
  // Indexes can shift when the list changes, so the room is found again by name.
  const int i = edRoomIndexByName(world, play.name);
  if (i < 0 || !world.rooms[i].loaded) {
    edPlayStop(play, status);
    return;
  }
  play.index = i;
}
