/*
 * Draws what lies over the game world and builds the window titles. kestu_action_target_of picks
 * one action for the own player in priority order: a door the player stands in, then the nearest
 * lever or button, then throwing what is carried, then a rope, then a box; kestu_draw_prompt
 * writes it out. kestu_overlay_draw stacks the prompt, the floating event texts, the status line
 * and then the curtain, which comes last so it darkens the rest. kestu_session_wait_s and
 * kestu_session_wait_text give the curtain and the window title the same wording for a wait. The
 * caller's kestu_overlay_rates keeps the traffic sample for the network overlay across frames.
 */
#include "client/ui/overlay.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "client/ui/text.h"
#include "draw/sdl/font.h"
#include "draw/sdl/text_lines.h"
#include "game/kestu_game.h"
#include "net/netclient.h"
#include "net/packet.h"

namespace {

constexpr float kMechReach = 1.6f;    // metres to a lever or button
constexpr float kBoxReach = 1.3f;     // metres to a box
constexpr float kRopeMargin = 0.23f;  // metres beyond the character's radius
// How many recent game events are read from the net client each frame.
constexpr int kEventsShown = 32;

constexpr kestu_color kDoorPrompt = {0.75f, 1.0f, 0.8f, 1.0f};
constexpr kestu_color kMechPrompt = {0.8f, 1.0f, 0.85f, 1.0f};
constexpr kestu_color kBodyPrompt = {1.0f, 0.88f, 0.55f, 1.0f};
constexpr kestu_color kBar = {0.0f, 0.0f, 0.0f, 0.55f};
constexpr kestu_color kStatusText = {0.92f, 0.92f, 0.95f, 1.0f};
constexpr kestu_color kCurtainText = {0.95f, 0.95f, 1.0f, 1.0f};
// Drawn over the game interface, so what lies under it must not show through its text.
constexpr kestu_color kOverlayBox = {0.0f, 0.0f, 0.0f, 0.9f};
constexpr kestu_color kOverlayText = {230.0f / 255.0f, 230.0f / 255.0f, 230.0f / 255.0f, 1.0f};
constexpr float kStatusHeight = 22.0f;
// How long the curtain takes to fade out after the session starts running.
constexpr uint64_t kCurtainFadeNs = 400000000;
// The curtain's lines below its message: pixels from the message's top to the
// first, and each line's pitch (the wait is drawn at scale 2, the rest at 1).
constexpr float kCurtainFirstLine = 40.0f;
constexpr float kCurtainWaitLine = 28.0f;
constexpr float kCurtainLine = 16.0f;
// The login result of a character still logged in elsewhere, which LOGIN keeps asking past.
constexpr int32_t kStillLoggedIn = 1;
// The traffic rates are sampled once per second.
constexpr uint64_t kRateSampleNs = 1000000000;

// The network overlay: its box's corner, its text's inset and row pitch.
constexpr float kOverlayX = 8.0f;
constexpr float kOverlayY = 28.0f;
constexpr float kOverlayPad = 6.0f;
constexpr float kOverlayRow = 14.0f;
constexpr size_t kOverlayIndent = 2;  // spaces before the rows a long line breaks into
constexpr float kEdge = 8.0f;         // pixels a centred prompt keeps from the window's sides

// "player N" with the own player's number in the room, its place from 1; a
// server's player id is its own and says nothing of the room.
void own_number(char* out, size_t size, const kestu_room* room, uint32_t player) {
  // With no room, or a player not in it, this gives "player -".
  const int place = room ? kestu_room_player_place(room, player) : -1;
  if (place < 0)
    std::snprintf(out, size, "player -");
  else
    std::snprintf(out, size, "player %d", place + 1);
}

// "  " and the wait in the words of kestu_session_wait_text, or nothing
// before its first second.
void wait_after(char* out, size_t size, const kestu_netclient_stats* stats, int64_t wait_s) {
  // Left empty for a wait under 1 s, which includes the -1 passed when there is no wait.
  out[0] = '\0';
  if (wait_s < 1) return;
  std::snprintf(out, size, "  ");
  kestu_session_wait_text(out + 2, size - 2, stats, wait_s);
}

float distance_to_segment(float px, float py, const kestu_entity_info* segment) {
  // The segment's axis is its local y axis, clamped to its half length.
  const float ax = -segment->rotation.s, ay = segment->rotation.c;
  const float dx = px - segment->position.x, dy = py - segment->position.y;
  const float along = std::clamp(dx * ax + dy * ay, -segment->extent_y, segment->extent_y);
  const float ex = dx - ax * along, ey = dy - ay * along;
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

const char* kestu_state_name(uint32_t state) {
  // The wait after a lost server has one word for the player, in the title as under the curtain.
  static const char* const kNames[] = {"connecting", "syncing", "running", "reconnecting", "failed", "logging in"};
  // Any state of 6 or above gives "?".
  return state < 6 ? kNames[state] : "?";
}

kestu_action_target kestu_action_target_of(const kestu_room* room, uint32_t player, bool touch_mode, bool gamepad) {
  // The control word depends on the input: touch, then gamepad, then keyboard. The kind starts at
  // NONE and the door at -1.
  kestu_action_target t = {KESTU_TARGET_NONE, -1, nullptr, touch_mode ? "minor action" : gamepad ? "X" : "E", nullptr};
  const kestu_roomdesc* desc = room ? kestu_room_desc(room) : nullptr;
  kestu_entity_id own = 0;
  if (!desc || !kestu_room_player_entity(room, player, &own)) return t;
  // Static, so every call reuses the same storage for the room's entities.
  static kestu_entity_info entities[KESTU_ROOM_SLOTS];
  const int count = kestu_room_entities(room, entities, KESTU_ROOM_SLOTS);
  const kestu_entity_info* me = nullptr;
  for (int i = 0; i < count && !me; ++i)
    if (entities[i].id == own) me = &entities[i];
  // Returns NONE when the own player's entity is not among those listed.
  if (!me) return t;
  const float px = me->position.x, py = me->position.y;

  // The count is capped at KESTU_MAX_DOORS; each door is an axis-aligned box around pos, and where
  // doors overlap, the one with the highest index wins.
  for (int i = 0; i < std::min<int>(desc->door_count, KESTU_MAX_DOORS); ++i) {
    const kestu_door_desc& d = desc->doors[i];
    if (std::fabs(px - d.pos.x) <= d.half.x && std::fabs(py - d.pos.y) <= d.half.y) t.door = i;
  }
  // A door outranks every other target.
  if (t.door >= 0) {
    t.kind = KESTU_TARGET_DOOR;
    t.word = "DOOR";
    t.to = desc->doors[t.door].to;
    return t;
  }

  // Only levers and buttons strictly nearer than 1.6 m count, and the nearest wins; other
  // mechanism kinds are skipped.
  float best = kMechReach;
  for (int i = 0; i < std::min<int>(desc->mechanism_count, KESTU_MAX_MECHANISMS); ++i) {
    const kestu_mech_desc& m = desc->mechanisms[i];
    if (m.kind != KESTU_MECH_LEVER && m.kind != KESTU_MECH_BUTTON) continue;
    const float dx = m.pos.x - px, dy = m.pos.y - py;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < best) {
      best = d;
      t.kind = m.kind == KESTU_MECH_BUTTON ? KESTU_TARGET_BUTTON : KESTU_TARGET_LEVER;
    }
  }
  if (t.kind != KESTU_TARGET_NONE) {
    t.word = t.kind == KESTU_TARGET_BUTTON ? "PRESS" : "PULL";
    return t;
  }

  kestu_character character;
  // Carrying something always gives THROW, whatever boxes or ropes are near.
  if (kestu_room_player_character(room, player, &character) && character.carried) {
    t.kind = KESTU_TARGET_CARRY;
    t.word = "THROW";
    return t;
  }

  // Starts from a copy of the room's player tuning and hands it to kestu_room_player_body;
  // carry_mass, half and radius below are read after that call.
  kestu_player_tuning tuning = *kestu_room_player_tuning(room);
  kestu_room_player_body(room, player, nullptr, &tuning);
  bool box = false, rope = false;
  best = kBoxReach;
  for (int i = 0; i < count; ++i) {
    const kestu_entity_info& e = entities[i];
    // Only boxes light enough to carry and strictly within 1.3 m count, the nearest being kept.
    if (e.kind == KESTU_ENTITY_BOX && e.mass <= tuning.carry_mass) {
      const float dx = e.position.x - px, dy = e.position.y - py;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d < best) {
        best = d;
        box = true;
      }
    }
    // Only while the player holds nothing; the distance is taken from a point raised by
    // tuning.half, and it must be within the character's radius plus 0.23 m.
    if (e.kind == KESTU_ENTITY_ROPE_SEGMENT && !me->holding &&
        distance_to_segment(px, py + tuning.half, &e) <= tuning.radius + kRopeMargin)
      rope = true;
  }
  // A rope in reach outranks a box.
  if (rope) {
    t.kind = KESTU_TARGET_ROPE;
    t.word = "ROPE";
  } else if (box) {
    t.kind = KESTU_TARGET_BOX;
    t.word = "TAKE";
  }
  return t;
}

