// Mechanisms: the room's moving and switching parts, built from their
// descriptions and stepped once a tick in description order. The room and the
// client's prediction build and step the same mechanisms, so every rule here
// is part of the room hash.
#pragma once

#include <cstdint>

#include "game/description/roomdesc.h"
#include "physics/kp.h"

// The kind predicates (kestu_mech_emits, kestu_mech_has_body, ...) belong to
// the description model (game/description/roomdesc.h).

// ---- State ---------------------------------------------------------------------------
// Six bytes that the room hashes, snapshots and saves; the field names are
// the room save's. What each field means depends on the kind.

struct kestu_mech_state {
  uint8_t target;  // platform: waypoint (0 home); gate, counterweight: last signal;
                   // trapdoor: phase (0 closed, 1 open, 2 closing); button: pressed
                   // this tick; sequence and counter relays: the count
  int8_t dir;      // platform: +1 or -1 along the path
  uint16_t wait;   // countdown in ticks
  uint8_t on;      // the output of emitters, else the last signal
  uint8_t last;    // stepping platform: bit 0 trigger was on, bit 1 moving;
                   // relay: input bits of the last tick; dispenser: bit 0 trigger was on
};
static_assert(sizeof(kestu_mech_state) == 6);

// A body's pose: what a save restores and the rest pose gives.
struct kestu_mech_pose {
  kpVec2 pos;
  kpRot rot;
  kpVec2 vel;
  float w;  // angular velocity
};

// What the room keeps per mechanism; each handle is null when the kind has no
// use for it. The static hinge body of a jointed kind is the joint's body A.
struct kestu_mech_bodies {
  kpBodyId body;
  kpBodyId body2;   // counterweights
  kpJointId joint;  // motors, levers, trapdoors
};

// dir 1, wait 0, last 0; a platform aims at waypoint 1 when it has a path and
// is on when it has no trigger and does not step; motors, bouncers and belts
// are on without a trigger, a "not" relay is on; everything else is off.
void kestu_mech_state_init(kestu_mech_state* state, const kestu_mech_desc* desc);

// ---- Bodies and poses ------------------------------------------------------------------

// Creates the mechanism's bodies and joint in the world and writes their
// handles (null where unused; relays and dispensers get none). Missing poses
// are the rest poses of the state; a missing state is the initial one. Kinds
// outside 1..12 get one kinematic body, so that every kind with a body has one.
void kestu_mech_build(const kestu_mech_desc* desc, kpWorldId world, const kestu_mech_pose* pose,
                      const kestu_mech_pose* second_pose, const kestu_mech_state* state, kestu_mech_bodies* bodies);
// The pose of the first body (second false) or the second body (second true)
// at rest in the given state (the initial one when null). Kinds without a
// second body give the zero pose with the identity rotation for it.
void kestu_mech_rest_pose(const kestu_mech_desc* desc, const kestu_mech_state* state, bool second,
                          kestu_mech_pose* pose);
// The position of a platform's waypoint index (1..path count), or its home
// position for any other index.
void kestu_mech_waypoint(const kestu_mech_desc* desc, int index, float* x, float* y);

// ---- Stepping --------------------------------------------------------------------------
// Signals are looked up by the caller: non-zero is on. Descriptions are read,
// never changed; path and input counts beyond their arrays count as full.

// One tick of kinds 1 to 10; every other kind returns at once.
void kestu_mech_step(const kestu_mech_desc* desc, kestu_mech_state* state, const kestu_mech_bodies* bodies, int signal);
// One tick of a relay with one signal per input, in input order.
void kestu_mech_relay_step(const kestu_mech_desc* desc, kestu_mech_state* state, const uint8_t* input_signals);
// One tick of a dispenser given its trigger's signal and how many of its own
// boxes are alive; true when a box is to be dispensed now.
bool kestu_mech_dispenser_step(const kestu_mech_desc* desc, kestu_mech_state* state, int signal, int live_count);
// A player flips a lever; other kinds are left alone.
void kestu_mech_lever_toggle(const kestu_mech_desc* desc, kestu_mech_state* state, const kestu_mech_bodies* bodies);
// A player holds a button down this tick.
void kestu_mech_button_press(kestu_mech_state* state);

// ---- What rests on a body --------------------------------------------------------------

// The dynamic bodies resting on the body from the given side (over up to 32
// of its contacts: a point closer than 0.02 and a normal within 60 degrees of
// the direction), sorted by body index without repeats; at most capacity of
// them are written, and their number is returned.
int kestu_mech_touching(kpBodyId body, kpVec2 direction, kpBodyId* list, int capacity);
// The summed mass of what rests on top (direction (0, 1)), in body order.
float kestu_mech_load(kpBodyId body);
