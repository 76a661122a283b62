// The test server program's command line: every wrong argument is named
// before the usage text, so a mistyped fault switch is found at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/foundation/version.h"
#include "game/scene/sizes.h"
#include "net/udp.h"
#include "physics/world_api.h"
#include "tests/testserver/options.h"
#include "tools/roomtool/roomtool.h"

namespace {

// What one call to read_options gave back: its status and everything it wrote to the out and err
// streams. In these tests the status is -1 when the server should go on to run, 0 after help or
// version, 1 when a room file cannot be used, and 2 for a wrong argument, which is then followed
// by the usage text.
struct Outcome {
  int status;
  std::string out, err;
};

// read_options writes at the end of the temporary file, so it is rewound first. Chunks of 4096
// bytes are then read until fread returns 0. The file is closed here, so each FILE handed in is
// used up.
std::string Slurp(FILE* f) {
  std::string s;
  rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  fclose(f);
  return s;
}

// args is taken by value: argv points into these strings, which must stay unchanged and alive
// until read_options returns. The program name is put in front so that argv looks like a real
// command line.
Outcome Read(std::vector<std::string> args, testserver::Config* config, long* seconds) {
  args.insert(args.begin(), "kestu_testserver");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Two unnamed temporary files collect what read_options prints, so the tests can compare it word
  // for word.
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  const int status = testserver::read_options(int(argv.size()), argv.data(), config, seconds, out, err);
  return {status, Slurp(out), Slurp(err)};
}

// Each case checks both the status and the whole of err. Status 2 means the argument is named and
// then the usage follows. Status 1 means a room file could not be read, with no usage after it.
TEST(TestServerOptions, WrongArgumentsAreNamedBeforeTheUsage) {
  const std::string usage = testserver::kUsage;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--bogus"}, 2, "kestu_testserver: --bogus: unknown option\n" + usage},
      {{"--port"}, 2, "kestu_testserver: --port: needs a value\n" + usage},
      {{"--port", "--rooms", "2"}, 2, "kestu_testserver: --port: needs a value\n" + usage},
      {{"--port", "70000"}, 2, "kestu_testserver: --port 70000: not a number from 0 to 65535\n" + usage},
      {{"--port", "3x"}, 2, "kestu_testserver: --port 3x: not a number from 0 to 65535\n" + usage},
      {{"--port", ""}, 2, "kestu_testserver: --port : not a number from 0 to 65535\n" + usage},
      {{"--port", " 5"}, 2, "kestu_testserver: --port  5: not a number from 0 to 65535\n" + usage},
      {{"--rooms", "2", "--seconds", "x"},
       2,
       "kestu_testserver: --seconds x: not a number from 1 to 1000000\n" + usage},
      {{"--scene"}, 2, "kestu_testserver: --scene: needs a value\n" + usage},
      {{"--scene", "bogus"}, 2, "kestu_testserver: --scene bogus: not pyramid, pile, mixed or tumbler\n" + usage},
      {{"--bind"}, 2, "kestu_testserver: --bind: needs a value\n" + usage},
      {{"--bind", "--seconds", "5"}, 2, "kestu_testserver: --bind: needs a value\n" + usage},
      {{"--players", "129"}, 2, "kestu_testserver: --players 129: not a number from 0 to 128\n" + usage},
      {{"--metrics"}, 2, "kestu_testserver: --metrics: needs a value\n" + usage},
      {{"--key", "dev"}, 2, "kestu_testserver: --key dev: not development, generate or wrong\n" + usage},
      {{"--key"}, 2, "kestu_testserver: --key: needs a value\n" + usage},
      {{"--development-key", std::string(53, 'k')},
       2,
       "kestu_testserver: --development-key " + std::string(53, 'k') +
           ": 53 characters, not 54 printable ASCII characters\n" + usage},
      {{"--development-key"}, 2, "kestu_testserver: --development-key: needs a value\n" + usage},
      {{"--room", "/nonexistent/a.room"},
       1,
       "kestu_testserver: cannot read /nonexistent/a.room: No such file or directory\n"},
      {{"--room", "/tmp"}, 1, "kestu_testserver: cannot read /tmp: Is a directory\n"},
      {{"--room", "/dev/null"}, 1, "kestu_testserver: /dev/null: empty\n"},
  };
  // A fresh Config and seconds for each case, so no earlier case's values carry over. Failures are
  // labelled by the first argument.
  for (const auto& c : cases) {
    testserver::Config config;
    long seconds = 0;
    const Outcome o = Read(c.args, &config, &seconds);
    EXPECT_EQ(o.status, c.status) << c.args[0];
    EXPECT_EQ(o.err, c.err) << c.args[0];
  }
}

