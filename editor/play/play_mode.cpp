#include "editor/play/play_mode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "draw/kestu_draw.h"
#include "shell/clock.h"
#include "shell/devices.h"
#include "editor/editor.h"
#include "editor/files/world_files.h"
#include "editor/view/framing.h"
#include "game/aim/aim_keys.h"
#include "game/kestu_game.h"

namespace {

constexpr uint32_t kPlayer = 1;
constexpr int kMaxStepsPerFrame = 8;
constexpr int kMaxEntities = 2048;
constexpr int kMaxDoorRequests = 4;
constexpr float kReach2 = 2.56f;  // levers and buttons within 1.6 m
constexpr float kFollow = 0.15f;
constexpr float kGlyph = 8.0f;         // the debug font's advance, pixels
constexpr float kBarLineStep = 12.0f;  // a glyph and 4 pixels between the play bar's lines

// The aim keys' state for the whole program: it keeps the turning aim between ticks.
kestu_aim_keys gAimKeys{};

// The other body colours are the world drawing's (draw/palette.h).
constexpr kestu_color kPlayerFill{0.97f, 0.97f, 1.0f, 1.0f}, kPlayerLine{1.0f, 1.0f, 1.0f, 1.0f};
constexpr kestu_color kOwnedFill{0.8f, 0.55f, 0.35f, 1.0f};
constexpr kestu_color kBarText{230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f};
constexpr kestu_color kBarBack{0.0f, 0.0f, 0.0f, 170 / 255.0f};
constexpr kestu_color kHint{0.75f, 1.0f, 0.8f, 1.0f};

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

void resetPlay(Editor& ed) {
  ed.playRoom.reset();
  ed.playIndex = -1;
  ed.playName.clear();
  ed.paused = false;
  ed.playStartNs = ed.pausedNs = ed.pauseStartNs = 0;
  ed.playText.clear();
  ed.playEntities.clear();
  ed.playerX = ed.playerY = 0.0f;
  ed.playDoor = ed.playLever = -1;
  ed.playHint.clear();
  ed.holdUse = false;
  ed.playTaps.clear();
}

kestu_input keyboardInput(Editor& ed) {
  kestu_input in{kPlayer, 0, 0, 0};
  uint8_t k[SDL_NUM_SCANCODES];
  std::memcpy(k, kestu_sdl_keyboard(), sizeof k);
  for (const int key : ed.playTaps) k[key] = 1;
  if (k[SDL_SCANCODE_A] || k[SDL_SCANCODE_LEFT]) in.stick_x = -127;
  if (k[SDL_SCANCODE_D] || k[SDL_SCANCODE_RIGHT]) in.stick_x = 127;
  if (k[SDL_SCANCODE_W] || k[SDL_SCANCODE_UP]) in.stick_y = 127;
  if (k[SDL_SCANCODE_S] || k[SDL_SCANCODE_DOWN]) in.stick_y = -127;
  const struct {
    SDL_Scancode key;
    uint8_t bit;
  } buttons[] = {{SDL_SCANCODE_SPACE, 0x04}, {SDL_SCANCODE_E, KESTU_BUTTON_USE},
                 {SDL_SCANCODE_1, 0x10},     {SDL_SCANCODE_2, 0x20},
                 {SDL_SCANCODE_3, 0x40},     {SDL_SCANCODE_B, 0x80}};
  for (const auto& b : buttons) {
    if (k[b.key]) in.buttons |= b.bit;
  }
  // The room sees E newly pressed in the room a door led into (its player is
  // new there); the use bit waits until E has been let go once.
  if (!k[SDL_SCANCODE_E]) ed.holdUse = false;
  if (ed.holdUse) in.buttons &= static_cast<uint8_t>(~KESTU_BUTTON_USE);
  kestu_character ch{};
  const int facing = kestu_room_player_character(ed.playRoom.get(), kPlayer, &ch) ? ch.facing : 1;
  kestu_aim_keys_apply(&gAimKeys, &in, facing, false, 1.0f / 60.0f);
  return in;
}

// Follows the first door request; true when play moved into another room.
bool followDoor(Editor& ed) {
  kestu_door_request requests[kMaxDoorRequests];
  if (kestu_room_door_requests(ed.playRoom.get(), requests, kMaxDoorRequests) < 1) return false;
  const kestu_roomdesc* desc = kestu_room_desc(ed.playRoom.get());
  if (!desc || requests[0].door >= desc->door_count) return false;
  const kestu_door_desc door = desc->doors[requests[0].door];
  const std::string to = edFieldText(door.to, sizeof door.to);
  const int target = edRoomIndexByName(ed, to);
  if (target < 0 || !ed.world.rooms[target].loaded) {
    ed.status = "the door leads to '" + to + "', which is not in the world";
    return false;
  }
  const std::string left = ed.playName;
  std::string suffix;
  if (const kestu_door_desc* there = kestu_roomdesc_door(&ed.world.rooms[target].doc.room, door.door)) {
    edPlayStart(ed, target, there->pos.x, there->pos.y, false);
  } else {
    edPlayStart(ed, target, 0.0f, 0.0f, true);
    suffix = " (its door does not exist: at the spawn point)";
  }
  ed.holdUse = true;
  ed.status = "through door " + std::to_string(door.id) + " of " + left + " into " + to + suffix;
  edFrameRoom(ed);
  return true;
}

void refreshViews(Editor& ed) {
  kestu_room* room = ed.playRoom.get();
  ed.playEntities.resize(kMaxEntities);
  ed.playEntities.resize(kestu_room_entities(room, ed.playEntities.data(), kMaxEntities));
  ed.playDoor = ed.playLever = -1;
  ed.playHint.clear();
  kestu_entity_id own = 0;
  if (!kestu_room_player_entity(room, kPlayer, &own)) return;
  const kestu_entity_info* me = nullptr;
  for (const kestu_entity_info& e : ed.playEntities) {
    if (e.id == own) me = &e;
  }
  if (!me) return;
  ed.playerX = me->position.x;
  ed.playerY = me->position.y;
  const kestu_roomdesc* desc = kestu_room_desc(room);
  for (int i = 0; desc && i < desc->door_count; ++i) {
    const kestu_door_desc& d = desc->doors[i];
    if (std::fabs(ed.playerX - d.pos.x) <= d.half.x && std::fabs(ed.playerY - d.pos.y) <= d.half.y) ed.playDoor = i;
  }
  if (ed.playDoor >= 0) {
    ed.playHint = "E: go to " + edFieldText(desc->doors[ed.playDoor].to, sizeof desc->doors[ed.playDoor].to);
  } else if (desc) {
    float best = kReach2;
    for (int i = 0; i < desc->mechanism_count; ++i) {
      const kestu_mech_desc& m = desc->mechanisms[i];
      if (m.kind != KESTU_MECH_LEVER && m.kind != KESTU_MECH_BUTTON) continue;
      const float dx = m.pos.x - ed.playerX, dy = m.pos.y - ed.playerY, d2 = dx * dx + dy * dy;
      if (d2 < best) {
        best = d2;
        ed.playLever = i;
      }
    }
    if (ed.playLever >= 0) {
      ed.playHint =
          desc->mechanisms[ed.playLever].kind == KESTU_MECH_BUTTON ? "E: hold the button" : "E: pull the lever";
    }
  }
  ed.camX += (ed.playerX - ed.camX) * kFollow;
  ed.camY += (ed.playerY + 3.0f - ed.camY) * kFollow;
}

kestu_color fillOf(const kestu_entity_info& e, const kestu_roomdesc* desc, kestu_color& line, int& oneWayMech) {
  oneWayMech = -1;
  const int32_t tag = static_cast<int32_t>(e.tag);
  if (e.kind == KESTU_ENTITY_PLAYER) {
    line = kPlayerLine;
    return kPlayerFill;
  }
  if (e.kind == KESTU_ENTITY_MECH_BODY) {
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
  if (tag > 0) {
    line = kAwakeLine;
    return kOwnedFill;
  }
  line = e.awake ? kAwakeLine : kSleepLine;
  return e.awake ? kAwakeFill : kSleepFill;
}

}  // namespace

void edPlayStart(Editor& ed, int index, float x, float y, bool atSpawn) {
  if (index < 0 || static_cast<size_t>(index) >= ed.world.rooms.size() || !ed.world.rooms[index].loaded) return;
  // The press is reset below; a drag it held would never see its release.
  if (Document* doc = edDoc(ed)) doc->endDrag();
  resetPlay(ed);
  EdRoom& room = ed.world.rooms[index];
  ed.playText.resize(kRoomTextBytes);
  const size_t n = kestu_roomdesc_write(&room.doc.room, ed.playText.data(), ed.playText.size());
  if (n == 0) {
    resetPlay(ed);
    ed.status = "cannot play: the room does not fit the writer's buffer";
    return;
  }
  ed.playText.resize(n);
  kestu_roomdef def{};
  def.text = ed.playText.data();
  def.text_length = static_cast<uint32_t>(n);
  ed.playRoom.reset(kestu_room_create(&def, 1));
  if (!ed.playRoom) {
    resetPlay(ed);
    ed.status = "cannot play: the room does not build (see Problems)";
    ed.showProblems = true;
    return;
  }
  ed.playIndex = index;
  ed.playName = room.name;
  ed.playStartNs = kestu_sdl_ticks_ns();
  static kestu_record record;  // large: kept out of the stack
  std::memset(&record, 0, sizeof record);
  record.tick = kestu_room_tick(ed.playRoom.get());
  record.input_count = 1;
  record.inputs[0] = kestu_input{kPlayer, 0, 0, 0};
  record.event_count = 1;
  record.events[0].kind = KESTU_EVENT_JOIN;
  record.events[0].value[0] = kPlayer;
  record.events[0].value[2] = floatBits(atSpawn ? 0.0f : x);
  record.events[0].value[3] = floatBits(atSpawn ? 0.0f : y);
  kestu_room_step(ed.playRoom.get(), &record);
  ed.current = index;
  ed.selection.clear();
  edResetPress(ed);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(kestu_room_content_hash(ed.playRoom.get())));
  ed.status = "playing " + room.name + " (content hash " + hash + ")";
}