void kestu_draw_prompt(kestu_renderer* renderer, const kestu_action_target* target, float width, float height) {
  char text[160];
  kestu_color color = kBodyPrompt;
  switch (target->kind) {
    case KESTU_TARGET_DOOR:
      // For example "E: go to " followed by the door's destination.
      std::snprintf(text, sizeof text, "%s: go to %s", target->control, target->to);
      color = kDoorPrompt;
      break;
    case KESTU_TARGET_BUTTON:
      std::snprintf(text, sizeof text, "%s: %s", target->control, "hold the button");
      color = kMechPrompt;
      break;
    case KESTU_TARGET_LEVER:
      std::snprintf(text, sizeof text, "%s: %s", target->control, "pull the lever");
      color = kMechPrompt;
      break;
    case KESTU_TARGET_CARRY:
      std::snprintf(text, sizeof text, "%s: throw along the stick (stick down: set it down)", target->control);
      break;
    case KESTU_TARGET_ROPE:
      std::snprintf(text, sizeof text, "%s: grab the rope (hold it to catch one in flight)", target->control);
      break;
    case KESTU_TARGET_BOX:
      std::snprintf(text, sizeof text, "%s: pick it up", target->control);
      break;
    // NONE, or any other kind, draws no prompt.
    default:
      return;
  }
  // At 78% of the height, scale 2, fitted within 8 pixels of each side.
  kestu_text_fit_centred(renderer, width / 2.0f, 0.78f * height, width - 2.0f * kEdge, 2.0f, color, text);
}

