// Tests that every recorded operation writes its record and steps write their hashes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/kp.h"
#include "physics/io/recording.h"
#include "physics/world/world.h"
#include "tests/physics/io/recording_checks.h"

using namespace recording_checks;

namespace {

// What one record must hold: its kind, its payload size, the id it starts
// with (a world id, or a body, shape, chain or joint id) and, for a creator,
// the new id it ends with.
struct Expected {
  // The record kind byte that must match.
  uint8_t kind;
  // The payload size in bytes, excluding the per-record header that the byte walk at the end steps
  // over.
  size_t size;
  // If true, the head is a 32-bit packed world id; otherwise it is a 64-bit packed body, shape,
  // chain or joint id.
  bool startsWithWorld;
  uint64_t head;
  // If true, the last 8 payload bytes must equal tail, which is the packed new id or the null id.
  bool hasTail;
  uint64_t tail;
};

// Accumulates the expected records in the same order the test makes its calls. ExpectRecords
// compares the two lists position by position, so each helper call must follow the operation it
// describes.
class Script {
 public:
  explicit Script(kpWorldId worldId) : m_worldId(worldId) {}

  // For operations addressed to the world alone, where the payload starts with the packed world id
  // and has no tail.
  void World(uint8_t kind, size_t size) { m_list.push_back({kind, size, true, PackWorld(m_worldId), false, 0}); }
  template <typename Id>
  void On(uint8_t kind, size_t size, Id id) {
    m_list.push_back({kind, size, false, PackId(id), false, 0});
  }
  template <typename Id>
  void WorldCreates(uint8_t kind, size_t size, Id created) {
    m_list.push_back({kind, size, true, PackWorld(m_worldId), true, PackId(created)});
  }
  template <typename Id, typename NewId>
  void Creates(uint8_t kind, size_t size, Id owner, NewId created) {
    m_list.push_back({kind, size, false, PackId(owner), true, PackId(created)});
  }
  const std::vector<Expected>& List() const { return m_list; }

 private:
  kpWorldId m_worldId;
  std::vector<Expected> m_list;
};

// Kind and size use ASSERT, so the first mismatch stops the check. Otherwise every later offset
// would be misread. Bounds records are matched only on kind and size.
void ExpectRecords(const std::vector<Record>& records, size_t first, const std::vector<Expected>& expected) {
  ASSERT_GE(records.size(), first + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Record& record = records[first + i];
    const Expected& e = expected[i];
    SCOPED_TRACE("record " + std::to_string(first + i) + " kind " + std::to_string(e.kind));
    ASSERT_EQ(record.kind, e.kind);
    ASSERT_EQ(record.payload.size(), e.size);
    if (e.kind == kpRecordBounds) continue;  // the bounds, checked elsewhere
    if (e.startsWithWorld) {
      EXPECT_EQ(U32At(record.payload, 0), uint32_t(e.head));
    } else {
      EXPECT_EQ(U64At(record.payload, 0), e.head);
    }
    if (e.hasTail) {
      // The tail is read from the last 8 bytes of the payload, wherever the variable-length middle
      // ends.
      EXPECT_EQ(U64At(record.payload, e.size - 8), e.tail);
    }
  }
}

// Receives the engine's log lines so the first test can require that each one is an invalid-input
// refusal.
std::vector<std::string>* g_log = nullptr;
void CaptureLog(const char* message) { g_log->push_back(message); }

class RecordedOperationsTest : public ::testing::Test {
 protected:
  // The recording is created here but not started, so each test chooses where its stream begins.
  void SetUp() override {
    g_log = &log;
    kpSetLogCallback(CaptureLog);
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    world = kpGetWorldFromId(worldId);
    recording = kpCreateRecording(0);
  }
  void TearDown() override {
    // Guarded with kpWorld_IsValid so a test that already destroyed the world is not destroyed
    // twice.
    if (kpWorld_IsValid(worldId)) kpDestroyWorld(worldId);
    kpDestroyRecording(recording);
    kpSetLogCallback(nullptr);
    g_log = nullptr;
  }

  // A name adds its characters to the body's create record. For example, "box" makes the record 3
  // bytes longer than the unnamed 83.
  kpBodyId DynamicBody(kpVec2 position, const char* name = nullptr) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = kpDynamicBody;
    def.position = position;
    def.name = name;
    return kpCreateBody(worldId, &def);
  }

  std::vector<std::string> log;
  kpWorldId worldId;
  kpWorld* world;
  kpRecording* recording;
};

// Passed where a setter must refuse its input, so that no record is written.
constexpr float kNaN = NAN;

// Counts hits through context so the test can size the record that the query should write.
bool CountOverlap(kpShapeId, void* context) {
  ++*static_cast<int*>(context);
  return true;
}

// Returns the fraction unchanged, so the cast keeps reporting hits as it normally would.
float CountCast(kpShapeId, kpVec2, kpVec2, float fraction, void* context) {
  ++*static_cast<int*>(context);
  return fraction;
}

bool CountPlane(kpShapeId, const kpPlaneResult*, void* context) {
  ++*static_cast<int*>(context);
  return true;
}

// Payload sizes of the value groups.
constexpr size_t W = 4, ID = 8, F = 4, BOOL = 1, V2 = 8, XF = 16;
// The encoded byte sizes of a shape definition, a body definition without a name, and a surface
// material. Every creator and material record below is summed from these.
constexpr size_t kShapeDef = 68, kBodyDefNoName = 71, kMaterial = 28;

