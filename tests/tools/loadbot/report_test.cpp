// The load bot's report lines, against lines written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "tools/loadbot/run_internal.h"

namespace {

loadbot::Report Sample() {
  loadbot::Report r{};
  r.up_ms = 50400;
  r.wall_ms = 1797266319000;
  r.final = true;
  r.scenario = "acceptance";
  r.phase = 2;
  r.thin = 150;
  r.sim = 5;
  r.thin_playing = 145;
  r.sim_playing = 5;
  r.not_playing = 5;
  r.stuck = 1;
  r.joins = 172;
  r.join_med = 16.384;
  r.join_p95 = 49.152;
  r.rtt_samples = 148;
  r.rtt_med = 2.816;
  r.rtt_p95 = 3.328;
  r.bytes_in = 22358067;
  r.bytes_out = 3723432;
  r.in_rate = 675221.4;
  r.out_rate = 103573.6;
  r.per_client_rate = 4356.3;
  r.hash_echoes = 5390;
  r.hash_checks = 186;
  r.mismatches = 0;
  r.resyncs = 1;
  r.transfers = 656;
  r.transfers_denied = 2;
  r.resumes = 3;
  r.nacks = 4;
  r.reconnects = 6;
  r.churned = 22;
  r.kicked = 7;
  r.rejected_full = 8;
  r.failed = 9;
  r.datagrams_lost = 10;
  r.sends_failed = 11;
  return r;
}

TEST(LoadbotReport, ConsoleLine) {
  EXPECT_EQ(loadbot::console_line(Sample()),
            "[   50s] clients=155 playing=150 (thin 145/150, sim 5/5) stuck=1 joins=172 join_ms med=16 p95=49 "
            "rtt_ms med=3 p95=3 in=675.2 kB/s out=103.6 kB/s (4356 B/s per client) hash_echoes=5390 "
            "sim_hash_checks=186 MISMATCHES=0 resyncs=1 transfers=656 denied=2 resumes=3 nacks=4 reconnects=6 "
            "churned=22 kicked=7 rejected_full=8 failed=9 datagrams_lost=10 sends_failed=11\n");
}

TEST(LoadbotReport, JsonLine) {
  EXPECT_EQ(loadbot::json_line(Sample()),
            "{\"kind\":\"loadbot\",\"t\":1797266319000,\"up_s\":50.4,\"final\":true,\"scenario\":\"acceptance\","
            "\"phase\":2,\"clients\":155,\"thin\":150,\"sim\":5,\"playing\":150,\"syncing\":5,\"stuck\":1,"
            "\"joins\":172,\"join_ms\":{\"n\":172,\"med\":16.4,\"p95\":49.2},\"rtt_ms\":{\"n\":148,\"med\":2.8,"
            "\"p95\":3.3},\"bytes_in\":22358067,\"bytes_out\":3723432,\"in_bytes_per_s\":675221,"
            "\"out_bytes_per_s\":103574,\"hash_echoes\":5390,\"sim_hash_checks\":186,\"hash_mismatches\":0,"
            "\"resyncs\":1,\"transfers\":656,\"transfers_denied\":2,\"resumes\":3,\"nacks\":4,\"reconnects\":6,"
            "\"churned\":22,\"kicked\":7,\"rejected_full\":8,\"failed\":9,\"datagrams_lost\":10,"
            "\"sends_failed\":11}\n");
}

}  // namespace

