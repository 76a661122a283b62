// The sensor pass: visitors entering and leaving give begin and end events in
// a fixed order, hits from continuous collision count as visits, destroyed
// and replaced visitors are told apart by generation, and the events do not
// depend on the worker count.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "physics/kp.h"
#include "physics/solver/scheduler.h"
#include "physics/world/world.h"

namespace {

// One sensor event: begin or end, plus both shape ids. Equality compares the ids byte for byte, so
// index, generation and every other byte must match.
struct Event {
  bool begin;
  kpShapeId sensor;
  kpShapeId visitor;
  bool operator==(const Event& o) const {
    return begin == o.begin && memcmp(&sensor, &o.sensor, sizeof(kpShapeId)) == 0 &&
           memcmp(&visitor, &o.visitor, sizeof(kpShapeId)) == 0;
  }
};

// Lets gtest print an event in failure messages as "begin index/generation index/generation".
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << (e.begin ? "begin " : "end ") << e.sensor.index1 << "/" << e.sensor.generation << " " << e.visitor.index1
            << "/" << e.visitor.generation;
}

// Owns one world for the length of a test. world is the internal pointer that tests use to run and
// inspect the sensor pass directly.
struct SensorWorld {
  kpWorldId worldId;
  kpWorld* world;
  // The worker count is passed through the world definition; WanderingScene varies it to compare
  // results.
  explicit SensorWorld(int workerCount = 1) {
    kpWorldDef def = kpDefaultWorldDef();
    def.workerCount = workerCount;
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
  }
  ~SensorWorld() { kpDestroyWorld(worldId); }

  kpBodyId AddBody(kpBodyType type, kpVec2 position) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    return kpCreateBody(worldId, &def);
  }

  // Square sensor of half size halfWidth. Its sensor events are on, so it can also visit other
  // sensors.
  kpShapeId AddSensor(kpBodyId bodyId, float halfWidth = 1.0f) {
    kpShapeDef def = kpDefaultShapeDef();
    def.isSensor = true;
    def.enableSensorEvents = true;
    kpPolygon box = kpMakeBox(halfWidth, halfWidth);
    return kpCreatePolygonShape(bodyId, &def, &box);
  }

  // Circle centred on the body. Passing sensorEvents false makes sensors ignore it.
  kpShapeId AddBall(kpBodyId bodyId, bool sensorEvents = true, float radius = 0.25f) {
    kpShapeDef def = kpDefaultShapeDef();
    def.enableSensorEvents = sensorEvents;
    kpCircle circle = {{0.0f, 0.0f}, radius};
    return kpCreateCircleShape(bodyId, &def, &circle);
  }

  // Shape ids are 1-based, so index1 - 1 is the shape's slot in the array.
  kpShape* Shape(kpShapeId id) { return world->shapes.data + (id.index1 - 1); }

  // Places the body and its proxies, as a step's finishing would.
  void MoveBody(kpBodyId bodyId, kpVec2 position) {
    kpBody* body = world->bodies.data + (bodyId.index1 - 1);
    kpBodySim* sim = kpGetBodySim(world, body);
    // Only the position changes. The rotation is kept, and the centre is recomputed from the new
    // transform.
    sim->transform.p = position;
    sim->center = kpTransformPoint(sim->transform, sim->localCenter);
    // Walks the body's shape list through nextShapeId until -1 and resets each proxy, so the broad
    // phase sees the new bounds.
    for (int id = body->headShapeId; id != -1; id = world->shapes.data[id].nextShapeId) {
      kpResetProxy(world, world->shapes.data + id, false);
    }
  }

  // One sensor pass with fresh event arrays; returns its events, begins first.
  std::vector<Event> Pass() {
    // Clears the begin array and the current end array so only this pass's events are returned.
    // The task count and scheduler are reset so each pass starts with no queued work.
    world->sensorBeginEvents.count = 0;
    world->sensorEndEvents[world->endEventArrayIndex].count = 0;
    world->taskCount = 0;
    if (world->scheduler != nullptr) kpResetScheduler(world->scheduler);
    kpOverlapSensors(world);
    std::vector<Event> events;
    // Begins are copied before ends, so a pass that has both lists the begins first.
    for (int i = 0; i < world->sensorBeginEvents.count; ++i) {
      const kpSensorBeginTouchEvent& e = world->sensorBeginEvents.data[i];
      events.push_back({true, e.sensorShapeId, e.visitorShapeId});
    }
    const kpArray<kpSensorEndTouchEvent>& ends = world->sensorEndEvents[world->endEventArrayIndex];
    for (int i = 0; i < ends.count; ++i)
      events.push_back({false, ends.data[i].sensorShapeId, ends.data[i].visitorShapeId});
    return events;
  }

  std::vector<int> Visitors(kpShapeId sensor) {
    // One slot more than the reported capacity, so every visitor fits; n is the number actually
    // written.
    std::vector<kpShapeId> ids(size_t(kpShape_GetSensorCapacity(sensor)) + 1);
    int n = kpShape_GetSensorData(sensor, ids.data(), int(ids.size()));
    std::vector<int> indices;
    for (int i = 0; i < n; ++i) indices.push_back(ids[size_t(i)].index1);
    return indices;
  }
};

