// Feeds arbitrary bytes to both snapshot readers. A refused image must leave
// the target world exactly as it was; an accepted one must give the same
// world through both readers, one that writes the same image again, steps,
// hashes and takes body operations without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/kp.h"
#include "physics/world/world.h"

namespace {

void Quiet(const char*) {}

std::vector<uint8_t> Image(kpWorldId id) {
  int size = kpWorld_GetSnapshot(id, nullptr, 0);
  std::vector<uint8_t> image(size_t(size > 0 ? size : 0));
  if (kpWorld_GetSnapshot(id, image.data(), size) != size) __builtin_trap();
  return image;
}

void Exercise(kpWorldId id) {
  for (int i = 0; i < 4; ++i) kpWorld_Step(id, 1.0f / 60.0f, 4);
  kpWorld_GetStateHash(id);
  kpWorld_RebuildStaticTree(id);
  kpWorld* world = kpGetWorldFromId(id);
  for (int i = 0; i < world->bodies.count; ++i) {
    kpBodyId body = kpMakeBodyId(world, i);
    if (!kpBody_IsValid(body)) continue;
    kpBody_SetAwake(body, i % 2 == 0);
    if (i % 3 == 0) kpBody_SetType(body, kpBodyType(i % 3));
    if (i % 5 == 0) kpDestroyBody(body);
  }
  kpWorld_GetStateHash(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  kpSetLogCallback(Quiet);
  static kpWorldId target = [] {
    kpWorldDef def = kpDefaultWorldDef();
    return kpCreateWorld(&def);
  }();
  static const std::vector<uint8_t> empty = Image(target);

  int length = int(size);
  kpWorldId id = kpCreateWorldFromSnapshot(data, length, 1);
  std::vector<uint8_t> before = Image(target);
  bool restored = kpWorld_RestoreFromSnapshot(target, data, length);
  if (restored != (id.index1 != 0)) __builtin_trap();
  if (!restored) {
    if (Image(target) != before) __builtin_trap();
    return 0;
  }

  std::vector<uint8_t> image = Image(id);
  if (Image(target) != image) __builtin_trap();
  kpWorldId again = kpCreateWorldFromSnapshot(image.data(), int(image.size()), 1);
  if (again.index1 == 0 || Image(again) != image) __builtin_trap();
  kpDestroyWorld(again);

  Exercise(id);
  kpDestroyWorld(id);
  if (!kpWorld_RestoreFromSnapshot(target, empty.data(), int(empty.size()))) __builtin_trap();
  return 0;
}
