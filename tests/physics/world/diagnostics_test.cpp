/*
 * Checks the world's diagnostic output. kpWorld_Draw is driven through a debug-draw table whose
 * callbacks append each call's kind and colour to a Recorder, so tests can count what was drawn,
 * and in which colour, under different flags, drawing bounds and a locked world. The memory-report
 * tests call kpWorld_DumpMemoryStats inside a fixture that enters a fresh temporary directory in
 * SetUp and leaves it in TearDown. They then parse the written file into label-to-values lists and
 * compare those with live world fields and with the total line. Both fixtures build on
 * interface_fixture::WorldTest and use its worldId and world directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/physics/interface_fixture.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"

namespace {

// Every callback call, as "kind colour".
struct Recorder {
  // Kind and colour of each callback in call order; transforms are stored with colour 0 because
  // their callback receives no colour.
  std::vector<std::pair<std::string, uint32_t>> calls;
  // Text of each string call in order, kept separately so a test can search for a body's name.
  std::vector<std::string> texts;
  int Count(const std::string& kind, uint32_t color) const {
    int n = 0;
    // Each comparison adds 0 or 1, so this counts calls that match both kind and colour.
    for (const auto& call : calls) n += call.first == kind && call.second == color;
    return n;
  }
  // Counts a kind in any colour, for example to subtract one colour's calls from the total.
  int Count(const std::string& kind) const {
    int n = 0;
    for (const auto& call : calls) n += call.first == kind;
    return n;
  }
};

// Turns the opaque context pointer that each callback receives back into the Recorder stored by
// RecordingDraw.
Recorder* Rec(void* context) { return static_cast<Recorder*>(context); }

// Starts from the library defaults so every flag keeps its default and only the callbacks and
// context change. Lambdas without captures convert to plain function pointers, which is why the
// recorder has to travel through draw.context.
kpDebugDraw RecordingDraw(Recorder* recorder) {
  kpDebugDraw draw = kpDefaultDebugDraw();
  draw.context = recorder;
  draw.drawPolygonFcn = [](kpTransform, const kpVec2*, int, uint32_t c, void* x) {
    Rec(x)->calls.push_back({"polygon", c});
  };
  draw.drawSolidPolygonFcn = [](kpTransform, const kpVec2*, int, float, uint32_t c, void* x) {
    Rec(x)->calls.push_back({"solid polygon", c});
  };
  draw.drawCircleFcn = [](kpVec2, float, uint32_t c, void* x) { Rec(x)->calls.push_back({"circle", c}); };
  draw.drawSolidCircleFcn = [](kpTransform, kpVec2, float, uint32_t c, void* x) {
    Rec(x)->calls.push_back({"solid circle", c});
  };
  draw.drawSolidCapsuleFcn = [](kpVec2, kpVec2, float, uint32_t c, void* x) {
    Rec(x)->calls.push_back({"solid capsule", c});
  };
  draw.drawSegmentFcn = [](kpVec2, kpVec2, uint32_t c, void* x) { Rec(x)->calls.push_back({"segment", c}); };
  draw.drawTransformFcn = [](kpTransform, void* x) { Rec(x)->calls.push_back({"transform", 0}); };
  draw.drawPointFcn = [](kpVec2, float, uint32_t c, void* x) { Rec(x)->calls.push_back({"point", c}); };
  draw.drawStringFcn = [](kpVec2, const char* text, uint32_t c, void* x) {
    Rec(x)->calls.push_back({"string", c});
    Rec(x)->texts.push_back(text);
  };
  draw.drawBoundsFcn = [](kpAABB, uint32_t c, void* x) { Rec(x)->calls.push_back({"bounds", c}); };
  return draw;
}

class DebugDrawTest : public interface_fixture::WorldTest {};

TEST_F(DebugDrawTest, DefaultDrawingShowsEveryShapeOnceWithItsColour) {
  kpBodyId ground = Body(kpStaticBody);
  Box(ground, 5.0f, 0.5f);
  kpChainSegment chain = {{-6.0f, 2.0f}, {{-5.0f, 2.0f}, {5.0f, 2.0f}}, {6.0f, 2.0f}, -1};
  kpShapeDef def = kpDefaultShapeDef();
  kpCreateChainSegmentShape(ground, &def, &chain);
  kpBodyId platform = Body(kpKinematicBody, {0.0f, 5.0f});
  kpCapsule capsule = {{-1.0f, 0.0f}, {1.0f, 0.0f}, 0.25f};
  kpCreateCapsuleShape(platform, &def, &capsule);
  kpBodyId ball = Body(kpDynamicBody, {0.0f, 8.0f});
  Circle(ball, 0.5f);
  kpBodyId stick = Body(kpDynamicBody, {3.0f, 8.0f});
  Circle(stick, 0.25f);
  Segment(stick, {0.0f, 0.0f}, {1.0f, 0.0f});
  kpShapeDef sensorDef = kpDefaultShapeDef();
  sensorDef.isSensor = true;
  Circle(Body(kpStaticBody, {-3.0f, 3.0f}), 0.5f, {0.0f, 0.0f}, sensorDef);
  kpShapeDef painted = kpDefaultShapeDef();
  painted.material.customColor = 0x123456;
  Box(Body(kpDynamicBody, {6.0f, 8.0f}), 0.5f, 0.5f, {0.0f, 0.0f}, painted);
  kpBodyId massless = Body(kpDynamicBody, {-6.0f, 8.0f});
  // Reuses the painted definition with the custom colour cleared and zero density, so this box
  // gives its dynamic body no mass.
  painted.material.customColor = 0;
  painted.density = 0.0f;
  Box(massless, 0.5f, 0.5f, {0.0f, 0.0f}, painted);
  // Putting the stick to sleep makes both its circle and its segment use the sleeping colour
  // expected below.
  kpBody_SetAwake(stick, false);

  Recorder recorder;
  kpDebugDraw draw = RecordingDraw(&recorder);
  // Two identical passes show that drawing changes nothing that would alter a second call.
  for (int pass = 0; pass < 2; ++pass) {
    recorder.calls.clear();
    kpWorld_Draw(worldId, &draw);
    EXPECT_EQ(recorder.Count("solid polygon", 0x98fb98), 1);  // static ground
    EXPECT_EQ(recorder.Count("segment", 0x98fb98), 1);        // the chain segment...
    EXPECT_EQ(recorder.Count("point", 0x98fb98), 1);          // ...and its end point
    EXPECT_EQ(recorder.Count("solid capsule", 0x4169e1), 1);  // kinematic
    EXPECT_EQ(recorder.Count("solid circle", 0xffc0cb), 1);   // awake
    EXPECT_EQ(recorder.Count("solid circle", 0x808080), 1);   // asleep
    EXPECT_EQ(recorder.Count("segment", 0x808080), 1);
    EXPECT_EQ(recorder.Count("solid circle", 0xf5deb3), 1);   // sensor
    EXPECT_EQ(recorder.Count("solid polygon", 0x123456), 1);  // its own colour
    EXPECT_EQ(recorder.Count("solid polygon", 0xff0000), 1);  // dynamic without mass
    // Ten calls in all: one per shape across the nine shapes, plus the extra point drawn with the
    // chain segment.
    EXPECT_EQ(recorder.calls.size(), 10u);                    // and nothing else
  }

  // Only shapes overlapping the drawing bounds are drawn.
  recorder.calls.clear();
  // The box from (-1,7) to (1,9) covers only the ball at (0,8) with radius 0.5. The stick at x=3
  // and the boxes at x=±6 fall outside it.
  draw.drawingBounds = {{-1.0f, 7.0f}, {1.0f, 9.0f}};
  kpWorld_Draw(worldId, &draw);
  EXPECT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.Count("solid circle", 0xffc0cb), 1);

  // Nothing is drawn while the world steps.
  recorder.calls.clear();
  // Sets the world's lock flag by hand, as a step in progress would, and clears it again
  // afterwards so the fixture's teardown runs on an unlocked world.
  world->locked = true;
  kpWorld_Draw(worldId, &draw);
  world->locked = false;
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(DebugDrawTest, BodiesJointsContactsAndIslandsAreDrawnOncePerCall) {
  kpBodyId ground = Body(kpStaticBody);
  Box(ground, 5.0f, 0.5f);
  // The body sits at y=0.99, so the bottom of its half-size-0.5 box is at 0.49, just under the
  // ground's top face at 0.5, and one step creates contacts.
  kpBodyId a = Body(kpDynamicBody, {-1.0f, 0.99f});
  Box(a, 0.5f, 0.5f);
  // A second shape on body a checks that a body's name is drawn once per body, not once per shape.
  Circle(a, 0.25f, {0.0f, 0.3f});
  kpBodyId b = Body(kpDynamicBody, {1.0f, 0.99f});
  Box(b, 0.5f, 0.5f);
  kpBody_SetName(a, "left");
  kpFilterJointDef joint = kpDefaultFilterJointDef();
  joint.base.bodyIdA = a;
  joint.base.bodyIdB = b;
  kpCreateFilterJoint(worldId, &joint);
  // One step builds the contacts and the island that the contact and island overlays draw.
  Step();

  Recorder recorder;
  kpDebugDraw draw = RecordingDraw(&recorder);
  // Shapes are off so the counts below come only from the other overlays.
  draw.drawShapes = false;
  draw.drawBodyNames = true;
  draw.drawMass = true;
  draw.drawJoints = true;
  draw.drawContacts = true;
  draw.drawIslands = true;
  draw.drawBounds = true;
  kpWorld_Draw(worldId, &draw);

  // The four shapes are the ground box, a's box and circle, and b's box.
  EXPECT_EQ(recorder.Count("bounds", 0xffd700), 4);  // one fat box per shape
  EXPECT_EQ(recorder.Count("string", 0xf5f5f5), 1);  // one named body, though it has two shapes
  // The counts of two here follow the two dynamic bodies, a and b; the static ground adds none.
  EXPECT_EQ(recorder.Count("transform"), 2);         // one per dynamic body
  EXPECT_EQ(recorder.Count("segment", 0xf5f5f5), 2);
  EXPECT_EQ(recorder.Count("string", 0xffffff), 2);  // the masses
  EXPECT_EQ(recorder.Count("point", 0x87cefa), 2);   // the joint, once from either body
  EXPECT_EQ(recorder.Count("bounds", 0xff4500), 1);  // both bodies share one island
  // Sums the manifold points over a's and b's contacts. The bodies are 2 apart with half-widths of
  // 0.5, so each contact pairs one of them with the ground and is counted once.
  int contactPoints = 0;
  for (kpBodyId body : {a, b}) {
    kpContactData data[4];
    int n = kpBody_GetContactData(body, data, 4);
    for (int i = 0; i < n; ++i) contactPoints += data[i].manifold.pointCount;
  }
  // Each contact once, though the ground's contacts are in two bodies' lists.
  EXPECT_GT(contactPoints, 0);
  // Joint points have their own colour, so removing them leaves only contact points.
  int drawnPoints = recorder.Count("point") - recorder.Count("point", 0x87cefa);
  EXPECT_EQ(drawnPoints, contactPoints);
  // The name set with kpBody_SetName reaches drawStringFcn as its text.
  EXPECT_NE(std::find(recorder.texts.begin(), recorder.texts.end(), "left"), recorder.texts.end());

  // Graph colours and contact forces.
  recorder.calls.clear();
  // A fresh table resets every flag set above to its default before the next set of flags is
  // chosen.
  draw = RecordingDraw(&recorder);
  draw.drawShapes = false;
  draw.drawContacts = true;
  draw.drawGraphColors = true;
  draw.drawContactForces = true;
  draw.drawFrictionForces = true;
  draw.drawContactFeatures = true;
  kpWorld_Draw(worldId, &draw);
  // With these options each contact point gives one point, one segment in each of two colours and
  // one feature string.
  EXPECT_EQ(recorder.Count("point"), contactPoints);
  EXPECT_EQ(recorder.Count("segment", 0xff00ff), contactPoints);
  EXPECT_EQ(recorder.Count("segment", 0xffff00), contactPoints);
  EXPECT_EQ(recorder.Count("string", 0xffa500), contactPoints);
}

// The memory report is written in the current directory; these tests run it
// in a fresh temporary one.
class MemoryReportTest : public interface_fixture::WorldTest {
 protected:
  // Base setup runs first so the world exists. mkdtemp then replaces the XXXXXX in place, the old
  // working directory is saved, and the process moves into the new directory so the report is
  // written there. Each ASSERT ends SetUp if its call fails.
  void SetUp() override {
    interface_fixture::WorldTest::SetUp();
    char pattern[] = "/tmp/kestu_memory_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    previous = cwd;
    ASSERT_EQ(chdir(directory.c_str()), 0);
  }
  // Returns to the saved directory before deleting anything, then removes the report and the
  // directory. rmdir's result is ignored, so any other file left behind only leaves the directory
  // in place.
  void TearDown() override {
    EXPECT_EQ(chdir(previous.c_str()), 0);
    std::remove((directory + "/physics_memory.txt").c_str());
    rmdir(directory.c_str());
    interface_fixture::WorldTest::TearDown();
  }
  // Every "label: value" line of the report.
  std::map<std::string, std::vector<long>> ReadReport(std::string* text) {
    // Reads the whole file into *text for substring checks, then splits each line at the first ":
    // ". A label that appears twice keeps all its values in order, and lines without the
    // separator, such as headings, are skipped.
    std::ifstream in("physics_memory.txt");
    std::stringstream all;
    all << in.rdbuf();
    *text = all.str();
    std::map<std::string, std::vector<long>> values;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
      size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      // strtol starts two characters past the colon and stops at the first non-digit, so "pairSet:
      // 123 (0, 16)" yields 123.
      values[line.substr(0, colon)].push_back(std::strtol(line.c_str() + colon + 2, nullptr, 10));
    }
    return values;
  }

  // Temporary directory created in SetUp.
  std::string directory;
  // Working directory restored in TearDown.
  std::string previous;
};

TEST_F(MemoryReportTest, ReportListsCreationCapacitiesAndTheirTotal) {
  // A stale report is replaced whole.
  FILE* stale = fopen("physics_memory.txt", "w");
  ASSERT_NE(stale, nullptr);
  // The text is longer than the new report, so a leftover tail would show if the file were only
  // overwritten in place.
  fputs("stale report with a much longer text than the new one will need at all\n", stale);
  fclose(stale);

  kpWorld_DumpMemoryStats(worldId);
  std::string text;
  auto values = ReadReport(&text);
  EXPECT_EQ(text.find("stale"), std::string::npos);
  // No file with the .tmp suffix may remain after the report is written.
  EXPECT_EQ(access("physics_memory.txt.tmp", F_OK), -1);
  // rfind from position 0 can only match at the start, so the report must open with the id pools
  // heading and the body ids line.
  EXPECT_EQ(text.rfind("id pools\nbody ids: ", 0), 0u);
  EXPECT_NE(text.find("\n\nevents: "), std::string::npos);
  const kpHashSet& pairs = world->broadPhase.pairSet;
  // The expected line is built from the live hash set: its byte size, then a bracketed 0 and its
  // capacity.
  std::string pairLine =
      "\npairSet: " + std::to_string(kpGetHashSetBytes(&pairs)) + " (0, " + std::to_string(pairs.capacity) + ")\n";
  EXPECT_NE(text.find(pairLine), std::string::npos);
  EXPECT_EQ(values["bodies"], std::vector<long>{1664});
  EXPECT_EQ(values["solver sets"], std::vector<long>{704});
  EXPECT_EQ(values["joints"], std::vector<long>{1152});
  EXPECT_EQ(values["contacts"], std::vector<long>{1024});
  EXPECT_EQ(values["stack allocator"], std::vector<long>{world->stack.capacity});
  EXPECT_EQ(values["debug draw"], std::vector<long>{4 * 8 * 4});

  // Sums the values under every label except total itself.
  long sum = 0;
  for (const auto& [label, list] : values) {
    if (label == "total") continue;
    for (long v : list) sum += v;
  }
  ASSERT_EQ(values["total"].size(), 1u);
  EXPECT_EQ(values["total"][0], sum);
  EXPECT_EQ(text.substr(text.size() - 1), "\n");
  // Searches backwards for the newline before the final one, so the last line must start where
  // "total: " is found.
  EXPECT_EQ(text.find("total: "), text.rfind('\n', text.size() - 2) + 1);  // the last line

  // Bodies, shapes and chains show up in their arrays.
  kpBodyId body = Body(kpStaticBody);
  // Five points in a loop are the factor 5 in the chain data value checked below.
  kpVec2 points[5] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}, {4.0f, 0.0f}};
  kpChainDef chain = kpDefaultChainDef();
  chain.points = points;
  chain.pointCount = 5;
  chain.isLoop = true;
  kpCreateChain(body, &chain);
  kpWorld_DumpMemoryStats(worldId);
  values = ReadReport(&text);
  EXPECT_EQ(values["chain data"], std::vector<long>{4 * 5});
  EXPECT_EQ(values["chains"], std::vector<long>{4 * 32});
}

}  // namespace
