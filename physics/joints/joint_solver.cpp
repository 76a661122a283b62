#include "physics/joints/joint_solver.h"

#include <cfloat>

#include "physics/core/bitset.h"
#include "physics/core/stack_allocator.h"
#include "physics/world/body.h"
#include "physics/world/constraint_graph.h"
#include "physics/solver/solver.h"
#include "physics/solver/solver_context.h"
#include "physics/world/world.h"

namespace {

// A body whose joints' shares of their effective masses add up to more than
// this makes the sweeps overshoot (joint_solver.h). A share is at most 1 and
// the two shares of a joint add up to 1, so a body with two joints never
// reaches it, nor do the links of a chain (about 1) or of a grid linked to
// four neighbours (about 2): only a body that dominates three or more joints,
// like a hub holding spokes at long levers, does.
constexpr float kSharedBodyLoad = 2.5f;

// The inverse mass a body shows at a joint's anchor, m + |r|^2 i, or 0 for a
// body outside the awake set; `index` gets its awake index or -1.
float AnchorInverseMass(const kpStepContext* context, int bodyId, kpVec2 localAnchor, int* index) {
  const kpBody* body = context->world->bodies.data + bodyId;
  if (body->setIndex != kp_awakeSet) {
    *index = KP_NULL_INDEX;
    return 0.0f;
  }
  *index = body->localIndex;
  const kpBodySim* sim = context->sims + body->localIndex;
  kpVec2 r = kpSub(localAnchor, sim->localCenter);
  return sim->invMass + (r.x * r.x + r.y * r.y) * sim->invInertia;
}

// Calls visit(joint) for every awake joint that constrains something, colour
// after colour, so that sums over them come out the same for every worker count.
template <typename Visit>
void ForEachSolvedJoint(const kpStepContext* context, Visit visit) {
  for (int c = 0; c < KP_GRAPH_COLOR_COUNT; ++c) {
    const kpGraphColor& color = context->graph[c];
    for (int i = 0; i < color.jointSims.count; ++i) {
      const kpJointSim* joint = color.jointSims.data + i;
      if (joint->type != kp_filterJoint) visit(joint);
    }
  }
}

// A body's load, or 0 outside the awake set.
float BodyLoad(const kpStepContext* context, int bodyId) {
  const kpBody* body = context->world->bodies.data + bodyId;
  return body->setIndex == kp_awakeSet ? context->jointLoads[body->localIndex] : 0.0f;
}

// The stiffness a spring or constraint of the joint may have: unchanged,
// unless a body of the joint is overloaded; then at most a quarter of the
// sub-step rate shared out over the body's load.
float LimitHertz(const kpJointSim* joint, const kpStepContext* context, float hertz) {
  if (context->jointLoads == nullptr) return hertz;
  float load = kpMaxFloat(BodyLoad(context, joint->bodyIdA), BodyLoad(context, joint->bodyIdB));
  if (!(load > kSharedBodyLoad)) return hertz;
  return kpMinFloat(hertz, (0.25f * context->inv_h) / load);
}

// The joint's own constraint never gets stiffer than a quarter of the
// sub-step rate; a NaN on either side takes the cap.
void PrepareConstraintSoftness(kpJointSim* joint, const kpStepContext* context) {
  float hertz = kpMinFloat(joint->constraintHertz, 0.25f * context->inv_h);
  joint->constraintSoftness = kpMakeSoft(LimitHertz(joint, context, hertz), joint->constraintDampingRatio, context->h);
}

void PrepareByKind(kpJointSim* joint, kpStepContext* context) {
  switch (joint->type) {
    case kp_distanceJoint:
      kpPrepareDistanceJoint(joint, context);
      break;
    case kp_motorJoint:
      kpPrepareMotorJoint(joint, context);
      break;
    case kp_moverJoint:
      kpPrepareMoverJoint(joint, context);
      break;
    case kp_pogoJoint:
      kpPreparePogoJoint(joint, context);
      break;
    case kp_prismaticJoint:
      kpPreparePrismaticJoint(joint, context);
      break;
    case kp_revoluteJoint:
      kpPrepareRevoluteJoint(joint, context);
      break;
    case kp_weldJoint:
      kpPrepareWeldJoint(joint, context);
      break;
    case kp_wheelJoint:
      kpPrepareWheelJoint(joint, context);
      break;
    default:
      break;
  }
}

// Flags the joint in the worker's event set once its reaction reaches a
// threshold; a joint is tested only until its bit is set in this step.
void FlagJointEvent(const kpJointSim* joint, const kpStepContext* context, kpBitSet* eventBits) {
  if (!(joint->forceThreshold < FLT_MAX || joint->torqueThreshold < FLT_MAX)) return;
  uint32_t bit = uint32_t(joint->jointId);
  if (kpGetBit(eventBits, bit)) return;
  float force;
  float torque;
  kpGetJointReaction(joint, context->inv_h, &force, &torque);
  if (force >= joint->forceThreshold || torque >= joint->torqueThreshold) kpSetBitGrow(eventBits, bit);
}

kpGraphColor* Overflow(kpStepContext* context) { return context->graph + KP_OVERFLOW_INDEX; }

}  // namespace

