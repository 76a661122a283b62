// Tests of recording world queries: inputs, the callbacks' answers and results, several threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "physics/kp.h"
#include "physics/io/recording.h"
#include "physics/world/world.h"
#include "tests/physics/io/recording_checks.h"

using namespace recording_checks;

namespace {

// A ground box (top at y = 0) and three balls resting on it, recorded from
// the moment the scene stands.
class QueryRecordingTest : public ::testing::Test {
 protected:
  // The ground body keeps the default body type. Its 10 by 1 half-size box is centred at y = -1,
  // so its top is at y = 0. Three balls of radius 0.5 at x = -2, 0 and 2 sit with their centres at
  // y = 0.5. Recording starts only after the scene is built, so no creation records appear.
  void SetUp() override {
    kpWorldDef def = kpDefaultWorldDef();
    worldId = kpCreateWorld(&def);
    kpBodyDef groundDef = kpDefaultBodyDef();
    kpBodyId ground = kpCreateBody(worldId, &groundDef);
    kpShapeDef shapeDef = kpDefaultShapeDef();
    kpPolygon box = kpMakeOffsetBox(10.0f, 1.0f, {0.0f, -1.0f}, {1.0f, 0.0f});
    groundShape = kpCreatePolygonShape(ground, &shapeDef, &box);
    for (int i = 0; i < 3; ++i) {
      kpBodyDef ballDef = kpDefaultBodyDef();
      ballDef.type = kpDynamicBody;
      ballDef.position = {-2.0f + 2.0f * float(i), 0.5f};
      kpBodyId ball = kpCreateBody(worldId, &ballDef);
      kpCircle circle = {{0.0f, 0.0f}, 0.5f};
      kpCreateCircleShape(ball, &shapeDef, &circle);
    }
    recording = kpCreateRecording(0);
    kpWorld_StartRecording(worldId, recording);
  }
  void TearDown() override {
    kpDestroyWorld(worldId);
    kpDestroyRecording(recording);
  }

  // The records after the stream's opening hash.
  std::vector<Record> Queries() {
    // Walk parses the whole recording. Queries drops the first record with begin() + 1, so index 0
    // of the result is the first query.
    Stream stream = Walk(recording);
    EXPECT_TRUE(stream.ok);
    return {stream.records.begin() + 1, stream.records.end()};
  }

