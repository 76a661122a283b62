/*
 * Fills a step context from a time step, a sub-step count and the world's settings, copies the
 * inverse rates back to the world and derives both contact softnesses from a capped stiffness.
 */
#include "physics/solver/solver_context.h"

#include "physics/world/world.h"

void kpPrepareStepContext(kpStepContext* context, kpWorld* world, float timeStep, int subStepCount) {
  context->subStepCount = kpMaxInt(subStepCount, 1);
  context->dt = timeStep;
  context->world = world;
  if (timeStep > 0.0f) {
    context->inv_dt = 1.0f / timeStep;
    context->h = timeStep / float(context->subStepCount);
    context->inv_h = float(context->subStepCount) * context->inv_dt;
  } else {
    context->inv_dt = 0.0f;
    context->h = 0.0f;
    context->inv_h = 0.0f;
  }
  world->inv_h = context->inv_h;
  world->inv_dt = context->inv_dt;

  // Contacts never get stiffer than an eighth of the sub-step rate.
  float contactHertz = kpMinFloat(world->contactHertz, 0.125f * context->inv_h);
  context->contactSoftness = kpMakeSoft(contactHertz, world->contactDampingRatio, context->h);
  // Static contacts get twice the capped rate. For example, dt 1/60 with 4 sub-steps gives inv_h
  // 240 and a cap of 30, so a world hertz of 40 becomes 30 here and 60 for static contacts.
  context->staticSoftness = kpMakeSoft(contactHertz + contactHertz, world->contactDampingRatio, context->h);

  context->restitutionThreshold = world->restitutionThreshold;
  context->maxLinearSpeed = world->maxLinearSpeed;
  context->enableWarmStarting = world->enableWarmStarting;
}
