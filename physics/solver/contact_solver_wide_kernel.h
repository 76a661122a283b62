// Internal to the engine; not part of physics/kp.h.
// The wide contact kernel, written once for both lane widths. The including
// file defines, before including this header and inside an unnamed namespace:
//   KP_WIDE_FN   the attributes of every kernel function (the 8-lane file
//                compiles them for AVX2),
//   kLanes       the lane count W,
//   FloatW       a W-lane float vector with + - * / and unary -, and
//   MaskW        a W-lane mask, with Splat, Zero, Load, Store, Max, Min,
//                Greater, Less, Equal, And, Or, Select, Any and IndexIsZero,
//   LoadTransposed, LanesWithFlag and StoreVelocities, which move body
//                states between memory and lanes.
// Every lane performs the same IEEE single-precision operations in the same
// order at both widths, and every choice is made per lane, so a contact's
// results never depend on the width or on which contacts share its record.

// Each lane-width source stamps out its own copy of the kernel from here.
// NOLINTBEGIN(misc-definitions-in-headers)

// Field-major record: each field holds one value per lane.
struct WideRecord {
  alignas(kLanes * 4) int indexA[kLanes];
  int indexB[kLanes];
  float invMassA[kLanes];
  float invMassB[kLanes];
  float invIA[kLanes];
  float invIB[kLanes];
  float normalX[kLanes];
  float normalY[kLanes];
  float anchorA1X[kLanes];
  float anchorA1Y[kLanes];
  float anchorB1X[kLanes];
  float anchorB1Y[kLanes];
  float anchorA2X[kLanes];
  float anchorA2Y[kLanes];
  float anchorB2X[kLanes];
  float anchorB2Y[kLanes];
  float normalMass1[kLanes];
  float normalMass2[kLanes];
  float baseSeparation1[kLanes];
  float baseSeparation2[kLanes];
  float normalImpulse1[kLanes];
  float normalImpulse2[kLanes];
  float totalNormalImpulse1[kLanes];
  float totalNormalImpulse2[kLanes];
  float tangentImpulse1[kLanes];
  float tangentImpulse2[kLanes];
  float rollingImpulse[kLanes];
  float friction[kLanes];
  float tangentSpeed[kLanes];
  float rollingResistance[kLanes];
  float tangentMass1[kLanes];
  float tangentMass2[kLanes];
  float restitution[kLanes];
  float relativeVelocity1[kLanes];
  float relativeVelocity2[kLanes];
  float restitutionImpulse1[kLanes];
  float restitutionImpulse2[kLanes];
};
static_assert(sizeof(WideRecord) == sizeof(float) * KP_WIDE_CONTACT_FIELD_COUNT * kLanes);

// Lanes past a colour's last contact read this record and so hold zeros.
const kpContactSim kZeroContactSim = {};

// What lanes with index 0 read: a state with no velocity, no motion and no
// flags, so it is never written back.
alignas(32) constexpr kpBodyState kIdentityBodyState = {{0.0f, 0.0f}, 0.0f, 0, {0.0f, 0.0f}, {1.0f, 0.0f}};

// The states of one side (A or B) of a record, transposed into lanes, and
// the lanes whose body is dynamic: only those are written back.
struct BodyW {
  FloatW vx, vy, w;
  FloatW dpx, dpy, qc, qs;
  int dynamicLanes;
};

KP_WIDE_FN inline const kpBodyState* LaneState(const kpStepContext* context, int index) {
  return index > 0 ? context->states + (index - 1) : &kIdentityBodyState;
}

// A state is 32 bytes: each lane's half is loaded whole and the lanes are
// transposed in registers, with no trip through memory in between. Inlined
// into each stage, so the lanes stay in registers on the way out too.
KP_WIDE_FN __attribute__((always_inline)) inline BodyW GatherBodies(const kpStepContext* context, const int* indices,
                                                                    bool withDeltas) {
  // LaneState without a branch per lane: the identity state is moved in by a
  // conditional move where the index is 0. The address is computed in
  // integers, so no pointer ever points before the states, and the move is
  // written out because a select in C++ compiles back into a branch per lane.
  const uintptr_t first = reinterpret_cast<uintptr_t>(context->states) - sizeof(kpBodyState);
  const uintptr_t identity = reinterpret_cast<uintptr_t>(&kIdentityBodyState);
  const float* rows[kLanes];
#pragma GCC unroll 8
  for (int j = 0; j < kLanes; ++j) {
    uint32_t index = uint32_t(indices[j]);
    uintptr_t row = first + uintptr_t(index) * sizeof(kpBodyState);
    asm("test %k[index], %k[index]\n\tcmovz %[identity], %[row]"
        : [row] "+r"(row)
        : [index] "r"(index), [identity] "r"(identity)
        : "cc");
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    rows[j] = reinterpret_cast<const float*>(row);
  }
  static_assert(offsetof(kpBodyState, angularVelocity) == 8 && offsetof(kpBodyState, flags) == 12);
  static_assert(offsetof(kpBodyState, deltaPosition) == 16 && offsetof(kpBodyState, deltaRotation) == 24);
  BodyW b;
  FloatW flags;
  LoadTransposed(rows, 0, b.vx, b.vy, b.w, flags);
  b.dynamicLanes = LanesWithFlag(flags, kp_isDynamicFlag);
  if (withDeltas) {
    LoadTransposed(rows, 4, b.dpx, b.dpy, b.qc, b.qs);
  } else {
    b.dpx = b.dpy = b.qs = Zero();
    b.qc = Splat(1.0f);
  }
  return b;
}