Event Begin(kpShapeId sensor, kpShapeId visitor) { return {true, sensor, visitor}; }
Event End(kpShapeId sensor, kpShapeId visitor) { return {false, sensor, visitor}; }
using Events = std::vector<Event>;

// Custom filter that refuses every pair.
bool RejectAll(kpShapeId, kpShapeId, void*) { return false; }

TEST(Sensor, VisitorsEnteringAndLeavingGiveOneEventEach) {
  SensorWorld w;
  kpBodyId sensorBody = w.AddBody(kpStaticBody, {0.0f, 0.0f});
  kpShapeId sensor = w.AddSensor(sensorBody);
  kpShapeId ownShape = w.AddBall(sensorBody);  // on the sensor's body: never a visitor
  kpBodyId ballBody = w.AddBody(kpDynamicBody, {3.0f, 0.0f});
  kpShapeId ball = w.AddBall(ballBody);
  kpBodyId ghostBody = w.AddBody(kpDynamicBody, {0.5f, 0.0f});
  w.AddBall(ghostBody, false);  // sensor events off: never a visitor
  kpBodyId otherSensorBody = w.AddBody(kpKinematicBody, {-0.5f, 0.5f});
  kpShapeId otherSensor = w.AddSensor(otherSensorBody, 0.2f);  // a sensor with events on may visit
  (void)ownShape;

  // At the start only the two sensors overlap, and each sees the other. The ball at x=3 is
  // outside, and the ghost ball has events off.
  EXPECT_EQ(w.Pass(), (Events{Begin(sensor, otherSensor), Begin(otherSensor, sensor)}));
  // Nothing moved, so nothing is reported: events come only when an overlap starts or stops.
  EXPECT_EQ(w.Pass(), Events{});

  w.MoveBody(ballBody, {0.9f, 0.0f});
  EXPECT_EQ(w.Pass(), Events{Begin(sensor, ball)});
  // The ball is listed before the other sensor, even though the other sensor's visit began
  // earlier.
  EXPECT_EQ(w.Visitors(sensor), (std::vector<int>{ball.index1, otherSensor.index1}));
  EXPECT_EQ(w.Pass(), Events{});

  // Just outside: the box's aabb still reaches the ball's, the distance does not.
  w.MoveBody(ballBody, {1.26f, 0.0f});
  // At x=1.26 the ball's edge is at 1.01, 0.01 beyond the box face at 1.0, so the visit ends.
  EXPECT_EQ(w.Pass(), Events{End(sensor, ball)});
  EXPECT_EQ(w.Visitors(sensor), std::vector<int>{otherSensor.index1});

  // A filter the sensor's mask refuses.
  kpShape* ballShape = w.Shape(ball);
  w.MoveBody(ballBody, {0.0f, 0.0f});
  ballShape->filter.categoryBits = 2;
  // Category 2 against a mask with that bit cleared fails the filter, so the ball at the centre
  // does not begin.
  w.Shape(sensor)->filter.maskBits = ~uint64_t(2);
  EXPECT_EQ(w.Pass(), Events{});

  // The world's custom filter, consulted when either shape asks for it.
  ballShape->filter.categoryBits = 1;
  w.Shape(sensor)->enableCustomFiltering = true;
  // Only the sensor asks for custom filtering, yet both directions of the sensor pair end. The
  // callback is therefore consulted for any pair involving that sensor, whichever side it is on.
  kpWorld_SetCustomFilterCallback(w.worldId, RejectAll, nullptr);
  EXPECT_EQ(w.Pass(), (Events{End(sensor, otherSensor), End(otherSensor, sensor)}));
  kpWorld_SetCustomFilterCallback(w.worldId, nullptr, nullptr);
  // Without the callback, all three pairs begin in a single pass.
  EXPECT_EQ(w.Pass(), (Events{Begin(sensor, ball), Begin(sensor, otherSensor), Begin(otherSensor, sensor)}));

  // While the world is locked, both sensor queries report zero.
  w.world->locked = true;
  EXPECT_EQ(kpShape_GetSensorCapacity(sensor), 0);
  kpShapeId out[4];
  EXPECT_EQ(kpShape_GetSensorData(sensor, out, 4), 0);
  w.world->locked = false;
  // A shape that is not a sensor reports a capacity of 0.
  EXPECT_EQ(kpShape_GetSensorCapacity(ball), 0);
}