// ---- Shared bodies ------------------------------------------------------------------------------

void kpPrepareJointLoads(kpStepContext* context) {
  context->jointLoads = nullptr;
  kpWorld* world = context->world;
  int bodyCount = world->solverSets.data[kp_awakeSet].bodySims.count;
  // A load is at most the body's joint count: without an awake body of three
  // joints there is nothing to sum, and the step takes no memory for it.
  auto crowded = [world](int bodyId) {
    const kpBody* body = world->bodies.data + bodyId;
    return body->setIndex == kp_awakeSet && body->jointCount > 2;
  };
  bool anyCrowded = false;
  ForEachSolvedJoint(context, [&](const kpJointSim* joint) {
    anyCrowded = anyCrowded || crowded(joint->bodyIdA) || crowded(joint->bodyIdB);
  });
  if (bodyCount == 0 || !anyCrowded) return;

  float* loads = static_cast<float*>(kpStackAlloc(&world->stack, bodyCount * int(sizeof(float)), "joint loads"));
  for (int i = 0; i < bodyCount; ++i) loads[i] = 0.0f;
  bool overloaded = false;
  ForEachSolvedJoint(context, [&](const kpJointSim* joint) {
    int indexA, indexB;
    float kA = AnchorInverseMass(context, joint->bodyIdA, joint->localFrameA.p, &indexA);
    float kB = AnchorInverseMass(context, joint->bodyIdB, joint->localFrameB.p, &indexB);
    float k = kA + kB;
    if (!(k > 0.0f)) return;
    if (indexA != KP_NULL_INDEX) {
      loads[indexA] = loads[indexA] + kA / k;
      overloaded = overloaded || loads[indexA] > kSharedBodyLoad;
    }
    if (indexB != KP_NULL_INDEX) {
      loads[indexB] = loads[indexB] + kB / k;
      overloaded = overloaded || loads[indexB] > kSharedBodyLoad;
    }
  });
  if (overloaded) {
    context->jointLoads = loads;
  } else {
    kpStackFree(&world->stack, loads);
  }
}

void kpFinishJointLoads(kpStepContext* context) {
  if (context->jointLoads != nullptr) kpStackFree(&context->world->stack, context->jointLoads);
  context->jointLoads = nullptr;
}

kpSoftness kpMakeJointSpring(const kpJointSim* joint, const kpStepContext* context, float hertz, float dampingRatio) {
  return kpMakeSoft(LimitHertz(joint, context, hertz), dampingRatio, context->h);
}

// ---- One joint --------------------------------------------------------------------------------

void kpPrepareJoint(kpJointSim* joint, kpStepContext* context) {
  PrepareConstraintSoftness(joint, context);
  PrepareByKind(joint, context);
}

void kpWarmStartJoint(kpJointSim* joint, kpStepContext* context) {
  switch (joint->type) {
    case kp_distanceJoint:
      kpWarmStartDistanceJoint(joint, context);
      break;
    case kp_motorJoint:
      kpWarmStartMotorJoint(joint, context);
      break;
    case kp_moverJoint:
      kpWarmStartMoverJoint(joint, context);
      break;
    case kp_pogoJoint:
      kpWarmStartPogoJoint(joint, context);
      break;
    case kp_prismaticJoint:
      kpWarmStartPrismaticJoint(joint, context);
      break;
    case kp_revoluteJoint:
      kpWarmStartRevoluteJoint(joint, context);
      break;
    case kp_weldJoint:
      kpWarmStartWeldJoint(joint, context);
      break;
    case kp_wheelJoint:
      kpWarmStartWheelJoint(joint, context);
      break;
    default:
      break;
  }
}

