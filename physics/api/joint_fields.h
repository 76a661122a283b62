// The plain joint accessors, one row each. A row names the joint kind (as
// in kp<Kind>Joint and kp_<kind>Joint), the accessor, and the field of the
// kind's record it reads or writes:
//   KP_JOINT_GET(Kind, kind, Name, Type, field): Get<Name>, the field or zero.
//   KP_JOINT_IS(Kind, kind, Name, field): Is<Name>, false without the joint.
//   KP_JOINT_SET(Kind, kind, Name, Type, field, value, checkText, operation):
//     Set<Name>; the value must be a valid float or vector and is stored as
//     given. A refusal logs "invalid input: <checkText> in <operation>", both
//     literals of the row.
//   KP_JOINT_ENABLE(Kind, kind, Name, field, flag): Enable<Name>, stored as given.
//   KP_JOINT_ENABLE_RESET(Kind, kind, Name, field, flag, (impulses)):
//     Enable<Name>; a change clears the named impulses.
//   KP_JOINT_LIMITS(Kind, kind, lowerField, upperField, operation):
//     SetLimits, both valid floats, stored as their min and max; a refusal
//     names the row's operation.
// Setters check, record unless the world is locked, then look the joint up
// and apply. Accessors with more to them are written out in joints/.
#pragma once