// Writes the three velocity floats of dynamic bodies only: a kinematic body
// may sit in several lanes of a colour, static bodies have no state, and the
// rest of a state (deltas, flags) is not this stage's to write.
KP_WIDE_FN __attribute__((always_inline)) inline void ScatterBodies(kpStepContext* context, const int* indices,
                                                                    const BodyW& b) {
  StoreVelocities(context->states, indices, b.dynamicLanes, b.vx, b.vy, b.w);
}

// Separation of one point now, from the bodies' motion since the step began.
KP_WIDE_FN inline FloatW CurrentSeparation(const BodyW& a, const BodyW& b, FloatW rAx, FloatW rAy, FloatW rBx,
                                           FloatW rBy, FloatW nx, FloatW ny, FloatW baseSeparation) {
  FloatW x = (((b.qc * rBx) - (b.qs * rBy)) - ((a.qc * rAx) - (a.qs * rAy))) + (b.dpx - a.dpx);
  FloatW y = (((b.qs * rBx) + (b.qc * rBy)) - ((a.qs * rAx) + (a.qc * rAy))) + (b.dpy - a.dpy);
  return ((x * nx) + (y * ny)) + baseSeparation;
}

KP_WIDE_FN inline FloatW CrossNormal(FloatW rx, FloatW ry, FloatW nx, FloatW ny) { return (ny * rx) - (nx * ry); }
KP_WIDE_FN inline FloatW CrossTangent(FloatW rx, FloatW ry, FloatW nx, FloatW ny) { return ((-nx) * rx) - (ny * ry); }

// The colour range holding global wide record `wideIndex`.
KP_WIDE_FN inline const kpColorContactRange* FindRange(const kpStepContext* context, int wideIndex) {
  const kpColorContactRange* range = static_cast<const kpColorContactRange*>(context->colorContactRanges);
  while (range[1].firstWide <= wideIndex) ++range;
  return range;
}

// ---- Prepare --------------------------------------------------------------------------------

