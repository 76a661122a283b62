// What rests on a mechanism's body, read from its touching contacts: plates
// and trapdoors weigh it, bouncers push it.
#include "game/mechanism/mechanism.h"

namespace {

// The contacts looked at per body.
constexpr int kContactCapacity = 32;
// A manifold point closer than this counts as resting.
constexpr float kRestingSeparation = 0.02f;
// The contact normal must lie within 60 degrees of the side asked about.
constexpr float kMinAlignment = 0.5f;

}  // namespace

int kestu_mech_touching(kpBodyId body, kpVec2 direction, kpBodyId* list, int capacity) {
  kpContactData contacts[kContactCapacity];
  int contactCount = kpBody_GetContactData(body, contacts, kContactCapacity);
  kpBodyId found[kContactCapacity];
  int foundCount = 0;
  for (int i = 0; i < contactCount; ++i) {
    const kpContactData& contact = contacts[i];
    kpBodyId a = kpShape_GetBody(contact.shapeIdA);
    kpBodyId b = kpShape_GetBody(contact.shapeIdB);
    bool thisIsA = a.index1 == body.index1;
    kpBodyId other = thisIsA ? b : a;
    if (kpBody_GetType(other) != kpDynamicBody) continue;
    bool close = false;
    for (int p = 0; p < contact.manifold.pointCount; ++p) {
      if (contact.manifold.points[p].separation < kRestingSeparation) close = true;
    }
    if (!close) continue;
    // The manifold normal points from A to B; turn it away from this body.
    kpVec2 normal = thisIsA ? contact.manifold.normal : kpNeg(contact.manifold.normal);
    if (kpDot(normal, direction) < kMinAlignment) continue;
    // Insert sorted by body index, once per body: the order decides the sum
    // of a load and the order of pushes.
    int at = 0;
    while (at < foundCount && found[at].index1 < other.index1) ++at;
    if (at < foundCount && found[at].index1 == other.index1) continue;
    for (int k = foundCount; k > at; --k) found[k] = found[k - 1];
    found[at] = other;
    ++foundCount;
  }
  int written = foundCount < capacity ? foundCount : (capacity > 0 ? capacity : 0);
  for (int i = 0; i < written; ++i) list[i] = found[i];
  return written;
}

float kestu_mech_load(kpBodyId body) {
  kpBodyId resting[kContactCapacity];
  int count = kestu_mech_touching(body, {0.0f, 1.0f}, resting, kContactCapacity);
  float load = 0.0f;
  for (int i = 0; i < count; ++i) load += kpBody_GetMass(resting[i]);
  return load;
}
