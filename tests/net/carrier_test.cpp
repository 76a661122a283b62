// Tests of the datagram carrier: address text, the seeded impairment emulator's loss, delay and
// blackouts in both directions, and plain endpoints over both address families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/impairment.h"
#include "platform/files.h"
#include "tests/net/net_test_support.h"

namespace {

using kestu_test::RecvWithin;

// Counts the datagrams a queue holds by adding up its in_use entries over all
// KESTU_UDP_QUEUE_SLOTS slots; the tests use it to tell whether a send or an intake queued, passed
// on or dropped a datagram.
int Queued(const kestu_emulator_queue& q) {
  int n = 0;
  for (int i = 0; i < KESTU_UDP_QUEUE_SLOTS; ++i) n += q.in_use[i];
  return n;
}

// The emulator's generator written out independently of the carrier.
struct ReferenceGenerator {
  uint64_t state;
  // Seeding multiplies the seed and adds 7, so seed 0 starts from state 7 rather than zero. This
  // must match kestu_emulator_seed exactly, or every comparison against the emulator fails from
  // its first draw.
  explicit ReferenceGenerator(uint64_t seed) : state(7 + seed * 0x9E3779B97F4A7C15ull) {}
  uint32_t Draw() {
    // One linear congruential step; the arithmetic wraps modulo 2^64 because the state is
    // unsigned. Shifting right by 33 keeps the top 31 bits, so every draw is below 2^31.
    state = state * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
    return uint32_t(state >> 33);
  }
};

// A receiver bound on loopback and a plain sender aimed at it.
class CarrierTest : public ::testing::Test {
 protected:
  // Every fixture test is skipped when the machine has no IPv6 sockets. Both endpoints bind port 0
  // so the system picks free ports, and the receiver's chosen port is read back to aim the sender
  // at it.
  void SetUp() override {
    if (!kestu_test::Ipv6Available()) GTEST_SKIP() << "no IPv6 sockets on this machine";
    ASSERT_EQ(kestu_udp_open(&receiver_, 0), 1);
    ASSERT_EQ(kestu_udp_open(&sender_, 0), 1);
    ASSERT_EQ(kestu_addr_resolve(&to_receiver_, "127.0.0.1", kestu_udp_port(&receiver_)), 1);
  }
  // Tests that close an endpoint themselves still pass through here; closing an endpoint twice is
  // allowed, as the last test shows.
  void TearDown() override {
    kestu_udp_close(&receiver_);
    kestu_udp_close(&sender_);
  }

  void Send(const std::string& text) {
    // Only the reported length is checked: with an emulator, a datagram that is queued or dropped
    // still reports its full length.
    ASSERT_EQ(kestu_udp_send(&sender_, &to_receiver_, text.data(), text.size()), long(text.size()));
  }

  // Pumps the impaired receiver at `now` until `expected` datagrams are queued.
  void IntakeUntil(int64_t now, int expected) {
    // A bound measured in plat_ticks, so that a datagram that never arrives fails the assertion
    // below instead of hanging the test.
    uint64_t deadline = plat_ticks() + 2000000000ull;
    while (Queued(receiver_.emulator->inbound) < expected && plat_ticks() < deadline) {
      int flag = 0;
      kestu_udp* list[1] = {&receiver_};
      // The poll waits up to 20 ms for the socket to become readable. The pump then takes what is
      // waiting into the inbound queue, drawing each datagram's delay against the same `now`.
      kestu_udp_poll(list, 1, 20, &flag);
      kestu_udp_pump(&receiver_, now);
    }
    // Also fails when more datagrams were queued than expected, not only when the loop gave up at
    // the deadline.
    ASSERT_EQ(Queued(receiver_.emulator->inbound), expected);
  }

  std::string Recv() {
    char buf[2048];
    kestu_addr from{};
    // 2048 bytes is above the 1500-byte limit the emulator keeps, so nothing is cut. A result of
    // zero or below becomes an empty string, which loops over Recv take as "nothing waiting".
    long n = kestu_udp_recv(&receiver_, &from, buf, sizeof(buf));
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }

