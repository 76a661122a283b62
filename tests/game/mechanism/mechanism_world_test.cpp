// One world holding every kind of mechanism, boxes riding them, one-way
// statics and zones, stepped the way the room steps it under a fixed script
// of lever flips and button presses: the engine's deep hash and the
// mechanism states must agree after every tick for 1, 2, 4 and 8 workers,
// and be the pinned ones.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "game/kestu_game.h"
#include "tests/pinned_hashes.h"

namespace {

constexpr int kTicks = 600;

struct Rig {
  kpWorldId world = kp_nullWorldId;
  std::vector<kestu_mech_desc> descs;
  std::vector<kestu_mech_state> states;
  std::vector<kestu_mech_bodies> bodies;
  std::vector<kestu_zone_desc> zones;
  std::vector<kpBodyId> dynamics;  // boxes, in creation order
  std::deque<kpBodyId> dispensed;  // the dispenser's own, oldest first
  int dropped = 0;

  ~Rig() {
    if (kpWorld_IsValid(world)) kpDestroyWorld(world);
  }

  kpBodyId Box(kpBodyType type, kpVec2 pos, float hx, float hy, int oneWay = 0) {
    kpBodyDef def = kpDefaultBodyDef();
    def.type = type;
    def.position = pos;
    kpBodyId body = kpCreateBody(world, &def);
    kpShapeDef shape = kpDefaultShapeDef();
    kestu_oneway_mark(&shape, oneWay);
    kpPolygon box = kpMakeBox(hx, hy);
    kpCreatePolygonShape(body, &shape, &box);
    if (type == kpDynamicBody) dynamics.push_back(body);
    return body;
  }

  kestu_mech_desc& Add(int kind, kpVec2 pos, kpVec2 half) {
    kestu_mech_desc desc;
    kestu_mech_desc_default(&desc, kind);
    desc.pos = pos;
    desc.half = half;
    descs.push_back(desc);
    return descs.back();
  }

  // The room's lookup: the output of the first emitter bearing the id; id 0
  // is always on, an id nobody emits is off.
  int Signal(uint32_t id) const {
    if (id == 0) return 1;
    for (size_t i = 0; i < descs.size(); ++i) {
      if (descs[i].id == id && kestu_mech_emits(descs[i].kind)) return states[i].on;
    }
    return 0;
  }

