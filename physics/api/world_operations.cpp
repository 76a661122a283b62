// The world's step and its destruction: the record of each call, the step's
// state hash after it, and the end of the stream before the world goes.
#include "physics/core/core.h"
#include "physics/io/recording.h"
#include "physics/world/world.h"

void kpWorld_Step(kpWorldId worldId, float timeStep, int subStepCount) {
  if (kpCheckFails(kpIsValidFloat(timeStep), "kpIsValidFloat( timeStep )", "kpWorld_Step")) return;
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return;
  KP_RECORD(world, WorldStep, worldId, timeStep, subStepCount);
  kpStepWorld(world, timeStep, subStepCount);
  if (world->recording != nullptr) kpRecWriteStepEnd(world);
}

void kpDestroyWorld(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  kpStopRecordingInternal(world);
  kpDestroyWorldInternal(world);
}