bool kestu_event_look_of(uint8_t kind, uint32_t amount, bool own, float age, kestu_event_look* out) {
  // Events show for 1.2 s; a negative or NaN age hides them.
  if (!(age >= 0.0f && age <= 1.2f)) return false;
  const unsigned value = static_cast<unsigned>(amount);
  switch (kind) {
    case 1:
      *out = {{}, 2.0f, {1.0f, 0.85f, 0.3f, 1.0f}, 1.4f};
      std::snprintf(out->text, sizeof out->text, "%u", value);
      break;
    case 2:
      *out = {{}, 3.0f, {1.0f, 0.35f, 0.25f, 1.0f}, 1.4f};
      std::snprintf(out->text, sizeof out->text, "%u!", value);
      break;
    case 3:
      *out = {{}, 2.0f, {0.75f, 0.75f, 0.75f, 1.0f}, 1.4f};
      // Kind 3 with an amount of 0 reads "miss"; otherwise the amount is shown in brackets.
      if (value == 0)
        std::snprintf(out->text, sizeof out->text, "miss");
      else
        std::snprintf(out->text, sizeof out->text, "(%u)", value);
      break;
    case 4:
      *out = {{}, own ? 4.0f : 2.0f, {0.9f, 0.2f, 0.2f, 1.0f}, 1.4f};
      std::snprintf(out->text, sizeof out->text, "%s", own ? "YOU DIED" : "dead");
      break;
    case 5:
      // Level and experience events show only for the own player.
      if (!own) return false;
      *out = {{}, 3.0f, {0.75f, 0.6f, 1.0f, 1.0f}, 3.2f};
      std::snprintf(out->text, sizeof out->text, "LEVEL %u", value);
      break;
    case 6:
      if (!own) return false;
      *out = {{}, 2.0f, {0.75f, 0.6f, 1.0f, 1.0f}, 2.6f};
      std::snprintf(out->text, sizeof out->text, "+%u xp", value);
      break;
    default:
      return false;
  }
  // Fully opaque up to 0.8 s, then fading linearly to 0 at 1.2 s: at an age of 1.0 the alpha is
  // 0.5.
  out->color.a = age <= 0.8f ? 1.0f : std::max(0.0f, (1.2f - age) / 0.4f);
  return true;
}

