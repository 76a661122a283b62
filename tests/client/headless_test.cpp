// The client program run headless: the dummy video driver, a fresh
// preference folder per run, and an outer time-out around every run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/startup/options.h"
#include "game/foundation/version.h"
#include "tests/net/testserver_process.h"

namespace {

struct ClientRun {
  std::string output;  // standard output and standard error
  int status = -1;
};

// The folders made for runs, removed when the test program ends so that
// nothing is left in the temporary directory.
struct MadeFolders {
  std::vector<std::string> paths;
  ~MadeFolders() {
    for (const std::string& p : paths) std::system(("rm -rf '" + p + "'").c_str());
  }
};

// A fresh folder under the test's temporary directory.
std::string FreshFolder(const std::string& name) {
  static MadeFolders made;
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/kestu_client_" + name + "_" + std::to_string(getpid());
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  made.paths.push_back(dir);
  return dir;
}

// driver "none" makes SDL_Init fail: a run that ends before SDL starts shows
// no "SDL" line.
ClientRun RunClient(const std::string& folder, const std::string& args, int timeout_s = 60,
                    const std::string& program = KESTU_CLIENT_PROGRAM, const std::string& driver = "dummy",
                    const std::string& shell_first = "") {
  const std::string command = shell_first + "timeout " + std::to_string(timeout_s) + " env SDL_VIDEODRIVER=" + driver +
                              " XDG_DATA_HOME='" + folder + "' '" + program + "' " + args + " 2>&1; echo \"status $?\"";
  ClientRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  pclose(pipe);
  const size_t at = run.output.rfind("status ");
  if (at != std::string::npos) run.status = std::atoi(run.output.c_str() + at + 7);
  return run;
}

// A shell command's standard output, for runs whose own output goes to files.
ClientRun RunShell(const std::string& command) {
  ClientRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  run.status = pclose(pipe);
  return run;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Bmp {
  std::vector<unsigned char> bytes;
  int width = 0, height = 0;
  bool Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() < 122) return false;
    width = bytes[18] | bytes[19] << 8;
    height = bytes[22] | bytes[23] << 8;
    return true;
  }
  // Red, green, blue of the pixel (x, y), y down; rows are stored bottom-up.
  std::vector<int> At(int x, int y) const {
    const size_t offset = 122 + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
    return {bytes[offset + 2], bytes[offset + 1], bytes[offset]};
  }
};

const std::vector<int> kOwnFill = {247, 247, 255};
const std::vector<int> kSky = {18, 18, 28};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ClientHeadless, OfflineShotShowsTheOwnPlayerUnderTheZoom) {
  struct Case {
    const char* zoom;
    int row;  // 360 + lift x 720 / zoom, the lift 3 m or a quarter of the zoom
  };
  // "--zoom 2" is raised to 5 m: a lift of 3 m would put the character below the bottom edge.
  for (const Case c : {Case{"20", 468}, Case{"40", 414}, Case{"2", 540}}) {
    const std::string t = FreshFolder(std::string("off") + c.zoom);
    const ClientRun run =
        RunClient(t, std::string("--scene pile --n 0 --zoom ") + c.zoom + " --shot " + t + "/off.bmp");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "saved " + t + "/off.bmp\n")) << run.output;
    Bmp bmp;
    ASSERT_TRUE(bmp.Load(t + "/off.bmp"));
    EXPECT_EQ(bmp.bytes.size(), 3686522u);
    EXPECT_EQ(bmp.width, 1280);
    EXPECT_EQ(bmp.height, 720);
    EXPECT_EQ(bmp.At(640, c.row), kOwnFill) << c.zoom;
    EXPECT_EQ(bmp.At(640, 40), kSky);
    EXPECT_EQ(bmp.At(300, 200), kSky) << c.zoom;
  }
}