  kestu_udp receiver_, sender_;
  kestu_addr to_receiver_{};
};

TEST(Address, ResolvesFormatsAndCompares) {
  struct Case {
    const char* text;
    uint16_t port;
    const char* formatted;
  } cases[] = {
      {"127.0.0.1", 5019, "[::ffff:127.0.0.1]:5019"},
      {"::1", 80, "[::1]:80"},
      {"2001:db8::5", 65535, "[2001:db8::5]:65535"},
  };
  // Each address comes back in the IPv6 family, so IPv4 text becomes a mapped address, as the
  // first formatted case shows; a freshly resolved address has session 0.
  for (const Case& c : cases) {
    kestu_addr a;
    ASSERT_EQ(kestu_addr_resolve(&a, c.text, c.port), 1) << c.text;
    EXPECT_EQ(a.socket_address.family, PLAT_AF_INET6);
    EXPECT_EQ(a.session, 0u);
    char buf[80];
    EXPECT_STREQ(kestu_addr_format(&a, buf, sizeof(buf)), c.formatted);
  }
  kestu_addr none;
  // Null text is refused with 0 rather than taken as some default host.
  EXPECT_EQ(kestu_addr_resolve(&none, nullptr, 1), 0);

  kestu_addr local;
  // Which family "localhost" resolves to depends on the machine, so either formatted form is
  // accepted.
  ASSERT_EQ(kestu_addr_resolve(&local, "localhost", 7), 1);
  char buf[80];
  std::string text = kestu_addr_format(&local, buf, sizeof(buf));
  EXPECT_TRUE(text == "[::1]:7" || text == "[::ffff:127.0.0.1]:7") << text;

  kestu_addr a, b;
  kestu_addr_resolve(&a, "127.0.0.1", 5019);
  b = a;
  // Equality looks at address, port and session; the flow information and scope written here do
  // not count.
  b.socket_address.flowinfo = 9;
  b.socket_address.scope_id = 3;
  EXPECT_EQ(kestu_addr_equal(&a, &b), 1) << "flow information and scope are not compared";
  b.session = 1;
  EXPECT_EQ(kestu_addr_equal(&a, &b), 0) << "addresses that differ only in their session differ";
  kestu_addr c;
  kestu_addr_resolve(&c, "127.0.0.1", 5020);
  EXPECT_EQ(kestu_addr_equal(&a, &c), 0);
}

// The client and the load bot read "--emulate" through this one reader: a
// text asking for impairment either gives all of it or is refused, never
// taken as off or cut to fit.
TEST(Emulator, SettingsTextIsThreeToFiveNumbers) {
  struct Case {
    const char* text;
    std::vector<int32_t> want;  // latency, jitter, loss, period, length; empty: refused
    const char* why;
  };
  // One message serves any field that is not plain decimal in range: letters, an empty field, a
  // sign, a leading space, 2^31 and the empty text all give it.
  const char* const count = "not a number from 0 to 2147483647";
  const Case cases[] = {
      {"30:10:20", {30, 10, 20, 0, 0}, ""},
      {"1:2:3:5:4", {1, 2, 3, 5, 4}, ""},
      {"2147483647:2147483647:1000:2147483647:2147483646", {2147483647, 2147483647, 1000, 2147483647, 2147483646}, ""},
      {"1:2:1001", {}, "loss 1001: not a number from 0 to 1000"},
      {"0:0:0:100:99", {0, 0, 0, 100, 99}, ""},
      {"0:0:0:0:100", {0, 0, 0, 0, 100}, ""},
      {"0:0:0:100:100",
       {},
       "a blackout of 100 ms every 100 ms leaves no time open: its length must be below its period"},
      {"0:0:0:1:2147483647",
       {},
       "a blackout of 2147483647 ms every 1 ms leaves no time open: its length must be below its period"},
      {"0:0:2147483647:0:2147483647", {}, "loss 2147483647: not a number from 0 to 1000"},
      {"30:10", {}, "needs 3 to 5 numbers, L:J:LOSS[:EVERY:LEN]; 2 given"},
      {"1:2:3:4:5:6", {}, "needs 3 to 5 numbers, L:J:LOSS[:EVERY:LEN]; 6 given"},
      {"1:x", {}, count},
      {"1:2:3:4:5:x", {}, count},
      {"1::3", {}, count},
      {"-1:0:0", {}, count},
      {"2147483648:0:0", {}, count},
      {" 1:2:3", {}, count},
      {"", {}, count},
  };
  for (const Case& c : cases) {
    // Every field starts at 9, so a refused text can be seen to leave the settings untouched,
    // while a taken one writes all five numbers and sets the seed to 0. For example, "30:10:20"
    // gives period and length 0.
    kestu_impairment imp{9, 9, 9, 9, 9, 9};
    char why[128] = "";
    // A blackout's length must be below its period whenever the period is above zero; a period of
    // 0 takes any length, as "0:0:0:0:100" shows. A loss above 1000 is refused even when the
    // numbers after it are valid.
    const bool taken = kestu_impairment_parse(c.text, &imp, why, sizeof(why));
    EXPECT_EQ(taken, !c.want.empty()) << c.text;
    EXPECT_STREQ(why, c.why) << c.text;
    const std::vector<int32_t> got = {imp.latency_ms, imp.jitter_ms, imp.loss_permille, imp.blackout_every_ms,
                                      imp.blackout_len_ms};
    EXPECT_EQ(got, taken ? c.want : std::vector<int32_t>(5, 9)) << c.text << ": written only when taken";
    EXPECT_EQ(imp.seed, taken ? 0u : 9u) << c.text;
  }
}

TEST(Emulator, DrawsFollowTheSeededGenerator) {
  kestu_emulator e{};
  // The expected values are fixed outputs of the seeded generator; ReferenceGenerator reproduces
  // them, so a change to seeding or stepping shows up here first.
  kestu_emulator_seed(&e, 1);
  EXPECT_EQ(kestu_emulator_draw(&e), 1268010415u);
  EXPECT_EQ(kestu_emulator_draw(&e), 1116655837u);
  EXPECT_EQ(kestu_emulator_draw(&e), 7452997u);
  EXPECT_EQ(kestu_emulator_draw(&e), 1304638909u);
  // Reseeding restarts the sequence from the new seed, whatever was drawn before.
  kestu_emulator_seed(&e, 0);
  EXPECT_EQ(kestu_emulator_draw(&e), 1059165278u);
  EXPECT_EQ(kestu_emulator_draw(&e), 2052263231u);

  // Loss 500 with seed 1: 415 < 500 drops the first, 837, 997 and 909 pass.
  e.parameters = kestu_impairment{0, 0, 500, 0, 0, 1};
  // With jitter 0, each fate takes only the loss draw, so the next three draws decide the next
  // three datagrams and their delay is the latency, 0.
  kestu_emulator_seed(&e, 1);
  int64_t delay = -1;
  EXPECT_FALSE(kestu_emulator_fate(&e, &delay));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(kestu_emulator_fate(&e, &delay));
    EXPECT_EQ(delay, 0);
  }
}