  kpWorldId worldId;
  kpShapeId groundShape;
  kpRecording* recording;
};

// Collects what the callbacks were handed. answer is returned by Overlap. castAnswer is returned
// by Cast unless it is -2, in which case Cast returns the hit fraction unchanged.
struct Seen {
  std::vector<kpShapeId> shapes;
  std::vector<float> fractions;
  std::vector<kpPlaneResult> planes;
  bool answer = true;
  float castAnswer = -2.0f;  // -2: answer with the fraction
};

bool Overlap(kpShapeId shapeId, void* context) {
  Seen* seen = static_cast<Seen*>(context);
  seen->shapes.push_back(shapeId);
  return seen->answer;
}

// The returned value is recorded next to the hit fraction it was given, which is what the cast
// tests compare.
float Cast(kpShapeId shapeId, kpVec2, kpVec2, float fraction, void* context) {
  Seen* seen = static_cast<Seen*>(context);
  seen->shapes.push_back(shapeId);
  seen->fractions.push_back(fraction);
  return seen->castAnswer == -2.0f ? fraction : seen->castAnswer;
}

bool Plane(kpShapeId shapeId, const kpPlaneResult* plane, void* context) {
  Seen* seen = static_cast<Seen*>(context);
  seen->shapes.push_back(shapeId);
  seen->planes.push_back(*plane);
  return true;
}

// Traced layout of the overlap record: world id at 0, origin (1, 2) at 4 and 8, the box from 12 to
// 27, the two 64-bit filter words at 28 and 36, and the hit count at 44. Then come 9 bytes per hit
// and two 32-bit visit counts. With no hits this is 48 + 8 = 56 bytes.
TEST_F(QueryRecordingTest, OverlapWithoutHitsRecordsItsInputsAndStatistics) {
  Seen seen;
  kpAABB far = {{100.0f, 100.0f}, {101.0f, 101.0f}};
  kpQueryFilter filter = {0x3, 0x5};
  kpTreeStats stats = kpWorld_OverlapAABB(worldId, {1.0f, 2.0f}, far, filter, Overlap, &seen);
  std::vector<Record> records = Queries();
  ASSERT_EQ(records.size(), 1u);
  const std::vector<uint8_t>& p = records[0].payload;
  EXPECT_EQ(records[0].kind, kpRecordOverlapAABB);
  ASSERT_EQ(p.size(), 56u);
  EXPECT_EQ(U32At(p, 0), PackWorld(worldId));
  EXPECT_EQ(F32At(p, 4), 1.0f);
  EXPECT_EQ(F32At(p, 8), 2.0f);
  EXPECT_EQ(F32At(p, 12), 100.0f);
  EXPECT_EQ(F32At(p, 24), 101.0f);
  EXPECT_EQ(U64At(p, 28), 0x3u);
  EXPECT_EQ(U64At(p, 36), 0x5u);
  EXPECT_EQ(U32At(p, 44), 0u);
  EXPECT_EQ(U32At(p, 48), uint32_t(stats.nodeVisits));
  EXPECT_EQ(U32At(p, 52), uint32_t(stats.leafVisits));
}

// The first box covers the ground top and all three balls, giving four hits. Each hit entry is an
// 8-byte shape id followed by one answer byte, at 48 + 9i.
TEST_F(QueryRecordingTest, OverlapResultsCarryTheCallbacksAnswers) {
  kpAABB all = {{-5.0f, -1.0f}, {5.0f, 2.0f}};
  Seen every;
  kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, all, kpDefaultQueryFilter(), Overlap, &every);
  ASSERT_EQ(every.shapes.size(), 4u);
  // Only the balls: one tree, whose walk stops at the first answer of false.
  kpAABB balls = {{-5.0f, 0.3f}, {5.0f, 1.0f}};
  // This box starts at y = 0.3, above the ground top at 0, so only the balls' tree is walked.
  // Answering false stops the walk at the first ball, which gives one leaf visit. That leaves one
  // entry ending at 57, with the visit counts at 57 and 61.
  Seen first;
  first.answer = false;
  kpTreeStats stats = kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, balls, kpDefaultQueryFilter(), Overlap, &first);
  ASSERT_EQ(first.shapes.size(), 1u);

  std::vector<Record> records = Queries();
  ASSERT_EQ(records.size(), 2u);
  const std::vector<uint8_t>& a = records[0].payload;
  ASSERT_EQ(U32At(a, 44), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(U64At(a, 48 + 9 * i), PackId(every.shapes[i]));
    EXPECT_EQ(a[48 + 9 * i + 8], 1);
  }
  const std::vector<uint8_t>& b = records[1].payload;
  ASSERT_EQ(b.size(), 56u + 9u);
  EXPECT_EQ(U32At(b, 44), 1u);
  EXPECT_EQ(U64At(b, 48), PackId(first.shapes[0]));
  EXPECT_EQ(b[56], 0);
  EXPECT_EQ(U32At(b, 57), uint32_t(stats.nodeVisits));
  EXPECT_EQ(U32At(b, 61), uint32_t(stats.leafVisits));
  EXPECT_EQ(stats.leafVisits, 1);
}

// The ray starts at (5, 10), clear of the balls, and travels 12.5 downward. It meets the ground
// top after 10, giving fraction 10 / 12.5 = 0.8. Record layout: 36 bytes of input, the count at
// 36, then 32 bytes per hit: id at 40, point at 48, normal at 56, the hit fraction at 64 and the
// callback's answer at 68. The answer, 0.5, is stored separately from the hit fraction, 0.8.
TEST_F(QueryRecordingTest, CastRecordsTheHitFractionBesideTheAnswer) {
  Seen seen;
  seen.castAnswer = 0.5f;
  // Straight down onto the ground's top from 10 above: the hit is at 0.8 of 12.5.
  kpWorld_CastRay(worldId, {5.0f, 10.0f}, {0.0f, -12.5f}, kpDefaultQueryFilter(), Cast, &seen);
  ASSERT_EQ(seen.fractions.size(), 1u);
  EXPECT_NEAR(seen.fractions[0], 0.8f, 1e-6f);

  std::vector<Record> records = Queries();
  ASSERT_EQ(records.size(), 1u);
  const std::vector<uint8_t>& p = records[0].payload;
  EXPECT_EQ(records[0].kind, kpRecordCastRay);
  ASSERT_EQ(p.size(), 4u + 8 + 8 + 16 + 4 + 32 + 8);
  EXPECT_EQ(U32At(p, 36), 1u);
  EXPECT_EQ(U64At(p, 40), PackId(groundShape));
  EXPECT_EQ(F32At(p, 48), 5.0f);  // the point
  EXPECT_EQ(F32At(p, 52), 0.0f);
  EXPECT_EQ(F32At(p, 56), 0.0f);  // the normal
  EXPECT_EQ(F32At(p, 60), 1.0f);
  EXPECT_EQ(F32At(p, 64), seen.fractions[0]);
  EXPECT_EQ(F32At(p, 68), 0.5f);
}