// A bad value from the command line or the settings file ends the program
// with 2 before any window: no display driver is needed to see it.
TEST(ClientHeadless, ABadValueEndsWith2BeforeAWindow) {
  const std::string t = FreshFolder("values");
  std::ofstream(t + "/room.conf") << "room = abc\n";
  std::ofstream(t + "/big.conf") << "scene = pyramid\n# as large as it goes\nn = 62\n";
  const std::string usage = kestu_client_usage;
  struct Case {
    std::string args, says;
    int status = 2;
  };
  const Case cases[] = {
      {"--n -5 --shot " + t + "/x.bmp",
       "kestu_client: --n -5: not a number from 0 to 1920 (the largest pile)\n" + usage},
      {"--connect 127.0.0.1:abc --character Tester",
       "kestu_client: --connect 127.0.0.1:abc: the port must be a number from 1 to 65535\n" + usage},
      {"--scene bogus", "kestu_client: --scene bogus: not a scene (pyramid, pile, mixed, tumbler)\n" + usage},
      {"--scene pyramid --n 300", "kestu_client: --n 300: not a number from 0 to 61 (the largest pyramid)\n" + usage},
      {"--scene pile --shot", "kestu_client: --shot: needs a value\n" + usage},
      // A settings file that cannot be read is no mistake of the command line: 1, as for every unreadable file.
      {"--config " + t + "/missing.conf",
       "kestu_client: cannot read " + t + "/missing.conf: No such file or directory\n", 1},
      // A setting is named by its file and line, without the command line's usage.
      {"--config " + t + "/room.conf --connect 127.0.0.1:5019",
       "kestu_client: " + t + "/room.conf:1: room = abc: not a number from 0 to 4294967295\n"},
      {"--config " + t + "/big.conf",
       "kestu_client: " + t + "/big.conf:3: n = 62: not a number from 0 to 61 (the largest pyramid)\n"},
  };
  for (const Case& c : cases) {
    const ClientRun run = RunClient(t, c.args, 20, KESTU_CLIENT_PROGRAM, "none");
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(Has(run.output, c.says)) << run.output;
    EXPECT_EQ(Has(run.output, usage), Has(c.says, usage)) << run.output;
    EXPECT_FALSE(Has(run.output, "SDL")) << "ended before SDL: " << run.output;
  }
  std::ifstream shot(t + "/x.bmp");
  EXPECT_FALSE(shot.good());
}

// The usage is printed and the program ends before a settings file, SDL or
// a window is opened: a missing settings file named beside it is not read.
TEST(ClientHeadless, HelpAndVersionEndWith0BeforeAnythingOpens) {
  const std::string t = FreshFolder("help");
  for (const char* ask : {"--help", "-h", "--config /nonexistent/c.conf --scene pile --help",
                          "--n 62 --scene pyramid -h", "--shot --help"}) {
    const ClientRun run = RunClient(t, ask, 20, KESTU_CLIENT_PROGRAM, "none");
    EXPECT_EQ(run.status, 0) << ask << ": " << run.output;
    EXPECT_EQ(run.output.rfind("usage: kestu_client [options]", 0), 0u) << ask << ": " << run.output;
    EXPECT_FALSE(Has(run.output, "SDL")) << run.output;
    EXPECT_FALSE(Has(run.output, "config: ")) << run.output;
  }
  const ClientRun run = RunClient(t, "--version", 20, KESTU_CLIENT_PROGRAM, "none");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, std::string(kestu_version_full()) + "\nstatus 0\n");
}

// Without a display SDL falls back to its "offscreen" driver, where nobody
// would see the game: the client says so and ends rather than run unseen.
TEST(ClientHeadless, WithoutADisplayTheClientEndsWith1) {
  const std::string t = FreshFolder("nodisplay");
  const std::string command = "timeout 20 env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" + t +
                              "' '" KESTU_CLIENT_PROGRAM "' --scene pile 2>&1; echo \"status $?\"";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  pclose(pipe);
  EXPECT_TRUE(Has(output, "kestu_client: no display: set DISPLAY, or SDL_VIDEODRIVER=dummy with --shot\n")) << output;
  EXPECT_TRUE(Has(output, "\nstatus 1\n")) << output;
}

