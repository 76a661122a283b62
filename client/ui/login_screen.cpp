/*
 * Keeps the login screen's state and draws it; the frame loop reads chosen and acts on it.
 * kestu_login_layout_of turns the output size into every rectangle, and both loginDraw and
 * kestu_login_click call it, so hit tests match what is drawn at any size. kestu_login_open resets
 * the per-showing state, while text, key and click events edit the name, the highlighted button
 * and the vocation, and set chosen. Drawing reads the state and never changes it.
 */
#include "client/ui/login_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/ui/gameui.h"
#include "client/ui/text.h"
#include "game/kestu_game.h"

namespace {

constexpr kestu_color kBackground = {0.07f, 0.07f, 0.11f, 1.0f};
constexpr kestu_color kTitle = {0.92f, 0.92f, 0.95f, 1.0f};
constexpr kestu_color kLabel = {0.55f, 0.58f, 0.66f, 1.0f};
constexpr kestu_color kFieldFill = {0.11f, 0.12f, 0.17f, 1.0f};
constexpr kestu_color kFieldLine = {0.62f, 0.66f, 0.8f, 1.0f};
constexpr kestu_color kName = {0.97f, 0.97f, 1.0f, 1.0f};
constexpr kestu_color kMessage = {1.0f, 0.78f, 0.35f, 1.0f};
constexpr kestu_color kHint = {0.45f, 0.48f, 0.56f, 1.0f};
constexpr uint64_t kCaretHalfPeriod = 500000000;  // ns

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

}  // namespace

kestu_login_layout kestu_login_layout_of(float width, float height) {
  kestu_login_layout l;
  // At an output 720 high, u is 30 pixels and s = floor(30 / 12) = 2; below 288 pixels of height,
  // s stays at 1.
  l.u = height / 24.0f;
  l.s = std::max(1.0f, std::floor(l.u / 12.0f));
  // At 1280 by 720 the panel is min(1152, 660) = 660 wide, x0 = 310 and each button (660 - 30) / 2
  // = 315 wide.
  l.panel = std::min(0.9f * width, 22.0f * l.u);
  l.x0 = (width - l.panel) / 2.0f;
  l.button_w = (l.panel - l.u) / 2.0f;
  l.name_top = 0.27f * height;
  // The name field is 2.2 units high, so starting the buttons 3.2 units under its top leaves a
  // one-unit gap.
  l.buttons_top = l.name_top + 3.2f * l.u;
  l.name_field = {l.x0, l.name_top, l.panel, 2.2f * l.u};
  l.log_in = {l.x0, l.buttons_top, l.button_w, 2.2f * l.u};
  // CREATE CHARACTER starts after LOG IN plus a one-unit gap, so the two buttons together fill the
  // panel.
  l.create = {l.x0 + l.button_w + l.u, l.buttons_top, l.button_w, 2.2f * l.u};
  return l;
}

void kestu_login_open(kestu_login_screen* login, const char* name, const char* message, uint64_t now_ns) {
  login->shown = 1;
  // A null name keeps the name already typed; a null message becomes empty through copy_text.
  if (name) copy_text(login->name, sizeof login->name, name);
  copy_text(login->message, sizeof login->message, message);
  // Only a value that is neither button is replaced, so a reopened screen keeps the player's last
  // highlight.
  if (login->highlighted != KESTU_LOGIN_LOG_IN && login->highlighted != KESTU_LOGIN_CREATE) {
    login->highlighted = KESTU_LOGIN_LOG_IN;
  }
  // Out-of-range values, such as 0 in a zeroed screen, start at Fighter.
  if (login->vocation < 1 || login->vocation > 4) login->vocation = KESTU_VOCATION_FIGHTER;
  login->caret_start = now_ns;
  // Cleared so that a choice made before the screen closed is not acted on again.
  login->chosen = KESTU_LOGIN_NONE;
}

void kestu_login_set_message(kestu_login_screen* login, const char* message) {
  copy_text(login->message, sizeof login->message, message);
}