void edPlayKeyTap(Editor& ed, int scancode) {
  if (!ed.playRoom || scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return;
  if (std::find(ed.playTaps.begin(), ed.playTaps.end(), scancode) == ed.playTaps.end()) ed.playTaps.push_back(scancode);
}

void edPlayFrame(Editor& ed, uint64_t nowNs, bool keyboard) {
  if (!ed.playRoom) return;
  // Taps count for the running room only, and only while the keys are play input.
  if (!keyboard || ed.paused) ed.playTaps.clear();
  if (!ed.paused) {
    const uint64_t due = (nowNs - ed.playStartNs - ed.pausedNs) * 60 / 1000000000ull;
    static kestu_record record;
    for (int i = 0; i < kMaxStepsPerFrame && kestu_room_tick(ed.playRoom.get()) < due; ++i) {
      std::memset(&record, 0, sizeof record);
      record.tick = kestu_room_tick(ed.playRoom.get());
      record.input_count = 1;
      record.inputs[0] = keyboard ? keyboardInput(ed) : kestu_input{kPlayer, 0, 0, 0};
      // A tick has taken the taps; a frame that steps none keeps them for the next.
      ed.playTaps.clear();
      kestu_room_step(ed.playRoom.get(), &record);
      if (followDoor(ed)) return;
    }
  }
  refreshViews(ed);
}

namespace {

// Splits at every run of at least `gap` spaces; each part but the first keeps
// the run before it in seps.
void splitAtGaps(const std::string& text, size_t gap, std::vector<std::string>& parts, std::vector<std::string>& seps) {
  const std::string run(gap, ' ');
  size_t at = 0;
  for (;;) {
    const size_t found = text.find(run, at);
    parts.push_back(text.substr(at, found == std::string::npos ? std::string::npos : found - at));
    if (found == std::string::npos) return;
    size_t next = found;
    while (next < text.size() && text[next] == ' ') ++next;
    seps.push_back(text.substr(found, next - found));
    at = next;
  }
}

// Greedy lines of whole parts, breaking first where the widest gaps are
// (three spaces part the bar's groups, two its items); a part that fits no
// line is wrapped at the next narrower gap, and cut when there is none.
void wrapInto(const std::string& text, size_t maxChars, size_t gap, std::vector<std::string>& lines) {
  if (text.size() <= maxChars) {
    lines.push_back(text);
    return;
  }
  if (gap < 2) {
    for (size_t at = 0; at < text.size(); at += maxChars) lines.push_back(text.substr(at, maxChars));
    return;
  }
  std::vector<std::string> parts, seps;
  splitAtGaps(text, gap, parts, seps);
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!line.empty() && line.size() + seps[i - 1].size() + parts[i].size() <= maxChars) {
      line += seps[i - 1] + parts[i];
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    if (parts[i].size() <= maxChars) {
      line = parts[i];
    } else {
      wrapInto(parts[i], maxChars, gap - 1, lines);
    }
  }
  if (!line.empty()) lines.push_back(line);
}

}  // namespace