// A room file is bounded as the room tool bounds one, so a huge or endless
// file cannot fill the memory; a pipe the user names is read to its end.
TEST(TestServerOptions, ARoomFileIsReadUpToTheRoomToolsLimitAndFromAPipe) {
  // mkdtemp fills in the XXXXXX in place, which is why the name is a writable array and not a
  // literal.
  char folder[] = "/tmp/kestu_room_option_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/r.room";
  // Two sizes are tried: exactly the limit, which is read whole (status -1, description as long as
  // the file), and one byte past it. The larger file gets status 1 and leaves the description
  // empty. The expected message spells out 262144, so this holds only while the limit is that
  // number.
  for (size_t size : {KESTU_ROOMTOOL_FILE_LIMIT, KESTU_ROOMTOOL_FILE_LIMIT + 1}) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes(size, ' ');
    ASSERT_EQ(fwrite(bytes.data(), 1, size, f), size);
    fclose(f);
    testserver::Config config;
    long seconds = 0;
    const Outcome o = Read({"--room", path}, &config, &seconds);
    const bool fits = size <= KESTU_ROOMTOOL_FILE_LIMIT;
    EXPECT_EQ(o.status, fits ? -1 : 1) << size;
    EXPECT_EQ(o.err, fits ? "" : "kestu_testserver: " + path + ": larger than 262144 bytes\n") << size;
    EXPECT_EQ(config.description.size(), fits ? size : 0u) << size;
  }
  unlink(path.c_str());

  // A named pipe at the same path. The writer's fopen waits until Read opens the pipe for reading.
  // Read then gets the text up to the writer's fclose.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    fputs("{\"kestu_room\": 2}\n", f);
    fclose(f);
  });
  testserver::Config config;
  long seconds = 0;
  const Outcome o = Read({"--room", path}, &config, &seconds);
  // The thread is joined before the pipe is unlinked and the folder removed.
  writer.join();
  EXPECT_EQ(o.status, -1) << o.err;
  EXPECT_EQ(config.description, "{\"kestu_room\": 2}\n");
  unlink(path.c_str());
  rmdir(folder);
}

// Every number is taken at both ends of its range, into its own setting, and
// refused one past either end, and as text, with the range named.
TEST(TestServerOptions, EveryNumberIsTakenAtItsEndsAndRefusedPastThem) {
  // For each option, stored returns the value as it ended up, as a long. --seconds goes to the
  // separate out-parameter, not to Config. --silence is kept in milliseconds: 3600 becomes 3600000
  // ms, which is divided back to 3600 here.
  const struct {
    const char* option;
    long low, high;
    std::function<long(const testserver::Config&, long seconds)> stored;
  } cases[] = {
      {"--port", 0, 65535, [](const testserver::Config& c, long) { return long(c.port); }},
      {"--rooms", 1, KP_MAX_WORLDS, [](const testserver::Config& c, long) { return long(c.rooms); }},
      {"--count", 0, 1920, [](const testserver::Config& c, long) { return long(c.scene_count); }},
      {"--seed", 0, 2147483647, [](const testserver::Config& c, long) { return long(c.seed); }},
      {"--workers", 1, 64, [](const testserver::Config& c, long) { return long(c.workers); }},
      {"--threads", 0, 256, [](const testserver::Config& c, long) { return long(c.step_threads); }},
      {"--hash-interval", 0, 255, [](const testserver::Config& c, long) { return long(c.hash_interval); }},
      {"--players", 0, 128, [](const testserver::Config& c, long) { return long(c.players); }},
      {"--seconds", 1, 1000000, [](const testserver::Config&, long s) { return s; }},
      {"--silence", 1, 3600, [](const testserver::Config& c, long) { return long(c.silence_ms / 1000); }},
      {"--kick", 0, 255, [](const testserver::Config& c, long) { return long(c.kick_reason); }},
      {"--refuse", 1, 255, [](const testserver::Config& c, long) { return long(c.refuse_reason); }},
      {"--login-result", 0, 255, [](const testserver::Config& c, long) { return long(c.login_result); }},
      {"--deny-transfers", 1, 255, [](const testserver::Config& c, long) { return long(c.deny_transfers); }},
      {"--drop-records", 0, 1000, [](const testserver::Config& c, long) { return long(c.drop_records_permille); }},
  };
  const std::string help = testserver::kUsage;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // The help gives the range in the option's own lines.
    const size_t at = help.find(std::string("\n  ") + c.option + " ");
    ASSERT_NE(at, std::string::npos);
    const std::string lines = help.substr(at, help.find("\n  -", at + 1) - at);
    EXPECT_NE(lines.find(std::to_string(c.low) + " to " + std::to_string(c.high)), std::string::npos) << lines;
    for (long v : {c.low, c.high}) {
      testserver::Config config;
      long seconds = 0;
      const Outcome o = Read({c.option, std::to_string(v)}, &config, &seconds);
      EXPECT_EQ(o.status, -1) << v;
      EXPECT_EQ(o.err, "") << v;
      EXPECT_EQ(c.stored(config, seconds), v);
    }
    // Just outside each end of the range, and text that is not a number. Each is refused with
    // status 2 and a message that names the whole range.
    for (const std::string& v : {std::to_string(c.low - 1), std::to_string(c.high + 1), std::string("abc")}) {
      testserver::Config config;
      long seconds = 0;
      const Outcome o = Read({c.option, v}, &config, &seconds);
      EXPECT_EQ(o.status, 2) << v;
      EXPECT_EQ(o.err, "kestu_testserver: " + std::string(c.option) + " " + v + ": not a number from " +
                           std::to_string(c.low) + " to " + std::to_string(c.high) + "\n" + testserver::kUsage)
          << v;
    }
  }
}

