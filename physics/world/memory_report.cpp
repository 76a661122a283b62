// The memory report: the bytes held by every array of a world, computed from
// capacities with fixed per-record weights, written to "physics_memory.txt".
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "physics/diagnostics_api.h"
#include "physics/world/world.h"
#include "platform/files.h"

namespace {

// Replaced whole, so a reader never sees half a report.
constexpr const char* kReportName = "physics_memory.txt";

// Sums wrap in 32 bits and print as signed, as the report's counts always
// did; unsigned arithmetic keeps a huge world from overflowing a signed int.
class Report {
 public:
  // Prints the bytes as a signed 32-bit count and adds them to the total.
  void Line(const char* label, uint32_t bytes) {
    Printf("%s: %d\n", label, int32_t(bytes));
    total_ += bytes;
  }
  // Appends text as is, without adding to the total.
  void Text(const char* text) { text_ += text; }
  void Add(uint32_t bytes) { total_ += bytes; }
  uint32_t Total() const { return total_; }
  const std::string& Written() const { return text_; }

  // Every line of the report is far shorter than the buffer.
  __attribute__((format(printf, 2, 3))) void Printf(const char* format, ...) {
    // vsnprintf returns the untruncated length, so the append is capped at the buffer size minus
    // its terminator. A negative or zero result appends nothing.
    char line[256];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length > 0) text_.append(line, size_t(length) < sizeof line ? size_t(length) : sizeof line - 1);
  }

 private:
  std::string text_;
  uint32_t total_ = 0;
};

// Counts capacity, not count, so reserved but unused slots are included: capacity 16 at 12 bytes
// gives 192.
uint32_t Bytes(int capacity, uint32_t recordSize) { return uint32_t(capacity) * recordSize; }

// An id pool counts four bytes per unit of freeCapacity.
uint32_t PoolBytes(const kpIdPool& pool) { return Bytes(pool.freeCapacity, 4); }

// A bit set counts 8 bytes per allocated block: 3 blocks give 24.
uint32_t BitSetBytes(const kpBitSet& set) { return 8u * set.blockCapacity; }

template <typename T>
uint32_t ArrayBytes(const kpArray<T>& array, uint32_t recordSize) {
  return Bytes(array.capacity, recordSize);
}

