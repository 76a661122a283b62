/*
 * Solves the overflow colour's contacts one at a time in array order against the shared body
 * states, and forwards each wide stage to the 4- or 8-lane kernel. Overflow constraint i and
 * contact sim i describe the same contact. Prepare must run first in a step, because the other
 * stages read the indices, masses and base separations it writes. Warm start, push, solve and
 * restitution then load each body's state as a copy, change local velocities, and write them back
 * before the next contact loads its bodies, so later contacts see what earlier ones did. Store
 * copies the accumulated impulses back to the manifolds.
 */
#include "physics/solver/contact_solver.h"

#include "physics/world/body.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/contact.h"
#include "physics/world/world.h"

namespace {

// Zero velocity, flags without the dynamic bit, no translation and a rotation with c = 1, s = 0. A
// body without a state therefore acts as fixed: CurrentSeparation sees no motion for it, and
// StoreVelocity discards anything computed for it.
constexpr kpBodyState kIdentityState = {{0.0f, 0.0f}, 0.0f, 0, {0.0f, 0.0f}, {1.0f, 0.0f}};

// Count comes from the sims and is used as the length of both arrays.
struct OverflowView {
  kpContactConstraint* constraints;
  kpContactSim* sims;
  int count;
};

OverflowView GetOverflow(kpStepContext* context) {
  // The colour stores its constraints untyped, so they are cast here. That array must hold at
  // least contactSims.count entries.
  kpGraphColor* color = context->graph + KP_OVERFLOW_INDEX;
  return {static_cast<kpContactConstraint*>(color->constraints), color->contactSims.data, color->contactSims.count};
}

// The state a constraint index names, or the identity state; write back
// through StoreState, which touches dynamic bodies only.
kpBodyState* StatePointer(kpStepContext* context, int index) {
  // Example: index 3 names states[2]. Index 0, the mark for a body without a state, gives null,
  // and so does any negative index.
  return index > 0 ? context->states + (index - 1) : nullptr;
}

// Returns a copy; changes to it reach the body only through StoreVelocity.
kpBodyState LoadState(const kpBodyState* state) { return state != nullptr ? *state : kIdentityState; }

void StoreVelocity(kpBodyState* state, kpVec2 v, float w) {
  // A non-dynamic body that has a state keeps its stored velocity, even though the stages compute
  // a new one for it.
  if (state == nullptr || (state->flags & kp_isDynamicFlag) == 0) return;
  state->linearVelocity = v;
  state->angularVelocity = w;
}

// The separation of a point now: the anchors turned by the rotation since the
// step began plus the change of position.
float CurrentSeparation(const kpContactConstraintPoint& cp, kpVec2 normal, const kpBodyState& a, const kpBodyState& b) {
  kpVec2 rA = cp.anchorA;
  kpVec2 rB = cp.anchorB;
  kpRot qA = a.deltaRotation;
  kpRot qB = b.deltaRotation;
  // Example: with no motion since the step began (c = 1, s = 0, zero delta positions), x and y
  // reduce to rB - rA. The result is then (rB - rA)·n + baseSeparation, which prepare sets up to
  // equal the manifold separation.
  float x =
      (((qB.c * rB.x) - (qB.s * rB.y)) - ((qA.c * rA.x) - (qA.s * rA.y))) + (b.deltaPosition.x - a.deltaPosition.x);
  float y =
      (((qB.s * rB.x) + (qB.c * rB.y)) - ((qA.s * rA.x) + (qA.c * rA.y))) + (b.deltaPosition.y - a.deltaPosition.y);
  return ((x * normal.x) + (y * normal.y)) + cp.baseSeparation;
}

// Cross of anchor and normal, and of anchor and tangent (ny, -nx).
inline float CrossNormal(kpVec2 r, kpVec2 n) { return (n.y * r.x) - (n.x * r.y); }
// Example: n = (0, 1) and r = (1, 0) give CrossNormal 1 and CrossTangent 0, while r = (0, 1) gives
// 0 and -1.
inline float CrossTangent(kpVec2 r, kpVec2 n) { return ((-n.x) * r.x) - (n.y * r.y); }

}  // namespace