void kestu_draw_events(kestu_renderer* renderer, const kestu_overlay_frame* frame) {
  if (!frame->net) return;
  kestu_game_event events[kEventsShown];
  const int count = kestu_netclient_game_events(frame->net, events, kEventsShown);
  const int64_t now_ms = static_cast<int64_t>(frame->now_ns / 1000000);
  for (int i = 0; i < count; ++i) {
    const kestu_game_event& e = events[i];
    const float age = static_cast<float>(now_ms - e.arrival_ms) / 1000.0f;
    kestu_event_look look;
    if (!kestu_event_look_of(e.kind, e.amount, e.subject == frame->own_player, age, &look)) continue;
    // The text rises 1.2 world units per second above its lift: with a lift of 1.4 at an age of
    // 0.5, it stands 2.0 above the event's point.
    const kpVec2 at = kestu_camera_point(frame->camera, e.x, e.y + look.lift + 1.2f * age);
    kestu_text_centred(renderer, at.x, at.y, look.scale, look.color, look.text);
  }
}

void kestu_draw_status_line(kestu_renderer* renderer, const kestu_overlay_frame* frame) {
  // A translucent bar, 22 pixels tall, across the top.
  kestu_rect_fill(renderer, {0.0f, 0.0f, frame->width, kStatusHeight}, kBar);
  char text[256];
  if (frame->online && frame->room) {
    const kestu_netclient_stats* s = frame->stats;
    const kestu_roomdesc* desc = kestu_room_desc(frame->room);
    char who[48];
    // The own name, when there is one, is shown instead of the player's number.
    if (frame->own_name)
      std::snprintf(who, sizeof who, "%s", frame->own_name);
    else
      own_number(who, sizeof who, frame->room, s->player);
    std::snprintf(text, sizeof text, "%s  (room %u of %u)   players %d/%d   you are %s   prediction %s",
                  desc ? desc->name : "-", static_cast<unsigned>(s->room_index), static_cast<unsigned>(s->room_count),
                  kestu_room_player_count(frame->room), kestu_room_def(frame->room)->player_limit, who,
                  frame->prediction_on ? "ON" : "off");
  } else if (!frame->online && frame->room) {
    std::snprintf(text, sizeof text, "%s %d  local   tick %" PRIu64 "   entities %d awake %d%s", frame->scene,
                  frame->scene_count, kestu_room_tick(frame->room), kestu_room_entity_count(frame->room),
                  kestu_room_awake_count(frame->room), frame->paused ? "  [paused]" : "");
  } else {
    // Online without a room: nothing of a room to show while the curtain says what the session waits for.
    text[0] = '\0';
  }
  char version[64];
  std::snprintf(version, sizeof version, "kestu %s", kestu_version_short());
  kestu_text_right(renderer, frame->width - 10.0f, 7.0f, 1.0f, kStatusText, version);
  // The line gives way to the version at the right end, keeping two glyphs apart.
  const float room = frame->width - 20.0f - kestu_text_width(version, 1.0f) - 16.0f;
  char shown[256];
  // An empty line leaves only the version drawn.
  if (text[0])
    kestu_text(renderer, 10.0f, 7.0f, 1.0f, kStatusText, kestu_text_shorten(text, room, 1.0f, shown, sizeof shown));
}

