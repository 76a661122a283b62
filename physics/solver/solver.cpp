// The solve of a step as a table of contents (kpSolve) and its phases: the
// block plan, the scratch and stage records on the world's stack, starting
// the workers, and handing over to the finalizing. What runs inside the
// stages lives in stage_execution.cpp and the integrators and constraint
// solvers it calls; what runs after them in finalize.cpp.
#include "physics/solver/solver.h"

#include <cstddef>
#include <cstring>

#include "physics/collision/dynamic_tree_internal.h"
#include "physics/core/stack_allocator.h"
#include "physics/core/task.h"
#include "physics/joints/joint_solver.h"
#include "physics/solver/contact_solver.h"
#include "physics/solver/finalize.h"
#include "physics/solver/stage_execution.h"
#include "physics/solver/stage_table.h"
#include "physics/timer.h"
#include "physics/world/constraint_graph.h"
#include "physics/world/continuous.h"
#include "physics/world/island.h"
#include "physics/world/solver_set.h"
#include "physics/world/world.h"

namespace {

constexpr uint8_t kNoColor = 0xFF;

void SplitIslandTask(void* taskContext) { kpSplitIslandTask(static_cast<kpWorld*>(taskContext)); }

int DivideUp(int a, int b) { return (a + b - 1) / b; }

void FillBlocks(kpSolverBlock* blocks, int blockCount, int blockSize, int itemCount, uint8_t type, uint8_t color) {
  for (int i = 0; i < blockCount; ++i) {
    kpSolverBlock* block = blocks + i;
    block->startIndex = i * blockSize;
    block->count = int16_t(kpMinInt(blockSize, itemCount - i * blockSize));
    block->blockType = type;
    block->colorIndex = color;
  }
}

}  // namespace

int kpGetBodyBlockSize(int bodyCount, int workerCount) {
  return bodyCount > 128 * workerCount ? DivideUp(bodyCount, 4 * workerCount) : 32;
}

int kpGetConstraintBlockSize(int count, int workerCount) {
  return count > 16 * workerCount ? DivideUp(count, 4 * workerCount) : 4;
}

namespace {

// ---- Phases of the solve -----------------------------------------------------------------------

// The blocks and scratch of one solve. Lives on the stepping thread's stack
// for the whole solve: the step context points into its range lists.
struct SolvePlan {
  int awakeBodyCount;
  int workerCount;
  int simdWidth;
  int bodyBlockSize, bodyBlockCount;

  // Per active colour k, in colour order.
  int activeColorCount;
  int activeColors[KP_GRAPH_COLOR_COUNT];
  int colorWideCounts[KP_GRAPH_COLOR_COUNT];
  int colorContactBlockSizes[KP_GRAPH_COLOR_COUNT], colorContactBlockCounts[KP_GRAPH_COLOR_COUNT];
  int colorJointBlockSizes[KP_GRAPH_COLOR_COUNT], colorJointBlockCounts[KP_GRAPH_COLOR_COUNT];
  int totalWide, totalJoints, totalContacts, graphBlockCount;

  // The prepare and store stages' blocks, across all colours.
  int contactBlockSize, contactBlockCount;
  int jointBlockSize, jointBlockCount;

  kpStageTable table;

  // Scratch on the world's stack, freed in the reverse order.
  char* wideConstraints;
  void* overflowConstraints;
  kpSolverStageRecord* stages;
  kpSolverBlock* bodyBlocks;
  kpSolverBlock* contactBlocks;
  kpSolverBlock* jointBlocks;
  kpSolverBlock* graphBlocks;
  kpSolverBlock* colorGraphBlocks[KP_GRAPH_COLOR_COUNT];

