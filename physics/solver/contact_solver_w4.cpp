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

// Lane count used by the kernel included below.
constexpr int kLanes = 4;

struct FloatW {
  __m128 v;
};
// Holds comparison results, where each lane is either all bits set or all clear, as Select and Any
// expect.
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
// Aligned load and store, so p must be 16-byte aligned.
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
// Flips every bit of each lane.
inline MaskW Not(MaskW a) { return {_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
// Bitwise blend that takes a where the lane's mask bits are set and b where they are clear.
inline FloatW Select(MaskW m, FloatW a, FloatW b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
// True when any lane's sign bit is set, which for a comparison mask means any lane passed.
inline bool Any(MaskW m) { return _mm_movemask_ps(m.v) != 0; }
inline MaskW IndexIsZero(const int* p) {
  // Aligned load of four state indices. A lane is true where its index is 0, the mark for a body
  // without a state.
  __m128i i = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  return {_mm_castsi128_ps(_mm_cmpeq_epi32(i, _mm_setzero_si128()))};
}

// Four floats from each lane's row, transposed: x_k holds float k of every lane.
__attribute__((always_inline)) inline void LoadTransposed(const float* const* rows, int offset, FloatW& x0, FloatW& x1,
                                                          FloatW& x2, FloatW& x3) {
  // Unaligned loads, so rows need no alignment. Example: rows a, b, c, d give x0 = (a0, b0, c0,
  // d0) and x1 = (a1, b1, c1, d1).
  __m128 r0 = _mm_loadu_ps(rows[0] + offset), r1 = _mm_loadu_ps(rows[1] + offset);
  __m128 r2 = _mm_loadu_ps(rows[2] + offset), r3 = _mm_loadu_ps(rows[3] + offset);
  __m128 t0 = _mm_unpacklo_ps(r0, r1), t1 = _mm_unpackhi_ps(r0, r1);
  __m128 t2 = _mm_unpacklo_ps(r2, r3), t3 = _mm_unpackhi_ps(r2, r3);
  x0.v = _mm_movelh_ps(t0, t2);
  x1.v = _mm_movehl_ps(t2, t0);
  x2.v = _mm_movelh_ps(t1, t3);
  x3.v = _mm_movehl_ps(t3, t1);
}

// Bit j set when lane j's flag word, held as float bits, has `flag`.
inline int LanesWithFlag(FloatW flags, uint32_t flag) {
  __m128i bits = _mm_and_si128(_mm_castps_si128(flags.v), _mm_set1_epi32(int(flag)));
  // The comparison finds lanes without the flag; inverting and masking to four bits leaves the
  // lanes that have it. Example: the flag set in lanes 0 and 2 gives 5.
  return ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bits, _mm_setzero_si128()))) & 0xF;
}

// Lane velocity (x, y, w, -) into the first 12 bytes of a state.
inline void StoreVelocity(kpBodyState* state, __m128 v) {
  // The low two floats go to linearVelocity and element 2 goes to angularVelocity; the rest of the
  // state is not written.
  _mm_storel_pi(reinterpret_cast<__m64*>(&state->linearVelocity), v);
  _mm_store_ss(&state->angularVelocity, _mm_movehl_ps(v, v));
}

// The velocities of the lanes in `lanes` into states[index - 1].
__attribute__((always_inline)) inline void StoreVelocities(kpBodyState* states, const int* indices, int lanes,
                                                           FloatW vx, FloatW vy, FloatW w) {
  if (lanes == 0) return;
  // t0 and t2 hold lanes 0 and 1, and t1 and t3 hold lanes 2 and 3, so one shuffle rebuilds each
  // lane's (vx, vy, w, w).
  __m128 t0 = _mm_unpacklo_ps(vx.v, vy.v), t1 = _mm_unpackhi_ps(vx.v, vy.v);
  __m128 t2 = _mm_unpacklo_ps(w.v, w.v), t3 = _mm_unpackhi_ps(w.v, w.v);
  // Only lanes set in `lanes` are written, and each of their indices must be at least 1, because
  // index 0 would address states[-1].
  if ((lanes & 1) != 0) StoreVelocity(states + (indices[0] - 1), _mm_movelh_ps(t0, t2));
  if ((lanes & 2) != 0) StoreVelocity(states + (indices[1] - 1), _mm_movehl_ps(t2, t0));
  if ((lanes & 4) != 0) StoreVelocity(states + (indices[2] - 1), _mm_movelh_ps(t1, t3));
  if ((lanes & 8) != 0) StoreVelocity(states + (indices[3] - 1), _mm_movehl_ps(t3, t1));
}

#include "physics/solver/contact_solver_wide_kernel.h"

}  // namespace

// Size of the included kernel's WideRecord, built from these 4-lane types.
int kpGetWideContactConstraintByteCountW4() { return int(sizeof(WideRecord)); }

// Thin entry points into the kernel functions. Those functions sit in this file's anonymous
// namespace, so another file can include the same kernel with its own lane types without any name
// clash.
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
