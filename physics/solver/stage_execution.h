// Internal to the engine; not part of physics/kp.h.
// Running the stages of a solve: what each stage does to one block, and how
// the main worker publishes a stage and shares its blocks with the secondary
// workers, which spin from one stage to the next until the solve is done.
//
// Apart from the set-up of the solve (solver.cpp) because this is the code
// that runs on several threads at once. It reads the step context and the
// stage records, which the set-up fills before any worker starts, and writes
// only the step context's atomics and each claimed block's own bodies and
// constraints; the integrators and the constraint solvers it calls live with
// their records.
#pragma once

#include "physics/solver/solver.h"

// A solver task's argument: the step it works on and the worker it runs as.
struct kpSolverWorker {
  kpStepContext* context;
  int workerIndex;
};

// Run once per worker index, with a kpSolverWorker. Worker 0's first
// invocation becomes the main worker and runs every stage; the others follow
// the published stages until the main worker is done or no stage still to
// come takes them.
void kpSolverTask(void* solverWorker);

// The most workers any of stages [first, end) takes, at least 1.
int kpMaxStageWorkerCount(const kpSolverStageRecord* stages, int first, int end);