KP_WIDE_FN void PrepareContacts(const kpSolverBlock* block, kpStepContext* context) {
  kpWorld* world = context->world;
  WideRecord* records = static_cast<WideRecord*>(context->wideConstraints);
  float ws = world->enableWarmStarting ? 1.0f : 0.0f;
  bool anyRestitution = false;
  const kpColorContactRange* range = FindRange(context, block->startIndex);

  for (int r = block->startIndex; r < block->startIndex + block->count; ++r) {
    while (range[1].firstWide <= r) ++range;
    WideRecord* c = records + r;
    int firstContact = (r - range->firstWide) * kLanes;

    // The solver's fields of each lane's contact, four adjacent floats of
    // its record at a time, transposed into the record's lanes. Lanes past
    // the colour's end read the zero record.
    const float* rows[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      int contactIndex = firstContact + j;
      const kpContactSim* src = contactIndex < range->contactCount ? range->sims + contactIndex : &kZeroContactSim;
      rows[j] = reinterpret_cast<const float*>(src);
    }
    {
      constexpr int kMasses = offsetof(kpContactSim, invMassA) / 4;
      constexpr int kManifold = offsetof(kpContactSim, manifold) / 4;
      constexpr int kPoint0 = (offsetof(kpContactSim, manifold) + offsetof(kpManifold, points)) / 4;
      constexpr int kPoint1 = kPoint0 + int(sizeof(kpManifoldPoint)) / 4;
      constexpr int kMaterial = offsetof(kpContactSim, friction) / 4;
      static_assert(offsetof(kpContactSim, invIB) - offsetof(kpContactSim, invMassA) == 12);
      static_assert(offsetof(kpContactSim, tangentSpeed) - offsetof(kpContactSim, friction) == 12);
      static_assert(offsetof(kpManifold, points) == 12 && sizeof(kpManifoldPoint) == 44);
      static_assert(offsetof(kpManifoldPoint, anchorA) == 0 && offsetof(kpManifoldPoint, tangentImpulse) == 24);
      static_assert(offsetof(kpContactSim, restitution) == offsetof(kpContactSim, friction) + 4);
      static_assert(offsetof(kpContactSim, rollingResistance) == offsetof(kpContactSim, friction) + 8);
      FloatW wsW = Splat(ws), zero = Zero();
      FloatW x0, x1, x2, x3;
      LoadTransposed(rows, kMasses, x0, x1, x2, x3);
      Store(c->invMassA, x0);
      Store(c->invIA, x1);
      Store(c->invMassB, x2);
      Store(c->invIB, x3);
      LoadTransposed(rows, kManifold, x0, x1, x2, x3);  // normal, rolling impulse, first point's anchor A x
      Store(c->normalX, x0);
      Store(c->normalY, x1);
      Store(c->rollingImpulse, x2 * wsW);
      Store(c->anchorA1X, x3);
      LoadTransposed(rows, kPoint0 + 1, x0, x1, x2, x3);  // anchor A y, anchor B, separation
      Store(c->anchorA1Y, x0);
      Store(c->anchorB1X, x1);
      Store(c->anchorB1Y, x2);
      Store(c->baseSeparation1, x3);
      LoadTransposed(rows, kPoint0 + 5, x0, x1, x2, x3);  // impulses
      Store(c->normalImpulse1, x0 * wsW);
      Store(c->tangentImpulse1, x1 * wsW);
      LoadTransposed(rows, kPoint1, x0, x1, x2, x3);  // anchors
      Store(c->anchorA2X, x0);
      Store(c->anchorA2Y, x1);
      Store(c->anchorB2X, x2);
      Store(c->anchorB2Y, x3);
      LoadTransposed(rows, kPoint1 + 4, x0, x1, x2, x3);  // separation, impulses
      Store(c->baseSeparation2, x0);
      Store(c->normalImpulse2, x1 * wsW);
      Store(c->tangentImpulse2, x2 * wsW);
      LoadTransposed(rows, kMaterial, x0, x1, x2, x3);
      Store(c->friction, x0);
      Store(c->restitution, x1);
      Store(c->rollingResistance, x2);
      Store(c->tangentSpeed, x3);
      if (Any(Greater(x1, zero))) anyRestitution = true;
      for (float* field : {c->totalNormalImpulse1, c->totalNormalImpulse2, c->restitutionImpulse1,
                           c->restitutionImpulse2, c->relativeVelocity1, c->relativeVelocity2}) {
        Store(field, zero);
      }
    }

    for (int j = 0; j < kLanes; ++j) {
      int contactIndex = firstContact + j;
      bool hasContact = contactIndex < range->contactCount;
      kpContactSim* sim = hasContact ? range->sims + contactIndex : nullptr;
      const kpContactSim* src = hasContact ? sim : &kZeroContactSim;
      const kpManifold& manifold = src->manifold;

      c->indexA[j] = hasContact && src->bodySimIndexA >= 0 ? src->bodySimIndexA + 1 : 0;
      c->indexB[j] = hasContact && src->bodySimIndexB >= 0 ? src->bodySimIndexB + 1 : 0;
      // The second point's lanes flag whether it exists; the masses are
      // worked out for the whole record below.
      c->normalMass2[j] = manifold.pointCount > 1 ? 1.0f : 0.0f;

      // Velocities only for a contact that needs them itself: deciding per
      // lane keeps the stored values independent of the record's neighbours.
      bool needVelocity = src->restitution > 0.0f || (hasContact && (src->simFlags & kp_simEnableHitEvent) != 0);
      if (!needVelocity) continue;
      const kpBodyState* sA = LaneState(context, c->indexA[j]);
      const kpBodyState* sB = LaneState(context, c->indexB[j]);
      kpVec2 vA = sA->linearVelocity, vB = sB->linearVelocity;
      float wA = sA->angularVelocity, wB = sB->angularVelocity;
      float nx = manifold.normal.x, ny = manifold.normal.y;
      for (int k = 0; k < 2; ++k) {
        const kpManifoldPoint& mp = manifold.points[k];
        kpVec2 rA = mp.anchorA, rB = mp.anchorB;
        float relativeVelocity =
            ((((rB.x * wB) + vB.y) - ((rA.x * wA) + vA.y)) * ny) + (((vB.x - (rB.y * wB)) - (vA.x - (rA.y * wA))) * nx);
        // A lane without a contact reads the zero record, whose point count keeps this store off.
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference)
        if (manifold.pointCount >= k + 1) sim->manifold.points[k].normalVelocity = relativeVelocity;
        (k == 0 ? c->relativeVelocity1 : c->relativeVelocity2)[j] = relativeVelocity;
      }
    }

    // The effective masses and base separations of all lanes at once, each
    // lane doing what it would alone. A missing second point keeps 0 masses.
    // 1 / k where k > 0, else 0 (a NaN included).
    FloatW one = Splat(1.0f), zero = Zero();
    FloatW nx = Load(c->normalX), ny = Load(c->normalY);
    FloatW mA = Load(c->invMassA), mB = Load(c->invMassB), iA = Load(c->invIA), iB = Load(c->invIB);
    MaskW hasSecond = Greater(Load(c->normalMass2), zero);
    struct PointFields {
      const float *rAx, *rAy, *rBx, *rBy;
      float *baseSeparation, *normalMass, *tangentMass;
    };
    const PointFields points[2] = {
        {c->anchorA1X, c->anchorA1Y, c->anchorB1X, c->anchorB1Y, c->baseSeparation1, c->normalMass1, c->tangentMass1},
        {c->anchorA2X, c->anchorA2Y, c->anchorB2X, c->anchorB2Y, c->baseSeparation2, c->normalMass2, c->tangentMass2}};
    for (int k = 0; k < 2; ++k) {
      const PointFields& f = points[k];
      FloatW rAx = Load(f.rAx), rAy = Load(f.rAy), rBx = Load(f.rBx), rBy = Load(f.rBy);
      FloatW rnA = (ny * rAx) - (nx * rAy), rnB = (ny * rBx) - (nx * rBy);
      FloatW rtA = ((-nx) * rAx) - (ny * rAy), rtB = ((-nx) * rBx) - (ny * rBy);
      FloatW kN = ((rnB * rnB) * iB) + (((rnA * rnA) * iA) + (mB + mA));
      FloatW kT = (((rtA * rtA) * iA) + (mB + mA)) + ((rtB * rtB) * iB);
      if (k == 1) {
        kN = Select(hasSecond, kN, zero);
        kT = Select(hasSecond, kT, zero);
      }
      Store(f.baseSeparation, Load(f.baseSeparation) - (((rBx - rAx) * nx) + ((rBy - rAy) * ny)));
      Store(f.normalMass, Select(Greater(kN, zero), one / kN, zero));
      Store(f.tangentMass, Select(Greater(kT, zero), one / kT, zero));
    }
  }

  if (anyRestitution) context->enableRestitution.exchange(1);
}

