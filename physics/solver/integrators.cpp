// The sub-step integrators (integrators.h). Each lane form sits beside the
// scalar form whose bits it must reproduce, away from the scheduling code.
#include "physics/solver/integrators.h"

#include <xmmintrin.h>
#include <emmintrin.h>

#include <cstddef>

#include "physics/solver/solver_context.h"
#include "physics/world/body.h"
#include "physics/world/world.h"

void kpIntegrateVelocities(kpStepContext* context, int startIndex, int endIndex) {
  kpVelocityTerms* terms = context->velocityTerms;
  if (context->subStep == 0) {
    kpVec2 g = context->world->gravity;
    float h = context->h;
    const kpBodySim* sims = context->sims;
    for (int i = startIndex; i < endIndex; ++i) {
      const kpBodySim* s = sims + i;
      float gravityFactor = s->invMass > 0.0f ? h * s->gravityScale : 0.0f;
      float massFactor = s->invMass * h;
      kpVelocityTerms* t = terms + i;
      float linearDamping = 1.0f / (1.0f + h * s->linearDamping);
      t->added[0] = massFactor * s->force.x + gravityFactor * g.x;
      t->added[1] = massFactor * s->force.y + gravityFactor * g.y;
      t->added[2] = (s->invInertia * h) * s->torque;
      t->added[3] = 0.0f;
      t->kept[0] = linearDamping;
      t->kept[1] = linearDamping;
      t->kept[2] = 1.0f / (1.0f + h * s->angularDamping);
      t->kept[3] = 0.0f;
    }
  }
  // v = added + kept v for the three velocity floats at once; the flag word
  // that follows them is masked out of the arithmetic and never written.
  static_assert(offsetof(kpBodyState, angularVelocity) == 8 && offsetof(kpBodyState, flags) == 12);
  const __m128 velocityLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  kpBodyState* states = context->states;
  for (int i = startIndex; i < endIndex; ++i) {
    const kpVelocityTerms* t = terms + i;
    kpBodyState* state = states + i;
    __m128 v = _mm_and_ps(_mm_loadu_ps(&state->linearVelocity.x), velocityLanes);
    v = _mm_add_ps(_mm_loadu_ps(t->added), _mm_mul_ps(_mm_loadu_ps(t->kept), v));
    _mm_storel_pi(reinterpret_cast<__m64*>(&state->linearVelocity), v);
    _mm_store_ss(&state->angularVelocity, _mm_movehl_ps(v, v));
  }
}

