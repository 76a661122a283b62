// Tests of the room description's links: mechanism link problems and door lookups.
#include "game/description/roomdesc_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The few fields of a mechanism description that the link checks read; kind chooses the defaults,
// and inputs holds the ids a relay reads.
struct Mech {
  int kind;
  uint32_t id;
  uint32_t trigger;
  std::vector<uint32_t> inputs;
  int path_count;
};

// Builds a value-initialised room named "links" and appends each Mech in order, so a mechanism's
// index is its position in the vector. Fields not set here keep the defaults that
// kestu_mech_desc_default gives for the kind.
std::unique_ptr<kestu_roomdesc> room(const std::vector<Mech>& mechs) {
  auto d = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_init(d.get(), "links");
  for (const Mech& m : mechs) {
    kestu_mech_desc& out = d->mechanisms[d->mechanism_count++];
    kestu_mech_desc_default(&out, m.kind);
    out.id = m.id;
    out.trigger = m.trigger;
    out.input_count = static_cast<int32_t>(m.inputs.size());
    for (size_t i = 0; i < m.inputs.size(); ++i) out.inputs[i] = m.inputs[i];
    out.path_count = m.path_count;
  }
  return d;
}

// Short names for the mechanism kinds, so each case row fits on a line.
constexpr int kPlatform = KESTU_MECH_PLATFORM, kLever = KESTU_MECH_LEVER, kGate = KESTU_MECH_GATE,
              kRelay = KESTU_MECH_RELAY, kPlate = KESTU_MECH_PLATE, kMotor = KESTU_MECH_MOTOR;

// kestu_roomdesc_check_at gives one mechanism's first problem, or null if it passes.
// kestu_roomdesc_check must agree with it, returning the message of the lowest failing index and
// writing that index.
TEST(RoomdescLinks, EachMechanismReportsItsFirstLinkProblem) {
  const char* kTrigger = "trigger names no lever, plate, button or relay";
  const char* kInput = "relay input names no lever, plate, button or relay";
  struct Case {
    std::vector<Mech> mechs;
    std::vector<const char*> expected;  // per mechanism; null passes
  };
  // For example, a gate triggered by 7 fails when only a platform has id 7, because a platform is
  // not an emitter. Adding a lever with id 7 satisfies the trigger, whether the lever stands
  // before or after the platform, but the later of the two id-7 mechanisms is then reported as a
  // duplicate.
  const Case cases[] = {
      // Duplicates are reported at the later one.
      {{{kLever, 5, 0, {}, 0}, {kLever, 5, 0, {}, 0}}, {nullptr, "duplicate mechanism id"}},
      // Only an emitter satisfies a trigger, wherever it stands.
      {{{kGate, 0, 7, {}, 0}, {kPlatform, 7, 0, {}, 1}}, {kTrigger, nullptr}},
      {{{kGate, 0, 7, {}, 0}, {kPlatform, 7, 0, {}, 1}, {kLever, 7, 0, {}, 0}},
       {nullptr, nullptr, "duplicate mechanism id"}},
      {{{kGate, 0, 7, {}, 0}, {kLever, 7, 0, {}, 0}, {kPlatform, 7, 0, {}, 1}},
       {nullptr, nullptr, "duplicate mechanism id"}},
      // Ids of 0 are never duplicates.
      {{{kMotor, 0, 0, {}, 0}, {kMotor, 0, 0, {}, 0}}, {nullptr, nullptr}},
      {{{kPlatform, 0, 0, {}, 0}}, {"platform without a path"}},
      {{{kPlatform, 0, 0, {}, -1}}, {"platform without a path"}},
      // A platform without a path is reported before its duplicate id.
      {{{kLever, 4, 0, {}, 0}, {kPlatform, 4, 0, {}, 0}}, {nullptr, "platform without a path"}},
      {{{kRelay, 3, 0, {3}, 0}}, {"a relay cannot read itself"}},
      {{{kLever, 1, 0, {}, 0}, {kRelay, 3, 0, {1, 2}, 0}}, {nullptr, kInput}},
      {{{kLever, 1, 0, {}, 0}, {kPlate, 2, 0, {}, 0}, {kRelay, 3, 0, {1, 2}, 0}, {kRelay, 4, 0, {3}, 0}},
       {nullptr, nullptr, nullptr, nullptr}},
      {{{kMotor, 2, 0, {}, 0}, {kRelay, 3, 0, {2}, 0}}, {nullptr, kInput}},
      // An input equal to the mechanism's own id counts as reading itself, 0 included.
      {{{kMotor, 0, 0, {0}, 0}}, {"a relay cannot read itself"}},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    auto d = room(cases[c].mechs);
    // Stays -1 when every mechanism passes, which is the index that check writes for a room
    // without problems.
    int32_t first = -1;
    const char* first_message = nullptr;
    for (int32_t i = 0; i < static_cast<int32_t>(cases[c].expected.size()); ++i) {
      const char* got = kestu_roomdesc_check_at(d.get(), i);
      const char* want = cases[c].expected[static_cast<size_t>(i)];
      EXPECT_EQ(got ? std::string(got) : "(none)", want ? std::string(want) : "(none)")
          << "case " << c << " index " << i;
      // Only the first expected message is kept, because check stops at the lowest failing index.
      if (want && first < 0) {
        first = i;
        first_message = want;
      }
    }
    // Starts at 99, so the test shows that check overwrites the index even when nothing fails.
    int32_t index = 99;
    const char* got = kestu_roomdesc_check(d.get(), &index);
    EXPECT_EQ(index, first) << "case " << c;
    EXPECT_EQ(got ? std::string(got) : "(none)", first_message ? std::string(first_message) : "(none)");
  }
}

// Any index outside 0 to mechanism_count - 1 passes, whichever way it is out of range. Check also
// accepts a null index pointer and still returns the message.
TEST(RoomdescLinks, IndicesOutsideTheMechanismsPass) {
  auto d = room({{kPlatform, 0, 0, {}, 0}});
  EXPECT_NE(kestu_roomdesc_check_at(d.get(), 0), nullptr);
  EXPECT_EQ(kestu_roomdesc_check_at(d.get(), -1), nullptr);
  EXPECT_EQ(kestu_roomdesc_check_at(d.get(), 1), nullptr);
  EXPECT_EQ(kestu_roomdesc_check(d.get(), nullptr), std::string("platform without a path"));

  // A room with no mechanisms returns null and writes -1, not the index the caller passed in.
  auto empty = room({});
  int32_t index = 5;
  EXPECT_EQ(kestu_roomdesc_check(empty.get(), &index), nullptr);
  EXPECT_EQ(index, -1);
}

// The lookup returns a pointer into doors, not a copy. Only the first door_count entries are
// searched, and the first match wins.
TEST(RoomdescLinks, DoorLookupFindsTheFirstDoorWithTheId) {
  auto d = room({});
  EXPECT_EQ(kestu_roomdesc_door(d.get(), 0), nullptr);
  // Id 9 is given twice, so the first-match rule is tested: index 1 must win over index 2.
  d->door_count = 3;
  d->doors[0].id = 4;
  d->doors[1].id = 9;
  d->doors[2].id = 9;
  EXPECT_EQ(kestu_roomdesc_door(d.get(), 9), &d->doors[1]);
  EXPECT_EQ(kestu_roomdesc_door(d.get(), 4), &d->doors[0]);
  EXPECT_EQ(kestu_roomdesc_door(d.get(), 5), nullptr);
  // Doors beyond the count are not looked at.
  d->doors[3].id = 5;
  EXPECT_EQ(kestu_roomdesc_door(d.get(), 5), nullptr);
}

}  // namespace