// A driver that shows nobody a window (the dummy one, or offscreen asked for)
// ends a run only with its picture: without --shot it is a usage error, as
// the editor's --shot without --frames is, rather than a run until killed.
TEST(ClientHeadless, WithoutADisplayOnlyAShotRunStarts) {
  const std::string t = FreshFolder("unseen");
  const std::string usage = kestu_client_usage;
  for (const std::string driver : {"dummy", "offscreen"}) {
    for (const std::string args :
         {"--scene pile", "--connect 127.0.0.1:9 --character Tester", "--connect 127.0.0.1:9"}) {
      const ClientRun run = RunClient(t, args, 20, KESTU_CLIENT_PROGRAM, driver);
      EXPECT_EQ(run.status, 2) << driver << " " << args << ": " << run.output;
      EXPECT_TRUE(Has(run.output, "kestu_client: --shot: needed without a display\n" + usage)) << run.output;
    }
  }
}

// The picture comes after seconds of play or a login: a place where it cannot
// be saved is named at once, with the system's reason, before SDL, a window or
// a connection (the driver "none" would fail SDL), and the check leaves
// nothing behind where the picture could be saved.
TEST(ClientHeadless, AShotThatCannotBeSavedIsNamedBeforeAnythingOpens) {
  const std::string t = FreshFolder("unsaved");
  ASSERT_EQ(std::system(("mkdir '" + t + "/folder.bmp' && touch '" + t + "/file'").c_str()), 0);
  struct Case {
    std::string shot;
    const char* reason;  // null: the place is fine, and SDL is what fails
  };
  const Case cases[] = {
      {t + "/missing/off.bmp", "No such file or directory"},
      {t + "/folder.bmp", "Is a directory"},
      {t + "/file/off.bmp", "Not a directory"},
      {t + "/off.bmp", nullptr},
  };
  for (const Case& c : cases) {
    for (const std::string start : {"--scene pile --n 0", "--connect 127.0.0.1:9 --character Tester"}) {
      const ClientRun run = RunClient(t, start + " --shot " + c.shot, 20, KESTU_CLIENT_PROGRAM, "none");
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_EQ(Has(run.output, "SDL_Init"), c.reason == nullptr) << run.output;
      if (c.reason) {
        EXPECT_TRUE(Has(run.output, "kestu_client: cannot save shot " + c.shot + ": " + c.reason + "\n")) << run.output;
        EXPECT_FALSE(Has(run.output, "no key pinned")) << "no connection: " << run.output;
      }
    }
  }
  std::string left;
  FILE* list = popen(("ls -A '" + t + "'").c_str(), "r");
  ASSERT_NE(list, nullptr);
  char name[256];
  while (fgets(name, sizeof name, list)) left += name;
  pclose(list);
  EXPECT_EQ(left, "file\nfolder.bmp\n") << "no picture and no probe left behind";
}

// A reader that leaves its pipe refuses the writing (Broken pipe): the client
// says so in its own words and ends with 1, rather than dying by SIGPIPE with
// nothing said; the same for standard output whose reader has gone.
TEST(ClientHeadless, AReaderThatLeavesIsSaidNotASignal) {
  const std::string t = FreshFolder("leaves");
  const std::string fifo = t + "/shot.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader takes 100 KB of the picture's 3.6 MB and closes.
  const ClientRun run = RunShell("timeout 60 env SDL_VIDEODRIVER=dummy XDG_DATA_HOME='" + t + "' '" +
                                 KESTU_CLIENT_PROGRAM + "' --scene pile --n 0 --shot '" + fifo + "' > '" + t +
                                 "/said' 2>&1 & head -c 100000 '" + fifo + "' > '" + t + "/taken'; wait $!; echo $?");
  const std::string said = Slurp(t + "/said");
  EXPECT_TRUE(Has(said, kestu_version_full())) << "the version line is kept: " << said;
  EXPECT_TRUE(Has(said, "kestu_client: cannot save shot " + fifo + ": Broken pipe\n")) << said;
  EXPECT_FALSE(Has(said, "saved ")) << said;
  EXPECT_EQ(run.output, "1\n") << said;

  // Standard output into a pipe whose reader ended at once: the picture is
  // saved, its line cannot be, and that is said.
  const ClientRun out =
      RunShell("timeout 60 env SDL_VIDEODRIVER=dummy XDG_DATA_HOME='" + t + "' bash -c \"'" + KESTU_CLIENT_PROGRAM +
               "' --scene pile --n 0 --shot '" + t + "/out.bmp' 2>'" + t + "/err' | true; echo \\${PIPESTATUS[0]}\"");
  EXPECT_EQ(out.output, "1\n");
  EXPECT_EQ(Slurp(t + "/err"), "kestu_client: cannot write standard output: Broken pipe\n");
}

