// Scenes that exercise the whole step, shared by the step tests and the step
// benchmark: a pyramid of boxes, a rain of mixed shapes into a walled box and
// mixed stacks on a slope. Each is built only from public calls and a fixed
// pseudo-random sequence, so every run builds the same world.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/kp.h"
#include "physics/world/world.h"

namespace world_scenes {

struct SceneOptions {
  int workerCount = 1;
  bool sse2 = false;             // force the 4-lane solver
  bool shareEveryStage = false;  // share even the smallest solver stage among all workers
};

inline kpWorldId MakeWorld(const SceneOptions& options) {
  kpWorldDef def = kpDefaultWorldDef();
  def.workerCount = options.workerCount;
  kpWorldId worldId = kpCreateWorld(&def);
  kpWorld_EnableSSE2Fallback(worldId, options.sse2);
  if (options.shareEveryStage) kpGetWorldFromId(worldId)->stageWorkPerWorker = 0;
  return worldId;
}

inline kpBodyId StaticBox(kpWorldId worldId, kpVec2 position, float angle, float halfWidth, float halfHeight) {
  kpBodyDef def = kpDefaultBodyDef();
  def.position = position;
  kpCosSin cs = kpComputeCosSin(angle);
  def.rotation = {cs.cosine, cs.sine};
  kpBodyId body = kpCreateBody(worldId, &def);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(halfWidth, halfHeight);
  kpCreatePolygonShape(body, &shapeDef, &box);
  return body;
}

inline kpBodyId DynamicBody(kpWorldId worldId, kpVec2 position, float angle) {
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.position = position;
  kpCosSin cs = kpComputeCosSin(angle);
  def.rotation = {cs.cosine, cs.sine};
  return kpCreateBody(worldId, &def);
}

// A pyramid of unit boxes on a wide ground; returns the top box.
inline kpBodyId BuildPyramid(kpWorldId worldId, int rows) {
  StaticBox(worldId, {0.0f, -1.0f}, 0.0f, 100.0f, 1.0f);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(0.5f, 0.5f);
  kpBodyId top = kp_nullBodyId;
  for (int row = 0; row < rows; ++row) {
    int count = rows - row;
    float x0 = -0.5f * float(count - 1);
    for (int i = 0; i < count; ++i) {
      kpBodyId body = DynamicBody(worldId, {x0 + float(i), 0.5f + float(row)}, 0.0f);
      kpCreatePolygonShape(body, &shapeDef, &box);
      top = body;
    }
  }
  return top;
}

// A fixed 32-bit sequence in [0, 1).
struct Lcg {
  uint32_t state = 12345u;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) * (1.0f / 16777216.0f);
  }
};

// Adds a circle, capsule or polygon (by kind % 3) to the body.
inline void MixedShape(kpBodyId body, int kind, Lcg& rng, float scale) {
  kpShapeDef shapeDef = kpDefaultShapeDef();
  shapeDef.material.friction = 0.4f + 0.4f * rng.Next();
  shapeDef.material.restitution = kind % 5 == 0 ? 0.3f : 0.0f;
  shapeDef.enableHitEvents = kind % 7 == 0;
  switch (kind % 3) {
    case 0: {
      kpCircle circle = {{0.0f, 0.0f}, scale * (0.25f + 0.2f * rng.Next())};
      kpCreateCircleShape(body, &shapeDef, &circle);
      break;
    }
    case 1: {
      float h = scale * (0.2f + 0.2f * rng.Next());
      kpCapsule capsule = {{-h, 0.0f}, {h, 0.0f}, scale * 0.2f};
      kpCreateCapsuleShape(body, &shapeDef, &capsule);
      break;
    }
    default: {
      kpVec2 points[5];
      int n = 3 + int(3.0f * rng.Next());
      for (int i = 0; i < n; ++i) {
        kpCosSin cs = kpComputeCosSin(6.2831855f * float(i) / float(n) + 0.3f * rng.Next());
        float r = scale * (0.3f + 0.15f * rng.Next());
        points[i] = {r * cs.cosine, r * cs.sine};
      }
      kpHull hull = kpComputeHull(points, n);
      kpPolygon polygon = kpMakePolygon(hull, kind % 4 == 0 ? 0.05f * scale : 0.0f);
      kpCreatePolygonShape(body, &shapeDef, &polygon);
      break;
    }
  }
}

