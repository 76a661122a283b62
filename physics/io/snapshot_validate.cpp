// The consistency check of a read image. Images come from the network, and
// the engine trusts every index it stores: a set index, a local index, a list
// key, a tree link or a pair-set slot that does not agree with the rest of the
// image would later read or write outside an array, loop for ever or free a
// record twice. So an image is accepted only when it describes a world the
// engine itself could have built: every record and every solver record is
// named from both sides, every list is a simple path of the right length, the
// trees are trees, and the flags the engine branches on agree with where the
// records lie. A correct writer never fails a check.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "physics/core/core.h"
#include "physics/io/snapshot.h"
#include "physics/io/snapshot_layout.h"
#include "physics/world/world.h"

namespace {

// Zeroed scratch from the engine's allocator, freed on scope exit.
template <typename T>
class Scratch {
 public:
  explicit Scratch(int64_t count)
      : m_count(count > 0 ? count : 0), m_data(static_cast<T*>(kpAllocZero(uint64_t(m_count) * sizeof(T)))) {}
  ~Scratch() { kpFree(m_data, uint64_t(m_count) * sizeof(T)); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T& operator[](int64_t i) { return m_data[i]; }
  T* Data() { return m_data; }

 private:
  int64_t m_count;
  T* m_data;
};

bool InRange(int64_t index, int64_t count) { return index >= 0 && index < count; }

bool IsFiniteNonNegative(float v) { return kpIsValidFloat(v) && v >= 0.0f; }

uint8_t ByteAt(const void* record, int offset) { return static_cast<const uint8_t*>(record)[offset]; }

// Bytes that the engine reads as bool must hold 0 or 1.
bool FlagBytesValid(const void* record, int offset, int count) {
  for (int i = 0; i < count; ++i) {
    if (ByteAt(record, offset + i) > 1) return false;
  }
  return true;
}

// Points of the distance proxy a shape's simplex cache indexes.
int ProxyPointCount(const kpShape& shape) {
  switch (shape.type) {
    case kpCircleShape:
      return 1;
    case kpPolygonShape:
      return shape.geometry.polygon.count;
    default:
      return 2;
  }
}

class Checker {
 public:
  explicit Checker(const kpWorld* w) : m_w(w) {}

  bool Run() {
    return Settings() && Pools() && Sets() && Shapes() && Bodies() && Chains() && Sensors() && Contacts() && Joints() &&
           Islands() && SplitIsland() && Trees() && PairSet() && Colors();
  }

 private:
  // ---- Liveness ------------------------------------------------------------------------

  bool LiveBody(int id) const { return InRange(id, m_w->bodies.count) && m_w->bodies.data[id].id == id; }
  bool LiveShape(int id) const { return InRange(id, m_w->shapes.count) && m_w->shapes.data[id].id == id; }
  bool LiveChain(int id) const { return InRange(id, m_w->chainShapes.count) && m_w->chainShapes.data[id].id == id; }
  bool LiveContact(int id) const { return InRange(id, m_w->contacts.count) && m_w->contacts.data[id].contactId == id; }
  bool LiveJoint(int id) const { return InRange(id, m_w->joints.count) && m_w->joints.data[id].jointId == id; }
  bool LiveIsland(int id) const { return InRange(id, m_w->islands.count) && m_w->islands.data[id].islandId == id; }
  bool LiveSet(int id) const { return InRange(id, m_w->solverSets.count) && m_w->solverSets.data[id].setIndex == id; }

  const kpBody& Body(int id) const { return m_w->bodies.data[id]; }
  const kpSolverSet& Set(int id) const { return m_w->solverSets.data[id]; }

  // ---- World settings --------------------------------------------------------------------

  bool Settings() const {
    const kpWorld* w = m_w;
    const kpCapacity& c = w->maxCapacity;
    return kpIsValidVec2(w->gravity) && IsFiniteNonNegative(w->hitEventThreshold) &&
           IsFiniteNonNegative(w->restitutionThreshold) && w->restitutionIterations >= 0 &&
           w->restitutionIterations <= 63 && kpIsValidFloat(w->maxLinearSpeed) && w->maxLinearSpeed > 0.0f &&
           IsFiniteNonNegative(w->contactSpeed) && IsFiniteNonNegative(w->contactHertz) &&
           IsFiniteNonNegative(w->contactDampingRatio) && IsFiniteNonNegative(w->contactRecycleDistance) &&
           (w->endEventArrayIndex == 0 || w->endEventArrayIndex == 1) && c.staticShapeCount >= 0 &&
           c.dynamicShapeCount >= 0 && c.staticBodyCount >= 0 && c.dynamicBodyCount >= 0 && c.contactCount >= 0 &&
           c.arenaBytes >= 0 && w->fatBoxes.count == w->shapes.count;
  }

  // ---- Id pools ---------------------------------------------------------------------------