// ---- Warm start ---------------------------------------------------------------------------

KP_WIDE_FN inline WideRecord* ColorRecords(const kpStepContext* context, const kpSolverBlock* block) {
  return static_cast<WideRecord*>(context->graph[block->colorIndex].constraints) + block->startIndex;
}

KP_WIDE_FN void WarmStartContacts(const kpSolverBlock* block, kpStepContext* context) {
  WideRecord* records = ColorRecords(context, block);
  for (int r = 0; r < block->count; ++r) {
    WideRecord* c = records + r;
    BodyW a = GatherBodies(context, c->indexA, false);
    BodyW b = GatherBodies(context, c->indexB, false);
    FloatW mA = Load(c->invMassA), mB = Load(c->invMassB), iA = Load(c->invIA), iB = Load(c->invIB);
    FloatW nx = Load(c->normalX), ny = Load(c->normalY);
    FloatW tx = ny, ty = Zero() - nx;

    FloatW n1 = Load(c->normalImpulse1), t1 = Load(c->tangentImpulse1);
    FloatW P1x = (n1 * nx) + (t1 * tx), P1y = (n1 * ny) + (t1 * ty);
    Store(c->totalNormalImpulse1, Load(c->totalNormalImpulse1) + n1);
    FloatW n2 = Load(c->normalImpulse2), t2 = Load(c->tangentImpulse2);
    FloatW P2x = (n2 * nx) + (t2 * tx), P2y = (n2 * ny) + (t2 * ty);
    Store(c->totalNormalImpulse2, Load(c->totalNormalImpulse2) + n2);

    FloatW rA1x = Load(c->anchorA1X), rA1y = Load(c->anchorA1Y), rB1x = Load(c->anchorB1X), rB1y = Load(c->anchorB1Y);
    FloatW rA2x = Load(c->anchorA2X), rA2y = Load(c->anchorA2Y), rB2x = Load(c->anchorB2X), rB2y = Load(c->anchorB2Y);
    FloatW rolling = Load(c->rollingImpulse);

    FloatW crossA1 = (rA1x * P1y) - (rA1y * P1x), crossA2 = (rA2x * P2y) - (rA2y * P2x);
    FloatW crossB1 = (rB1x * P1y) - (rB1y * P1x), crossB2 = (rB2x * P2y) - (rB2y * P2x);
    a.vx = (a.vx - (mA * P1x)) - (mA * P2x);
    a.vy = (a.vy - (mA * P1y)) - (mA * P2y);
    a.w = ((a.w - (crossA1 * iA)) - (crossA2 * iA)) - (iA * rolling);
    b.vx = (P2x * mB) + ((P1x * mB) + b.vx);
    b.vy = (P2y * mB) + ((P1y * mB) + b.vy);
    b.w = (rolling * iB) + ((crossB2 * iB) + ((crossB1 * iB) + b.w));

    ScatterBodies(context, c->indexA, a);
    ScatterBodies(context, c->indexB, b);
  }
}

