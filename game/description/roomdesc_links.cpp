// Link checks over a room's mechanisms and the door lookup. Signals are plain
// 32-bit numbers shared by all mechanisms of a room; chains and cycles through
// relays are not followed.
#include "game/description/roomdesc_links.h"

namespace {

// Counts beyond the arrays would read past them; only what they hold counts.
int mechanismCount(const kestu_roomdesc* desc) {
  return desc->mechanism_count < KESTU_MAX_MECHANISMS ? desc->mechanism_count : KESTU_MAX_MECHANISMS;
}

bool hasEmitter(const kestu_roomdesc* desc, uint32_t signal) {
  for (int i = 0; i < mechanismCount(desc); ++i)
    if (desc->mechanisms[i].id == signal && kestu_mech_kind_emits(desc->mechanisms[i].kind)) return true;
  return false;
}

}  // namespace

const kestu_door_desc* kestu_roomdesc_door(const kestu_roomdesc* desc, uint32_t id) {
  int count = desc->door_count < KESTU_MAX_DOORS ? desc->door_count : KESTU_MAX_DOORS;
  for (int i = 0; i < count; ++i)
    if (desc->doors[i].id == id) return &desc->doors[i];
  return nullptr;
}

const char* kestu_roomdesc_check_at(const kestu_roomdesc* desc, int32_t index) {
  if (index < 0 || index >= mechanismCount(desc)) return nullptr;
  const kestu_mech_desc& m = desc->mechanisms[index];
  if (m.kind == KESTU_MECH_PLATFORM && m.path_count <= 0) return "platform without a path";
  if (m.id != 0)
    for (int i = 0; i < index; ++i)
      if (desc->mechanisms[i].id == m.id) return "duplicate mechanism id";
  if (m.trigger != 0 && !hasEmitter(desc, m.trigger)) return "trigger names no lever, plate, button or relay";
  int inputs = m.input_count < KESTU_MAX_RELAY_INPUTS ? m.input_count : KESTU_MAX_RELAY_INPUTS;
  for (int i = 0; i < inputs; ++i) {
    if (m.inputs[i] == m.id) return "a relay cannot read itself";
    if (!hasEmitter(desc, m.inputs[i])) return "relay input names no lever, plate, button or relay";
  }
  return nullptr;
}

const char* kestu_roomdesc_check(const kestu_roomdesc* desc, int32_t* index) {
  for (int i = 0; i < mechanismCount(desc); ++i)
    if (const char* message = kestu_roomdesc_check_at(desc, i)) {
      if (index) *index = i;
      return message;
    }
  if (index) *index = -1;
  return nullptr;
}