// A count past the scene's largest would build for minutes before the port is
// printed: refused, whichever of the two options comes first.
TEST(TestServerOptions, ACountPastItsScenesLargestIsRefused) {
  // Each scene size gives a name and its largest count. The largest is taken; one past it is
  // refused even when --count comes before --scene.
  for (const kestu_scene_size& size : KESTU_SCENE_SIZES) {
    SCOPED_TRACE(size.name);
    const std::string largest = std::to_string(size.largest), past = std::to_string(size.largest + 1);
    const std::string usage = testserver::kUsage;
    EXPECT_NE(usage.find(std::string(size.name) + " 0 to " + largest), std::string::npos) << "the usage says it";
    testserver::Config config;
    long seconds = 0;
    Outcome o = Read({"--scene", size.name, "--count", largest}, &config, &seconds);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(config.scene_count, size.largest);
    // Only err is checked here. The reused config does not matter.
    o = Read({"--scene", "bogus"}, &config, &seconds);
    EXPECT_NE(o.err.find(size.name), std::string::npos) << "an unknown scene's message names every scene";
    o = Read({"--count", past, "--scene", size.name}, &config, &seconds);
    EXPECT_EQ(o.status, 2);
    // Past the largest of any scene the number itself is out of --count's range.
    const std::string said = size.largest == 1920 ? "--count " : "--scene " + std::string(size.name) + " --count ";
    EXPECT_EQ(o.err, "kestu_testserver: " + said + past + ": not a number from 0 to " +
                         (size.largest == 1920 ? "1920" : largest) + "\n" + testserver::kUsage);
  }
}

