// The replay tool over tick logs recorded by the fixture writer, whole, cut
// and patched: its exact lines, the checks it makes and the statuses it ends with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/formats/save_format.h"
#include "game/foundation/record.h"
#include "game/foundation/tick_log.h"
#include "game/foundation/version.h"
#include "game/room/room.h"
#include "game/scene/sizes.h"
#include "platform/files.h"
#include "tools/replay/replay.h"
#include "ticklog_fixture.h"
#include "tool_run.h"

namespace {

// Puts the program's name in front as argv[0], as Metrics does above, and runs kestu_replay_run
// through RunTool.
ToolOutput Replay(std::vector<std::string> args) {
  args.insert(args.begin(), "kestu_replay");
  return RunTool(kestu_replay_run, args);
}

// Copies the fixture writer's bytes into a string, the form TempDir::Write and the patching
// helpers take.
std::string Bytes(const std::vector<uint8_t>& log) { return std::string(log.begin(), log.end()); }

// 600 ticks of a scene with bots, a checkpoint every 30 ticks.
const std::string& SceneLog() {
  // Built once and shared by every test that calls it. A writer failure is reported in the first
  // test to call it. 600 ticks with a checkpoint every 30 give 600 / 30 + 1 = 21 checkpoints,
  // ticks 0 to 600, as the end lines below expect.
  static const std::string log = [] {
    TicklogSpec spec;
    spec.scene = "tumbler";
    spec.count = 40;
    spec.players = 4;
    spec.player_limit = 8;
    std::string error;
    std::vector<uint8_t> bytes = WriteTicklog(spec, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return Bytes(bytes);
  }();
  return log;
}

// offset is where the chunk begins in the log, before its head. The tests take its payload to
// begin 5 bytes past offset.
struct Chunk {
  size_t offset;
  uint8_t type;
  uint32_t length;
};

// Walks the chunks after the header and stops at the first one kestu_log_read_chunk cannot read,
// so a cut log lists only the chunks that are whole.
std::vector<Chunk> Chunks(const std::string& log) {
  std::vector<Chunk> chunks;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(log.data());
  for (size_t at = KESTU_LOG_HEADER_BYTES; at < log.size();) {
    Chunk c{at, 0, 0};
    const uint8_t* payload;
    size_t n = kestu_log_read_chunk(bytes + at, log.size() - at, &c.type, &payload, &c.length);
    if (n == 0) break;
    chunks.push_back(c);
    at += n;
  }
  return chunks;
}

// The first chunk of the type at or after the offset.
Chunk ChunkOf(const std::string& log, uint8_t type, size_t from = 0) {
  for (const Chunk& c : Chunks(log)) {
    if (c.type == type && c.offset >= from) return c;
  }
  ADD_FAILURE() << "no chunk of type " << int(type);
  return Chunk{0, 0, 0};
}

// Writes v little-endian: byte i gets bits 8i to 8i + 7. For example, 0x1234 becomes 34 12
// followed by six zero bytes.
void PutU64(std::string* log, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) (*log)[at + size_t(i)] = char(v >> (8 * i));
}

// The end line without its step time, which varies run to run.
std::string EndLine(const std::string& out) {
  // If " step_ms_total=" is absent, find gives npos and the substring runs to the end of the
  // output.
  size_t at = out.find("records=");
  if (at == std::string::npos) return "<no end line>";
  return out.substr(at, out.find(" step_ms_total=", at) - at);
}

// Hash lines are the only lines that begin with a digit, their tick. The banner's lines and the
// end line begin otherwise.
std::vector<std::string> HashLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') lines.push_back(line);
    // A last line without a line feed is still taken, and the loop then ends.
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

const std::string usage =
    "usage: kestu_replay <log> [--verify] [--hash-every N] [--dump-at T file] [--perturb T] [--snapshot-at T] "
    "[--workers W]\n";

TEST(ReplayCommandLine, TakesOneLogAndItsOptionsInAnyOrder) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // A command line whose words are all options has no log, so the replay names what is missing
  // rather than trying to read one.
  const std::string missing = "kestu_replay: <log>: missing: the tick log to replay\n" + usage;
  // A value that begins with "--" is taken as the next option, so the option before it is missing
  // its value. --dump-at needs two values: a tick and a file.
  const Case cases[] = {
      {{}, 2, usage},
      {{"--verify", "--quiet"}, 2, missing},
      {{"--workers", "2"}, 2, missing},
      {{"a.log", "b.log"}, 2, "kestu_replay: b.log: a second log: the replay reads a.log\n" + usage},
      {{"a.log", "--bogus"}, 2, "kestu_replay: --bogus: unknown option\n" + usage},
      // An option missing its value, at the end or before another option.
      {{"--workers"}, 2, "kestu_replay: --workers: needs a value\n" + usage},
      {{"a.log", "--hash-every"}, 2, "kestu_replay: --hash-every: needs a value\n" + usage},
      {{"--perturb", "--verify", "a.log"}, 2, "kestu_replay: --perturb: needs a value\n" + usage},
      {{"a.log", "--dump-at", "5"}, 2, "kestu_replay: --dump-at: needs a value\n" + usage},
      {{"--dump-at", "5", "--quiet", "a.log"}, 2, "kestu_replay: --dump-at: needs a value\n" + usage},
      {{"a.log", "--snapshot-at"}, 2, "kestu_replay: --snapshot-at: needs a value\n" + usage},
      {{"--hash-every", "60", dir / "none.log"},
       1,
       "kestu_replay: cannot read " + dir / "none.log" + ": No such file or directory\n"},
      {{dir.path()}, 1, "kestu_replay: cannot read " + dir.path() + ": Is a directory\n"},
  };
  for (const Case& c : cases) {
    ToolOutput r = Replay(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Every number option, at its ends and one past each, and text that is no
// number: a usage error naming the range, before the log is opened.
TEST(ReplayCommandLine, ReadsEveryNumberOneWay) {
  TempDir dir;
  const std::string path = dir.Write("a.log", SceneLog());
  // Ticks are 64-bit unsigned, N is a non-negative int, and workers run from 1 to 64. Trailing
  // text, a minus sign and an empty value are all refused with the same message.
  const std::string tick = ": not a number from 0 to 18446744073709551615\n";
  const std::string count = ": not a number from 0 to 2147483647\n";
  const std::string workers = ": not a number from 1 to 64\n";
  struct Case {
    std::vector<std::string> option;
    std::string says;  // empty: taken
  };
  const Case cases[] = {
      {{"--hash-every", "0"}, ""},
      {{"--hash-every", "2147483647"}, ""},
      {{"--hash-every", "-1"}, count},
      {{"--hash-every", "2147483648"}, count},
      {{"--hash-every", "60x"}, count},
      {{"--workers", "1"}, ""},
      {{"--workers", "64"}, ""},
      {{"--workers", "0"}, workers},
      {{"--workers", "65"}, workers},
      {{"--workers", "abc"}, workers},
      {{"--perturb", "0"}, ""},
      {{"--perturb", "18446744073709551615"}, ""},
      {{"--perturb", "18446744073709551616"}, tick},
      {{"--perturb", "-1"}, tick},
      {{"--perturb", ""}, tick},
      {{"--snapshot-at", "abc"}, tick},
      {{"--snapshot-at", "3x"}, tick},
      {{"--dump-at", "x", dir / "d.txt"}, tick},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.option;
    // The log and --quiet come first, so every case's option is read after the log.
    args.insert(args.begin(), {path, "--quiet"});
    ToolOutput r = Replay(args);
    const std::string label = c.option[0] + " " + c.option[1];
    if (c.says.empty()) {
      // Taken; a tick past the log's end fails later, for another reason.
      EXPECT_NE(r.status, 2) << label << ": " << r.err;
      EXPECT_EQ(r.err.find("kestu_replay: " + label), std::string::npos) << label << ": " << r.err;
    } else {
      EXPECT_EQ(r.status, 2) << label << ": " << r.err;
      EXPECT_EQ(r.err, "kestu_replay: " + label + c.says + usage);
    }
  }
}

TEST(ReplayCommandLine, HelpAndVersionEndWith0BeforeTheLogIsOpened) {
  const std::string version = std::string(kestu_version_full()) + "\n";
  // Help wins even after a log that does not exist, a worker count of 0, an unknown option or a
  // bad number.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"/nonexistent.log", "--workers", "0", "--help"},
                                             {"--hash-every", "x", "--bogus", "-h"}}) {
    ToolOutput r = Replay(args);
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: kestu_replay LOG [options]", 0), 0u) << r.out;
    for (const char* line :
         {"\n  --verify ", "\n  --quiet ", "\n  --hash-every N ", "\n  --dump-at T FILE ", "\n  --perturb T ",
          "\n  --snapshot-at T ", "\n  --workers W ", "\n  --help, -h ", "\n  --version "}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
  }
  ToolOutput v = Replay({"/nonexistent.log", "--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, version);
  EXPECT_EQ(v.err, "");
}

// A round trip, a perturbation or a dump asked for at a tick the log does not
// reach never happened: the replay says which ticks the log holds and fails
// after its end line, with --verify too. A dump comes after a record's step,
// so it reaches one tick further.
TEST(Replay, WhatIsAskedAtATickTheLogDoesNotHoldFails) {
  TempDir dir;
  const std::string path = dir.Write("a.log", SceneLog());
  const std::string dump = dir / "d.txt";
  const std::string at = "kestu_replay: " + path + ": ";
  // The scene log has 600 input records, for ticks 0 to 599.
  const std::string holds = ": the log holds ticks 0 to 599";
  const struct {
    std::vector<std::string> ask;
    int status;
    std::string err;  // empty: it happened
  } cases[] = {
      {{"--snapshot-at", "599"}, 0, ""},
      {{"--snapshot-at", "600"}, 1, at + "snapshot at tick 600" + holds + "\n"},
      {{"--snapshot-at", "18446744073709551615"}, 1, at + "snapshot at tick 18446744073709551615" + holds + "\n"},
      // The nudge shows at the last checkpoint, which --verify fails.
      {{"--perturb", "599"}, 1, ""},
      {{"--perturb", "600"}, 1, at + "perturbation at tick 600" + holds + "\n"},
      {{"--dump-at", "600", dump}, 0, ""},
      {{"--dump-at", "0", dump}, 1, at + "dump at tick 0" + holds + ", after which the room is at ticks 1 to 600\n"},
      {{"--dump-at", "601", dump},
       1,
       at + "dump at tick 601" + holds + ", after which the room is at ticks 1 to 600\n"},
      {{"--perturb", "700", "--snapshot-at", "700"},
       1,
       at + "snapshot at tick 700" + holds + "\n" + at + "perturbation at tick 700" + holds + "\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.ask;
    args.insert(args.begin(), {path, "--verify"});
    ToolOutput r = Replay(args);
    const std::string label = c.ask[0] + " " + c.ask[1];
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.err, c.err) << label;
    // Even failing runs play all 600 records and print the end line.
    EXPECT_NE(EndLine(r.out).find("records=600 checkpoints=21 mismatches="), std::string::npos) << r.out;
  }
  // --quiet suppresses the end line as well, yet the status still reports the failure.
  ToolOutput quiet = Replay({path, "--perturb", "600", "--quiet"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");

  // Only the header, so there are no records and no tick to ask for.
  const std::string header_only = dir.Write("h.log", SceneLog().substr(0, KESTU_LOG_HEADER_BYTES));
  for (const char* option : {"--snapshot-at", "--perturb"}) {
    ToolOutput none = Replay({header_only, option, "0"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "kestu_replay: " + header_only + ": " + (option[2] == 's' ? "snapshot" : "perturbation") +
                            " at tick 0: the log holds no input records\n");
  }
}

TEST(Replay, VerifiesEveryCheckpointAndPrintsTheBannerHashLinesAndEndLine) {
  TempDir dir;
  const std::string path = dir.Write("a.log", SceneLog());
  // --hash-every 60 over 600 ticks gives 10 hash lines, ticks 60 to 600.
  ToolOutput r = Replay({path, "--verify", "--hash-every", "60"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string banner = std::string(kestu_version_full()) + "\nreplay " + path +
                             ": scene=tumbler n=40 seed=1 max_bodies=0 start_tick=0\n";
  EXPECT_EQ(r.out.substr(0, banner.size()), banner);
  const std::vector<std::string> hashes = HashLines(r.out);
  ASSERT_EQ(hashes.size(), 10u);
  for (size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(hashes[i].substr(0, hashes[i].find(' ')), std::to_string(60 * (i + 1)));
    // Each hash line is the tick followed by 34 characters. The dump test below reads a
    // 16-character hash at 4 and another at 21 after the three-digit tick 120, so the 34 are two
    // 16-character fields, each with a space in front.
    EXPECT_EQ(hashes[i].size(), std::to_string(60 * (i + 1)).size() + 34);
  }
  EXPECT_EQ(EndLine(r.out).substr(0, 60), "records=600 checkpoints=21 mismatches=0 final_tick=600 final");
}

TEST(Replay, GivesTheSameHashesForEveryWorkerCount) {
  TempDir dir;
  const std::string path = dir.Write("a.log", SceneLog());
  ToolOutput one = Replay({path, "--quiet", "--hash-every", "1", "--workers", "1"});
  // The options come in another order here, which must not change the output.
  ToolOutput four = Replay({"--workers", "4", "--quiet", path, "--hash-every", "1"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(HashLines(one.out).size(), 600u);
  EXPECT_EQ(one.out, four.out);
}

TEST(Replay, GoesOnFromARestoredSnapshotWithTheSameHashes) {
  TempDir dir;
  const std::string path = dir.Write("a.log", SceneLog());
  ToolOutput plain = Replay({path, "--hash-every", "10"});
  // The snapshot is taken and restored at tick 300 and replay goes on from the restored room, on
  // two workers.
  ToolOutput restored = Replay({path, "--hash-every", "10", "--snapshot-at", "300", "--workers", "2"});
  EXPECT_EQ(restored.status, 0);
  const size_t at = restored.out.find("snapshot at tick 300: ");
  ASSERT_NE(at, std::string::npos) << restored.out;
  EXPECT_NE(restored.out.find(" bytes, restored hash equal\n", at), std::string::npos);
  // Identical hash lines at every 10 ticks, before and after the restore, show that the restored
  // room steps the same as the original.
  EXPECT_EQ(HashLines(restored.out), HashLines(plain.out));
  EXPECT_EQ(EndLine(restored.out), EndLine(plain.out));
}

TEST(Replay, CountsMismatchesAndStopsAtTheFirstWhenVerifying) {
  TempDir dir;
  // The perturbation shows at the first checkpoint after it; so does a patched checkpoint.
  std::string patched = SceneLog();
  // The inner call finds the first hash chunk, tick 0. Its offset + 1 makes the outer call find
  // the second, tick 30.
  const Chunk checkpoint = ChunkOf(patched, KESTU_LOG_HASH, ChunkOf(patched, KESTU_LOG_HASH, 1).offset + 1);
  // Past the 5-byte chunk head and the checkpoint's 8-byte tick lies its hash, which is set to
  // 0x1234.
  PutU64(&patched, checkpoint.offset + 5 + 8, 0x1234);
  struct Case {
    std::string log;
    std::vector<std::string> options;
    int status;
    std::string expected;  // a line the output must hold
    std::string mismatches;
  };
  // --verify stops at the first mismatch: checkpoint 120 after perturbing 100, so 5 checkpoints
  // (0, 30, 60, 90, 120). Without --verify the replay goes on and checkpoints 120 to 600 all
  // differ: (600 − 120) / 30 + 1 = 17. The patched log fails only at tick 30, the second
  // checkpoint.
  const Case cases[] = {
      {SceneLog(), {"--perturb", "100", "--verify"}, 1, "DESYNC at tick 120: hash ", "checkpoints=5 mismatches=1 "},
      {SceneLog(), {"--perturb", "100"}, 0, "perturbed entity ", "checkpoints=21 mismatches=17 "},
      {patched, {"--verify"}, 1, "DESYNC at tick 30: hash ", "checkpoints=2 mismatches=1 "},
      {patched, {}, 0, "records=600", "checkpoints=21 mismatches=1 "},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("a.log", c.log);
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), path);
    ToolOutput r = Replay(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    EXPECT_NE(EndLine(r.out).find(c.mismatches), std::string::npos) << r.out;
  }
  // The desync line names the log's own hash.
  ToolOutput r = Replay({dir.Write("p.log", patched), "--verify"});
  EXPECT_NE(r.out.find(", log says 0000000000001234\n"), std::string::npos) << r.out;
}

TEST(Replay, RefusesBrokenLogsWithTheirMessage) {
  const std::string& good = SceneLog();
  const Chunk first_record = ChunkOf(good, KESTU_LOG_RECORD);
  const Chunk first_hash = ChunkOf(good, KESTU_LOG_HASH);
  // The last chunk. Cutting the log by one byte makes it the chunk that no longer reads.
  const Chunk last = Chunks(good).back();
  auto with = [&](auto change) {
    std::string log = good;
    change(&log);
    return log;
  };
  struct Case {
    std::string name;
    std::string log;
    std::string err;
  };
  const std::string header = good.substr(0, KESTU_LOG_HEADER_BYTES);
  const Case cases[] = {
      {"not a log", "kestu tick log, honest\n" + std::string(64, ' '), "not a kestu tick log\n"},
      {"version 20", with([](std::string* l) { (*l)[8] = 20; }), "sim version 20, this build is 21\n"},
      {"cut by one byte", good.substr(0, good.size() - 1),
       "malformed chunk at offset " + std::to_string(last.offset) + "\n"},
      {"three bytes after the header", header + "abc", "malformed chunk at offset 56\n"},
      {"a record that does not read", with([&](std::string* l) { (*l)[first_record.offset + 5] = 99; }),
       "malformed record at offset " + std::to_string(first_record.offset) + "\n"},
      {"a short hash chunk",
       good.substr(0, first_hash.offset) + std::string("\x02\x0f\0\0\0", 5) + std::string(15, '\0'),
       "malformed hash chunk\n"},
      {"a checkpoint of another tick", with([&](std::string* l) { PutU64(l, first_hash.offset + 5, 7); }),
       "checkpoint for tick 7 but room is at 0\n"},
      {"a checkpoint of a tick already stepped",
       with([&](std::string* l) { PutU64(l, ChunkOf(good, KESTU_LOG_HASH, first_hash.offset + 1).offset + 5, 29); }),
       "checkpoint for tick 29 but room is at 30\n"},
      {"a record of another tick", with([&](std::string* l) { PutU64(l, first_record.offset + 5 + 2, 5); }),
       "step failed at tick 5: 2\n"},
      {"an unknown scene", with([](std::string* l) { l->replace(12, 7, "nowhere"); }),
       "unknown scene or bad content nowhere\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("x.log", c.log);
    ToolOutput r = Replay({path, "--quiet"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "kestu_replay: " + path + ": " + c.err) << c.name;
    // A refused log never reaches the end line.
    EXPECT_EQ(r.out.find("records="), std::string::npos) << c.name;
  }
}

TEST(Replay, ReplaysALogOfItsHeaderAlone) {
  TempDir dir;
  const std::string path = dir.Write("h.log", SceneLog().substr(0, KESTU_LOG_HEADER_BYTES));
  // A log with no records replays to tick 0 with status 0, unlike --snapshot-at and --perturb on
  // the same log, which fail.
  ToolOutput r = Replay({path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(EndLine(r.out).find("records=0 checkpoints=0 mismatches=0 final_tick=0 "), std::string::npos) << r.out;
}

// A log of its header alone, with a description chunk when text is given.
std::string HeaderLog(const char* scene, uint32_t count, const std::string& text = "") {
  // The name is copied with room for its terminator. Seed 1 matches the scene log's banner. The
  // string is sized for the header plus one chunk of the text, then cut to the bytes actually
  // written.
  kestu_log_header header{};
  header.sim_version = KESTU_SIM_VERSION;
  std::strncpy(header.def.name, scene, KESTU_ROOM_NAME_SIZE - 1);
  header.def.count = int32_t(count);
  header.def.seed = 1;
  std::string log(KESTU_LOG_HEADER_ROOM + KESTU_LOG_CHUNK_HEAD_BYTES + text.size(), '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(log.data());
  size_t used = kestu_log_write_header(&header, bytes, log.size());
  if (!text.empty())
    used += kestu_log_write_chunk(KESTU_LOG_ROOM_TEXT, text.data(), text.size(), bytes + used, log.size() - used);
  log.resize(used);
  return log;
}

// A scene past its largest count is no room this system makes: refused with
// its name and count, the header's unsigned number, before anything is built
// (a pyramid of 1,920 rows took gigabytes, a pile of 2,000,000,000 bodies ran
// out of memory). The largest count itself replays, and a described room,
// which does not use the count, replays whatever the count says.
TEST(Replay, RefusesAScenePastWhatARoomMakesBeforeBuildingIt) {
  TempDir dir;
  // Each scene's largest count must replay from a header alone, with no records.
  for (const kestu_scene_size& size : KESTU_SCENE_SIZES) {
    SCOPED_TRACE(size.name);
    const std::string largest = dir.Write("largest.log", HeaderLog(size.name, uint32_t(size.largest)));
    ToolOutput fits = Replay({largest});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_NE(fits.out.find(": scene=" + std::string(size.name) + " n=" + std::to_string(size.largest) + " "),
              std::string::npos)
        << fits.out;
    EXPECT_NE(EndLine(fits.out).find("records=0 "), std::string::npos) << fits.out;
  }
  const struct {
    const char* scene;
    uint32_t count;
    std::string err;
  } past[] = {
      {"pyramid", 62, "scene pyramid of 62 rows is larger than a room makes (at most 61)"},
      {"pyramid", 1920, "scene pyramid of 1920 rows is larger than a room makes (at most 61)"},
      {"pile", 1921, "scene pile of 1921 bodies is larger than a room makes (at most 1920)"},
      {"pile", 2000000000, "scene pile of 2000000000 bodies is larger than a room makes (at most 1920)"},
      {"pile", 4294967295, "scene pile of 4294967295 bodies is larger than a room makes (at most 1920)"},
      {"mixed", 1871, "scene mixed of 1871 bodies is larger than a room makes (at most 1870)"},
      {"tumbler", 2147483648, "scene tumbler of 2147483648 bodies is larger than a room makes (at most 1919)"},
  };
  // --verify changes nothing here: the count is refused before the room is built, so no banner is
  // printed.
  for (const auto& c : past) {
    const std::string path = dir.Write("past.log", HeaderLog(c.scene, c.count));
    ToolOutput r = Replay({path, "--verify"});
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, "kestu_replay: " + path + ": " + c.err + "\n");
    EXPECT_EQ(r.out, "") << "no banner: nothing was built";
  }
  const std::string text = "{\"kestu_room\": 2, \"name\": \"tiny\", \"limits\": {\"players\": 4}}\n";
  // The largest 32-bit count, ignored because the description builds the room. The banner still
  // prints the header's count.
  const std::string described = dir.Write("described.log", HeaderLog("pyramid", 4294967295u, text));
  ToolOutput r = Replay({described});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": scene=pyramid n=4294967295 seed=1 "), std::string::npos) << r.out;
}

TEST(Replay, BuildsTheRoomFromTheLogsDescriptionAndSave) {
  const std::string text =
      "{\"kestu_room\": 2, \"name\": \"tiny\", \"limits\": {\"players\": 4},\n"
      " \"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [10, 1]}],\n"
      " \"dynamics\": [{\"shape\": \"box\", \"pos\": [0, 3], \"half\": [0.5, 0.5]},\n"
      "   {\"shape\": \"circle\", \"pos\": [2, 4], \"radius\": 0.4}]}\n";
  // The save: the room as it stands after 20 quiet ticks.
  kestu_roomdef def{};
  def.text = text.data();
  def.text_length = uint32_t(text.size());
  kestu_room* room = kestu_room_create(&def, 1);
  ASSERT_NE(room, nullptr);
  // A fresh, empty record for every tick; only its tick is set, so these are ticks without input.
  auto record = std::make_unique<kestu_record>();
  for (uint64_t tick = 0; tick < 20; ++tick) {
    *record = kestu_record{};
    record->tick = tick;
    ASSERT_EQ(kestu_room_step(room, record.get()), KESTU_STEP_OK);
  }
  auto save = std::make_unique<kestu_roomsave>();
  kestu_room_save_export(room, save.get());
  kestu_room_destroy(room);
  // A 64 KiB buffer, cut to what was written. An empty result means the save did not fit or could
  // not be written.
  std::string save_text(1 << 16, '\0');
  save_text.resize(kestu_roomsave_write(save.get(), save_text.data(), save_text.size()));
  ASSERT_FALSE(save_text.empty());

  TicklogSpec spec;
  spec.text = text;
  spec.save = save_text;
  spec.players = 2;
  // 60 ticks from the save's tick 20, checkpointed every 10, gives ticks 20 to 80: 60 / 10 + 1 = 7
  // checkpoints. The banner shows start_tick 20 and n 0, since the described room does not use the
  // count.
  spec.ticks = 60;
  spec.checkpoint_every = 10;
  std::string error;
  const std::vector<uint8_t> log = WriteTicklog(spec, &error);
  ASSERT_FALSE(log.empty()) << error;
  TempDir dir;
  const std::string path = dir.Write("tiny.log", Bytes(log));
  ToolOutput r = Replay({path, "--verify"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("replay " + path + ": scene=tiny n=0 seed=1 max_bodies=0 start_tick=20\n"), std::string::npos)
      << r.out;
  EXPECT_NE(EndLine(r.out).find("records=60 checkpoints=7 mismatches=0 final_tick=80 "), std::string::npos) << r.out;
}

TEST(Replay, DumpsEveryEntityAtTheTickAsked) {
  TempDir dir;
  const std::string path = dir.Write("a.log", SceneLog());
  ToolOutput r = Replay({path, "--quiet", "--hash-every", "120", "--dump-at", "120", dir / "dump.txt"});
  EXPECT_EQ(r.status, 0);
  const std::string dump = dir.Read("dump.txt");
  // The head repeats the hash line of the same tick.
  const std::string hash_line = HashLines(r.out).at(0);
  const std::string head =
      "tick=120 hash=" + hash_line.substr(4, 16) + " engine=" + hash_line.substr(21, 16) + " entities=";
  EXPECT_EQ(dump.substr(0, head.size()), head);
  const int entities = std::stoi(dump.substr(head.size()));
  EXPECT_EQ(entities, 45);  // the tumbler's container, its 40 boxes and 4 players
  const size_t columns = dump.find('\n') + 1;
  EXPECT_EQ(dump.substr(columns, dump.find('\n', columns) + 1 - columns),
            "# id kind owner px py qc qs vx vy w awake (floats as hex bits)\n");
  size_t lines = 0;
  for (char ch : dump) lines += ch == '\n';
  // One line per entity, plus the head and the column line.
  EXPECT_EQ(lines, size_t(entities) + 2);
}

// A dump's file that cannot be written is found out before the replay, which
// then does not begin; the check leaves nothing behind, and a file there
// keeps its bytes. One that fails only when written (a full disk: the test's
// write limit) is said so after the replay, which goes on to its end.
TEST(Replay, ADumpsFileThatCannotBeWrittenIsRefusedBeforeTheReplay) {
  TempDir dir;
  const std::string log = dir.Write("a.log", SceneLog());
  const std::string file = dir.Write("file", "x");
  struct Case {
    std::string to;
    std::string reason;
    bool replays;
    bool full;  // the disk takes nothing
  };
  // Three paths cannot be opened at all, so the replay never begins. The fourth opens, but the
  // write limit makes its write fail, so the replay ends first and then says so.
  const Case cases[] = {
      {dir / "no/such/dump.txt", "No such file or directory", false, false},
      {dir.path(), "Is a directory", false, false},
      {file + "/dump.txt", "Not a directory", false, false},
      {dir / "full.txt", "No space left on device", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    if (c.full) plat_file_set_write_limit(0);
    ToolOutput r = Replay({log, "--dump-at", "120", c.to});
    // The limit is restored right after each run so that the following cases, and later tests,
    // write normally.
    plat_file_set_write_limit(SIZE_MAX);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestu_replay: cannot write " + c.to + ": " + c.reason + "\n");
    EXPECT_EQ(EndLine(r.out).find("records=600") != std::string::npos, c.replays) << r.out;
    // The dump is written in place, as to a pipe: the file it emptied stays, and is not what this checks.
    if (c.full) std::remove(c.to.c_str());
  }
  // The earlier checks created nothing and removed nothing.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.log", "file"}));

  // A replay that fails after the check leaves no new file, and an old one as it was.
  const std::string bad = dir.Write("bad.log", "not a tick log");
  for (const char* name : {"new.txt", "file"}) {
    // The log fails after the dump's file check, and neither file is created or changed: new.txt
    // does not appear and file keeps its "x".
    ToolOutput r = Replay({bad, "--dump-at", "120", dir / name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestu_replay: " + bad + ": not a kestu tick log\n");
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.log", "bad.log", "file"}));
  EXPECT_EQ(dir.Read("file"), "x");
}

}  // namespace