// The first ray at x = 50 passes beyond the ground's x range of -10 to 10 and misses. The second
// ray at x = 0 meets the middle ball. The closest-ray record is 36 bytes of input and 28 bytes of
// result, which stay zero on a miss, followed by the visit counts at 64 and 68 and a hit flag at
// 72.
TEST_F(QueryRecordingTest, ClosestRayAndMoverCastRecordTheirResults) {
  kpQueryFilter filter = kpDefaultQueryFilter();
  kpRayResult miss = kpWorld_CastRayClosest(worldId, {50.0f, 10.0f}, {0.0f, -20.0f}, filter);
  ASSERT_FALSE(miss.hit);
  kpRayResult hit = kpWorld_CastRayClosest(worldId, {0.0f, 10.0f}, {0.0f, -20.0f}, filter);
  ASSERT_TRUE(hit.hit);
  kpCapsule mover = {{0.0f, 0.0f}, {0.0f, 1.0f}, 0.25f};
  // The capsule at x = 4 is clear of the ball at x = 2, whose right edge is at 2.5. Its lowest
  // point at y = 4.75 reaches the ground within the 10-unit sweep, so the fraction must be below
  // 1. Record layout: world 4, origin 8, capsule 20 (radius at 28), translation 8, filter 16 and
  // the fraction at 56, for 60 bytes.
  float fraction = kpWorld_CastMover(worldId, {4.0f, 5.0f}, mover, {0.0f, -10.0f}, filter);

  std::vector<Record> records = Queries();
  ASSERT_EQ(records.size(), 3u);
  const std::vector<uint8_t>& m = records[0].payload;
  EXPECT_EQ(records[0].kind, kpRecordCastRayClosest);
  ASSERT_EQ(m.size(), 73u);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 36, m.begin() + 64), std::vector<uint8_t>(28, 0));
  EXPECT_EQ(U32At(m, 64), uint32_t(miss.nodeVisits));
  EXPECT_EQ(U32At(m, 68), uint32_t(miss.leafVisits));
  EXPECT_EQ(m[72], 0);

  const std::vector<uint8_t>& h = records[1].payload;
  EXPECT_EQ(U64At(h, 36), PackId(hit.shapeId));
  EXPECT_EQ(F32At(h, 60), hit.fraction);
  EXPECT_EQ(h[72], 1);

  const std::vector<uint8_t>& c = records[2].payload;
  EXPECT_EQ(records[2].kind, kpRecordCastMover);
  ASSERT_EQ(c.size(), 60u);
  EXPECT_EQ(F32At(c, 12), 0.0f);  // the mover's first centre
  EXPECT_EQ(F32At(c, 28), 0.25f);
  EXPECT_EQ(F32At(c, 56), fraction);
  EXPECT_LT(fraction, 1.0f);
}