TEST(Emulator, LossMatchesItsSettingAndDelaysStayWithinTheJitter) {
  struct Case {
    kestu_impairment p;
  } cases[] = {
      {{40, 15, 200, 0, 0, 42}},
      {{5, 20, 50, 0, 0, 7}},  // jitter above latency: delays reach below zero
      {{100, 0, 900, 0, 0, 3}},
      {{2147483647, 2147483647, 0, 0, 0, 5}},  // extremes must not overflow
  };
  for (const Case& c : cases) {
    kestu_emulator e{};
    e.parameters = c.p;
    kestu_emulator_seed(&e, c.p.seed);
    // The reference runs in lockstep with the emulator and must consume draws in the same order:
    // the loss draw first, then the jitter draw only for a datagram that passes.
    ReferenceGenerator ref(c.p.seed);
    const int n = 20000;
    int lost = 0;
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int i = 0; i < n; ++i) {
      int64_t delay = 0;
      // No loss draw is taken when loss is 0, matching the emulator, which would otherwise shift
      // every later jitter draw.
      bool lost_ref = c.p.loss_permille > 0 && ref.Draw() % 1000 < uint32_t(c.p.loss_permille);
      bool passed = kestu_emulator_fate(&e, &delay);
      ASSERT_EQ(passed, !lost_ref) << i;
      if (!passed) {
        ++lost;
        continue;
      }
      int64_t expected = c.p.latency_ms;
      // A draw modulo 2J+1 lies in 0..2J, and subtracting J gives -J..J; with J=15, draw%31-15
      // spans -15..15. At J=2147483647 the modulus is 4294967295, which still fits in 32 bits, and
      // the sum is done in int64.
      if (c.p.jitter_ms > 0) expected += int64_t(ref.Draw() % (2u * uint32_t(c.p.jitter_ms) + 1u)) - c.p.jitter_ms;
      ASSERT_EQ(delay, expected);
      ASSERT_GE(delay, int64_t(c.p.latency_ms) - c.p.jitter_ms);
      ASSERT_LE(delay, int64_t(c.p.latency_ms) + c.p.jitter_ms);
      lo = std::min(lo, delay);
      hi = std::max(hi, delay);
    }
    double rate = double(lost) / n;
    // A tolerance of 15 per mille over 20000 datagrams is about the loss rate's natural spread.
    EXPECT_NEAR(rate, c.p.loss_permille / 1000.0, 0.015) << c.p.loss_permille;
    // Both ends of the range are expected to be hit only when the jitter is small; with 2^32
    // possible values, as in the extreme case, they would not be.
    if (c.p.jitter_ms > 0 && c.p.jitter_ms < 100) {
      EXPECT_EQ(lo, int64_t(c.p.latency_ms) - c.p.jitter_ms) << "the whole jitter range is used";
      EXPECT_EQ(hi, int64_t(c.p.latency_ms) + c.p.jitter_ms);
    }
  }
}

// With period 1000 and length 200, the first 200 ms of each period are dark: 199 drops and 200
// passes, 999 passes and 1000 drops again. A time of -1 is dark too. Loss and jitter are 0, so no
// draws interfere.
TEST(Emulator, BlackoutsDropTheStartOfEachPeriodBothWays) {
  kestu_emulator e{};
  e.parameters = kestu_impairment{10, 0, 0, 1000, 200, 0};
  struct Case {
    int64_t now;
    bool passes;
  } cases[] = {{0, false},    {199, false},  {200, true},  {999, true},
               {1000, false}, {1199, false}, {1200, true}, {-1, false}};
  for (const Case& c : cases) {
    e.now = c.now;
    int64_t delay = 0;
    EXPECT_EQ(kestu_emulator_fate(&e, &delay), c.passes) << c.now;
  }
}

TEST_F(CarrierTest, OutboundDelayHoldsDatagramsUntilTheirDueTime) {
  // Switching the emulator on at 1000 with latency 30 makes the datagram due at 1030. A pump at
  // 1029 sends nothing, and the 50 ms wait comes back empty.
  kestu_impairment p{30, 0, 0, 0, 0, 1};
  kestu_udp_set_impairment(&sender_, &p, 1000);
  Send("late");
  EXPECT_EQ(Queued(sender_.emulator->outbound), 1);
  kestu_udp_pump(&sender_, 1029);
  char buf[64];
  kestu_addr from;
  EXPECT_EQ(RecvWithin(&receiver_, &from, buf, sizeof(buf), 50), 0);
  kestu_udp_pump(&sender_, 1030);
  ASSERT_EQ(RecvWithin(&receiver_, &from, buf, sizeof(buf)), 4);
  EXPECT_EQ(std::string(buf, 4), "late");
  // The datagram arrives from the sender's own port, so the emulator sends it through the
  // endpoint's socket.
  EXPECT_EQ(kestu_udp_port(&sender_), kestu_test::PortOf(from));
}