// A place that passes the check can still refuse the picture's bytes, after
// the play: the reason is the system's, and the older picture keeps its bytes
// with nothing left beside it. A file size limit stands for the full disk, so
// that no device of the machine is written (the shot table in the shell's
// tests has a pipe of its own written as it stands).
TEST(ClientHeadless, AShotThatFailsAtTheWritingSaysWhyAndEndsWith1) {
  const std::string t = FreshFolder("full");
  const std::string shot = t + "/shots/off.bmp";
  ASSERT_EQ(std::system(("mkdir '" + t + "/shots' && echo older > '" + shot + "'").c_str()), 0);
  const ClientRun run = RunClient(t, "--scene pile --n 0 --shot " + shot, 60, KESTU_CLIENT_PROGRAM, "dummy",
                                  "ulimit -f 64 && trap '' XFSZ && ");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "kestu_client: cannot save shot " + shot + ": File too large\n")) << run.output;
  EXPECT_FALSE(Has(run.output, "saved ")) << run.output;
  std::ifstream kept(shot);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "older\n");
  FILE* list = popen(("ls -A '" + t + "/shots'").c_str(), "r");
  ASSERT_NE(list, nullptr);
  std::string left;
  char name[256];
  while (fgets(name, sizeof name, list)) left += name;
  pclose(list);
  EXPECT_EQ(left, "off.bmp\n") << "no temporary file left";
}

TEST(ClientHeadless, OnlineShotMatchesTheServersHashes) {
  for (const char* extra : {"", " --emulate 40:10:20", " --predict 0"}) {
    kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0"});
    ASSERT_NE(server.port(), 0);
    const std::string t = FreshFolder("on");
    const ClientRun run = RunClient(t, "--connect 127.0.0.1:" + std::to_string(server.port()) +
                                           " --character Tester --shot " + t + "/on.bmp" + extra);
    EXPECT_EQ(run.status, 0) << extra << run.output;
    EXPECT_TRUE(Has(run.output, "saved ")) << run.output;
    Bmp bmp;
    ASSERT_TRUE(bmp.Load(t + "/on.bmp"));
    EXPECT_EQ(bmp.At(640, 432), kOwnFill) << extra;
    EXPECT_TRUE(server.WaitFor("HELLO device=\"windows sdl client 0.2.0 build 458\"", 1000));
    EXPECT_GT(server.Count("HASH_REPORT ok"), 0) << "HASH_REPORTs equal the server's hashes";
    EXPECT_EQ(server.Count("HASH_REPORT mismatch"), 0);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A direct login remembers the name; a created character's login carries its vocation.
TEST(ClientHeadless, LoginFileAndCreation) {
  struct Case {
    const char* args;
    const char* name;
    const char* login;  // the server's log line
  };
  const Case cases[] = {
      {"--character Tester", "Tester", "LOGIN name=\"Tester\" flags=0x00 result=0"},
      {"--character Newbie --create --vocation ranger", "Newbie", "LOGIN name=\"Newbie\" flags=0x41 result=0"},
  };
  for (const Case& c : cases) {
    kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0"});
    ASSERT_NE(server.port(), 0);
    const std::string t = FreshFolder("login");
    const ClientRun run =
        RunClient(t, "--connect 127.0.0.1:" + std::to_string(server.port()) + " " + c.args + " --shot " + t + "/a.bmp");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "servers: 1 from the built-in list\n")) << run.output;
    EXPECT_TRUE(Has(run.output,
                    "no key pinned for 127.0.0.1:" + std::to_string(server.port()) + ": using the development key\n"))
        << run.output;
    EXPECT_TRUE(Has(run.output, "saved ")) << run.output;
    EXPECT_TRUE(server.WaitFor(c.login, 1000)) << c.args;
    EXPECT_EQ(ReadFile(t + "/kestu/kestu/login.json"),
              std::string("{\n\t\"format\": \"kestu client login 1\",\n\t\"name\": \"") + c.name + "\"\n}\n");
  }
}