// clang-format off
#define KP_JOINT_FIELDS(KP_JOINT_GET, KP_JOINT_IS, KP_JOINT_SET, KP_JOINT_ENABLE, KP_JOINT_ENABLE_RESET, \
                        KP_JOINT_LIMITS) \
  /* Distance */ \
  KP_JOINT_GET(Distance, distance, RestLength, float, length) \
  KP_JOINT_ENABLE(Distance, distance, Limit, enableLimit, enableLimit) \
  KP_JOINT_IS(Distance, distance, LimitEnabled, enableLimit) \
  KP_JOINT_GET(Distance, distance, LowerLimit, float, minLength) \
  KP_JOINT_GET(Distance, distance, UpperLimit, float, maxLength) \
  KP_JOINT_ENABLE(Distance, distance, Spring, enableSpring, enableSpring) \
  KP_JOINT_IS(Distance, distance, SpringEnabled, enableSpring) \
  KP_JOINT_SET(Distance, distance, SpringHertz, float, hertz, hertz, "kpIsValidFloat( hertz )", "kpDistanceJoint_SetSpringHertz") \
  KP_JOINT_SET(Distance, distance, SpringDampingRatio, float, dampingRatio, dampingRatio, "kpIsValidFloat( dampingRatio )", "kpDistanceJoint_SetSpringDampingRatio") \
  KP_JOINT_GET(Distance, distance, SpringHertz, float, hertz) \
  KP_JOINT_GET(Distance, distance, SpringDampingRatio, float, dampingRatio) \
  KP_JOINT_ENABLE_RESET(Distance, distance, Motor, enableMotor, enableMotor, (motorImpulse)) \
  KP_JOINT_IS(Distance, distance, MotorEnabled, enableMotor) \
  KP_JOINT_SET(Distance, distance, TargetMotorSpeed, float, motorSpeed, motorSpeed, "kpIsValidFloat( motorSpeed )", "kpDistanceJoint_SetTargetMotorSpeed") \
  KP_JOINT_GET(Distance, distance, TargetMotorSpeed, float, motorSpeed) \
  KP_JOINT_SET(Distance, distance, MaxMotorForce, float, maxMotorForce, force, "kpIsValidFloat( force )", "kpDistanceJoint_SetMaxMotorForce") \
  KP_JOINT_GET(Distance, distance, MaxMotorForce, float, maxMotorForce) \
  /* Motor */ \
  KP_JOINT_SET(Motor, motor, LinearVelocity, kpVec2, linearVelocity, velocity, "kpIsValidVec2( velocity )", "kpMotorJoint_SetLinearVelocity") \
  KP_JOINT_GET(Motor, motor, LinearVelocity, kpVec2, linearVelocity) \
  KP_JOINT_SET(Motor, motor, AngularVelocity, float, angularVelocity, velocity, "kpIsValidFloat( velocity )", "kpMotorJoint_SetAngularVelocity") \
  KP_JOINT_GET(Motor, motor, AngularVelocity, float, angularVelocity) \
  KP_JOINT_SET(Motor, motor, MaxVelocityTorque, float, maxVelocityTorque, maxTorque, "kpIsValidFloat( maxTorque )", "kpMotorJoint_SetMaxVelocityTorque") \
  KP_JOINT_GET(Motor, motor, MaxVelocityTorque, float, maxVelocityTorque) \
  KP_JOINT_SET(Motor, motor, MaxVelocityForce, float, maxVelocityForce, maxForce, "kpIsValidFloat( maxForce )", "kpMotorJoint_SetMaxVelocityForce") \
  KP_JOINT_GET(Motor, motor, MaxVelocityForce, float, maxVelocityForce) \
  KP_JOINT_SET(Motor, motor, LinearHertz, float, linearHertz, hertz, "kpIsValidFloat( hertz )", "kpMotorJoint_SetLinearHertz") \
  KP_JOINT_GET(Motor, motor, LinearHertz, float, linearHertz) \
  KP_JOINT_SET(Motor, motor, LinearDampingRatio, float, linearDampingRatio, damping, "kpIsValidFloat( damping )", "kpMotorJoint_SetLinearDampingRatio") \
  KP_JOINT_GET(Motor, motor, LinearDampingRatio, float, linearDampingRatio) \
  KP_JOINT_SET(Motor, motor, AngularHertz, float, angularHertz, hertz, "kpIsValidFloat( hertz )", "kpMotorJoint_SetAngularHertz") \
  KP_JOINT_GET(Motor, motor, AngularHertz, float, angularHertz) \
  KP_JOINT_SET(Motor, motor, AngularDampingRatio, float, angularDampingRatio, damping, "kpIsValidFloat( damping )", "kpMotorJoint_SetAngularDampingRatio") \
  KP_JOINT_GET(Motor, motor, AngularDampingRatio, float, angularDampingRatio) \
  KP_JOINT_GET(Motor, motor, MaxSpringForce, float, maxSpringForce) \
  KP_JOINT_GET(Motor, motor, MaxSpringTorque, float, maxSpringTorque) \
  /* Mover */ \
  KP_JOINT_SET(Mover, mover, LinearVelocity, kpVec2, linearVelocity, velocity, "kpIsValidVec2( velocity )", "kpMoverJoint_SetLinearVelocity") \
  KP_JOINT_GET(Mover, mover, LinearVelocity, kpVec2, linearVelocity) \
  KP_JOINT_SET(Mover, mover, MaxVelocityForce, kpVec2, maxVelocityForce, maxForce, "kpIsValidVec2( maxForce )", "kpMoverJoint_SetMaxVelocityForce") \
  KP_JOINT_GET(Mover, mover, MaxVelocityForce, kpVec2, maxVelocityForce) \
  /* Pogo */ \
  KP_JOINT_SET(Pogo, pogo, RestLength, float, restLength, length, "kpIsValidFloat( length )", "kpPogoJoint_SetRestLength") \
  KP_JOINT_GET(Pogo, pogo, RestLength, float, restLength) \
  KP_JOINT_SET(Pogo, pogo, SpringHertz, float, hertz, hertz, "kpIsValidFloat( hertz )", "kpPogoJoint_SetSpringHertz") \
  KP_JOINT_GET(Pogo, pogo, SpringHertz, float, hertz) \
  KP_JOINT_SET(Pogo, pogo, SpringDampingRatio, float, dampingRatio, dampingRatio, "kpIsValidFloat( dampingRatio )", "kpPogoJoint_SetSpringDampingRatio") \
  KP_JOINT_GET(Pogo, pogo, SpringDampingRatio, float, dampingRatio) \
  KP_JOINT_GET(Pogo, pogo, Impulse, float, impulse) \
  KP_JOINT_GET(Pogo, pogo, CurrentSpeed, float, velocity) \
  /* Prismatic */ \
  KP_JOINT_ENABLE_RESET(Prismatic, prismatic, Spring, enableSpring, enableSpring, (springImpulse)) \
  KP_JOINT_IS(Prismatic, prismatic, SpringEnabled, enableSpring) \
  KP_JOINT_SET(Prismatic, prismatic, SpringHertz, float, hertz, hertz, "kpIsValidFloat( hertz )", "kpPrismaticJoint_SetSpringHertz") \
  KP_JOINT_GET(Prismatic, prismatic, SpringHertz, float, hertz) \
  KP_JOINT_SET(Prismatic, prismatic, SpringDampingRatio, float, dampingRatio, dampingRatio, "kpIsValidFloat( dampingRatio )", "kpPrismaticJoint_SetSpringDampingRatio") \
  KP_JOINT_GET(Prismatic, prismatic, SpringDampingRatio, float, dampingRatio) \
  KP_JOINT_SET(Prismatic, prismatic, TargetTranslation, float, targetTranslation, translation, "kpIsValidFloat( translation )", "kpPrismaticJoint_SetTargetTranslation") \
  KP_JOINT_GET(Prismatic, prismatic, TargetTranslation, float, targetTranslation) \
  KP_JOINT_ENABLE_RESET(Prismatic, prismatic, Limit, enableLimit, enableLimit, (lowerImpulse, upperImpulse)) \
  KP_JOINT_IS(Prismatic, prismatic, LimitEnabled, enableLimit) \
  KP_JOINT_GET(Prismatic, prismatic, LowerLimit, float, lowerTranslation) \
  KP_JOINT_GET(Prismatic, prismatic, UpperLimit, float, upperTranslation) \
  KP_JOINT_LIMITS(Prismatic, prismatic, lowerTranslation, upperTranslation, "kpPrismaticJoint_SetLimits") \
  KP_JOINT_ENABLE_RESET(Prismatic, prismatic, Motor, enableMotor, enableMotor, (motorImpulse)) \
  KP_JOINT_IS(Prismatic, prismatic, MotorEnabled, enableMotor) \
  KP_JOINT_SET(Prismatic, prismatic, TargetMotorSpeed, float, motorSpeed, motorSpeed, "kpIsValidFloat( motorSpeed )", "kpPrismaticJoint_SetTargetMotorSpeed") \
  KP_JOINT_GET(Prismatic, prismatic, TargetMotorSpeed, float, motorSpeed) \
  KP_JOINT_SET(Prismatic, prismatic, MaxMotorForce, float, maxMotorForce, force, "kpIsValidFloat( force )", "kpPrismaticJoint_SetMaxMotorForce") \
  KP_JOINT_GET(Prismatic, prismatic, MaxMotorForce, float, maxMotorForce) \
  /* Revolute */ \
  KP_JOINT_ENABLE_RESET(Revolute, revolute, Spring, enableSpring, enableSpring, (springImpulse)) \
  KP_JOINT_IS(Revolute, revolute, SpringEnabled, enableSpring) \
  KP_JOINT_SET(Revolute, revolute, SpringHertz, float, hertz, hertz, "kpIsValidFloat( hertz )", "kpRevoluteJoint_SetSpringHertz") \
  KP_JOINT_GET(Revolute, revolute, SpringHertz, float, hertz) \
  KP_JOINT_SET(Revolute, revolute, SpringDampingRatio, float, dampingRatio, dampingRatio, "kpIsValidFloat( dampingRatio )", "kpRevoluteJoint_SetSpringDampingRatio") \
  KP_JOINT_GET(Revolute, revolute, SpringDampingRatio, float, dampingRatio) \
  KP_JOINT_SET(Revolute, revolute, TargetAngle, float, targetAngle, angle, "kpIsValidFloat( angle )", "kpRevoluteJoint_SetTargetAngle") \
  KP_JOINT_GET(Revolute, revolute, TargetAngle, float, targetAngle) \
  KP_JOINT_ENABLE_RESET(Revolute, revolute, Limit, enableLimit, enableLimit, (lowerImpulse, upperImpulse)) \
  KP_JOINT_IS(Revolute, revolute, LimitEnabled, enableLimit) \
  KP_JOINT_GET(Revolute, revolute, LowerLimit, float, lowerAngle) \
  KP_JOINT_GET(Revolute, revolute, UpperLimit, float, upperAngle) \
  KP_JOINT_ENABLE_RESET(Revolute, revolute, Motor, enableMotor, enableMotor, (motorImpulse)) \
  KP_JOINT_IS(Revolute, revolute, MotorEnabled, enableMotor) \
  KP_JOINT_SET(Revolute, revolute, TargetMotorSpeed, float, motorSpeed, motorSpeed, "kpIsValidFloat( motorSpeed )", "kpRevoluteJoint_SetTargetMotorSpeed") \
  KP_JOINT_GET(Revolute, revolute, TargetMotorSpeed, float, motorSpeed) \
  KP_JOINT_SET(Revolute, revolute, MaxMotorTorque, float, maxMotorTorque, torque, "kpIsValidFloat( torque )", "kpRevoluteJoint_SetMaxMotorTorque") \
  KP_JOINT_GET(Revolute, revolute, MaxMotorTorque, float, maxMotorTorque) \
  /* Weld */ \
  KP_JOINT_SET(Weld, weld, LinearHertz, float, linearHertz, hertz, "kpIsValidFloat( hertz )", "kpWeldJoint_SetLinearHertz") \
  KP_JOINT_GET(Weld, weld, LinearHertz, float, linearHertz) \
  KP_JOINT_SET(Weld, weld, LinearDampingRatio, float, linearDampingRatio, dampingRatio, "kpIsValidFloat( dampingRatio )", "kpWeldJoint_SetLinearDampingRatio") \
  KP_JOINT_GET(Weld, weld, LinearDampingRatio, float, linearDampingRatio) \
  KP_JOINT_SET(Weld, weld, AngularHertz, float, angularHertz, hertz, "kpIsValidFloat( hertz )", "kpWeldJoint_SetAngularHertz") \
  KP_JOINT_GET(Weld, weld, AngularHertz, float, angularHertz) \
  KP_JOINT_SET(Weld, weld, AngularDampingRatio, float, angularDampingRatio, dampingRatio, "kpIsValidFloat( dampingRatio )", "kpWeldJoint_SetAngularDampingRatio") \
  KP_JOINT_GET(Weld, weld, AngularDampingRatio, float, angularDampingRatio) \
  /* Wheel */ \
  KP_JOINT_ENABLE_RESET(Wheel, wheel, Spring, enableSpring, enableSpring, (springImpulse)) \
  KP_JOINT_IS(Wheel, wheel, SpringEnabled, enableSpring) \
  KP_JOINT_SET(Wheel, wheel, SpringHertz, float, hertz, hertz, "kpIsValidFloat( hertz )", "kpWheelJoint_SetSpringHertz") \
  KP_JOINT_GET(Wheel, wheel, SpringHertz, float, hertz) \
  KP_JOINT_SET(Wheel, wheel, SpringDampingRatio, float, dampingRatio, dampingRatio, "kpIsValidFloat( dampingRatio )", "kpWheelJoint_SetSpringDampingRatio") \
  KP_JOINT_GET(Wheel, wheel, SpringDampingRatio, float, dampingRatio) \
  KP_JOINT_IS(Wheel, wheel, LimitEnabled, enableLimit) \
  KP_JOINT_GET(Wheel, wheel, LowerLimit, float, lowerTranslation) \
  KP_JOINT_GET(Wheel, wheel, UpperLimit, float, upperTranslation) \
  KP_JOINT_LIMITS(Wheel, wheel, lowerTranslation, upperTranslation, "kpWheelJoint_SetLimits") \
  KP_JOINT_IS(Wheel, wheel, MotorEnabled, enableMotor) \
  KP_JOINT_SET(Wheel, wheel, TargetMotorSpeed, float, motorSpeed, motorSpeed, "kpIsValidFloat( motorSpeed )", "kpWheelJoint_SetTargetMotorSpeed") \
  KP_JOINT_GET(Wheel, wheel, TargetMotorSpeed, float, motorSpeed) \
  KP_JOINT_SET(Wheel, wheel, MaxMotorTorque, float, maxMotorTorque, torque, "kpIsValidFloat( torque )", "kpWheelJoint_SetMaxMotorTorque") \
  KP_JOINT_GET(Wheel, wheel, MaxMotorTorque, float, maxMotorTorque)
// clang-format on
