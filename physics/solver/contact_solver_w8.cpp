// The 8-lane wide contact kernel on AVX2. Only these functions are compiled
// for AVX2 (never FMA: contraction stays off), and they run only when the
// world's SIMD width is 8, which detection allows only where AVX2 exists.
#include <immintrin.h>

#include "physics/world/body.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/contact.h"
#include "physics/solver/contact_solver.h"
#include "physics/solver/solver.h"
#include "physics/world/world.h"

namespace {

#define KP_WIDE_FN __attribute__((target("avx2")))

constexpr int kLanes = 8;

struct FloatW {
  __m256 v;
};
struct MaskW {
  __m256 v;
};

KP_WIDE_FN inline FloatW operator+(FloatW a, FloatW b) { return {_mm256_add_ps(a.v, b.v)}; }
KP_WIDE_FN inline FloatW operator-(FloatW a, FloatW b) { return {_mm256_sub_ps(a.v, b.v)}; }
KP_WIDE_FN inline FloatW operator*(FloatW a, FloatW b) { return {_mm256_mul_ps(a.v, b.v)}; }
KP_WIDE_FN inline FloatW operator/(FloatW a, FloatW b) { return {_mm256_div_ps(a.v, b.v)}; }
// Flips the sign bit, as scalar negation does.
KP_WIDE_FN inline FloatW operator-(FloatW a) { return {_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))}; }
KP_WIDE_FN inline FloatW Splat(float a) { return {_mm256_set1_ps(a)}; }
KP_WIDE_FN inline FloatW Zero() { return {_mm256_setzero_ps()}; }
KP_WIDE_FN inline FloatW Load(const float* p) { return {_mm256_load_ps(p)}; }
KP_WIDE_FN inline void Store(float* p, FloatW a) { _mm256_store_ps(p, a.v); }
// a > b ? a : b and a < b ? a : b per lane: a tie or a NaN yields b.
KP_WIDE_FN inline FloatW Max(FloatW a, FloatW b) { return {_mm256_max_ps(a.v, b.v)}; }
KP_WIDE_FN inline FloatW Min(FloatW a, FloatW b) { return {_mm256_min_ps(a.v, b.v)}; }
KP_WIDE_FN inline MaskW Greater(FloatW a, FloatW b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
KP_WIDE_FN inline MaskW Less(FloatW a, FloatW b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
KP_WIDE_FN inline MaskW Equal(FloatW a, FloatW b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
KP_WIDE_FN inline MaskW And(MaskW a, MaskW b) { return {_mm256_and_ps(a.v, b.v)}; }
KP_WIDE_FN inline MaskW Or(MaskW a, MaskW b) { return {_mm256_or_ps(a.v, b.v)}; }
KP_WIDE_FN inline MaskW Not(MaskW a) { return {_mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))}; }
KP_WIDE_FN inline FloatW Select(MaskW m, FloatW a, FloatW b) { return {_mm256_blendv_ps(b.v, a.v, m.v)}; }
KP_WIDE_FN inline bool Any(MaskW m) { return _mm256_movemask_ps(m.v) != 0; }
KP_WIDE_FN inline MaskW IndexIsZero(const int* p) {
  __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(i, _mm256_setzero_si256()))};
}

// Four floats from each lane's row, transposed: x_k holds float k of every
// lane. Lanes j and j + 4 share a 256-bit row, so the in-lane shuffles of
// AVX transpose both halves at once.
KP_WIDE_FN __attribute__((always_inline)) inline void LoadTransposed(const float* const* rows, int offset, FloatW& x0,
                                                                     FloatW& x1, FloatW& x2, FloatW& x3) {
  __m256 r0 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[0] + offset)), _mm_loadu_ps(rows[4] + offset), 1);
  __m256 r1 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[1] + offset)), _mm_loadu_ps(rows[5] + offset), 1);
  __m256 r2 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[2] + offset)), _mm_loadu_ps(rows[6] + offset), 1);
  __m256 r3 =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[3] + offset)), _mm_loadu_ps(rows[7] + offset), 1);
  __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  x0.v = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  x1.v = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  x2.v = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  x3.v = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Bit j set when lane j's flag word, held as float bits, has `flag`.
