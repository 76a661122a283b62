// Strike and aim: how the attack button and the stick become a direction.
#include "game/character/character.h"
#include "game/rules/rules.h"

namespace {

// A stick shorter than this (squared, in stick units) is no direction.
constexpr int kStickDeadZoneSquared = 2500;
// An aim this far to a side turns the character.
constexpr int kAimTurn = 12;

// A rising edge against prev_buttons, so holding the button strikes once.
bool newlyPressed(const kestu_character* c, uint8_t buttons, uint8_t bit) {
  return (buttons & bit) != 0 && (c->prev_buttons & bit) == 0;
}

void setAim(kestu_character* c, int x, int y) {
  c->aim_x = static_cast<int8_t>(x);
  c->aim_y = static_cast<int8_t>(y);
}

int facingX(const kestu_character* c) { return c->facing < 0 ? -127 : 127; }

}  // namespace

bool kestu_character_strike(kestu_character* c, const kestu_input* input) {
  // The pause counts down on every call, before the test, so a pause of N blocks the next N - 1
  // calls.
  if (c->attack_pause != 0) --c->attack_pause;
  c->aiming = 0;
  if (!newlyPressed(c, input->buttons, KESTU_BUTTON_ATTACK) || c->attack_pause != 0) return false;

  bool left = (input->buttons & KESTU_BUTTON_LEFT) != 0;
  bool right = (input->buttons & KESTU_BUTTON_RIGHT) != 0;
  int x = input->stick_x, y = input->stick_y;
  // Left and right held together aim right, as movement does. Otherwise the stick counts past the
  // dead zone: (30, 40) gives 900 + 1600 = 2500 and is a direction. A stick near rest strikes
  // along the facing.
  if (left) {
    setAim(c, right ? 127 : -127, 0);
  } else if (right) {
    setAim(c, 127, 0);
  } else if (x * x + y * y >= kStickDeadZoneSquared) {
    setAim(c, x, y);
  } else {
    setAim(c, facingX(c), 0);
  }
  c->attack_pause = static_cast<uint8_t>(kestu_rule_attack_pause());
  return true;
}

bool kestu_character_aim(kestu_character* c, kestu_input* input) {
  if (c->attack_pause != 0) --c->attack_pause;

  if ((input->buttons & KESTU_BUTTON_ATTACK) != 0) {
    // The first held call starts the aim on the facing side, so a stick at rest keeps it there.
    if (c->aiming == 0) {
      c->aiming = 1;
      setAim(c, facingX(c), 0);
    }
    bool left = (input->buttons & KESTU_BUTTON_LEFT) != 0;
    bool right = (input->buttons & KESTU_BUTTON_RIGHT) != 0;
    int x = input->stick_x, y = input->stick_y;
    if (left && !right) {
      setAim(c, -127, 0);
      c->facing = -1;
    } else if (right) {
      setAim(c, 127, 0);
      c->facing = 1;
    } else if (x * x + y * y >= kStickDeadZoneSquared) {
      setAim(c, x, y);
      if (c->aim_x > kAimTurn) c->facing = 1;
      if (c->aim_x < -kAimTurn) c->facing = -1;
    }
    // The character stands while it aims.
    input->stick_x = 0;
    input->stick_y = 0;
    input->buttons = static_cast<uint8_t>(input->buttons & ~(KESTU_BUTTON_LEFT | KESTU_BUTTON_RIGHT));
    return false;
  }

  if (c->aiming != 0) {
    c->aiming = 0;
    // A release during a pause drops the aim without a shot.
    if (c->attack_pause == 0) {
      c->attack_pause = static_cast<uint8_t>(kestu_rule_attack_pause());
      return true;
    }
  }
  return false;
}