void kestu_draw_curtain(kestu_renderer* renderer, const kestu_overlay_frame* frame) {
  // Offline, the curtain never shows.
  if (!frame->online) return;
  const kestu_netclient_stats* s = frame->stats;
  const bool running = s->state == KESTU_NET_RUNNING;
  const uint64_t ran = running && frame->running_since_ns ? frame->now_ns - frame->running_since_ns : 0;
  // At 0.75 alpha while not running; once running, it fades linearly over 400 ms, so 100 ms in the
  // alpha is 0.75 × 0.75 = 0.5625.
  if (!running || ran <= kCurtainFadeNs) {
    float alpha = 0.75f;
    if (running) alpha *= 1.0f - static_cast<float>(ran) / static_cast<float>(kCurtainFadeNs);
    kestu_rect_fill(renderer, {0.0f, 0.0f, frame->width, frame->height}, {0.0f, 0.0f, 0.0f, alpha});
  }
  // While running, only the fading darkness is drawn and none of the messages.
  if (running) return;
  // States not matched below, such as syncing, read "entering the room..."; transfers change the
  // text only when the state is none of the three named ones.
  const char* message = "entering the room...";
  if (s->state == KESTU_NET_CONNECTING)
    message = "connecting...";
  else if (s->state == KESTU_NET_LOGGING_IN)
    message = "logging in...";
  else if (s->state == KESTU_NET_RESUMING)
    message = "reconnecting...";
  else if (s->transfers)
    message = "going through the door...";
  const float top = 0.45f * frame->height;
  kestu_text_centred(renderer, frame->width / 2.0f, top, 3.0f, kCurtainText, message);
  // Lines below the message, one under the other.
  float below = top + kCurtainFirstLine;
  // -1 outside the three waiting states, so the wait line shows only while connecting, logging in
  // or reconnecting.
  const int64_t waited = kestu_session_wait_s(s, frame->now_ns, frame->state_since_ns);
  if (waited >= 1) {
    char text[128];
    kestu_session_wait_text(text, sizeof text, s, waited);
    kestu_text_fit_centred(renderer, frame->width / 2.0f, below, frame->width - 2.0f * kEdge, 2.0f, kCurtainText, text);
    below += kCurtainWaitLine;
  }
  // Chunk progress is shown only while syncing, and only once the chunk count is known.
  if (s->state == KESTU_NET_SYNCING && s->chunks) {
    char text[64];
    std::snprintf(text, sizeof text, "room state %u / %u", static_cast<unsigned>(s->chunks_held),
                  static_cast<unsigned>(s->chunks));
    kestu_text_centred(renderer, frame->width / 2.0f, below, 1.0f, kCurtainText, text);
    below += kCurtainLine;
  }
  // Shown whenever a relay retry is pending, below whichever lines came before it.
  if (s->relay_retry_ms > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: trying again in %.1f s",
                  s->relay_closed ? "the relay closed the connection" : KESTU_NET_TEXT_RELAY_UNANSWERED,
                  static_cast<double>(s->relay_retry_ms) / 1000.0);
    kestu_text_centred(renderer, frame->width / 2.0f, below, 1.0f, kCurtainText, text);
  }
}

int64_t kestu_session_wait_s(const kestu_netclient_stats* stats, uint64_t now_ns, uint64_t state_since_ns) {
  const bool waits = stats->state == KESTU_NET_CONNECTING || stats->state == KESTU_NET_LOGGING_IN ||
                     stats->state == KESTU_NET_RESUMING;
  // A missing start time, or a clock behind it, gives -1 rather than an unsigned wrap.
  if (!waits || state_since_ns == 0 || now_ns < state_since_ns) return -1;
  // Whole seconds, rounded down: 2.9 s gives 2.
  return static_cast<int64_t>((now_ns - state_since_ns) / 1000000000ull);
}

void kestu_session_wait_text(char* out, size_t size, const kestu_netclient_stats* stats, int64_t seconds) {
  // A server that answered LOGIN with "still logged in elsewhere" is asked again until the time-out.
  if (stats->state == KESTU_NET_LOGGING_IN && stats->login_result == kStillLoggedIn)
    std::snprintf(out, size, "%s: still asking after %lld s", kestu_login_result_text(kStillLoggedIn),
                  static_cast<long long>(seconds));
  else
    std::snprintf(out, size, "waiting for the server's answer: %lld s", static_cast<long long>(seconds));
}

