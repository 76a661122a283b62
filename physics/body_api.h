// Bodies: creation and destruction, type, enabled and awake state, sleeping,
// motion locks and mass; transforms, velocities, forces and impulses, damping,
// flags, names, and the body's contacts, shapes and joints.
//
// Body handles are trusted: test a kept handle with kpBody_IsValid before use.
#pragma once

#include "physics/collision.h"
#include "physics/contact_api.h"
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

// ---- Transforms and points -------------------------------------------------------------
// None of these tests the lock.

kpVec2 kpBody_GetPosition(kpBodyId bodyId);
kpRot kpBody_GetRotation(kpBodyId bodyId);
kpTransform kpBody_GetTransform(kpBodyId bodyId);
kpVec2 kpBody_GetLocalPoint(kpBodyId bodyId, kpVec2 worldPoint);
kpVec2 kpBody_GetWorldPoint(kpBodyId bodyId, kpVec2 localPoint);
kpVec2 kpBody_GetLocalVector(kpBodyId bodyId, kpVec2 worldVector);
kpVec2 kpBody_GetWorldVector(kpBodyId bodyId, kpVec2 localVector);
kpVec2 kpBody_GetLocalCenter(kpBodyId bodyId);
kpVec2 kpBody_GetWorldCenter(kpBodyId bodyId);
float kpBody_GetMass(kpBodyId bodyId);
float kpBody_GetRotationalInertia(kpBodyId bodyId);
// Teleports the body: velocities stay, nothing wakes, no contact is dropped.
// A shape whose new box leaves its fat box moves its broad-phase proxy.
void kpBody_SetTransform(kpBodyId bodyId, kpVec2 position, kpRot rotation);

// ---- Velocities ------------------------------------------------------------------------
// A body outside the awake set has no velocity: getters return zero.

kpVec2 kpBody_GetLinearVelocity(kpBodyId bodyId);
float kpBody_GetAngularVelocity(kpBodyId bodyId);
// A non-zero value wakes a sleeping body; static and disabled bodies ignore it.
// No speed cap and no motion lock is applied.
void kpBody_SetLinearVelocity(kpBodyId bodyId, kpVec2 linearVelocity);
// Ignored by static bodies and bodies whose rotation is locked.
void kpBody_SetAngularVelocity(kpBodyId bodyId, float angularVelocity);
// Sets the velocities that reach the target in one step of timeStep. A
// sleeping body wakes only when `wake` is set and the motion is above its
// sleep threshold.
void kpBody_SetTargetTransform(kpBodyId bodyId, kpTransform target, float timeStep, bool wake);
kpVec2 kpBody_GetLocalPointVelocity(kpBodyId bodyId, kpVec2 localPoint);
kpVec2 kpBody_GetWorldPointVelocity(kpBodyId bodyId, kpVec2 worldPoint);

// ---- Forces and impulses ----------------------------------------------------------------
// Only awake dynamic bodies take them; a sleeping body is woken first when
// `wake` is set, else left alone. Forces last until the end of the next step.

void kpBody_ApplyForce(kpBodyId bodyId, kpVec2 force, kpVec2 point, bool wake);
void kpBody_ApplyForceToCenter(kpBodyId bodyId, kpVec2 force, bool wake);
void kpBody_ApplyTorque(kpBodyId bodyId, float torque, bool wake);
// Linear impulses keep the speed within the world's maximum linear speed.
void kpBody_ApplyLinearImpulse(kpBodyId bodyId, kpVec2 impulse, kpVec2 point, bool wake);
void kpBody_ApplyLinearImpulseToCenter(kpBodyId bodyId, kpVec2 impulse, bool wake);
void kpBody_ApplyAngularImpulse(kpBodyId bodyId, float impulse, bool wake);
// Zeroes the accumulated force and torque of a body of any type and state.
void kpBody_ClearForces(kpBodyId bodyId);

// ---- Damping, gravity and thresholds ------------------------------------------------------
// Setters do nothing while the world steps.

void kpBody_SetLinearDamping(kpBodyId bodyId, float linearDamping);
float kpBody_GetLinearDamping(kpBodyId bodyId);
void kpBody_SetAngularDamping(kpBodyId bodyId, float angularDamping);
float kpBody_GetAngularDamping(kpBodyId bodyId);
void kpBody_SetGravityScale(kpBodyId bodyId, float gravityScale);
float kpBody_GetGravityScale(kpBodyId bodyId);
void kpBody_SetSleepThreshold(kpBodyId bodyId, float sleepThreshold);
float kpBody_GetSleepThreshold(kpBodyId bodyId);
void kpBody_SetSafetyFactor(kpBodyId bodyId, float safetyFactor);
float kpBody_GetSafetyFactor(kpBodyId bodyId);

// ---- Flags ---------------------------------------------------------------------------------

// A bullet is swept against moving bodies too. Ignored while the world steps.
void kpBody_SetBullet(kpBodyId bodyId, bool flag);
bool kpBody_IsBullet(kpBodyId bodyId);
// Ignored while the world steps.
void kpBody_EnableContactRecycling(kpBodyId bodyId, bool flag);
bool kpBody_IsContactRecyclingEnabled(kpBodyId bodyId);
// Write the flag of every shape of the body.
void kpBody_EnableContactEvents(kpBodyId bodyId, bool flag);
void kpBody_EnableHitEvents(kpBodyId bodyId, bool flag);

// ---- Names, user data, world ----------------------------------------------------------------

// Keeps the first 10 characters; null clears the name.
void kpBody_SetName(kpBodyId bodyId, const char* name);
const char* kpBody_GetName(kpBodyId bodyId);
void kpBody_SetUserData(kpBodyId bodyId, void* userData);
void* kpBody_GetUserData(kpBodyId bodyId);
kpWorldId kpBody_GetWorld(kpBodyId bodyId);

// ---- Contacts, shapes, joints, extents ---------------------------------------------------------

// All contacts of the body, touching or not; 0 while the world steps.
int kpBody_GetContactCapacity(kpBodyId bodyId);
// Writes up to `capacity` touching contacts in contact-list order and returns
// how many; 0 while the world steps.
int kpBody_GetContactData(kpBodyId bodyId, kpContactData* contactData, int capacity);
int kpBody_GetShapeCount(kpBodyId bodyId);
// Writes up to `capacity` shape ids, newest first; returns how many.
int kpBody_GetShapes(kpBodyId bodyId, kpShapeId* shapeIds, int capacity);
int kpBody_GetJointCount(kpBodyId bodyId);
// Writes up to `capacity` joint ids in joint-list order; returns how many.
int kpBody_GetJoints(kpBodyId bodyId, kpJointId* jointIds, int capacity);
float kpBody_GetMinExtent(kpBodyId bodyId);
float kpBody_GetMaxExtent(kpBodyId bodyId);
// Radius about the body origin that holds every shape.
float kpBody_GetMaxExtentFromOrigin(kpBodyId bodyId);
// Union of the shapes' bounds (enlarged by the speculative distance); the
// origin as a point box without shapes, the zero box while the world steps.
kpAABB kpBody_ComputeBounds(kpBodyId bodyId);
