// Internal to the room description reader and writer: the groups of mechanism
// kinds that decide which keys a kind takes, needs or writes. Both sides use
// the same groups, so what the writer leaves out the reader restores.
#pragma once

#include <initializer_list>

#include "game/description/roomdesc.h"

namespace roomdesc_kinds {

inline bool isKind(int kind, std::initializer_list<int> kinds) {
  for (int k : kinds)
    if (k == kind) return true;
  return false;
}

// Emitters need an id and take no trigger.
inline bool emitsSignal(int k) {
  return isKind(k, {KESTU_MECH_LEVER, KESTU_MECH_PLATE, KESTU_MECH_BUTTON, KESTU_MECH_RELAY});
}
inline bool needsSpeed(int k) {
  return isKind(k, {KESTU_MECH_PLATFORM, KESTU_MECH_MOTOR, KESTU_MECH_GATE, KESTU_MECH_COUNTERWEIGHT,
                    KESTU_MECH_BOUNCER, KESTU_MECH_BELT});
}
inline bool takesWait(int k) {
  return isKind(k, {KESTU_MECH_PLATFORM, KESTU_MECH_LEVER, KESTU_MECH_PLATE, KESTU_MECH_TRAPDOOR, KESTU_MECH_BUTTON,
                    KESTU_MECH_RELAY, KESTU_MECH_DISPENSER});
}
inline bool takesTorque(int k) { return isKind(k, {KESTU_MECH_MOTOR, KESTU_MECH_LEVER, KESTU_MECH_TRAPDOOR}); }
inline bool takesDensity(int k) {
  return isKind(k, {KESTU_MECH_MOTOR, KESTU_MECH_LEVER, KESTU_MECH_TRAPDOOR, KESTU_MECH_DISPENSER});
}
inline bool takesAngle(int k) {
  return isKind(k, {KESTU_MECH_LEVER, KESTU_MECH_TRAPDOOR, KESTU_MECH_BOUNCER, KESTU_MECH_BELT, KESTU_MECH_BUTTON});
}
inline bool takesMass(int k) { return isKind(k, {KESTU_MECH_PLATE, KESTU_MECH_TRAPDOOR}); }
// Their body may not be larger than 10 m across the first half value.
inline bool sizeLimited(int k) {
  return isKind(k, {KESTU_MECH_BOUNCER, KESTU_MECH_BELT, KESTU_MECH_BUTTON, KESTU_MECH_DISPENSER});
}

}  // namespace roomdesc_kinds