namespace {

struct PositionLimits {
  float h;
  float maxLinearSpeed;
  float maxLinearSquared;
  float maxAngularSpeed;  // the whole step's rate, not the sub-step's
  float maxAngularSquared;
};

void IntegratePosition(kpBodyState* t, const PositionLimits& l) {
  kpVec2 v = t->linearVelocity;
  float w = t->angularVelocity;
  if ((t->flags & kp_lockLinearX) != 0) v.x = 0.0f;
  if ((t->flags & kp_lockLinearY) != 0) v.y = 0.0f;
  if ((t->flags & kp_lockAngularZ) != 0) w = 0.0f;

  float speedSquared = v.x * v.x + v.y * v.y;
  if (speedSquared > l.maxLinearSquared) {
    float ratio = l.maxLinearSpeed / kpSqrt(speedSquared);
    v.x = v.x * ratio;
    v.y = v.y * ratio;
    t->flags |= kp_isSpeedCapped;
  }
  if ((t->flags & kp_lockAngularZ) == 0 && w * w > l.maxAngularSquared && (t->flags & kp_allowFastRotation) == 0) {
    float ratio = l.maxAngularSpeed / kpAbsFloat(w);
    w = w * ratio;
    t->flags |= kp_isSpeedCapped;
  }

  float h = l.h;
  t->linearVelocity = v;
  t->angularVelocity = w;
  t->deltaPosition.x = t->deltaPosition.x + h * v.x;
  t->deltaPosition.y = t->deltaPosition.y + h * v.y;
  float hw = h * w;
  kpRot q = t->deltaRotation;
  kpRot q2 = {q.c - hw * q.s, q.s + hw * q.c};
  float length = kpSqrt(q2.s * q2.s + q2.c * q2.c);
  float invLength = length > 0.0f ? 1.0f / length : 0.0f;
  t->deltaRotation = {q2.c * invLength, q2.s * invLength};
}

// Rows of four floats from four states at `offset`, transposed, and back.
inline void LoadLanes(const kpBodyState* t, int offset, __m128& x0, __m128& x1, __m128& x2, __m128& x3) {
  x0 = _mm_loadu_ps(&t[0].linearVelocity.x + offset);
  x1 = _mm_loadu_ps(&t[1].linearVelocity.x + offset);
  x2 = _mm_loadu_ps(&t[2].linearVelocity.x + offset);
  x3 = _mm_loadu_ps(&t[3].linearVelocity.x + offset);
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
}
inline void StoreLanes(kpBodyState* t, int offset, __m128 x0, __m128 x1, __m128 x2, __m128 x3) {
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
  _mm_storeu_ps(&t[0].linearVelocity.x + offset, x0);
  _mm_storeu_ps(&t[1].linearVelocity.x + offset, x1);
  _mm_storeu_ps(&t[2].linearVelocity.x + offset, x2);
  _mm_storeu_ps(&t[3].linearVelocity.x + offset, x3);
}

// IntegratePosition for four bodies in SSE lanes: each lane does exactly the
// operations above, and where the scalar form branches a lane selects by
// mask. The sign-bit |w| equals the test's wherever a cap divides by it (w
// is then neither 0 nor NaN).
void IntegratePositions4(kpBodyState* t, const PositionLimits& l) {
  static_assert(offsetof(kpBodyState, flags) == 12 && offsetof(kpBodyState, deltaPosition) == 16);
  __m128 vx, vy, w, flagBits, dpx, dpy, qc, qs;
  LoadLanes(t, 0, vx, vy, w, flagBits);
  LoadLanes(t, 4, dpx, dpy, qc, qs);
  __m128i flags = _mm_castps_si128(flagBits);
  auto has = [flags](uint32_t bit) {
    __m128i b = _mm_set1_epi32(int(bit));
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(flags, b), b));
  };
  auto select = [](__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };

  __m128 lockZ = has(kp_lockAngularZ);
  vx = _mm_andnot_ps(has(kp_lockLinearX), vx);
  vy = _mm_andnot_ps(has(kp_lockLinearY), vy);
  w = _mm_andnot_ps(lockZ, w);

  // A cap is rare: its square root and divisions, which would otherwise sit
  // in every lane's chain, run only when some lane needs them.
  __m128 speedSquared = _mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy));
  __m128 linearCap = _mm_cmpgt_ps(speedSquared, _mm_set1_ps(l.maxLinearSquared));
  if (_mm_movemask_ps(linearCap) != 0) {
    __m128 ratio = _mm_div_ps(_mm_set1_ps(l.maxLinearSpeed), _mm_sqrt_ps(speedSquared));
    vx = select(linearCap, _mm_mul_ps(vx, ratio), vx);
    vy = select(linearCap, _mm_mul_ps(vy, ratio), vy);
  }

  __m128 angularCap = _mm_andnot_ps(_mm_or_ps(lockZ, has(kp_allowFastRotation)),
                                    _mm_cmpgt_ps(_mm_mul_ps(w, w), _mm_set1_ps(l.maxAngularSquared)));
  if (_mm_movemask_ps(angularCap) != 0) {
    __m128 absW = _mm_andnot_ps(_mm_set1_ps(-0.0f), w);
    w = select(angularCap, _mm_mul_ps(w, _mm_div_ps(_mm_set1_ps(l.maxAngularSpeed), absW)), w);
  }
  __m128i capped = _mm_and_si128(_mm_castps_si128(_mm_or_ps(linearCap, angularCap)), _mm_set1_epi32(kp_isSpeedCapped));
  flagBits = _mm_castsi128_ps(_mm_or_si128(flags, capped));

  __m128 h = _mm_set1_ps(l.h);
  dpx = _mm_add_ps(dpx, _mm_mul_ps(h, vx));
  dpy = _mm_add_ps(dpy, _mm_mul_ps(h, vy));
  __m128 hw = _mm_mul_ps(h, w);
  __m128 q2c = _mm_sub_ps(qc, _mm_mul_ps(hw, qs));
  __m128 q2s = _mm_add_ps(qs, _mm_mul_ps(hw, qc));
  __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(q2s, q2s), _mm_mul_ps(q2c, q2c)));
  __m128 invLength =
      select(_mm_cmpgt_ps(length, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), length), _mm_setzero_ps());
  qc = _mm_mul_ps(q2c, invLength);
  qs = _mm_mul_ps(q2s, invLength);

  StoreLanes(t, 0, vx, vy, w, flagBits);
  StoreLanes(t, 4, dpx, dpy, qc, qs);
}

}  // namespace

void kpIntegratePositions(kpStepContext* context, int startIndex, int endIndex) {
  PositionLimits l;
  l.h = context->h;
  l.maxLinearSpeed = context->maxLinearSpeed;
  l.maxAngularSpeed = (0.25f * kpPi) * context->inv_dt;
  l.maxLinearSquared = l.maxLinearSpeed * l.maxLinearSpeed;
  l.maxAngularSquared = l.maxAngularSpeed * l.maxAngularSpeed;
  kpBodyState* states = context->states;
  int i = startIndex;
  for (; i + 4 <= endIndex; i += 4) IntegratePositions4(states + i, l);
  for (; i < endIndex; ++i) IntegratePosition(states + i, l);
}
