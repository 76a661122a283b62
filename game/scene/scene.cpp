#include "game/scene/scene.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game/foundation/determinism.h"

namespace {

constexpr int kFirstCapacity = 256;
constexpr int kMaxListed = INT32_MAX;
// One tick, the float nearest 1/60, in 4 sub-steps: the room's own step.
constexpr float kTick = 1.0f / 60.0f;
constexpr int kSubSteps = 4;

// Fills one scene: every body goes to the scene's world, listed bodies also
// to its list. Fails when the list cannot grow or the engine refuses a body;
// whatever was built stays for the caller to destroy.
class SceneBuilder {
 public:
  SceneBuilder(kestu_scene* scene, uint64_t seed) : scene_(scene) { kestu_rng_seed(&rng_, seed); }

  kpWorldId World() const { return scene_->world; }
  float Draw(float lo, float hi) { return kestu_rng_uniform(&rng_, lo, hi); }

  kpBodyId Body(kpBodyType type, kpVec2 position, kpRot rotation = kpRot_identity) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = position;
    def.rotation = rotation;
    return kpCreateBody(scene_->world, &def);
  }

  bool Ground() {
    kpBodyId ground = Body(kpStaticBody, {0.0f, -1.0f});
    return Polygon(ground, kpMakeBox(100.0f, 1.0f), kpDefaultShapeDef());
  }

  bool Wall(float x, float y) {
    return Polygon(Body(kpStaticBody, {x, y}), kpMakeBox(0.5f, 60.0f), kpDefaultShapeDef());
  }

  static kpShapeDef Solid(float density, float friction) {
    kpShapeDef def = kpDefaultShapeDef();
    def.density = density;
    def.material.friction = friction;
    return def;
  }

  bool Polygon(kpBodyId body, const kpPolygon& polygon, const kpShapeDef& def) {
    if (!kpBody_IsValid(body)) return false;
    kpCreatePolygonShape(body, &def, &polygon);
    return true;
  }

  // A dynamic body with one polygon, listed.
  bool ListedPolygon(kpVec2 position, kpRot rotation, const kpPolygon& polygon, float friction) {
    kpBodyId body = Body(kpDynamicBody, position, rotation);
    return Polygon(body, polygon, Solid(1.0f, friction)) && List(body);
  }

  // A small box: density 1, friction 0.5, listed.
  bool SmallBox(kpVec2 position, float hx, float hy, kpRot rotation = kpRot_identity) {
    return ListedPolygon(position, rotation, kpMakeBox(hx, hy), 0.5f);
  }

  // Appends to the list, doubling it from 256 entries; sizes in 64 bits so a
  // huge count fails instead of wrapping.
  bool List(kpBodyId body) {
    if (!kpBody_IsValid(body)) return false;
    if (scene_->count == scene_->capacity) {
      if (scene_->capacity == kMaxListed) return false;
      int64_t grown = scene_->capacity == 0 ? kFirstCapacity : int64_t(scene_->capacity) * 2;
      if (grown > kMaxListed) grown = kMaxListed;
      uint64_t bytes = uint64_t(grown) * sizeof(kpBodyId);
      if (bytes > SIZE_MAX) return false;
      void* list = std::realloc(scene_->bodies, size_t(bytes));
      if (list == nullptr) return false;
      scene_->bodies = static_cast<kpBodyId*>(list);
      scene_->capacity = int(grown);
    }
    scene_->bodies[scene_->count++] = body;
    return true;
  }

 private:
  kestu_scene* scene_;
  uint64_t rng_ = 0;
};

// n rows, the bottom one holding n boxes.
bool BuildPyramid(SceneBuilder& b, int n) {
  if (!b.Ground()) return false;
  for (int r = 0; r < n; ++r) {
    for (int j = 0; j < n - r; ++j) {
      float x = float(j) - 0.5f * float(n - r - 1);
      if (!b.SmallBox({x, float(r) + 0.5f}, 0.5f, 0.5f)) return false;
    }
  }
  return true;
}

// n boxes of random size, place, turn and friction dropped between two walls.
bool BuildPile(SceneBuilder& b, int n) {
  if (!b.Ground() || !b.Wall(-20.0f, 60.0f) || !b.Wall(20.0f, 60.0f)) return false;
  for (int k = 0; k < n; ++k) {
    float w = b.Draw(0.25f, 0.75f);
    float h = b.Draw(0.25f, 0.75f);
    float x = b.Draw(-15.0f, 15.0f);
    float angle = b.Draw(-3.14159f, 3.14159f);
    float friction = b.Draw(0.2f, 0.8f);
    // Float division: n = 0 never gets here.
    float y = ((40.0f / float(n)) * float(k)) * 1.5f + 5.0f;
    if (!b.ListedPolygon({x, y}, kpMakeRot(angle), kpMakeBox(w, h), friction)) return false;
  }
  return true;
}