TEST(Sensor, HitsCountAsVisitsOfThatPass) {
  SensorWorld w;
  kpShapeId sensor = w.AddSensor(w.AddBody(kpStaticBody, {0.0f, 0.0f}), 0.1f);
  kpShapeId inside = w.AddBall(w.AddBody(kpDynamicBody, {0.0f, 0.0f}));
  kpShapeId fast = w.AddBall(w.AddBody(kpDynamicBody, {5.0f, 0.0f}));
  // Pointer into the sensors array, used below to push continuous-collision hits by hand.
  kpSensor* record = w.world->sensors.data + w.Shape(sensor)->sensorIndex;

  EXPECT_EQ(w.Pass(), Events{Begin(sensor, inside)});
  // Continuous collision saw both cross the sensor during the step.
  kpArray_Push(record->hits, kpShapeRef{fast.index1 - 1, fast.generation});
  kpArray_Push(record->hits, kpShapeRef{inside.index1 - 1, inside.generation});
  EXPECT_EQ(w.Pass(), Events{Begin(sensor, fast)});
  EXPECT_EQ(w.Visitors(sensor), (std::vector<int>{inside.index1, fast.index1}));
  // The pass empties the hit list it consumed.
  EXPECT_EQ(record->hits.count, 0);
  // With no new hit and no real overlap, fast ends on the next pass.
  EXPECT_EQ(w.Pass(), Events{End(sensor, fast)});
}

