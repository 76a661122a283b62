// One frame of a drag in the editor while the Problems panel is shown: the
// room restored from the drag's start, the selection moved, the change
// counted and the checks run again (the version changed, so the room is
// written and read back), on a room of 500 mixed elements. The mark is 8 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "editor/checks/room_checks.h"
#include "editor/edit/element_edit.h"
#include "editor/files/world_io.h"
#include "editor/kestu_editor.h"

namespace {

const char* const kKinds[] = {"wall",  "crate",         "ball",       "boulder", "lever", "platform",
                              "water", "one-way ledge", "trampoline", "segment", "rope",  "door"};

std::unique_ptr<EdWorld> mixedWorld(int elements) {
  auto room = std::make_unique<kestu_roomdesc>();
  edEmptyRoom(*room, "a");
  const auto& defs = kindDefs();
  for (int i = 0; collCount(*room, kCollStatics) + collCount(*room, kCollDynamics) + collCount(*room, kCollDoors) +
                      collCount(*room, kCollRopes) + collCount(*room, kCollMechanisms) + collCount(*room, kCollZones) <
                  elements;
       ++i) {
    const char* name = kKinds[i % (sizeof kKinds / sizeof kKinds[0])];
    for (const KindDef& k : defs) {
      if (std::strcmp(k.name, name) == 0) {
        // NOLINTNEXTLINE(bugprone-integer-division): whole rows
        elemCreate(*room, k, static_cast<float>(i % 40) - 20.0f, static_cast<float>(i / 40) * 2.0f, 0.5f, 0.5f);
      }
    }
  }
  auto world = std::make_unique<EdWorld>();
  for (const char* name : {"a", "b"}) {
    EdRoom r;
    r.name = name;
    r.path = std::string(name) + ".room";
    r.loaded = true;
    kestu_text_set(room->name, KESTU_ROOM_NAME_SIZE, name);
    r.doc.reset(*room);
    world->rooms.push_back(std::move(r));
  }
  world->current = 0;
  return world;
}

void BM_DragFrameWithProblems(benchmark::State& state) {
  auto world = mixedWorld(static_cast<int>(state.range(0)));
  EdProblems problems;
  Document& doc = world->rooms[0].doc;
  const Ref moved[] = {{kCollStatics, 3}, {kCollDynamics, 0}, {kCollMechanisms, 0}};
  doc.beginDrag();
  float dx = 0.0f;
  for ([[maybe_unused]] auto _ : state) {
    dx += 0.01f;
    std::memcpy(&doc.room, doc.dragStart.get(), sizeof doc.room);
    for (Ref r : moved) elemTranslate(doc.room, r, dx, 0.0f);
    doc.changed();
    edValidate(problems, *world);
    benchmark::DoNotOptimize(problems.list.data());
  }
  doc.endDrag();
}
BENCHMARK(BM_DragFrameWithProblems)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
