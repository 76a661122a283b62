// The recorded operations, one row each: the record's kind byte, the
// operation's name and its arguments in payload order, typed as the writer
// takes them and then named as they are written.
//
// KP_OP rows write `kpRecWrite_<name>`; KP_OP_RET rows are the creators,
// `kpRecWriteRet_<name>`, whose record ends with the new id. Every row also
// names the code `kpOp<name>`. A code, once written to a stream, keeps its
// meaning: change a row's code or arguments and old recordings read wrong.
#pragma once

// clang-format off
#define KP_RECORDED_OPERATIONS(KP_OP, KP_OP_RET) \
  /* World */ \
  KP_OP(2, WorldEnableSleeping, (kpWorldId w, bool flag), (w, flag)) \
  KP_OP(3, WorldEnableContinuous, (kpWorldId w, bool flag), (w, flag)) \
  KP_OP(4, WorldSetRestitutionThreshold, (kpWorldId w, float value), (w, value)) \
  KP_OP(5, WorldSetHitEventThreshold, (kpWorldId w, float value), (w, value)) \
  KP_OP(6, WorldSetGravity, (kpWorldId w, kpVec2 gravity), (w, gravity)) \
  KP_OP(7, WorldExplode, (kpWorldId w, const kpExplosionDef& def), (w, def)) \
  KP_OP(8, WorldSetContactTuning, (kpWorldId w, float hertz, float dampingRatio, float pushSpeed), (w, hertz, dampingRatio, pushSpeed)) \
  KP_OP(9, WorldSetContactRecycleDistance, (kpWorldId w, float distance), (w, distance)) \
  KP_OP(10, WorldSetMaxLinearSpeed, (kpWorldId w, float speed), (w, speed)) \
  KP_OP(11, WorldEnableWarmStarting, (kpWorldId w, bool flag), (w, flag)) \
  KP_OP(12, WorldRebuildStaticTree, (kpWorldId w), (w)) \
  KP_OP(13, WorldSetRestitutionIterations, (kpWorldId w, int iterations), (w, iterations)) \
  KP_OP(14, WorldEnableRestitutionPropagation, (kpWorldId w, bool flag), (w, flag)) \
  /* Bodies */ \
  KP_OP_RET(16, CreateBody, (kpWorldId w, const kpBodyDef* def, kpBodyId result), (w, def, result)) \
  KP_OP(17, DestroyBody, (kpBodyId b), (b)) \
  KP_OP(32, BodySetTransform, (kpBodyId b, kpVec2 position, kpRot rotation), (b, position, rotation)) \
  KP_OP(33, BodySetLinearVelocity, (kpBodyId b, kpVec2 velocity), (b, velocity)) \
  KP_OP(34, BodySetType, (kpBodyId b, kpBodyType type), (b, type)) \
  KP_OP(35, BodySetName, (kpBodyId b, const char* name), (b, name)) \
  KP_OP(36, BodySetAngularVelocity, (kpBodyId b, float velocity), (b, velocity)) \
  KP_OP(37, BodySetTargetTransform, (kpBodyId b, kpTransform target, float timeStep, bool wake), (b, target, timeStep, wake)) \
  KP_OP(38, BodyApplyForce, (kpBodyId b, kpVec2 force, kpVec2 point, bool wake), (b, force, point, wake)) \
  KP_OP(39, BodyApplyForceToCenter, (kpBodyId b, kpVec2 force, bool wake), (b, force, wake)) \
  KP_OP(40, BodyApplyTorque, (kpBodyId b, float torque, bool wake), (b, torque, wake)) \
  KP_OP(41, BodyClearForces, (kpBodyId b), (b)) \
  KP_OP(42, BodyApplyLinearImpulse, (kpBodyId b, kpVec2 impulse, kpVec2 point, bool wake), (b, impulse, point, wake)) \
  KP_OP(43, BodyApplyLinearImpulseToCenter, (kpBodyId b, kpVec2 impulse, bool wake), (b, impulse, wake)) \
  KP_OP(44, BodyApplyAngularImpulse, (kpBodyId b, float impulse, bool wake), (b, impulse, wake)) \
  KP_OP(45, BodySetMassData, (kpBodyId b, kpMassData massData), (b, massData)) \
  KP_OP(46, BodyUpdateMassFromShapes, (kpBodyId b), (b)) \
  KP_OP(47, BodySetLinearDamping, (kpBodyId b, float value), (b, value)) \
  KP_OP(48, BodySetAngularDamping, (kpBodyId b, float value), (b, value)) \
  KP_OP(49, BodySetGravityScale, (kpBodyId b, float value), (b, value)) \
  KP_OP(50, BodySetAwake, (kpBodyId b, bool awake), (b, awake)) \
  KP_OP(51, BodyWakeTouching, (kpBodyId b), (b)) \
  KP_OP(52, BodyEnableSleeping, (kpBodyId b, bool flag), (b, flag)) \
  KP_OP(53, BodySetSleepThreshold, (kpBodyId b, float value), (b, value)) \
  KP_OP(54, BodyDisable, (kpBodyId b), (b)) \
  KP_OP(55, BodyEnable, (kpBodyId b), (b)) \
  KP_OP(56, BodySetMotionLocks, (kpBodyId b, const kpMotionLocks* locks), (b, locks)) \
  KP_OP(57, BodySetBullet, (kpBodyId b, bool flag), (b, flag)) \
  KP_OP(58, BodyEnableContactRecycling, (kpBodyId b, bool flag), (b, flag)) \
  KP_OP(59, BodyEnableContactEvents, (kpBodyId b, bool flag), (b, flag)) \
  KP_OP(60, BodyEnableHitEvents, (kpBodyId b, bool flag), (b, flag)) \
  KP_OP(61, BodySetSafetyFactor, (kpBodyId b, float value), (b, value)) \
  /* Shapes */ \
  KP_OP_RET(64, CreateCircleShape, (kpBodyId b, const kpShapeDef* def, const kpCircle* circle, kpShapeId result), (b, def, circle, result)) \
  KP_OP_RET(65, CreateCapsuleShape, (kpBodyId b, const kpShapeDef* def, const kpCapsule* capsule, kpShapeId result), (b, def, capsule, result)) \
  KP_OP_RET(66, CreateSegmentShape, (kpBodyId b, const kpShapeDef* def, const kpSegment* segment, kpShapeId result), (b, def, segment, result)) \
  KP_OP_RET(67, CreatePolygonShape, (kpBodyId b, const kpShapeDef* def, const kpPolygon* polygon, kpShapeId result), (b, def, polygon, result)) \
  KP_OP_RET(68, CreateChainSegmentShape, (kpBodyId b, const kpShapeDef* def, const kpChainSegment* segment, kpShapeId result), (b, def, segment, result)) \
  KP_OP(69, DestroyShape, (kpShapeId s, bool updateBodyMass), (s, updateBodyMass)) \
  KP_OP(80, ShapeSetDensity, (kpShapeId s, float density, bool updateBodyMass), (s, density, updateBodyMass)) \
  KP_OP(81, ShapeSetFriction, (kpShapeId s, float friction), (s, friction)) \
  KP_OP(82, ShapeSetRestitution, (kpShapeId s, float restitution), (s, restitution)) \
  KP_OP(83, ShapeSetUserMaterial, (kpShapeId s, uint64_t material), (s, material)) \
  KP_OP(84, ShapeSetSurfaceMaterial, (kpShapeId s, const kpSurfaceMaterial* material), (s, material)) \
  KP_OP(85, ShapeSetFilter, (kpShapeId s, kpFilter filter), (s, filter)) \
  KP_OP(86, ShapeEnableSensorEvents, (kpShapeId s, bool flag), (s, flag)) \
  KP_OP(87, ShapeEnableContactEvents, (kpShapeId s, bool flag), (s, flag)) \
  KP_OP(88, ShapeEnablePreSolveEvents, (kpShapeId s, bool flag), (s, flag)) \
  KP_OP(89, ShapeEnableHitEvents, (kpShapeId s, bool flag), (s, flag)) \
  KP_OP(90, ShapeSetCircle, (kpShapeId s, const kpCircle* circle), (s, circle)) \
  KP_OP(91, ShapeSetCapsule, (kpShapeId s, const kpCapsule* capsule), (s, capsule)) \
  KP_OP(92, ShapeSetSegment, (kpShapeId s, const kpSegment* segment), (s, segment)) \
  KP_OP(93, ShapeSetPolygon, (kpShapeId s, const kpPolygon* polygon), (s, polygon)) \
  KP_OP(94, ShapeSetChainSegment, (kpShapeId s, const kpChainSegment* segment), (s, segment)) \
  KP_OP(95, ShapeApplyWind, (kpShapeId s, kpVec2 wind, float drag, float lift, bool wake), (s, wind, drag, lift, wake)) \
  /* Chains */ \
  KP_OP_RET(112, CreateChain, (kpBodyId b, const kpChainDef* def, kpChainId result), (b, def, result)) \
  KP_OP(113, DestroyChain, (kpChainId c), (c)) \
  KP_OP(114, ChainSetSurfaceMaterial, (kpChainId c, const kpSurfaceMaterial* material, int materialIndex), (c, material, materialIndex)) \
  KP_OP(115, ChainSetAllSurfaceMaterials, (kpChainId c, const kpSurfaceMaterial* material), (c, material)) \
  /* The step */ \
  KP_OP(128, WorldStep, (kpWorldId w, float timeStep, int subStepCount), (w, timeStep, subStepCount)) \
  /* Joints */ \
  KP_OP(144, DestroyJoint, (kpJointId j), (j)) \
  KP_OP(145, JointSetLocalFrameA, (kpJointId j, kpTransform frame), (j, frame)) \
  KP_OP(146, JointSetLocalFrameB, (kpJointId j, kpTransform frame), (j, frame)) \
  KP_OP(147, JointSetCollideConnected, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(148, JointWakeBodies, (kpJointId j), (j)) \
  KP_OP(149, JointSetConstraintTuning, (kpJointId j, float hertz, float dampingRatio), (j, hertz, dampingRatio)) \
  KP_OP(150, JointSetForceThreshold, (kpJointId j, float threshold), (j, threshold)) \
  KP_OP(151, JointSetTorqueThreshold, (kpJointId j, float threshold), (j, threshold)) \
  KP_OP_RET(152, CreateDistanceJoint, (kpWorldId w, const kpDistanceJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP(153, DistanceJointSetRestLength, (kpJointId j, float length), (j, length)) \
  KP_OP(154, DistanceJointEnableSpring, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(155, DistanceJointSetSpringForceRange, (kpJointId j, float lower, float upper), (j, lower, upper)) \
  KP_OP(156, DistanceJointSetSpringHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(157, DistanceJointSetSpringDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP(158, DistanceJointEnableLimit, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(159, DistanceJointSetLimits, (kpJointId j, float minLength, float maxLength), (j, minLength, maxLength)) \
  KP_OP(160, DistanceJointEnableMotor, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(161, DistanceJointSetTargetMotorSpeed, (kpJointId j, float speed), (j, speed)) \
  KP_OP(162, DistanceJointSetMaxMotorForce, (kpJointId j, float force), (j, force)) \
  KP_OP_RET(163, CreateFilterJoint, (kpWorldId w, const kpFilterJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP_RET(164, CreateMotorJoint, (kpWorldId w, const kpMotorJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP(165, MotorJointSetLinearVelocity, (kpJointId j, kpVec2 velocity), (j, velocity)) \
  KP_OP(166, MotorJointSetAngularVelocity, (kpJointId j, float velocity), (j, velocity)) \
  KP_OP(167, MotorJointSetMaxVelocityForce, (kpJointId j, float force), (j, force)) \
  KP_OP(168, MotorJointSetMaxVelocityTorque, (kpJointId j, float torque), (j, torque)) \
  KP_OP(169, MotorJointSetLinearHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(170, MotorJointSetLinearDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP(171, MotorJointSetAngularHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(172, MotorJointSetAngularDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP(173, MotorJointSetMaxSpringForce, (kpJointId j, float force), (j, force)) \
  KP_OP(174, MotorJointSetMaxSpringTorque, (kpJointId j, float torque), (j, torque)) \
  KP_OP_RET(175, CreateMoverJoint, (kpWorldId w, const kpMoverJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP(176, MoverJointSetLinearVelocity, (kpJointId j, kpVec2 velocity), (j, velocity)) \
  KP_OP(177, MoverJointSetMaxVelocityForce, (kpJointId j, kpVec2 force), (j, force)) \
  KP_OP_RET(178, CreatePogoJoint, (kpWorldId w, const kpPogoJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP(179, PogoJointSetRestLength, (kpJointId j, float length), (j, length)) \
  KP_OP(180, PogoJointSetSpringHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(181, PogoJointSetSpringDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP_RET(182, CreatePrismaticJoint, (kpWorldId w, const kpPrismaticJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP(183, PrismaticJointEnableSpring, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(184, PrismaticJointSetSpringHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(185, PrismaticJointSetSpringDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP(186, PrismaticJointSetTargetTranslation, (kpJointId j, float translation), (j, translation)) \
  KP_OP(187, PrismaticJointEnableLimit, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(188, PrismaticJointSetLimits, (kpJointId j, float lower, float upper), (j, lower, upper)) \
  KP_OP(189, PrismaticJointEnableMotor, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(190, PrismaticJointSetTargetMotorSpeed, (kpJointId j, float speed), (j, speed)) \
  KP_OP(191, PrismaticJointSetMaxMotorForce, (kpJointId j, float force), (j, force)) \
  KP_OP_RET(192, CreateRevoluteJoint, (kpWorldId w, const kpRevoluteJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP(193, RevoluteJointEnableSpring, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(194, RevoluteJointSetSpringHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(195, RevoluteJointSetSpringDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP(196, RevoluteJointSetTargetAngle, (kpJointId j, float angle), (j, angle)) \
  KP_OP(197, RevoluteJointEnableLimit, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(198, RevoluteJointSetLimits, (kpJointId j, float lower, float upper), (j, lower, upper)) \
  KP_OP(199, RevoluteJointEnableMotor, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(200, RevoluteJointSetTargetMotorSpeed, (kpJointId j, float speed), (j, speed)) \
  KP_OP(201, RevoluteJointSetMaxMotorTorque, (kpJointId j, float torque), (j, torque)) \
  KP_OP_RET(202, CreateWeldJoint, (kpWorldId w, const kpWeldJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP(203, WeldJointSetLinearHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(204, WeldJointSetLinearDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP(205, WeldJointSetAngularHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(206, WeldJointSetAngularDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP_RET(207, CreateWheelJoint, (kpWorldId w, const kpWheelJointDef* def, kpJointId result), (w, def, result)) \
  KP_OP(208, WheelJointEnableSpring, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(209, WheelJointSetSpringHertz, (kpJointId j, float hertz), (j, hertz)) \
  KP_OP(210, WheelJointSetSpringDampingRatio, (kpJointId j, float ratio), (j, ratio)) \
  KP_OP(211, WheelJointEnableLimit, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(212, WheelJointSetLimits, (kpJointId j, float lower, float upper), (j, lower, upper)) \
  KP_OP(213, WheelJointEnableMotor, (kpJointId j, bool flag), (j, flag)) \
  KP_OP(214, WheelJointSetTargetMotorSpeed, (kpJointId j, float speed), (j, speed)) \
  KP_OP(215, WheelJointSetMaxMotorTorque, (kpJointId j, float torque), (j, torque))
// clang-format on