TEST_F(RecordedOperationsTest, EveryOperationWritesItsRecordAndStepsWriteTheirHashes) {
  kpWorld_StartRecording(worldId, recording);
  Script s(worldId);

  // World settings; a repeated value and a clamped one are still recorded as passed.
  kpWorld_EnableSleeping(worldId, true);
  // The repeated value still writes a second record, which is why the list below names the
  // sleeping kind twice.
  kpWorld_EnableSleeping(worldId, true);
  kpWorld_EnableContinuous(worldId, true);
  kpWorld_SetRestitutionThreshold(worldId, 1.0f);
  kpWorld_SetHitEventThreshold(worldId, 1.0f);
  kpWorld_SetGravity(worldId, {0.0f, -10.0f});
  kpWorld_SetContactTuning(worldId, 30.0f, 10.0f, 3.0f);
  kpWorld_SetContactRecycleDistance(worldId, 0.05f);
  kpWorld_SetMaxLinearSpeed(worldId, 400.0f);
  kpWorld_EnableWarmStarting(worldId, true);
  kpWorld_RebuildStaticTree(worldId);
  // The record keeps 1000, but the value read back is 63.
  kpWorld_SetRestitutionIterations(worldId, 1000);
  kpWorld_EnableRestitutionPropagation(worldId, false);
  for (uint8_t kind : {kpOpWorldEnableSleeping, kpOpWorldEnableSleeping, kpOpWorldEnableContinuous})
    s.World(kind, W + BOOL);
  s.World(kpOpWorldSetRestitutionThreshold, W + F);
  s.World(kpOpWorldSetHitEventThreshold, W + F);
  s.World(kpOpWorldSetGravity, W + V2);
  s.World(kpOpWorldSetContactTuning, W + 3 * F);
  s.World(kpOpWorldSetContactRecycleDistance, W + F);
  s.World(kpOpWorldSetMaxLinearSpeed, W + F);
  s.World(kpOpWorldEnableWarmStarting, W + BOOL);
  s.World(kpOpWorldRebuildStaticTree, W);
  s.World(kpOpWorldSetRestitutionIterations, W + 4);
  s.World(kpOpWorldEnableRestitutionPropagation, W + BOOL);
  EXPECT_EQ(kpWorld_GetRestitutionIterations(worldId), 63);
  // Refused for their input: nothing is recorded.
  kpWorld_SetGravity(worldId, {kNaN, 0.0f});
  kpWorld_SetRestitutionIterations(worldId, -1);

  // Bodies and shapes.
  kpBodyDef groundDef = kpDefaultBodyDef();
  kpBodyId ground = kpCreateBody(worldId, &groundDef);
  s.WorldCreates(kpOpCreateBody, W + kBodyDefNoName + ID, ground);
  // World id 4 + body definition 71 + new id 8 = 83, which later creates reuse as a literal.
  ASSERT_EQ(W + kBodyDefNoName + ID, 83u);
  kpBodyId box = DynamicBody({0.0f, 4.0f}, "box");
  s.WorldCreates(kpOpCreateBody, W + kBodyDefNoName + 3 + ID, box);

  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon groundBox = kpMakeOffsetBox(20.0f, 1.0f, {0.0f, -1.0f}, {1.0f, 0.0f});
  kpShapeId groundShape = kpCreatePolygonShape(ground, &shapeDef, &groundBox);
  // A shape-creation record is the owner id, the 68-byte definition, the geometry and the new id.
  // The geometry sizes are 144 bytes for a polygon, 16 for a segment, 36 for a chain segment, 12
  // for a circle and 20 for a capsule.
  s.Creates(kpOpCreatePolygonShape, ID + kShapeDef + 144 + ID, ground, groundShape);
  kpSegment wall = {{-20.0f, 0.0f}, {-20.0f, 10.0f}};
  kpShapeId wallShape = kpCreateSegmentShape(ground, &shapeDef, &wall);
  s.Creates(kpOpCreateSegmentShape, ID + kShapeDef + 16 + ID, ground, wallShape);
  kpChainSegment ledge = {{25.0f, 0.0f}, {{24.0f, 0.0f}, {22.0f, 0.0f}}, {21.0f, 0.0f}, 77};
  kpShapeId ledgeShape = kpCreateChainSegmentShape(ground, &shapeDef, &ledge);
  s.Creates(kpOpCreateChainSegmentShape, ID + kShapeDef + 36 + ID, ground, ledgeShape);
  kpCircle ball = {{0.0f, 0.0f}, 0.5f};
  kpShapeId ballShape = kpCreateCircleShape(box, &shapeDef, &ball);
  s.Creates(kpOpCreateCircleShape, ID + kShapeDef + 12 + ID, box, ballShape);
  // 8 + 68 + 12 + 8 = 96, the size every later circle creation uses.
  ASSERT_EQ(ID + kShapeDef + 12 + ID, 96u);
  kpCapsule stick = {{-0.5f, 0.5f}, {0.5f, 0.5f}, 0.1f};
  // A zero-length capsule, kept for the silent refusal in the shape interface below.
  kpCapsule tinyCapsule = {{0.0f, 0.0f}, {0.0f, 0.0f}, 0.1f};
  kpShapeId stickShape = kpCreateCapsuleShape(box, &shapeDef, &stick);
  s.Creates(kpOpCreateCapsuleShape, ID + kShapeDef + 20 + ID, box, stickShape);

  // A failed geometry test and a silent length refusal record nothing; a
  // refused density is recorded by the creator with the null id.
  kpCircle negative = {{0.0f, 0.0f}, -1.0f};
  // A negative radius fails the geometry check, so the returned id is null and no record is
  // written.
  EXPECT_EQ(kpCreateCircleShape(box, &shapeDef, &negative).index1, 0);
  kpSegment tiny = {{0.0f, 0.0f}, {0.0f, 0.0f}};
  EXPECT_EQ(kpCreateSegmentShape(box, &shapeDef, &tiny).index1, 0);
  kpShapeDef heavy = shapeDef;
  heavy.density = -1.0f;
  // The negative density is recorded: the creator writes its record with the null shape id as the
  // tail, shown in the next line.
  EXPECT_EQ(kpCreateCircleShape(box, &heavy, &ball).index1, 0);
  s.Creates(kpOpCreateCircleShape, ID + kShapeDef + 12 + ID, box, kp_nullShapeId);

  kpVec2 points[4] = {{30.0f, 0.0f}, {32.0f, 0.0f}, {34.0f, 0.5f}, {36.0f, 0.0f}};
  kpChainDef chainDef = kpDefaultChainDef();
  chainDef.points = points;
  chainDef.pointCount = 4;
  chainDef.ghost1 = {28.0f, 0.0f};
  chainDef.ghost2 = {38.0f, 0.0f};
  kpChainId chain = kpCreateChain(ground, &chainDef);
  // The bracketed group is the encoded chain definition for four points, counted as 4 × V2, plus
  // two ghost points and a material.
  s.Creates(kpOpCreateChain, ID + (8 + 4 + 4 * V2 + 2 * V2 + 4 + kMaterial + 20 + 2) + ID, ground, chain);
  kpSurfaceMaterial ice = kpDefaultSurfaceMaterial();
  ice.friction = 0.05f;
  // Sets the material on segment 1, so the record adds a 4-byte index after the material.
  kpChain_SetSurfaceMaterial(chain, &ice, 1);
  s.On(kpOpChainSetSurfaceMaterial, ID + kMaterial + 4, chain);
  kpChain_SetSurfaceMaterial(chain, &ice, 99);  // no such segment: nothing
  kpChain_SetAllSurfaceMaterials(chain, &ice);
  s.On(kpOpChainSetAllSurfaceMaterials, ID + kMaterial, chain);
  kpShapeId firstSegment;
  // Fetches the first segment's id so the test can try destroying it directly.
  ASSERT_EQ(kpChain_GetSegments(chain, &firstSegment, 1), 1);
  kpDestroyShape(firstSegment, true);  // a chain's own segment: refused before recording

  kpBody_SetType(box, kpKinematicBody);
  kpBody_SetType(box, kpDynamicBody);
  s.On(kpOpBodySetType, ID + 4, box);
  s.On(kpOpBodySetType, ID + 4, box);
  // Mass 4 + centre 8 + inertia 4 = 16 bytes.
  kpBody_SetMassData(box, {2.0f, {0.0f, 0.1f}, 0.5f});
  s.On(kpOpBodySetMassData, ID + 16, box);
  kpBody_UpdateMassFromShapes(box);
  s.On(kpOpBodyUpdateMassFromShapes, ID, box);
  kpBody_SetAwake(box, false);
  kpBody_SetAwake(box, true);
  s.On(kpOpBodySetAwake, ID + BOOL, box);
  s.On(kpOpBodySetAwake, ID + BOOL, box);
  kpBody_WakeTouching(box);
  s.On(kpOpBodyWakeTouching, ID, box);
  kpBody_EnableSleeping(box, true);
  s.On(kpOpBodyEnableSleeping, ID + BOOL, box);
  // The three locks encode as one byte each; both calls are recorded.
  kpMotionLocks locks = {false, false, true};
  kpBody_SetMotionLocks(box, &locks);
  locks.angularZ = false;
  kpBody_SetMotionLocks(box, &locks);
  s.On(kpOpBodySetMotionLocks, ID + 3, box);
  s.On(kpOpBodySetMotionLocks, ID + 3, box);
  kpBody_Disable(box);
  kpBody_Enable(box);
  s.On(kpOpBodyDisable, ID, box);
  s.On(kpOpBodyEnable, ID, box);
  kpDestroyShape(stickShape, true);
  s.On(kpOpDestroyShape, ID + BOOL, stickShape);

  // The rest of the body interface.
  kpBody_SetTransform(box, {0.5f, 4.0f}, {1.0f, 0.0f});
  s.On(kpOpBodySetTransform, ID + V2 + 8, box);
  kpBody_SetLinearVelocity(box, {1.0f, 0.0f});
  s.On(kpOpBodySetLinearVelocity, ID + V2, box);
  kpBody_SetName(box, "crate");
  // The name encodes as a 2-byte prefix followed by its characters, so "crate" adds 2 + 5 and a
  // null name adds only the prefix.
  s.On(kpOpBodySetName, ID + 2 + 5, box);
  kpBody_SetName(box, nullptr);
  s.On(kpOpBodySetName, ID + 2, box);
  kpBody_SetAngularVelocity(box, 0.5f);
  s.On(kpOpBodySetAngularVelocity, ID + F, box);
  kpBody_SetTargetTransform(box, {{0.6f, 4.0f}, {1.0f, 0.0f}}, 1.0f / 60.0f, true);
  // A full transform, the time step and the wake flag.
  s.On(kpOpBodySetTargetTransform, ID + XF + F + BOOL, box);
  kpBody_ApplyForce(box, {1.0f, 0.0f}, {0.5f, 4.5f}, true);
  s.On(kpOpBodyApplyForce, ID + 2 * V2 + BOOL, box);
  kpBody_ApplyForceToCenter(box, {1.0f, 0.0f}, true);
  s.On(kpOpBodyApplyForceToCenter, ID + V2 + BOOL, box);
  kpBody_ApplyTorque(box, 1.0f, true);
  s.On(kpOpBodyApplyTorque, ID + F + BOOL, box);
  kpBody_ClearForces(box);
  s.On(kpOpBodyClearForces, ID, box);
  kpBody_ApplyLinearImpulse(box, {0.1f, 0.0f}, {0.5f, 4.5f}, true);
  s.On(kpOpBodyApplyLinearImpulse, ID + 2 * V2 + BOOL, box);
  kpBody_ApplyLinearImpulseToCenter(box, {0.1f, 0.0f}, true);
  s.On(kpOpBodyApplyLinearImpulseToCenter, ID + V2 + BOOL, box);
  kpBody_ApplyAngularImpulse(box, 0.1f, true);
  s.On(kpOpBodyApplyAngularImpulse, ID + F + BOOL, box);
  kpBody_SetLinearDamping(box, 0.1f);
  kpBody_SetAngularDamping(box, 0.1f);
  kpBody_SetGravityScale(box, 1.0f);
  kpBody_SetSleepThreshold(box, 0.05f);
  for (uint8_t kind :
       {kpOpBodySetLinearDamping, kpOpBodySetAngularDamping, kpOpBodySetGravityScale, kpOpBodySetSleepThreshold})
    s.On(kind, ID + F, box);
  kpBody_SetBullet(box, true);
  kpBody_EnableContactRecycling(box, true);
  kpBody_EnableContactEvents(box, true);
  kpBody_EnableHitEvents(box, true);
  for (uint8_t kind :
       {kpOpBodySetBullet, kpOpBodyEnableContactRecycling, kpOpBodyEnableContactEvents, kpOpBodyEnableHitEvents})
    s.On(kind, ID + BOOL, box);
  kpBody_SetSafetyFactor(box, 0.5f);
  s.On(kpOpBodySetSafetyFactor, ID + F, box);
  // A negative damping is refused, so no entry is added here.
  kpBody_SetLinearDamping(box, -1.0f);  // refused: nothing

  // The rest of the shape interface.
  kpShape_SetDensity(ballShape, 2.0f, true);
  s.On(kpOpShapeSetDensity, ID + F + BOOL, ballShape);
  kpShape_SetFriction(ballShape, 0.4f);
  kpShape_SetRestitution(ballShape, 0.1f);
  s.On(kpOpShapeSetFriction, ID + F, ballShape);
  s.On(kpOpShapeSetRestitution, ID + F, ballShape);
  kpShape_SetUserMaterial(ballShape, 7);
  s.On(kpOpShapeSetUserMaterial, ID + 8, ballShape);
  kpShape_SetSurfaceMaterial(ballShape, &ice);
  s.On(kpOpShapeSetSurfaceMaterial, ID + kMaterial, ballShape);
  kpShape_SetFilter(ballShape, kpDefaultFilter());
  s.On(kpOpShapeSetFilter, ID + 20, ballShape);
  kpShape_EnableSensorEvents(ballShape, true);
  kpShape_EnableContactEvents(ballShape, true);
  kpShape_EnablePreSolveEvents(ballShape, false);
  kpShape_EnableHitEvents(ballShape, true);
  for (uint8_t kind : {kpOpShapeEnableSensorEvents, kpOpShapeEnableContactEvents, kpOpShapeEnablePreSolveEvents,
                       kpOpShapeEnableHitEvents})
    s.On(kind, ID + BOOL, ballShape);
  kpShape_SetCapsule(ballShape, &stick);
  s.On(kpOpShapeSetCapsule, ID + 20, ballShape);
  kpShape_SetSegment(ballShape, &wall);
  s.On(kpOpShapeSetSegment, ID + 16, ballShape);
  kpShape_SetChainSegment(ballShape, &ledge);
  s.On(kpOpShapeSetChainSegment, ID + 36, ballShape);
  kpPolygon small = kpMakeBox(0.4f, 0.4f);
  kpShape_SetPolygon(ballShape, &small);
  s.On(kpOpShapeSetPolygon, ID + 144, ballShape);
  // Writes no record and no log line, so the list moves straight on to the circle.
  kpShape_SetCapsule(ballShape, &tinyCapsule);  // refused silently: nothing
  kpShape_SetCircle(ballShape, &ball);
  s.On(kpOpShapeSetCircle, ID + 12, ballShape);
  // Wind velocity, two scalars and the wake flag.
  kpShape_ApplyWind(ballShape, {5.0f, 0.0f}, 1.0f, 0.5f, true);
  s.On(kpOpShapeApplyWind, ID + V2 + 2 * F + BOOL, ballShape);

  kpExplosionDef explosion = kpDefaultExplosionDef();
  explosion.position = {0.0f, 3.0f};
  explosion.radius = 2.0f;
  explosion.impulsePerLength = 1.0f;
  kpWorld_Explode(worldId, explosion);
  // 32 bytes, starting with the world id, since kpWorld_Explode takes the whole explosion
  // definition.
  s.World(kpOpWorldExplode, 32);

  // Queries, with as many results as their callbacks saw.
  int hits = 0;
  kpQueryFilter everything = kpDefaultQueryFilter();
  kpAABB around = {{-30.0f, -5.0f}, {40.0f, 10.0f}};
  kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, around, everything, CountOverlap, &hits);
  // With zero hits, this sum is the 56 bytes of the query test. Each hit adds an id and an answer
  // byte.
  s.World(kpRecordOverlapAABB, W + V2 + 16 + 16 + 4 + size_t(hits) * (ID + BOOL) + 8);
  ASSERT_GT(hits, 2);
  hits = 0;
  kpVec2 corner = {0.0f, 0.0f};
  kpShapeProxy probe = kpMakeProxy(&corner, 1, 0.5f);
  kpWorld_OverlapShape(worldId, {0.0f, 4.0f}, probe, everything, CountOverlap, &hits);
  // The single-point proxy takes 4 + 8 + 4 bytes in place of the box.
  s.World(kpRecordOverlapShape, W + V2 + (4 + V2 + 4) + 16 + 4 + size_t(hits) * (ID + BOOL) + 8);
  hits = 0;
  kpWorld_CastRay(worldId, {0.0f, 10.0f}, {0.0f, -20.0f}, everything, CountCast, &hits);
  // Each ray hit adds 32 bytes: id, point, normal, fraction and answer.
  s.World(kpRecordCastRay, W + V2 + V2 + 16 + 4 + size_t(hits) * (ID + 2 * V2 + 2 * F) + 8);
  ASSERT_GT(hits, 0);
  hits = 0;
  kpWorld_CastShape(worldId, {0.0f, 10.0f}, probe, {0.0f, -20.0f}, everything, CountCast, &hits);
  s.World(kpRecordCastShape, W + V2 + (4 + V2 + 4) + V2 + 16 + 4 + size_t(hits) * (ID + 2 * V2 + 2 * F) + 8);
  hits = 0;
  kpCapsule moverCapsule = {{0.0f, 0.2f}, {0.0f, 1.0f}, 0.3f};
  kpWorld_CollideMover(worldId, {0.0f, -0.1f}, moverCapsule, everything, CountPlane, &hits);
  // Each plane adds 30 bytes, and this record has no trailing visit counts.
  s.World(kpRecordCollideMover, W + V2 + 20 + 16 + 4 + size_t(hits) * (ID + V2 + F + V2 + 2));
  kpWorld_CastRayClosest(worldId, {0.0f, 10.0f}, {0.0f, -20.0f}, everything);
  // 73 and 60 are the fixed sizes traced in the query recording tests.
  s.World(kpRecordCastRayClosest, 73);
  kpWorld_CastMover(worldId, {0.0f, 10.0f}, moverCapsule, {0.0f, -5.0f}, everything);
  s.World(kpRecordCastMover, 60);

  // Joints of every kind between two dynamic bodies, and every joint operation.
  kpBodyId a = DynamicBody({-4.0f, 6.0f});
  kpBodyId b = DynamicBody({-3.0f, 6.0f});
  s.WorldCreates(kpOpCreateBody, 83, a);
  s.WorldCreates(kpOpCreateBody, 83, b);
  s.Creates(kpOpCreateCircleShape, 96, a, kpCreateCircleShape(a, &shapeDef, &ball));
  s.Creates(kpOpCreateCircleShape, 96, b, kpCreateCircleShape(b, &shapeDef, &ball));

  kpRevoluteJointDef revoluteDef = kpDefaultRevoluteJointDef();
  revoluteDef.base.bodyIdA = a;
  revoluteDef.base.bodyIdB = b;
  revoluteDef.base.localFrameA.p = {0.5f, 0.0f};
  revoluteDef.base.localFrameB.p = {-0.5f, 0.0f};
  kpJointId revolute = kpCreateRevoluteJoint(worldId, &revoluteDef);
  s.WorldCreates(kpOpCreateRevoluteJoint, 120, revolute);
  kpRevoluteJoint_EnableSpring(revolute, true);
  kpRevoluteJoint_SetSpringHertz(revolute, 2.0f);
  kpRevoluteJoint_SetSpringDampingRatio(revolute, 0.5f);
  kpRevoluteJoint_SetTargetAngle(revolute, 0.25f);
  kpRevoluteJoint_EnableLimit(revolute, true);
  kpRevoluteJoint_SetLimits(revolute, -0.5f, 0.5f);
  kpRevoluteJoint_EnableMotor(revolute, true);
  kpRevoluteJoint_SetTargetMotorSpeed(revolute, 1.0f);
  kpRevoluteJoint_SetMaxMotorTorque(revolute, 10.0f);
  // The NaN rate is refused, so the list below stops at the limits, motor speed and torque.
  kpRevoluteJoint_SetSpringHertz(revolute, kNaN);  // refused: nothing
  s.On(kpOpRevoluteJointEnableSpring, ID + BOOL, revolute);
  s.On(kpOpRevoluteJointSetSpringHertz, ID + F, revolute);
  s.On(kpOpRevoluteJointSetSpringDampingRatio, ID + F, revolute);
  s.On(kpOpRevoluteJointSetTargetAngle, ID + F, revolute);
  s.On(kpOpRevoluteJointEnableLimit, ID + BOOL, revolute);
  s.On(kpOpRevoluteJointSetLimits, ID + 2 * F, revolute);
  s.On(kpOpRevoluteJointEnableMotor, ID + BOOL, revolute);
  s.On(kpOpRevoluteJointSetTargetMotorSpeed, ID + F, revolute);
  s.On(kpOpRevoluteJointSetMaxMotorTorque, ID + F, revolute);

  // Operations shared by all joint kinds, exercised here on the revolute joint. A frame record is
  // the id plus a full 16-byte transform.
  kpJoint_SetLocalFrameA(revolute, {{0.5f, 0.0f}, {1.0f, 0.0f}});
  kpJoint_SetLocalFrameB(revolute, {{-0.5f, 0.0f}, {1.0f, 0.0f}});
  kpJoint_SetCollideConnected(revolute, true);
  kpJoint_WakeBodies(revolute);
  kpJoint_SetConstraintTuning(revolute, 60.0f, 2.0f);
  kpJoint_SetForceThreshold(revolute, 1000.0f);
  kpJoint_SetTorqueThreshold(revolute, 1000.0f);
  s.On(kpOpJointSetLocalFrameA, ID + XF, revolute);
  s.On(kpOpJointSetLocalFrameB, ID + XF, revolute);
  s.On(kpOpJointSetCollideConnected, ID + BOOL, revolute);
  s.On(kpOpJointWakeBodies, ID, revolute);
  s.On(kpOpJointSetConstraintTuning, ID + 2 * F, revolute);
  s.On(kpOpJointSetForceThreshold, ID + F, revolute);
  s.On(kpOpJointSetTorqueThreshold, ID + F, revolute);

  kpPrismaticJointDef prismaticDef = kpDefaultPrismaticJointDef();
  prismaticDef.base.bodyIdA = a;
  prismaticDef.base.bodyIdB = b;
  kpJointId prismatic = kpCreatePrismaticJoint(worldId, &prismaticDef);
  s.WorldCreates(kpOpCreatePrismaticJoint, 120, prismatic);
  kpPrismaticJoint_EnableSpring(prismatic, true);
  kpPrismaticJoint_SetSpringHertz(prismatic, 2.0f);
  kpPrismaticJoint_SetSpringDampingRatio(prismatic, 0.5f);
  kpPrismaticJoint_SetTargetTranslation(prismatic, 0.1f);
  kpPrismaticJoint_EnableLimit(prismatic, true);
  kpPrismaticJoint_SetLimits(prismatic, -1.0f, 1.0f);
  kpPrismaticJoint_EnableMotor(prismatic, true);
  kpPrismaticJoint_SetTargetMotorSpeed(prismatic, 1.0f);
  kpPrismaticJoint_SetMaxMotorForce(prismatic, 10.0f);
  s.On(kpOpPrismaticJointEnableSpring, ID + BOOL, prismatic);
  s.On(kpOpPrismaticJointSetSpringHertz, ID + F, prismatic);
  s.On(kpOpPrismaticJointSetSpringDampingRatio, ID + F, prismatic);
  s.On(kpOpPrismaticJointSetTargetTranslation, ID + F, prismatic);
  s.On(kpOpPrismaticJointEnableLimit, ID + BOOL, prismatic);
  s.On(kpOpPrismaticJointSetLimits, ID + 2 * F, prismatic);
  s.On(kpOpPrismaticJointEnableMotor, ID + BOOL, prismatic);
  s.On(kpOpPrismaticJointSetTargetMotorSpeed, ID + F, prismatic);
  s.On(kpOpPrismaticJointSetMaxMotorForce, ID + F, prismatic);

  kpWeldJointDef weldDef = kpDefaultWeldJointDef();
  weldDef.base.bodyIdA = a;
  weldDef.base.bodyIdB = b;
  kpJointId weld = kpCreateWeldJoint(worldId, &weldDef);
  s.WorldCreates(kpOpCreateWeldJoint, 105, weld);
  kpWeldJoint_SetLinearHertz(weld, 5.0f);
  kpWeldJoint_SetLinearDampingRatio(weld, 1.0f);
  kpWeldJoint_SetAngularHertz(weld, 5.0f);
  kpWeldJoint_SetAngularDampingRatio(weld, 1.0f);
  s.On(kpOpWeldJointSetLinearHertz, ID + F, weld);
  s.On(kpOpWeldJointSetLinearDampingRatio, ID + F, weld);
  s.On(kpOpWeldJointSetAngularHertz, ID + F, weld);
  s.On(kpOpWeldJointSetAngularDampingRatio, ID + F, weld);

  kpDistanceJointDef distanceDef = kpDefaultDistanceJointDef();
  distanceDef.base.bodyIdA = a;
  distanceDef.base.bodyIdB = b;
  kpJointId distance = kpCreateDistanceJoint(worldId, &distanceDef);
  s.WorldCreates(kpOpCreateDistanceJoint, 128, distance);
  kpDistanceJoint_SetRestLength(distance, 1.0f);
  kpDistanceJoint_EnableSpring(distance, true);
  kpDistanceJoint_SetSpringForceRange(distance, -10.0f, 10.0f);
  kpDistanceJoint_SetSpringHertz(distance, 3.0f);
  kpDistanceJoint_SetSpringDampingRatio(distance, 0.5f);
  kpDistanceJoint_EnableLimit(distance, true);
  kpDistanceJoint_SetLimits(distance, 0.5f, 2.0f);
  kpDistanceJoint_EnableMotor(distance, true);
  kpDistanceJoint_SetTargetMotorSpeed(distance, 0.5f);
  kpDistanceJoint_SetMaxMotorForce(distance, 5.0f);
  s.On(kpOpDistanceJointSetRestLength, ID + F, distance);
  s.On(kpOpDistanceJointEnableSpring, ID + BOOL, distance);
  s.On(kpOpDistanceJointSetSpringForceRange, ID + 2 * F, distance);
  s.On(kpOpDistanceJointSetSpringHertz, ID + F, distance);
  s.On(kpOpDistanceJointSetSpringDampingRatio, ID + F, distance);
  s.On(kpOpDistanceJointEnableLimit, ID + BOOL, distance);
  s.On(kpOpDistanceJointSetLimits, ID + 2 * F, distance);
  s.On(kpOpDistanceJointEnableMotor, ID + BOOL, distance);
  s.On(kpOpDistanceJointSetTargetMotorSpeed, ID + F, distance);
  s.On(kpOpDistanceJointSetMaxMotorForce, ID + F, distance);

  kpWheelJointDef wheelDef = kpDefaultWheelJointDef();
  wheelDef.base.bodyIdA = a;
  wheelDef.base.bodyIdB = b;
  kpJointId wheel = kpCreateWheelJoint(worldId, &wheelDef);
  s.WorldCreates(kpOpCreateWheelJoint, 116, wheel);
  kpWheelJoint_EnableSpring(wheel, true);
  kpWheelJoint_SetSpringHertz(wheel, 4.0f);
  kpWheelJoint_SetSpringDampingRatio(wheel, 0.7f);
  kpWheelJoint_EnableLimit(wheel, true);
  kpWheelJoint_SetLimits(wheel, -0.2f, 0.2f);
  kpWheelJoint_EnableMotor(wheel, true);
  kpWheelJoint_SetTargetMotorSpeed(wheel, 2.0f);
  kpWheelJoint_SetMaxMotorTorque(wheel, 3.0f);
  s.On(kpOpWheelJointEnableSpring, ID + BOOL, wheel);
  s.On(kpOpWheelJointSetSpringHertz, ID + F, wheel);
  s.On(kpOpWheelJointSetSpringDampingRatio, ID + F, wheel);
  s.On(kpOpWheelJointEnableLimit, ID + BOOL, wheel);
  s.On(kpOpWheelJointSetLimits, ID + 2 * F, wheel);
  s.On(kpOpWheelJointEnableMotor, ID + BOOL, wheel);
  s.On(kpOpWheelJointSetTargetMotorSpeed, ID + F, wheel);
  s.On(kpOpWheelJointSetMaxMotorTorque, ID + F, wheel);

  kpMotorJointDef motorDef = kpDefaultMotorJointDef();
  motorDef.base.bodyIdA = a;
  motorDef.base.bodyIdB = b;
  kpJointId motor = kpCreateMotorJoint(worldId, &motorDef);
  s.WorldCreates(kpOpCreateMotorJoint, 133, motor);
  kpMotorJoint_SetLinearVelocity(motor, {0.1f, 0.0f});
  kpMotorJoint_SetAngularVelocity(motor, 0.1f);
  kpMotorJoint_SetMaxVelocityForce(motor, 10.0f);
  kpMotorJoint_SetMaxVelocityTorque(motor, 10.0f);
  kpMotorJoint_SetLinearHertz(motor, 2.0f);
  kpMotorJoint_SetLinearDampingRatio(motor, 1.0f);
  kpMotorJoint_SetAngularHertz(motor, 2.0f);
  kpMotorJoint_SetAngularDampingRatio(motor, 1.0f);
  kpMotorJoint_SetMaxSpringForce(motor, 5.0f);
  kpMotorJoint_SetMaxSpringTorque(motor, 5.0f);
  s.On(kpOpMotorJointSetLinearVelocity, ID + V2, motor);
  s.On(kpOpMotorJointSetAngularVelocity, ID + F, motor);
  s.On(kpOpMotorJointSetMaxVelocityForce, ID + F, motor);
  s.On(kpOpMotorJointSetMaxVelocityTorque, ID + F, motor);
  s.On(kpOpMotorJointSetLinearHertz, ID + F, motor);
  s.On(kpOpMotorJointSetLinearDampingRatio, ID + F, motor);
  s.On(kpOpMotorJointSetAngularHertz, ID + F, motor);
  s.On(kpOpMotorJointSetAngularDampingRatio, ID + F, motor);
  s.On(kpOpMotorJointSetMaxSpringForce, ID + F, motor);
  s.On(kpOpMotorJointSetMaxSpringTorque, ID + F, motor);

  kpMoverJointDef moverDef = kpDefaultMoverJointDef();
  moverDef.base.bodyIdA = a;
  moverDef.base.bodyIdB = b;
  kpJointId mover = kpCreateMoverJoint(worldId, &moverDef);
  s.WorldCreates(kpOpCreateMoverJoint, 105, mover);
  kpMoverJoint_SetLinearVelocity(mover, {0.0f, 0.1f});
  kpMoverJoint_SetMaxVelocityForce(mover, {1.0f, 1.0f});
  s.On(kpOpMoverJointSetLinearVelocity, ID + V2, mover);
  s.On(kpOpMoverJointSetMaxVelocityForce, ID + V2, mover);

  kpPogoJointDef pogoDef = kpDefaultPogoJointDef();
  pogoDef.base.bodyIdA = a;
  pogoDef.base.bodyIdB = b;
  kpJointId pogo = kpCreatePogoJoint(worldId, &pogoDef);
  s.WorldCreates(kpOpCreatePogoJoint, 125, pogo);
  kpPogoJoint_SetRestLength(pogo, 1.0f);
  kpPogoJoint_SetSpringHertz(pogo, 5.0f);
  kpPogoJoint_SetSpringDampingRatio(pogo, 0.5f);
  s.On(kpOpPogoJointSetRestLength, ID + F, pogo);
  s.On(kpOpPogoJointSetSpringHertz, ID + F, pogo);
  s.On(kpOpPogoJointSetSpringDampingRatio, ID + F, pogo);

  kpFilterJointDef filterDef = kpDefaultFilterJointDef();
  filterDef.base.bodyIdA = a;
  filterDef.base.bodyIdB = ground;
  // Joins a to the ground body, so this creation differs from the others. It is destroyed at once,
  // which adds an id-only destroy record.
  kpJointId filter = kpCreateFilterJoint(worldId, &filterDef);
  s.WorldCreates(kpOpCreateFilterJoint, 89, filter);
  kpDestroyJoint(filter);
  s.On(kpOpDestroyJoint, ID, filter);

  // Steps: each writes its step record first and its light hash last.
  std::vector<uint64_t> hashes;
  // The first step passes 0 sub-steps and the rest pass 4. Each step expects its step record
  // followed by a state hash, and the hash computed here must equal the hash recorded for the same
  // step.
  for (int i = 0; i < 60; ++i) {
    kpWorld_Step(worldId, 1.0f / 60.0f, i == 0 ? 0 : 4);
    hashes.push_back(kpHashWorldState(world));
    s.World(kpOpWorldStep, W + F + 4);
    s.World(kpRecordStateHash, W + 8);
  }

  kpDestroyChain(chain);
  s.On(kpOpDestroyChain, ID, chain);
  kpDestroyBody(box);
  s.On(kpOpDestroyBody, ID, box);
  // Stopping writes the 16-byte bounds record and then an end record that holds only the world id.
  kpWorld_StopRecording(worldId);
  s.World(kpRecordBounds, 16);
  s.World(kpRecordEnd, W);
  for (const std::string& line : log) EXPECT_EQ(line.rfind("invalid input: ", 0), 0u) << line;

  Stream stream = Walk(recording);
  ASSERT_TRUE(stream.ok);
  // Adds 1 for the stream's opening hash record, which Script does not list. ExpectRecords
  // therefore starts comparing at index 1.
  ASSERT_EQ(stream.records.size(), 1 + s.List().size());
  EXPECT_EQ(stream.records[0].kind, kpRecordStateHash);
  ExpectRecords(stream.records, 1, s.List());

  size_t step = 0;
  // step counts the hashes seen after the opening one. A step record is checked before its own
  // hash increments step, so the first step record pairs with step 0 and must show a sub-step
  // count of 0.
  for (const Record& record : stream.records) {
    if (record.kind == kpOpWorldStep) {
      EXPECT_EQ(F32At(record.payload, 4), 1.0f / 60.0f);
      EXPECT_EQ(U32At(record.payload, 8), step == 0 ? 0u : 4u);  // the sub-step count as passed
    }
    if (record.kind == kpRecordStateHash && &record != &stream.records[0]) {
      ASSERT_LT(step, hashes.size());
      EXPECT_EQ(U64At(record.payload, 4), hashes[step]) << "step " << step;
      ++step;
    }
  }
  EXPECT_EQ(step, 60u);
  // The scene moved: the hashes are not all one value.
  EXPECT_NE(hashes.front(), hashes.back());

  // The whole stream, byte for byte: it calls every recorded operation at
  // least once, so any change to a code, an argument's order or its encoding
  // shows here. The world's generation depends on the worlds this process
  // made before, so it is taken out where a record starts with the world.
  const uint8_t* data = static_cast<const uint8_t*>(kpRecording_GetData(recording));
  std::vector<uint8_t> bytes(data, data + kpRecording_GetSize(recording));
  // Records start after a 32-byte header and the stream's image. Each record is 4 header bytes
  // followed by its payload, so offset + 4 and offset + 5 are the first two bytes of the payload.
  size_t offset = 32 + stream.imageSize;
  for (size_t i = 0; i < stream.records.size(); ++i) {
    // Record i matches list entry i - 1 because of the opening hash, which itself starts with the
    // world id.
    if (i == 0 || s.List()[i - 1].startsWithWorld) {
      bytes[offset + 4] = 0;
      bytes[offset + 5] = 0;
    }
    offset += 4 + stream.records[i].payload.size();
  }
  // A 64-bit FNV-1a hash over the masked bytes. Together with the total size of 10068, it pins
  // every code, argument order and encoding in the stream.
  uint64_t fnv = 14695981039346656037ull;
  for (uint8_t byte : bytes) fnv = (fnv ^ byte) * 1099511628211ull;
  EXPECT_EQ(bytes.size(), 10068u);
  EXPECT_EQ(fnv, 0xc0e09e067e6e389bull);

  // Every operation in the table is among them.
  std::vector<bool> seen(256);
  for (const Record& record : stream.records) seen[record.kind] = true;
  for (uint8_t kind : kpRecordKinds) EXPECT_TRUE(seen[kind]) << "kind " << int(kind);
}