  // Every record array is exactly as long as its pool's next index; the free
  // ids are distinct, below it and name free slots; every other slot is live.
  template <typename IsLive, typename IsFree>
  bool Pool(const kpIdPool& pool, int count, IsLive isLive, IsFree isFree) const {
    if (pool.nextIndex != count || pool.freeCount > pool.nextIndex) return false;
    Scratch<uint8_t> freed(count);
    for (int i = 0; i < pool.freeCount; ++i) {
      int id = pool.freeIds[i];
      if (!InRange(id, count) || freed[id] != 0 || !isFree(id)) return false;
      freed[id] = 1;
    }
    for (int id = 0; id < count; ++id) {
      if (freed[id] == 0 && !isLive(id)) return false;
    }
    return true;
  }

  bool Pools() const {
    const kpWorld* w = m_w;
    bool ok = Pool(
                  w->bodyIdPool, w->bodies.count, [&](int i) { return LiveBody(i); },
                  [&](int i) { return w->bodies.data[i].id == KP_NULL_INDEX; }) &&
              Pool(
                  w->shapeIdPool, w->shapes.count, [&](int i) { return LiveShape(i); },
                  [&](int i) { return w->shapes.data[i].id == KP_NULL_INDEX; }) &&
              Pool(
                  w->chainIdPool, w->chainShapes.count, [&](int i) { return LiveChain(i); },
                  [&](int i) { return w->chainShapes.data[i].id == KP_NULL_INDEX; }) &&
              Pool(
                  w->contactIdPool, w->contacts.count, [&](int i) { return LiveContact(i); },
                  [&](int i) { return w->contacts.data[i].contactId == KP_NULL_INDEX; }) &&
              Pool(
                  w->jointIdPool, w->joints.count, [&](int i) { return LiveJoint(i); },
                  [&](int i) { return w->joints.data[i].jointId == KP_NULL_INDEX; }) &&
              Pool(
                  w->islandIdPool, w->islands.count, [&](int i) { return LiveIsland(i); },
                  [&](int i) { return w->islands.data[i].islandId == KP_NULL_INDEX; }) &&
              Pool(
                  w->solverSetIdPool, w->solverSets.count, [&](int i) { return LiveSet(i); },
                  [&](int i) { return w->solverSets.data[i].setIndex == KP_NULL_INDEX; });
    // The static, disabled and awake sets always exist.
    return ok && LiveSet(kp_staticSet) && LiveSet(kp_disabledSet) && LiveSet(kp_awakeSet);
  }

  // ---- Solver sets --------------------------------------------------------------------------

  // Each solver record names a live owner that names it back.
  bool Sets() const {
    for (int s = 0; s < m_w->solverSets.count; ++s) {
      const kpSolverSet& set = Set(s);
      if (set.setIndex == KP_NULL_INDEX) {
        if (set.bodySims.count != 0 || set.bodyStates.count != 0 || set.jointSims.count != 0 ||
            set.contactSims.count != 0 || set.islandSims.count != 0) {
          return false;
        }
        continue;
      }
      int stateCount = s == kp_awakeSet ? set.bodySims.count : 0;
      if (set.bodyStates.count != stateCount) return false;
      for (int i = 0; i < set.bodySims.count; ++i) {
        int id = set.bodySims.data[i].bodyId;
        if (!LiveBody(id) || Body(id).setIndex != s || Body(id).localIndex != i) return false;
      }
      for (int i = 0; i < set.contactSims.count; ++i) {
        int id = set.contactSims.data[i].contactId;
        if (!LiveContact(id)) return false;
        const kpContact& contact = m_w->contacts.data[id];
        if (contact.setIndex != s || contact.colorIndex != KP_NULL_INDEX || contact.localIndex != i) return false;
      }
      for (int i = 0; i < set.jointSims.count; ++i) {
        int id = set.jointSims.data[i].jointId;
        if (!LiveJoint(id)) return false;
        const kpJoint& joint = m_w->joints.data[id];
        if (joint.setIndex != s || joint.colorIndex != KP_NULL_INDEX || joint.localIndex != i) return false;
      }
      for (int i = 0; i < set.islandSims.count; ++i) {
        int id = set.islandSims.data[i];
        if (!LiveIsland(id)) return false;
        const kpIsland& island = m_w->islands.data[id];
        if (island.setIndex != s || island.localIndex != i) return false;
      }
    }
    return true;
  }

  // ---- Shapes --------------------------------------------------------------------------------

