/*
 * Sets a mechanism's starting state per kind, maps waypoint indices to positions, and derives each
 * body's pose at rest from the description and a state. The build falls back to these rest poses
 * when a save gives no pose, so what a room starts with and what it rebuilds agree.
 */
#include "game/mechanism/mechanism.h"

#include "game/description/roomdesc.h"
#include "game/mechanism/mechanism_internal.h"

// ---- State ---------------------------------------------------------------------------

void kestu_mech_state_init(kestu_mech_state* state, const kestu_mech_desc* desc) {
  *state = {};
  // Every kind starts with dir 1, so a platform first moves forward along its path.
  state->dir = 1;
  int kind = desc->kind;
  bool hasPath = mechanism::PathCount(*desc) > 0;
  if (kind == KESTU_MECH_PLATFORM) {
    // Waypoint 1 is the first path point; with no path the platform aims at 0, its home.
    state->target = hasPath ? 1 : 0;
    // A platform with a trigger or that steps waits for a signal before moving.
    state->on = desc->trigger == 0 && !desc->step ? 1 : 0;
  } else if (kind == KESTU_MECH_MOTOR || kind == KESTU_MECH_BOUNCER || kind == KESTU_MECH_BELT) {
    state->on = desc->trigger == 0 ? 1 : 0;
  } else if (kind == KESTU_MECH_RELAY) {
    // All relay input bits start at 0, so a "not" relay begins with its output on.
    state->on = desc->op == KESTU_RELAY_NOT ? 1 : 0;
  }
}

// ---- Poses ---------------------------------------------------------------------------

void kestu_mech_waypoint(const kestu_mech_desc* desc, int index, float* x, float* y) {
  // Indices are 1-based: index 2 reads path_x[1], and 0 or anything past the path gives the home
  // position.
  if (index >= 1 && index <= mechanism::PathCount(*desc)) {
    *x = desc->path_x[index - 1];
    *y = desc->path_y[index - 1];
  } else {
    *x = desc->pos.x;
    *y = desc->pos.y;
  }
}

void kestu_mech_rest_pose(const kestu_mech_desc* desc, const kestu_mech_state* state, bool second,
                          kestu_mech_pose* pose) {
  kestu_mech_state initial;
  if (state == nullptr) {
    kestu_mech_state_init(&initial, desc);
    state = &initial;
  }
  *pose = {};
  pose->rot = kpRot_identity;
  // Only counterweights have a second body; for the rest it stays the zero pose with the identity
  // rotation.
  if (second && desc->kind != KESTU_MECH_COUNTERWEIGHT) return;
  float hx = desc->half.x, hy = desc->half.y;
  switch (desc->kind) {
    case KESTU_MECH_LEVER: {
      // The handle stands on its pivot, leaning to the side the motor drives.
      pose->rot = kpMakeRot(state->on ? -desc->angle : desc->angle);
      // The handle's centre stands hy along its rotated up axis from the pivot, the point the
      // build hinges at local (0, -hy).
      pose->pos = kpAdd(desc->pos, kpRotateVector(pose->rot, {0.0f, hy}));
      break;
    }
    case KESTU_MECH_GATE:
      pose->pos = state->target != 0 ? desc->to : desc->pos;
      break;
    case KESTU_MECH_TRAPDOOR: {
      // The flap hangs from its hinge at (x + hy, y).
      pose->rot = kpMakeRot(state->target == 1 ? -desc->angle : 0.0f);
      // With hx 2, hy 0.5 and pos (0, 0): hinge (0.5, 0) and a closed flap's centre (2, 0), so the
      // capsule's left end lies on the hinge.
      kpVec2 hinge = {desc->pos.x + hy, desc->pos.y};
      pose->pos = kpAdd(hinge, kpRotateVector(pose->rot, {hx - hy, 0.0f}));
      break;
    }
    case KESTU_MECH_COUNTERWEIGHT: {
      bool sunk = state->target != 0;
      if (second) {
        // Sinking lowers the first body by travel and raises the second at to by the same travel.
        pose->pos = {desc->to.x, sunk ? desc->to.y + desc->travel : desc->to.y};
      } else {
        pose->pos = {desc->pos.x, sunk ? desc->pos.y - desc->travel : desc->pos.y};
      }
      break;
    }
    case KESTU_MECH_BOUNCER:
    case KESTU_MECH_BELT:
    case KESTU_MECH_BUTTON:
      pose->rot = kpMakeRot(desc->angle);
      pose->pos = desc->pos;
      break;
    default:
      pose->pos = desc->pos;
      break;
  }
}
