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