// Fills each overflow constraint from its sim and manifold and computes the per-point effective
// masses. The later overflow stages read what it writes, so it must run before them.
void kpPrepareContacts_Overflow(kpStepContext* context) {
  OverflowView view = GetOverflow(context);
  if (view.count == 0) return;
  kpWorld* world = context->world;
  // With warm starting off, stored impulses are scaled to zero, so every stage starts from no
  // accumulated impulse.
  float ws = world->enableWarmStarting ? 1.0f : 0.0f;
  bool anyRestitution = false;

  for (int i = 0; i < view.count; ++i) {
    kpContactSim* sim = view.sims + i;
    kpManifold* manifold = &sim->manifold;
    kpContactConstraint* c = view.constraints + i;

    // A sim index of 0 or more becomes index + 1, and a negative one becomes 0, which StatePointer
    // turns into null.
    c->indexA = sim->bodySimIndexA >= 0 ? sim->bodySimIndexA + 1 : 0;
    c->indexB = sim->bodySimIndexB >= 0 ? sim->bodySimIndexB + 1 : 0;
    c->normal = manifold->normal;
    c->invMassA = sim->invMassA;
    c->invMassB = sim->invMassB;
    c->invIA = sim->invIA;
    c->invIB = sim->invIB;
    c->friction = sim->friction;
    c->restitution = sim->restitution;
    c->rollingResistance = sim->rollingResistance;
    c->tangentSpeed = sim->tangentSpeed;
    c->pointCount = manifold->pointCount;
    c->rollingImpulse = ws * manifold->rollingImpulse;
    bool bothMove = sim->bodySimIndexA >= 0 && sim->bodySimIndexB >= 0;
    // A contact between two bodies that both have states uses contactSoftness; a contact with a
    // body without a state uses staticSoftness.
    c->softness = bothMove ? context->contactSoftness : context->staticSoftness;
    float rollingSum = c->invIB + c->invIA;
    // Neither body can rotate when the sum is zero. The mass is then 0 instead of a division by
    // zero, and the rolling row adds no angular change.
    c->rollingMass = rollingSum > 0.0f ? 1.0f / rollingSum : 0.0f;
    if (c->restitution > 0.0f) anyRestitution = true;

    float mA = c->invMassA, mB = c->invMassB, iA = c->invIA, iB = c->invIB;
    kpVec2 n = c->normal;

    // Body velocities are read only when restitution or a hit event will use the approach speed.
    // Otherwise both bodies keep the identity state and relativeVelocity is recorded as 0.
    bool needVelocity = c->restitution > 0.0f || (sim->simFlags & kp_simEnableHitEvent) != 0;
    kpBodyState stateA = kIdentityState, stateB = kIdentityState;
    if (needVelocity) {
      stateA = LoadState(StatePointer(context, c->indexA));
      stateB = LoadState(StatePointer(context, c->indexB));
    }
    kpVec2 vA = stateA.linearVelocity, vB = stateB.linearVelocity;
    float wA = stateA.angularVelocity, wB = stateB.angularVelocity;

    for (int k = 0; k < c->pointCount; ++k) {
      kpManifoldPoint* mp = manifold->points + k;
      kpContactConstraintPoint* cp = c->points + k;
      cp->anchorA = mp->anchorA;
      cp->anchorB = mp->anchorB;
      kpVec2 rA = cp->anchorA, rB = cp->anchorB;
      cp->normalImpulse = mp->normalImpulse * ws;
      cp->tangentImpulse = mp->tangentImpulse * ws;
      cp->totalNormalImpulse = 0.0f;
      cp->restitutionImpulse = 0.0f;
      // Example: separation -0.01, rA = (0, 0.5), rB = (0, -0.5) and n = (0, 1) give (rB - rA)·n =
      // -1, so baseSeparation is 0.99.
      cp->baseSeparation = mp->separation - (((rB.x - rA.x) * n.x) + ((rB.y - rA.y) * n.y));

      float rnA = CrossNormal(rA, n), rnB = CrossNormal(rB, n);
      // The normal mass is the inverse of mA + mB + iA·rnA² + iB·rnB². Example: mA = 1, mB = 0, iA
      // = 0.5, iB = 0 and rnA = 2 give kN = 3 and normalMass 1/3. When all inverse masses are
      // zero, normalMass is 0 and the point's impulses stay zero.
      float kN = ((iB * rnB) * rnB) + (((iA * rnA) * rnA) + (mB + mA));
      cp->normalMass = kN > 0.0f ? 1.0f / kN : 0.0f;
      float rtA = CrossTangent(rA, n), rtB = CrossTangent(rB, n);
      // Same as the normal mass, but with arms about the tangent (n.y, -n.x).
      float kT = ((iB * rtB) * rtB) + (((iA * rtA) * rtA) + (mB + mA));
      cp->tangentMass = kT > 0.0f ? 1.0f / kT : 0.0f;

      float relativeVelocity = 0.0f;
      if (needVelocity) {
        // Normal component of (vB + wB × rB) - (vA + wA × rA), with w × r = (-w·r.y, w·r.x). A
        // negative value means the points approach.
        relativeVelocity = ((((rB.x * wB) + vB.y) - ((rA.x * wA) + vA.y)) * n.y) +
                           ((((rB.y * (-wB)) + vB.x) - ((rA.y * (-wA)) + vA.x)) * n.x);
      }
      cp->relativeVelocity = relativeVelocity;
      // Kept on the manifold point for the hit-event test in kpStoreImpulses_Overflow.
      mp->normalVelocity = relativeVelocity;
    }
  }

  // Set atomically and only ever to 1 here, so one contact with restitution is enough to turn the
  // shared flag on.
  if (anyRestitution) context->enableRestitution.exchange(1);
}

