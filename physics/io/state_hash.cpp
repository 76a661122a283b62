// The world state hashes: 64-bit FNV-1a steps over 32-bit words (each word
// zero-extended) and, for the two-float impulses of three joint kinds, over
// single bytes. Raw bit patterns are fed, so the sign of a zero counts.
#include <cstdint>
#include <cstring>

#include "physics/io/snapshot.h"
#include "physics/io/snapshot_layout.h"
#include "physics/world/world.h"

namespace {

// Each step XORs its input into the running value and then multiplies by the prime, so the order
// of calls is part of the result. Word and Byte differ only in input width: one Word over four
// bytes gives a different value than four Byte calls over the same bytes.
class StateHash {
 public:
  void Word(uint32_t w) { m_hash = (m_hash ^ uint64_t(w)) * kpStateHashPrime; }
  void Int(int32_t v) { Word(uint32_t(v)); }
  void Float(float v) {
    uint32_t bits;
    // memcpy copies the float's exact bit pattern into an integer without breaking aliasing rules,
    // so any two floats with different bits hash differently.
    memcpy(&bits, &v, 4);
    Word(bits);
  }
  void Byte(uint8_t b) { m_hash = (m_hash ^ uint64_t(b)) * kpStateHashPrime; }

  // Words and bytes of a joint solver record by offset.
  void WordsAt(const kpJointSim* sim, int offset, int count) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sim);
    for (int i = 0; i < count; ++i) {
      uint32_t w;
      // The i-th word starts at offset + 4 i bytes, so count 4 at offset 16 reads bytes 16 to 31.
      // memcpy allows the words to be unaligned, and the caller must keep the whole range inside
      // the record.
      memcpy(&w, bytes + offset + sizeof w * size_t(i), sizeof w);
      Word(w);
    }
  }
  void BytesAt(const kpJointSim* sim, int offset, int count) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sim);
    for (int i = 0; i < count; ++i) Byte(bytes[offset + i]);
  }

  uint64_t Value() const { return m_hash; }

 private:
  // A hash with no calls made returns the basis itself.
  uint64_t m_hash = kpStateHashBasis;
};

// Transform, and velocities when awake, of every live body in id order.
void HashBodyMotion(StateHash& h, const kpWorld* world, bool withPlacement) {
  for (int i = 0; i < world->bodies.count; ++i) {
    const kpBody& body = world->bodies.data[i];
    // A slot whose stored id differs from its index is not a live body and adds nothing.
    if (body.id != i) continue;
    const kpSolverSet& set = world->solverSets.data[body.setIndex];
    const kpBodySim& sim = set.bodySims.data[body.localIndex];
    h.Float(sim.transform.p.x);
    h.Float(sim.transform.p.y);
    h.Float(sim.transform.q.c);
    h.Float(sim.transform.q.s);
    // Only the awake set keeps velocity states, so an awake body adds seven words and any other
    // body adds four, plus two more when withPlacement is set.
    if (body.setIndex == kp_awakeSet) {
      const kpBodyState& state = set.bodyStates.data[body.localIndex];
      h.Float(state.linearVelocity.x);
      h.Float(state.linearVelocity.y);
      h.Float(state.angularVelocity);
    }
    if (withPlacement) {
      h.Int(body.setIndex);
      h.Int(body.localIndex);
    }
  }
}

void HashContacts(StateHash& h, const kpWorld* world) {
  for (int i = 0; i < world->contacts.count; ++i) {
    const kpContact& contact = world->contacts.data[i];
    // Contacts are visited in id order, and each live one adds its three placement ints, its point
    // count and three impulses for each of at most two points.
    if (contact.contactId != i) continue;
    h.Int(contact.setIndex);
    h.Int(contact.colorIndex);
    h.Int(contact.localIndex);
    const kpContactSim* sim;
    // An awake contact that has a colour is stored in that graph colour's array. Every other
    // contact, including an awake one with a null colour, is read from its solver set's array.
    if (contact.setIndex == kp_awakeSet && contact.colorIndex != KP_NULL_INDEX) {
      sim = world->constraintGraph.colors[contact.colorIndex].contactSims.data + contact.localIndex;
    } else {
      sim = world->solverSets.data[contact.setIndex].contactSims.data + contact.localIndex;
    }
    int pointCount = sim->manifold.pointCount;
    h.Int(pointCount);
    for (int p = 0; p < 2 && p < pointCount; ++p) {
      const kpManifoldPoint& point = sim->manifold.points[p];
      h.Float(point.normalImpulse);
      h.Float(point.tangentImpulse);
      h.Float(point.totalNormalImpulse);
    }
  }
}