TEST(Sensor, ReplacedVisitorEndsBeforeItsSuccessorBegins) {
  SensorWorld w;
  kpShapeId sensor = w.AddSensor(w.AddBody(kpStaticBody, {0.0f, 0.0f}));
  kpBodyId first = w.AddBody(kpDynamicBody, {0.0f, 0.0f});
  kpShapeId a = w.AddBall(first);
  kpShapeId b = w.AddBall(w.AddBody(kpDynamicBody, {0.5f, 0.0f}));
  // a at the centre and b at x=0.5 both lie inside the half-size-1 sensor.
  EXPECT_EQ(w.Pass(), (Events{Begin(sensor, a), Begin(sensor, b)}));

  // Destroyed: its end comes at the next pass.
  kpDestroyShape(b, true);
  EXPECT_EQ(w.Pass(), Events{End(sensor, b)});

  // Destroyed and replaced in the same slot before the pass.
  kpDestroyShape(a, true);
  kpShapeId c = w.AddBall(first);
  // c takes a's freed slot with a generation one higher, which is the case under test.
  ASSERT_EQ(c.index1, a.index1);
  ASSERT_EQ(c.generation, a.generation + 1);
  // Runs the pass by hand and leaves the begin array alone; it is already empty after the previous
  // Pass.
  w.world->sensorEndEvents[w.world->endEventArrayIndex].count = 0;
  kpOverlapSensors(w.world);
  ASSERT_EQ(w.world->sensorEndEvents[w.world->endEventArrayIndex].count, 1);
  ASSERT_EQ(w.world->sensorBeginEvents.count, 1);
  // The end carries a's old generation and the begin carries c's new one, so the same slot yields
  // an end followed by a begin.
  EXPECT_EQ(w.world->sensorEndEvents[w.world->endEventArrayIndex].data[0].visitorShapeId.generation, a.generation);
  EXPECT_EQ(w.world->sensorBeginEvents.data[0].visitorShapeId.generation, c.generation);
}

TEST(Sensor, SilencedOrDisabledSensorEndsItsVisits) {
  // Runs once with the sensor shape's events turned off and once with its body disabled. Either
  // way both visits should end on the next pass.
  for (bool disable : {false, true}) {
    SensorWorld w;
    kpBodyId sensorBody = w.AddBody(kpStaticBody, {0.0f, 0.0f});
    kpShapeId sensor = w.AddSensor(sensorBody);
    kpShapeId a = w.AddBall(w.AddBody(kpDynamicBody, {0.5f, 0.0f}));
    kpShapeId b = w.AddBall(w.AddBody(kpDynamicBody, {-0.5f, 0.0f}));
    ASSERT_EQ(w.Pass().size(), 2u);
    if (disable) {
      kpBody_Disable(sensorBody);
    } else {
      w.Shape(sensor)->enableSensorEvents = false;
    }
    EXPECT_EQ(w.Pass(), (Events{End(sensor, a), End(sensor, b)})) << "disable " << disable;
    EXPECT_EQ(w.Pass(), Events{}) << "disable " << disable;
  }
}

TEST(Sensor, DestroyedSensorEndsAllVisitsAtOnce) {
  SensorWorld w;
  kpShapeId sensor = w.AddSensor(w.AddBody(kpStaticBody, {0.0f, 0.0f}));
  kpShapeId a = w.AddBall(w.AddBody(kpDynamicBody, {0.5f, 0.0f}));
  kpShapeId b = w.AddBall(w.AddBody(kpDynamicBody, {-0.5f, 0.0f}));
  ASSERT_EQ(w.Pass().size(), 2u);
  // Cleared first so the array holds only the ends produced by the destroy call itself, with no
  // pass run.
  w.world->sensorEndEvents[w.world->endEventArrayIndex].count = 0;
  kpDestroyShape(sensor, true);
  const kpArray<kpSensorEndTouchEvent>& ends = w.world->sensorEndEvents[w.world->endEventArrayIndex];
  ASSERT_EQ(ends.count, 2);
  // The ends follow the visitors' order, a then b.
  EXPECT_EQ(ends.data[0].visitorShapeId.index1, a.index1);
  EXPECT_EQ(ends.data[1].visitorShapeId.index1, b.index1);
  EXPECT_EQ(w.world->sensors.count, 0);
  EXPECT_EQ(w.Pass(), Events{});
}