void kestu_login_text(kestu_login_screen* login, const char* text) {
  // Reads bytes as unsigned char; is_letter and is_digit only accept ASCII ranges, so every byte
  // of 0x80 or above is refused.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const size_t length = std::strlen(login->name);
    // continue rather than break: the remaining bytes are still looked at, and each is refused
    // once the name is full.
    if (length >= KESTU_NAME_CHARS) continue;
    // The first character must be a letter: typing "9ab" into an empty name gives "ab", since '9'
    // is refused while the length is 0.
    const bool ok = is_letter(*p) || (length > 0 && (is_digit(*p) || *p == '-' || *p == '_'));
    if (!ok) continue;
    login->name[length] = static_cast<char>(*p);
    login->name[length + 1] = '\0';
    // Any accepted character clears the message, so a stale error disappears once the player edits
    // the name.
    login->message[0] = '\0';
  }
}

void kestu_login_key(kestu_login_screen* login, SDL_Keycode key, bool repeat) {
  // Backspace is handled before the repeat check, so holding it keeps deleting.
  if (key == SDLK_BACKSPACE) {
    const size_t length = std::strlen(login->name);
    if (length > 0) login->name[length - 1] = '\0';
    return;
  }
  // Other keys ignore repeats, so holding Tab does not flip the highlight on every repeat, and
  // holding Enter does not choose again.
  if (repeat) return;
  switch (key) {
    case SDLK_TAB:
    case SDLK_LEFT:
    case SDLK_RIGHT:
      // Any value other than LOG IN becomes LOG IN, so the toggle also repairs an invalid
      // highlight.
      login->highlighted = login->highlighted == KESTU_LOGIN_LOG_IN ? KESTU_LOGIN_CREATE : KESTU_LOGIN_LOG_IN;
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      login->chosen = login->highlighted;
      break;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      login->chosen = KESTU_LOGIN_QUIT;
      break;
    case SDLK_DOWN:
      // Down steps 1, 2, 3, 4 and back to 1: 4 % 4 + 1 = 1.
      login->vocation = login->vocation % 4 + 1;
      break;
    case SDLK_UP:
      // Up steps the other way: 1 gives 3 % 4 + 1 = 4, and 4 gives 6 % 4 + 1 = 3.
      login->vocation = (login->vocation + 2) % 4 + 1;
      break;
    default:
      break;
  }
}

bool kestu_login_click(kestu_login_screen* login, float x, float y, float width, float height) {
  const kestu_login_layout l = kestu_login_layout_of(width, height);
  auto inside = [&](kestu_rect r) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; };
  if (inside(l.log_in)) {
    // A click highlights and chooses in one go, unlike the keyboard, where Enter takes whatever is
    // highlighted.
    login->chosen = login->highlighted = KESTU_LOGIN_LOG_IN;
    return false;
  }
  if (inside(l.create)) {
    login->chosen = login->highlighted = KESTU_LOGIN_CREATE;
    return false;
  }
  // The row's top must match the 4.4 units below buttons_top that loginDraw passes to
  // gameui_vocations.
  const int vocation = gameui_vocation_hit(width, l.buttons_top + 4.4f * l.u, l.u, x, y);
  if (vocation > 0) {
    login->vocation = vocation;
    // A vocation only applies to a new character, so choosing one moves the highlight to CREATE
    // CHARACTER.
    login->highlighted = KESTU_LOGIN_CREATE;
    return false;
  }
  // Only the name field returns true; clicks elsewhere change nothing.
  return inside(l.name_field);
}

void loginButton(kestu_renderer* renderer, kestu_rect rect, float scale, const char* text, bool highlighted) {
  renderer->set_blend(kestu_blend::blend);
  // Opaque fill, unlike gameui's button with its 0.95 alpha.
  renderer->set_color(highlighted ? kestu_color{0.2f, 0.34f, 0.26f, 1.0f} : kestu_color{0.13f, 0.15f, 0.19f, 1.0f});
  renderer->fill_rect(rect);
  kestu_rect_outline(renderer, rect,
                     highlighted ? kestu_color{0.45f, 0.95f, 0.55f, 1.0f} : kestu_color{0.38f, 0.42f, 0.5f, 1.0f});
  gameui_label(renderer, rect, scale, kTitle, text);
}