KP_WIDE_FN inline int LanesWithFlag(FloatW flags, uint32_t flag) {
  __m256i bits = _mm256_and_si256(_mm256_castps_si256(flags.v), _mm256_set1_epi32(int(flag)));
  return ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(bits, _mm256_setzero_si256()))) & 0xFF;
}

// Lane velocity (x, y, w, -) into the first 12 bytes of a state, in one
// masked store that leaves the flags alone.
KP_WIDE_FN inline void StoreVelocity(kpBodyState* state, __m128 v) {
  _mm_maskstore_ps(&state->linearVelocity.x, _mm_set_epi32(0, -1, -1, -1), v);
}

// The velocities of the lanes in `lanes` into states[index - 1].
KP_WIDE_FN __attribute__((always_inline)) inline void StoreVelocities(kpBodyState* states, const int* indices,
                                                                      int lanes, FloatW vx, FloatW vy, FloatW w) {
  if (lanes == 0) return;
  __m256 t0 = _mm256_unpacklo_ps(vx.v, vy.v), t1 = _mm256_unpackhi_ps(vx.v, vy.v);
  __m256 t2 = _mm256_unpacklo_ps(w.v, w.v), t3 = _mm256_unpackhi_ps(w.v, w.v);
  // Lane j in the low half of l_(j mod 4), lane j + 4 in its high half.
  __m256 l0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  __m256 l1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  __m256 l2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  __m256 l3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  if ((lanes & 0x01) != 0) StoreVelocity(states + (indices[0] - 1), _mm256_castps256_ps128(l0));
  if ((lanes & 0x02) != 0) StoreVelocity(states + (indices[1] - 1), _mm256_castps256_ps128(l1));
  if ((lanes & 0x04) != 0) StoreVelocity(states + (indices[2] - 1), _mm256_castps256_ps128(l2));
  if ((lanes & 0x08) != 0) StoreVelocity(states + (indices[3] - 1), _mm256_castps256_ps128(l3));
  if ((lanes & 0x10) != 0) StoreVelocity(states + (indices[4] - 1), _mm256_extractf128_ps(l0, 1));
  if ((lanes & 0x20) != 0) StoreVelocity(states + (indices[5] - 1), _mm256_extractf128_ps(l1, 1));
  if ((lanes & 0x40) != 0) StoreVelocity(states + (indices[6] - 1), _mm256_extractf128_ps(l2, 1));
  if ((lanes & 0x80) != 0) StoreVelocity(states + (indices[7] - 1), _mm256_extractf128_ps(l3, 1));
}

#include "physics/solver/contact_solver_wide_kernel.h"

}  // namespace

int kpGetWideContactConstraintByteCountW8() { return int(sizeof(WideRecord)); }

KP_WIDE_FN void kpPrepareContacts_WideW8(const kpSolverBlock* block, kpStepContext* context) {
  PrepareContacts(block, context);
}
KP_WIDE_FN void kpWarmStartContacts_WideW8(const kpSolverBlock* block, kpStepContext* context) {
  WarmStartContacts(block, context);
}
KP_WIDE_FN void kpPushContacts_WideW8(const kpSolverBlock* block, kpStepContext* context) {
  PushContacts(block, context);
}
KP_WIDE_FN void kpSolveContacts_WideW8(const kpSolverBlock* block, kpStepContext* context) {
  SolveContacts(block, context);
}
KP_WIDE_FN void kpApplyRestitution_WideW8(const kpSolverBlock* block, kpStepContext* context) {
  ApplyRestitution(block, context);
}
KP_WIDE_FN void kpStoreImpulses_WideW8(const kpSolverBlock* block, kpStepContext* context, int workerIndex) {
  StoreImpulses(block, context, workerIndex);
}