void kpSolveJoint(kpJointSim* joint, kpStepContext* context, bool useBias) {
  switch (joint->type) {
    case kp_distanceJoint:
      kpSolveDistanceJoint(joint, context, useBias);
      break;
    case kp_motorJoint:
      kpSolveMotorJoint(joint, context);
      break;
    case kp_moverJoint:
      kpSolveMoverJoint(joint, context);
      break;
    case kp_pogoJoint:
      kpSolvePogoJoint(joint, context, useBias);
      break;
    case kp_prismaticJoint:
      kpSolvePrismaticJoint(joint, context, useBias);
      break;
    case kp_revoluteJoint:
      kpSolveRevoluteJoint(joint, context, useBias);
      break;
    case kp_weldJoint:
      kpSolveWeldJoint(joint, context, useBias);
      break;
    case kp_wheelJoint:
      kpSolveWheelJoint(joint, context, useBias);
      break;
    default:
      break;
  }
}

// ---- Solver stage work ------------------------------------------------------------------------

void kpPrepareJointRange(kpStepContext* context, int startIndex, int count) {
  const kpJointColorRange* ranges = static_cast<const kpJointColorRange*>(context->colorJointRanges);
  // The last range starting at or before startIndex holds it; the closing
  // entry starts at the total, beyond every block.
  int r = 0;
  while (r < context->activeColorCount && ranges[r + 1].start <= startIndex) ++r;
  int local = startIndex - ranges[r].start;
  for (int n = 0; n < count; ++n) {
    while (local >= ranges[r].count) {
      local -= ranges[r].count;
      ++r;
    }
    kpPrepareJoint(ranges[r].sims + local, context);
    ++local;
  }
}

void kpPrepareJointsTask(const kpSolverBlock* block, kpStepContext* context) {
  kpPrepareJointRange(context, block->startIndex, block->count);
}

void kpWarmStartJointsTask(const kpSolverBlock* block, kpStepContext* context) {
  kpWarmStartJointRange(context, block->colorIndex, block->startIndex, block->count);
}

void kpSolveJointsTask(const kpSolverBlock* block, kpStepContext* context, bool useBias, int workerIndex) {
  kpSolveJointRange(context, block->colorIndex, block->startIndex, block->count, useBias, workerIndex);
}

void kpWarmStartJointRange(kpStepContext* context, int colorIndex, int startIndex, int count) {
  kpJointSim* joints = context->graph[colorIndex].jointSims.data;
  for (int i = startIndex; i < startIndex + count; ++i) kpWarmStartJoint(joints + i, context);
}

void kpSolveJointRange(kpStepContext* context, int colorIndex, int startIndex, int count, bool useBias,
                       int workerIndex) {
  kpJointSim* joints = context->graph[colorIndex].jointSims.data;
  kpBitSet* eventBits = &context->world->taskContexts.data[workerIndex].jointEventBitSet;
  for (int i = startIndex; i < startIndex + count; ++i) {
    kpJointSim* joint = joints + i;
    kpSolveJoint(joint, context, useBias);
    if (useBias) FlagJointEvent(joint, context, eventBits);
  }
}

void kpPrepareJoints_Overflow(kpStepContext* context) {
  kpGraphColor* color = Overflow(context);
  for (int i = 0; i < color->jointSims.count; ++i) kpPrepareJoint(color->jointSims.data + i, context);
}

void kpWarmStartJoints_Overflow(kpStepContext* context) {
  kpGraphColor* color = Overflow(context);
  for (int i = 0; i < color->jointSims.count; ++i) kpWarmStartJoint(color->jointSims.data + i, context);
}

void kpSolveJoints_Overflow(kpStepContext* context, bool useBias) {
  kpGraphColor* color = Overflow(context);
  for (int i = 0; i < color->jointSims.count; ++i) kpSolveJoint(color->jointSims.data + i, context, useBias);
}

// ---- Reaction ---------------------------------------------------------------------------------