  void Build(int workers) {
    kpWorldDef def = kpDefaultWorldDef();
    def.workerCount = workers;
    world = kpCreateWorld(&def);
    kestu_oneway_install(world);
    Box(kpStaticBody, {0.0f, -1.0f}, 60.0f, 1.0f);
    Box(kpStaticBody, {-30.0f, 4.0f}, 3.0f, 0.1f, KESTU_ONEWAY_UP);

    kestu_mech_desc& platform = Add(KESTU_MECH_PLATFORM, {-20.0f, 1.0f}, {1.5f, 0.1f});
    platform.path_count = 2;
    platform.path_x[0] = -20.0f, platform.path_y[0] = 5.0f;
    platform.path_x[1] = -14.0f, platform.path_y[1] = 5.0f;
    platform.speed = 2.0f;
    platform.wait = 30;
    platform.one_way = KESTU_ONEWAY_UP;
    kestu_mech_desc& motor = Add(KESTU_MECH_MOTOR, {-10.0f, 3.0f}, {2.0f, 0.15f});
    motor.speed = 1.5f;
    kestu_mech_desc& lever = Add(KESTU_MECH_LEVER, {-6.0f, 0.0f}, {0.1f, 0.6f});
    lever.id = 1;
    lever.wait = 90;
    // The plate lies under the trapdoor and takes what falls through it.
    kestu_mech_desc& plate = Add(KESTU_MECH_PLATE, {6.0f, 0.1f}, {1.5f, 0.1f});
    plate.id = 2;
    kestu_mech_desc& gate = Add(KESTU_MECH_GATE, {2.0f, 1.5f}, {0.2f, 1.5f});
    gate.to = {2.0f, 4.5f};
    gate.speed = 3.0f;
    gate.trigger = 2;
    kestu_mech_desc& trapdoor = Add(KESTU_MECH_TRAPDOOR, {5.0f, 3.0f}, {1.0f, 0.1f});
    trapdoor.trigger = 1;
    trapdoor.wait = 40;
    trapdoor.mass = 2.0f;
    kestu_mech_desc& weight = Add(KESTU_MECH_COUNTERWEIGHT, {10.0f, 2.0f}, {1.0f, 0.1f});
    weight.to = {13.0f, 2.0f};
    weight.travel = 1.0f;
    weight.speed = 1.0f;
    weight.trigger = 3;
    kestu_mech_desc& bouncer = Add(KESTU_MECH_BOUNCER, {17.0f, 0.1f}, {1.0f, 0.1f});
    bouncer.speed = 7.0f;
    bouncer.angle = 0.2f;
    bouncer.trigger = 4;
    kestu_mech_desc& belt = Add(KESTU_MECH_BELT, {24.0f, 0.1f}, {4.0f, 0.1f});
    belt.speed = -2.0f;
    belt.trigger = 2;
    kestu_mech_desc& button = Add(KESTU_MECH_BUTTON, {30.0f, 0.1f}, {0.3f, 0.1f});
    button.id = 5;
    button.wait = 20;
    kestu_mech_desc& relay = Add(KESTU_MECH_RELAY, {0.0f, 0.0f}, {0.0f, 0.0f});
    relay.id = 3;
    relay.op = KESTU_RELAY_OR;
    relay.input_count = 2;
    relay.inputs[0] = 1;
    relay.inputs[1] = 5;
    kestu_mech_desc& timer = Add(KESTU_MECH_RELAY, {0.0f, 0.0f}, {0.0f, 0.0f});
    timer.id = 4;
    timer.op = KESTU_RELAY_TIMER;
    timer.wait = 10;
    timer.input_count = 1;
    timer.inputs[0] = 3;
    kestu_mech_desc& dispenser = Add(KESTU_MECH_DISPENSER, {-2.0f, 8.0f}, {0.3f, 0.3f});
    dispenser.count = 3;
    dispenser.wait = 45;
    dispenser.trigger = 5;

    for (const kestu_mech_desc& desc : descs) {
      kestu_mech_state state;
      kestu_mech_state_init(&state, &desc);
      states.push_back(state);
      kestu_mech_bodies b;
      kestu_mech_build(&desc, world, nullptr, nullptr, &state, &b);
      bodies.push_back(b);
    }

    // Riders: on the platform, the motor's arm, the trapdoor, the counterweight,
    // the bouncer, the belt, and one thrown up through the one-way static.
    for (kpVec2 p :
         {kpVec2{-20.0f, 1.6f}, kpVec2{-11.0f, 3.7f}, kpVec2{5.6f, 3.7f}, kpVec2{5.9f, 4.8f}, kpVec2{10.0f, 2.7f},
          kpVec2{13.0f, 2.7f}, kpVec2{17.0f, 0.8f}, kpVec2{23.0f, 0.8f}, kpVec2{25.0f, 0.8f}}) {
      Box(kpDynamicBody, p, 0.5f, 0.5f);
    }
    kpBodyId thrown = Box(kpDynamicBody, {-30.0f, 1.0f}, 0.3f, 0.3f);
    kpBody_SetLinearVelocity(thrown, {0.0f, 11.0f});

    kestu_zone_desc zone = {};
    zone.kind = KESTU_ZONE_WATER;
    zone.pos = {24.0f, 0.5f};
    zone.half = {4.0f, 0.6f};
    zone.density = 1.5f;
    zone.drag = 2.0f;
    zone.flow = {1.0f, 0.0f};
    zones.push_back(zone);
    zone.kind = KESTU_ZONE_WIND;
    zone.pos = {-20.0f, 6.0f};
    zone.half = {4.0f, 3.0f};
    zone.flow = {3.0f, 0.0f};
    zone.drag = 0.5f;
    zones.push_back(zone);
    zone.kind = KESTU_ZONE_GRAVITY;
    zone.pos = {17.0f, 6.0f};
    zone.half = {2.0f, 4.0f};
    zone.gravity = {0.0f, -4.0f};
    zones.push_back(zone);
  }

