// The login screen: the server, a character name field, LOG IN and CREATE
// CHARACTER, the vocation row for a new character, a message line and key
// hints. It only records what the player chose; the frame loop opens the
// session (client/loop/frame_loop.h).
#pragma once

#include <SDL.h>

#include <cstdint>

#include "client/servers/login_file.h"
#include "draw/sdl/renderer.h"

inline constexpr int KESTU_LOGIN_MESSAGE_BYTES = 160;

enum kestu_login_choice : int32_t {
  KESTU_LOGIN_NONE = 0,
  KESTU_LOGIN_LOG_IN = 1,
  KESTU_LOGIN_CREATE = 2,
  KESTU_LOGIN_QUIT = 3,
};

struct kestu_login_screen {
  uint8_t shown;
  char name[KESTU_NAME_BYTES];
  char message[KESTU_LOGIN_MESSAGE_BYTES];  // shown when not empty; a '\n' starts a second line
  int32_t highlighted;                      // 1 LOG IN, 2 CREATE CHARACTER
  uint64_t caret_start;                     // ns, when the screen opened
  int32_t vocation;                         // 1 to 4
  int32_t chosen;                           // kestu_login_choice of this frame
};

// Shows the screen with a name and a message (either may be null), the
// caret clock starting now. Vocation and highlight keep their values once set.
void kestu_login_open(kestu_login_screen* login, const char* name, const char* message, uint64_t now_ns);
void kestu_login_set_message(kestu_login_screen* login, const char* message);

// ---- Events ----
// Typed text: letters, and once the name has begun digits, "-" and "_"; at
// most 16 characters. Bytes of 0x80 and above are refused.
void kestu_login_text(kestu_login_screen* login, const char* text);
// A key press; repeat is SDL's key repeat flag.
void kestu_login_key(kestu_login_screen* login, SDL_Keycode key, bool repeat);
// A mouse press in render coordinates on an output of width by height. True
// when it fell in the name field, where text input starts again.
bool kestu_login_click(kestu_login_screen* login, float x, float y, float width, float height);

// ---- Drawing ----
void loginDraw(kestu_renderer* renderer, const kestu_login_screen* login, const char* server_text, uint64_t now_ns,
               float width, float height);
// A login button: LOG IN or CREATE CHARACTER.
void loginButton(kestu_renderer* renderer, kestu_rect rect, float scale, const char* text, bool highlighted);

// The layout at an output of width by height, for drawing and hit tests.
struct kestu_login_layout {
  float u, s;         // unit and text scale
  float panel, x0;    // panel width and left
  float button_w;     // each button's width
  float name_top;     // name field top
  float buttons_top;  // button row top
  kestu_rect name_field, log_in, create;
};
kestu_login_layout kestu_login_layout_of(float width, float height);
