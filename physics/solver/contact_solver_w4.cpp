// The 4-lane wide contact kernel on SSE2.
#include <emmintrin.h>

#include "physics/world/body.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/contact.h"
#include "physics/solver/contact_solver.h"
#include "physics/solver/solver.h"
#include "physics/world/world.h"

namespace {

#define KP_WIDE_FN

constexpr int kLanes = 4;

struct FloatW {
  __m128 v;
};
struct MaskW {
  __m128 v;
};

inline FloatW operator+(FloatW a, FloatW b) { return {_mm_add_ps(a.v, b.v)}; }
inline FloatW operator-(FloatW a, FloatW b) { return {_mm_sub_ps(a.v, b.v)}; }
inline FloatW operator*(FloatW a, FloatW b) { return {_mm_mul_ps(a.v, b.v)}; }
inline FloatW operator/(FloatW a, FloatW b) { return {_mm_div_ps(a.v, b.v)}; }
// Flips the sign bit, as scalar negation does.
inline FloatW operator-(FloatW a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
inline FloatW Splat(float a) { return {_mm_set1_ps(a)}; }
inline FloatW Zero() { return {_mm_setzero_ps()}; }
inline FloatW Load(const float* p) { return {_mm_load_ps(p)}; }
inline void Store(float* p, FloatW a) { _mm_store_ps(p, a.v); }
// a > b ? a : b and a < b ? a : b per lane: a tie or a NaN yields b.
inline FloatW Max(FloatW a, FloatW b) { return {_mm_max_ps(a.v, b.v)}; }
inline FloatW Min(FloatW a, FloatW b) { return {_mm_min_ps(a.v, b.v)}; }
inline MaskW Greater(FloatW a, FloatW b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline MaskW Less(FloatW a, FloatW b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline MaskW Equal(FloatW a, FloatW b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline MaskW And(MaskW a, MaskW b) { return {_mm_and_ps(a.v, b.v)}; }
inline MaskW Or(MaskW a, MaskW b) { return {_mm_or_ps(a.v, b.v)}; }
inline MaskW Not(MaskW a) { return {_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
inline FloatW Select(MaskW m, FloatW a, FloatW b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
inline bool Any(MaskW m) { return _mm_movemask_ps(m.v) != 0; }
inline MaskW IndexIsZero(const int* p) {
  __m128i i = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  return {_mm_castsi128_ps(_mm_cmpeq_epi32(i, _mm_setzero_si128()))};
}

#include "physics/solver/contact_solver_wide_kernel.h"

}  // namespace

int kpGetWideContactConstraintByteCountW4() { return int(sizeof(WideRecord)); }

void kpPrepareContacts_WideW4(const kpSolverBlock* block, kpStepContext* context) { PrepareContacts(block, context); }
void kpWarmStartContacts_WideW4(const kpSolverBlock* block, kpStepContext* context) {
  WarmStartContacts(block, context);
}
void kpPushContacts_WideW4(const kpSolverBlock* block, kpStepContext* context) { PushContacts(block, context); }
void kpSolveContacts_WideW4(const kpSolverBlock* block, kpStepContext* context) { SolveContacts(block, context); }
void kpApplyRestitution_WideW4(const kpSolverBlock* block, kpStepContext* context) { ApplyRestitution(block, context); }
void kpStoreImpulses_WideW4(const kpSolverBlock* block, kpStepContext* context, int workerIndex) {
  StoreImpulses(block, context, workerIndex);
}
