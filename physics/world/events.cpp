/*
 * Returns views of the world's event arrays as pointers with counts, or empty views while the
 * world is locked.
 */
#include "physics/events.h"

#include "physics/world/world.h"

kpBodyEvents kpWorld_GetBodyEvents(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return {nullptr, 0};
  // The returned pointers alias the world's own arrays; nothing is copied out.
  return {world->bodyMoveEvents.data, world->bodyMoveEvents.count};
}

kpSensorEvents kpWorld_GetSensorEvents(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return {nullptr, nullptr, 0, 0};
  // The end array not being filled holds the events up to the last step.
  const kpArray<kpSensorEndTouchEvent>& ended = world->sensorEndEvents[1 - world->endEventArrayIndex];
  return {world->sensorBeginEvents.data, ended.data, world->sensorBeginEvents.count, ended.count};
}

kpContactEvents kpWorld_GetContactEvents(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return {nullptr, nullptr, nullptr, 0, 0, 0};
  // Contact end events come from the same non-filling half of the double buffer as the sensor end
  // events.
  const kpArray<kpContactEndTouchEvent>& ended = world->contactEndEvents[1 - world->endEventArrayIndex];
  return {world->contactBeginEvents.data,  ended.data,  world->contactHitEvents.data,
          world->contactBeginEvents.count, ended.count, world->contactHitEvents.count};
}

kpJointEvents kpWorld_GetJointEvents(kpWorldId worldId) {
  kpWorld* world = kpGetWorldFromId(worldId);
  if (world->locked) return {nullptr, 0};
  return {world->jointEvents.data, world->jointEvents.count};
}