// A walled box and `count` mixed bodies dropped from a grid above it.
inline void BuildRain(kpWorldId worldId, int count) {
  StaticBox(worldId, {0.0f, -1.0f}, 0.0f, 21.0f, 1.0f);
  StaticBox(worldId, {-21.0f, 20.0f}, 0.0f, 1.0f, 21.0f);
  StaticBox(worldId, {21.0f, 20.0f}, 0.0f, 1.0f, 21.0f);
  Lcg rng;
  const int columns = 32;
  for (int i = 0; i < count; ++i) {
    int row = i / columns, column = i % columns;
    kpVec2 position = {-19.375f + 1.25f * float(column) + 0.2f * rng.Next(), 3.0f + 1.25f * float(row)};
    kpBodyDef def = kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = position;
    kpCosSin cs = kpComputeCosSin(6.0f * rng.Next());
    def.rotation = {cs.cosine, cs.sine};
    def.isBullet = i % 50 == 0;
    kpBodyId body = kpCreateBody(worldId, &def);
    MixedShape(body, i, rng, 1.0f);
  }
}

// Stacks of mixed shapes resting on a 15 degree slope with a stop at its foot.
inline void BuildSlopeStacks(kpWorldId worldId, int stacks, int height) {
  const float angle = 0.2617994f;
  StaticBox(worldId, {0.0f, 0.0f}, angle, 30.0f, 0.5f);
  StaticBox(worldId, {-29.0f, -6.0f}, 0.0f, 0.5f, 4.0f);
  kpCosSin cs = kpComputeCosSin(angle);
  Lcg rng;
  for (int s = 0; s < stacks; ++s) {
    float along = -20.0f + 4.0f * float(s);
    kpVec2 foot = {along * cs.cosine, along * cs.sine};
    for (int k = 0; k < height; ++k) {
      float up = 1.1f + 1.05f * float(k);
      kpVec2 position = {foot.x - up * cs.sine, foot.y + up * cs.cosine};
      kpBodyId body = DynamicBody(worldId, position, angle);
      if (k % 2 == 0) {
        kpShapeDef shapeDef = kpDefaultShapeDef();
        kpPolygon box = kpMakeBox(0.5f, 0.5f);
        kpCreatePolygonShape(body, &shapeDef, &box);
      } else {
        MixedShape(body, s + k, rng, 1.0f);
      }
    }
  }
}

// An n by n grid of small boxes linked by revolute joints to their right and
// lower neighbours, held at the top row's corners by a static bar and
// dropping onto the ground below, where it folds up and comes to rest. The
// joints of the first column carry limits and a motor, so every part of the
// revolute solve runs in the graph colours.
inline void BuildJointGrid(kpWorldId worldId, int n) {
  kpBodyDef barDef = kpDefaultBodyDef();
  barDef.position = {0.0f, 2.0f};
  kpBodyId bar = kpCreateBody(worldId, &barDef);
  StaticBox(worldId, {0.0f, -float(n) - 0.5f}, 0.0f, float(n) + 10.0f, 0.5f);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(0.3f, 0.3f);
  std::vector<kpBodyId> bodies(size_t(n) * size_t(n));
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      kpBodyId body = DynamicBody(worldId, {float(column), -float(row)}, 0.0f);
      kpCreatePolygonShape(body, &shapeDef, &box);
      bodies[row * n + column] = body;
    }
  }
  auto link = [&](kpBodyId a, kpBodyId b, kpVec2 offsetB, bool limited) {
    kpRevoluteJointDef def = kpDefaultRevoluteJointDef();
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    def.base.localFrameB.p = offsetB;
    def.enableLimit = limited;
    def.lowerAngle = -0.4f;
    def.upperAngle = 0.4f;
    def.enableMotor = limited;
    def.maxMotorTorque = 1.0f;
    def.motorSpeed = 0.5f;
    kpCreateRevoluteJoint(worldId, &def);
  };
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      kpBodyId body = bodies[row * n + column];
      bool limited = column == 0;
      if (column + 1 < n) link(body, bodies[row * n + column + 1], {-1.0f, 0.0f}, limited);
      if (row + 1 < n) link(body, bodies[(row + 1) * n + column], {0.0f, 1.0f}, limited);
    }
  }
  link(bar, bodies[0], {0.0f, 2.0f}, false);
  link(bar, bodies[size_t(n - 1)], {1.0f - float(n), 2.0f}, false);
}