// ---- Solve stage (soft normal impulses) ---------------------------------------------------------

KP_WIDE_FN void PushContacts(const kpSolverBlock* block, kpStepContext* context) {
  WideRecord* records = ColorRecords(context, block);
  FloatW inv_h = Splat(context->inv_h);
  FloatW minBiasVel = -Splat(context->world->contactSpeed);
  const kpSoftness& cs = context->contactSoftness;
  const kpSoftness& ss = context->staticSoftness;
  FloatW one = Splat(1.0f), zero = Zero();

  for (int r = 0; r < block->count; ++r) {
    WideRecord* c = records + r;
    BodyW a = GatherBodies(context, c->indexA, true);
    BodyW b = GatherBodies(context, c->indexB, true);
    MaskW isStatic = Or(IndexIsZero(c->indexA), IndexIsZero(c->indexB));
    FloatW biasRate = Select(isStatic, Splat(ss.biasRate), Splat(cs.biasRate));
    FloatW massScale = Select(isStatic, Splat(ss.massScale), Splat(cs.massScale));
    FloatW impulseScale = Select(isStatic, Splat(ss.impulseScale), Splat(cs.impulseScale));

    FloatW mA = Load(c->invMassA), mB = Load(c->invMassB), iA = Load(c->invIA), iB = Load(c->invIB);
    FloatW nx = Load(c->normalX), ny = Load(c->normalY);
    FloatW dvx = b.vx - a.vx, dvy = b.vy - a.vy;
    FloatW vn0 = (dvy * ny) + (dvx * nx);

    FloatW rA1x = Load(c->anchorA1X), rA1y = Load(c->anchorA1Y), rB1x = Load(c->anchorB1X), rB1y = Load(c->anchorB1Y);
    FloatW rA2x = Load(c->anchorA2X), rA2y = Load(c->anchorA2Y), rB2x = Load(c->anchorB2X), rB2y = Load(c->anchorB2Y);
    FloatW rnA1 = CrossNormal(rA1x, rA1y, nx, ny), rnB1 = CrossNormal(rB1x, rB1y, nx, ny);
    FloatW rnA2 = CrossNormal(rA2x, rA2y, nx, ny), rnB2 = CrossNormal(rB2x, rB2y, nx, ny);

    FloatW s1 = CurrentSeparation(a, b, rA1x, rA1y, rB1x, rB1y, nx, ny, Load(c->baseSeparation1));
    FloatW s2 = CurrentSeparation(a, b, rA2x, rA2y, rB2x, rB2y, nx, ny, Load(c->baseSeparation2));
    MaskW apart1 = Greater(s1, zero), apart2 = Greater(s2, zero);
    FloatW mS1 = Select(apart1, one, massScale), mS2 = Select(apart2, one, massScale);
    FloatW iS1 = Select(apart1, zero, impulseScale), iS2 = Select(apart2, zero, impulseScale);
    FloatW bias1 = Select(apart1, s1 * inv_h, Max(s1 * (biasRate * massScale), minBiasVel));
    FloatW bias2 = Select(apart2, s2 * inv_h, Max(s2 * (biasRate * massScale), minBiasVel));

    FloatW nI1 = Load(c->normalImpulse1), nI2 = Load(c->normalImpulse2);
    FloatW vn1 = ((b.w * rnB1) - (a.w * rnA1)) + vn0;
    FloatW l1 = Max(-((iS1 * nI1) + (((vn1 * mS1) + bias1) * Load(c->normalMass1))), -nI1);
    FloatW K = (((iB * rnB1) * rnB2) + ((iA * rnA1) * rnA2)) + (mB + mA);
    FloatW vn2 = (K * l1) + (((b.w * rnB2) - (a.w * rnA2)) + vn0);
    FloatW l2 = Max(-((((vn2 * mS2) + bias2) * Load(c->normalMass2)) + (iS2 * nI2)), -nI2);

    Store(c->normalImpulse1, nI1 + l1);
    Store(c->normalImpulse2, nI2 + l2);
    Store(c->totalNormalImpulse1, Load(c->totalNormalImpulse1) + l1);
    Store(c->totalNormalImpulse2, Load(c->totalNormalImpulse2) + l2);

    FloatW total = l2 + l1;
    FloatW Px = nx * total, Py = ny * total;
    a.vx = a.vx - (mA * Px);
    a.vy = a.vy - (mA * Py);
    a.w = a.w - (((rnA1 * l1) + (rnA2 * l2)) * iA);
    b.vx = (Px * mB) + b.vx;
    b.vy = (Py * mB) + b.vy;
    b.w = (((l1 * rnB1) + (l2 * rnB2)) * iB) + b.w;

    ScatterBodies(context, c->indexA, a);
    ScatterBodies(context, c->indexB, b);
  }
}

