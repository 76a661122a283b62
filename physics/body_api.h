// Bodies: creation and destruction, type, enabled and awake state, sleeping,
// motion locks and mass.
//
// Body handles are trusted: test a kept handle with kpBody_IsValid before use.
#pragma once

#include "physics/collision.h"
#include "physics/types.h"
#include "physics/id.h"

// The null id on invalid input (logged) or while the world steps. A new body
// has no mass; its shapes give it mass.
kpBodyId kpCreateBody(kpWorldId worldId, const kpBodyDef* def);
// Destroys the body with its joints, contacts, shapes and chains.
void kpDestroyBody(kpBodyId bodyId);

// Moves the body between the static and the awake set, rebuilding its
// contacts, proxies and joint placement. Does not test the lock: never call
// it from a step's callbacks.
void kpBody_SetType(kpBodyId bodyId, kpBodyType type);
kpBodyType kpBody_GetType(kpBodyId bodyId);

// A disabled body keeps its shapes and joints but has no contacts, proxies
// or island.
void kpBody_Disable(kpBodyId bodyId);
void kpBody_Enable(kpBodyId bodyId);
bool kpBody_IsEnabled(kpBodyId bodyId);

bool kpBody_IsAwake(kpBodyId bodyId);
// Waking wakes the body's whole sleeping set; putting to sleep tries to put
// the body's island to sleep, which may refuse.
void kpBody_SetAwake(kpBodyId bodyId, bool awake);
// Wakes the sleeping bodies on the other side of the body's contacts.
void kpBody_WakeTouching(kpBodyId bodyId);
void kpBody_EnableSleeping(kpBodyId bodyId, bool enableSleep);
bool kpBody_IsSleepingEnabled(kpBodyId bodyId);

void kpBody_SetMotionLocks(kpBodyId bodyId, const kpMotionLocks* locks);
kpMotionLocks kpBody_GetMotionLocks(kpBodyId bodyId);

// Stores the mass data as given, whatever the body type.
void kpBody_SetMassData(kpBodyId bodyId, kpMassData massData);
kpMassData kpBody_GetMassData(kpBodyId bodyId);
// Recomputes mass, centre and inertia from the shapes' densities.
void kpBody_UpdateMassFromShapes(kpBodyId bodyId);