// Applies the impulses carried over from the last step before any iteration. At each point this is
// a linear impulse along normal and tangent; the rolling impulse is added as a pure torque.
void kpWarmStartContacts_Overflow(kpStepContext* context) {
  OverflowView view = GetOverflow(context);
  for (int i = 0; i < view.count; ++i) {
    kpContactConstraint* c = view.constraints + i;
    kpBodyState* pA = StatePointer(context, c->indexA);
    kpBodyState* pB = StatePointer(context, c->indexB);
    kpBodyState a = LoadState(pA), b = LoadState(pB);
    kpVec2 vA = a.linearVelocity, vB = b.linearVelocity;
    float wA = a.angularVelocity, wB = b.angularVelocity;
    float mA = c->invMassA, mB = c->invMassB, iA = c->invIA, iB = c->invIB;
    kpVec2 n = c->normal;

    for (int k = 0; k < c->pointCount; ++k) {
      kpContactConstraintPoint* cp = c->points + k;
      kpVec2 rA = cp->anchorA, rB = cp->anchorB;
      // P = normalImpulse·n + tangentImpulse·t with t = (n.y, -n.x), the same tangent used by
      // CrossTangent and the friction rows.
      kpVec2 P = {(cp->normalImpulse * n.x) + (cp->tangentImpulse * n.y),
                  (cp->normalImpulse * n.y) + (cp->tangentImpulse * (-n.x))};
      // The warm-start impulse counts toward the total that restitution and hit events test later.
      cp->totalNormalImpulse += cp->normalImpulse;
      wA = wA - (((rA.x * P.y) - (rA.y * P.x)) * iA);
      vA.x = vA.x - mA * P.x;
      vA.y = vA.y - mA * P.y;
      wB = wB + (((rB.x * P.y) - (rB.y * P.x)) * iB);
      vB.x = vB.x + mB * P.x;
      vB.y = vB.y + mB * P.y;
    }
    // The rolling impulse changes only angular velocity, with opposite signs on A and B.
    wA = wA - (iA * c->rollingImpulse);
    wB = wB + (iB * c->rollingImpulse);
    // Writing back here, before the next contact loads its bodies, is what lets contacts that
    // share a body see each other's impulses.
    StoreVelocity(pA, vA, wA);
    StoreVelocity(pB, vB, wB);
  }
}