void kestu_draw_network(kestu_renderer* renderer, const kestu_overlay_frame* frame, kestu_overlay_rates* rates) {
  const kestu_netclient_stats* s = frame->stats;
  // The first call, with at_ns of 0, only records the byte counts. After that, once a second has
  // passed, the byte difference is taken as one second's traffic: 12,500 more bytes in gives 100
  // kbit/s.
  if (rates->at_ns == 0 || frame->now_ns - rates->at_ns >= kRateSampleNs) {
    if (rates->at_ns) {
      rates->in_kbit = static_cast<float>(s->bytes_in - rates->bytes_in) * 8.0f / 1000.0f;
      rates->out_kbit = static_cast<float>(s->bytes_out - rates->bytes_out) * 8.0f / 1000.0f;
    }
    rates->at_ns = frame->now_ns;
    rates->bytes_in = s->bytes_in;
    rates->bytes_out = s->bytes_out;
  }
  // The rates keep being sampled while the overlay is hidden or offline, so they are current when
  // it opens.
  if (!frame->show_network || !frame->online) return;
  const kestu_predict_stats* p = frame->prediction;
  const uint64_t tick = frame->room ? kestu_room_tick(frame->room) : 0;
  char lines[10][256];
  std::snprintf(lines[0], 256, "%s  room %u/%u  player %u  carrier %s", kestu_state_name(s->state),
                static_cast<unsigned>(s->room_index), static_cast<unsigned>(s->room_count),
                static_cast<unsigned>(s->player), s->relay ? "tcp" : "udp");
  std::snprintf(lines[1], 256, "tick %" PRIu64 "  server ~%" PRIu64 "  behind %" PRId64, tick, s->server_estimate,
                static_cast<int64_t>(s->server_estimate - tick));
  std::snprintf(lines[2], 256, "rtt %.0f ms  jitter %.0f ms  rate in %.0f kbit/s out %.0f kbit/s",
                static_cast<double>(s->rtt), static_cast<double>(s->jitter), static_cast<double>(rates->in_kbit),
                static_cast<double>(rates->out_kbit));
  std::snprintf(lines[3], 256,
                "buffer %d / target %d (max %d)  underruns %" PRIu64 "  stalls %" PRIu64 "  nacks %" PRIu64, s->buffer,
                s->target, s->max, s->underruns, s->stalls, s->nacks);
  std::snprintf(lines[4], 256, "input lead %d ticks  late reported %" PRIu64 "  raises %" PRIu64, s->input_lead,
                s->late_reported, s->raises);
  std::snprintf(lines[5], 256, "hash checks %" PRIu64 "  mismatches %" PRIu64 "  resyncs %" PRIu64 "  resumes %" PRIu64,
                s->hash_checks, s->mismatches, s->resyncs, s->resumes);
  std::snprintf(lines[6], 256, "transfers %" PRIu64 "  snapshots %" PRIu64 "  join %" PRId64 " ms", s->transfers,
                s->snapshots, s->join);
  std::snprintf(lines[7], 256,
                "prediction %s  pending %d ticks  bodies %d  rebase %.0f us (max %.0f, slow %" PRIu64
                ")  append %.0f us  correction %.2f m (max %.2f)  snaps %" PRIu64,
                frame->prediction_on ? "on" : "off", p->pending, p->bodies, static_cast<double>(p->average_rebase_us),
                static_cast<double>(p->longest_rebase_us), p->slow, static_cast<double>(p->average_append_us),
                static_cast<double>(p->correction), static_cast<double>(p->max_correction), p->snaps);
  std::snprintf(lines[8], 256, "render %.0f fps (cap %.0f)  frame %.1f ms", static_cast<double>(frame->fps),
                1e9 / 16666667.0, static_cast<double>(frame->ms_per_frame));
  std::snprintf(lines[9], 256,
                "client %s  server %s  |  F1 overlay  F2 prediction  E door  T next room  B box  Esc menu",
                kestu_version_short(), s->server_version[0] ? s->server_version : "?");
  // Lines too long for the window break where their fields do; the box is
  // as wide as its longest row.
  const int max_chars = std::max(8, static_cast<int>((frame->width - 2.0f * kOverlayX - 2.0f * kOverlayPad) /
                                                     static_cast<float>(KESTU_FONT_SIZE)));
  std::vector<std::string> rows;
  for (const char* line : lines) {
    for (std::string& row : kestu_text_lines(line, static_cast<size_t>(max_chars), kOverlayIndent))
      rows.push_back(std::move(row));
  }
  size_t widest = 0;
  for (const std::string& row : rows) widest = std::max(widest, row.size());
  // The width follows the longest row rather than the window; the height is 14 pixels per row plus
  // 8.
  const float box_w = static_cast<float>(widest) * KESTU_FONT_SIZE + 2.0f * kOverlayPad;
  kestu_rect_fill(renderer, {kOverlayX, kOverlayY, box_w, kOverlayRow * static_cast<float>(rows.size()) + 8.0f},
                  kOverlayBox);
  for (size_t i = 0; i < rows.size(); ++i)
    kestu_text(renderer, kOverlayX + kOverlayPad, kOverlayY + 4.0f + kOverlayRow * static_cast<float>(i), 1.0f,
               kOverlayText, rows[i].c_str());
}