  kpColorContactRange contactRanges[KP_GRAPH_COLOR_COUNT + 1];
  kpJointColorRange jointRanges[KP_GRAPH_COLOR_COUNT + 1];
};

// The solver tasks of one solve and their handles; a null handle is a task
// that was not enqueued or has been finished.
struct SolverWorkers {
  kpSolverWorker contexts[KP_MAX_WORKERS];
  void* handles[KP_MAX_WORKERS];
};

// Points the context at the awake set and makes room for its move events and bullets.
void BeginSolve(kpWorld* world, kpStepContext* context, kpSolverSet* awakeSet, int awakeBodyCount) {
  context->bulletBodyCount.store(0);
  context->bulletBodies =
      static_cast<int*>(kpStackAlloc(&world->stack, awakeBodyCount * int(sizeof(int)), "bullet bodies"));
  context->states = awakeSet->bodyStates.data;
  context->sims = awakeSet->bodySims.data;
  kpArray_Reserve(world->bodyMoveEvents, awakeBodyCount);
  world->bodyMoveEvents.count = awakeBodyCount;
  if (world->velocityTerms.capacity < awakeBodyCount) {
    kpArray_Reserve(world->velocityTerms, kpMaxInt(awakeBodyCount, 2 * world->velocityTerms.capacity));
  }
  context->velocityTerms = world->velocityTerms.data;
  context->graph = world->constraintGraph.colors;
}

// Block sizes and counts: bodies, each active colour's joints and wide
// contacts, and all colours' together for the prepare and store stages.
void PlanBlocks(SolvePlan* plan, const kpGraphColor* colors) {
  int workerCount = plan->workerCount;
  plan->bodyBlockSize = kpGetBodyBlockSize(plan->awakeBodyCount, workerCount);
  plan->bodyBlockCount = DivideUp(plan->awakeBodyCount, plan->bodyBlockSize);

  plan->activeColorCount = 0;
  plan->totalWide = plan->totalJoints = plan->totalContacts = plan->graphBlockCount = 0;
  for (int c = 0; c < KP_OVERFLOW_INDEX; ++c) {
    int contactCount = colors[c].contactSims.count;
    int jointCount = colors[c].jointSims.count;
    if (contactCount + jointCount == 0) continue;
    int k = plan->activeColorCount++;
    plan->activeColors[k] = c;
    int wideCount = DivideUp(contactCount, plan->simdWidth);
    plan->colorWideCounts[k] = wideCount;
    plan->colorContactBlockSizes[k] = kpGetConstraintBlockSize(wideCount, workerCount);
    plan->colorContactBlockCounts[k] = wideCount > 0 ? DivideUp(wideCount, plan->colorContactBlockSizes[k]) : 0;
    plan->colorJointBlockSizes[k] = kpGetConstraintBlockSize(jointCount, workerCount);
    plan->colorJointBlockCounts[k] = jointCount > 0 ? DivideUp(jointCount, plan->colorJointBlockSizes[k]) : 0;
    plan->totalWide += wideCount;
    plan->totalJoints += jointCount;
    plan->totalContacts += contactCount;
    plan->graphBlockCount += plan->colorContactBlockCounts[k] + plan->colorJointBlockCounts[k];
  }

  plan->contactBlockSize = kpGetConstraintBlockSize(plan->totalWide, workerCount);
  plan->contactBlockCount = plan->totalWide > 0 ? DivideUp(plan->totalWide, plan->contactBlockSize) : 0;
  plan->jointBlockSize = kpGetConstraintBlockSize(plan->totalJoints, workerCount);
  plan->jointBlockCount = plan->totalJoints > 0 ? DivideUp(plan->totalJoints, plan->jointBlockSize) : 0;
  plan->table = kpMakeStageTable(plan->activeColorCount);
}

void AllocateScratch(SolvePlan* plan, kpStackAllocator* stack, kpGraphColor* colors) {
  int wideBytes = kpGetWideContactConstraintByteCount(plan->simdWidth);
  int overflowCount = colors[KP_OVERFLOW_INDEX].contactSims.count;
  int stageCount = plan->table.count;
  plan->wideConstraints = static_cast<char*>(kpStackAlloc(stack, wideBytes * plan->totalWide, "contact constraint"));
  plan->overflowConstraints =
      kpStackAlloc(stack, overflowCount * int(sizeof(kpContactConstraint)), "overflow contact constraint");
  plan->stages =
      static_cast<kpSolverStageRecord*>(kpStackAlloc(stack, stageCount * int(sizeof(kpSolverStageRecord)), "stages"));
  plan->bodyBlocks = static_cast<kpSolverBlock*>(
      kpStackAlloc(stack, plan->bodyBlockCount * int(sizeof(kpSolverBlock)), "body blocks"));
  plan->contactBlocks = static_cast<kpSolverBlock*>(
      kpStackAlloc(stack, plan->contactBlockCount * int(sizeof(kpSolverBlock)), "contact blocks"));
  plan->jointBlocks = static_cast<kpSolverBlock*>(
      kpStackAlloc(stack, plan->jointBlockCount * int(sizeof(kpSolverBlock)), "joint blocks"));
  plan->graphBlocks = static_cast<kpSolverBlock*>(
      kpStackAlloc(stack, plan->graphBlockCount * int(sizeof(kpSolverBlock)), "graph blocks"));
  colors[KP_OVERFLOW_INDEX].constraints = plan->overflowConstraints;
}

// Slices of the wide array and the range lists, colour after colour, and the
// context's view of them.
void SliceColors(SolvePlan* plan, kpGraphColor* colors, kpStepContext* context) {
  int simdWidth = plan->simdWidth;
  int wideBytes = kpGetWideContactConstraintByteCount(simdWidth);
  char* wideConstraints = plan->wideConstraints;
  int wideOffset = 0, jointOffset = 0;
  for (int k = 0; k < plan->activeColorCount; ++k) {
    kpGraphColor* color = colors + plan->activeColors[k];
    int contactCount = color->contactSims.count;
    if (contactCount > 0) {
      color->constraints = wideConstraints + int64_t(wideOffset) * wideBytes;
      color->wideConstraintCount = plan->colorWideCounts[k];
      if (contactCount % simdWidth != 0) {
        memset(wideConstraints + int64_t(wideOffset + plan->colorWideCounts[k] - 1) * wideBytes, 0, size_t(wideBytes));
      }
    } else {
      color->constraints = nullptr;
      color->wideConstraintCount = 0;
    }
    plan->contactRanges[k] = {wideOffset, contactCount, color->contactSims.data};
    plan->jointRanges[k] = {jointOffset, color->jointSims.count, color->jointSims.data};
    wideOffset += plan->colorWideCounts[k];
    jointOffset += color->jointSims.count;
  }
  plan->contactRanges[plan->activeColorCount] = {plan->totalWide, 0, nullptr};
  plan->jointRanges[plan->activeColorCount] = {plan->totalJoints, 0, nullptr};

  context->wideConstraints = wideConstraints;
  context->colorContactRanges = plan->contactRanges;
  context->wideConstraintCount = plan->totalWide;
  context->colorJointRanges = plan->jointRanges;
  context->activeColorCount = plan->activeColorCount;
  context->workerCount = plan->workerCount;
  context->stages = plan->stages;
  context->stageCount = plan->table.count;
}

// The island split runs beside the stages; the stepping thread makes no
// allocator call until it is finished. Returns the task's handle, or null
// when it ran at once or there is none.
void* StartSplitIsland(kpWorld* world) {
  if (world->splitIslandId == KP_NULL_INDEX) return nullptr;
  if (world->taskCount > KP_MAX_TASKS_PER_STEP - 1) {
    kpSplitIslandTask(world);
    return nullptr;
  }
  void* splitTask = world->enqueueTaskFcn(SplitIslandTask, world, world->userTaskContext);
  world->taskCount += 1;
  if (splitTask != nullptr) world->activeTaskCount += 1;
  return splitTask;
}

void FinishSplitIsland(kpWorld* world, void* splitTask) {
  if (splitTask != nullptr) {
    world->finishTaskFcn(splitTask, world->userTaskContext);
    world->activeTaskCount -= 1;
  }
  world->splitIslandId = KP_NULL_INDEX;
}

void FillStageBlocks(SolvePlan* plan, const kpGraphColor* colors) {
  FillBlocks(plan->bodyBlocks, plan->bodyBlockCount, plan->bodyBlockSize, plan->awakeBodyCount, kp_bodyBlock, kNoColor);
  FillBlocks(plan->contactBlocks, plan->contactBlockCount, plan->contactBlockSize, plan->totalWide, kp_contactBlock,
             kNoColor);
  FillBlocks(plan->jointBlocks, plan->jointBlockCount, plan->jointBlockSize, plan->totalJoints, kp_jointBlock,
             kNoColor);
  kpSolverBlock* next = plan->graphBlocks;
  for (int k = 0; k < plan->activeColorCount; ++k) {
    uint8_t color = uint8_t(plan->activeColors[k]);
    plan->colorGraphBlocks[k] = next;
    FillBlocks(next, plan->colorJointBlockCounts[k], plan->colorJointBlockSizes[k], colors[color].jointSims.count,
               kp_graphJointBlock, color);
    next += plan->colorJointBlockCounts[k];
    FillBlocks(next, plan->colorContactBlockCounts[k], plan->colorContactBlockSizes[k], plan->colorWideCounts[k],
               kp_graphContactBlock, color);
    next += plan->colorContactBlockCounts[k];
  }
}

// Fills the stage records in the table's order and returns the most workers
// any stage takes; only they get a solver task.
int SetStages(SolvePlan* plan, const kpWorld* world, const kpGraphColor* colors) {
  // The workers a stage may be shared among: as many as the world's worker cap (worker_cap.h) allows.
  int shareCount = kpMinInt(plan->workerCount, world->workerCap);
  const kpStageTable& table = plan->table;
  kpSolverStageRecord* stages = plan->stages;
  auto setStage = [&](int index, kpSolverStage type, kpSolverBlock* blocks, int blockCount, uint8_t color,
                      kpStageItems items) {
    kpSolverStageRecord* stage = stages + index;
    stage->blocks = blocks;
    stage->type = type;
    stage->blockCount = blockCount;
    stage->colorIndex = color;
    stage->workerCount = kpGetStageWorkerCount(type, items, blockCount, shareCount, world->stageWorkPerWorker);
  };
  auto setColorStages = [&](int first, kpSolverStage type) {
    for (int k = 0; k < plan->activeColorCount; ++k) {
      const kpGraphColor& color = colors[plan->activeColors[k]];
      setStage(first + k, type, plan->colorGraphBlocks[k],
               plan->colorJointBlockCounts[k] + plan->colorContactBlockCounts[k], uint8_t(plan->activeColors[k]),
               {0, color.jointSims.count, color.contactSims.count});
    }
  };
  kpStageItems bodies = {plan->awakeBodyCount, 0, 0};
  setStage(table.prepareJoints, kp_stagePrepareJoints, plan->jointBlocks, plan->jointBlockCount, kNoColor,
           {0, plan->totalJoints, 0});
  setStage(table.prepareContacts, kp_stagePrepareContacts, plan->contactBlocks, plan->contactBlockCount, kNoColor,
           {0, 0, plan->totalContacts});
  setStage(table.integrateVelocities, kp_stageIntegrateVelocities, plan->bodyBlocks, plan->bodyBlockCount, kNoColor,
           bodies);
  setColorStages(table.warmStart, kp_stageWarmStart);
  setColorStages(table.solve, kp_stageSolve);
  setStage(table.integratePositions, kp_stageIntegratePositions, plan->bodyBlocks, plan->bodyBlockCount, kNoColor,
           bodies);
  setColorStages(table.relax, kp_stageRelax);
  setColorStages(table.restitution, kp_stageRestitution);
  setStage(table.store, kp_stageStoreImpulses, plan->contactBlocks, plan->contactBlockCount, kNoColor,
           {0, 0, plan->totalContacts});

  // Preparing and storing touch the constraints the colour stages solve: a
  // constraint prepared on another worker's processor must travel to the one
  // that solves it. So they take no more workers than the largest colour stage.
  int colorWorkerCount = kpMaxInt(kpMaxStageWorkerCount(stages, table.warmStart, table.integratePositions),
                                  kpMaxStageWorkerCount(stages, table.relax, table.store));
  for (int i : {table.prepareJoints, table.prepareContacts, table.store}) {
    stages[i].workerCount = kpMinInt(stages[i].workerCount, colorWorkerCount);
  }
  return kpMaxStageWorkerCount(stages, 0, table.count);
}

// Clears the workers' event bits and runs the stages: the solver tasks of the
// workers that take part, and the main worker on the stepping thread unless
// worker 0's task became it. A secondary worker that cannot be enqueued is
// skipped, never run inline: it would wait for a main worker that has not
// started. The main worker runs every block it publishes, so no work is lost.
void RunWorkers(kpWorld* world, kpStepContext* context, int solverWorkerCount, SolverWorkers* workers) {
  context->syncBits.store(0);
  context->workerLimit.store(solverWorkerCount);
  context->mainClaimed.store(0);

  uint32_t jointCapacity = uint32_t(world->jointIdPool.nextIndex);
  uint32_t contactCapacity = uint32_t(world->contactIdPool.nextIndex);
  for (int w = 0; w < world->workerCount; ++w) {
    kpTaskContext* taskContext = world->taskContexts.data + w;
    kpSetBitCountAndClear(&taskContext->jointEventBitSet, jointCapacity);
    kpSetBitCountAndClear(&taskContext->hitEventBitSet, contactCapacity);
    taskContext->hasHitEvents = false;

    workers->contexts[w] = {context, w};
    workers->handles[w] = nullptr;
    // With one worker needed, the stepping thread runs the stages as it would
    // past the task cap, and no other thread is woken.
    if (solverWorkerCount == 1 || w >= solverWorkerCount) continue;
    if (world->taskCount < KP_MAX_TASKS_PER_STEP) {
      workers->handles[w] = world->enqueueTaskFcn(kpSolverTask, workers->contexts + w, world->userTaskContext);
      world->taskCount += 1;
    } else if (w == 0) {
      kpSolverTask(workers->contexts + w);
    }
  }
  kpSolverWorker mainWorker = {context, 0};
  kpSolverTask(&mainWorker);
  // Worker 0's task may have become the main worker on another thread: the
  // stages are done only when it is.
  if (workers->handles[0] != nullptr) {
    world->finishTaskFcn(workers->handles[0], world->userTaskContext);
    workers->handles[0] = nullptr;
  }
}

// Moves the bodies to their new transforms, in parallel, and then finishes
// the secondary solver tasks.
void FinalizeBodies(kpWorld* world, kpStepContext* context, int awakeBodyCount, SolverWorkers* workers) {
  kpFinalizeBodies(world, context, awakeBodyCount);
  // The secondary solver tasks are finished only now. Each has done its
  // blocks and at most still has to see that the stages are done; one that
  // lost its processor meanwhile has had the finalizing to get it back,
  // rather than holding the stepping thread up right after the last stage.
  // Until then it reads nothing but the step context and the stage records.
  for (int w = 0; w < world->workerCount; ++w) {
    if (workers->handles[w] != nullptr) world->finishTaskFcn(workers->handles[w], world->userTaskContext);
  }
}

void FreeScratch(SolvePlan* plan, kpStackAllocator* stack, kpGraphColor* colors, kpStepContext* context) {
  kpStackFree(stack, plan->graphBlocks);
  kpStackFree(stack, plan->jointBlocks);
  kpStackFree(stack, plan->contactBlocks);
  kpStackFree(stack, plan->bodyBlocks);
  kpStackFree(stack, plan->stages);
  kpStackFree(stack, plan->overflowConstraints);
  kpStackFree(stack, plan->wideConstraints);
  colors[KP_OVERFLOW_INDEX].constraints = nullptr;
  for (int k = 0; k < plan->activeColorCount; ++k) {
    colors[plan->activeColors[k]].constraints = nullptr;
    colors[plan->activeColors[k]].wideConstraintCount = 0;
  }
  context->wideConstraints = nullptr;
  context->colorContactRanges = nullptr;
  context->colorJointRanges = nullptr;
  context->stages = nullptr;
}

}  // namespace