// Applies soft normal impulses biased by each point's current separation; friction and rolling are
// left to the relax stage.
void kpPushContacts_Overflow(kpStepContext* context) {
  OverflowView view = GetOverflow(context);
  float inv_h = context->inv_h;
  float contactSpeed = context->world->contactSpeed;
  for (int i = 0; i < view.count; ++i) {
    kpContactConstraint* c = view.constraints + i;
    kpBodyState* pA = StatePointer(context, c->indexA);
    kpBodyState* pB = StatePointer(context, c->indexB);
    kpBodyState a = LoadState(pA), b = LoadState(pB);
    kpVec2 vA = a.linearVelocity, vB = b.linearVelocity;
    float wA = a.angularVelocity, wB = b.angularVelocity;
    float mA = c->invMassA, mB = c->invMassB, iA = c->invIA, iB = c->invIB;
    kpVec2 n = c->normal;
    kpSoftness soft = c->softness;

    kpVec2 dv = {vB.x - vA.x, vB.y - vA.y};
    float vn0 = (dv.x * n.x) + (dv.y * n.y);
    int pointCount = c->pointCount;
    // pointCount is used as 0, 1 or 2, matching the two-entry points array.
    float rnA[2] = {0.0f, 0.0f}, rnB[2] = {0.0f, 0.0f}, lambda[2] = {0.0f, 0.0f};
    for (int k = 0; k < pointCount; ++k) {
      rnA[k] = CrossNormal(c->points[k].anchorA, n);
      rnB[k] = CrossNormal(c->points[k].anchorB, n);
    }

    for (int k = 0; k < pointCount; ++k) {
      kpContactConstraintPoint* cp = c->points + k;
      float s = CurrentSeparation(*cp, n, a, b);
      float bias, mS, iS;
      // A separated point gets a rigid row whose bias lets the gap close within one step. Example:
      // with s = 0.1 and inv_h = 60, the points may approach at up to 6 before any impulse acts.
      if (s > 0.0f) {
        bias = s * inv_h;
        mS = 1.0f;
        iS = 0.0f;
      } else {
        // A penetrating point pushes out softly, at a speed capped by contactSpeed. Example:
        // biasRate·massScale = 30 and s = -0.02 give a bias of -0.6; with contactSpeed 3, the cap
        // at -3 is not reached.
        bias = kpMaxFloat((soft.biasRate * soft.massScale) * s, -contactSpeed);
        mS = soft.massScale;
        iS = soft.impulseScale;
      }
      float vn;
      // Velocities are applied only after both points, so point 1 adds K01·lambda[0]. That term is
      // the change in normal speed that point 0's impulse would have caused at point 1.
      if (k == 0) {
        vn = ((wB * rnB[0]) + vn0) - (wA * rnA[0]);
      } else {
        float K01 = ((mA + mB) + ((rnA[0] * iA) * rnA[1])) + ((rnB[0] * iB) * rnB[1]);
        vn = (K01 * lambda[0]) + (((wB * rnB[1]) + vn0) - (wA * rnA[1]));
      }
      // The max keeps the accumulated impulse at or above zero. Example: normalImpulse 0.5 and a
      // raw increment of -0.8 give l = -0.5, leaving the accumulated impulse at 0. impulseScale
      // bleeds off part of the accumulated impulse on soft rows.
      float l = kpMaxFloat((((vn * mS) + bias) * (-cp->normalMass)) - (iS * cp->normalImpulse), -cp->normalImpulse);
      cp->normalImpulse += l;
      cp->totalNormalImpulse += l;
      lambda[k] = l;
    }

    float total = 0.0f, angularA = 0.0f, angularB = 0.0f;
    if (pointCount >= 1) {
      total = 0.0f + lambda[0];
      angularA = (rnA[0] * lambda[0]) + 0.0f;
      angularB = (rnB[0] * lambda[0]) + 0.0f;
    }
    if (pointCount >= 2) {
      total = total + lambda[1];
      angularA = angularA + (rnA[1] * lambda[1]);
      angularB = angularB + (rnB[1] * lambda[1]);
    }
    // The impulse is along the normal only; each body's torque uses the per-point arms weighted by
    // the lambdas.
    kpVec2 P = {total * n.x, total * n.y};
    wA = wA - (angularA * iA);
    vA.x = vA.x - mA * P.x;
    vA.y = vA.y - mA * P.y;
    wB = wB + (iB * angularB);
    vB.x = vB.x + mB * P.x;
    vB.y = vB.y + mB * P.y;
    StoreVelocity(pA, vA, wA);
    StoreVelocity(pB, vB, wB);
  }
}

