// A world with a captured engine log and small builders, shared by the tests
// of the body and shape interface, the world queries, continuous collision
// and the diagnostics.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/kp.h"
#include "physics/world/world.h"

namespace interface_fixture {

inline std::vector<std::string>* g_log = nullptr;
inline void CaptureLog(const char* message) { g_log->push_back(message); }

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    kpSetLogCallback(CaptureLog);
    bytesBefore = kpGetByteCount();
    kpWorldDef def = kpDefaultWorldDef();
    Adjust(def);
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  void TearDown() override {
    kpDestroyWorld(worldId);
    EXPECT_EQ(kpGetByteCount(), bytesBefore);  // the world gave back everything it held
    kpSetLogCallback(nullptr);
    g_log = nullptr;
  }
  // Lets a test change the world definition before creation.
  virtual void Adjust(kpWorldDef& def) { (void)def; }

  kpBodyId Body(kpBodyType type, kpVec2 position = {0.0f, 0.0f}, kpRot rotation = kpRot_identity) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    def.rotation = rotation;
    return kpCreateBody(worldId, &def);
  }
  kpShapeId Circle(kpBodyId body, float radius, kpVec2 center = {0.0f, 0.0f}, kpShapeDef def = kpDefaultShapeDef()) {
    kpCircle circle = {center, radius};
    return kpCreateCircleShape(body, &def, &circle);
  }
  kpShapeId Box(kpBodyId body, float hx, float hy, kpVec2 center = {0.0f, 0.0f}, kpShapeDef def = kpDefaultShapeDef()) {
    kpPolygon box = kpMakeOffsetBox(hx, hy, center, kpRot_identity);
    return kpCreatePolygonShape(body, &def, &box);
  }
  kpShapeId Segment(kpBodyId body, kpVec2 p1, kpVec2 p2, kpShapeDef def = kpDefaultShapeDef()) {
    kpSegment segment = {p1, p2};
    return kpCreateSegmentShape(body, &def, &segment);
  }
  kpShape* Rec(kpShapeId id) { return kpGetShape(world, id); }
  kpBody* Rec(kpBodyId id) { return kpGetBodyFullId(world, id); }
  kpBodySim* Sim(kpBodyId id) { return kpGetBodySim(world, Rec(id)); }
  void Step(int count = 1, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < count; ++i) kpWorld_Step(worldId, dt, 4);
  }

  std::vector<std::string> log;
  int64_t bytesBefore = 0;
  kpWorldId worldId;
  kpWorld* world;
};

inline std::string Refusal(const char* check, const char* operation) {
  return std::string("invalid input: ") + check + " in " + operation + "\n";
}

}  // namespace interface_fixture