void kestu_overlay_draw(kestu_renderer* renderer, const kestu_overlay_frame* frame) {
  // The target is optional; a frame without one draws no prompt.
  if (frame->target) kestu_draw_prompt(renderer, frame->target, frame->width, frame->height);
  kestu_draw_events(renderer, frame);
  kestu_draw_status_line(renderer, frame);
  // The curtain comes last, so it also darkens the prompt, the event texts and the status line.
  kestu_draw_curtain(renderer, frame);
}

void kestu_window_title(char* out, size_t size, const kestu_room* room, bool online, const kestu_netclient_stats* stats,
                        const char* scene, int32_t scene_count, bool paused, int64_t wait_s) {
  // A wait stands after the state, as the curtain has it under its message.
  char wait[128];
  // Offline passes -1, so an offline title never shows a wait.
  wait_after(wait, sizeof wait, stats, online ? wait_s : -1);
  // Five cases: online in a room, syncing a snapshot, online without a room, offline in a room,
  // and neither.
  if (online && room) {
    char who[32];
    own_number(who, sizeof who, room, stats->player);
    std::snprintf(out, size,
                  "kestu %s  %s%s  room %u/%u  %s  tick %" PRIu64 "  rtt %.0f ms  mismatches %" PRIu64
                  "  transfers %" PRIu64,
                  kestu_version_short(), kestu_state_name(stats->state), wait, static_cast<unsigned>(stats->room_index),
                  static_cast<unsigned>(stats->room_count), who, kestu_room_tick(room), static_cast<double>(stats->rtt),
                  stats->mismatches, stats->transfers);
  } else if (online && stats->state == KESTU_NET_SYNCING) {
    std::snprintf(out, size, "kestu %s  %s  snapshot %u/%u chunks", kestu_version_short(),
                  kestu_state_name(stats->state), static_cast<unsigned>(stats->chunks_held),
                  static_cast<unsigned>(stats->chunks));
  } else if (online) {
    // No snapshot is on its way before the server lets the session in: the title says what the curtain says.
    std::snprintf(out, size, "kestu %s  %s%s", kestu_version_short(), kestu_state_name(stats->state), wait);
  } else if (room) {
    // Offline, the title also carries the room's hash as 16 hexadecimal digits.
    std::snprintf(out, size, "kestu %s  %s %d  tick %" PRIu64 "  hash %016" PRIx64 "  entities %d awake %d%s",
                  kestu_version_short(), scene, scene_count, kestu_room_tick(room), kestu_room_hash(room),
                  kestu_room_entity_count(room), kestu_room_awake_count(room), paused ? "  [paused]" : "");
  } else {
    std::snprintf(out, size, "kestu %s", kestu_version_short());
  }
}

void kestu_login_title(char* out, size_t size, const char* server_text, bool failed) {
  // Shows "connection failed" in place of "login" when the last attempt failed.
  std::snprintf(out, size, "kestu %s  %s  %s", kestu_version_short(), failed ? "connection failed" : "login",
                server_text);
}