// Calls made from a step's callback: the world is locked, so only the calls
// that apply while locked record, except that a shape creator records its
// refused call with the null id.
struct LockedCalls {
  kpWorldId worldId;
  kpBodyId ground;
  kpBodyId body;
  kpShapeId shape;
  bool done;
};
// Set just before the step and cleared after it.
LockedCalls* g_locked = nullptr;

bool AnyOverlap(kpShapeId, void*) { return true; }

// What each of these calls records is spelled out in the test below: gravity and the body name are
// recorded and applied; the circle creation is recorded with the null id; the restitution
// threshold, body creation, wake and query calls write nothing; and the listed refusals change
// nothing.
float FrictionCallingBack(float frictionA, uint64_t, float frictionB, uint64_t) {
  if (!g_locked->done) {
    g_locked->done = true;
    kpWorld_SetRestitutionThreshold(g_locked->worldId, 2.0f);
    kpWorld_SetGravity(g_locked->worldId, {0.0f, -5.0f});
    kpBodyDef bodyDef = kpDefaultBodyDef();
    kpCreateBody(g_locked->worldId, &bodyDef);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    kpCircle circle = {{0.0f, 0.0f}, 0.25f};
    kpCreateCircleShape(g_locked->body, &shapeDef, &circle);
    kpBody_SetAwake(g_locked->body, true);
    kpBody_SetName(g_locked->body, "hot");
    // Refused while locked, before recording.
    kpBody_SetMassData(g_locked->body, {2.0f, {0.0f, 0.0f}, 1.0f});
    kpBody_Disable(g_locked->body);
    kpDestroyShape(g_locked->shape, true);
    kpVec2 points[2] = {{-1.0f, 2.0f}, {1.0f, 2.0f}};
    kpChainDef chainDef = kpDefaultChainDef();
    chainDef.points = points;
    chainDef.pointCount = 2;
    chainDef.ghost1 = {-2.0f, 2.0f};
    chainDef.ghost2 = {2.0f, 2.0f};
    kpCreateChain(g_locked->ground, &chainDef);
    kpDestroyBody(g_locked->body);
    kpAABB box = {{-1.0f, -1.0f}, {1.0f, 1.0f}};
    kpWorld_OverlapAABB(g_locked->worldId, {0.0f, 0.0f}, box, kpDefaultQueryFilter(), AnyOverlap, nullptr);
  }
  // Returns the smaller of the two frictions, so the step's mixing still works while the callback
  // also runs its calls.
  return frictionA < frictionB ? frictionA : frictionB;
}