// Each set_impairment sets the emulator's time and keeps its queue: "first" is due at
// 1000+100=1100, "second" at 1010+50=1060 and "bye" at 1020+400=1420. Closing sends all three in
// due order, so "second" comes before "first".
TEST_F(CarrierTest, ClosingSendsWhatTheEmulatorStillHoldsEarliestFirst) {
  kestu_impairment p{100, 0, 0, 0, 0, 1};
  kestu_udp_set_impairment(&sender_, &p, 1000);
  Send("first");
  p.latency_ms = 50;  // a later datagram due earlier
  kestu_udp_set_impairment(&sender_, &p, 1010);
  Send("second");
  p.latency_ms = 400;
  kestu_udp_set_impairment(&sender_, &p, 1020);
  Send("bye");
  ASSERT_EQ(Queued(sender_.emulator->outbound), 3);
  kestu_udp_close(&sender_);
  EXPECT_EQ(sender_.emulator, nullptr);
  char buf[64];
  kestu_addr from;
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    long n = RecvWithin(&receiver_, &from, buf, sizeof(buf), 500);
    if (n > 0) got.emplace_back(buf, size_t(n));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"second", "first", "bye"}));
}

TEST_F(CarrierTest, OutboundWithoutPositiveDelayLeavesAtOnce) {
  // A latency of 0 or -5 is not held: the datagram leaves during the send itself, and the queue
  // stays empty.
  for (kestu_impairment p : {kestu_impairment{0, 0, 0, 0, 0, 1}, kestu_impairment{-5, 0, 0, 0, 0, 9}}) {
    kestu_udp_set_impairment(&sender_, &p, 0);
    Send("now");
    EXPECT_EQ(Queued(sender_.emulator->outbound), 0);
    char buf[16];
    kestu_addr from;
    EXPECT_EQ(RecvWithin(&receiver_, &from, buf, sizeof(buf)), 3) << p.latency_ms;
  }
}

TEST_F(CarrierTest, OversizeAndOverflowDatagramsAreDroppedButReportedSent) {
  kestu_impairment p{10, 0, 0, 0, 0, 1};
  kestu_udp_set_impairment(&sender_, &p, 0);
  std::vector<uint8_t> big(1501, 0xAB);
  // A datagram of 1501 bytes is dropped, and so is one past a full queue, yet both report their
  // whole length. A caller cannot see these losses from the return value.
  EXPECT_EQ(kestu_udp_send(&sender_, &to_receiver_, big.data(), 1501), 1501);
  EXPECT_EQ(Queued(sender_.emulator->outbound), 0);
  EXPECT_EQ(kestu_udp_send(&sender_, &to_receiver_, big.data(), 1500), 1500);
  EXPECT_EQ(Queued(sender_.emulator->outbound), 1);
  for (int i = 1; i < KESTU_UDP_QUEUE_SLOTS; ++i) kestu_udp_send(&sender_, &to_receiver_, "x", 1);
  EXPECT_EQ(Queued(sender_.emulator->outbound), KESTU_UDP_QUEUE_SLOTS);
  EXPECT_EQ(kestu_udp_send(&sender_, &to_receiver_, "y", 1), 1);
  EXPECT_EQ(Queued(sender_.emulator->outbound), KESTU_UDP_QUEUE_SLOTS);

  // Switching on again keeps the queue; switching off loses it.
  kestu_udp_set_impairment(&sender_, &p, 5);
  EXPECT_EQ(Queued(sender_.emulator->outbound), KESTU_UDP_QUEUE_SLOTS);
  kestu_udp_set_impairment(&sender_, nullptr, 5);
  EXPECT_EQ(sender_.emulator, nullptr);
}

TEST_F(CarrierTest, InboundDatagramsArriveAtTheirDrawnDueTimes) {
  // Latency 40 with jitter 15 puts every due time between t0+25 and t0+55. Loss is 0, so each
  // datagram takes exactly one draw, in the order it was taken in.
  kestu_impairment p{40, 15, 0, 0, 0, 77};
  const int64_t t0 = 5000;
  kestu_udp_set_impairment(&receiver_, &p, t0);
  const int n = 60;
  for (int i = 0; i < n; ++i) Send("d" + std::to_string(i));
  IntakeUntil(t0, n);

  ReferenceGenerator ref(p.seed);
  std::vector<int64_t> due(n);
  // This relies on loopback delivering the datagrams in send order, so that the i-th draw belongs
  // to "d<i>".
  for (int i = 0; i < n; ++i) due[i] = t0 + p.latency_ms + int64_t(ref.Draw() % 31u) - 15;
  std::vector<int64_t> arrived(n, -1);
  // Pumping once per millisecond and receiving everything due records the first millisecond at
  // which each datagram became available.
  for (int64_t now = t0; now <= t0 + 60; ++now) {
    kestu_udp_pump(&receiver_, now);
    for (std::string d = Recv(); !d.empty(); d = Recv()) arrived[size_t(std::stoi(d.substr(1)))] = now;
  }
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(arrived[i], due[i]) << i;
    EXPECT_GE(arrived[i], t0 + 25);
    EXPECT_LE(arrived[i], t0 + 55);
  }
}