void kpGetJointReaction(const kpJointSim* joint, float inv_h, float* force, float* torque) {
  float linear = 0.0f;
  float angular = 0.0f;
  switch (joint->type) {
    case kp_distanceJoint: {
      const kpDistanceJoint& j = joint->distanceJoint;
      linear = kpAbsFloat(((j.impulse + j.lowerImpulse) - j.upperImpulse) + j.motorImpulse);
      break;
    }
    case kp_motorJoint: {
      const kpMotorJoint& j = joint->motorJoint;
      float x = j.linearVelocityImpulse.x + j.linearSpringImpulse.x;
      float y = j.linearVelocityImpulse.y + j.linearSpringImpulse.y;
      linear = kpSqrt(x * x + y * y);
      angular = kpAbsFloat(j.angularVelocityImpulse + j.angularSpringImpulse);
      break;
    }
    case kp_moverJoint: {
      const kpMoverJoint& j = joint->moverJoint;
      linear = kpSqrt(j.linearImpulse.x * j.linearImpulse.x + j.linearImpulse.y * j.linearImpulse.y);
      break;
    }
    case kp_pogoJoint:
      linear = kpAbsFloat(joint->pogoJoint.impulse);
      break;
    case kp_prismaticJoint: {
      const kpPrismaticJoint& j = joint->prismaticJoint;
      float axial = (j.motorImpulse + j.lowerImpulse) - j.upperImpulse;
      linear = kpSqrt(j.impulse.x * j.impulse.x + axial * axial);
      angular = kpAbsFloat(j.impulse.y);
      break;
    }
    case kp_revoluteJoint: {
      const kpRevoluteJoint& j = joint->revoluteJoint;
      linear = kpSqrt(j.linearImpulse.x * j.linearImpulse.x + j.linearImpulse.y * j.linearImpulse.y);
      angular = kpAbsFloat((j.motorImpulse + j.lowerImpulse) - j.upperImpulse);
      break;
    }
    case kp_weldJoint: {
      const kpWeldJoint& j = joint->weldJoint;
      linear = kpSqrt(j.linearImpulse.x * j.linearImpulse.x + j.linearImpulse.y * j.linearImpulse.y);
      angular = kpAbsFloat(j.angularImpulse);
      break;
    }
    case kp_wheelJoint: {
      const kpWheelJoint& j = joint->wheelJoint;
      float axial = (j.springImpulse + j.lowerImpulse) - j.upperImpulse;
      linear = kpSqrt(j.perpImpulse * j.perpImpulse + axial * axial);
      angular = kpAbsFloat(j.motorImpulse);
      break;
    }
    default:
      break;
  }
  *force = linear * inv_h;
  *torque = angular * inv_h;
}

// ---- Shared by the kinds ------------------------------------------------------------------------

kpJointBodyState kpReadJointBodyState(const kpStepContext* context, int index) {
  if (index == KP_NULL_INDEX) return {{0.0f, 0.0f}, 0.0f, 0, {0.0f, 0.0f}, {1.0f, 0.0f}};
  const kpBodyState& s = context->states[index];
  return {s.linearVelocity, s.angularVelocity, s.flags, s.deltaPosition, s.deltaRotation};
}

void kpWriteJointBodyVelocity(kpStepContext* context, int index, const kpJointBodyState& state, kpVec2 v, float w) {
  if ((state.flags & kp_isDynamicFlag) == 0) return;
  kpBodyState& s = context->states[index];
  s.linearVelocity = v;
  s.angularVelocity = w;
}

void kpPrepareJointBodies(kpWorld* world, kpJointSim* joint, int* indexA, int* indexB) {
  const kpBody* bodyA = world->bodies.data + joint->bodyIdA;
  const kpBody* bodyB = world->bodies.data + joint->bodyIdB;
  const kpBodySim* simA = world->solverSets.data[bodyA->setIndex].bodySims.data + bodyA->localIndex;
  const kpBodySim* simB = world->solverSets.data[bodyB->setIndex].bodySims.data + bodyB->localIndex;
  *indexA = bodyA->setIndex == kp_awakeSet ? bodyA->localIndex : KP_NULL_INDEX;
  *indexB = bodyB->setIndex == kp_awakeSet ? bodyB->localIndex : KP_NULL_INDEX;
  joint->invMassA = simA->invMass;
  joint->invMassB = simB->invMass;
  joint->invIA = simA->invInertia;
  joint->invIB = simB->invInertia;
}

kpJointFrames kpPrepareJointFrames(kpWorld* world, kpJointSim* joint) {
  kpJointFrames frames;
  kpPrepareJointBodies(world, joint, &frames.indexA, &frames.indexB);
  const kpBody* bodyA = world->bodies.data + joint->bodyIdA;
  const kpBody* bodyB = world->bodies.data + joint->bodyIdB;
  const kpBodySim* simA = world->solverSets.data[bodyA->setIndex].bodySims.data + bodyA->localIndex;
  const kpBodySim* simB = world->solverSets.data[bodyB->setIndex].bodySims.data + bodyB->localIndex;
  kpRot qA = simA->transform.q;
  kpRot qB = simB->transform.q;
  frames.frameA.q = kpMulRot(qA, joint->localFrameA.q);
  frames.frameA.p = kpRotateVector(qA, kpSub(joint->localFrameA.p, simA->localCenter));
  frames.frameB.q = kpMulRot(qB, joint->localFrameB.q);
  frames.frameB.p = kpRotateVector(qB, kpSub(joint->localFrameB.p, simB->localCenter));
  frames.deltaCenter = kpSub(simB->center, simA->center);
  return frames;
}