// The ground box's top is at y = 0.5 and the ball's bottom is at 0.9 - 0.5 = 0.4, so they overlap
// at the first step and the friction callback runs within it.
TEST_F(RecordedOperationsTest, CallsWhileTheWorldStepsRecordOnlyWhereTheyApply) {
  kpBodyDef groundDef = kpDefaultBodyDef();
  kpBodyId ground = kpCreateBody(worldId, &groundDef);
  kpShapeDef shapeDef = kpDefaultShapeDef();
  kpPolygon box = kpMakeBox(5.0f, 0.5f);
  kpCreatePolygonShape(ground, &shapeDef, &box);
  kpBodyId ball = DynamicBody({0.0f, 0.9f});
  kpCircle circle = {{0.0f, 0.0f}, 0.5f};
  kpShapeId ballShape = kpCreateCircleShape(ball, &shapeDef, &circle);
  LockedCalls calls = {worldId, ground, ball, ballShape, false};
  g_locked = &calls;
  // Set before recording starts, so it adds no record of its own.
  kpWorld_SetFrictionCallback(worldId, FrictionCallingBack);

  kpWorld_StartRecording(worldId, recording);
  kpWorld_Step(worldId, 1.0f / 60.0f, 4);
  kpWorld_StopRecording(worldId);
  g_locked = nullptr;
  ASSERT_TRUE(calls.done);

  Script s(worldId);
  s.World(kpRecordStateHash, W + 8);
  // The step record comes before anything the callback records during that same step. The closing
  // hash follows all of them.
  s.World(kpOpWorldStep, W + F + 4);
  s.World(kpOpWorldSetGravity, W + V2);
  s.Creates(kpOpCreateCircleShape, 96, ball, kp_nullShapeId);
  s.On(kpOpBodySetName, ID + 2 + 3, ball);
  s.World(kpRecordStateHash, W + 8);
  s.World(kpRecordBounds, 16);
  s.World(kpRecordEnd, W);
  Stream stream = Walk(recording);
  ASSERT_TRUE(stream.ok);
  ASSERT_EQ(stream.records.size(), s.List().size());
  ExpectRecords(stream.records, 0, s.List());
  // Gravity took effect, but the restitution threshold did not. The ball shape, the enabled body
  // and the ground's single shape show that the refused calls changed nothing.
  EXPECT_EQ(kpWorld_GetGravity(worldId).y, -5.0f);
  EXPECT_NE(kpWorld_GetRestitutionThreshold(worldId), 2.0f);
  EXPECT_TRUE(kpShape_IsValid(ballShape));
  EXPECT_TRUE(kpBody_IsEnabled(ball));
  EXPECT_EQ(kpBody_GetShapeCount(ground), 1);
}

}  // namespace