// Circles, boxes and pentagons over two slopes, and five hanging chains.
bool BuildMixed(SceneBuilder& b, int n) {
  if (!b.Ground() || !b.Wall(-30.0f, 60.0f) || !b.Wall(30.0f, 60.0f)) return false;
  kpBodyId slopes = b.Body(kpStaticBody, {0.0f, 0.0f});
  if (!kpBody_IsValid(slopes)) return false;
  kpShapeDef slopeDef = kpDefaultShapeDef();
  kpSegment left = {{-30.0f, 12.0f}, {-5.0f, 4.0f}};
  kpSegment right = {{30.0f, 16.0f}, {5.0f, 6.0f}};
  kpCreateSegmentShape(slopes, &slopeDef, &left);
  kpCreateSegmentShape(slopes, &slopeDef, &right);

  int t = n / 3;
  for (int i = 0; i < t; ++i) {
    float x = b.Draw(-25.0f, 25.0f);
    float radius = b.Draw(0.2f, 0.6f);
    kpBodyId body = b.Body(kpDynamicBody, {x, float(i) * 0.9f + 20.0f});
    if (!kpBody_IsValid(body)) return false;
    kpShapeDef def = SceneBuilder::Solid(1.0f, 0.5f);
    kpCircle circle = {{0.0f, 0.0f}, radius};
    kpCreateCircleShape(body, &def, &circle);
    if (!b.List(body)) return false;
  }
  for (int j = 0; j < t; ++j) {
    float x = b.Draw(-25.0f, 25.0f);
    float angle = b.Draw(-1.0f, 1.0f);
    float hx = b.Draw(0.2f, 0.6f);
    float hy = b.Draw(0.2f, 0.6f);
    if (!b.SmallBox({x, float(j) * 0.9f + 20.5f}, hx, hy, kpMakeRot(angle))) return false;
  }
  int pentagons = n - 2 * t;
  for (int i = 0; i < pentagons; ++i) {
    float x = b.Draw(-25.0f, 25.0f);
    float angle = b.Draw(-1.0f, 1.0f);
    float s = b.Draw(0.3f, 0.6f);
    const kpVec2 points[5] = {{s, 0.0f},
                              {0.309017f * s, 0.951057f * s},
                              {-0.809017f * s, 0.587785f * s},
                              {-0.809017f * s, -0.587785f * s},
                              {0.309017f * s, -0.951057f * s}};
    kpHull hull = kpComputeHull(points, 5);
    if (!b.ListedPolygon({x, float(i) * 0.9f + 21.0f}, kpMakeRot(angle), kpMakePolygon(hull, 0.0f), 0.5f)) {
      return false;
    }
  }
  for (float x : {-20.0f, -10.0f, 0.0f, 10.0f, 20.0f}) {
    kpBodyId above = b.Body(kpStaticBody, {x, 30.0f});
    if (!kpBody_IsValid(above)) return false;
    kpVec2 abovePosition = {x, 30.0f};
    for (int k = 0; k < 10; ++k) {
      kpVec2 position = {x, 29.5f - float(k)};
      kpBodyId box = b.Body(kpDynamicBody, position);
      kpShapeDef def = SceneBuilder::Solid(1.0f, 0.5f);
      if (!b.Polygon(box, kpMakeBox(0.125f, 0.5f), def) || !b.List(box)) return false;
      // Hinged at the top of the box, the same point seen from the body above.
      kpVec2 pivot = {position.x, position.y + 0.5f};
      kpRevoluteJointDef joint = kpDefaultRevoluteJointDef();
      joint.base.bodyIdA = above;
      joint.base.bodyIdB = box;
      joint.base.localFrameA.p = kpSub(pivot, abovePosition);
      joint.base.localFrameB.p = {0.0f, 0.5f};
      kpCreateRevoluteJoint(b.World(), &joint);
      above = box;
      abovePosition = position;
    }
  }
  return true;
}

