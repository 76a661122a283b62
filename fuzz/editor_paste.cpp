// Pastes any text into rooms at several fill levels: the counts stay within
// their limits and every reference the paste returns names an element the
// room holds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/edit/element_edit.h"
#include "editor/files/world_io.h"

namespace {

constexpr int kLevels = 4;  // initialised, empty room, half full, full

void fill(kestu_roomdesc& room, int percent) {
  for (const KindDef& k : kindDefs()) {
    int target = collMax(k.coll) * percent / 100;
    for (int i = 0; k.coll != kCollSpawn && collCount(room, k.coll) < target; ++i) {
      const int row = i / 40;  // whole rows of 40 elements
      elemCreate(room, k, static_cast<float>(i % 40), static_cast<float>(row), 0.5f, 0.5f);
    }
  }
}

const kestu_roomdesc& level(int n) {
  static std::unique_ptr<kestu_roomdesc> rooms[kLevels];
  if (!rooms[n]) {
    rooms[n] = std::make_unique<kestu_roomdesc>();
    kestu_roomdesc_init(rooms[n].get(), "fuzz");
    if (n >= 1) edEmptyRoom(*rooms[n], "fuzz");
    if (n == 2) fill(*rooms[n], 50);
    if (n == 3) fill(*rooms[n], 100);
  }
  return *rooms[n];
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One working room per level for the whole process, put back only after a
  // paste changed it: copying rooms of this size for every input cost most of
  // the run.
  static std::unique_ptr<kestu_roomdesc> rooms[kLevels];
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Ref> copied;
  for (int n = 0; n < kLevels; ++n) {
    if (!rooms[n]) rooms[n] = std::make_unique<kestu_roomdesc>(level(n));
    kestu_roomdesc& room = *rooms[n];
    int before = 0;
    for (int c = kCollStatics; c <= kCollZones; ++c) before += collCount(room, static_cast<Coll>(c));
    std::vector<Ref> pasted = clipboardPaste(room, text, 1.5f, -2.0f);
    int after = 0;
    for (int c = kCollStatics; c <= kCollZones; ++c) {
      check(collCount(room, static_cast<Coll>(c)) <= collMax(static_cast<Coll>(c)));
      after += collCount(room, static_cast<Coll>(c));
    }
    check(after - before == static_cast<int>(pasted.size()));
    for (Ref r : pasted) check(refValid(room, r) && r.coll != kCollSpawn);
    if (pasted.empty()) {
      // Nothing fits an empty room, so nothing fits a fuller one either.
      if (n >= 1) break;
      continue;
    }
    // What was pasted can be copied again: once, from the emptiest room.
    if (copied.empty()) {
      copied = pasted;
      clipboardText(room, pasted);
    }
    std::memcpy(&room, &level(n), sizeof room);
  }
  return 0;
}