void kpSolve(kpWorld* world, kpStepContext* context) {
  world->stepIndex += 1;
  kpSolverSet* awakeSet = world->solverSets.data + kp_awakeSet;
  int awakeBodyCount = awakeSet->bodySims.count;
  if (awakeBodyCount == 0) return;

  uint64_t ticks = kpGetTicks();
  kpStackAllocator* stack = &world->stack;
  kpGraphColor* colors = world->constraintGraph.colors;
  BeginSolve(world, context, awakeSet, awakeBodyCount);

  SolvePlan plan;
  plan.awakeBodyCount = awakeBodyCount;
  plan.workerCount = world->workerCount;
  plan.simdWidth = world->simdWidth == 8 ? 8 : 4;
  PlanBlocks(&plan, colors);
  AllocateScratch(&plan, stack, colors);
  SliceColors(&plan, colors, context);
  kpPrepareJointLoads(context);
  void* splitTask = StartSplitIsland(world);
  FillStageBlocks(&plan, colors);
  int solverWorkerCount = SetStages(&plan, world, colors);
  world->profile.prepareStages = kpGetMillisecondsAndReset(&ticks);

  SolverWorkers workers;
  RunWorkers(world, context, solverWorkerCount, &workers);
  FinishSplitIsland(world, splitTask);
  world->profile.solveConstraints = kpGetMillisecondsAndReset(&ticks);

  FinalizeBodies(world, context, awakeBodyCount, &workers);
  kpFinishJointLoads(context);
  FreeScratch(&plan, stack, colors, context);
  world->profile.finalizeBodies = kpGetMillisecondsAndReset(&ticks);

  kpGatherJointEvents(world);
  world->profile.jointEvents = kpGetMillisecondsAndReset(&ticks);
  kpGatherHitEvents(world);
  world->profile.hitEvents = kpGetMillisecondsAndReset(&ticks);

  kpDynamicTree_Refit(world->broadPhase.trees + kpKinematicBody);
  kpDynamicTree_Refit(world->broadPhase.trees + kpDynamicBody);
  world->profile.refit = kpGetMillisecondsAndReset(&ticks);

  kpFinishContinuous(world, context);
  kpGetMillisecondsAndReset(&ticks);

  if (world->enableSleep) kpSleepIslands(world);
  world->profile.sleepIslands = kpGetMillisecondsAndReset(&ticks);
}