// Writes each group under a heading followed by a blank line. Each Line adds to the running total,
// which closes the report.
void WriteReport(kpWorld* world, Report& report) {
  report.Text("id pools\n");
  report.Line("body ids", PoolBytes(world->bodyIdPool));
  report.Line("solver set ids", PoolBytes(world->solverSetIdPool));
  report.Line("joint ids", PoolBytes(world->jointIdPool));
  report.Line("contact ids", PoolBytes(world->contactIdPool));
  report.Line("island ids", PoolBytes(world->islandIdPool));
  report.Line("shape ids", PoolBytes(world->shapeIdPool));
  report.Line("chain ids", PoolBytes(world->chainIdPool));
  report.Text("\n");

  report.Text("world arrays\n");
  report.Line("bodies", ArrayBytes(world->bodies, 104));
  report.Line("solver sets", ArrayBytes(world->solverSets, 88));
  report.Line("joints", ArrayBytes(world->joints, 72));
  report.Line("contacts", ArrayBytes(world->contacts, 64));
  report.Line("islands", ArrayBytes(world->islands, 64));
  // Summed over every island slot up to the count, whether the island is live or freed.
  uint32_t islandLinks = 0;
  for (int i = 0; i < world->islands.count; ++i) {
    const kpIsland& island = world->islands.data[i];
    islandLinks +=
        ArrayBytes(island.bodyIds, 4) + ArrayBytes(island.contactEdges, 12) + ArrayBytes(island.jointEdges, 12);
  }
  report.Line("island links", islandLinks);
  report.Line("shapes", ArrayBytes(world->shapes, 280) + ArrayBytes(world->fatBoxes, 16));
  report.Line("chains", ArrayBytes(world->chainShapes, 32));
  report.Line("sensors", ArrayBytes(world->sensors, 56));
  report.Text("\n");

  report.Text("owned arrays\n");
  uint32_t chainData = 0;
  for (int i = 0; i < world->chainShapes.count; ++i) {
    const kpChainShape& chain = world->chainShapes.data[i];
    // Chains with a null id are skipped. A live chain counts four bytes per element of its count,
    // not of a capacity.
    if (chain.id != KP_NULL_INDEX) chainData += Bytes(chain.count, 4);
  }
  report.Line("chain data", chainData);
  uint32_t sensorOverlaps = 0;
  for (int i = 0; i < world->sensors.count; ++i) {
    const kpSensor& sensor = world->sensors.data[i];
    sensorOverlaps += ArrayBytes(sensor.hits, 8) + ArrayBytes(sensor.overlaps1, 8) + ArrayBytes(sensor.overlaps2, 8);
  }
  report.Line("sensor overlaps", sensorOverlaps);
  report.Text("\n");

  report.Text("broad-phase\n");
  const kpBroadPhase& broadPhase = world->broadPhase;
  report.Line("static tree", uint32_t(kpDynamicTree_GetByteCount(broadPhase.trees + kpStaticBody)));
  report.Line("kinematic tree", uint32_t(kpDynamicTree_GetByteCount(broadPhase.trees + kpKinematicBody)));
  report.Line("dynamic tree", uint32_t(kpDynamicTree_GetByteCount(broadPhase.trees + kpDynamicBody)));
  // The pair set line also prints its count and capacity, so it goes through Printf and adds its
  // bytes separately with Add.
  uint32_t pairBytes = uint32_t(kpGetHashSetBytes(&broadPhase.pairSet));
  report.Printf("pairSet: %d (%u, %u)\n", int32_t(pairBytes), broadPhase.pairSet.count, broadPhase.pairSet.capacity);
  report.Add(pairBytes);
  report.Text("\n");

  report.Text("solver sets\n");
  uint32_t bodySims = 0, bodyStates = 0, jointSims = 0, contactSims = 0, islandSims = 0;
  for (int i = 0; i < world->solverSets.count; ++i) {
    const kpSolverSet& set = world->solverSets.data[i];
    // Solver sets with a null setIndex are skipped.
    if (set.setIndex == KP_NULL_INDEX) continue;
    bodySims += ArrayBytes(set.bodySims, 96);
    bodyStates += ArrayBytes(set.bodyStates, 32);
    jointSims += ArrayBytes(set.jointSims, 252);
    contactSims += ArrayBytes(set.contactSims, 200);
    islandSims += ArrayBytes(set.islandSims, 4);
  }
  report.Line("body sim", bodySims);
  report.Line("body state", bodyStates);
  report.Line("joint sim", jointSims);
  report.Line("contact sim", contactSims);
  report.Line("island sim", islandSims);
  report.Text("\n");

  report.Text("constraint graph\n");
  uint32_t colorBits = 0, colorJoints = 0, colorContacts = 0;
  // Each color of the constraint graph adds its body bit set and its joint and contact sim arrays.
  for (const kpGraphColor& color : world->constraintGraph.colors) {
    colorBits += BitSetBytes(color.bodySet);
    colorJoints += ArrayBytes(color.jointSims, 252);
    colorContacts += ArrayBytes(color.contactSims, 200);
  }
  report.Line("body bit sets", colorBits);
  report.Line("joint sim", colorJoints);
  report.Line("contact sim", colorContacts);
  report.Text("\n");

  report.Text("task contexts\n");
  // Worker contexts count their own array by sizeof(kpTaskContext), then each context's arrays and
  // bit sets.
  uint32_t workers = ArrayBytes(world->taskContexts, uint32_t(sizeof(kpTaskContext)));
  for (int i = 0; i < world->taskContexts.count; ++i) {
    const kpTaskContext& context = world->taskContexts.data[i];
    workers += ArrayBytes(context.sensorHits, 8) + ArrayBytes(context.pairKeys, 8) +
               BitSetBytes(context.contactStateBitSet) + BitSetBytes(context.hitEventBitSet) +
               BitSetBytes(context.jointEventBitSet) + BitSetBytes(context.awakeIslandBitSet);
  }
  report.Line("worker", workers);
  uint32_t sensorContexts = ArrayBytes(world->sensorTaskContexts, 16);
  for (int i = 0; i < world->sensorTaskContexts.count; ++i) {
    sensorContexts += BitSetBytes(world->sensorTaskContexts.data[i]);
  }
  report.Line("sensor", sensorContexts);
  report.Text("\n");

  uint32_t events = ArrayBytes(world->bodyMoveEvents, 40) + ArrayBytes(world->sensorBeginEvents, 16) +
                    ArrayBytes(world->contactBeginEvents, 28) + ArrayBytes(world->sensorEndEvents[0], 16) +
                    ArrayBytes(world->sensorEndEvents[1], 16) + ArrayBytes(world->contactEndEvents[0], 28) +
                    ArrayBytes(world->contactEndEvents[1], 28) + ArrayBytes(world->contactHitEvents, 48) +
                    ArrayBytes(world->jointEvents, 16);
  report.Line("events", events);
  report.Text("\n");
  report.Line("debug draw", BitSetBytes(world->debugBodySet) + BitSetBytes(world->debugJointSet) +
                                BitSetBytes(world->debugContactSet) + BitSetBytes(world->debugIslandSet));
  report.Text("\n");
  // The stack allocator counts its whole capacity.
  report.Line("stack allocator", uint32_t(world->stack.capacity));
  report.Text("\n");
  // The total prints through Printf rather than Line, so it is not added to itself.
  report.Printf("total: %d\n", int32_t(report.Total()));
}

}  // namespace

// Builds the whole report in memory, then hands it to plat_file_replace in one call.
void kpWorld_DumpMemoryStats(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  Report report;
  WriteReport(world, report);
  const std::string& text = report.Written();
  plat_file_replace(kReportName, text.data(), text.size());
}