  bool Shapes() const {
    for (int id = 0; id < m_w->shapes.count; ++id) {
      const kpShape& shape = m_w->shapes.data[id];
      if (!FlagBytesValid(&shape, kpShapeFlagsOffset, kpShapeFlagCount)) return false;
      if (shape.id != id) continue;
      if (!InRange(shape.type, kpShapeTypeCount)) return false;
      if (shape.type == kpPolygonShape &&
          (shape.geometry.polygon.count < 1 || shape.geometry.polygon.count > KP_MAX_POLYGON_VERTICES)) {
        return false;
      }
      if (shape.type == kpChainSegmentShape) {
        int chainId = shape.geometry.chainSegment.chainId;
        if (chainId != KP_NULL_INDEX && !LiveChain(chainId)) return false;
      }
      if (shape.sensorIndex != KP_NULL_INDEX &&
          (!InRange(shape.sensorIndex, m_w->sensors.count) || m_w->sensors.data[shape.sensorIndex].shapeId != id)) {
        return false;
      }
      // The owning body is checked by the body's list walk; here only its
      // proxy: present exactly while the body is enabled, in the tree of the
      // body's type, naming this shape.
      if (!LiveBody(shape.bodyId)) return false;
      const kpBody& body = Body(shape.bodyId);
      bool enabled = body.setIndex != kp_disabledSet;
      if ((shape.proxyKey != KP_NULL_INDEX) != enabled) return false;
      if (shape.proxyKey == KP_NULL_INDEX) continue;
      if (shape.proxyKey < 0 || kpProxyType(shape.proxyKey) > kpDynamicBody ||
          kpProxyType(shape.proxyKey) != body.type) {
        return false;
      }
      const kpDynamicTree& tree = m_w->broadPhase.trees[kpProxyType(shape.proxyKey)];
      int proxyId = kpProxyId(shape.proxyKey);
      if (!InRange(proxyId, tree.proxyCapacity)) return false;
      const kpTreeProxy& proxy = tree.proxies[proxyId];
      if (proxy.node == KP_NULL_INDEX || proxy.userData != uint64_t(int64_t(id))) return false;
    }
    return true;
  }

  // ---- Bodies and their lists -------------------------------------------------------------------

  bool Bodies() {
    int64_t shapesListed = 0;
    int64_t contactEdgesListed = 0;
    int64_t jointEdgesListed = 0;
    Scratch<uint8_t> chainSeen(m_w->chainShapes.count);
    int64_t chainsListed = 0;
    int liveChains = 0;
    for (int i = 0; i < m_w->chainShapes.count; ++i) liveChains += LiveChain(i) ? 1 : 0;

    for (int id = 0; id < m_w->bodies.count; ++id) {
      const kpBody& body = Body(id);
      if (body.id != id) continue;
      if (!InRange(body.type, 3)) return false;
      if (!LiveSet(body.setIndex) || !InRange(body.localIndex, Set(body.setIndex).bodySims.count) ||
          Set(body.setIndex).bodySims.data[body.localIndex].bodyId != id) {
        return false;
      }
      // Static bodies rest in the static or disabled set, moving bodies never
      // in the static set: the graph reads a moving body's sim from the awake set.
      bool isStatic = body.type == kpStaticBody;
      if (isStatic ? body.setIndex > kp_disabledSet : body.setIndex == kp_staticSet) return false;
      if (body.name[sizeof(body.name) - 1] != '\0') return false;
      // Move events are not carried, so the index of the last one may be stale,
      // but it is an index or none.
      if (body.bodyMoveIndex < KP_NULL_INDEX) return false;
      if (!BodyIsland(id, body)) return false;

      if (body.shapeCount < 0 || body.contactCount < 0 || body.jointCount < 0) return false;
      // Shapes: a doubly linked simple path of shapeCount shapes of this body.
      int prev = KP_NULL_INDEX;
      int shapeId = body.headShapeId;
      for (int k = 0; k < body.shapeCount; ++k) {
        if (!LiveShape(shapeId)) return false;
        const kpShape& shape = m_w->shapes.data[shapeId];
        if (shape.bodyId != id || shape.prevShapeId != prev) return false;
        prev = shapeId;
        shapeId = shape.nextShapeId;
      }
      if (shapeId != KP_NULL_INDEX) return false;
      shapesListed += body.shapeCount;

      if (!KeyList(id, body.headContactKey, body.contactCount, true)) return false;
      contactEdgesListed += body.contactCount;
      if (!KeyList(id, body.headJointKey, body.jointCount, false)) return false;
      jointEdgesListed += body.jointCount;

      // Chains: a singly linked list; the seen marks stop a cycle.
      for (int chainId = body.headChainId; chainId != KP_NULL_INDEX;) {
        if (!LiveChain(chainId) || chainSeen[chainId] != 0) return false;
        const kpChainShape& chain = m_w->chainShapes.data[chainId];
        if (chain.bodyId != id) return false;
        chainSeen[chainId] = 1;
        chainsListed += 1;
        chainId = chain.nextChainId;
      }
    }

    // Lists are disjoint (each member names its body), so these sums show
    // that every shape, contact edge, joint edge and chain is listed once.
    return shapesListed == LiveCount(m_w->shapeIdPool) && contactEdgesListed == 2 * LiveCount(m_w->contactIdPool) &&
           jointEdgesListed == 2 * LiveCount(m_w->jointIdPool) && chainsListed == liveChains;
  }

