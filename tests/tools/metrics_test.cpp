// The metrics tool run as a command line over crafted metrics files: the
// report's exact text, the folding rules behind its figures, and the
// comparison of two runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/foundation/version.h"
#include "tools/metrics/metrics.h"
#include "tool_run.h"

namespace {

// Puts the program's name in front, as argv[0] would be, so the strings given read as the command
// line's arguments. RunTool hands back the exit status and what the tool wrote to its out and err
// streams.
ToolOutput Metrics(std::vector<std::string> args) {
  args.insert(args.begin(), "kestu_metrics");
  return RunTool(kestu_metrics_run, args);
}

// The lines of a report from the room table's header on: what a test of
// rooms compares.
std::string From(const std::string& report, const std::string& start) {
  // A start that is not found gives "<no start>" rather than an empty string, so a failed
  // comparison shows which section was absent.
  size_t at = report.find(start);
  return at == std::string::npos ? "<no " + start + ">" : report.substr(at);
}

// Takes the first line of that tail, its line feed included. When the tail holds no line feed,
// find gives npos, npos + 1 wraps to 0, and the result is empty. That is also what a missing start
// gives, because "<no ...>" has no line feed.
std::string Line(const std::string& report, const std::string& start) {
  std::string rest = From(report, start);
  return rest.substr(0, rest.find('\n') + 1);
}

constexpr const char* kRun =
    "{\"kind\":\"host\",\"t\":1700000000000,\"version\":\"kestu 0.1\",\"rooms\":2,\"clients\":10,\"dispatch_ms\":100,"
    "\"routed\":1000,\"rss_kb\":2048,\"transfers\":{\"issued\":3,\"pending\":2}}\n"
    "{\"kind\":\"host\",\"t\":1700000010000,\"version\":\"kestu 0.1\",\"rooms\":2,\"clients\":12,\"dispatch_ms\":600,"
    "\"routed\":3000,\"rss_kb\":4096,\"transfers\":{\"issued\":5,\"pending\":1}}\r\n"
    "\n"
    "{\"kind\":\"room\",\"name\":\"hall\",\"t\":1700000000000,\"tick\":100,\"clients\":10,\"joins\":500,"
    "\"bytes_out\":1000,\"step_ms\":{\"n\":60,\"mean\":0.5,\"max\":1.25},\"step_ms_hist\":[[80,60]],"
    "\"devices\":[{\"device\":\"pc\",\"clients\":10,\"joins\":3}]}\n"
    // The counters start again: joins 500 then 20 count 520.
    "{\"kind\":\"room\",\"name\":\"hall\",\"t\":1700000010000,\"tick\":700,\"clients\":10,\"joins\":20,"
    "\"bytes_out\":11000,\"step_ms\":{\"n\":60,\"mean\":0.5,\"max\":1},\"step_ms_hist\":[[81,60]],"
    "\"devices\":[{\"device\":\"pc\",\"clients\":10,\"joins\":5}]}\n"
    "{\"kind\":\"room\",\"name\":\"yard\",\"t\":1700000010000,\"tick\":5,\"clients\":15,"
    "\"devices\":[{\"device\":\"pc\",\"clients\":15},{\"clients\":99}]}\n"
    "not json\n"
    "{\"kind\":\"server\",\"t\":1}\n"
    "{\"kind\":\"loadbot\",\"t\":1700000010000,\"scenario\":\"s\",\"clients\":155,\"playing\":150,"
    "\"join_ms\":{\"n\":3,\"med\":10.0,\"p95\":40.5},\"rtt_ms\":{\"n\":1,\"med\":20.0,\"p95\":33.0},"
    "\"in_bytes_per_s\":12345,\"hash_mismatches\":0}\n";

// The room table's header, whole. Tests that check what comes right before the table match against
// it.
constexpr const char* kRoomHeader =
    "room              ticks clients awake   step ms med/p95/max late max   late  in kB/s out kB/s  B/s/cl in.late  "
    "nacks hash rep MISM desync resync joins join ms med/p95/max kicked dropped\n";

// The figures below trace to kRun. 1000 then 3000 routed over 10 s gives 300.0/s. 600 ms of
// dispatching in 10,000 ms gives 6.00%. An rss of 4096 kB prints as 4.0 MB. Hall's ticks go from
// 100 to 700, so 600. The all-rooms total of 120 ticks is the two step counts of 60.
TEST(MetricsReport, PrintsEveryPartOfARun) {
  TempDir dir;
  const std::string path = dir.Write("run.jsonl", kRun);
  ToolOutput r = Metrics({path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Transfers show the last line's 5 issued but the pending peak of 2 over both lines. The load
  // bot's 12345 B/s prints as 12.3 kB/s.
  EXPECT_EQ(r.out,
            "== " + path +
                "\n"
                "   1 unreadable line\n"
                "host kestu 0.1: 2023-11-14 22:13:20Z to 2023-11-14 22:13:30Z (10 s, 2 lines), 2 rooms, clients max "
                "12\n"
                "   dispatcher: 3000 packets routed (300.0/s), 0 unroutable, 0 directory queries, busy 6.00% of the "
                "time, max burst 0 packets per wakeup, 0 wakeups; kernel UDP drops: 0 receive (0.0/s), 0 send "
                "(0.0/s)\n"
                "   transfers issued/arrived/expired/denied 5/0/0/0 (pending max 2), rss max 4.0 MB, MISMATCHES 0\n" +
                kRoomHeader +
                "hall                600      10     0   1.15/  1.15/   1.2      0.0      0      0.0      1.1     110 "
                "      0      0        0    0      0      0   520     0/    0/     0      0       0\n"
                // One line: no span, so no rates.
                "yard                  0      15     0   0.00/  0.00/   0.0      0.0      0      0.0      0.0       0 "
                "      0      0        0    0      0      0     0     0/    0/     0      0       0\n"
                "all rooms: 120 ticks, step ms med/p95/p99/max 1.15/1.15/1.15/1.2, late max 0.0 ms, late ticks 0, "
                "inbox peak 0 packets, inputs 0 (0 late, 0 dropped), hash reports 0, MISMATCHES 0, desync reports 0, "
                "resyncs 0, joins 520 (med/p95/max 0/0/0 ms), keyframes 0, snapshots 0 (0.0 MB), kicked 0, dropped "
                "0, transfers out 0, send errors 0 (waits 0), inputs held 0, rate limited 0, publishes 0 (0 quiet)\n"
                "device                                       clients  joins  hash rep MISM desync resync kicked  "
                "late in.\n"
                // 10 in hall and 15 in yard at the same "t".
                "pc                                                25      5         0    0      0      0      0  "
                "       0\n"
                "load bot 's': 2023-11-14 22:13:30Z to 2023-11-14 22:13:30Z (1 line), clients max 155, playing "
                "max 150, stuck max 0, joins 0 (p95 up to 40 ms), rtt med 20 ms (p95 up to 33), in up to 12.3 kB/s, "
                "out up to 0.0 kB/s, sim hash checks 0, MISMATCHES 0, transfers 0, kicked 0, failed 0\n");
}

// Every count the report prints before its noun takes the singular for one.
TEST(MetricsReport, SaysOneOfEachInTheSingular) {
  TempDir dir;
  // Every count here is 1: routed, directory queries, burst, wakeups, rooms and the inbox peak.
  // Each of their nouns must therefore print in the singular.
  const std::string path =
      dir.Write("one.jsonl",
                "{\"kind\":\"host\",\"t\":1700000000000,\"version\":\"v\",\"rooms\":1,\"routed\":1,"
                "\"directory_queries\":1,\"dispatch_max_burst\":1,\"poll_wakeups\":1}\n"
                "{\"kind\":\"room\",\"name\":\"hall\",\"t\":1700000000000,\"inbox_peak\":1,\"step_ms\":{\"n\":1}}\n");
  ToolOutput r = Metrics({path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Line(r.out, "host "),
            "host v: 2023-11-14 22:13:20Z to 2023-11-14 22:13:20Z (0 s, 1 line), 1 room, clients max 0\n");
  EXPECT_EQ(Line(r.out, "   dispatcher: "),
            "   dispatcher: 1 packet routed (0.0/s), 0 unroutable, 1 directory query, busy 0.00% of the time, max "
            "burst 1 packet per wakeup, 1 wakeup; kernel UDP drops: 0 receive (0.0/s), 0 send (0.0/s)\n");
  const std::string all = Line(r.out, "all rooms: ");
  // rfind with a start of 0 only matches at position 0, so this checks that the line begins with
  // the text.
  EXPECT_EQ(all.rfind("all rooms: 1 tick, step ms ", 0), 0u) << all;
  EXPECT_NE(all.find(", inbox peak 1 packet, inputs "), std::string::npos) << all;
}

// A load bot line with the datagram counts later bots add reads as one
// without them.
TEST(MetricsReport, ReadsLoadbotLinesWithOrWithoutTheDatagramCounts) {
  TempDir dir;
  // The load bot line is kRun's last line, so the last occurrence of its closing member is the one
  // that is replaced.
  std::string newer = kRun;
  const std::string last = "\"hash_mismatches\":0}";
  ASSERT_NE(newer.rfind(last), std::string::npos);
  newer.replace(newer.rfind(last), last.size(), "\"hash_mismatches\":0,\"datagrams_lost\":3,\"sends_failed\":4}");
  // This runs before the next line writes over the same file name. If the two lines were swapped,
  // both runs would read the newer text.
  ToolOutput a = Metrics({dir.Write("run", kRun)});
  ToolOutput b = Metrics({dir.Write("run", newer)});
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.err, "");
  EXPECT_EQ(b.out, a.out);
  EXPECT_NE(b.out.find("load bot 's'"), std::string::npos);
}

// What a host refused or dropped under floods is counted as its other
// counters are, through restarts, and said only by hosts whose lines carry it:
// an older host's report is as it was, and compared it shows 0.
TEST(MetricsReport, SaysWhatAHostRefusedUnderFloodsWhenItsLinesCarryIt) {
  TempDir dir;
  // The handshakes dropped fall from 5000 to 40, which is read as a restart, so the total is 5000
  // + 40 = 5040. The other members only grow or stay, so each shows its last value: 9, 2, 3 and 4.
  const std::string flooded = dir.Write(
      "flooded",
      "{\"kind\":\"host\",\"t\":1000,\"handshakes_limited\":7,\"handshakes_dropped\":5000,\"handshakes_full\":2,"
      "\"relay_refused\":3,\"relay_taken_over\":1}\n"
      // The host started again: its drops count from 0.
      "{\"kind\":\"host\",\"t\":2000,\"handshakes_limited\":9,\"handshakes_dropped\":40,\"handshakes_full\":2,"
      "\"relay_refused\":3,\"relay_taken_over\":4}\n");
  const std::string older = dir.Write("older", "{\"kind\":\"host\",\"t\":1000,\"routed\":5}\n");
  // Two files, so the report ends with the comparison. The older host's column holds 0 for every
  // flood figure.
  ToolOutput r = Metrics({older, flooded});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Line(r.out, "   floods:"),
            "   floods: handshakes over their site's budget 9, dropped for time 5040, refused at a full table 2; "
            "relay connections refused 3, taken over 4\n");
  // find and rfind agree only when the text occurs at most once. Together with the check just
  // above, that means exactly one floods line, the flooded host's.
  EXPECT_EQ(r.out.find("floods:"), r.out.rfind("floods:")) << "the older host's report has no such line";
  EXPECT_EQ(From(r.out, "host handshakes"),
            "host handshakes over site budget                      0              9\n"
            "host handshakes dropped for time                      0           5040\n"
            "host handshakes at a full table                       0              2\n"
            "host relay connections refused                        0              3\n"
            "host relay connections taken over                     0              4\n");
}

TEST(MetricsReport, PeaksADeviceOverTheRoomsThatReportAtTheSameMoment) {
  struct Case {
    int second_t;
    const char* peak;
  };
  // Both rooms report 10 and 15 tv clients. At the same t the two are added, 10 + 15 = 25. When
  // the second reports at another moment, the peak is the larger single figure, 15.
  const Case cases[] = {{1000, "25"}, {2000, "15"}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path =
        dir.Write("m",
                  "{\"kind\":\"room\",\"name\":\"a\",\"t\":1000,\"devices\":[{\"device\":\"tv\",\"clients\":10}]}\n"
                  "{\"kind\":\"room\",\"name\":\"b\",\"t\":" +
                      std::to_string(c.second_t) + ",\"devices\":[{\"device\":\"tv\",\"clients\":15}]}\n");
    ToolOutput r = Metrics({path});
    // The device column is 45 wide: "tv" and 43 spaces. The clients figure is right-aligned in the
    // next 7, so "25" gets 5 spaces in front.
    EXPECT_EQ(Line(r.out, "tv "), "tv" + std::string(43, ' ') + std::string(7 - std::string(c.peak).size(), ' ') +
                                      c.peak + "      0         0    0      0      0      0         0\n")
        << c.second_t;
  }
}

TEST(MetricsReport, SumsOnlyWellFormedHistogramPairsOverTheStatedCount) {
  struct Case {
    const char* step;  // the "step_ms" and "step_ms_hist" members
    const char* figures;
  };
  // Each case gives the median and p95 the room line shows. The third case shows that an n above
  // the histogram's own total of 3 moves p95 into the last bucket. The fourth has no step_ms, so n
  // is 0 and both figures are 0.00.
  const Case cases[] = {
      {"\"step_ms\":{\"n\":3},\"step_ms_hist\":[[80,2],[120,1]]", "  1.02/ 32.77"},
      // Bucket 200, a count of 0 or below and anything but a pair of integers are passed over.
      {"\"step_ms\":{\"n\":3},\"step_ms_hist\":[[80,2],[200,5],[8,0],[16,-1],[24],[32,1,1],[40,1.5],5,[120,1]]",
       "  1.02/ 32.77"},
      // A stated count above the histogram's own total falls through to the last bucket.
      {"\"step_ms\":{\"n\":4},\"step_ms_hist\":[[80,2],[120,1]]", " 32.77/31457.28"},
      {"\"step_ms_hist\":[[80,1]]", "0.00/  0.00"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // A room line named "r", so that Line(out, "r  ") finds its row: the two spaces keep the
    // header's "room" from matching.
    const std::string path = dir.Write("m", std::string("{\"kind\":\"room\",\"name\":\"r\",") + c.step + "}\n");
    ToolOutput r = Metrics({path});
    EXPECT_NE(Line(r.out, "r  ").find(c.figures), std::string::npos) << c.step << "\n" << r.out;
  }
}

// A pair one past the last bucket is no pair: the report reads as without it,
// while the last bucket itself is taken.
TEST(MetricsReport, APairPastTheLastBucketChangesNothing) {
  // Two lines, so that the counters' running totals take part.
  auto report = [](const std::string& pairs) {
    TempDir dir;
    // The same pairs go into both the step and the join histogram, so a pair past the last bucket
    // would show in either column if it were taken.
    const std::string line = "{\"kind\":\"room\",\"name\":\"r\",\"step_ms\":{\"n\":1},\"step_ms_hist\":[" + pairs +
                             "],\"join_ms\":{\"n\":1},\"join_ms_hist\":[" + pairs + "]";
    // The second line's late_ticks grows from 0 to 10, so the two lines are folded as a span and
    // not as a lone line.
    const std::string path = dir.Write("m", line + ",\"late_ticks\":0}\n" + line + ",\"late_ticks\":10}\n");
    return Line(Metrics({path}).out, "r  ");
  };
  const std::string plain = report("[80,1]");
  // Bucket 200 changes nothing. Bucket 199 is the last one taken, so a pair there changes the row.
  EXPECT_EQ(report("[80,1],[200,7]"), plain);
  EXPECT_NE(report("[199,1]"), plain);
}

TEST(MetricsReport, CountsWhatItCannotReadAndPassesOverTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string report;
  };
  // The x's alone fill the buffer, so the line cannot fit. Its two pieces each count as an
  // unreadable line.
  const std::string too_long =
      "{\"kind\":\"host\",\"t\":1,\"x\":\"" + std::string(KESTU_METRICS_LINE_BUFFER, 'x') + "\"}\n";
  // "[1,\"" is 4 bytes, then the buffer size less 7 x's, then "\"]" and the line feed are 3 more.
  // The line, feed included, is exactly the buffer's size and is read whole as valid JSON of no
  // known kind. Only the "{" after it is unreadable.
  const std::string longest_line = "[1,\"" + std::string(KESTU_METRICS_LINE_BUFFER - 7, 'x') + "\"]\n";
  const std::string longest = longest_line + "{\n";
  // Blank lines are not counted as unreadable; "{" and "[1," are. Valid JSON that is not an object
  // with a known lowercase kind, or a room without a string name, is passed over without being
  // counted. A zero byte makes its line unreadable.
  const Case cases[] = {
      {"only unreadable", "{\n[1,\n\n\n", "   2 unreadable lines\n   no metrics lines found\n"},
      {"empty", "", "   no metrics lines found\n"},
      {"other kinds and nameless rooms",
       "{\"kind\":\"room\"}\n{\"kind\":\"room\",\"name\":5}\n{\"t\":1}\n[1]\n\"host\"\n{\"kind\":\"Host\"}\n",
       "   no metrics lines found\n"},
      {"a zero byte", std::string("{\"kind\":\"host\"}\0x\n", 18), "   1 unreadable line\n   no metrics lines found\n"},
      // A line longer than the buffer arrives in two pieces, neither of them JSON.
      {"a long line", too_long, "   2 unreadable lines\n   no metrics lines found\n"},
      // One that fills the buffer before its line feed arrives whole.
      {"the longest line", longest, "   1 unreadable line\n   no metrics lines found\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Write("m", c.text);
    ToolOutput r = Metrics({path});
    // Every case here ends with status 1, because no metrics line was found, even when nothing was
    // unreadable.
    EXPECT_EQ(r.status, 1) << c.name << ": a file without a metrics line is no report of a run";
    EXPECT_EQ(r.out, "== " + path + "\n" + c.report) << c.name;
  }
}

// A file is read in pieces: where they end changes no line, a long one
// included.
TEST(MetricsReport, LinesFoldTheSameWhereverTheFilesPiecesEnd) {
  // The last line is the 11th: the long line counts once, however it arrives.
  const std::string text = std::string(kRun) + "{\"kind\":\"host\",\"x\":\"" +
                           std::string(KESTU_METRICS_LINE_BUFFER + 10, 'x') +
                           "\"}\n{\"kind\":\"host\",\"t\":5,\"rooms\":99999999999999999999}";
  // Drives the library directly instead of through the command line, feeding the text in pieces of
  // the given size. One MetricsRun is shared by every call and reset first, so nothing carries
  // over from a previous piece size.
  auto report = [&text](size_t piece) {
    static MetricsRun run;
    kestu_metrics_reset(&run, "m");
    for (size_t at = 0; at < text.size(); at += piece) {
      // The last piece is whatever remains, which may be shorter than the piece size.
      kestu_metrics_fold_bytes(&run, text.data() + at, std::min(piece, text.size() - at));
    }
    kestu_metrics_fold_end(&run);
    char* printed = nullptr;
    size_t length = 0;
    // open_memstream collects the report in memory. printed and length are only complete after
    // fclose, and the buffer is the caller's to free.
    FILE* out = open_memstream(&printed, &length);
    kestu_metrics_report(&run, out);
    std::fclose(out);
    std::string result(printed, length);
    std::free(printed);
    return result;
  };
  const std::string whole = report(text.size());
  EXPECT_NE(whole.find("   3 unreadable lines\n"), std::string::npos) << whole;
  EXPECT_NE(whole.find("(line 11, \"rooms\")"), std::string::npos) << whole.substr(0, 300);
  // Piece sizes of 1 and 2 split every line. A size of the buffer less one ends pieces near the
  // buffer's edge.
  for (size_t piece : {size_t(1), size_t(2), size_t(1000), KESTU_METRICS_LINE_BUFFER - 1}) {
    EXPECT_EQ(report(piece), whole) << "pieces of " << piece;
  }
}

// A room line of the test server's shape: `devices` device texts d0, d1, ...
// with a client and a join each.
std::string RoomLine(const std::string& name, int t, int tick, int steps, int mismatches, int devices) {
  // All steps go into histogram bucket 80, so every room's median and p95 come from that one
  // bucket. clients is always 1.
  std::string line = "{\"kind\":\"room\",\"name\":\"" + name + "\",\"t\":" + std::to_string(t) +
                     ",\"tick\":" + std::to_string(tick) +
                     ",\"clients\":1,\"step_ms\":{\"n\":" + std::to_string(steps) + "},\"step_ms_hist\":[[80," +
                     std::to_string(steps) + "]],\"hash_mismatches\":" + std::to_string(mismatches) + ",\"devices\":[";
  for (int d = 0; d < devices; ++d)
    line += std::string(d ? "," : "") + "{\"device\":\"d" + std::to_string(d) + "\",\"clients\":1,\"joins\":1}";
  return line + "]}\n";
}

// A test server's file of its most rooms, each naming as many device texts
// as a room reports: every room is folded, listed, totalled and compared.
TEST(MetricsReport, FoldsEveryRoomOfAServerOfTheMostRooms) {
  // 128 rooms with 33 devices each give 128 × 33 = 4,224 room and device pairs.
  constexpr int kRooms = 128, kDevices = 33;
  std::string text;
  // Each room reports twice. At t 1000 the tick is 0 with 75 steps; at t 2000 the tick is 151 with
  // 76 steps. Only room100's second line has a mismatch.
  for (int t : {1000, 2000}) {
    for (int i = 1; i <= kRooms; ++i) {
      const std::string name = "room" + std::to_string(i);
      text +=
          t == 1000 ? RoomLine(name, t, 0, 75, 0, kDevices) : RoomLine(name, t, 151, 76, i == 100 ? 1 : 0, kDevices);
    }
  }
  TempDir dir;
  const std::string path = dir.Write("m", text);
  ToolOutput r = Metrics({path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Line(r.out, "room100 "),
            "room100             151       1     0   1.02/  1.02/   0.0      0.0      0      0.0      0.0       0 "
            "      0      0        0    1      0      0     0     0/    0/     0      0       0\n");
  EXPECT_EQ(Line(r.out, "room128 ").substr(0, 28), "room128             151     ");
  const std::string all = Line(r.out, "all rooms: ");
  // 128 rooms of 151 ticks each gives 128 × 151 = 19,328.
  EXPECT_EQ(all.rfind("all rooms: 19328 ticks, ", 0), 0u) << "128 rooms of 151 ticks\n" << all;
  EXPECT_NE(all.find(", MISMATCHES 1, "), std::string::npos) << all;
  // Every room's devices: 4,224 pairs, each device's clients peaking over all 128 rooms.
  EXPECT_EQ(Line(r.out, "d32 ").substr(44), "     128    128         0    0      0      0      0         0\n");

  // The same file as A and B, so room100's mismatch shows as 1 in both columns.
  ToolOutput both = Metrics({path, path});
  EXPECT_EQ(both.status, 0);
  EXPECT_NE(both.out.find("\nroom100 MISMATCHES                                    1              1\n"),
            std::string::npos);
  EXPECT_NE(both.out.find("\nroom128 MISMATCHES "), std::string::npos);
}

// Past its bounds the report says what it left out, before any figure, and
// the run fails; at them it is whole.
TEST(MetricsReport, SaysWhatItLeftOutPastItsBoundsAndFails) {
  // The static_assert makes sure the full file uses exactly the device bound, not one pair less.
  constexpr int kDevices = KESTU_METRICS_MAX_ROOM_DEVICES / KESTU_METRICS_MAX_ROOMS;
  static_assert(kDevices * KESTU_METRICS_MAX_ROOMS == KESTU_METRICS_MAX_ROOM_DEVICES);
  std::string full;
  // Exactly the room bound, each room with its even share of devices. This run must print no "left
  // out" line.
  for (int i = 0; i < KESTU_METRICS_MAX_ROOMS; ++i) full += RoomLine("r" + std::to_string(i), 1000, 1, 1, 0, kDevices);
  const std::string rooms = std::to_string(KESTU_METRICS_MAX_ROOMS);
  const std::string past = "r" + rooms, later = "r" + std::to_string(KESTU_METRICS_MAX_ROOMS + 1);
  // A new pair of a known room, and three lines of two rooms past the bound.
  const std::string over = full + RoomLine("r0", 2000, 2, 1, 0, kDevices + 1) + RoomLine(past, 1000, 1, 1, 1, 1) +
                           RoomLine(later, 1000, 1, 1, 1, 1) + RoomLine(past, 2000, 2, 1, 1, 1);
  TempDir dir;
  const std::string at_bounds = dir.Write("full", full), past_bounds = dir.Write("over", over);

  ToolOutput whole = Metrics({at_bounds});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(whole.out.find("left out"), std::string::npos);

  ToolOutput r = Metrics({past_bounds});
  EXPECT_EQ(r.status, 1);
  const std::string rooms_left =
      "left out: 3 lines of rooms past the first " + rooms + " (the first such room: " + past + ")\n";
  const std::string devices_left = "left out: 1 device entry past the first " +
                                   std::to_string(KESTU_METRICS_MAX_ROOM_DEVICES) + " room and device pairs\n";
  // The left-out lines come straight after the file's own header and before the room table, ahead
  // of every figure.
  EXPECT_EQ(r.out.rfind("== " + past_bounds + "\n   " + rooms_left + "   " + devices_left + kRoomHeader, 0), 0u)
      << r.out.substr(0, 400);
  const std::string before = "kestu_metrics: " + past_bounds + ": ";
  EXPECT_EQ(r.err, before + rooms_left + before + devices_left);
  // The last room within the bound is listed. Neither the first room past it nor the extra
  // device's row appears.
  EXPECT_NE(r.out.find("\nr" + std::to_string(KESTU_METRICS_MAX_ROOMS - 1) + " "), std::string::npos);
  EXPECT_EQ(r.out.find("\n" + past + " "), std::string::npos);
  EXPECT_EQ(r.out.find("\nd" + std::to_string(kDevices) + " "), std::string::npos);
  // Every room past the bound reports a mismatch. The 0 shows that their figures are not in the
  // totals.
  EXPECT_NE(r.out.find(", MISMATCHES 0, "), std::string::npos) << "the totals are of the rooms folded";
}

TEST(MetricsReport, PrintsTimesAtTheEdgesOfTheCalendar) {
  TempDir dir;
  ToolOutput r = Metrics({dir.Write(
      "m", "{\"kind\":\"loadbot\",\"t\":-9223372036854775807}\n{\"kind\":\"loadbot\",\"t\":9223372036854775807}\n")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("load bot '': -292275055-05-16 16:47:05Z to 292278994-08-17 07:12:55Z (2 lines)"),
            std::string::npos)
      << r.out;
}

TEST(MetricsCompare, SetsTheKeyFiguresOfTwoRunsSideBySide) {
  TempDir dir;
  const std::string a = dir.Write("a", kRun);
  // B: one host line (so no busy share), hall again, no yard, a room of its own, a load bot.
  const std::string b = dir.Write(
      "b",
      "{\"kind\":\"host\",\"t\":5,\"clients\":40,\"dispatch_ms\":100,\"rss_kb\":1024,\"hash_mismatches\":2}\n"
      "{\"kind\":\"room\",\"name\":\"hall\",\"t\":0,\"clients\":3,\"late_ticks\":7,\"hash_mismatches\":1,"
      "\"join_ms\":{\"n\":1,\"max\":9},\"join_ms_hist\":[[105,1]],\"step_ms\":{\"max\":2.5}}\n"
      "{\"kind\":\"room\",\"name\":\"cellar\"}\n"
      "{\"kind\":\"loadbot\",\"clients\":7,\"join_ms\":{\"p95\":1000},\"rtt_ms\":{\"p95\":12.5},\"hash_mismatches\":3}\n");
  // Each file gets its own report, with a blank line between them, and then the comparison
  // follows.
  ToolOutput r = Metrics({a, b});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("== " + a + "\n"), 0u);
  EXPECT_NE(r.out.find("\n\n== " + b + "\n"), std::string::npos);
  // B has one host line, so no span and a busy share of 0.00. Rooms in A are listed, and yard,
  // which B lacks, shows as missing. cellar, which only B has, gets no row.
  EXPECT_EQ(From(r.out, "\n== compared"),
            "\n== compared: A = " + a + ", B = " + b +
                "\n"
                "                                                      A              B\n"
                "host clients max                                     12             40\n"
                "host dispatcher busy %                             6.00           0.00\n"
                "host rss max MB                                     4.0            1.0\n"
                "host MISMATCHES                                       0              2\n"
                "hall step ms p95                                   1.15           0.00\n"
                "hall step ms max                                    1.2            2.5\n"
                "hall late ticks                                       0              7\n"
                "hall clients max                                     10              3\n"
                "hall out B/s per client                             110              0\n"
                "hall join ms p95                                      0              9\n"
                "hall MISMATCHES                                       0              1\n"
                "yard                                            present        missing\n"
                "load bot clients max                                155              7\n"
                "load bot join ms p95 max                             40           1000\n"
                "load bot rtt ms p95 max                              33             12\n"
                "load bot MISMATCHES                                   0              3\n");
}

// Either file without a metrics line, an empty one too, or with a count past
// the integer range under a key the report reads, fails the run after the
// whole report, which says so, and so does the error stream, naming the
// line and the key.
TEST(MetricsCommandLine, AFileWithoutMetricsLinesOrWithACountOutOfRangeEndsWith1) {
  TempDir dir;
  const std::string good = dir.Write("good", kRun);
  const std::string other = dir.Write("other", "{\"kind\":\"other\"}\n");
  const std::string empty = dir.Write("empty", "");
  const std::string none = ": no metrics lines found\n";
  const std::string host = "{\"kind\":\"host\",\"t\":1,";
  const std::string room = "{\"kind\":\"room\",\"name\":\"hall\",\"t\":1,";
  // huge is far past any 64-bit integer. past is one above the largest signed 64-bit value.
  const std::string huge = "1000000000000000000000000000000", past = "9223372036854775808";
  auto file = [&dir](const std::string& name, const std::string& text) { return dir.Write(name, text); };
  const std::string clients = file("clients", host + "\"clients\":" + huge + "}\n");
  const std::string joins = file("joins", std::string(kRun) + room + "\"joins\":-100000000000000000000}\n");
  // A count is never below 0: a negative one is refused as one past the range.
  const std::string negative = file("negative", std::string(kRun) + room + "\"joins\":-5}\n");
  const std::string issued = file("issued", host + "\"transfers\":{\"issued\":" + past + "}}\n");
  const std::string device = file("device", room + "\"devices\":[{\"device\":\"pc\",\"clients\":" + past + "}]}\n");
  const std::string pair = file("pair", room + "\"step_ms_hist\":[[\"x\"," + huge + "]]}\n");
  const std::string two = file("two", host + "\"rooms\":" + past + "}\n\n" + host + "\"rss_kb\":-" + past + "}\n");
  // At the range's ends, and not whole numbers: read as the file's other values are.
  const std::string edges = file("edges", host +
                                              "\"clients\":9223372036854775807,\"rooms\":0,"
                                              "\"rss_kb\":1e30,\"routed\":1.5}\n");
  // The key is named by its path: a member of an object or array element appears as outer.inner,
  // for example transfers.issued.
  auto range = [](const std::string& path, int line, const char* key) {
    return "kestu_metrics: " + path + ":" + std::to_string(line) + ": \"" + key + "\": out of range";
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string said = "";  // a line the report holds
  };
  const Case cases[] = {
      {{good}, 0, ""},
      {{good, good}, 0, ""},
      {{other}, 1, "kestu_metrics: " + other + none},
      {{empty}, 1, "kestu_metrics: " + empty + none},
      {{good, empty}, 1, "kestu_metrics: " + empty + none},
      {{empty, good}, 1, "kestu_metrics: " + empty + none},
      {{other, empty}, 1, "kestu_metrics: " + other + none + "kestu_metrics: " + empty + none},
      {{clients},
       1,
       range(clients, 1, "clients") + "\n",
       "   1 line with a number out of range, read as 0 (line 1, \"clients\")\n"},
      {{joins}, 1, range(joins, 10, "joins") + "\n"},
      {{negative}, 1, range(negative, 10, "joins") + "\n"},
      {{issued}, 1, range(issued, 1, "transfers.issued") + "\n"},
      {{device}, 1, range(device, 1, "devices.clients") + "\n"},
      {{pair}, 1, range(pair, 1, "step_ms_hist") + "\n"},
      {{two},
       1,
       range(two, 1, "rooms") + " (and 1 more line)\n",
       "   2 lines with a number out of range, read as 0 (the first: line 1, \"rooms\")\n"},
      {{good, clients}, 1, range(clients, 1, "clients") + "\n"},
      {{edges}, 0, "", "clients max 9223372036854775807\n"},
  };
  for (const Case& c : cases) {
    ToolOutput r = Metrics(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.err, c.err);
    // The report of the first file always comes first, even on a failing run.
    EXPECT_EQ(r.out.find("== " + c.args[0] + "\n"), 0u);
    if (!c.said.empty()) {
      EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
    // With two files the comparison is printed even when the run fails.
    if (c.args.size() == 2) {
      EXPECT_NE(r.out.find("== compared: "), std::string::npos);
    }
  }
}

TEST(MetricsCommandLine, HelpAndVersionEndWith0BeforeAnyFileIsRead) {
  // --help or -h wins wherever it stands, even after a file that does not exist or an unknown
  // option. Status 0, and nothing goes to err.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                                    {"-h"},
                                                                                    {"/nonexistent", "-h"},
                                                                                    {"a", "b", "--help"},
                                                                                    {"a", "--bogus", "b", "c", "-h"}}) {
    ToolOutput r = Metrics(args);
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: kestu_metrics FILE [FILE2]", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n  --help, -h "), std::string::npos);
    EXPECT_NE(r.out.find("\n  --version "), std::string::npos);
  }
  // --version likewise comes before the file, which does not exist, is read.
  ToolOutput v = Metrics({"/nonexistent", "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string(kestu_version_full()) + "\n");
}

TEST(MetricsCommandLine, RefusesOtherArgumentCountsAndUnreadableFiles) {
  TempDir dir;
  const std::string usage = "usage: kestu_metrics FILE [FILE2]\n";
  const std::string good = dir.Write("good", kRun);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 2 is a usage error and prints the usage line. Status 1 is a file that cannot be read,
  // with the system's reason. None of these print anything on out.
  std::vector<Case> cases = {
      {{}, 2, usage},
      {{good, good, good}, 2, "kestu_metrics: " + good + ": a third file: at most two are compared\n" + usage},
      {{good, "--bogus"}, 2, "kestu_metrics: --bogus: unknown option\n" + usage},
      {{dir / "none"}, 1, "kestu_metrics: cannot read " + dir / "none" + ": No such file or directory\n"},
      // Nothing is printed when the second file fails: both are read first.
      {{good, dir / "none"}, 1, "kestu_metrics: cannot read " + dir / "none" + ": No such file or directory\n"},
      {{dir.path()}, 1, "kestu_metrics: cannot read " + dir.path() + ": Is a directory\n"},
      {{good + "/m"}, 1, "kestu_metrics: cannot read " + good + "/m: Not a directory\n"},
  };
  // Permission is the system's to judge: root reads what its mode forbids.
  const std::string closed = dir.Write("closed", kRun);
  // A file of mode 0. Root reads it anyway, so that case is only checked when the test runs as
  // another user.
  chmod(closed.c_str(), 0);
  if (geteuid() != 0) cases.push_back({{closed}, 1, "kestu_metrics: cannot read " + closed + ": Permission denied\n"});
  for (const Case& c : cases) {
    ToolOutput r = Metrics(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
