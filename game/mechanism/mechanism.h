// Mechanisms: the room's moving and switching parts, built from their
// descriptions and stepped once a tick in description order.
#pragma once

// ---- Kind predicates ----------------------------------------------------------------
// Kinds outside 1..12 answer false everywhere but kestu_mech_has_body, which
// only relays and dispensers fail, so a reader of unknown kinds stays strict.

// Levers, plates, buttons and relays emit a signal under their id.
bool kestu_mech_emits(int kind);
// Motors, levers and trapdoors turn on a hinge joint.
bool kestu_mech_has_joint(int kind);
// Counterweights have a second body.
bool kestu_mech_has_second(int kind);
// Bouncers, belts and buttons are static bodies.
bool kestu_mech_is_static(int kind);
// Every kind but relays and dispensers has a body.
bool kestu_mech_has_body(int kind);