  static int64_t LiveCount(const kpIdPool& pool) { return int64_t(pool.nextIndex) - pool.freeCount; }

  // Bodies in the awake and sleeping sets belong to an island of their own set;
  // static and disabled bodies to none.
  bool BodyIsland(int id, const kpBody& body) const {
    if (body.setIndex < kp_awakeSet) return body.islandId == KP_NULL_INDEX && body.islandIndex == KP_NULL_INDEX;
    if (!LiveIsland(body.islandId)) return false;
    const kpIsland& island = m_w->islands.data[body.islandId];
    return island.setIndex == body.setIndex && InRange(body.islandIndex, island.bodyIds.count) &&
           island.bodyIds.data[body.islandIndex] == id;
  }

  // A list of contact or joint keys (id * 2 + edge): every key names a live
  // record whose edge names this body and links back to the previous key.
  // Back links make any repeat impossible, so the walk is a simple path.
  bool KeyList(int bodyId, int head, int count, bool contacts) const {
    int prev = KP_NULL_INDEX;
    int key = head;
    for (int k = 0; k < count; ++k) {
      if (key < 0) return false;
      int recordId = key >> 1;
      int edge = key & 1;
      int edgeBody;
      int prevKey;
      int nextKey;
      if (contacts) {
        if (!LiveContact(recordId)) return false;
        const kpContactEdge& e = m_w->contacts.data[recordId].edges[edge];
        edgeBody = e.bodyId;
        prevKey = e.prevKey;
        nextKey = e.nextKey;
      } else {
        if (!LiveJoint(recordId)) return false;
        const kpJointEdge& e = m_w->joints.data[recordId].edges[edge];
        edgeBody = e.bodyId;
        prevKey = e.prevKey;
        nextKey = e.nextKey;
      }
      if (edgeBody != bodyId || prevKey != prev) return false;
      prev = key;
      key = nextKey;
    }
    return key == KP_NULL_INDEX;
  }

  // ---- Chains and sensors -------------------------------------------------------------------

  // A live chain lists distinct segment shapes of its body that name it; every
  // segment shape that names a chain is listed by it.
  bool Chains() const {
    Scratch<uint8_t> listed(m_w->shapes.count);
    for (int id = 0; id < m_w->chainShapes.count; ++id) {
      const kpChainShape& chain = m_w->chainShapes.data[id];
      if (chain.id != id) continue;
      if (chain.count < 0) return false;
      for (int k = 0; k < chain.count; ++k) {
        int shapeId = chain.shapeIndices[k];
        if (!LiveShape(shapeId) || listed[shapeId] != 0) return false;
        const kpShape& shape = m_w->shapes.data[shapeId];
        if (shape.type != kpChainSegmentShape || shape.geometry.chainSegment.chainId != id ||
            shape.bodyId != chain.bodyId) {
          return false;
        }
        listed[shapeId] = 1;
      }
    }
    for (int id = 0; id < m_w->shapes.count; ++id) {
      const kpShape& shape = m_w->shapes.data[id];
      if (shape.id == id && shape.type == kpChainSegmentShape && shape.geometry.chainSegment.chainId != KP_NULL_INDEX &&
          listed[id] == 0) {
        return false;
      }
    }
    return true;
  }

  bool Sensors() const {
    for (int i = 0; i < m_w->sensors.count; ++i) {
      const kpSensor& sensor = m_w->sensors.data[i];
      if (!LiveShape(sensor.shapeId) || m_w->shapes.data[sensor.shapeId].sensorIndex != i) return false;
      // Visitors may have gone since; their slots must exist.
      for (const kpArray<kpShapeRef>* refs : {&sensor.hits, &sensor.overlaps1, &sensor.overlaps2}) {
        for (int k = 0; k < refs->count; ++k) {
          if (!InRange(refs->data[k].shapeId, m_w->shapes.count)) return false;
        }
      }
    }
    return true;
  }

  // ---- Contacts -------------------------------------------------------------------------------

  // A cached body index names an awake sim (>= 0), a static sim (<= -2) or nothing (-1).
  // The solver indexes body sims and states by a contact's cached body indices:
  // the awake index, -2 - the static index, or -1 for any other set.
  int ExpectedSimIndex(const kpBody& body) const {
    if (body.setIndex == kp_awakeSet) return body.localIndex;
    if (body.setIndex == kp_staticSet) return -2 - body.localIndex;
    return KP_NULL_INDEX;
  }