// Relax stage: each contact gets rigid normal rows, then a rolling row and friction rows. All rows
// are computed from velocities loaded once and are applied together at the end. Bias appears only
// for separated points.
void kpSolveContacts_Overflow(kpStepContext* context) {
  OverflowView view = GetOverflow(context);
  float inv_h = context->inv_h;
  for (int i = 0; i < view.count; ++i) {
    kpContactConstraint* c = view.constraints + i;
    kpBodyState* pA = StatePointer(context, c->indexA);
    kpBodyState* pB = StatePointer(context, c->indexB);
    kpBodyState a = LoadState(pA), b = LoadState(pB);
    kpVec2 vA = a.linearVelocity, vB = b.linearVelocity;
    float wA = a.angularVelocity, wB = b.angularVelocity;
    float mA = c->invMassA, mB = c->invMassB, iA = c->invIA, iB = c->invIB;
    kpVec2 n = c->normal;
    int pointCount = c->pointCount;
    kpContactConstraintPoint* p0 = c->points + 0;
    // Only dereferenced when pointCount is at least 2.
    kpContactConstraintPoint* p1 = c->points + 1;

    kpVec2 dv = {vB.x - vA.x, vB.y - vA.y};
    float vn0 = (dv.x * n.x) + (dv.y * n.y);
    // Tangential relative speed minus tangentSpeed, so friction drives the sliding speed toward
    // tangentSpeed rather than toward zero.
    float vt0 = ((dv.x * n.y) + (dv.y * (-n.x))) - c->tangentSpeed;

    float rnA0 = 0.0f, rnB0 = 0.0f, rtA0 = 0.0f, rtB0 = 0.0f;
    float rnA1 = 0.0f, rnB1 = 0.0f, rtA1 = 0.0f, rtB1 = 0.0f;
    float l0 = 0.0f, l1 = 0.0f, N0 = 0.0f, N1 = 0.0f;

    // Normal rows.
    if (pointCount >= 1) {
      rnA0 = CrossNormal(p0->anchorA, n);
      rnB0 = CrossNormal(p0->anchorB, n);
      rtA0 = CrossTangent(p0->anchorA, n);
      rtB0 = CrossTangent(p0->anchorB, n);
      float s0 = CurrentSeparation(*p0, n, a, b);
      float bias0 = s0 > 0.0f ? s0 * inv_h : 0.0f;
      // As in the push stage, but with mass scale 1 and no impulse scale; the accumulated impulse
      // stays at or above zero.
      l0 = kpMaxFloat(((((wB * rnB0) + vn0) - (wA * rnA0)) + bias0) * (-p0->normalMass), -p0->normalImpulse);
      p0->normalImpulse += l0;
      p0->totalNormalImpulse += l0;
      N0 = p0->normalImpulse;
    }
    if (pointCount >= 2) {
      rnA1 = CrossNormal(p1->anchorA, n);
      rnB1 = CrossNormal(p1->anchorB, n);
      rtA1 = CrossTangent(p1->anchorA, n);
      rtB1 = CrossTangent(p1->anchorB, n);
      float s1 = CurrentSeparation(*p1, n, a, b);
      float bias1 = s1 > 0.0f ? s1 * inv_h : 0.0f;
      // K01 carries point 0's increment into point 1's normal speed, since velocities are updated
      // only at the end.
      float K01 = ((mA + mB) + ((rnA0 * iA) * rnA1)) + ((rnB0 * iB) * rnB1);
      l1 = kpMaxFloat((-p1->normalMass) * (((K01 * l0) + (((wB * rnB1) + vn0) - (wA * rnA1))) + bias1),
                      -p1->normalImpulse);
      p1->normalImpulse += l1;
      p1->totalNormalImpulse += l1;
      N1 = p1->normalImpulse;
    }

    // Rolling row, seeing the normal rows through coupling terms.
    float limit, dw;
    if (pointCount >= 2) {
      // The rolling limit scales with the accumulated normal impulse after this iteration's normal
      // rows. dw is wB - wA plus the change that the pending normal increments will make to it.
      limit = ((N0 + 0.0f) + N1) * c->rollingResistance;
      dw = (((iB * rnB1) + (iA * rnA1)) * l1) + ((wB - wA) + (((rnB0 * iB) + (rnA0 * iA)) * l0));
    } else if (pointCount == 1) {
      limit = (N0 + 0.0f) * c->rollingResistance;
      dw = (wB - wA) + (((iB * rnB0) + (iA * rnA0)) * l0);
    } else {
      // With no points the limit is 0, so the clamp drives the rolling impulse to zero and dr
      // undoes any warm-started rolling impulse.
      limit = 0.0f * c->rollingResistance;
      dw = wB - wA;
    }
    float oldRolling = c->rollingImpulse;
    float x = oldRolling - (dw * c->rollingMass);
    // Clamps x into [-limit, limit]. Example: limit 0.2, old 0.1 and dw·rollingMass 0.5 give x =
    // -0.4, newRolling -0.2 and dr = -0.3.
    float newRolling = -limit > x ? -limit : kpMinFloat(limit, x);
    float dr = newRolling - oldRolling;

    // Friction rows: the increment is clamped, not the sum.
    float friction = c->friction;
    float m0 = 0.0f, m1 = 0.0f;
    if (pointCount >= 2) {
      // u0 is the friction increment for point 0's tangent speed. It includes the changes from l0,
      // l1 and dr, which are not applied yet.
      float u0 = -p0->tangentMass * (((((iA * rtA0) * rnA1) + ((iB * rtB0) * rnB1)) * l1) +
                                     (((((iA * rtA0) * rnA0) + ((iB * rtB0) * rnB0)) * l0) +
                                      ((((rtB0 * wB) + vt0) - (rtA0 * wA)) + (((iB * rtB0) + (iA * rtA0)) * dr))));
      float maxF0 = friction * N0;
      // Bounds on the increment that keep the accumulated tangent impulse within ±friction·N0.
      // Example: friction 0.5, N0 2, tangentImpulse 0.8 and u0 0.6 give upper0 0.2, so m0 = 0.2
      // and the accumulated impulse reaches the limit of 1.
      float lower0 = (-maxF0) - p0->tangentImpulse, upper0 = maxF0 - p0->tangentImpulse;
      m0 = lower0 > u0 ? lower0 : kpMinFloat(upper0, u0);
      p0->tangentImpulse += m0;

      // Point 1 also sees m0, through the tangent-tangent coupling of mA + mB plus the rotational
      // terms.
      float u1 = -p1->tangentMass * (((((rtA1 * (iA * rtA0)) + (mA + mB)) + (rtB1 * (iB * rtB0))) * m0) +
                                     (((((iB * rtB1) * rnB1) + ((iA * rtA1) * rnA1)) * l1) +
                                      (((((wB * rtB1) + vt0) - (wA * rtA1)) + (((iB * rtB1) + (iA * rtA1)) * dr)) +
                                       ((((iB * rtB1) * rnB0) + ((iA * rtA1) * rnA0)) * l0))));
      float maxF1 = friction * N1;
      float lower1 = (-maxF1) - p1->tangentImpulse, upper1 = maxF1 - p1->tangentImpulse;
      m1 = lower1 > u1 ? lower1 : kpMinFloat(upper1, u1);
      p1->tangentImpulse += m1;
    } else if (pointCount == 1) {
      float u0 = -p0->tangentMass * ((((rnB0 * (iB * rtB0)) + (rnA0 * (iA * rtA0))) * l0) +
                                     ((((rtB0 * wB) + vt0) - (rtA0 * wA)) + (((iB * rtB0) + (iA * rtA0)) * dr)));
      float maxF0 = friction * N0;
      float lower0 = (-maxF0) - p0->tangentImpulse, upper0 = maxF0 - p0->tangentImpulse;
      m0 = lower0 > u0 ? lower0 : kpMinFloat(upper0, u0);
      p0->tangentImpulse += m0;
    }

    // Apply once.
    float Pn, Pt;
    // All increments are applied at once. The normal and tangent sums form P, and each body's
    // angular change sums the arms times their increments plus dr.
    if (pointCount >= 2) {
      Pn = l1 + (l0 + 0.0f);
      Pt = (m0 + 0.0f) + m1;
      wA = wA - (((((rtA0 * m0) + (rnA0 * l0)) + dr) + ((rtA1 * m1) + (rnA1 * l1))) * iA);
      wB = wB + (((dr + ((m0 * rtB0) + (l0 * rnB0))) + ((m1 * rtB1) + (l1 * rnB1))) * iB);
    } else if (pointCount == 1) {
      Pn = 0.0f + l0;
      Pt = 0.0f + m0;
      wA = wA - ((dr + ((rnA0 * l0) + (rtA0 * m0))) * iA);
      wB = wB + ((dr + ((l0 * rnB0) + (m0 * rtB0))) * iB);
    } else {
      Pn = 0.0f;
      Pt = 0.0f;
      wA = wA - (dr * iA);
      wB = wB + (dr * iB);
    }
    kpVec2 P = {(n.y * Pt) + (Pn * n.x), (Pt * (-n.x)) + (Pn * n.y)};
    vA.x = vA.x - mA * P.x;
    vA.y = vA.y - mA * P.y;
    vB.x = vB.x + mB * P.x;
    vB.y = vB.y + mB * P.y;
    StoreVelocity(pA, vA, wA);
    StoreVelocity(pB, vB, wB);
    // Stored after the velocities, so the next iteration starts from the clamped value.
    c->rollingImpulse = newRolling;
  }
}

