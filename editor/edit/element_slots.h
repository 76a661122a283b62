// Internal header of element editing: a collection of the room description
// seen as raw slots, so that appending, removing and copying elements moves
// whole records byte for byte (the dirty test compares bytes, padding included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "editor/model/element.h"

struct ElementSlots {
  unsigned char* base = nullptr;  // first record; null for the spawn point and unknown collections
  size_t size = 0;                // bytes of one record
  uint16_t* count = nullptr;
  int max = 0;

  unsigned char* at(int i) const { return base + static_cast<size_t>(i) * size; }
  bool full() const { return *count >= max; }
  // Appends a cleared record and returns its index; the caller checked full().
  int appendZeroed() const {
    int i = *count;
    std::memset(at(i), 0, size);
    ++*count;
    return i;
  }
  int appendCopy(const void* record) const {
    int i = *count;
    std::memmove(at(i), record, size);
    ++*count;
    return i;
  }
};

inline ElementSlots slotsOf(kestu_roomdesc& room, Coll c) {
  auto make = [](auto* array, uint16_t* count, int max) {
    return ElementSlots{reinterpret_cast<unsigned char*>(array), sizeof *array, count, max};
  };
  switch (c) {
    case kCollStatics:
      return make(room.statics, &room.static_count, KESTU_MAX_STATICS);
    case kCollDynamics:
      return make(room.dynamics, &room.dynamic_count, KESTU_MAX_DYNAMICS);
    case kCollDoors:
      return make(room.doors, &room.door_count, KESTU_MAX_DOORS);
    case kCollRopes:
      return make(room.ropes, &room.rope_count, KESTU_MAX_ROPES);
    case kCollMechanisms:
      return make(room.mechanisms, &room.mechanism_count, KESTU_MAX_MECHANISMS);
    case kCollZones:
      return make(room.zones, &room.zone_count, KESTU_MAX_ZONES);
    case kCollSpawn:
      break;
  }
  return ElementSlots{};
}

// The bytes of element r, which the room holds.
inline const unsigned char* recordOf(const kestu_roomdesc& room, Ref r) {
  return slotsOf(const_cast<kestu_roomdesc&>(room), r.coll).at(r.index);
}