  bool Contacts() const {
    for (int id = 0; id < m_w->contacts.count; ++id) {
      const kpContact& contact = m_w->contacts.data[id];
      if (contact.contactId != id) continue;
      // Contacts live in the disabled, awake or a sleeping set; only awake
      // ones may lie in a colour.
      int s = contact.setIndex;
      if (s == kp_staticSet || !LiveSet(s)) return false;
      const kpContactSim* sim;
      if (contact.colorIndex != KP_NULL_INDEX) {
        if (s != kp_awakeSet || !InRange(contact.colorIndex, KP_GRAPH_COLOR_COUNT)) return false;
        const kpArray<kpContactSim>& sims = m_w->constraintGraph.colors[contact.colorIndex].contactSims;
        if (!InRange(contact.localIndex, sims.count)) return false;
        sim = sims.data + contact.localIndex;
      } else {
        if (!InRange(contact.localIndex, Set(s).contactSims.count)) return false;
        sim = Set(s).contactSims.data + contact.localIndex;
      }
      if (sim->contactId != id) return false;

      if (!LiveShape(contact.shapeIdA) || !LiveShape(contact.shapeIdB)) return false;
      const kpShape& shapeA = m_w->shapes.data[contact.shapeIdA];
      const kpShape& shapeB = m_w->shapes.data[contact.shapeIdB];
      if (shapeA.bodyId != contact.edges[0].bodyId || shapeB.bodyId != contact.edges[1].bodyId) return false;
      // The narrow phase calls the manifold function of the pair's types as
      // stored, reading each shape's geometry as that function expects.
      if (!kpIsPrimaryPair(shapeA.type, shapeB.type)) return false;
      if (shapeA.sensorIndex != KP_NULL_INDEX || shapeB.sensorIndex != KP_NULL_INDEX) return false;
      if (sim->shapeIdA != contact.shapeIdA || sim->shapeIdB != contact.shapeIdB) return false;
      if (sim->manifold.pointCount < 0 || sim->manifold.pointCount > 2) return false;
      const kpSimplexCache& cache = sim->cache;
      if (cache.count > 3) return false;
      for (int k = 0; k < cache.count; ++k) {
        if (cache.indexA[k] >= ProxyPointCount(shapeA) || cache.indexB[k] >= ProxyPointCount(shapeB)) return false;
      }
      if (!ContactBodies(contact) || !TouchingState(contact, sim->simFlags)) return false;
      if (sim->bodySimIndexA != ExpectedSimIndex(Body(contact.edges[0].bodyId)) ||
          sim->bodySimIndexB != ExpectedSimIndex(Body(contact.edges[1].bodyId))) {
        return false;
      }
      if (!ConstraintIsland(contact.islandId, contact.islandIndex, id, s, contact.colorIndex, true)) return false;
    }
    return true;
  }

  // Where a contact lies decides which body sims the engine will read through
  // it: graph contacts read the awake sims of their moving bodies, contacts of
  // a sleeping set join the graph when that set wakes, awake contacts outside
  // the graph wake their sleeping side when they start touching.
  bool ContactBodies(const kpContact& contact) const {
    const kpBody& a = Body(contact.edges[0].bodyId);
    const kpBody& b = Body(contact.edges[1].bodyId);
    if (a.setIndex == kp_disabledSet || b.setIndex == kp_disabledSet) return false;
    int s = contact.setIndex;
    auto at = [&](const kpBody& body, int set) { return body.type == kpStaticBody || body.setIndex == set; };
    if (contact.colorIndex != KP_NULL_INDEX) return at(a, kp_awakeSet) && at(b, kp_awakeSet);
    if (s >= kp_firstSleepingSet) return at(a, s) && at(b, s);
    bool anyAwake = a.setIndex == kp_awakeSet || b.setIndex == kp_awakeSet;
    return s == kp_awakeSet ? anyAwake : !anyAwake;
  }

  // The narrow phase decides what a touching change does from the touching
  // flag alone: a contact that starts touching is taken from the awake set's
  // array, one that stops is taken out of its colour and its island. So the
  // flag must say where the contact is: touching exactly in a colour or a
  // sleeping set, and exactly while linked into an island. Changes of the
  // last step are already consumed when an image is written.
  bool TouchingState(const kpContact& contact, uint32_t simFlags) const {
    constexpr uint32_t pending = kp_simDisjoint | kp_simStartedTouching | kp_simStoppedTouching;
    if ((simFlags & pending) != 0) return false;
    bool touching = (simFlags & kp_simTouchingFlag) != 0;
    if (touching != ((contact.flags & kp_contactTouchingFlag) != 0)) return false;
    if (touching != (contact.islandId != KP_NULL_INDEX)) return false;
    int s = contact.setIndex;
    if (s == kp_awakeSet) return touching == (contact.colorIndex != KP_NULL_INDEX);
    return touching == (s >= kp_firstSleepingSet);
  }

  // A constraint in an island lies in the island's set; an awake one in a colour.
  bool ConstraintIsland(int islandId, int islandIndex, int id, int setIndex, int colorIndex, bool contact) const {
    if (islandId == KP_NULL_INDEX) return islandIndex == KP_NULL_INDEX;
    if (!LiveIsland(islandId)) return false;
    const kpIsland& island = m_w->islands.data[islandId];
    const kpArray<kpIslandEdge>& edges = contact ? island.contactEdges : island.jointEdges;
    if (!InRange(islandIndex, edges.count) || edges.data[islandIndex].id != id) return false;
    if (island.setIndex != setIndex) return false;
    return setIndex != kp_awakeSet || colorIndex != KP_NULL_INDEX;
  }