// ---- Relax stage (rigid normal rows, rolling resistance, friction) -------------------------------

KP_WIDE_FN void SolveContacts(const kpSolverBlock* block, kpStepContext* context) {
  WideRecord* records = ColorRecords(context, block);
  FloatW inv_h = Splat(context->inv_h);
  FloatW zero = Zero();

  for (int r = 0; r < block->count; ++r) {
    WideRecord* c = records + r;
    BodyW a = GatherBodies(context, c->indexA, true);
    BodyW b = GatherBodies(context, c->indexB, true);
    FloatW mA = Load(c->invMassA), mB = Load(c->invMassB), iA = Load(c->invIA), iB = Load(c->invIB);
    FloatW nx = Load(c->normalX), ny = Load(c->normalY);
    FloatW dvx = b.vx - a.vx, dvy = b.vy - a.vy;
    FloatW vn0 = (dvy * ny) + (dvx * nx);
    FloatW vt0 = ((dvy * (-nx)) + (dvx * ny)) - Load(c->tangentSpeed);

    FloatW rA1x = Load(c->anchorA1X), rA1y = Load(c->anchorA1Y), rB1x = Load(c->anchorB1X), rB1y = Load(c->anchorB1Y);
    FloatW rA2x = Load(c->anchorA2X), rA2y = Load(c->anchorA2Y), rB2x = Load(c->anchorB2X), rB2y = Load(c->anchorB2Y);
    FloatW rnA1 = CrossNormal(rA1x, rA1y, nx, ny), rnB1 = CrossNormal(rB1x, rB1y, nx, ny);
    FloatW rnA2 = CrossNormal(rA2x, rA2y, nx, ny), rnB2 = CrossNormal(rB2x, rB2y, nx, ny);
    FloatW rtA1 = CrossTangent(rA1x, rA1y, nx, ny), rtB1 = CrossTangent(rB1x, rB1y, nx, ny);
    FloatW rtA2 = CrossTangent(rA2x, rA2y, nx, ny), rtB2 = CrossTangent(rB2x, rB2y, nx, ny);

    // Normal rows.
    FloatW s1 = CurrentSeparation(a, b, rA1x, rA1y, rB1x, rB1y, nx, ny, Load(c->baseSeparation1));
    FloatW s2 = CurrentSeparation(a, b, rA2x, rA2y, rB2x, rB2y, nx, ny, Load(c->baseSeparation2));
    FloatW nI1 = Load(c->normalImpulse1), nI2 = Load(c->normalImpulse2);
    FloatW vn1 = ((b.w * rnB1) - (a.w * rnA1)) + vn0;
    FloatW l1 = Max(-((vn1 + Max(zero, s1 * inv_h)) * Load(c->normalMass1)), -nI1);
    FloatW K = (((iB * rnB1) * rnB2) + ((iA * rnA1) * rnA2)) + (mB + mA);
    FloatW vn2 = (K * l1) + (((b.w * rnB2) - (a.w * rnA2)) + vn0);
    FloatW l2 = Max(-((vn2 + Max(zero, s2 * inv_h)) * Load(c->normalMass2)), -nI2);
    FloatW N1 = nI1 + l1, N2 = nI2 + l2;

    // Rolling row.
    FloatW limit = Load(c->rollingResistance) * (N2 + N1);
    FloatW k = iA + iB;
    FloatW spin = (a.w - b.w) - ((((iB * rnB2) + (iA * rnA2)) * l2) + (((rnB1 * iB) + (iA * rnA1)) * l1));
    FloatW oldRolling = Load(c->rollingImpulse);
    FloatW x = Select(Greater(k, zero), spin / k, zero) + oldRolling;
    FloatW newRolling = Max(-limit, Min(x, limit));
    FloatW dr = newRolling - oldRolling;

    // Friction rows: the increment is clamped, not the sum.
    FloatW friction = Load(c->friction);
    FloatW tI1 = Load(c->tangentImpulse1), tI2 = Load(c->tangentImpulse2);
    FloatW F1 = N1 * friction;
    FloatW X1 = (((((b.w * rtB1) - (a.w * rtA1)) + vt0) + (((rtA1 * (iA * rnA1)) + (rtB1 * (rnB1 * iB))) * l1)) +
                 ((((iA * rnA2) * rtA1) + (rtB1 * (iB * rnB2))) * l2)) +
                (((iB * rtB1) + (iA * rtA1)) * dr);
    FloatW m1 = Max((-F1) - tI1, Min(-(X1 * Load(c->tangentMass1)), F1 - tI1));

    FloatW F2 = friction * N2;
    FloatW Kt = (((iA * rtA1) * rtA2) + ((iB * rtB1) * rtB2)) + (mB + mA);
    FloatW C21 = ((iA * rnA1) * rtA2) + ((rnB1 * iB) * rtB2);
    FloatW C22 = ((iA * rnA2) * rtA2) + ((iB * rnB2) * rtB2);
    FloatW X2 = (Kt * m1) + ((((((b.w * rtB2) - (a.w * rtA2)) + vt0) + (C21 * l1)) + (C22 * l2)) +
                             (((iB * rtB2) + (iA * rtA2)) * dr));
    FloatW m2 = Max((-F2) - tI2, Min(-(X2 * Load(c->tangentMass2)), F2 - tI2));

    // Apply once.
    FloatW Pn = l1 + l2, Pt = m2 + m1;
    FloatW Px = (nx * Pn) + (Pt * ny), Py = (Pn * ny) + ((-nx) * Pt);
    a.vx = a.vx - (mA * Px);
    a.vy = a.vy - (mA * Py);
    a.w = a.w - ((((rtA1 * m1) + (rtA2 * m2)) + (((rnA1 * l1) + (rnA2 * l2)) + dr)) * iA);
    b.vx = (Px * mB) + b.vx;
    b.vy = (Py * mB) + b.vy;
    b.w = ((((rtB1 * m1) + (rtB2 * m2)) + (((rnB1 * l1) + (rnB2 * l2)) + dr)) * iB) + b.w;

    Store(c->normalImpulse1, N1);
    Store(c->normalImpulse2, N2);
    Store(c->totalNormalImpulse1, Load(c->totalNormalImpulse1) + l1);
    Store(c->totalNormalImpulse2, Load(c->totalNormalImpulse2) + l2);
    Store(c->tangentImpulse1, tI1 + m1);
    Store(c->tangentImpulse2, tI2 + m2);
    Store(c->rollingImpulse, newRolling);

    ScatterBodies(context, c->indexA, a);
    ScatterBodies(context, c->indexB, b);
  }
}