std::vector<std::string> edWrapText(const std::string& text, size_t maxChars) {
  std::vector<std::string> lines;
  wrapInto(text, maxChars == 0 ? 1 : maxChars, 3, lines);
  return lines;
}

void edPlayDraw(Editor& ed, kestu_renderer& r, const kestu_camera& cam) {
  if (!ed.playRoom) return;
  kestu_room* room = ed.playRoom.get();
  const kestu_roomdesc* desc = kestu_room_desc(room);
  for (const kestu_entity_info& e : ed.playEntities) {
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
    kestu_draw_aim(&r, &cam, ed.playerX, ed.playerY, ch.aim_x, ch.aim_y);
  }
  kestu_draw_impacts(&r, &cam, room, static_cast<double>(kestu_room_tick(room)));

  char bar[160];
  std::snprintf(bar, sizeof bar,
                "PLAYING %s  tick %llu%s   A/D move  W/S climb or swim  Space jump  E use  1 aim and shoot  B box   "
                "F5 restart  Shift+F5 stop  P pause",
                ed.playName.c_str(), static_cast<unsigned long long>(kestu_room_tick(room)),
                ed.paused ? "  PAUSED" : "");
  // The bar wraps to the canvas: its text starts 14 pixels in and keeps 14 clear at the right.
  const float fits = (ed.canvasW - 28.0f) / kGlyph;
  const std::vector<std::string> lines = edWrapText(bar, fits >= 1.0f ? static_cast<size_t>(fits) : 1);
  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  const float rows = static_cast<float>(lines.size());
  r.set_blend(kestu_blend::blend);
  r.set_color(kBarBack);
  r.fill_rect({ed.canvasX + 8.0f, ed.canvasY + 8.0f, kGlyph * static_cast<float>(widest) + 12.0f,
               20.0f + kBarLineStep * (rows - 1.0f)});
  r.set_color(kBarText);
  for (size_t i = 0; i < lines.size(); ++i) {
    r.debug_text(ed.canvasX + 14.0f, ed.canvasY + 14.0f + kBarLineStep * static_cast<float>(i), lines[i].c_str());
  }
  if (!ed.playHint.empty()) {
    const float w = 16.0f * static_cast<float>(ed.playHint.size());
    r.set_scale(2.0f, 2.0f);
    r.set_color(kHint);
    r.debug_text((ed.canvasX + (ed.canvasW - w) * 0.5f) / 2.0f, (ed.canvasY + 0.8f * ed.canvasH) / 2.0f,
                 ed.playHint.c_str());
    r.set_scale(1.0f, 1.0f);
  }
}

void edPlayStop(Editor& ed) {
  resetPlay(ed);
  ed.status = "stopped";
}

void edPauseToggle(Editor& ed) {
  const uint64_t now = kestu_sdl_ticks_ns();
  ed.paused = !ed.paused;
  if (ed.paused) {
    ed.pauseStartNs = now;
  } else {
    ed.pausedNs += now - ed.pauseStartNs;
  }
}

void edPlayFollowRooms(Editor& ed) {
  if (!ed.playRoom) return;
  const int i = edRoomIndexByName(ed, ed.playName);
  if (i < 0 || !ed.world.rooms[i].loaded) {
    edPlayStop(ed);
    return;
  }
  ed.playIndex = i;
}
