#include "game/mechanism/mechanism.h"

#include "game/formats/roomdesc.h"

bool kestu_mech_emits(int kind) { return kestu_mech_kind_emits(kind); }

bool kestu_mech_has_joint(int kind) {
  return kind == KESTU_MECH_MOTOR || kind == KESTU_MECH_LEVER || kind == KESTU_MECH_TRAPDOOR;
}

bool kestu_mech_has_second(int kind) { return kind == KESTU_MECH_COUNTERWEIGHT; }

bool kestu_mech_is_static(int kind) {
  return kind == KESTU_MECH_BOUNCER || kind == KESTU_MECH_BELT || kind == KESTU_MECH_BUTTON;
}

bool kestu_mech_has_body(int kind) { return kind != KESTU_MECH_RELAY && kind != KESTU_MECH_DISPENSER; }
