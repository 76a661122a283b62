// Internal header of the mechanisms: the bounded counts of a description and
// the helpers that building and stepping share.
#pragma once

#include "game/description/roomdesc.h"
#include "physics/kp.h"

namespace mechanism {

// A description's counts come from files and the editor; a count beyond its
// array reads as the full array, never past it, and a negative one as none.
inline int PathCount(const kestu_mech_desc& desc) {
  return desc.path_count < 0 ? 0 : (desc.path_count > KESTU_MAX_PATH ? KESTU_MAX_PATH : desc.path_count);
}
inline int InputCount(const kestu_mech_desc& desc) {
  return desc.input_count < 0 ? 0
                              : (desc.input_count > KESTU_MAX_RELAY_INPUTS ? KESTU_MAX_RELAY_INPUTS : desc.input_count);
}

// The body's first shape; false when it has none.
inline bool FirstShape(kpBodyId body, kpShapeId* shape) { return kpBody_GetShapes(body, shape, 1) == 1; }

}  // namespace mechanism