// A pile that is stirred between steps from outside the step: bodies are
// teleported (awake ones and sleeping ones), put to sleep and woken, a
// static ledge is moved, and one body at a time turns static and back. Every
// one of these rewrites a body's solver record outside the step; the result
// must not depend on where the step keeps its copies of them.
struct Churn {
  std::vector<kpBodyId> bodies;
  kpBodyId ledge;
  kpBodyId frozen = kp_nullBodyId;  // the body turned static, if any
};

inline Churn BuildChurn(kpWorldId worldId, int count) {
  Churn churn;
  StaticBox(worldId, {0.0f, -1.0f}, 0.0f, 16.0f, 1.0f);
  StaticBox(worldId, {-16.0f, 9.0f}, 0.0f, 1.0f, 10.0f);
  StaticBox(worldId, {16.0f, 9.0f}, 0.0f, 1.0f, 10.0f);
  churn.ledge = StaticBox(worldId, {0.0f, 6.0f}, 0.2f, 3.0f, 0.25f);
  Lcg rng;
  const int columns = 20;
  for (int i = 0; i < count; ++i) {
    int row = i / columns, column = i % columns;
    kpVec2 position = {-14.25f + 1.5f * float(column) + 0.2f * rng.Next(), 1.0f + 1.25f * float(row)};
    kpBodyId body = DynamicBody(worldId, position, 6.0f * rng.Next());
    MixedShape(body, i, rng, 0.8f);
    churn.bodies.push_back(body);
  }
  return churn;
}

// The stirring before step `step`.
inline void StirChurn(Churn& churn, int step) {
  int count = int(churn.bodies.size());
  if (step % 7 == 3) {
    // Wherever the body is, awake or asleep, it goes back above the pile;
    // a sleeping one stays asleep up there until woken.
    kpBodyId body = churn.bodies[size_t((step * 13) % count)];
    kpCosSin cs = kpComputeCosSin(0.37f * float(step));
    kpBody_SetTransform(body, {-10.0f + float((step * 7) % 21), 14.0f}, {cs.cosine, cs.sine});
  }
  if (step % 11 == 5) kpBody_SetAwake(churn.bodies[size_t((step * 5) % count)], false);
  if (step % 17 == 8) kpBody_SetAwake(churn.bodies[size_t((step * 3) % count)], true);
  if (step % 23 == 0) {
    kpCosSin cs = kpComputeCosSin(0.05f * float(step));
    kpBody_SetTransform(churn.ledge, {4.0f * cs.sine, 6.0f + cs.cosine}, {cs.cosine, cs.sine});
  }
  if (step % 41 == 20) {
    if (kpBody_IsValid(churn.frozen)) {
      kpBody_SetType(churn.frozen, kpDynamicBody);
      churn.frozen = kp_nullBodyId;
    } else {
      churn.frozen = churn.bodies[size_t((step * 11) % count)];
      kpBody_SetType(churn.frozen, kpStaticBody);
    }
  }
}

// FNV-1a over the bits of every live body's transform and velocity, in id
// order (a body without a velocity record contributes zeros), then over the
// step's begin and hit events.
inline uint64_t HashBodies(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  uint64_t hash = 0xCBF29CE484222325ull;
  auto feed = [&hash](const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 0x100000001B3ull;
    }
  };
  for (int i = 0; i < world->bodies.count; ++i) {
    kpBody* body = world->bodies.data + i;
    if (body->id == KP_NULL_INDEX) continue;
    kpBodySim* sim = kpGetBodySim(world, body);
    kpBodyState* state = kpGetBodyState(world, body);
    float values[7] = {sim->transform.p.x, sim->transform.p.y, sim->transform.q.c, sim->transform.q.s, 0, 0, 0};
    if (state != nullptr) {
      values[4] = state->linearVelocity.x;
      values[5] = state->linearVelocity.y;
      values[6] = state->angularVelocity;
    }
    feed(values, sizeof(values));
  }
  // The step's events, in the order the step reported them.
  for (int i = 0; i < world->contactBeginEvents.count; ++i) feed(&world->contactBeginEvents.data[i].contactId, 12);
  for (int i = 0; i < world->contactHitEvents.count; ++i) {
    const kpContactHitEvent& e = world->contactHitEvents.data[i];
    feed(&e.contactId, 12);
    feed(&e.point, 8);
    feed(&e.approachSpeed, 4);
  }
  return hash;
}

}  // namespace world_scenes
