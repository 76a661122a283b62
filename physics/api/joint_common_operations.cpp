// The recorded operations common to every joint: the filter joint's creator,
// destruction, frames, collide-connected, waking, tuning and thresholds.
#include "physics/io/recording.h"
#include "physics/joints/joint.h"
#include "physics/world/body.h"
#include "physics/world/world.h"

namespace {

kpWorld* WorldOfJoint(kpJointId jointId) { return kpGetWorld(jointId.world0); }

}  // namespace

// The base definition is checked first, and then kpCreateJoint builds a joint of kind
// kp_filterJoint.
kpJointId kpCreateFilterJoint(kpWorldId worldId, const kpFilterJointDef* def) {
  if (kpCheckFails(kpIsValidJointDef(&def->base), "kpIsValidJointDef( &def->base )", "kpCreateFilterJoint"))
    return kp_nullJointId;
  kpWorld* world = kpGetWorldFromId(worldId);
  // A locked world gets the null joint id, and nothing is created or recorded.
  if (world->locked) return kp_nullJointId;
  kpJointPair pair = kpCreateJoint(world, &def->base, kp_filterJoint);
  // The public id is built from the new joint's jointId, and it is recorded after creation so the
  // record holds that id.
  kpJointId id = kpMakeJointId(world, pair.joint->jointId);
  KP_RECORD_RET(world, CreateFilterJoint, worldId, def, id);
  return id;
}

void kpDestroyJoint(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  if (world->locked) return;
  // The call is recorded before the joint is destroyed, while its id still resolves.
  KP_RECORD(world, DestroyJoint, jointId);
  kpDestroyJointInternal(world, kpGetJointFullId(world, jointId));
}

void kpJoint_SetLocalFrameA(kpJointId jointId, kpTransform localFrame) {
  if (kpCheckFails(kpIsValidTransform(localFrame), "kpIsValidTransform( localFrame )", "kpJoint_SetLocalFrameA"))
    return;
  kpWorld* world = WorldOfJoint(jointId);
  // The frame setters have no lock check and write straight into the joint's sim record after
  // recording.
  KP_RECORD(world, JointSetLocalFrameA, jointId, localFrame);
  kpGetJointSim(world, kpGetJointFullId(world, jointId))->localFrameA = localFrame;
}

void kpJoint_SetLocalFrameB(kpJointId jointId, kpTransform localFrame) {
  if (kpCheckFails(kpIsValidTransform(localFrame), "kpIsValidTransform( localFrame )", "kpJoint_SetLocalFrameB"))
    return;
  kpWorld* world = WorldOfJoint(jointId);
  KP_RECORD(world, JointSetLocalFrameB, jointId, localFrame);
  kpGetJointSim(world, kpGetJointFullId(world, jointId))->localFrameB = localFrame;
}

void kpJoint_SetCollideConnected(kpJointId jointId, bool shouldCollide) {
  kpWorld* world = WorldOfJoint(jointId);
  if (world->locked) return;
  KP_RECORD(world, JointSetCollideConnected, jointId, shouldCollide);
  // Applying the flag is left to kpApplyJointCollideConnected rather than being written here.
  kpApplyJointCollideConnected(world, kpGetJointFullId(world, jointId), shouldCollide);
}

void kpJoint_WakeBodies(kpJointId jointId) {
  kpWorld* world = WorldOfJoint(jointId);
  if (world->locked) return;
  KP_RECORD(world, JointWakeBodies, jointId);
  kpJoint* joint = kpGetJointFullId(world, jointId);
  // edges[0] and edges[1] hold the ids of the joint's two bodies, and both bodies are woken.
  int bodyIdB = joint->edges[1].bodyId;
  kpWakeBody(world, world->bodies.data + joint->edges[0].bodyId);
  kpWakeBody(world, world->bodies.data + bodyIdB);
}

void kpJoint_SetConstraintTuning(kpJointId jointId, float hertz, float dampingRatio) {
  // Zero is accepted for both values. Because of the ||, the damping check runs only if hertz
  // passes, so only the first failure is logged.
  if (kpCheckFails(kpIsValidFloat(hertz) && hertz >= 0.0f, "kpIsValidFloat( hertz ) && hertz >= 0.0f",
                   "kpJoint_SetConstraintTuning") ||
      kpCheckFails(kpIsValidFloat(dampingRatio) && dampingRatio >= 0.0f,
                   "kpIsValidFloat( dampingRatio ) && dampingRatio >= 0.0f", "kpJoint_SetConstraintTuning")) {
    return;
  }
  kpWorld* world = WorldOfJoint(jointId);
  // Validation comes before recording, so a rejected value is never recorded.
  KP_RECORD(world, JointSetConstraintTuning, jointId, hertz, dampingRatio);
  kpJointSim* sim = kpGetJointSim(world, kpGetJointFullId(world, jointId));
  sim->constraintHertz = hertz;
  sim->constraintDampingRatio = dampingRatio;
}

void kpJoint_SetForceThreshold(kpJointId jointId, float threshold) {
  if (kpCheckFails(kpIsValidFloat(threshold) && threshold >= 0.0f, "kpIsValidFloat( threshold ) && threshold >= 0.0f",
                   "kpJoint_SetForceThreshold"))
    return;
  kpWorld* world = WorldOfJoint(jointId);
  KP_RECORD(world, JointSetForceThreshold, jointId, threshold);
  // The threshold must be a valid float of zero or more, and it is stored as given.
  kpGetJointSim(world, kpGetJointFullId(world, jointId))->forceThreshold = threshold;
}

void kpJoint_SetTorqueThreshold(kpJointId jointId, float threshold) {
  if (kpCheckFails(kpIsValidFloat(threshold) && threshold >= 0.0f, "kpIsValidFloat( threshold ) && threshold >= 0.0f",
                   "kpJoint_SetTorqueThreshold"))
    return;
  kpWorld* world = WorldOfJoint(jointId);
  KP_RECORD(world, JointSetTorqueThreshold, jointId, threshold);
  // Torque uses the same non-negative rule as force and is stored in its own field.
  kpGetJointSim(world, kpGetJointFullId(world, jointId))->torqueThreshold = threshold;
}