  // ---- Joints -------------------------------------------------------------------------------

  bool JointKindFlagsValid(const kpJointSim* sim) const {
    namespace o = kpJointSimOffsets;
    switch (sim->type) {
      case kp_distanceJoint:
        return FlagBytesValid(sim, o::distanceFlags, 3);
      case kp_prismaticJoint:
        return FlagBytesValid(sim, o::prismaticFlags, 3);
      case kp_revoluteJoint:
        return FlagBytesValid(sim, o::revoluteFlags, 3);
      case kp_wheelJoint:
        return FlagBytesValid(sim, o::wheelFlags, 3);
      default:
        return true;
    }
  }

  bool Joints() const {
    for (int id = 0; id < m_w->joints.count; ++id) {
      const kpJoint& joint = m_w->joints.data[id];
      if (!FlagBytesValid(&joint, int(offsetof(kpJoint, collideConnected)), 1)) return false;
      if (joint.jointId != id) continue;
      if (!InRange(joint.type, kp_wheelJoint + 1)) return false;
      int s = joint.setIndex;
      if (!LiveSet(s)) return false;
      // Awake joints always lie in a colour, the others never.
      const kpJointSim* sim;
      if (s == kp_awakeSet) {
        if (!InRange(joint.colorIndex, KP_GRAPH_COLOR_COUNT)) return false;
        const kpArray<kpJointSim>& sims = m_w->constraintGraph.colors[joint.colorIndex].jointSims;
        if (!InRange(joint.localIndex, sims.count)) return false;
        sim = sims.data + joint.localIndex;
      } else {
        if (joint.colorIndex != KP_NULL_INDEX || !InRange(joint.localIndex, Set(s).jointSims.count)) return false;
        sim = Set(s).jointSims.data + joint.localIndex;
      }
      if (sim->jointId != id || sim->type != joint.type || sim->bodyIdA != joint.edges[0].bodyId ||
          sim->bodyIdB != joint.edges[1].bodyId) {
        return false;
      }
      if (!JointKindFlagsValid(sim)) return false;
      if (!ConstraintIsland(joint.islandId, joint.islandIndex, id, s, joint.colorIndex, false)) return false;
    }
    return true;
  }

  // ---- Islands ---------------------------------------------------------------------------------

  // An edge's bodies are in the island or in none, and not both in none: the
  // split indexes its per-body arrays by the bodies' island indices.
  bool EdgeBodies(int islandId, const kpIslandEdge& edge) const {
    int inIsland = 0;
    for (int bodyId : {edge.bodyIdA, edge.bodyIdB}) {
      const kpBody& body = Body(bodyId);
      if (body.islandId == islandId) {
        inIsland += 1;
      } else if (body.islandId != KP_NULL_INDEX) {
        return false;
      }
    }
    return inIsland > 0;
  }

  template <typename Record, typename IsLive>
  bool Edges(int islandId, const kpArray<kpIslandEdge>& edges, const kpArray<Record>& records, IsLive isLive) const {
    for (int k = 0; k < edges.count; ++k) {
      const kpIslandEdge& edge = edges.data[k];
      if (!isLive(edge.id)) return false;
      const Record& record = records.data[edge.id];
      // The live record names this island and slot, so edges and records pair off.
      if (record.islandId != islandId || record.islandIndex != k) return false;
      if (edge.bodyIdA != record.edges[0].bodyId || edge.bodyIdB != record.edges[1].bodyId) return false;
      if (!EdgeBodies(islandId, edge)) return false;
    }
    return true;
  }

  bool Islands() const {
    for (int id = 0; id < m_w->islands.count; ++id) {
      const kpIsland& island = m_w->islands.data[id];
      if (island.islandId != id) {
        if (island.bodyIds.count != 0 || island.contactEdges.count != 0 || island.jointEdges.count != 0) return false;
        continue;
      }
      if (island.setIndex < kp_awakeSet || !LiveSet(island.setIndex)) return false;
      const kpSolverSet& set = Set(island.setIndex);
      if (!InRange(island.localIndex, set.islandSims.count) || set.islandSims.data[island.localIndex] != id) {
        return false;
      }
      if (island.constraintRemoveCount < 0 || island.bodyIds.count < 1) return false;
      for (int k = 0; k < island.bodyIds.count; ++k) {
        int bodyId = island.bodyIds.data[k];
        if (!LiveBody(bodyId) || Body(bodyId).islandId != id || Body(bodyId).islandIndex != k) return false;
      }
      if (!Edges(id, island.contactEdges, m_w->contacts, [&](int i) { return LiveContact(i); }) ||
          !Edges(id, island.jointEdges, m_w->joints, [&](int i) { return LiveJoint(i); })) {
        return false;
      }
    }
    return true;
  }

