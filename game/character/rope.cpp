// Ropes: building the segment chain, holding a player on it, grabbing,
// climbing and letting go.
#include "game/character/rope.h"
#include "game/character/body_handle.h"

#include "game/zone/oneway.h"

namespace {

constexpr float kSegmentRadius = 0.08f;
// The first segment's capsule starts further below the anchor.
constexpr float kFirstInset = 0.16f;
constexpr float kSegmentDensity = 1.5f;
constexpr float kMinHold = 0.25f;
constexpr float kEndMargin = 0.1f;
constexpr float kReachMargin = 0.15f;
constexpr uint8_t kRegrabPause = 60;
// A stick beyond this (either way) climbs.
constexpr int kClimbStick = 40;
// One tick, 1/60 s (bits 0x3C888889).
constexpr float kTick = 0.016666668f;

void dropJoint(kpJointId* joint) {
  if (kpJoint_IsValid(*joint)) kpDestroyJoint(*joint);
  *joint = kp_nullJointId;
}

void clearHold(kestu_character* c) {
  c->rope = 0;
  c->segment = 0;
  c->hold_distance = 0.0f;
}

// The segment under distance d: the whole number of d / L, at most count - 1.
// Compared before converting, so a NaN, negative or huge quotient (a rope of
// length 0) gives a segment of the rope rather than an undefined conversion;
// every other quotient converts as it would unguarded.
int segmentAt(float d, float segmentLength, int count) {
  float q = d / segmentLength;
  if (!(q >= 1.0f)) return 0;
  if (q >= static_cast<float>(count - 1)) return count - 1;
  return static_cast<int>(q);
}

struct ClimbCast {
  kpBodyId player;
  kpVec2 translation;
  bool hit;
};

// The player's own body, sensors and one-way shapes the cast passes do not
// block a climb; anything else stops it.
float climbHit(kpShapeId shape, kpVec2, kpVec2, float fraction, void* context) {
  ClimbCast* cast = static_cast<ClimbCast*>(context);
  if (kestu_same_body(kpShape_GetBody(shape), cast->player)) return -1.0f;
  if (kpShape_IsSensor(shape)) return -1.0f;
  if (kestu_oneway_cast_passes(shape, cast->translation, fraction)) return -1.0f;
  cast->hit = true;
  return 0.0f;
}

// Whether the player's capsule can move by translation. The default query
// filter never sees rope segments, so the rope itself does not block.
bool climbClear(kpWorldId world, kpBodyId player, const kestu_player_tuning* t, kpVec2 translation) {
  kpVec2 points[2] = {{0.0f, -t->half}, {0.0f, t->half}};
  kpShapeProxy proxy = kpMakeProxy(points, 2, t->radius);
  ClimbCast cast = {player, translation, false};
  kpWorld_CastShape(world, kpBody_GetPosition(player), proxy, translation, kpDefaultQueryFilter(), climbHit, &cast);
  return !cast.hit;
}

}  // namespace

kpBodyId kestu_rope_begin(kestu_rope* rope, kpWorldId world, float x, float y, float length, int segments) {
  rope->count = 0;
  rope->anchor_pos = {x, y};
  rope->segment_length = length / static_cast<float>(segments);
  kpBodyDef def = kpDefaultBodyDef();
  def.position = {x, y};
  rope->anchor = kpCreateBody(world, &def);
  return rope->anchor;
}

kpBodyId kestu_rope_add_segment(kestu_rope* rope, kpWorldId world, const kestu_rope_pose* pose) {
  int k = rope->count;
  if (k >= KESTU_ROPE_MAX_SEGMENTS) return kp_nullBodyId;
  float length = rope->segment_length;
  kpBodyId above = k == 0 ? rope->anchor : rope->segments[k - 1];

  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.linearDamping = 0.2f;
  def.angularDamping = 0.5f;
  if (pose != nullptr) {
    def.position = pose->position;
    def.rotation = pose->rotation;
    def.linearVelocity = pose->velocity;
    def.angularVelocity = pose->angular_velocity;
    def.isAwake = pose->awake;
  } else {
    def.position = {rope->anchor_pos.x, rope->anchor_pos.y - (static_cast<float>(k) + 0.5f) * length};
  }
  kpBodyId body = kpCreateBody(world, &def);

  kpShapeDef shape = kpDefaultShapeDef();
  shape.density = kSegmentDensity;
  shape.filter.categoryBits = KESTU_CATEGORY_ROPE;
  shape.filter.maskBits = KESTU_CATEGORY_ROPE_BLOCKING;
  float g = 0.5f * length;
  float inset = k == 0 ? kFirstInset : kSegmentRadius;
  kpCapsule capsule = {{0.0f, g - inset}, {0.0f, -(g - kSegmentRadius)}, kSegmentRadius};
  // Too short for the insets: the capsule spans the whole segment.
  if ((g - kSegmentRadius) + (g - inset) < kSegmentRadius) capsule = {{0.0f, g}, {0.0f, -g}, kSegmentRadius};
  kpCreateCapsuleShape(body, &shape, &capsule);

  kpRevoluteJointDef joint = kpDefaultRevoluteJointDef();
  joint.base.bodyIdA = above;
  joint.base.bodyIdB = body;
  joint.base.localFrameA.p = k == 0 ? kpVec2{0.0f, 0.0f} : kpVec2{0.0f, -0.5f * length};
  joint.base.localFrameB.p = {0.0f, 0.5f * length};
  kpCreateRevoluteJoint(world, &joint);

  rope->segments[k] = body;
  rope->count = k + 1;
  return body;
}