TEST(ClientHeadless, LoginScreenShot) {
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0"});
  ASSERT_NE(server.port(), 0);
  const std::string t = FreshFolder("screen");
  const ClientRun run =
      RunClient(t, "--connect 127.0.0.1:" + std::to_string(server.port()) + " --shot " + t + "/l.bmp");
  EXPECT_EQ(run.status, 0) << run.output;
  Bmp bmp;
  ASSERT_TRUE(bmp.Load(t + "/l.bmp"));
  EXPECT_EQ(bmp.At(320, 300), (std::vector<int>{51, 87, 66})) << "inside LOG IN, highlighted";
  EXPECT_EQ(bmp.At(665, 300), (std::vector<int>{33, 38, 48})) << "inside CREATE CHARACTER";
  EXPECT_EQ(bmp.At(900, 200), (std::vector<int>{28, 31, 43})) << "inside the name field";
}

// A "servers.json" beside the program pins the server's key: the right key
// connects, another valid one never gets an answer.
TEST(ClientHeadless, ServersFileBesideTheProgramPinsTheKey) {
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0", "--key", "generate"});
  ASSERT_NE(server.port(), 0);
  std::string key_line;
  ASSERT_TRUE(server.WaitFor("key ", 5000, &key_line));
  const std::string key = key_line.substr(4);
  const std::string copy = FreshFolder("copy");
  ASSERT_EQ(std::system(("cp '" KESTU_CLIENT_PROGRAM "' '" + copy + "/kestu_client'").c_str()), 0);
  const std::string wrong(64, '7');
  for (const std::string& pinned : {key, wrong}) {
    std::ofstream(copy + "/servers.json")
        << "{\"format\": \"kestu servers 1\", \"servers\": [{\"host\": \"127.0.0.1\", "
        << "\"port\": " << server.port() << ", \"key\": \"" << pinned << "\"}]}";
    const std::string t = FreshFolder("pinned");
    const ClientRun run = RunClient(
        t, "--connect 127.0.0.1:" + std::to_string(server.port()) + " --character Tester --shot " + t + "/p.bmp", 60,
        copy + "/kestu_client");
    EXPECT_TRUE(Has(run.output, "servers: 1 from the built-in list\n")) << run.output;
    EXPECT_TRUE(Has(run.output, "servers: 1 from " + copy + "/servers.json\n")) << run.output;
    EXPECT_FALSE(Has(run.output, "no key pinned")) << run.output;
    if (pinned == key) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_TRUE(Has(run.output, "saved ")) << run.output;
    } else {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_TRUE(Has(run.output, "connection failed: no answer from the server\n")) << run.output;
      EXPECT_FALSE(Has(run.output, "--development-key")) << "a pinned key is no development key: " << run.output;
      EXPECT_FALSE(Has(run.output, "saved "));
    }
  }
}

// The development key's text is a setting of both sides: a server with its
// own text is reached by a client given the same text in its settings file.
TEST(ClientHeadless, TheDevelopmentKeyIsASetting) {
  const std::string text = "our own development servers: 54 characters, no others!";
  ASSERT_EQ(text.size(), 54u);
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0", "--development-key", text});
  ASSERT_NE(server.port(), 0);
  const std::string t = FreshFolder("devkey");
  std::ofstream(t + "/client.conf") << "development_key = " << text << "\n";
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  const ClientRun run = RunClient(
      t, "--config " + t + "/client.conf --connect " + address + " --character Tester --shot " + t + "/k.bmp");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "no key pinned for " + address + ": using the development key\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "saved ")) << run.output;

  const ClientRun bad = RunClient(t, "--development-key 'too short'");
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_TRUE(
      Has(bad.output, "kestu_client: --development-key too short: 9 characters, not 54 printable ASCII characters\n" +
                          std::string(kestu_client_usage)))
      << bad.output;
}