  bool SplitIsland() const {
    int id = m_w->splitIslandId;
    return id == KP_NULL_INDEX || (LiveIsland(id) && m_w->islands.data[id].setIndex == kp_awakeSet);
  }

  // ---- Trees -----------------------------------------------------------------------------------

  // Node 1 is empty; from the root every internal node names an in-range pair
  // whose parents point back, each node is reached once, and each reached leaf
  // is empty (only as a lone root) or the leaf of a live proxy. Every other
  // pair is on the free list, every other proxy on the proxy free list.
  bool Tree(int type) const {
    const kpDynamicTree& tree = m_w->broadPhase.trees[type];
    const int nodeCount = tree.nodeCount;
    const kpTreeNode* nodes = tree.nodes;
    const int32_t* parents = tree.parents;
    if (nodes[1].packed != kpTreeEmptyPacked || parents[0] != KP_NULL_INDEX || parents[1] != KP_NULL_INDEX) {
      return false;
    }
    Scratch<uint8_t> reached(nodeCount);
    Scratch<uint8_t> proxyUsed(tree.proxyCapacity);
    int leafCount = 0;
    int pairsReached = 1;  // the root's pair

    if (nodes[0].packed == kpTreeEmptyPacked) {
      if (tree.proxyCount != 0) return false;
    } else {
      Scratch<int32_t> stack(nodeCount);
      int top = 0;
      stack[top++] = 0;
      reached[0] = 1;
      while (top > 0) {
        int index = stack[--top];
        const kpTreeNode& node = nodes[index];
        uint32_t childBits = node.packed & kpTreeIndexMask;
        if ((node.packed & kpTreeLeafFlag) != 0) {
          if (node.packed == kpTreeEmptyPacked || !InRange(childBits, tree.proxyCapacity)) return false;
          const kpTreeProxy& proxy = tree.proxies[childBits];
          if (proxy.node != index || proxyUsed[childBits] != 0 || node.heightOrUser != uint32_t(proxy.userData)) {
            return false;
          }
          if (!ProxyShape(type, int(childBits), proxy)) return false;
          proxyUsed[childBits] = 1;
          leafCount += 1;
          continue;
        }
        int child = int(childBits);
        if (child < 2 || child % 2 != 0 || child + 1 >= nodeCount) return false;
        if (tree.ordered && child <= index) return false;
        if (reached[child] != 0 || parents[child] != index || parents[child + 1] != index) return false;
        reached[child] = 1;
        reached[child + 1] = 1;
        pairsReached += 1;
        stack[top++] = child;
        stack[top++] = child + 1;
      }
    }
    if (leafCount != tree.proxyCount) return false;

    // Free pairs: two empty nodes, linked through the first node's parent.
    int freePairs = 0;
    for (int pair = tree.freeList; pair != KP_NULL_INDEX; pair = parents[pair]) {
      if (pair < 2 || pair % 2 != 0 || pair + 1 >= nodeCount || reached[pair] != 0) return false;
      if (nodes[pair].packed != kpTreeEmptyPacked || nodes[pair + 1].packed != kpTreeEmptyPacked ||
          parents[pair + 1] != KP_NULL_INDEX) {
        return false;
      }
      reached[pair] = 1;
      freePairs += 1;
    }
    if (pairsReached + freePairs != nodeCount / 2) return false;

    // Free proxies: unused, without a node, linked to the end of the capacity.
    int freeProxies = 0;
    for (int id = tree.proxyFreeList; id != KP_NULL_INDEX; id = tree.proxies[id].next) {
      if (!InRange(id, tree.proxyCapacity) || proxyUsed[id] != 0 || tree.proxies[id].node != KP_NULL_INDEX) {
        return false;
      }
      proxyUsed[id] = 1;
      freeProxies += 1;
    }
    for (int id = 0; id < tree.proxyCapacity; ++id) {
      if (proxyUsed[id] == 0) return false;
    }
    return freeProxies + tree.proxyCount == tree.proxyCapacity;
  }

  // A live proxy's user data is a live shape whose key names the proxy.
  bool ProxyShape(int type, int proxyId, const kpTreeProxy& proxy) const {
    if (proxy.next != KP_NULL_INDEX || proxy.userData >= uint64_t(m_w->shapes.count)) return false;
    int shapeId = int(proxy.userData);
    return LiveShape(shapeId) && m_w->shapes.data[shapeId].proxyKey == kpProxyKey(proxyId, type);
  }

  bool Trees() const { return Tree(kpStaticBody) && Tree(kpKinematicBody) && Tree(kpDynamicBody); }

  // ---- Pair set --------------------------------------------------------------------------------