// Each kind feeds a fixed number of fields from its own offset. For prismatic, revolute and weld
// joints, the first 8 bytes go one byte per step and the words after them follow. A revolute joint
// thus takes 8 byte steps and then 4 word steps.
void HashJointImpulses(StateHash& h, const kpJointSim* sim) {
  namespace o = kpJointSimOffsets;
  switch (sim->type) {
    case kp_distanceJoint:
      h.WordsAt(sim, o::distanceImpulse, 4);
      break;
    case kp_motorJoint:
      h.WordsAt(sim, o::motorImpulses, 6);
      break;
    case kp_moverJoint:
      h.WordsAt(sim, o::moverImpulse, 2);
      break;
    case kp_pogoJoint:
      h.WordsAt(sim, o::pogoImpulse, 1);
      h.WordsAt(sim, o::pogoVelocity, 1);
      break;
    case kp_prismaticJoint:
      h.BytesAt(sim, o::prismaticImpulse, 8);
      h.WordsAt(sim, o::prismaticImpulse + 8, 4);
      break;
    case kp_revoluteJoint:
      h.BytesAt(sim, o::revoluteImpulse, 8);
      h.WordsAt(sim, o::revoluteImpulse + 8, 4);
      break;
    case kp_weldJoint:
      h.BytesAt(sim, o::weldImpulse, 8);
      h.WordsAt(sim, o::weldImpulse + 8, 1);
      break;
    case kp_wheelJoint:
      h.WordsAt(sim, o::wheelImpulses, 5);
      break;
    default:  // the filter joint and unknown kinds carry no impulse
      break;
  }
}

void HashJoints(StateHash& h, const kpWorld* world) {
  for (int i = 0; i < world->joints.count; ++i) {
    const kpJoint& joint = world->joints.data[i];
    if (joint.jointId != i) continue;
    h.Int(joint.setIndex);
    h.Int(joint.colorIndex);
    h.Int(joint.localIndex);
    const kpJointSim* sim;
    // Unlike contacts, an awake joint is always looked up in a graph colour, so its colorIndex
    // must be valid here.
    if (joint.setIndex == kp_awakeSet) {
      sim = world->constraintGraph.colors[joint.colorIndex].jointSims.data + joint.localIndex;
    } else {
      sim = world->solverSets.data[joint.setIndex].jointSims.data + joint.localIndex;
    }
    HashJointImpulses(h, sim);
  }
}

}  // namespace

// Hashes body motion alone, without placement, contacts, joints or id pools.
uint64_t kpHashWorldState(const kpWorld* world) {
  StateHash h;
  HashBodyMotion(h, world, false);
  return h.Value();
}

// The fuller hash also covers where bodies are stored, contact and joint placement and impulses,
// the seven id pools and the number of solver sets.
uint64_t kpWorld_GetStateHash(kpWorldId worldId) {
  const kpWorld* world = kpGetWorldFromId(worldId);
  StateHash h;
  HashBodyMotion(h, world, true);
  HashContacts(h, world);
  HashJoints(h, world);
  for (const kpIdPool* pool : {&world->bodyIdPool, &world->shapeIdPool, &world->chainIdPool, &world->contactIdPool,
                               &world->jointIdPool, &world->islandIdPool, &world->solverSetIdPool}) {
    h.Int(pool->nextIndex);
    // The subtraction is done unsigned so it wraps instead of overflowing as a signed value:
    // nextIndex 10 with freeCount 3 feeds 7.
    h.Word(uint32_t(pool->nextIndex) - uint32_t(pool->freeCount));
  }
  h.Int(world->solverSets.count);
  return h.Value();
}
