// Debug drawing of a joint: the kind's own picture, its graph colour and,
// with the extras flag, its constraint force and torque.
#include <cstdio>

#include "physics/world/body.h"
#include "physics/world/constraint_graph.h"
#include "physics/joints/joint_solver.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

// Anchors pA and pB are the frame origins carried into world space by each body's transform. The
// slide axis is frame A's x-axis turned by body A's rotation. The limits, the target and the
// unlimited axis segment are all laid out from pA along that axis, never from pB.
void kpDrawSlidingJoint(kpDebugDraw* draw, const kpJointSim* base, kpTransform transformA, kpTransform transformB,
                        float drawScale, const kpSlidingJointLook& look) {
  kpVec2 pA = kpTransformPoint(transformA, base->localFrameA.p);
  kpVec2 pB = kpTransformPoint(transformB, base->localFrameB.p);
  kpVec2 axis = kpRotateVector(transformA.q, kpJointXAxis(base->localFrameA.q));
  void* context = draw->context;

  draw->drawSegmentFcn(pA, pB, look.linkColor, context);
  if (look.enableLimit) {
    kpVec2 lower = kpMulAdd(pA, look.lowerTranslation, axis);
    kpVec2 upper = kpMulAdd(pA, look.upperTranslation, axis);
    // The tick offset is the axis turned a quarter turn counterclockwise and scaled. For a unit
    // axis each tick spans 2 * tickScale * drawScale across it, so tickScale 0.25 with drawScale 2
    // gives ticks 1 long.
    kpVec2 o = kpMulSV(look.tickScale * drawScale, kpVec2{-axis.y, axis.x});
    draw->drawSegmentFcn(lower, upper, 0x808080, context);
    draw->drawSegmentFcn(kpSub(lower, o), kpAdd(lower, o), 0x008000, context);
    draw->drawSegmentFcn(kpSub(upper, o), kpAdd(upper, o), 0xFF0000, context);
  } else {
    // Without limits the segment reaches one axis length to each side of pA and ignores drawScale.
    draw->drawSegmentFcn(kpSub(pA, axis), kpAdd(pA, axis), 0x808080, context);
  }
  if (look.showTarget) draw->drawPointFcn(kpMulAdd(pA, look.targetTranslation, axis), 8.0f, 0xEE82EE, context);
  draw->drawPointFcn(pA, 5.0f, 0x808080, context);
  draw->drawPointFcn(pB, 5.0f, look.originBColor, context);
}

void kpDrawJoint(kpDebugDraw* draw, kpWorld* world, kpJoint* joint) {
  kpBody* bodyA = world->bodies.data + joint->edges[0].bodyId;
  kpBody* bodyB = world->bodies.data + joint->edges[1].bodyId;
  // A joint touching a disabled body draws nothing, not even the colour dot or the extras below.
  if (bodyA->setIndex == kp_disabledSet || bodyB->setIndex == kp_disabledSet) return;

  kpJointSim* sim = kpGetJointSim(world, joint);
  kpTransform xfA = kpGetBodyTransformQuick(world, bodyA);
  kpTransform xfB = kpGetBodyTransformQuick(world, bodyB);
  kpVec2 pA = kpTransformPoint(xfA, sim->localFrameA.p);
  kpVec2 pB = kpTransformPoint(xfB, sim->localFrameB.p);
  // The product is floored at 0.0001, so a zero or negative jointScale or per-joint drawScale
  // still hands the kind a positive scale; for example 1 * 0 gives 0.0001.
  float scale = kpMaxFloat(0.0001f, draw->jointScale * joint->drawScale);
  void* context = draw->context;

  switch (joint->type) {
    case kp_distanceJoint:
      kpDrawDistanceJoint(draw, sim, xfA, xfB);
      break;
    case kp_filterJoint:
      draw->drawPointFcn(pA, 8.0f, 0x87CEFA, context);
      draw->drawPointFcn(pB, 8.0f, 0x87CEFA, context);
      if (draw->drawJointExtras) draw->drawSegmentFcn(pA, pB, 0xFFD700, context);
      break;
    case kp_motorJoint:
      draw->drawPointFcn(pA, 8.0f, 0x9ACD32, context);
      draw->drawPointFcn(pB, 8.0f, 0xDDA0DD, context);
      if (draw->drawJointExtras) draw->drawSegmentFcn(pA, pB, 0xD3D3D3, context);
      break;
    case kp_moverJoint:
      draw->drawPointFcn(pB, 8.0f, 0xDDA0DD, context);
      break;
    case kp_pogoJoint:
      draw->drawSegmentFcn(pA, pB, 0xD3D3D3, context);
      break;
    case kp_prismaticJoint:
      kpDrawPrismaticJoint(draw, sim, xfA, xfB, scale);
      break;
    case kp_revoluteJoint:
      kpDrawRevoluteJoint(draw, sim, xfA, xfB, scale);
      break;
    case kp_weldJoint:
      kpDrawWeldJoint(draw, sim, xfA, xfB, scale);
      break;
    case kp_wheelJoint:
      kpDrawWheelJoint(draw, sim, xfA, xfB, scale);
      break;
    // Kinds without a case draw no picture of their own but still get the midpoint overlays below.
    default:
      break;
  }

  kpVec2 p = {0.5f * pA.x + 0.5f * pB.x, 0.5f * pA.y + 0.5f * pB.y};
  // A joint whose colour index is the null index gets no dot.
  if (draw->drawGraphColors && joint->colorIndex != KP_NULL_INDEX) {
    draw->drawPointFcn(p, 5.0f, kpGetGraphColor(joint->colorIndex), context);
  }

  if (draw->drawJointExtras) {
    kpJointId jointId = kpMakeJointId(world, joint->jointId);
    kpVec2 force = kpJoint_GetConstraintForce(jointId);
    float torque = kpJoint_GetConstraintTorque(jointId);
    // The force is drawn at a thousandth of its size: a force of (1000, 0) draws a segment one
    // unit long along +x.
    draw->drawSegmentFcn(p, kpMulAdd(p, 0.001f, force), 0xF0FFFF, context);
    char buffer[64];
    // snprintf cuts the text to 63 characters plus the terminator, and the explicit double casts
    // match what %g expects.
    snprintf(buffer, sizeof(buffer), "f = [%g, %g], t = %g", double(force.x), double(force.y), double(torque));
    draw->drawStringFcn(p, buffer, 0xF0FFFF, context);
  }
}