void kestu_rope_let_go(kestu_character* c, kpJointId* joint) {
  if (c->rope != 0 && kpJoint_IsValid(*joint)) kpDestroyJoint(*joint);
  *joint = kp_nullJointId;
  clearHold(c);
}

void kestu_rope_hold(const kestu_rope* rope, kestu_character* c, kpWorldId world, kpBodyId player, kpJointId* joint,
                     const kestu_player_tuning* t, float d) {
  if (rope->count == 0) {
    if (c->rope != 0) dropJoint(joint);
    clearHold(c);
    return;
  }
  float length = rope->segment_length;
  // The upper limit wins when the two cross. NaN takes the lower limit.
  if (!(d >= kMinHold)) d = kMinHold;
  float top = static_cast<float>(rope->count) * length - kEndMargin;
  if (d > top) d = top;
  int g = segmentAt(d, length, rope->count);
  kpVec2 point = {0.0f, 0.5f * length - (d - length * static_cast<float>(g))};

  if (g == c->segment && kpJoint_IsValid(*joint)) {
    kpTransform frame = kpJoint_GetLocalFrameA(*joint);
    frame.p = point;
    kpJoint_SetLocalFrameA(*joint, frame);
  } else {
    dropJoint(joint);
    kpRevoluteJointDef def = kpDefaultRevoluteJointDef();
    def.base.bodyIdA = rope->segments[g];
    def.base.bodyIdB = player;
    def.base.localFrameA.p = point;
    def.base.localFrameB.p = {0.0f, t->half};  // the top of the player's capsule
    *joint = kpCreateRevoluteJoint(world, &def);
  }
  c->segment = static_cast<uint8_t>(g);
  c->hold_distance = d;
}

void kestu_rope_try_grab(const kestu_rope* ropes, int rope_count, kestu_character* c, kpWorldId world, kpBodyId player,
                         kpJointId* joint, const kestu_player_tuning* t) {
  if (c->rope != 0 || c->regrab_pause != 0 || c->throw_pause != 0 || c->carried != 0 || c->clinging != 0) return;
  if (rope_count <= 0) return;
  kpVec2 position = kpBody_GetPosition(player);
  kpVec2 hands = {position.x, position.y + t->half};
  float reach = (kSegmentRadius + t->radius) + kReachMargin;
  float reachSquared = reach * reach;
  for (int r = 0; r < rope_count; ++r) {
    const kestu_rope& rope = ropes[r];
    float length = rope.segment_length;
    float h = 0.5f * length;
    for (int k = 0; k < rope.count; ++k) {
      kpVec2 p = kpBody_GetLocalPoint(rope.segments[k], hands);
      float m = p.y < -h ? -h : (p.y > h ? h : p.y);
      float dy = p.y - m;
      // The first segment in reach wins, not the nearest.
      if (p.x * p.x + dy * dy <= reachSquared) {
        c->segment = static_cast<uint8_t>(k);
        c->rope = static_cast<uint8_t>(r + 1);
        kestu_rope_hold(&rope, c, world, player, joint, t, (h - m) + static_cast<float>(k) * length);
        return;
      }
    }
  }
}

void kestu_rope_player_step(const kestu_rope* ropes, int rope_count, kestu_character* c, kpWorldId world,
                            kpBodyId player, kpJointId* joint, const kestu_player_tuning* t, const kestu_input* input,
                            const kestu_zone_env* env) {
  if (c->rope != 0) {
    bool jumpPressed = (input->buttons & KESTU_BUTTON_JUMP) != 0 && (c->prev_buttons & KESTU_BUTTON_JUMP) == 0;
    int stick = input->stick_y;
    if (jumpPressed) {
      dropJoint(joint);
      clearHold(c);
      c->regrab_pause = kRegrabPause;
    } else if ((stick > kClimbStick || stick < -kClimbStick) && c->rope <= rope_count) {
      const kestu_rope& rope = ropes[c->rope - 1];
      if (c->segment < rope.count) {
        // Stick up climbs towards the anchor, along the held segment.
        float f = t->rope_climb * kTick;
        if (stick <= 0) f = -f;
        kpVec2 axis = kpRotateVector(kpBody_GetRotation(rope.segments[c->segment]), {0.0f, 1.0f});
        kpVec2 translation = {axis.x * f, axis.y * f};
        if (climbClear(world, player, t, translation)) {
          kestu_rope_hold(&rope, c, world, player, joint, t, c->hold_distance - f);
        }
      }
    }
  }
  kestu_character_move(c, world, player, t, input, env);
  if (c->rope == 0 && (input->buttons & KESTU_BUTTON_USE) != 0) {
    kestu_rope_try_grab(ropes, rope_count, c, world, player, joint, t);
  }
}