// ---- Restitution ------------------------------------------------------------------------------

// One point of the restitution pass in the lanes of `active`; other lanes keep
// their impulses and velocities exactly.
KP_WIDE_FN inline void RestitutionPoint(BodyW& a, BodyW& b, MaskW active, FloatW mA, FloatW mB, FloatW iA, FloatW iB,
                                        FloatW nx, FloatW ny, FloatW e, FloatW threshold, FloatW inv_h, FloatW rAx,
                                        FloatW rAy, FloatW rBx, FloatW rBy, FloatW baseSeparation, FloatW m,
                                        FloatW relativeVelocity, float* normalImpulse, float* totalNormalImpulse,
                                        float* restitutionImpulse) {
  FloatW zero = Zero();
  FloatW nI = Load(normalImpulse), total = Load(totalNormalImpulse), rest = Load(restitutionImpulse);
  FloatW vn =
      (((b.vx - (b.w * rBy)) - (a.vx - (a.w * rAy))) * nx) + ((((rBx * b.w) + b.vy) - ((rAx * a.w) + a.vy)) * ny);
  MaskW bounce = And(And(Greater(e, zero), Less(relativeVelocity, -threshold)), Greater(total - rest, zero));
  FloatW s = CurrentSeparation(a, b, rAx, rAy, rBx, rBy, nx, ny, baseSeparation);
  FloatW target = Select(bounce, relativeVelocity * e, Max(zero, s * inv_h));
  FloatW delta = Max(nI - ((target + vn) * m), zero) - nI;
  FloatW stop = Min(Max(-(m * vn), zero), Max(delta, zero));
  FloatW bounceLambda = Min(delta, Max((((total - rest) + stop) * e) - rest, zero) + stop);
  FloatW l = Select(bounce, bounceLambda, delta);

  Store(normalImpulse, Select(active, nI + l, nI));
  Store(totalNormalImpulse, Select(active, total + l, total));
  Store(restitutionImpulse, Select(active, rest + (l - stop), rest));

  FloatW Px = l * nx, Py = l * ny;
  b.vx = Select(active, b.vx + (mB * Px), b.vx);
  b.vy = Select(active, b.vy + (mB * Py), b.vy);
  b.w = Select(active, b.w + (((rBx * Py) - (rBy * Px)) * iB), b.w);
  a.vx = Select(active, a.vx - (mA * Px), a.vx);
  a.vy = Select(active, a.vy - (mA * Py), a.vy);
  a.w = Select(active, a.w - (((rAx * Py) - (rAy * Px)) * iA), a.w);
}