  void StepMechanisms(int tick) {
    if (tick == 60 || tick == 330) kestu_mech_lever_toggle(&descs[2], &states[2], &bodies[2]);
    for (int start : {150, 250, 450, 520}) {
      if (tick >= start && tick < start + 5) kestu_mech_button_press(&states[9]);
    }
    for (size_t i = 0; i < descs.size(); ++i) {
      const kestu_mech_desc& desc = descs[i];
      if (desc.kind == KESTU_MECH_RELAY) {
        uint8_t signals[KESTU_MAX_RELAY_INPUTS] = {};
        for (int k = 0; k < desc.input_count; ++k) signals[k] = uint8_t(Signal(desc.inputs[k]));
        kestu_mech_relay_step(&desc, &states[i], signals);
      } else if (desc.kind == KESTU_MECH_DISPENSER) {
        if (kestu_mech_dispenser_step(&desc, &states[i], Signal(desc.trigger), int(dispensed.size()))) {
          if (int(dispensed.size()) >= desc.count) {
            kpDestroyBody(dispensed.front());
            dispensed.pop_front();
          }
          kpBodyDef def = kpDefaultBodyDef();
          def.type = kpDynamicBody;
          def.position = desc.pos;
          kpBodyId box = kpCreateBody(world, &def);
          kpShapeDef shape = kpDefaultShapeDef();
          kpPolygon polygon = kpMakeBox(desc.half.x, desc.half.y);
          kpCreatePolygonShape(box, &shape, &polygon);
          dispensed.push_back(box);
          ++dropped;
        }
      } else {
        kestu_mech_step(&desc, &states[i], &bodies[i], Signal(desc.trigger));
      }
    }
  }

  void ApplyZones() {
    kpVec2 gravity = kpWorld_GetGravity(world);
    for (kpBodyId body : dynamics) kestu_zone_apply(zones.data(), int(zones.size()), gravity, body);
    for (kpBodyId body : dispensed) kestu_zone_apply(zones.data(), int(zones.size()), gravity, body);
  }

  uint64_t Hash() const {
    uint64_t hash = kpWorld_GetStateHash(world);
    for (const kestu_mech_state& state : states) kestu_hash_bytes(&hash, &state, sizeof state);
    return hash;
  }
};

// What the script made each mechanism do: the outputs and trapdoor phases
// seen, per mechanism, as bits.
struct Coverage {
  std::vector<unsigned> onSeen;      // bit 0: off seen, bit 1: on seen
  std::vector<unsigned> targetSeen;  // bit k: target k seen (k < 8)
  int dropped = 0;
};

std::vector<uint64_t> RunRig(int workers, Coverage* coverage = nullptr) {
  Rig rig;
  rig.Build(workers);
  std::vector<uint64_t> hashes;
  std::vector<unsigned> onSeen(rig.descs.size()), targetSeen(rig.descs.size());
  for (int tick = 0; tick < kTicks; ++tick) {
    rig.StepMechanisms(tick);
    rig.ApplyZones();
    kpWorld_Step(rig.world, 1.0f / 60.0f, 4);
    hashes.push_back(rig.Hash());
    for (size_t i = 0; i < rig.states.size(); ++i) {
      onSeen[i] |= 1u << (rig.states[i].on ? 1 : 0);
      if (rig.states[i].target < 8) targetSeen[i] |= 1u << rig.states[i].target;
    }
  }
  if (coverage != nullptr) *coverage = {onSeen, targetSeen, rig.dropped};
  return hashes;
}

TEST(MechanismWorldTest, EveryKindGivesTheSameBitsForEveryWorkerCount) {
  Coverage coverage;
  std::vector<uint64_t> reference = RunRig(1, &coverage);
  // The script switched every mechanism with an output both ways (the belt
  // and motor stay on), took the trapdoor through its three phases and the
  // platform along its path, and the dispenser went past its count.
  const unsigned kBoth = 3;
  for (size_t i : {2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 11u}) EXPECT_EQ(coverage.onSeen[i], kBoth) << "mechanism " << i;
  EXPECT_EQ(coverage.targetSeen[5], 0b111u);  // trapdoor phases
  EXPECT_EQ(coverage.targetSeen[0], 0b111u);  // platform waypoints
  EXPECT_GT(coverage.dropped, 3);
  uint64_t stepsHash = pinned_hashes::kStepsHashBasis;
  for (uint64_t hash : reference) stepsHash = pinned_hashes::FoldStepHash(stepsHash, hash);
  EXPECT_TRUE(pinned_hashes::MatchesPin("mechanisms of every kind, 600 ticks", reference.back(), stepsHash));
  for (int workers : {2, 4, 8}) {
    std::vector<uint64_t> got = RunRig(workers);
    size_t first = 0;
    while (first < got.size() && got[first] == reference[first]) ++first;
    EXPECT_EQ(first, got.size()) << workers << " workers: first differing tick " << first;
  }
}

}  // namespace