// A motor-driven box container turning slowly, with n small boxes in a grid
// inside it. The container is listed first.
bool BuildTumbler(SceneBuilder& b, int n) {
  kpBodyId anchor = b.Body(kpStaticBody, {0.0f, 0.0f});
  if (!kpBody_IsValid(anchor)) return false;
  kpBodyDef def = kpDefaultBodyDef();
  def.type = kpDynamicBody;
  def.position = {0.0f, 10.0f};
  def.enableSleep = false;
  kpBodyId container = kpCreateBody(b.World(), &def);
  if (!kpBody_IsValid(container)) return false;
  kpShapeDef wallDef = SceneBuilder::Solid(5.0f, kpDefaultShapeDef().material.friction);
  b.Polygon(container, kpMakeOffsetBox(0.5f, 10.0f, {10.0f, 0.0f}, kpRot_identity), wallDef);
  b.Polygon(container, kpMakeOffsetBox(0.5f, 10.0f, {-10.0f, 0.0f}, kpRot_identity), wallDef);
  b.Polygon(container, kpMakeOffsetBox(10.0f, 0.5f, {0.0f, 10.0f}, kpRot_identity), wallDef);
  b.Polygon(container, kpMakeOffsetBox(10.0f, 0.5f, {0.0f, -10.0f}, kpRot_identity), wallDef);
  kpRevoluteJointDef joint = kpDefaultRevoluteJointDef();
  joint.base.bodyIdA = anchor;
  joint.base.bodyIdB = container;
  joint.base.localFrameA.p = {0.0f, 10.0f};
  joint.base.localFrameB.p = {0.0f, 0.0f};
  joint.enableMotor = true;
  joint.maxMotorTorque = 100000000.0f;
  joint.motorSpeed = 0.15707963f;  // pi / 20 rad/s
  kpCreateRevoluteJoint(b.World(), &joint);
  if (!b.List(container)) return false;

  // The grid side: the smallest i of at least 2 with i * i >= n (1 for a
  // single box); the square in 64 bits so no count overflows it.
  int64_t i = 2;
  if (n == 1) i = 1;
  while (i * i < int64_t(n)) ++i;
  float cell = 19.0f / float(i);
  float half = kpMinFloat(0.4f * cell, 0.125f);
  for (int m = 0; m < n; ++m) {
    float row = float(m / i), column = float(m % i);
    if (!b.SmallBox({(column + 0.5f) * cell - 9.5f, (row + 0.5f) * cell + 0.5f}, half, half)) return false;
  }
  return true;
}

}  // namespace

bool kestu_scene_build(kestu_scene* scene, const char* name, int count, uint64_t seed, int workers) {
  *scene = {};
  kpWorldDef def = kpDefaultWorldDef();
  def.gravity = {0.0f, -10.0f};
  def.workerCount = workers;
  scene->world = kpCreateWorld(&def);
  // All 128 world slots taken gives the null world, which no call may touch.
  if (!kpWorld_IsValid(scene->world) || name == nullptr) return false;
  SceneBuilder builder(scene, seed);
  if (std::strcmp(name, "pyramid") == 0) return BuildPyramid(builder, count);
  if (std::strcmp(name, "pile") == 0) return BuildPile(builder, count);
  if (std::strcmp(name, "mixed") == 0) return BuildMixed(builder, count);
  if (std::strcmp(name, "tumbler") == 0) return BuildTumbler(builder, count);
  return false;
}

void kestu_scene_destroy(kestu_scene* scene) {
  if (kpWorld_IsValid(scene->world)) kpDestroyWorld(scene->world);
  std::free(scene->bodies);
  *scene = {};
}

void kestu_scene_step(kestu_scene* scene) { kpWorld_Step(scene->world, kTick, kSubSteps); }

uint64_t kestu_scene_body_hash_in(const kestu_scene* scene, kpWorldId world) {
  uint64_t hash = kestu_hash_init();
  for (int i = 0; i < scene->count; ++i) {
    kpBodyId body = scene->bodies[i];
    body.world0 = uint16_t(world.index1 - 1);
    kpTransform transform = kpBody_GetTransform(body);
    kpVec2 velocity = kpBody_GetLinearVelocity(body);
    kestu_hash_f32(&hash, transform.p.x);
    kestu_hash_f32(&hash, transform.p.y);
    kestu_hash_f32(&hash, transform.q.c);
    kestu_hash_f32(&hash, transform.q.s);
    kestu_hash_f32(&hash, velocity.x);
    kestu_hash_f32(&hash, velocity.y);
    kestu_hash_f32(&hash, kpBody_GetAngularVelocity(body));
    kestu_hash_u8(&hash, kpBody_IsAwake(body) ? 1 : 0);
  }
  return hash;
}

uint64_t kestu_scene_body_hash(const kestu_scene* scene) { return kestu_scene_body_hash_in(scene, scene->world); }