void loginDraw(kestu_renderer* renderer, const kestu_login_screen* login, const char* server_text, uint64_t now_ns,
               float width, float height) {
  const kestu_login_layout l = kestu_login_layout_of(width, height);
  const float u = l.u;
  const float s = l.s;
  renderer->set_blend(kestu_blend::blend);
  renderer->set_color(kBackground);
  renderer->clear();

  // Texts across the screen keep half a unit from its edges; texts over the
  // panel keep to its width.
  const float centre = width / 2.0f;
  // Leaves half a unit on each side for texts across the screen.
  const float across = width - u;
  kestu_text_fit_centred(renderer, centre, 0.07f * height, across, 2.0f * s, kTitle, "kestu");
  char text[320];
  std::snprintf(text, sizeof text, "server %s", server_text);
  kestu_text_fit_centred(renderer, centre, 0.07f * height + 2.4f * u, across, s, kLabel, text);
  kestu_text_fit(renderer, l.x0, l.name_top - 1.1f * u, l.panel, s, kLabel, "character name");

  renderer->set_color(kFieldFill);
  renderer->fill_rect(l.name_field);
  kestu_rect_outline(renderer, l.name_field, kFieldLine);
  const float name_scale = 1.5f * s;
  const float glyph = 8.0f * name_scale;
  const float name_x = l.x0 + 0.6f * u;
  // Centres the scaled name vertically in the 2.2-unit field.
  const float name_y = l.name_top + (2.2f * u - glyph) / 2.0f;
  kestu_text(renderer, name_x, name_y, name_scale, kName, login->name);
  // A clock behind caret_start counts as 0, so the unsigned subtraction cannot wrap.
  const uint64_t since = now_ns >= login->caret_start ? now_ns - login->caret_start : 0;
  // The caret shows in even half-periods: at 1.2 s since opening, 1.2 / 0.5 gives 2, so it is on;
  // at 0.7 s it gives 1, so it is off.
  if ((since / kCaretHalfPeriod) % 2 == 0) {
    renderer->set_color(kName);
    renderer->fill_rect(
        {name_x + kestu_text_width(login->name, name_scale) + 2.0f, name_y - 2.0f, 0.2f * glyph, glyph + 4.0f});
  }

  loginButton(renderer, l.log_in, s, "LOG IN", login->highlighted == KESTU_LOGIN_LOG_IN);
  loginButton(renderer, l.create, s, "CREATE CHARACTER", login->highlighted == KESTU_LOGIN_CREATE);
  kestu_text_fit(renderer, l.x0, l.buttons_top + 3.2f * u, l.panel, s, kLabel, "a new character's vocation (Up, Down)");
  gameui_vocations(renderer, width, l.buttons_top + 4.4f * u, u, s, login->vocation);
  // A message may hold a second line, as a failed connection's hint.
  const char* line = login->message;
  // Draws each '\n'-separated part on its own line, 1.4 units apart; for "a\nb" the first pass
  // draws "a" and moves past the '\n', the second draws "b" and lands on the terminator.
  for (float y = l.buttons_top + 7.0f * u; *line != '\0'; y += 1.4f * u) {
    const char* end = std::strchr(line, '\n');
    const std::string text(line, end != nullptr ? size_t(end - line) : std::strlen(line));
    kestu_text_fit_centred(renderer, centre, y, across, s, kMessage, text.c_str());
    line = end != nullptr ? end + 1 : line + text.size();
  }
  kestu_text_fit_centred(renderer, centre, height - 3.6f * u, across, s, kHint,
                         "Enter: the highlighted action   Tab: the other one   Esc: quit");
  kestu_text_fit_centred(renderer, centre, height - 2.2f * u, across, s, kHint,
                         "no password yet: this login is temporary");
  // The build's short version, at scale 1 in the top right corner.
  kestu_text_right(renderer, width - 10.0f, 7.0f, 1.0f, kHint, kestu_version_short());
}