KP_WIDE_FN void ApplyRestitution(const kpSolverBlock* block, kpStepContext* context) {
  WideRecord* records = ColorRecords(context, block);
  bool propagate = context->world->enableRestitutionPropagation;
  FloatW threshold = Splat(context->restitutionThreshold);
  FloatW inv_h = Splat(context->inv_h);
  FloatW zero = Zero();

  for (int r = 0; r < block->count; ++r) {
    WideRecord* c = records + r;
    FloatW e = Load(c->restitution);
    // Without propagation a lane without restitution is left untouched, so a
    // contact's result does not depend on which contacts share its record.
    MaskW active = propagate ? Equal(zero, zero) : Not(Equal(e, zero));
    if (!Any(active)) continue;

    BodyW a = GatherBodies(context, c->indexA, true);
    BodyW b = GatherBodies(context, c->indexB, true);
    FloatW mA = Load(c->invMassA), mB = Load(c->invMassB), iA = Load(c->invIA), iB = Load(c->invIB);
    FloatW nx = Load(c->normalX), ny = Load(c->normalY);
    MaskW hasRestitution = Greater(e, zero);
    FloatW m1 = propagate ? Load(c->normalMass1) : Select(hasRestitution, Load(c->normalMass1), zero);
    FloatW m2 = propagate ? Load(c->normalMass2) : Select(hasRestitution, Load(c->normalMass2), zero);

    RestitutionPoint(a, b, active, mA, mB, iA, iB, nx, ny, e, threshold, inv_h, Load(c->anchorA1X), Load(c->anchorA1Y),
                     Load(c->anchorB1X), Load(c->anchorB1Y), Load(c->baseSeparation1), m1, Load(c->relativeVelocity1),
                     c->normalImpulse1, c->totalNormalImpulse1, c->restitutionImpulse1);
    RestitutionPoint(a, b, active, mA, mB, iA, iB, nx, ny, e, threshold, inv_h, Load(c->anchorA2X), Load(c->anchorA2Y),
                     Load(c->anchorB2X), Load(c->anchorB2Y), Load(c->baseSeparation2), m2, Load(c->relativeVelocity2),
                     c->normalImpulse2, c->totalNormalImpulse2, c->restitutionImpulse2);

    ScatterBodies(context, c->indexA, a);
    ScatterBodies(context, c->indexB, b);
  }
}

// ---- Store (per lane) ----------------------------------------------------------------------------

KP_WIDE_FN void StoreImpulses(const kpSolverBlock* block, kpStepContext* context, int workerIndex) {
  kpWorld* world = context->world;
  const WideRecord* records = static_cast<const WideRecord*>(context->wideConstraints);
  kpTaskContext* worker = world->taskContexts.data + workerIndex;
  float threshold = world->hitEventThreshold;
  const kpColorContactRange* range = FindRange(context, block->startIndex);

  for (int r = block->startIndex; r < block->startIndex + block->count; ++r) {
    while (range[1].firstWide <= r) ++range;
    const WideRecord* c = records + r;
    int firstContact = (r - range->firstWide) * kLanes;
    for (int j = 0; j < kLanes; ++j) {
      int contactIndex = firstContact + j;
      if (contactIndex >= range->contactCount) break;
      kpContactSim* sim = range->sims + contactIndex;
      kpManifold& m = sim->manifold;
      m.rollingImpulse = c->rollingImpulse[j];
      m.points[0].normalImpulse = c->normalImpulse1[j];
      m.points[0].tangentImpulse = c->tangentImpulse1[j];
      m.points[0].totalNormalImpulse = c->totalNormalImpulse1[j];
      m.points[1].normalImpulse = c->normalImpulse2[j];
      m.points[1].tangentImpulse = c->tangentImpulse2[j];
      m.points[1].totalNormalImpulse = c->totalNormalImpulse2[j];

      if ((sim->simFlags & kp_simEnableHitEvent) == 0) continue;
      for (int k = 0; k < m.pointCount; ++k) {
        if (m.points[k].normalVelocity < -threshold && m.points[k].totalNormalImpulse > 0.0f) {
          kpSetBit(&worker->hitEventBitSet, uint32_t(sim->contactId));
          worker->hasHitEvents = true;
          break;
        }
      }
    }
  }
}

// NOLINTEND(misc-definitions-in-headers)
