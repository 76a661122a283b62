// Internal to the engine; not part of physics/kp.h.
// The stage table: where each stage sits among a step's stage records. The
// two prepare stages, the velocity integration, a warm start and a solve per
// active colour, the position integration, a relax and a restitution per
// active colour, and the store.
//
// Apart from the code on either side of it because two files index the
// records through it: the set-up that fills them (solver.cpp) and the main
// worker that runs them (stage_execution.cpp). Neither spells an index out.
#pragma once

struct kpStageTable {
  int prepareJoints;
  int prepareContacts;
  int integrateVelocities;
  int warmStart;  // the first of one per colour, as are solve, relax and restitution
  int solve;
  int integratePositions;
  int relax;
  int restitution;
  int store;
  int count;
};

constexpr kpStageTable kpMakeStageTable(int colorCount) {
  kpStageTable table = {};
  table.prepareJoints = 0;
  table.prepareContacts = 1;
  table.integrateVelocities = 2;
  table.warmStart = 3;
  table.solve = table.warmStart + colorCount;
  table.integratePositions = table.solve + colorCount;
  table.relax = table.integratePositions + 1;
  table.restitution = table.relax + colorCount;
  table.store = table.restitution + colorCount;
  table.count = table.store + 1;
  return table;
}
static_assert(kpMakeStageTable(2).store == 12 && kpMakeStageTable(2).count == 13);
