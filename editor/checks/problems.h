// The checks' part of the editor: the Problems list of the current room and
// what it was computed for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/model/element.h"

// One entry of the Problems list.
struct Problem {
  uint32_t warning = 0;  // 0 error, 1 warning
  std::string message;
  Ref ref;            // the element, or none (statics, -1)
  int32_t room = -1;  // index of the room the checks ran on
};

struct EdProblems {
  std::vector<Problem> list;
  int32_t room = -1;  // -1 forces a recomputation
  int32_t version = -1;
};
