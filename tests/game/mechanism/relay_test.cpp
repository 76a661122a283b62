#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/kestu_game.h"

namespace {

kestu_mech_desc Relay(int op, int inputs, int waitTicks = 0, int count = 1) {
  kestu_mech_desc desc;
  kestu_mech_desc_default(&desc, KESTU_MECH_RELAY);
  desc.op = uint8_t(op);
  desc.id = 100;
  desc.input_count = inputs;
  for (int i = 0; i < inputs && i < KESTU_MAX_RELAY_INPUTS; ++i) desc.inputs[i] = uint32_t(i + 1);
  desc.wait = waitTicks;
  desc.count = count;
  return desc;
}

// Runs the relay over a script of ticks, each a string of input signals
// ("10" = first input on, second off), and gives its output per tick.
std::string Outputs(const kestu_mech_desc& desc, const std::vector<std::string>& ticks) {
  kestu_mech_state state;
  kestu_mech_state_init(&state, &desc);
  std::string out;
  for (const std::string& tick : ticks) {
    uint8_t signals[KESTU_MAX_RELAY_INPUTS] = {};
    for (size_t i = 0; i < tick.size(); ++i) signals[i] = tick[i] == '1';
    kestu_mech_relay_step(&desc, &state, signals);
    out += char('0' + state.on);
  }
  return out;
}

TEST(RelayTest, EachOpTurnsItsInputSequenceIntoItsOutput) {
  struct Case {
    const char* name;
    kestu_mech_desc desc;
    std::vector<std::string> ticks;
    const char* expected;
  };
  const Case cases[] = {
      {"and of three is on only with all three",
       Relay(KESTU_RELAY_AND, 3),
       {"000", "100", "110", "111", "011", "111"},
       "000101"},
      {"or", Relay(KESTU_RELAY_OR, 2), {"00", "10", "01", "11", "00"}, "01110"},
      {"not", Relay(KESTU_RELAY_NOT, 2), {"00", "10", "00", "01"}, "1010"},
      {"toggle flips once per tick with a rising input",
       Relay(KESTU_RELAY_TOGGLE, 2),
       {"10", "10", "00", "11", "11", "01", "10"},
       "1110001"},
      // Rising: wait = 3; then it counts down and holds the output.
      {"timer", Relay(KESTU_RELAY_TIMER, 1, 3), {"1", "1", "1", "1", "0", "1", "0"}, "1110011"},
      {"timer restarts on every rising input", Relay(KESTU_RELAY_TIMER, 2, 2), {"10", "11", "11", "00"}, "1110"},
      {"hold stays on while an input is, then for its wait",
       Relay(KESTU_RELAY_HOLD, 1, 2),
       {"1", "1", "0", "0", "0", "0"},
       "111100"},
      // A, B completes; B, A does not; A then C (ahead of the count) starts over.
      {"sequence A then B", Relay(KESTU_RELAY_SEQUENCE, 2, 2), {"10", "00", "01", "00", "00", "00", "00"}, "0011100"},
      {"sequence B then A", Relay(KESTU_RELAY_SEQUENCE, 2, 2), {"01", "00", "10", "00"}, "0000"},
      {"sequence A and B together", Relay(KESTU_RELAY_SEQUENCE, 2, 2), {"11"}, "1"},
      {"sequence jumping ahead starts over",
       Relay(KESTU_RELAY_SEQUENCE, 4, 0),
       {"1000", "0001", "0100", "0010", "0001", "1000", "0100", "0010", "0001", "0000"},
       "0000000011"},
      {"sequence with no wait stays on", Relay(KESTU_RELAY_SEQUENCE, 2, 0), {"10", "01", "00", "00", "00"}, "01111"},
      {"counter of three rising edges",
       Relay(KESTU_RELAY_COUNTER, 2, 1, 3),
       {"10", "10", "00", "11", "00", "00", "00", "10"},
       "00011000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outputs(c.desc, c.ticks), c.expected) << c.name;
  }
}

// The count lives in target, inputs of the last tick in last.
TEST(RelayTest, SequenceCountAndLastInputsAreKeptInTheState) {
  kestu_mech_desc desc = Relay(KESTU_RELAY_SEQUENCE, 4, 0);
  kestu_mech_state state;
  kestu_mech_state_init(&state, &desc);
  const uint8_t a[4] = {1, 0, 0, 0}, ab[4] = {1, 1, 0, 0}, d[4] = {0, 0, 0, 1};
  kestu_mech_relay_step(&desc, &state, a);
  kestu_mech_relay_step(&desc, &state, ab);
  EXPECT_EQ(state.target, 2);
  EXPECT_EQ(state.last, 0b0011);
  kestu_mech_relay_step(&desc, &state, d);  // D is ahead of C: start over
  EXPECT_EQ(state.target, 0);
  EXPECT_EQ(state.last, 0b1000);
}

// A counter stops counting at 255; a relay never reads more than eight
// inputs, whatever its count says.
TEST(RelayTest, CountsStayWithinTheirBounds) {
  kestu_mech_desc counter = Relay(KESTU_RELAY_COUNTER, 1, 0, 1000);
  kestu_mech_state state;
  kestu_mech_state_init(&state, &counter);
  const uint8_t on[1] = {1}, off[1] = {0};
  for (int i = 0; i < 300; ++i) {
    kestu_mech_relay_step(&counter, &state, on);
    kestu_mech_relay_step(&counter, &state, off);
  }
  EXPECT_EQ(state.target, 255);
  EXPECT_EQ(state.on, 0);

  kestu_mech_desc wide = Relay(KESTU_RELAY_AND, 8);
  wide.input_count = 40;
  kestu_mech_state_init(&state, &wide);
  const uint8_t all[KESTU_MAX_RELAY_INPUTS] = {1, 1, 1, 1, 1, 1, 1, 1};
  kestu_mech_relay_step(&wide, &state, all);
  EXPECT_EQ(state.on, 1);
  EXPECT_EQ(state.last, 0xFF);
}

// A dispenser without a trigger keeps its count alive, one box per wait at
// most; one with a trigger drops one box per rising edge once its wait is over.
TEST(DispenserTest, DropsBoxesByCountOrByRisingEdge) {
  kestu_mech_desc desc;
  kestu_mech_desc_default(&desc, KESTU_MECH_DISPENSER);
  desc.count = 2;
  desc.wait = 60;
  kestu_mech_state state;
  kestu_mech_state_init(&state, &desc);
  int live = 0;
  std::vector<int> drops;
  for (int tick = 0; tick < 200; ++tick) {
    if (kestu_mech_dispenser_step(&desc, &state, 1, live)) {
      drops.push_back(tick);
      ++live;
    }
    if (tick == 150) live = 1;  // one box leaves
  }
  EXPECT_EQ(drops, (std::vector<int>{0, 61, 151}));

  desc.trigger = 7;
  desc.wait = 5;
  kestu_mech_state_init(&state, &desc);
  const int signal[] = {1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0};
  std::string out;
  for (int s : signal) out += kestu_mech_dispenser_step(&desc, &state, s, 0) ? '1' : '0';
  EXPECT_EQ(out, "100000000100");
  EXPECT_EQ(state.on, 0);
  EXPECT_EQ(state.last, 0);
}

}  // namespace