TEST_F(CarrierTest, InboundIsQueuedEvenWithoutDelayAndTiesComeOutInSlotOrder) {
  kestu_impairment p{0, 0, 0, 0, 0, 1};
  kestu_udp_set_impairment(&receiver_, &p, 100);
  // With nothing queued and nothing on the socket, a receive gives nothing.
  EXPECT_EQ(Recv(), "");
  Send("zero");
  IntakeUntil(100, 1);
  // Even with zero delay the datagram passes through the inbound queue, due at 100, and the
  // receive hands it out without a further pump.
  EXPECT_EQ(Recv(), "zero") << "due now, handed out by the next receive";

  p.latency_ms = 10;
  kestu_udp_set_impairment(&receiver_, &p, 0);
  Send("a");
  Send("b");
  IntakeUntil(0, 2);  // slots 0 and 1, both due at 10
  kestu_udp_pump(&receiver_, 10);
  EXPECT_EQ(Recv(), "a");  // slot 0 is free again
  // The pump to 10 moved the emulator's time forward; setting it back to 0 makes "c" due at 10,
  // tying it with "b".
  kestu_udp_set_impairment(&receiver_, &p, 0);
  Send("c");
  IntakeUntil(0, 2);  // slot 0, due at 10 like "b" in slot 1
  kestu_udp_pump(&receiver_, 10);
  // For equal due times the lower slot comes out first, so "c" in slot 0 precedes "b" in slot 1,
  // although "b" arrived earlier.
  EXPECT_EQ(Recv(), "c");
  EXPECT_EQ(Recv(), "b");

  // A negative total delay queues with due time now.
  p = kestu_impairment{-5, 0, 0, 0, 0, 1};
  kestu_udp_set_impairment(&receiver_, &p, 50);
  Send("early");
  IntakeUntil(50, 1);
  // A latency of -5 is not taken below the present: the due time is clamped to 50.
  EXPECT_EQ(receiver_.emulator->inbound.due[0], 50);

  // A small buffer takes the first bytes; the rest of that datagram is gone.
  p = kestu_impairment{0, 0, 0, 0, 0, 1};
  kestu_udp_set_impairment(&receiver_, &p, 60);
  // Turning the latency to 0 at 60 keeps the queue, and the pump releases "early", which is past
  // due.
  kestu_udp_pump(&receiver_, 60);
  EXPECT_EQ(Recv(), "early");
  Send("abcdef");
  Send("gh");
  IntakeUntil(60, 2);
  char buf[3];
  kestu_addr from;
  // The receive fills the 3-byte buffer and reports 3; the next receive gives "gh", so the
  // remaining bytes of "abcdef" are discarded.
  EXPECT_EQ(kestu_udp_recv(&receiver_, &from, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(Recv(), "gh");

  // Inbound: 1500 bytes are queued, 1501 dropped.
  std::string big(1501, 'z');
  ASSERT_EQ(kestu_udp_send(&sender_, &to_receiver_, big.data(), 1501), 1501);
  ASSERT_EQ(kestu_udp_send(&sender_, &to_receiver_, big.data(), 1500), 1500);
  // Both sends report their full length, but only the 1500-byte datagram reaches the inbound
  // queue.
  IntakeUntil(60, 1);
  EXPECT_EQ(Recv().size(), 1500u);
}

TEST_F(CarrierTest, PlainEndpointsCarryDatagramsBothWaysOverBothFamilies) {
  for (const char* host : kestu_test::LoopbackHosts()) {
    kestu_addr to;
    ASSERT_EQ(kestu_addr_resolve(&to, host, kestu_udp_port(&receiver_)), 1);
    ASSERT_EQ(kestu_udp_send(&sender_, &to, "ping", 4), 4) << host;
    char buf[16];
    kestu_addr from;
    ASSERT_EQ(RecvWithin(&receiver_, &from, buf, sizeof(buf)), 4) << host;
    // A plain endpoint reports session 0, and answering to that very address reaches the sender in
    // both families.
    EXPECT_EQ(from.session, 0u);
    ASSERT_EQ(kestu_udp_send(&receiver_, &from, "pong", 4), 4);
    ASSERT_EQ(RecvWithin(&sender_, &from, buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string(buf, 4), "pong");
  }
}

TEST_F(CarrierTest, PollFlagsOnlyReadableSockets) {
  kestu_udp* list[2] = {&receiver_, &sender_};
  // Flags start at 7 so the test can show that the poll overwrites every flag, including those it
  // finds not readable.
  int flags[2] = {7, 7};
  EXPECT_EQ(kestu_udp_poll(list, 2, 0, flags), 0);
  EXPECT_EQ(flags[0], 0);
  Send("x");
  // The return value is the number of readable endpoints, not a yes or no.
  EXPECT_EQ(kestu_udp_poll(list, 2, 2000, flags), 1);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(kestu_udp_wait_writable(&sender_, 1000), 1);

  // More endpoints than the fixed array holds.
  std::vector<kestu_udp*> many(100, &sender_);
  // Only entry 70 can become readable; the other 99 entries are the same sender, which has
  // received nothing.
  many[70] = &receiver_;
  std::vector<int> mflags(100, 7);
  EXPECT_EQ(kestu_udp_poll(many.data(), 100, 2000, mflags.data()), 1);
  EXPECT_EQ(mflags[70], 1);
  EXPECT_EQ(mflags[0], 0);
}

// A wait reports every ready endpoint it has room for, past a thousand too: one
// left out would look to its reader as if its datagrams had been taken.
TEST_F(CarrierTest, ReadinessReportsEveryReadyEndpointInOneWait) {
  constexpr int kCount = 1100;
  // The count of 1100 is meant to exceed a fixed array of a thousand. The extra 64 descriptors
  // leave room for the fixture's sockets and whatever else the process already holds.
  if (plat_raise_open_file_limit() < kCount + 64) GTEST_SKIP() << "too few descriptors for the endpoints";
  kestu_udp_readiness* set = kestu_udp_readiness_create();
  ASSERT_NE(set, nullptr);
  std::vector<kestu_udp> endpoints(kCount);
  int opened = 0;
  // Opening stops at the first failure, and `opened` counts the endpoints that did open. Each
  // endpoint is keyed by its index and sent one datagram.
  for (; opened < kCount && kestu_udp_open(&endpoints[size_t(opened)], 0) == 1; ++opened) {
    kestu_udp& e = endpoints[size_t(opened)];
    ASSERT_EQ(kestu_udp_readiness_add(set, &e, uint64_t(opened)), 1);
    kestu_addr to;
    ASSERT_EQ(kestu_addr_resolve(&to, "127.0.0.1", kestu_udp_port(&e)), 1);
    ASSERT_EQ(kestu_udp_send(&sender_, &to, "x", 1), 1);
  }
  EXPECT_EQ(opened, kCount);
  // Keys has room for one more than the endpoints, so a wait reporting too many would show in the
  // count.
  std::vector<uint64_t> keys(size_t(kCount) + 1);
  EXPECT_EQ(kestu_udp_readiness_wait(set, keys.data(), kCount + 1, 2000), opened);
  for (int i = 0; i < opened; ++i) {
    // Each endpoint is taken out of the set before its socket is closed.
    kestu_udp_readiness_remove(set, &endpoints[size_t(i)]);
    kestu_udp_close(&endpoints[size_t(i)]);
  }
  kestu_udp_readiness_destroy(set);
}

// Level triggering is what lets a reader take one read per report: the set
// reports an endpoint again while datagrams remain, under its current key, and
// no more once it is empty or no longer watched.
TEST_F(CarrierTest, ReadinessReportsAnEndpointWhileItHoldsDatagrams) {
  kestu_udp_readiness* set = kestu_udp_readiness_create();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(kestu_udp_readiness_add(set, &receiver_, 7), 1);
  ASSERT_EQ(kestu_udp_readiness_add(set, &sender_, 9), 1);
  // Adding an endpoint that is already watched is refused and does not change its key.
  EXPECT_EQ(kestu_udp_readiness_add(set, &receiver_, 7), 0) << "an endpoint is watched once";
  uint64_t keys[4];
  EXPECT_EQ(kestu_udp_readiness_wait(set, keys, 4, 0), 0);
  const int sent = KESTU_UDP_BURST + 6;
  for (int i = 0; i < sent; ++i) Send(std::to_string(i));
  auto burst = std::make_unique<kestu_udp_burst>();
  std::vector<int> reads;
  std::vector<std::string> got;
  // The first read takes 1, the second a full burst, and the third asks for a burst but finds 5
  // left: 1+B+5 = B+6. A report after each partial read is what shows the set is level triggered.
  const int most[] = {1, KESTU_UDP_BURST, KESTU_UDP_BURST};
  for (int report = 0; report < 3 && int(got.size()) < sent; ++report) {
    ASSERT_EQ(kestu_udp_readiness_wait(set, keys, 4, 2000), 1) << report;
    EXPECT_EQ(keys[0], 7u);
    int n = kestu_udp_recv_burst(&receiver_, burst.get(), most[report]);
    ASSERT_GT(n, 0) << "a reported socket is never empty";
    reads.push_back(n);
    char buf[16];
    kestu_addr from;
    // A negative result marks the end of what the last burst read took.
    for (long m; (m = kestu_udp_burst_next(&receiver_, burst.get(), &from, buf, sizeof(buf))) >= 0;) {
      got.emplace_back(buf, size_t(m));
    }
  }
  EXPECT_EQ(reads, (std::vector<int>{1, KESTU_UDP_BURST, 5})) << "a read takes what waits, up to what it asks";
  ASSERT_EQ(int(got.size()), sent);
  EXPECT_EQ(got.front(), "0");
  EXPECT_EQ(got.back(), std::to_string(sent - 1));
  EXPECT_EQ(kestu_udp_readiness_wait(set, keys, 4, 0), 0) << "an emptied socket is not reported";

  // Changing the key takes effect at the next report, which names the endpoint as 8.
  ASSERT_EQ(kestu_udp_readiness_rekey(set, &receiver_, 8), 1);
  Send("d");
  ASSERT_EQ(kestu_udp_readiness_wait(set, keys, 4, 2000), 1);
  EXPECT_EQ(keys[0], 8u);
  kestu_udp_readiness_remove(set, &receiver_);
  EXPECT_EQ(kestu_udp_readiness_wait(set, keys, 4, 50), 0) << "an endpoint no longer watched";
  // An endpoint that is no longer watched cannot be rekeyed, and one that was never opened cannot
  // be added.
  EXPECT_EQ(kestu_udp_readiness_rekey(set, &receiver_, 9), 0);
  kestu_udp closed;
  EXPECT_EQ(kestu_udp_readiness_add(set, &closed, 1), 0);
  kestu_udp_readiness_destroy(set);
}

// No readiness report announces what the emulator holds: its caller learns the
// next due time instead, and takes from the socket only what was reported.
TEST_F(CarrierTest, EmulatorTakesOnlyReportedDatagramsAndNamesItsNextDueTime) {
  // Without an emulator, and with an emulator that holds nothing, there is no next due time;
  // INT64_MAX stands for that.
  EXPECT_EQ(kestu_udp_next_due(&receiver_), INT64_MAX);
  kestu_impairment p{30, 0, 0, 0, 0, 1};
  kestu_udp_set_impairment(&receiver_, &p, 1000);
  EXPECT_EQ(kestu_udp_next_due(&receiver_), INT64_MAX) << "nothing held";
  Send("a");
  Send("b");
  int flag = 0;
  kestu_udp* list[1] = {&receiver_};
  ASSERT_EQ(kestu_udp_poll(list, 1, 2000, &flag), 1);
  // Although the poll reported the socket readable, a pump allowed 0 reads takes nothing. The one
  // allowed at 1005 takes "a", due at 1005+30=1035.
  kestu_udp_pump_reads(&receiver_, 1000, 0);
  EXPECT_EQ(Queued(receiver_.emulator->inbound), 0);
  kestu_udp_pump_reads(&receiver_, 1005, 1);
  EXPECT_EQ(Queued(receiver_.emulator->inbound), 1);
  EXPECT_EQ(kestu_udp_next_due(&receiver_), 1035);

  kestu_addr to_sender;
  ASSERT_EQ(kestu_addr_resolve(&to_sender, "127.0.0.1", kestu_udp_port(&sender_)), 1);
  p.latency_ms = 10;
  // After the latency is changed to 10 at 1010, the outbound "x" is due at 1020, earlier than
  // anything inbound.
  kestu_udp_set_impairment(&receiver_, &p, 1010);
  ASSERT_EQ(kestu_udp_send(&receiver_, &to_sender, "x", 1), 1);
  EXPECT_EQ(kestu_udp_next_due(&receiver_), 1020) << "outbound counts as well";
  // At 1020 "x" leaves, and the one allowed read takes "b", due at 1030, which becomes the next
  // due time.
  kestu_udp_pump_reads(&receiver_, 1020, 1);
  EXPECT_EQ(Queued(receiver_.emulator->inbound), 2);
  EXPECT_EQ(kestu_udp_next_due(&receiver_), 1030);
  kestu_udp_pump_reads(&receiver_, 1035, 0);
  // At 1035 both are due; "b" comes first because its due time, 1030, is earlier. "a" still waits
  // in the queue until the next receive.
  EXPECT_EQ(Recv(), "b");
  EXPECT_EQ(kestu_udp_next_due(&receiver_), 1035);
}

// An endpoint in a batch gets its datagrams from the batch's waits (a look
// ahead names them in the order they come) and hands
// them back to be opened (or queued by its emulator); its sends leave by the
// next wait at the latest; closing it takes it out. Both backends.
TEST_F(CarrierTest, ABatchedEndpointReceivesThroughTheWaitAndSendsWithIt) {
  for (const char* chosen : {"", "readiness"}) {
    SCOPED_TRACE(chosen);
    // The variable is read only while the batch is created; it is unset straight afterwards so
    // later batches use the default. The empty value leaves the choice to the default backend.
    setenv("KESTU_DATAGRAM_IO", chosen, 1);
    kestu_udp_batch* batch = kestu_udp_batch_create();
    unsetenv("KESTU_DATAGRAM_IO");
    ASSERT_NE(batch, nullptr);
    if (chosen[0] != 0) {
      EXPECT_STREQ(kestu_udp_batch_backend(batch), "readiness");
    }
    ASSERT_EQ(kestu_udp_batch_add(batch, &receiver_, 5), 1);
    EXPECT_EQ(kestu_udp_batch_add(batch, &receiver_, 6), 0) << "an endpoint is in one batch";
    Send("a");
    ASSERT_EQ(kestu_udp_batch_wait(batch, 2000), 1);
    uint64_t key = 0;
    kestu_addr from{};
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // Looking ahead names the datagram next gives and stops at the last one taken.
    EXPECT_EQ(kestu_udp_batch_key_ahead(batch, 0, &key), 1);
    EXPECT_EQ(key, 5u);
    // Look-ahead indices count from the next datagram: index 1 is past the only datagram taken,
    // and a negative index gives nothing.
    EXPECT_EQ(kestu_udp_batch_key_ahead(batch, 1, &key), 0);
    EXPECT_EQ(kestu_udp_batch_key_ahead(batch, -1, &key), 0);
    key = 0;
    ASSERT_EQ(kestu_udp_batch_next(batch, &key, &from, &bytes, &length), 1);
    EXPECT_EQ(key, 5u);
    EXPECT_EQ(kestu_udp_batch_key_ahead(batch, 0, &key), 0);
    EXPECT_EQ(kestu_udp_batch_next(batch, &key, &from, &bytes, &length), 0);
    char plain[64];
    // Without an emulator, take returns 1 and copies the datagram's bytes into `plain` for the
    // caller.
    ASSERT_EQ(kestu_udp_take(&receiver_, 0, &from, bytes, length, plain, sizeof(plain)), 1);
    EXPECT_EQ(plain[0], 'a');

    // The answer goes to the sender's address, through the batch.
    ASSERT_EQ(kestu_udp_send(&receiver_, &from, "r", 1), 1);
    // A wait that returns no datagrams still sends what the endpoint queued, so the answer arrives
    // at the sender.
    EXPECT_EQ(kestu_udp_batch_wait(batch, 0), 0);
    char back[8];
    kestu_addr back_from{};
    EXPECT_EQ(RecvWithin(&sender_, &back_from, back, sizeof(back), 2000), 1);

    // With an emulator a datagram taken joins its inbound queue.
    kestu_impairment p{30, 0, 0, 0, 0, 1};
    kestu_udp_set_impairment(&receiver_, &p, 1000);
    Send("b");
    ASSERT_EQ(kestu_udp_batch_wait(batch, 2000), 1);
    ASSERT_EQ(kestu_udp_batch_next(batch, &key, &from, &bytes, &length), 1);
    // With an emulator, take returns 0 and the datagram joins the inbound queue, due at
    // 1000+30=1030.
    EXPECT_EQ(kestu_udp_take(&receiver_, 1000, &from, bytes, length, plain, sizeof(plain)), 0);
    EXPECT_EQ(kestu_udp_next_due(&receiver_), 1030);
    // Switching the emulator off discards the queued "b", so nothing carries over into the next
    // backend's pass.
    kestu_udp_set_impairment(&receiver_, nullptr, 1000);

    kestu_udp_close(&receiver_);
    EXPECT_EQ(receiver_.batch, nullptr) << "closing leaves the batch";
    kestu_udp_batch_destroy(batch);
    // The receiver is reopened on a new port for the next pass, and TearDown closes it at the end;
    // the sender is aimed at the new port again.
    ASSERT_EQ(kestu_udp_open(&receiver_, 0), 1);
    ASSERT_EQ(kestu_addr_resolve(&to_receiver_, "127.0.0.1", kestu_udp_port(&receiver_)), 1);
  }
}

// One wait takes a datagram for each of three members; before each is given,
// looking ahead names the keys that next gives from there on, in that order,
// and nothing past the last. Both backends.
TEST_F(CarrierTest, LookingAheadNamesTheNextMembersOfAWait) {
  for (const char* chosen : {"", "readiness"}) {
    setenv("KESTU_DATAGRAM_IO", chosen, 1);
    kestu_udp_batch* batch = kestu_udp_batch_create();
    unsetenv("KESTU_DATAGRAM_IO");
    ASSERT_NE(batch, nullptr);
    // The trace names the backend actually chosen, including the default one.
    SCOPED_TRACE(kestu_udp_batch_backend(batch));
    if (chosen[0] != 0) {
      EXPECT_STREQ(kestu_udp_batch_backend(batch), chosen);
    }
    kestu_udp members[3];
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(kestu_udp_open(&members[i], 0), 1);
      ASSERT_EQ(kestu_udp_batch_add(batch, &members[i], uint64_t(10 + i)), 1);
      kestu_addr to;
      ASSERT_EQ(kestu_addr_resolve(&to, "127.0.0.1", kestu_udp_port(&members[i])), 1);
      ASSERT_EQ(kestu_udp_send(&sender_, &to, "x", 1), 1);
    }
    ASSERT_EQ(kestu_udp_batch_wait(batch, 2000), 3);
    std::vector<std::vector<uint64_t>> ahead;  // before each next: the keys 0, 1, 2, ... places ahead
    std::vector<uint64_t> given;
    uint64_t key = 0;
    do {
      ahead.emplace_back();
      // Up to 4 keys are looked ahead, one more than the members, so a look-ahead that ran past
      // the last datagram would show.
      for (int k = 0; k < 4 && kestu_udp_batch_key_ahead(batch, k, &key) == 1; ++k) ahead.back().push_back(key);
      kestu_addr from{};
      const uint8_t* bytes = nullptr;
      size_t length = 0;
      // The look-ahead taken just before next returns 0 is recorded as well; it must be empty.
      if (kestu_udp_batch_next(batch, &key, &from, &bytes, &length) == 0) break;
      given.push_back(key);
    } while (true);
    std::vector<uint64_t> sorted = given;
    std::sort(sorted.begin(), sorted.end());
    // Which member comes first is up to the backend, so only the set of keys is checked, while
    // each look-ahead must equal the rest of `given` from its place. With given {11,10,12}, the
    // look-aheads are {11,10,12}, {10,12}, {12}, {}.
    EXPECT_EQ(sorted, (std::vector<uint64_t>{10, 11, 12}));
    for (size_t i = 0; i < ahead.size() && i <= given.size(); ++i) {
      EXPECT_EQ(ahead[i], std::vector<uint64_t>(given.begin() + long(i), given.end())) << "before datagram " << i;
    }
    for (kestu_udp& m : members) kestu_udp_close(&m);
    kestu_udp_batch_destroy(batch);
  }
}

TEST(Carrier, SharedOpenIsNotAvailableAndClosedEndpointsAreSafe) {
  kestu_udp u;
  // Opening a shared endpoint reports 0 in this build.
  EXPECT_EQ(kestu_udp_open_shared(&u, 5019), 0);
  kestu_udp closed;
  // An endpoint that was never opened reports port 0 and may be closed more than once; afterwards
  // its socket is the invalid value.
  EXPECT_EQ(kestu_udp_port(&closed), 0);
  kestu_udp_close(&closed);
  kestu_udp_close(&closed);
  EXPECT_EQ(closed.socket, PLAT_INVALID_SOCKET);
}

}  // namespace
