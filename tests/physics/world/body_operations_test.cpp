/*
 * Exercises the public kpBody_* operations against a live world built by the WorldTest fixture.
 * Each result is checked through the getters and also by reading the internal records the fixture
 * exposes: Sim, Rec, kpGetBodyState, the world's fat boxes and the broad-phase trees. Each test
 * builds its own bodies and shapes through fixture helpers, sometimes steps the world, then
 * compares results exactly wherever the arithmetic is exact. Refused calls are seen through the
 * fixture's captured log, and Refusal builds the expected line from the failing check text and the
 * operation name. SleepingPair is the shared setup for tests that need a sleeping body whose
 * waking must also wake a jointed partner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/physics/interface_fixture.h"
#include "physics/world/body.h"
#include "physics/world/shape.h"
#include "physics/world/world.h"

namespace {

using interface_fixture::Refusal;

// Adds one helper to the world fixture; every test here runs against a fresh world built by the
// fixture.
class BodyOperationsTest : public interface_fixture::WorldTest {
 protected:
  // A dynamic unit box asleep in a sleeping set with a second box joined to
  // it, so that waking must wake both.
  kpBodyId SleepingPair(kpBodyId* other) {
    kpBodyId a = Body(kpDynamicBody, {0.0f, 0.0f});
    kpBodyId b = Body(kpDynamicBody, {3.0f, 0.0f});
    Box(a, 0.5f, 0.5f);
    Box(b, 0.5f, 0.5f);
    // The revolute joint puts a and b into one island, which is why sleeping only a also puts b to
    // sleep, and why the later wake checks on *other hold.
    kpRevoluteJointDef def = kpDefaultRevoluteJointDef();
    def.base.bodyIdA = a;
    def.base.bodyIdB = b;
    kpCreateRevoluteJoint(worldId, &def);
    // Sleep is requested only after the joint exists: joining an awake body to a sleeping one
    // wakes the sleeper (JointsBetweenSleepingBodiesMergeTheirSets), so the other order would
    // leave both bodies awake.
    kpBody_SetAwake(a, false);
    *other = b;
    return a;
  }
};

// Each case breaks exactly one argument of one call, so the single logged line can name only that
// check and that operation. Afterwards the body's sim, state and record must match bytewise, so a
// refused call may not write any field, not even a partial write.
TEST_F(BodyOperationsTest, InvalidArgumentsAreRefusedWithTheirCheck) {
  kpBodyId body = Body(kpDynamicBody, {1.0f, 2.0f});
  Circle(body, 0.5f);
  // NaN and infinity are the two kinds of non-finite input; the cases switch between them so that
  // each check is seen to reject both kinds.
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    std::function<void()> call;
    const char* check;
    const char* operation;
  };
  const std::vector<Case> cases = {
      {[&] {
         kpBody_SetTransform(body, {nan, 0.0f}, kpRot_identity);
       },
       "kpIsValidPos( position )", "kpBody_SetTransform"},
      {[&] {
         // Both components are finite, so this case shows kpIsValidRot rejects more than
         // non-finite values: here a rotation of length 2.
         kpBody_SetTransform(body, {0.0f, 0.0f}, {2.0f, 0.0f});
       },
       "kpIsValidRot( rotation )", "kpBody_SetTransform"},
      {[&] {
         kpBody_SetLinearVelocity(body, {inf, 0.0f});
       },
       "kpIsValidVec2( linearVelocity )", "kpBody_SetLinearVelocity"},
      {[&] { kpBody_SetAngularVelocity(body, nan); }, "kpIsValidFloat( angularVelocity )", "kpBody_SetAngularVelocity"},
      {[&] {
         // The target is invalid through its position alone; its rotation is the identity.
         kpBody_SetTargetTransform(body, {{nan, 0.0f}, kpRot_identity}, 1.0f, true);
       },
       "kpIsValidWorldTransform( target )", "kpBody_SetTargetTransform"},
      {[&] { kpBody_SetTargetTransform(body, kpTransform_identity, inf, true); }, "kpIsValidFloat( timeStep )",
       "kpBody_SetTargetTransform"},
      {[&] {
         kpBody_ApplyForce(body, {nan, 0.0f}, {0.0f, 0.0f}, true);
       },
       "kpIsValidVec2( force )", "kpBody_ApplyForce"},
      {[&] {
         // The force is valid, so the force check passes and the infinite y of the point is what
         // reaches the point check.
         kpBody_ApplyForce(body, {1.0f, 0.0f}, {0.0f, inf}, true);
       },
       "kpIsValidPos( point )", "kpBody_ApplyForce"},
      {[&] {
         kpBody_ApplyForceToCenter(body, {nan, 0.0f}, true);
       },
       "kpIsValidVec2( force )", "kpBody_ApplyForceToCenter"},
      {[&] { kpBody_ApplyTorque(body, nan, true); }, "kpIsValidFloat( torque )", "kpBody_ApplyTorque"},
      {[&] {
         kpBody_ApplyLinearImpulse(body, {0.0f, nan}, {0.0f, 0.0f}, true);
       },
       "kpIsValidVec2( impulse )", "kpBody_ApplyLinearImpulse"},
      {[&] {
         kpBody_ApplyLinearImpulse(body, {1.0f, 0.0f}, {nan, 0.0f}, true);
       },
       "kpIsValidPos( point )", "kpBody_ApplyLinearImpulse"},
      {[&] {
         kpBody_ApplyLinearImpulseToCenter(body, {inf, 0.0f}, true);
       },
       "kpIsValidVec2( impulse )", "kpBody_ApplyLinearImpulseToCenter"},
      {[&] { kpBody_ApplyAngularImpulse(body, inf, true); }, "kpIsValidFloat( impulse )", "kpBody_ApplyAngularImpulse"},
      {[&] { kpBody_SetLinearDamping(body, -1.0f); }, "kpIsValidFloat( linearDamping ) && linearDamping >= 0.0f",
       "kpBody_SetLinearDamping"},
      {[&] { kpBody_SetAngularDamping(body, nan); }, "kpIsValidFloat( angularDamping ) && angularDamping >= 0.0f",
       "kpBody_SetAngularDamping"},
      {[&] { kpBody_SetGravityScale(body, inf); }, "kpIsValidFloat( gravityScale )", "kpBody_SetGravityScale"},
      {[&] { kpBody_SetSleepThreshold(body, -0.5f); }, "kpIsValidFloat( sleepThreshold ) && sleepThreshold >= 0.0f",
       "kpBody_SetSleepThreshold"},
      {[&] { kpBody_SetSafetyFactor(body, nan); }, "kpIsValidFloat( safetyFactor ) && safetyFactor >= 0.0f",
       "kpBody_SetSafetyFactor"},
  };
  // Whole-struct copies of the sim, the awake state and the body record, taken before any case
  // runs and compared bytewise after all of them.
  kpBodySim before = *Sim(body);
  kpBodyState stateBefore = *kpGetBodyState(world, Rec(body));
  kpBody recordBefore = *Rec(body);
  for (const Case& c : cases) {
    // Cleared before each case so the size check counts only that case's messages.
    log.clear();
    c.call();
    // ASSERT stops the test if a case logged nothing, before log[0] would be read from an empty
    // vector.
    ASSERT_EQ(log.size(), 1u) << c.operation;
    EXPECT_EQ(log[0], Refusal(c.check, c.operation));
  }
  // A bytewise comparison also catches a refused call that wrote some field other than the one
  // under test.
  EXPECT_EQ(memcmp(&before, Sim(body), sizeof(before)), 0);
  EXPECT_EQ(memcmp(&stateBefore, kpGetBodyState(world, Rec(body)), sizeof(stateBefore)), 0);
  EXPECT_EQ(memcmp(&recordBefore, Rec(body), sizeof(recordBefore)), 0);
}

TEST_F(BodyOperationsTest, LockedWorldIgnoresSettersAndHidesContacts) {
  kpBodyId ground = Body(kpStaticBody);
  Box(ground, 5.0f, 0.5f);
  kpBodyId body = Body(kpDynamicBody, {0.0f, 0.99f});
  Box(body, 0.5f, 0.5f);
  // The body's bottom at 0.99 - 0.5 = 0.49 lies 0.01 inside the ground's top at 0.5, so one step
  // creates a contact and the capacity becomes nonzero.
  Step();
  ASSERT_GT(kpBody_GetContactCapacity(body), 0);

  // Recorded so that the flipped request below can be seen to have had no effect.
  bool recycling = kpBody_IsContactRecyclingEnabled(body);
  // The lock flag is set directly on the world; every call until it is cleared runs while it is
  // set.
  world->locked = true;
  kpBody_SetLinearDamping(body, 3.0f);
  kpBody_SetAngularDamping(body, 3.0f);
  kpBody_SetGravityScale(body, 3.0f);
  kpBody_SetSleepThreshold(body, 3.0f);
  kpBody_SetSafetyFactor(body, 3.0f);
  kpBody_SetBullet(body, true);
  kpBody_EnableContactRecycling(body, !recycling);
  kpContactData data[4];
  // Under the lock, contact queries report nothing even though a contact exists.
  EXPECT_EQ(kpBody_GetContactCapacity(body), 0);
  EXPECT_EQ(kpBody_GetContactData(body, data, 4), 0);
  kpAABB bounds = kpBody_ComputeBounds(body);
  // The box's real bounds have a negative lowerBound.x (about -0.5) and an upperBound.y near 1.5,
  // so zeros on these two sides show that no shape bounds were gathered.
  EXPECT_EQ(bounds.lowerBound.x, 0.0f);
  EXPECT_EQ(bounds.upperBound.y, 0.0f);
  // Transforms, velocities and names do not look at the lock.
  kpBody_SetLinearVelocity(body, {1.0f, 0.0f});
  kpBody_SetName(body, "locked");
  // Unlocked before reading back, so the getters below read the stored values.
  world->locked = false;

  // The default definition holds the values the locked setters tried to override, so equality
  // proves each of them left its field unchanged.
  kpBodyDef def = kpDefaultBodyDef();
  EXPECT_EQ(kpBody_GetLinearDamping(body), def.linearDamping);
  EXPECT_EQ(kpBody_GetAngularDamping(body), def.angularDamping);
  EXPECT_EQ(kpBody_GetGravityScale(body), def.gravityScale);
  EXPECT_EQ(kpBody_GetSleepThreshold(body), def.sleepThreshold);
  EXPECT_EQ(kpBody_GetSafetyFactor(body), def.safetyFactor);
  EXPECT_FALSE(kpBody_IsBullet(body));
  EXPECT_EQ(kpBody_IsContactRecyclingEnabled(body), recycling);
  // The velocity and name set under the lock did take effect, unlike the setters above.
  EXPECT_EQ(kpBody_GetLinearVelocity(body).x, 1.0f);
  EXPECT_STREQ(kpBody_GetName(body), "locked");
}

TEST_F(BodyOperationsTest, VelocitySettersWakeOnlyForMotion) {
  kpBodyId other;
  kpBodyId body = SleepingPair(&other);
  ASSERT_FALSE(kpBody_IsAwake(body));

  // Setting a zero velocity on a sleeper neither wakes it nor stores anything; only a nonzero
  // value wakes it.
  kpBody_SetLinearVelocity(body, {0.0f, 0.0f});
  EXPECT_FALSE(kpBody_IsAwake(body));
  kpBody_SetAngularVelocity(body, 0.0f);
  EXPECT_FALSE(kpBody_IsAwake(body));
  EXPECT_EQ(kpBody_GetLinearVelocity(body).x, 0.0f);

  kpBody_SetLinearVelocity(body, {2.0f, -1.0f});
  EXPECT_TRUE(kpBody_IsAwake(body));
  EXPECT_TRUE(kpBody_IsAwake(other));  // the whole sleeping set woke
  EXPECT_EQ(kpBody_GetLinearVelocity(body).x, 2.0f);
  EXPECT_EQ(kpBody_GetLinearVelocity(body).y, -1.0f);
  // other wakes with its set, but the velocity given to body is not copied to its joint partner.
  EXPECT_EQ(kpBody_GetLinearVelocity(other).x, 0.0f);

  // A locked rotation ignores angular velocity, even on a sleeping body.
  kpMotionLocks locks = {false, false, true};
  // The third member is angularZ, the rotation lock.
  kpBody_SetMotionLocks(other, &locks);
  kpBody_SetAwake(other, false);
  ASSERT_FALSE(kpBody_IsAwake(other));
  kpBody_SetAngularVelocity(other, 5.0f);
  EXPECT_FALSE(kpBody_IsAwake(other));
  kpBody_SetAwake(other, true);
  // Reading after waking shows the 5 was never stored, rather than merely hidden while asleep.
  EXPECT_EQ(kpBody_GetAngularVelocity(other), 0.0f);

  // Static bodies keep no velocity; disabled bodies are left as they are.
  kpBodyId ground = Body(kpStaticBody);
  kpBody_SetLinearVelocity(ground, {1.0f, 0.0f});
  kpBody_SetAngularVelocity(ground, 1.0f);
  // The setters run without complaint on a static body, but it still reports zero velocity.
  EXPECT_EQ(kpBody_GetLinearVelocity(ground).x, 0.0f);
  EXPECT_EQ(kpBody_GetAngularVelocity(ground), 0.0f);
  // body had x velocity 2 before it was disabled. Reading 0 afterwards, rather than 2 or 1, shows
  // the setter did not write and that a disabled body reports no velocity.
  kpBody_Disable(body);
  kpBody_SetLinearVelocity(body, {1.0f, 0.0f});
  EXPECT_FALSE(kpBody_IsEnabled(body));
  EXPECT_EQ(kpBody_GetLinearVelocity(body).x, 0.0f);
}

TEST_F(BodyOperationsTest, ForcesReachOnlyAwakeDynamicBodies) {
  kpBodyId other;
  kpBodyId body = SleepingPair(&other);
  // All four calls use wake false on a sleeping body, so none of them accumulates anything and the
  // body stays asleep.
  kpBody_ApplyForceToCenter(body, {3.0f, 4.0f}, false);
  kpBody_ApplyTorque(body, 2.0f, false);
  kpBody_ApplyLinearImpulseToCenter(body, {1.0f, 0.0f}, false);
  kpBody_ApplyAngularImpulse(body, 1.0f, false);
  EXPECT_FALSE(kpBody_IsAwake(body));
  EXPECT_EQ(Sim(body)->force.x, 0.0f);
  EXPECT_EQ(Sim(body)->torque, 0.0f);

  // With wake true the same force wakes the whole jointed set and is stored: (3, 4).
  kpBody_ApplyForceToCenter(body, {3.0f, 4.0f}, true);
  EXPECT_TRUE(kpBody_IsAwake(body));
  EXPECT_TRUE(kpBody_IsAwake(other));
  EXPECT_EQ(Sim(body)->force.x, 3.0f);
  EXPECT_EQ(Sim(body)->force.y, 4.0f);

  // A force off the centre adds the torque of its arm.
  kpBody_ApplyForce(body, {0.0f, 2.0f}, {1.5f, 7.0f}, false);
  // Worked: force y becomes 4 + 2 = 6. The unit box is centred on the body origin at (0, 0), so
  // the arm is (1.5, 7), and torque = 1.5 * 2 - 7 * 0 = 3. Wake false is no obstacle here because
  // the body is already awake.
  EXPECT_EQ(Sim(body)->force.y, 6.0f);
  EXPECT_EQ(Sim(body)->torque, 3.0f);
  kpBody_ApplyTorque(body, -1.0f, false);
  // Torques accumulate: 3 + (-1) = 2.
  EXPECT_EQ(Sim(body)->torque, 2.0f);
  // Clearing resets both the force and the torque, so the impulse checks below start from zero.
  kpBody_ClearForces(body);
  EXPECT_EQ(Sim(body)->force.x, 0.0f);
  EXPECT_EQ(Sim(body)->torque, 0.0f);

  // A point impulse turns the body by its arm times the inverse inertia.
  float invMass = Sim(body)->invMass;
  float invInertia = Sim(body)->invInertia;
  kpBody_ApplyLinearImpulse(body, {0.0f, 1.0f}, {0.5f, 0.0f}, false);
  // The body woke with zero velocity, so v.y is 1 * invMass. The arm (0.5, 0) crossed with the
  // impulse (0, 1) gives 0.5, so the angular velocity becomes 0.5 * invInertia.
  EXPECT_EQ(kpBody_GetLinearVelocity(body).y, invMass);
  EXPECT_EQ(kpBody_GetAngularVelocity(body), 0.5f * invInertia);
  kpBody_ApplyAngularImpulse(body, 1.0f, false);
  // The angular impulse of 1 adds invInertia to the 0.5 * invInertia already there.
  EXPECT_EQ(kpBody_GetAngularVelocity(body), invInertia + 0.5f * invInertia);

  kpBodyId kinematic = Body(kpKinematicBody);
  kpBody_ApplyForceToCenter(kinematic, {1.0f, 0.0f}, true);
  // A kinematic body takes neither a force nor an impulse, even with wake true.
  kpBody_ApplyLinearImpulseToCenter(kinematic, {1.0f, 0.0f}, true);
  EXPECT_EQ(Sim(kinematic)->force.x, 0.0f);
  EXPECT_EQ(kpBody_GetLinearVelocity(kinematic).x, 0.0f);

  kpBody_Disable(other);
  kpBody_ApplyLinearImpulseToCenter(other, {1.0f, 0.0f}, true);
  kpBody_ApplyForceToCenter(other, {1.0f, 0.0f}, true);
  // The calls with wake true must not re-enable the disabled body, and its force stays 0.
  EXPECT_FALSE(kpBody_IsEnabled(other));
  EXPECT_EQ(Sim(other)->force.x, 0.0f);
}

TEST_F(BodyOperationsTest, ImpulsesStopAtTheMaximumLinearSpeed) {
  kpBodyId body = Body(kpDynamicBody);
  Circle(body, 0.5f);
  float maxSpeed = kpWorld_GetMaxLinearSpeed(worldId);
  kpBody_SetLinearVelocity(body, {0.0f, 10.0f});
  float mass = kpBody_GetMass(body);
  // Worked: an impulse of mass * 3 * max adds 3 * max to x, giving (3 * max, 10). Its length
  // exceeds max, so the whole vector is scaled back to length max.
  kpBody_ApplyLinearImpulseToCenter(body, {mass * 3.0f * maxSpeed, 0.0f}, true);
  kpVec2 v = kpBody_GetLinearVelocity(body);
  // The tolerance is relative, 0.1 percent of the maximum speed.
  EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y), maxSpeed, 1e-3f * maxSpeed);
  // Direction of the updated velocity (3 max, 10), scaled as one.
  EXPECT_NEAR(v.y / v.x, 10.0f / (3.0f * maxSpeed), 1e-6f);

  // Setting a velocity is not capped.
  kpBody_SetLinearVelocity(body, {2.0f * maxSpeed, 0.0f});
  // The same over-limit value passes through the setter unchanged, in contrast to the impulse
  // path.
  EXPECT_EQ(kpBody_GetLinearVelocity(body).x, 2.0f * maxSpeed);
}

TEST_F(BodyOperationsTest, TargetTransformSetsTheVelocityThatReachesIt) {
  kpBodyId kinematic = Body(kpKinematicBody, {1.0f, 2.0f});
  Box(kinematic, 0.5f, 0.25f);
  kpTransform target = {{4.0f, -1.0f}, kpMakeRot(0.05f)};
  float dt = 1.0f / 60.0f;
  // The same dt is passed here and to the step. The velocity is the displacement divided by dt,
  // for example (4 - 1) / (1/60) = 180 in x, so one step lands on the target.
  kpBody_SetTargetTransform(kinematic, target, dt, false);
  Step(1, dt);
  kpTransform reached = kpBody_GetTransform(kinematic);
  EXPECT_NEAR(reached.p.x, 4.0f, 1e-3f);
  EXPECT_NEAR(reached.p.y, -1.0f, 1e-3f);
  // The angle goes through the engine's own arctangent approximation.
  EXPECT_NEAR(kpRot_GetAngle(reached.q), 0.05f, 2e-3f);

  // A sleeping body whose required motion is below its sleep threshold stays
  // asleep; above it the body wakes and takes the velocity.
  kpBodyId other;
  kpBodyId sleeper = SleepingPair(&other);
  kpTransform near = {{0.001f, 0.0f}, kpRot_identity};
  // A displacement of 0.001 over a time step of 1 asks for a speed of 0.001. That is below the
  // threshold, so the body stays asleep even with wake true.
  kpBody_SetTargetTransform(sleeper, near, 1.0f, true);
  EXPECT_FALSE(kpBody_IsAwake(sleeper));
  kpTransform far = {{1.0f, 0.0f}, kpRot_identity};
  // A speed of 1 is above the threshold, but wake false keeps the body asleep.
  kpBody_SetTargetTransform(sleeper, far, 1.0f, false);
  EXPECT_FALSE(kpBody_IsAwake(sleeper));
  kpBody_SetTargetTransform(sleeper, far, 1.0f, true);
  EXPECT_TRUE(kpBody_IsAwake(sleeper));
  // Worked: (1 - 0) / 1 = 1, taken directly as the linear velocity.
  EXPECT_EQ(kpBody_GetLinearVelocity(sleeper).x, 1.0f);

  // A time step that is not above 0 and a static body do nothing.
  kpBody_SetTargetTransform(sleeper, near, 0.0f, true);
  EXPECT_EQ(kpBody_GetLinearVelocity(sleeper).x, 1.0f);
}

TEST_F(BodyOperationsTest, SetTransformMovesOnlyProxiesThatLeaveTheirFatBox) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeId shape = Circle(body, 1.0f);
  kpBody_SetLinearVelocity(body, {1.0f, 2.0f});
  // The fat box and proxy key are captured before any move, so the small nudge can be compared
  // against them.
  kpAABB fatBefore = world->fatBoxes.data[Rec(shape)->id];
  int proxyKey = Rec(shape)->proxyKey;
  // The broad-phase trees are indexed by body type, so a dynamic body's proxy is in the
  // kpDynamicBody tree.
  kpDynamicTree* tree = world->broadPhase.trees + kpDynamicBody;

  // A nudge within the margin keeps the proxy and fat box where they are.
  kpBody_SetTransform(body, {0.01f, 0.0f}, kpRot_identity);
  // The stored fat box is bytewise unchanged after a move of 0.01.
  EXPECT_EQ(memcmp(&fatBefore, &world->fatBoxes.data[Rec(shape)->id], sizeof(kpAABB)), 0);
  // The tight box still moves. For a circle of radius 1 at x 0.01, lowerBound.x is 0.01 - 1 -
  // kpSpeculativeDistance(), so the shape's aabb includes that distance.
  EXPECT_NEAR(Rec(shape)->aabb.lowerBound.x, 0.01f - 1.0f - kpSpeculativeDistance(), 1e-6f);
  // The tree still holds the old fat bounds, so the proxy was not moved.
  EXPECT_EQ(kpDynamicTree_GetProxyBounds(tree, kpProxyId(proxyKey)).lowerBound.x, fatBefore.lowerBound.x);

  // A jump to (5, 1) with a rotation takes the shape outside its fat box.
  kpBody_SetTransform(body, {5.0f, 1.0f}, kpMakeRot(1.0f));
  kpAABB box = Rec(shape)->aabb;
  kpAABB fat = world->fatBoxes.data[Rec(shape)->id];
  float margin = Rec(shape)->margin;
  // Once the shape has left, the fat box is rebuilt as the tight box grown by the shape's margin
  // on every side.
  EXPECT_EQ(fat.lowerBound.x, box.lowerBound.x - margin);
  EXPECT_EQ(fat.upperBound.y, box.upperBound.y + margin);
  // The key is read again rather than reusing proxyKey, so the check holds whether or not the move
  // kept the same key.
  EXPECT_EQ(kpDynamicTree_GetProxyBounds(tree, kpProxyId(Rec(shape)->proxyKey)).lowerBound.x, fat.lowerBound.x);
  EXPECT_EQ(kpBody_GetPosition(body).x, 5.0f);
  // The teleport also overwrites center0 and rotation0 with the new pose, not just center and
  // rotation.
  EXPECT_EQ(Sim(body)->center0.x, Sim(body)->center.x);
  EXPECT_EQ(Sim(body)->rotation0.s, kpMakeRot(1.0f).s);
  EXPECT_EQ(kpBody_GetLinearVelocity(body).y, 2.0f);  // velocity untouched

  // Static bodies grow by the margin here too, not by the speculative distance.
  kpBodyId ground = Body(kpStaticBody);
  kpShapeId groundShape = Circle(ground, 1.0f);
  kpBody_SetTransform(ground, {10.0f, 0.0f}, kpRot_identity);
  // The ground body moved, and its fat box is the tight box minus the shape's margin.
  EXPECT_EQ(world->fatBoxes.data[Rec(groundShape)->id].lowerBound.x,
            Rec(groundShape)->aabb.lowerBound.x - Rec(groundShape)->margin);
}

TEST_F(BodyOperationsTest, PointsVectorsAndPointVelocitiesFollowTheTransform) {
  // A 90 degree rotation makes the rotation (c, s) approximately (0, 1).
  kpBodyId body = Body(kpDynamicBody, {2.0f, 1.0f}, kpMakeRot(0.5f * kpPi));
  Circle(body, 0.5f, {1.0f, 0.0f});  // centre of mass at local (1, 0)
  kpRot q = kpBody_GetRotation(body);
  kpVec2 world1 = kpBody_GetWorldPoint(body, {1.0f, 0.0f});
  // Worked: local (1, 0) rotated 90 degrees is (0, 1); adding the position (2, 1) gives (2, 2).
  EXPECT_NEAR(world1.x, 2.0f, 1e-6f);
  EXPECT_NEAR(world1.y, 2.0f, 1e-6f);
  kpVec2 back = kpBody_GetLocalPoint(body, world1);
  EXPECT_NEAR(back.x, 1.0f, 1e-6f);
  EXPECT_NEAR(back.y, 0.0f, 1e-6f);
  // A local x axis maps to the world vector (c, s), so its y is s exactly. The inverse rotation
  // maps world (0, 1) to (s, c), so its x is also s.
  EXPECT_EQ(kpBody_GetWorldVector(body, {1.0f, 0.0f}).y, q.s);
  EXPECT_EQ(kpBody_GetLocalVector(body, {0.0f, 1.0f}).x, q.s);
  // The circle is the only mass and is centred at local (1, 0), so the world centre is world1.
  EXPECT_EQ(kpBody_GetWorldCenter(body).x, world1.x);
  EXPECT_EQ(kpBody_GetLocalCenter(body).x, 1.0f);

  kpBody_SetLinearVelocity(body, {1.0f, 0.0f});
  kpBody_SetAngularVelocity(body, 2.0f);
  // One unit beyond the centre along world y moves at v + w x r = (1 - 2, 0).
  kpVec2 c = kpBody_GetWorldCenter(body);
  // The query point is offset from the world centre, not the body origin, so the arm r is (0, 1)
  // wherever the origin lies.
  kpVec2 vw = kpBody_GetWorldPointVelocity(body, {c.x, c.y + 1.0f});
  EXPECT_EQ(vw.x, -1.0f);
  EXPECT_EQ(vw.y, 0.0f);
  kpVec2 local = kpBody_GetLocalPoint(body, {c.x, c.y + 1.0f});
  // The local query is the same point given in body coordinates. NEAR allows for the rounding of
  // the rotation round trip.
  kpVec2 vl = kpBody_GetLocalPointVelocity(body, local);
  EXPECT_NEAR(vl.x, -1.0f, 1e-6f);
  EXPECT_NEAR(vl.y, 0.0f, 1e-6f);

  kpBody_SetAwake(body, false);
  // A body put to sleep reports zero velocity at its own centre.
  EXPECT_EQ(kpBody_GetWorldPointVelocity(body, c).x, 0.0f);
}

TEST_F(BodyOperationsTest, ContactDataListsTouchingContactsUpToCapacity) {
  kpBodyId ground = Body(kpStaticBody);
  Box(ground, 10.0f, 0.5f);
  kpBodyId body = Body(kpDynamicBody, {0.0f, 1.0f});
  // A plank 6 wide resting on the ground's top at 0.5; the three boxes at y 2 sit on its top at
  // 1.5.
  Box(body, 3.0f, 0.5f);
  // Three boxes resting on the plank and one hovering within the fat boxes.
  for (float x : {-2.0f, 0.0f, 2.0f}) Box(Body(kpDynamicBody, {x, 2.0f}), 0.5f, 0.5f);
  // The hover box spans y 1.54 to 2.54 and x -3.0 to -2.6. That leaves a 0.04 gap above the plank:
  // close enough for a contact to exist, but with no touching points.
  kpBodyId hover = Body(kpDynamicBody, {-2.8f, 2.04f});
  Box(hover, 0.2f, 0.5f);
  // Zero gravity keeps the hover box from falling onto the plank during the step.
  kpBody_SetGravityScale(hover, 0.0f);
  Step();

  int capacity = kpBody_GetContactCapacity(body);
  kpContactData all[8];
  // Only touching contacts are listed, while the capacity counts every contact on the body.
  int touching = kpBody_GetContactData(body, all, 8);
  EXPECT_EQ(touching, 4);  // the ground and the three boxes
  EXPECT_EQ(capacity, 5);  // the hovering box's contact counts but does not touch
  for (int i = 0; i < touching; ++i) {
    EXPECT_TRUE(kpContact_IsValid(all[i].contactId));
    EXPECT_GT(all[i].manifold.pointCount, 0);
    kpContactData direct = kpContact_GetData(all[i].contactId);
    // Each listed entry must match the per-contact query bytewise.
    EXPECT_EQ(memcmp(&direct, &all[i], sizeof(kpContactData)), 0);
  }
  kpContactData some[2];
  ASSERT_EQ(kpBody_GetContactData(body, some, 2), 2);
  // A smaller buffer receives the first two entries in the same order as the full listing.
  EXPECT_EQ(memcmp(some, all, sizeof(some)), 0);
  // A capacity of 0 writes nothing and returns 0.
  EXPECT_EQ(kpBody_GetContactData(body, some, 0), 0);
}

TEST_F(BodyOperationsTest, ShapeAndJointListsAndExtents) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeId shapes[3];
  // A body with no shapes returns 0 and leaves the buffer alone.
  EXPECT_EQ(kpBody_GetShapes(body, shapes, 3), 0);
  kpShapeId first = Circle(body, 1.0f, {3.0f, 4.0f});
  kpShapeId second = Circle(body, 1.0f, {3.0f, 4.0f});
  EXPECT_EQ(kpBody_GetShapeCount(body), 2);
  // Capacity 0 returns 0 even though two shapes exist.
  EXPECT_EQ(kpBody_GetShapes(body, shapes, 0), 0);
  ASSERT_EQ(kpBody_GetShapes(body, shapes, 3), 2);
  EXPECT_EQ(shapes[0].index1, second.index1);  // newest first
  EXPECT_EQ(shapes[1].index1, first.index1);
  EXPECT_TRUE(kpShape_IsValid(shapes[1]));
  // Capacity 1 truncates the list to one shape.
  EXPECT_EQ(kpBody_GetShapes(body, shapes, 1), 1);

  // Centre of mass (3, 4), max extent 1: 5 + 1 from the origin.
  EXPECT_EQ(kpBody_GetMaxExtent(body), 1.0f);
  // Both circles are centred on the centre of mass, so the largest and smallest reach are the same
  // radius.
  EXPECT_EQ(kpBody_GetMinExtent(body), 1.0f);
  EXPECT_EQ(kpBody_GetMaxExtentFromOrigin(body), 6.0f);

  kpBodyId a = Body(kpDynamicBody, {5.0f, 0.0f});
  kpBodyId b = Body(kpDynamicBody, {6.0f, 0.0f});
  kpRevoluteJointDef def = kpDefaultRevoluteJointDef();
  def.base.bodyIdA = body;
  def.base.bodyIdB = a;
  // The definition is reused, and only bodyIdB changes between the two joints.
  kpJointId j1 = kpCreateRevoluteJoint(worldId, &def);
  def.base.bodyIdB = b;
  kpJointId j2 = kpCreateRevoluteJoint(worldId, &def);
  kpJointId joints[4];
  EXPECT_EQ(kpBody_GetJointCount(body), 2);
  ASSERT_EQ(kpBody_GetJoints(body, joints, 4), 2);
  EXPECT_TRUE(kpJoint_IsValid(joints[0]) && kpJoint_IsValid(joints[1]));
  // Either order is accepted here: unlike the shape list, the test does not fix the order of the
  // joint list.
  EXPECT_TRUE((joints[0].index1 == j2.index1 && joints[1].index1 == j1.index1) ||
              (joints[0].index1 == j1.index1 && joints[1].index1 == j2.index1));
  EXPECT_EQ(kpBody_GetJoints(body, joints, 1), 1);
  // Body a only appears in j1, so its list holds exactly that joint.
  EXPECT_EQ(kpBody_GetJoints(a, joints, 4), 1);
  EXPECT_EQ(joints[0].index1, j1.index1);

  kpWorldId owner = kpBody_GetWorld(body);
  EXPECT_EQ(owner.index1, worldId.index1);
  EXPECT_EQ(owner.generation, worldId.generation);
}

TEST_F(BodyOperationsTest, BoundsAreTheUnionOfShapeBounds) {
  kpBodyId empty = Body(kpDynamicBody, {2.0f, 3.0f});
  // With no shapes, the bounds collapse to the body position (2, 3).
  kpAABB point = kpBody_ComputeBounds(empty);
  EXPECT_EQ(point.lowerBound.x, 2.0f);
  EXPECT_EQ(point.upperBound.y, 3.0f);

  kpBodyId body = Body(kpDynamicBody);
  kpShapeId left = Circle(body, 0.5f, {-2.0f, 0.0f});
  kpShapeId right = Box(body, 0.5f, 1.0f, {2.0f, 0.0f});
  kpAABB box = kpBody_ComputeBounds(body);
  // The circle spans x -2.5 to -1.5 and y -0.5 to 0.5. The box spans x 1.5 to 2.5 and y -1 to 1,
  // so the union takes its x minimum from the circle and every other side from the taller box.
  EXPECT_EQ(box.lowerBound.x, Rec(left)->aabb.lowerBound.x);
  EXPECT_EQ(box.upperBound.x, Rec(right)->aabb.upperBound.x);
  EXPECT_EQ(box.lowerBound.y, Rec(right)->aabb.lowerBound.y);
  EXPECT_EQ(box.upperBound.y, Rec(right)->aabb.upperBound.y);
}

TEST_F(BodyOperationsTest, FlagsNamesAndSettersReachTheirRecords) {
  kpBodyId body = Body(kpDynamicBody);
  kpShapeId s1 = Circle(body, 0.5f);
  kpShapeId s2 = Box(body, 0.5f, 0.5f);

  kpBody_SetBullet(body, true);
  EXPECT_TRUE(kpBody_IsBullet(body));
  // The bullet flag is written to both the body record and its awake state.
  EXPECT_NE(Rec(body)->flags & kp_isBullet, 0u);
  EXPECT_NE(kpGetBodyState(world, Rec(body))->flags & kp_isBullet, 0u);
  kpBody_SetBullet(body, false);
  // Clearing the flag also clears it in the sim.
  EXPECT_EQ(Sim(body)->flags & kp_isBullet, 0u);

  bool recycling = kpBody_IsContactRecyclingEnabled(body);
  kpBody_EnableContactRecycling(body, !recycling);
  EXPECT_EQ(kpBody_IsContactRecyclingEnabled(body), !recycling);
  EXPECT_EQ((Sim(body)->flags & kp_enableContactRecycling) != 0, !recycling);

  kpBody_EnableContactEvents(body, false);
  kpBody_EnableHitEvents(body, true);
  // The body-level event switches are pushed to each of the body's shapes.
  EXPECT_FALSE(Rec(s1)->enableContactEvents || Rec(s2)->enableContactEvents);
  EXPECT_TRUE(Rec(s1)->enableHitEvents && Rec(s2)->enableHitEvents);

  kpBody_SetLinearDamping(body, 0.25f);
  kpBody_SetAngularDamping(body, 0.5f);
  kpBody_SetGravityScale(body, -2.0f);
  kpBody_SetSleepThreshold(body, 0.125f);
  kpBody_SetSafetyFactor(body, 0.75f);
  // Damping and gravity scale live in the sim, while the sleep threshold and safety factor live on
  // the body record.
  EXPECT_EQ(Sim(body)->linearDamping, 0.25f);
  EXPECT_EQ(Sim(body)->angularDamping, 0.5f);
  EXPECT_EQ(Sim(body)->gravityScale, -2.0f);
  EXPECT_EQ(Rec(body)->sleepThreshold, 0.125f);
  EXPECT_EQ(Rec(body)->safetyFactor, 0.75f);

  kpBody_SetName(body, "twelve chars");
  // The name keeps only its first 10 characters: "twelve chars" becomes "twelve cha".
  EXPECT_STREQ(kpBody_GetName(body), "twelve cha");
  kpBody_SetName(body, "ab");
  const char expected[11] = {'a', 'b'};
  EXPECT_EQ(memcmp(Rec(body)->name, expected, 11), 0);  // no bytes of the longer name remain
  // A null name zero-fills all 11 bytes of the buffer.
  kpBody_SetName(body, nullptr);
  EXPECT_EQ(memcmp(Rec(body)->name, "\0\0\0\0\0\0\0\0\0\0", 11), 0);

  int tag = 0;
  kpBody_SetUserData(body, &tag);
  EXPECT_EQ(kpBody_GetUserData(body), &tag);
  // The mass and inertia getters return the body record's fields directly.
  EXPECT_EQ(kpBody_GetMass(body), Rec(body)->mass);
  EXPECT_EQ(kpBody_GetRotationalInertia(body), Rec(body)->inertia);
}

}  // namespace