namespace {

// The causes that replace the verdict's suffix: kicks before failures, the
// kick texts without their own "kicked", and counts beyond the text table.
// Each condition fails the run on its own, in a run where clients joined;
// without a join the run fails when it wanted clients or was stopped.
TEST(LoadbotVerdict, EachConditionFailsTheRun) {
  using V = loadbot::Verdict;
  struct Case {
    const char* what;
    void (*set)(V&);
    bool failed;
  };
  const Case cases[] = {
      {"clients joined", [](V&) {}, false},
      {"a mismatch", [](V& v) { v.mismatches = 1; }, true},
      {"a kick", [](V& v) { v.kicked = 1; }, true},
      {"a failed client", [](V& v) { v.failed = 1; }, true},
      {"a stuck client", [](V& v) { v.stuck = 1; }, true},
      {"a server no client heard at the end", [](V& v) { v.server_silent_ms = 1000; }, true},
      {"refused for a full room, others joined", [](V& v) { v.rejected_full = 2; }, false},
      {"a report line lost", [](V& v) { v.report_lost = 1; }, true},
      {"nobody playing or on the way at the end", [](V& v) { v.none_playing = true; }, true},
      {"nobody joined", [](V& v) { v.joins = 0; }, true},
      {"stopped before anything was asked",
       [](V& v) {
         v.joins = 0;
         v.asked = false;
         v.stopped = true;
       },
       true},
      {"nothing asked, nothing done",
       [](V& v) {
         v.joins = 0;
         v.asked = false;
       },
       false},
  };
  for (const Case& c : cases) {
    V v{};
    v.joins = 3;
    v.asked = true;
    c.set(v);
    EXPECT_EQ(loadbot::verdict_failed(v), c.failed) << c.what;
  }
}

TEST(LoadbotVerdict, CausesNameWhatFailed) {
  loadbot::FailureTally texts[loadbot::kMaxFailureTexts] = {};
  int count = 0;
  loadbot::tally_failure(texts, &count, "no answer to HELLO for 20 s", false, 2);
  loadbot::tally_failure(texts, &count, "kicked: server shutdown", true);
  loadbot::tally_failure(texts, &count, "kicked", true, 3);
  loadbot::tally_failure(texts, &count, "this character logged in from somewhere else", true);
  loadbot::tally_failure(texts, &count, "no answer to HELLO for 20 s", false);
  EXPECT_EQ(count, 4);
  loadbot::Verdict v{};
  v.joins = 7;
  v.mismatches = 1;
  v.kicked = 5;
  v.failed = 3;
  v.stuck = 2;
  EXPECT_EQ(loadbot::verdict_causes(v, texts, count),
            " (1 hash mismatch; 1 kicked: server shutdown; 3 kicked; 1 kicked: this character logged in from somewhere "
            "else; 3 failed: no answer to HELLO for 20 s; 2 stuck for more than 20 s)");
  // Counts the table had no room for are still named.
  v.mismatches = 2;
  v.kicked = 8;
  v.failed = 5;
  v.stuck = 0;
  EXPECT_EQ(loadbot::verdict_causes(v, texts, 0), " (2 hash mismatches; 8 more kicked; 5 more failed)");
  loadbot::Verdict nobody{};
  nobody.asked = true;
  EXPECT_EQ(loadbot::verdict_causes(nobody, texts, 0), " (no client ever joined)");
  nobody.rejected_full = 4;
  EXPECT_EQ(loadbot::verdict_causes(nobody, texts, 0), " (every client was refused: room full)");
  // Nobody playing at the end is said when nothing else says why.
  loadbot::Verdict out{};
  out.joins = 3;
  out.none_playing = true;
  out.rejected_full = 2;
  EXPECT_EQ(loadbot::verdict_causes(out, texts, 0), " (no client playing at the end)");
  out.kicked = 3;
  EXPECT_EQ(loadbot::verdict_causes(out, texts, 0), " (3 more kicked)");
  // Of the stuck, those only the end's silence counted are named apart.
  loadbot::Verdict silent{};
  silent.joins = 3;
  silent.stuck = 3;
  silent.silent = 1;
  silent.silent_least_ms = silent.silent_most_ms = 3030;
  EXPECT_EQ(loadbot::verdict_causes(silent, texts, 0),
            " (2 stuck for more than 20 s; 1 not playing, nothing heard from the server for the last 3 s)");
  silent.stuck = 4;
  silent.silent = 2;
  silent.silent_most_ms = 5600;
  EXPECT_EQ(loadbot::verdict_causes(silent, texts, 0),
            " (2 stuck for more than 20 s; 2 not playing, nothing heard from the server for the last 3 to 6 s)");
  // A server no client heard explains the clients it left not playing; the
  // silence is said as measured, to the nearest second.
  silent.server_silent_ms = 6999;
  EXPECT_EQ(loadbot::verdict_causes(silent, texts, 0),
            " (2 stuck for more than 20 s; 2 not playing and no client heard the server for the last 7 s)");
  silent.stuck = 0;
  silent.silent = 0;
  for (const auto& [ms, says] :
       std::vector<std::pair<int64_t, std::string>>{{3030, "3 s"}, {3499, "3 s"}, {3500, "4 s"}, {1000, "1 s"}}) {
    silent.server_silent_ms = ms;
    EXPECT_EQ(loadbot::verdict_causes(silent, texts, 0), " (no client heard the server for the last " + says + ")");
  }
  // Logins the server refuses are counted with its reason.
  loadbot::Verdict refused{};
  refused.asked = true;
  refused.none_playing = true;
  refused.login_refused = 8;
  refused.login_refusal = "the character is still logged in elsewhere";
  EXPECT_EQ(loadbot::verdict_causes(refused, texts, 0),
            " (no client ever joined; 8 logins refused: the character is still logged in elsewhere)");
  refused.login_refused = 1;
  EXPECT_EQ(loadbot::verdict_causes(refused, texts, 0),
            " (no client ever joined; 1 login refused: the character is still logged in elsewhere)");
}

// The end-of-run rule on a clock the test drives: passes every 10 ms, the
// thread's clients present from `from` to `to`, the server heard at every
// pass from `speaks` until `quiet`; at `end`, how long the server counts as
// silent. A second at the end with no word to any client fails the run,
// less does not, and neither does a second in which there was no client or
// the clients had only just come. An emulated blackout excuses the silence
// it made, where its schedule puts it as the clients hear it, and no more.
TEST(LoadbotVerdict, ServerSilentAtTheEndOnADrivenClock) {
  struct Stretch {
    int64_t from, to;       // clients present; to 0: until the end
    int64_t speaks, quiet;  // the server heard; quiet 0: until the end
  };
  auto drive = [](const Stretch& st, int64_t end) {
    loadbot::ServerHearing h;
    for (int64_t now = 10; now <= end; now += 10) {
      const bool present = now >= st.from && (st.to == 0 || now < st.to);
      if (present && now >= st.speaks && (st.quiet == 0 || now < st.quiet)) loadbot::hearing_heard(&h, now);
      loadbot::hearing_clients(&h, present, now);
    }
    return h;
  };
  // Latency, jitter, loss, blackout period and length: windows [8000, 9500), [12000, 13500), ...
  const kestu_impairment every_4s{0, 0, 0, 4000, 1500, 1};
  const kestu_impairment once_a_100s{0, 0, 0, 100000, 4000, 1};  // [0, 4000), [100000, ...)
  // Heard 2 s late: what came in before 8000 is out by 10000, nothing after until 13000.
  const kestu_impairment late{2000, 0, 0, 4000, 3000, 1};
  const kestu_impairment jittery{100, 50, 0, 4000, 1500, 1};  // heard silent from 8050 to 9650
  const kestu_impairment endless{0, 0, 0, 1000, 1000, 1};
  struct Case {
    const char* what;
    Stretch clients;
    int64_t end;
    const kestu_impairment* emulated;
    int64_t silent;
  };
  const Case cases[] = {
      {"heard to the end", {100, 0, 150, 0}, 10000, nullptr, 0},
      {"quiet for the last 990 ms", {100, 0, 150, 9020}, 10000, nullptr, 0},
      {"quiet for the last second", {100, 0, 150, 9010}, 10000, nullptr, 1000},
      {"quiet for the last 4 s", {100, 0, 150, 6010}, 10000, nullptr, 4000},
      {"never heard, clients for 5 s", {5000, 0, 20000, 0}, 10000, nullptr, 5000},
      {"never heard, clients for half a second", {9500, 0, 20000, 0}, 10000, nullptr, 0},
      {"no client for the last 2 s", {100, 8000, 150, 0}, 10000, nullptr, 0},
      {"the end in a blackout", {100, 0, 150, 8000}, 9400, &every_4s, 0},
      {"a blackout, then a second more", {100, 0, 150, 8000}, 10510, &every_4s, 2520},
      {"blackouts, none in the last 2 s", {100, 0, 150, 10010}, 12000, &every_4s, 2000},
      {"a blackout long before the last 4 s", {100, 0, 150, 96010}, 100000, &once_a_100s, 4000},
      {"a blackout heard late by the latency", {100, 0, 150, 10000}, 12900, &late, 0},
      {"a blackout widened by the jitter", {100, 0, 150, 8050}, 10600, &jittery, 0},
      {"past the jitter's widening", {100, 0, 150, 8050}, 10700, &jittery, 2660},
      {"blackouts longer than their period", {100, 0, 150, 5000}, 10000, &endless, 0},
      {"blackouts, and a longer silence outside them", {100, 0, 150, 6010}, 10000, &every_4s, 4000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loadbot::server_silence_ms(drive(c.clients, c.end), c.end, c.emulated), c.silent) << c.what;
  }
  // Clients that came back half a second ago have not had the time yet.
  loadbot::ServerHearing back = drive({100, 9400, 150, 2000}, 9400);
  loadbot::hearing_clients(&back, true, 9500);
  EXPECT_EQ(loadbot::server_silence_ms(back, 10000, nullptr), 0);
  EXPECT_EQ(loadbot::server_silence_ms(back, 10500, nullptr), 1000);

  // The thin clients and the simulating thread as one run: one heard lately
  // is enough, and clients on either side count, since the earlier came.
  struct Merge {
    const char* what;
    Stretch a, b;
    int64_t silent;
  };
  const Merge merges[] = {
      {"one side heard lately", {100, 0, 150, 5010}, {100, 0, 150, 0}, 0},
      {"the other side heard lately", {100, 0, 150, 0}, {100, 0, 150, 5010}, 0},
      {"clients on one side only", {100, 0, 150, 5010}, {100, 2000, 150, 0}, 5000},
      {"no client on either side", {100, 2000, 150, 0}, {100, 1000, 150, 0}, 0},
      {"never heard, clients since the earlier side's", {1000, 0, 20000, 0}, {9500, 0, 20000, 0}, 9000},
  };
  for (const Merge& m : merges) {
    const loadbot::ServerHearing a = drive(m.a, 10000), b = drive(m.b, 10000);
    EXPECT_EQ(loadbot::server_silence_ms(loadbot::hearing_merge(a, b), 10000, nullptr), m.silent) << m.what;
    EXPECT_EQ(loadbot::server_silence_ms(loadbot::hearing_merge(b, a), 10000, nullptr), m.silent) << m.what;
  }
}

// At the end a client is stuck after 20 s out, or, playing or not, when its
// server has said nothing for more than 2 s of its life outside the emulated
// blackouts; a client made in the last 2 s has not had the time.
TEST(LoadbotVerdict, StuckAtTheEnd) {
  struct Case {
    const char* what;
    int64_t now, not_playing_since, started, heard;  // not_playing_since 0: playing
    const kestu_impairment* emulated;
    bool stuck, silent;
  };
  const int64_t t = 100000;  // a multiple of 20 s: a 6 s blackout every 20 s covers [t, t + 6000)
  const kestu_impairment six_of_20{0, 0, 0, 20000, 6000, 1};
  const kestu_impairment lossy{0, 0, 100, 0, 0, 1};  // 2 s still: 6 questions lost by a chance in 10000
  const Case cases[] = {
      {"out for 20 s and a bit, heard just now", t, t - 20001, t - 60000, t, nullptr, true, false},
      {"out for 20 s exactly", t, t - 20000, t - 60000, t, nullptr, false, false},
      {"out, heard 2 s and a bit ago", t, t - 1000, t - 60000, t - 2001, nullptr, true, true},
      {"out, heard 2 s ago exactly", t, t - 1000, t - 60000, t - 2000, nullptr, false, false},
      {"playing, heard 2 s and a bit ago", t, 0, t - 60000, t - 2001, nullptr, true, true},
      {"playing, heard 2 s and a bit ago under loss", t, 0, t - 60000, t - 2001, &lossy, true, true},
      {"playing, heard just now", t, 0, t - 60000, t, nullptr, false, false},
      {"made 2 s ago, nothing heard yet", t, t - 2000, t - 2000, 0, nullptr, false, false},
      {"made 3 s ago, nothing heard yet", t, t - 3000, t - 3000, 0, nullptr, true, true},
      {"out for 25 s and silent: the 20 s rule", t, t - 25000, t - 60000, t - 25000, nullptr, true, false},
      {"silent 5.7 s, all of it in a blackout", t + 5700, t + 3000, t - 60000, t - 10, &six_of_20, false, false},
      {"silent 4.6 s, all of it in a blackout", t + 4600, t + 3000, t - 60000, t - 10, &six_of_20, false, false},
      {"a blackout, then 2 s more", t + 7990, t + 3000, t - 60000, t - 10, &six_of_20, false, false},
      {"a blackout, then 2 s and a bit more", t + 8011, t + 3000, t - 60000, t - 10, &six_of_20, true, true},
      {"playing, silent 3 s outside any blackout", t + 15000, 0, t - 60000, t + 12000, &six_of_20, true, true},
  };
  for (const Case& c : cases) {
    bool silent = !c.silent;
    EXPECT_EQ(loadbot::stuck_at_end(c.now, c.not_playing_since, c.started, c.heard, c.emulated, &silent), c.stuck)
        << c.what;
    EXPECT_EQ(silent, c.silent) << c.what;
  }
}

// What the emulated loss and delay explain of a client's silence: questions
// every 300 ms until the loss would have lost every one or its answer by a
// chance in 10000, and a round trip at the most delay.
TEST(LoadbotVerdict, LossAndDelayExplainSomeSilence) {
  struct Case {
    const char* what;
    kestu_impairment emulated;
    int64_t allowance;
  };
  const Case cases[] = {
      {"no loss", {0, 0, 0, 0, 0, 1}, 2000},
      {"10% lost: 6 questions, less than 2 s", {0, 0, 100, 0, 0, 1}, 2000},
      {"20% lost: 10 questions", {0, 0, 200, 0, 0, 1}, 3000},
      {"30% lost: 14 questions", {0, 0, 300, 0, 0, 1}, 4200},
      {"30% lost and a delay of 100 +- 50 ms", {100, 50, 300, 0, 0, 1}, 4500},
      {"a delay of 1 s", {1000, 0, 0, 0, 0, 1}, 4000},
      {"everything lost", {0, 0, 1000, 0, 0, 1}, INT64_MAX},
      {"nearly everything lost", {0, 0, 999, 0, 0, 1}, INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(loadbot::unheard_allowance_ms(&c.emulated), c.allowance) << c.what;
  EXPECT_EQ(loadbot::unheard_allowance_ms(nullptr), 2000);
  const kestu_impairment lossy{0, 0, 300, 0, 0, 1};
  EXPECT_FALSE(loadbot::unheard_at_end(10000, 10000 - 4200, &lossy));
  EXPECT_TRUE(loadbot::unheard_at_end(10000, 10000 - 4201, &lossy));
  const kestu_impairment lost{0, 0, 1000, 0, 0, 1};
  EXPECT_FALSE(loadbot::unheard_at_end(100000, 0, &lost));
}

// The blackouts as every client hears them: a blackout at the start of each
// period begins once what came in before it has come out, the least delay
// later, and ends with the first datagram after it, the most delay late.
TEST(LoadbotVerdict, BlackoutsAreHeardShiftedByTheDelay) {
  struct Case {
    const char* what;
    kestu_impairment emulated;
    int64_t from, to, heard;
  };
  const Case cases[] = {
      {"no delay: the blackout itself", {0, 0, 0, 4000, 1500, 1}, 7000, 10000, 1500},
      {"no delay, from inside one", {0, 0, 0, 4000, 1500, 1}, 8500, 10000, 1000},
      {"a latency: later by it", {1000, 0, 0, 4000, 1500, 1}, 8000, 9000, 0},
      {"a latency: all of the blackout, later", {1000, 0, 0, 4000, 1500, 1}, 9000, 10500, 1500},
      {"a latency: nothing after the shifted end", {1000, 0, 0, 4000, 1500, 1}, 10500, 12000, 0},
      {"a jitter: widened by it either way", {1000, 200, 0, 4000, 1500, 1}, 8000, 12000, 1900},
      {"a jitter: begins at the least delay", {1000, 200, 0, 4000, 1500, 1}, 8000, 8800, 0},
      {"a jitter beyond the latency: at once", {100, 300, 0, 4000, 1500, 1}, 8000, 9000, 1000},
      {"several periods", {1000, 0, 0, 4000, 1500, 1}, 0, 16000, 6000},
      {"no blackouts", {1000, 0, 0, 0, 1500, 1}, 0, 16000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loadbot::blackouts_heard_ms(c.emulated, c.from, c.to), c.heard) << c.what;
  }
}

}  // namespace