TEST_F(QueryRecordingTest, ShapeQueriesAndMoverCollisionRecordTheirEntries) {
  kpVec2 point = {0.0f, 0.0f};
  kpShapeProxy probe = kpMakeProxy(&point, 1, 0.25f);
  Seen overlap;
  kpWorld_OverlapShape(worldId, {0.0f, 0.5f}, probe, kpDefaultQueryFilter(), Overlap, &overlap);
  Seen cast;
  // Cast-shape layout: world, origin, the 16-byte proxy, the translation at 28 (y at 32), the
  // filter, the count at 52 and 32-byte hits from 56, with the first fraction at 56 + 24 = 80.
  kpWorld_CastShape(worldId, {2.0f, 5.0f}, probe, {0.0f, -10.0f}, kpDefaultQueryFilter(), Cast, &cast);
  Seen planes;
  kpCapsule mover = {{0.0f, 0.0f}, {0.0f, 0.5f}, 0.3f};
  // The capsule's bottom is at 0.2 - 0.3 = -0.1, below the ground top, so it touches the ground.
  // Each plane entry is 30 bytes: id at 52, normal at 60 and 64, offset at 68, point at 72, then a
  // hit byte at 80 and an answer byte at 81.
  kpWorld_CollideMover(worldId, {4.0f, 0.2f}, mover, kpDefaultQueryFilter(), Plane, &planes);
  ASSERT_EQ(overlap.shapes.size(), 1u);
  ASSERT_GE(cast.shapes.size(), 1u);
  ASSERT_GE(planes.planes.size(), 1u);

  std::vector<Record> records = Queries();
  ASSERT_EQ(records.size(), 3u);
  const std::vector<uint8_t>& o = records[0].payload;
  EXPECT_EQ(records[0].kind, kpRecordOverlapShape);
  ASSERT_EQ(o.size(), 4u + 8 + 16 + 16 + 4 + 9 + 8);
  EXPECT_EQ(U32At(o, 12), 1u);  // the proxy's point count
  EXPECT_EQ(F32At(o, 24), 0.25f);
  EXPECT_EQ(U64At(o, 48), PackId(overlap.shapes[0]));

  const std::vector<uint8_t>& c = records[1].payload;
  EXPECT_EQ(records[1].kind, kpRecordCastShape);
  ASSERT_EQ(c.size(), 4u + 8 + 16 + 8 + 16 + 4 + 32 * cast.shapes.size() + 8);
  EXPECT_EQ(U32At(c, 52), uint32_t(cast.shapes.size()));
  EXPECT_EQ(F32At(c, 32), -10.0f);  // the translation
  EXPECT_EQ(F32At(c, 80), cast.fractions[0]);

  const std::vector<uint8_t>& m = records[2].payload;
  EXPECT_EQ(records[2].kind, kpRecordCollideMover);
  size_t count = planes.planes.size();
  ASSERT_EQ(m.size(), 4 + 8 + 20 + 16 + 4 + count * 30);  // no statistics
  EXPECT_EQ(U32At(m, 48), uint32_t(count));
  const kpPlaneResult& first = planes.planes[0];
  EXPECT_EQ(U64At(m, 52), PackId(planes.shapes[0]));
  EXPECT_EQ(F32At(m, 60), first.plane.normal.x);
  EXPECT_EQ(F32At(m, 64), first.plane.normal.y);
  EXPECT_EQ(F32At(m, 68), first.plane.offset);
  EXPECT_EQ(F32At(m, 72), first.point.x);
  EXPECT_EQ(m[80], 1);  // hit
  EXPECT_EQ(m[81], 1);  // answer
}

// Each thread runs 200 queries around one ball (x = -2 or x = 2), and each query catches that ball
// and the ground. Every one of the 400 records must parse to a size of 56 + 9 × count, which fails
// if bytes from the two threads were interleaved inside a record.
TEST_F(QueryRecordingTest, QueriesOnSeveralThreadsCommitWholeRecords) {
  auto run = [this](float x) {
    for (int i = 0; i < 200; ++i) {
      Seen seen;
      kpAABB box = {{x - 1.0f, -1.0f}, {x + 1.0f, 1.0f}};
      kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, box, kpDefaultQueryFilter(), Overlap, &seen);
    }
  };
  std::thread a(run, -2.0f);
  std::thread b(run, 2.0f);
  a.join();
  b.join();
  std::vector<Record> records = Queries();
  ASSERT_EQ(records.size(), 400u);
  for (const Record& record : records) {
    ASSERT_EQ(record.kind, kpRecordOverlapAABB);
    uint32_t count = U32At(record.payload, 44);
    ASSERT_EQ(record.payload.size(), 56u + 9u * count);
    EXPECT_EQ(count, 2u);  // a ball and the ground
  }
}

// Stops the recording from inside the query's callback.
bool StopRecordingInside(kpShapeId, void* context) {
  kpWorld_StopRecording(*static_cast<kpWorldId*>(context));
  return true;
}

// The query that was running when the recording stopped is not written. After the opening hash,
// the stream holds only the closing bounds and end records.
TEST_F(QueryRecordingTest, QueryWhoseCallbackStopsTheRecordingLeavesTheStreamClosed) {
  kpAABB all = {{-5.0f, -1.0f}, {5.0f, 2.0f}};
  kpWorld_OverlapAABB(worldId, {0.0f, 0.0f}, all, kpDefaultQueryFilter(), StopRecordingInside, &worldId);
  std::vector<Record> records = Queries();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, kpRecordBounds);
  EXPECT_EQ(records[1].kind, kpRecordEnd);
}

}  // namespace