// A velocity pass in which points that struck fast enough get a bounce target and other points get
// a non-penetration target. The normal impulse is raised toward the target one point at a time,
// and local velocities are updated after each point.
void kpApplyRestitution_Overflow(kpStepContext* context) {
  OverflowView view = GetOverflow(context);
  kpWorld* world = context->world;
  bool propagate = world->enableRestitutionPropagation;
  float threshold = context->restitutionThreshold;
  float inv_h = context->inv_h;
  for (int i = 0; i < view.count; ++i) {
    kpContactConstraint* c = view.constraints + i;
    float e = c->restitution;
    // Without propagation, contacts with no restitution are skipped; with it, they still run the
    // non-bounce branch.
    if (!propagate && e == 0.0f) continue;
    kpBodyState* pA = StatePointer(context, c->indexA);
    kpBodyState* pB = StatePointer(context, c->indexB);
    kpBodyState a = LoadState(pA), b = LoadState(pB);
    kpVec2 vA = a.linearVelocity, vB = b.linearVelocity;
    float wA = a.angularVelocity, wB = b.angularVelocity;
    float mA = c->invMassA, mB = c->invMassB, iA = c->invIA, iB = c->invIB;
    kpVec2 n = c->normal;

    for (int k = 0; k < c->pointCount; ++k) {
      kpContactConstraintPoint* cp = c->points + k;
      kpVec2 rA = cp->anchorA, rB = cp->anchorB;
      float vn =
          (((vB.x - (wB * rB.y)) - (vA.x - (wA * rA.y))) * n.x) + ((((rB.x * wB) + vB.y) - ((rA.x * wA) + vA.y)) * n.y);
      // A bounce needs restitution, an approach speed recorded at prepare that is faster than
      // threshold, and normal impulse beyond what restitution has already added.
      bool bounce =
          e > 0.0f && cp->relativeVelocity < -threshold && (cp->totalNormalImpulse - cp->restitutionImpulse) > 0.0f;
      float target;
      if (bounce) {
        // target is the negated normal speed to reach. A bounce aims for vn = -e·relativeVelocity,
        // which is positive; a non-bounce point may approach at up to s·inv_h.
        target = cp->relativeVelocity * e;
      } else {
        float s = CurrentSeparation(*cp, n, a, b);
        target = s > 0.0f ? s * inv_h : 0.0f;
      }
      float m = cp->normalMass;
      // delta keeps the accumulated impulse at or above zero, and stop is the part of it that only
      // cancels the current approach speed.
      float delta = kpMaxFloat(cp->normalImpulse - ((target + vn) * m), 0.0f) - cp->normalImpulse;
      float stop = kpMinFloat(kpMaxFloat(-(m * vn), 0.0f), kpMaxFloat(delta, 0.0f));
      float l;
      if (bounce) {
        // Example: m = 1, vn = -1, e = 0.5, relativeVelocity -2, normalImpulse 0 and impulse
        // beyond restitution 3. These give delta = 2, stop = 1, rest = 2 and l = 2, and
        // restitutionImpulse grows by 1.
        float rest =
            kpMaxFloat((((cp->totalNormalImpulse - cp->restitutionImpulse) + stop) * e) - cp->restitutionImpulse, 0.0f);
        l = kpMinFloat(delta, rest + stop);
      } else {
        l = delta;
      }
      cp->normalImpulse += l;
      cp->totalNormalImpulse += l;
      // Only the part of l beyond stop counts as restitution impulse.
      cp->restitutionImpulse += (l - stop);

      kpVec2 P = {l * n.x, l * n.y};
      vB.x = vB.x + mB * P.x;
      vB.y = vB.y + mB * P.y;
      wB = wB + (((rB.x * P.y) - (rB.y * P.x)) * iB);
      vA.x = vA.x - mA * P.x;
      vA.y = vA.y - mA * P.y;
      wA = wA - (((rA.x * P.y) - (rA.y * P.x)) * iA);
    }
    StoreVelocity(pA, vA, wA);
    StoreVelocity(pB, vB, wB);
  }
}

