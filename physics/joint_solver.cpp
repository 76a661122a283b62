#include "physics/joint_solver.h"

// No joint kind has solver rows yet: a joint only keeps its bodies from
// colliding (the filter kind), so every stage leaves the bodies as they are.

void kpPrepareJointsTask(const kpSolverBlock* block, kpStepContext* context) {
  (void)block;
  (void)context;
}

void kpWarmStartJointsTask(const kpSolverBlock* block, kpStepContext* context) {
  (void)block;
  (void)context;
}

void kpSolveJointsTask(const kpSolverBlock* block, kpStepContext* context, bool useBias, int workerIndex) {
  (void)block;
  (void)context;
  (void)useBias;
  (void)workerIndex;
}

void kpPrepareJoints_Overflow(kpStepContext* context) { (void)context; }
void kpWarmStartJoints_Overflow(kpStepContext* context) { (void)context; }

void kpSolveJoints_Overflow(kpStepContext* context, bool useBias) {
  (void)context;
  (void)useBias;
}