// Overlap is decided on the true shapes in the sensor's frame, rotations
// included, not on the boxes the trees hold.
TEST(Sensor, OverlapFollowsBothBodiesRotations) {
  struct Case {
    float sensorAngle;
    float visitorAngle;
    kpVec2 visitorPosition;
    bool overlaps;
  };
  // The sensor has half size 1 at the origin and the visitor has half size 0.5. Unrotated at
  // x=1.6, the gap is 1.6-0.5-1.0 = 0.1. At 45°, the small box reaches about 0.707 along x and the
  // large one about 1.414. Case 2 reaches 1.6-0.707 = 0.893, inside the sensor's face at 1. Case 3
  // reaches 1.414, beyond the visitor's face at 1.8-0.5 = 1.3. Case 4 reaches 2.121, short of 2.2.
  const Case cases[] = {
      {0.0f, 0.0f, {1.6f, 0.0f}, false},      // the visitor's edge stops 0.1 short
      {0.0f, 0.785398f, {1.6f, 0.0f}, true},  // its corner reaches in
      {0.785398f, 0.0f, {1.8f, 0.0f}, true},  // the sensor's corner reaches out
      {0.785398f, 0.785398f, {2.2f, 0.0f}, false},
  };
  for (const Case& c : cases) {
    SensorWorld w;
    kpBodyDef sensorDef = kpDefaultBodyDef();
    sensorDef.rotation = kpMakeRot(c.sensorAngle);
    kpShapeId sensor = w.AddSensor(kpCreateBody(w.worldId, &sensorDef));
    kpBodyDef visitorDef = kpDefaultBodyDef();
    visitorDef.type = kpDynamicBody;
    visitorDef.position = c.visitorPosition;
    visitorDef.rotation = kpMakeRot(c.visitorAngle);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    shapeDef.enableSensorEvents = true;
    kpPolygon box = kpMakeBox(0.5f, 0.5f);
    kpShapeId visitor = kpCreatePolygonShape(kpCreateBody(w.worldId, &visitorDef), &shapeDef, &box);
    EXPECT_EQ(w.Pass(), c.overlaps ? Events{Begin(sensor, visitor)} : Events{})
        << c.sensorAngle << " " << c.visitorAngle;
  }
}

// Many sensors and visitors wandering over several passes.
std::vector<Events> WanderingScene(int workerCount) {
  SensorWorld w(workerCount);
  // The fixed seed makes every call build the same scene and make the same moves.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> place(-6.0f, 6.0f);
  std::vector<kpBodyId> movers;
  for (int i = 0; i < 70; ++i) {
    // Every third body is static and never moves. Every second body gets a sensor with half size
    // from 0.40 to 0.46. Every fifth ball has sensor events off.
    kpBodyId body = w.AddBody(i % 3 == 0 ? kpStaticBody : kpDynamicBody, {place(rng), place(rng)});
    if (i % 3 != 0) movers.push_back(body);
    if (i % 2 == 0) w.AddSensor(body, 0.4f + 0.01f * float(i % 7));
    w.AddBall(body, i % 5 != 0, 0.3f);
  }
  std::vector<Events> passes;
  for (int pass = 0; pass < 6; ++pass) {
    // Movers jump to new random spots each pass, drawn in the same order, so the sequence is
    // identical for every worker count.
    for (kpBodyId body : movers) w.MoveBody(body, {place(rng), place(rng)});
    passes.push_back(w.Pass());
  }
  return passes;
}

TEST(Sensor, EventsDoNotDependOnTheWorkerCount) {
  std::vector<Events> one = WanderingScene(1);
  size_t total = 0;
  for (const Events& e : one) total += e.size();
  // Makes sure the scene produces enough events for matching results to show something.
  EXPECT_GT(total, 20u);
  // Compares the full event lists, order included, for 2 and 8 workers against the single-worker
  // run.
  for (int workers : {2, 8}) EXPECT_EQ(WanderingScene(workers), one) << "workers " << workers;
}

}  // namespace