// Copies the accumulated impulses back to each manifold, where the next prepare reads them for
// warm starting. Hit events are marked in worker 0's bit set.
void kpStoreImpulses_Overflow(kpStepContext* context) {
  OverflowView view = GetOverflow(context);
  kpWorld* world = context->world;
  kpTaskContext* worker = world->taskContexts.data + 0;
  float threshold = world->hitEventThreshold;
  for (int i = 0; i < view.count; ++i) {
    const kpContactConstraint* c = view.constraints + i;
    kpContactSim* sim = view.sims + i;
    kpManifold* manifold = &sim->manifold;
    for (int k = 0; k < c->pointCount; ++k) {
      manifold->points[k].normalImpulse = c->points[k].normalImpulse;
      manifold->points[k].tangentImpulse = c->points[k].tangentImpulse;
      manifold->points[k].totalNormalImpulse = c->points[k].totalNormalImpulse;
    }
    manifold->rollingImpulse = c->rollingImpulse;

    if ((sim->simFlags & kp_simEnableHitEvent) == 0) continue;
    for (int k = 0; k < c->pointCount; ++k) {
      const kpManifoldPoint& mp = manifold->points[k];
      // A hit needs the approach speed saved at prepare to be below -hitEventThreshold, plus some
      // normal impulse. There is one bit per contact, so the first such point ends the scan.
      if (mp.normalVelocity < -threshold && mp.totalNormalImpulse > 0.0f) {
        kpSetBit(&worker->hitEventBitSet, uint32_t(sim->contactId));
        worker->hasHitEvents = true;
        break;
      }
    }
  }
}