TEST(TestServerOptions, HelpAndValues) {
  testserver::Config config;
  long seconds = 0;
  Outcome o = Read({"--port", "6000", "--key", "generate", "--seconds", "5", "--help"}, &config, &seconds);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, testserver::kUsage);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(config.bind, "127.0.0.1") << "loopback unless asked";
  o = Read({"-h"}, &config, &seconds);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, testserver::kUsage);
  // A bad port and an unknown scene before --help still give the help with status 0 and nothing on
  // err. So help is looked for before any value is judged.
  o = Read({"--port", "x", "--scene", "bogus", "--help"}, &config, &seconds);
  EXPECT_EQ(o.status, 0) << "help comes first, whatever else is wrong";
  EXPECT_EQ(o.out, testserver::kUsage);
  EXPECT_EQ(o.err, "");
  // --version prints the full version and exits with 0 even though an unknown option follows it.
  o = Read({"--version", "--bogus"}, &config, &seconds);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, std::string(kestu_version_full()) + "\n");
  EXPECT_EQ(o.err, "");

  // Every option with a value at once. --duplicate takes no value. The development key is exactly
  // 54 characters, one more than the 53 refused above.
  o = Read({"--port", "6000", "--key", "wrong", "--scene", "tumbler", "--seconds", "5", "--duplicate", "--bind",
            "::", "--players", "128", "--tick-logs", "logs", "--metrics", "m.jsonl", "--development-key",
            std::string(54, 'k')},
           &config, &seconds);
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(config.port, 6000);
  EXPECT_EQ(config.key, testserver::KeyMode::kWrong);
  EXPECT_EQ(config.scene, "tumbler");
  EXPECT_EQ(seconds, 5);
  EXPECT_TRUE(config.duplicate);
  EXPECT_EQ(config.bind, "::");
  EXPECT_EQ(config.players, 128);
  EXPECT_EQ(config.tick_logs, "logs");
  EXPECT_EQ(config.metrics, "m.jsonl");
  EXPECT_EQ(config.development_key, std::string(54, 'k'));
}

// The largest room count the options take is one the server can make: every
// room is a world of the engine, and its table holds KP_MAX_WORLDS.
TEST(TestServerOptions, TheLargestRoomCountCanBeMade) {
  testserver::Config config;
  long seconds = 0;
  // The count of 0 keeps each room empty, so making KP_MAX_WORLDS of them stays quick.
  const Outcome o = Read({"--rooms", std::to_string(KP_MAX_WORLDS), "--count", "0"}, &config, &seconds);
  ASSERT_EQ(o.status, -1) << o.err;
  std::string error;
  // Only a null result means failure, and then error says why. destroy is called only on a server
  // that was made.
  testserver::Server* server = testserver::create(config, &error);
  EXPECT_NE(server, nullptr) << error;
  if (server != nullptr) testserver::destroy(server);
}

TEST(TestServerOptions, PlacesThatCannotBeUsedAreNamed) {
  // A port someone else holds.
  kestu_addr any_port;
  // Port 0 lets the system pick a free port. The socket holds it for the whole test, and its
  // number is read back as held.
  ASSERT_TRUE(kestu_addr_resolve(&any_port, "127.0.0.1", 0));
  kestu_udp taken;
  ASSERT_TRUE(kestu_udp_open_at(&taken, &any_port));
  const uint16_t held = kestu_udp_port(&taken);
  const struct {
    std::string bind, tick_logs, metrics, error;
    // Port 0 is used by every case except the last.
    uint16_t port = 0;
  } cases[] = {
      {"nowhere.invalid", "", "", "cannot bind nowhere.invalid: not an address"},
      {"127.0.0.1", "/proc/kestu_logs", "", "cannot make the folder /proc/kestu_logs: No such file or directory"},
      {"127.0.0.1", "/proc/self/stat", "", "--tick-logs /proc/self/stat: Not a directory"},
      {"127.0.0.1", "", "/proc/kestu_metrics.jsonl",
       "cannot write /proc/kestu_metrics.jsonl: No such file or directory"},
      {"127.0.0.1", "", "",
       "cannot open UDP and TCP on 127.0.0.1 port " + std::to_string(held) + ": Address already in use", held},
  };
  // Each case sets only the field under test on top of a default Config. Create must fail with
  // exactly the expected text. /proc/self/stat already exists as a file, so making the folder
  // there is reported as "Not a directory".
  for (const auto& c : cases) {
    testserver::Config config;
    config.port = c.port;
    config.bind = c.bind;
    config.tick_logs = c.tick_logs;
    config.metrics = c.metrics;
    std::string error;
    EXPECT_EQ(testserver::create(config, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
  // Closed only after the loop, so the port is still taken when the last case runs.
  kestu_udp_close(&taken);
}

TEST(TestServerOptions, ABadRoomFileSaysWhereTheDescriptionFails) {
  testserver::Config config;
  config.description = "{\n  \"kestu_room\": 2,\n  oops\n}\n";
  config.rooms = 1;
  std::string error;
  EXPECT_EQ(testserver::create(config, &error), nullptr);
  // rfind with start position 0 checks that the error begins with this text. Whatever follows is
  // left to the description parser.
  EXPECT_EQ(error.rfind("room 1 cannot be made from the description: line 3: ", 0), 0u) << error;
}

}  // namespace
