// The joints' side of the solver stages: prepare, warm start and solve of the
// joints of a graph colour (run by worker threads, one block at a time) and of
// the overflow colour (run by the main worker alone).
#pragma once

#include "physics/solver_context.h"

struct kpSolverBlock;

// A block over the flat list of the active colours' joints.
void kpPrepareJointsTask(const kpSolverBlock* block, kpStepContext* context);
// Blocks of one colour's joints.
void kpWarmStartJointsTask(const kpSolverBlock* block, kpStepContext* context);
void kpSolveJointsTask(const kpSolverBlock* block, kpStepContext* context, bool useBias, int workerIndex);

void kpPrepareJoints_Overflow(kpStepContext* context);
void kpWarmStartJoints_Overflow(kpStepContext* context);
void kpSolveJoints_Overflow(kpStepContext* context, bool useBias);