  // A set the probes can walk: a power of two of at least 16 slots at most
  // half full, every key reachable from its home slot without crossing an
  // empty slot, and exactly the pair keys of the live contacts.
  bool PairSet() const {
    const kpHashSet& set = m_w->broadPhase.pairSet;
    if (set.capacity < 16 || (set.capacity & (set.capacity - 1)) != 0 || set.count > set.capacity / 2) return false;
    if (int64_t(set.count) != LiveCount(m_w->contactIdPool)) return false;
    const uint32_t mask = set.capacity - 1;
    uint32_t occupied = 0;
    uint32_t empty = 0;
    for (uint32_t slot = 0; slot < set.capacity; ++slot) {
      if (set.keys[slot] != 0) {
        occupied += 1;
      } else {
        empty = slot;
      }
    }
    if (occupied != set.count) return false;

    // One sweep from an empty slot: a key is reachable exactly when its home
    // lies within the run of occupied slots that ends at it.
    Scratch<uint64_t> keys(set.count);
    int n = 0;
    uint32_t runStart = (empty + 1) & mask;
    for (uint32_t step = 1; step <= set.capacity; ++step) {
      uint32_t slot = (empty + step) & mask;
      uint64_t key = set.keys[slot];
      if (key == 0) {
        runStart = (slot + 1) & mask;
        continue;
      }
      uint32_t home = kpKeyHash(key) & mask;
      if (((slot - home) & mask) > ((slot - runStart) & mask)) return false;
      keys[n++] = key;
    }

    Scratch<uint64_t> contactKeys(set.count);
    int m = 0;
    for (int id = 0; id < m_w->contacts.count; ++id) {
      const kpContact& contact = m_w->contacts.data[id];
      if (contact.contactId == id) contactKeys[m++] = kpShapePairKey(contact.shapeIdA, contact.shapeIdB);
    }
    std::sort(keys.Data(), keys.Data() + n);
    std::sort(contactKeys.Data(), contactKeys.Data() + m);
    for (int i = 0; i < n; ++i) {
      if (keys[i] != contactKeys[i] || (i > 0 && keys[i] == keys[i - 1])) return false;
    }
    return true;
  }

  // ---- Graph colours -----------------------------------------------------------------------------

  // Each coloured record names a live owner that names it back. Within a
  // colour below the overflow no moving body appears twice (workers solve a
  // colour's constraints in parallel), and each has its bit set, so the
  // colouring of later constraints keeps that property.
  bool Colors() const {
    Scratch<int32_t> lastColor(m_w->bodies.count);
    for (int i = 0; i < m_w->bodies.count; ++i) lastColor[i] = KP_NULL_INDEX;

    for (int c = 0; c < KP_GRAPH_COLOR_COUNT; ++c) {
      const kpGraphColor& color = m_w->constraintGraph.colors[c];
      uint32_t moving = 0;
      for (int i = 0; i < color.contactSims.count; ++i) {
        int id = color.contactSims.data[i].contactId;
        if (!LiveContact(id)) return false;
        const kpContact& contact = m_w->contacts.data[id];
        if (contact.setIndex != kp_awakeSet || contact.colorIndex != c || contact.localIndex != i) return false;
        if (!ColoredBodies(c, color, contact.edges[0].bodyId, contact.edges[1].bodyId, lastColor, moving)) {
          return false;
        }
      }
      for (int i = 0; i < color.jointSims.count; ++i) {
        int id = color.jointSims.data[i].jointId;
        if (!LiveJoint(id)) return false;
        const kpJoint& joint = m_w->joints.data[id];
        if (joint.setIndex != kp_awakeSet || joint.colorIndex != c || joint.localIndex != i) return false;
        if (!ColoredBodies(c, color, joint.edges[0].bodyId, joint.edges[1].bodyId, lastColor, moving)) return false;
      }
      // No bit stands for a body without a constraint here.
      if (c != KP_OVERFLOW_INDEX && kpCountSetBits(&color.bodySet) != moving) return false;
    }
    return true;
  }

  bool ColoredBodies(int c, const kpGraphColor& color, int bodyIdA, int bodyIdB, Scratch<int32_t>& lastColor,
                     uint32_t& moving) const {
    if (c == KP_OVERFLOW_INDEX) return true;
    // A joint may join a body to itself; that body counts once.
    const int bodyIds[2] = {bodyIdA, bodyIdB};
    const int count = bodyIdA == bodyIdB ? 1 : 2;
    for (int k = 0; k < count; ++k) {
      int bodyId = bodyIds[k];
      if (Body(bodyId).type != kpDynamicBody) continue;
      if (!kpGetBit(&color.bodySet, uint32_t(bodyId)) || lastColor[bodyId] == c) return false;
      lastColor[bodyId] = c;
      moving += 1;
    }
    return true;
  }

  const kpWorld* m_w;
};

}  // namespace

bool kpValidateSnapshotWorld(const kpWorld* shell) {
  Checker checker(shell);
  return checker.Run();
}
