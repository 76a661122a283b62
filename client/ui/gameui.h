// The game interface over the world, online: the heads-up display, the MENU
// with CHARACTER and LOGOUT (CANCEL alone before a room), and the character
// panel, where clicks ask the server for game actions; every change shows
// only when the next STATUS arrives. The same module draws the small bars
// over other players and the login screen's vocation row. Sizes are in units
// of a twenty-fourth of the output height, text at the whole number of
// units / 12, at least 1.
#pragma once

#include <cstdint>

#include "draw/sdl/renderer.h"

struct kestu_game_status;
struct kestu_netclient;

// Shared with the frame loop.
struct gameui_state {
  uint8_t panel;   // the character panel is open
  uint8_t menu;    // the menu is open
  uint8_t logout;  // the player asked to log out, or to stop waiting
  // Set by the frame loop: the session has no room yet (logging in,
  // connecting, logging in anew), so there is no character to show or to log
  // out; the menu then offers CANCEL alone, and the panel waits for the room.
  uint8_t waiting;
};

// Game actions (kind, value) a click sends.
inline constexpr uint8_t GAMEUI_PLACE_POINT = 1;  // attribute 0 to 7
inline constexpr uint8_t GAMEUI_WEAR = 2;         // backpack index
inline constexpr uint8_t GAMEUI_TAKE_OFF = 3;     // 0 attack item, 1 defence item
inline constexpr uint8_t GAMEUI_DROP = 4;         // backpack index, 128 attack item, 129 defence item
inline constexpr uint8_t GAMEUI_WORN_ATTACK = 128;
inline constexpr uint8_t GAMEUI_WORN_DEFENCE = 129;

// ---- Drawing ----
void gameui_hud(kestu_renderer* renderer, float width, float height, const kestu_game_status* status);
void gameui_menu(kestu_renderer* renderer, float width, float height, const gameui_state* state);
void gameui_panel(kestu_renderer* renderer, float width, float height, const kestu_game_status* status);
// A bar over an entity: nothing when the maximum is below 1.
void gameui_bar(kestu_renderer* renderer, float centre_x, float top_y, float width, float value, float maximum);

// ---- Clicks ----
// What one click in render coordinates does; kind 0 sends nothing.
struct gameui_action {
  bool taken;
  uint8_t kind;
  uint8_t value;
};
// Updates the state for a click and says what to send; status null when no
// STATUS has come yet.
gameui_action gameui_hit(gameui_state* state, float x, float y, float width, float height,
                         const kestu_game_status* status);
// gameui_hit, then the action sent through the net client (when there is one).
bool gameui_click(gameui_state* state, float x, float y, float width, float height, const kestu_game_status* status,
                  kestu_netclient* client);
// Esc: closes the menu, else the panel (one that is shown: not while
// waiting), else opens the menu.
void gameui_back(gameui_state* state);

// ---- Vocations (the login screen) ----
// Four buttons under the login panel, the selected one (1 to 4) highlighted.
void gameui_vocations(kestu_renderer* renderer, float width, float top_y, float unit, float scale, int selected);
// 1 to 4 for the button holding the point, else 0.
int gameui_vocation_hit(float width, float top_y, float unit, float x, float y);
// "No vocation", "Berserker", "Magician", "Fighter", "Ranger"; "?" otherwise.
const char* gameui_vocation_title(int index);

// ---- Parts shared with the login screen ----
// value / maximum held to 0..1; 0 for a maximum of 0 or less.
float gameui_fraction(float value, float maximum);
// A button: filled with alpha 0.95, outlined, its text centred.
void button(kestu_renderer* renderer, kestu_rect rect, float scale, const char* text, bool highlighted);
// A button's text centred in it, at the largest scale up to scale that keeps
// it 3 pixels inside the border, shortened at scale 1.
void gameui_label(kestu_renderer* renderer, kestu_rect rect, float scale, kestu_color color, const char* text);
// The scale gameui_label draws the text at.
float gameui_label_scale(kestu_rect rect, float scale, const char* text);
// Text 4 pixels from the rectangle's left end, centred vertically, fitted
// within 4 pixels of either end.
void gameui_text_left(kestu_renderer* renderer, kestu_rect rect, float scale, kestu_color color, const char* text);
// A bar with its label, value and maximum written over it.
void hudBar(kestu_renderer* renderer, float x, float y, float width, float height, float scale, int value, int maximum,
            kestu_color color, const char* label);