// The line naming the development key is written when the key is used, so a
// log file shows it while the client waits for a server that never lets it in.
TEST(ClientHeadless, TheDevelopmentKeyLineIsWrittenWhenItIsUsed) {
  kestu_test::TestServerProcess server({"--scene", "pile", "--count", "0", "--no-welcome"});
  ASSERT_NE(server.port(), 0);
  const std::string t = FreshFolder("pinned");
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(std::system(("timeout 20 env SDL_VIDEODRIVER=dummy XDG_DATA_HOME='" + t +
                         "' '" KESTU_CLIENT_PROGRAM "' --connect " + address + " --character Tester --shot '" + t +
                         "/x.bmp' > '" + t + "/out.txt' 2>&1 & echo $! > '" + t + "/pid'")
                            .c_str()),
            0);
  EXPECT_TRUE(server.WaitFor("LOGIN name=\"Tester\"", 10000));
  std::string out;
  for (int i = 0; i < 100 && !Has(out, "no key pinned"); ++i) {
    usleep(10000);
    out = ReadFile(t + "/out.txt");
  }
  EXPECT_TRUE(Has(out, "no key pinned for " + address + ": using the development key\n")) << out;
  const int pid = std::atoi(ReadFile(t + "/pid").c_str());
  if (pid > 0) kill(pid, SIGTERM);
}

TEST(ClientHeadless, NoServerFallsBackToTheRelayThenFails) {
  const std::string t = FreshFolder("none");
  const ClientRun run =
      RunClient(t, "--connect 127.0.0.1:9 --character Tester --emulate 30:0:0 --shot " + t + "/x.bmp", 60);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "no UDP answer for 2 s: falling back to TCP via the relay on port 9\n"
                  "the impairment emulator does not apply to the relay\n"))
      << run.output;
  // What the window's wait said: the relay's port took no connection, so no key is to blame.
  EXPECT_TRUE(Has(run.output, "connection failed: nothing answers on the relay's port\n")) << run.output;
  EXPECT_FALSE(Has(run.output, "--development-key")) << run.output;
  EXPECT_FALSE(Has(run.output, "saved"));
  std::ifstream shot(t + "/x.bmp");
  EXPECT_FALSE(shot.good());
}

// A server that refuses the HELLO of a fresh login for want of a login: the
// unattended run ends at once instead of logging in over and over.
TEST(ClientHeadless, ALoginRefusedForWantOfALoginEndsTheShotRunWith1) {
  kestu_test::TestServerProcess server({"--refuse", "5"});
  ASSERT_NE(server.port(), 0);
  const std::string t = FreshFolder("refused");
  const ClientRun run = RunClient(
      t, "--connect 127.0.0.1:" + std::to_string(server.port()) + " --character Tester --shot " + t + "/x.bmp", 20);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "connection failed: this server needs a login\n")) << run.output;
  EXPECT_EQ(server.Count("LOGIN "), 1);
}

// A room that holds no more players refuses the client, which says so and
// ends its unattended run with 1 instead of waiting for a character that
// never comes. The description's own limit is the server's, here none.
TEST(ClientHeadless, AFullRoomEndsTheShotRunWith1) {
  const std::string t = FreshFolder("full");
  const std::string room = t + "/full.room";
  std::ofstream(room) << "{\n  \"kestu_room\": 2,\n  \"name\": \"full\",\n  \"limits\": {\"players\": 0},\n"
                         "  \"statics\": [{\"shape\": \"box\", \"pos\": [0, -1], \"half\": [10, 1]}]\n}\n";
  kestu_test::TestServerProcess server({"--rooms", "1", "--room", room});
  ASSERT_NE(server.port(), 0);
  const ClientRun run = RunClient(
      t, "--connect 127.0.0.1:" + std::to_string(server.port()) + " --character Tester --shot " + t + "/x.bmp", 20);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "connection failed: rejected: room full\n")) << run.output;
  EXPECT_EQ(server.Count("REFUSE reason=3"), 1);
  EXPECT_EQ(server.Count("WELCOME "), 0);
}

}  // namespace