// ---- Wide dispatch ------------------------------------------------------------------------

int kpGetWideContactConstraintByteCount(int width) {
  // Any width other than 8 gets the 4-lane size, just as the stage dispatch falls back to the
  // 4-lane kernel for any simdWidth other than 8. The width passed here must match the world's
  // simdWidth, or records and kernels disagree on size.
  return width == 8 ? kpGetWideContactConstraintByteCountW8() : kpGetWideContactConstraintByteCountW4();
}

void kpPrepareContacts_Wide(const kpSolverBlock* block, kpStepContext* context) {
  if (context->world->simdWidth == 8) {
    kpPrepareContacts_WideW8(block, context);
  } else {
    kpPrepareContacts_WideW4(block, context);
  }
}

void kpWarmStartContacts_Wide(const kpSolverBlock* block, kpStepContext* context) {
  if (context->world->simdWidth == 8) {
    kpWarmStartContacts_WideW8(block, context);
  } else {
    kpWarmStartContacts_WideW4(block, context);
  }
}

void kpPushContacts_Wide(const kpSolverBlock* block, kpStepContext* context) {
  if (context->world->simdWidth == 8) {
    kpPushContacts_WideW8(block, context);
  } else {
    kpPushContacts_WideW4(block, context);
  }
}

void kpSolveContacts_Wide(const kpSolverBlock* block, kpStepContext* context) {
  if (context->world->simdWidth == 8) {
    kpSolveContacts_WideW8(block, context);
  } else {
    kpSolveContacts_WideW4(block, context);
  }
}

void kpApplyRestitution_Wide(const kpSolverBlock* block, kpStepContext* context) {
  if (context->world->simdWidth == 8) {
    kpApplyRestitution_WideW8(block, context);
  } else {
    kpApplyRestitution_WideW4(block, context);
  }
}

void kpStoreImpulses_Wide(const kpSolverBlock* block, kpStepContext* context, int workerIndex) {
  if (context->world->simdWidth == 8) {
    kpStoreImpulses_WideW8(block, context, workerIndex);
  } else {
    kpStoreImpulses_WideW4(block, context, workerIndex);
  }
}
