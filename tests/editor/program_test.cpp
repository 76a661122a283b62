// The editor program run headless, as CI runs it: the dummy video driver, a
// fresh preference folder and an outer time-out around every run.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/app/composition.h"
#include "editor/program/options.h"
#include "editor/program/program.h"
#include "editor/app/open_world.h"
#include "editor/edit/commands.h"
#include "editor/files/world_io.h"
#include "editor/ui/map_panel.h"
#include "editor/ui/shell.h"
#include "editor/view/framing.h"
#include "world_fixture.h"
#include "game/foundation/version.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

class Program : public ::testing::Test {
 protected:
  edtest::TempFolder folder;
  const fs::path t = folder.path;
  void SetUp() override {
    fs::create_directories(t / "W");
    std::ofstream(t / "W" / "a.room") << "{\n  \"kestu_room\": 2\n}\n";
  }

  // shell_first: commands before the editor's, in the same shell (a limit it inherits).
  Outcome run(const std::string& args, const std::string& shell_first = "") {
    const std::string cmd = shell_first + "cd '" + t.string() + "' && SDL_VIDEODRIVER=dummy XDG_DATA_HOME='" +
                            t.string() + "' timeout 60 '" KESTU_EDITOR_PROGRAM "' " + args + " >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, edtest::readWhole(t / "out.txt"), edtest::readWhole(t / "err.txt")};
  }
};

const std::string kUsage =
    "usage: kestu_editor [--world DIR] [--room NAME] [--frames N] | --check-roundtrip DIR | --version\n";
// After a problem with --shot, the usage names it.
const std::string kShotUsage =
    "usage: kestu_editor [--world DIR] [--room NAME] [--frames N [--shot FILE]] | --check-roundtrip DIR | --version\n";

TEST_F(Program, CommandLineErrorsAndTheVersion) {
  const std::string version = std::string(kestu_version_full()) + "\n";
  const struct {
    const char* args;
    int status;
    std::string out, err;
  } cases[] = {
      {"--bogus", 2, "", "kestu_editor: --bogus: unknown option\n" + kUsage},
      {"--world", 2, "", "kestu_editor: --world: needs a value\n" + kUsage},
      {"--world W --shot", 2, "", "kestu_editor: --shot: needs a value\n" + kShotUsage},
      {"--world --frames 3", 2, "", "kestu_editor: --world: needs a value\n" + kUsage},
      // Nobody sees the dummy driver's window: without a frame count the run would never end.
      {"--world W --shot e.bmp", 2, "",
       "kestu_editor: --shot e.bmp: needs --frames N without a display\n" + kShotUsage},
      {"--version x", 0, version, ""},
      {"x --version", 2, "", "kestu_editor: x: unknown option\n" + kUsage},
      // Help comes before any window: a missing world does not matter.
      {"--world nowhere --help", 0, kEditorHelp, ""},
      {"-h --bogus", 0, kEditorHelp, ""},
      {"--frames abc --help", 0, kEditorHelp, ""},
      {"--frames -1 --shot e.bmp", 2, "", "kestu_editor: --frames -1: not a number from 0 to 2147483647\n" + kUsage},
      {"--frames abc", 2, "", "kestu_editor: --frames abc: not a number from 0 to 2147483647\n" + kUsage},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// The frame count through the option reader: its ends, one past each, and text.
TEST(EditorOptions, FrameCounts) {
  const struct {
    const char* text;
    int frames;  // -2: refused
  } cases[] = {
      {"0", 0}, {"2147483647", 2147483647}, {"-1", -2}, {"2147483648", -2}, {"abc", -2}, {"3x", -2}, {"", -2},
  };
  for (const auto& c : cases) {
    const char* argv[] = {"kestu_editor", "--frames", c.text, "--shot", "e.bmp"};
    FILE* err = std::tmpfile();
    const EdOptions o = edParseOptions(5, argv, err);
    std::rewind(err);
    char line[128] = "";
    if (!std::fgets(line, sizeof line, err)) line[0] = 0;
    std::fclose(err);
    if (c.frames == -2) {
      EXPECT_EQ(o.action, EdAction::usage) << c.text;
      EXPECT_EQ(std::string(line),
                std::string("kestu_editor: --frames ") + c.text + ": not a number from 0 to 2147483647\n");
    } else {
      EXPECT_EQ(o.action, EdAction::run) << c.text;
      EXPECT_EQ(o.frames, c.frames) << c.text;
      EXPECT_TRUE(edUnattended(o)) << c.text;
      EXPECT_STREQ(line, "") << c.text;
    }
  }
  const char* help[] = {"kestu_editor", "--frames", "3", "-h"};
  EXPECT_EQ(edParseOptions(4, help).action, EdAction::help);
}

// Without a display SDL falls back to its "offscreen" driver, where nobody
// would see the editor: it says so and ends rather than run unseen. Asked
// for by name, that driver still serves.
TEST_F(Program, WithoutADisplayTheEditorEndsWith1) {
  const std::string env =
      "cd '" + t.string() + "' && XDG_DATA_HOME='" + t.string() + "' timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY ";
  const std::string tail = " '" KESTU_EDITOR_PROGRAM "' --world W >out.txt 2>err.txt";
  int raw = std::system((env + "-u SDL_VIDEODRIVER" + tail).c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  const std::string err = edtest::readWhole(t / "err.txt");
  EXPECT_NE(err.find("kestu_editor: no display: set DISPLAY, or SDL_VIDEODRIVER=dummy with --frames N --shot FILE\n"),
            std::string::npos)
      << err;
  // The offscreen driver draws through the system's EGL, whose libraries keep
  // what they allocate to the end: not ours to report under LeakSanitizer.
  raw = std::system(
      (env + "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" SDL_VIDEODRIVER=offscreen" + tail + " --frames 1").c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << edtest::readWhole(t / "err.txt");
}

TEST_F(Program, AShotShowsTheFramedRoom) {
  const fs::path shot = t / "e.bmp";
  Outcome r = run("--world W --frames 3 --shot '" + shot.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kestu_version_full()) + "  editor\nsaved " + shot.string() + "\n");
  ASSERT_EQ(fs::file_size(shot), 5760122u);

  // Where the program put the camera: the room framed in the canvas that the
  // layout leaves between a menu bar and a status bar of 19 px each.
  Editor ed;
  ASSERT_TRUE(edLoadWorld(ed, (t / "W").string()));
  const EdLayout layout = edLayout(0.0f, 19.0f, 1600.0f, 900.0f - 38.0f);
  ed.view.canvasX = layout.canvas.x, ed.view.canvasY = layout.canvas.y;
  ed.view.canvasW = layout.canvas.w, ed.view.canvasH = layout.canvas.h;
  edFrameRoom(ed.view, ed.world);
  const kestu_camera cam = edCamera(ed.view);
  const float* b = ed.world.rooms[0].doc.room.bounds;

  SDL_Surface* image = SDL_LoadBMP(shot.string().c_str());
  ASSERT_NE(image, nullptr) << SDL_GetError();
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(image);
  ASSERT_NE(argb, nullptr);
  // A column near x shows the colour at pixel row y (lines land within a pixel of their place).
  auto shows = [&](float x, float y, uint32_t rgb) {
    const int row = static_cast<int>(y);
    for (int col = static_cast<int>(std::floor(x)) - 1; col <= static_cast<int>(std::floor(x)) + 1; ++col) {
      uint32_t p = static_cast<const uint32_t*>(argb->pixels)[row * argb->pitch / 4 + col];
      if ((p & 0xFFFFFF) == rgb) return true;
    }
    return false;
  };
  // Rows halfway between grid lines, so no horizontal line crosses there.
  const float midY = (b[1] + b[3]) * 0.5f;
  EXPECT_TRUE(shows(cam.origin_x, cam.origin_y - 0.3f * midY * cam.scale_y, 0x46465F)) << "vertical axis";
  EXPECT_TRUE(shows(cam.origin_x + b[0] * cam.scale_x, cam.origin_y - 0.3f * midY * cam.scale_y, 0x804040))
      << "left edge of the bounds";
  SDL_FreeSurface(argb);
}

// A picture depends on its command alone: an unattended run neither reads
// the layout an interactive run left in the user's data folder nor writes one.
TEST_F(Program, AShotLeavesTheUsersLayoutAlone) {
  const fs::path fresh = t / "fresh.bmp", again = t / "again.bmp", ini = t / "kestu" / "editor" / "imgui.ini";
  ASSERT_EQ(run("--world W --frames 1 --shot '" + fresh.string() + "'").status, 0);
  EXPECT_FALSE(fs::exists(ini));
  const std::string moved = "[Window][Palette]\nPos=700,300\nSize=300,300\nCollapsed=0\n\n";
  fs::create_directories(ini.parent_path());
  edtest::writeFile(ini.string(), moved);
  ASSERT_EQ(run("--world W --frames 1 --shot '" + again.string() + "'").status, 0);
  EXPECT_TRUE(edtest::readWhole(fresh.string()) == edtest::readWhole(again.string())) << "the moved Palette shows";
  EXPECT_EQ(edtest::readWhole(ini.string()), moved);
}

// The first pictured frame is complete: panels with their tabs and the
// framed room's scale in the status bar, as in any later frame.
TEST_F(Program, AShotOfTheFirstFrameIsComplete) {
  const fs::path first = t / "first.bmp", third = t / "third.bmp";
  ASSERT_EQ(run("--world W --frames 0 --shot '" + first.string() + "'").status, 0);
  ASSERT_EQ(run("--world W --frames 3 --shot '" + third.string() + "'").status, 0);
  EXPECT_TRUE(edtest::readWhole(first.string()) == edtest::readWhole(third.string()))
      << "the first frame differs from the third";
}

TEST_F(Program, OpenedWorldsAreRememberedNewestFirst) {
  fs::create_directories(t / "B");
  fs::copy_file(t / "W" / "a.room", t / "B" / "a.room");
  ASSERT_EQ(run("--world W --frames 0").status, 0);
  ASSERT_EQ(run("--world B --frames 0").status, 0);
  EXPECT_EQ(edtest::readWhole(t / "kestu" / "editor" / "kestu_editor.json"),
            "{\n  \"kestu_editor\": 1,\n  \"recent\": [\n    \"" + (t / "B").string() + "\",\n    \"" +
                (t / "W").string() + "\"\n  ]\n}\n");
}

// A script that asked for a picture of a world or a room gets it, or the
// reason and status 1: never a picture of an empty editor.
TEST_F(Program, AnUnattendedRunWhoseWorldOrRoomDoesNotOpenEndsWith1) {
  fs::create_directories(t / "empty");
  const struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"--world nowhere --frames 3 --shot e.bmp", "kestu_editor: cannot read nowhere: No such file or directory\n"},
      {"--world nowhere --room a --frames 3 --shot e.bmp",
       "kestu_editor: cannot read nowhere: No such file or directory\n"},
      {"--world W/a.room --frames 3 --shot e.bmp", "kestu_editor: cannot read W/a.room: Not a directory\n"},
      {"--world empty --frames 3 --shot e.bmp", "kestu_editor: empty: no *.room files\n"},
      {"--world W --room zz --frames 3 --shot e.bmp", "kestu_editor: --room zz: no such room in W\n"},
      {"--world W --room zz --play --frames 0", "kestu_editor: --room zz: no such room in W\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, std::string(kestu_version_full()) + "  editor\n") << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_FALSE(fs::exists(t / "e.bmp")) << c.args;
  }
  EXPECT_EQ(run("--world W --room a --frames 0 --shot e.bmp").status, 0) << "a room the world holds";
}

// The reason is the system's, from the step that failed. A file size limit
// stands for a full disk, so that no device of the machine is written.
TEST_F(Program, AShotThatCannotBeSavedSaysWhyAndEndsWith1) {
  fs::create_directories(t / "folder.bmp");
  const struct {
    std::string shot;
    const char* reason;
    bool limited;
  } cases[] = {
      {(t / "missing" / "e.bmp").string(), "No such file or directory", false},
      {(t / "folder.bmp").string(), "Is a directory", false},
      {(t / "e.bmp").string(), "File too large", true},  // the writing fails, not the opening
  };
  for (const auto& c : cases) {
    Outcome r =
        run("--world W --frames 1 --shot '" + c.shot + "'", c.limited ? "ulimit -f 64 && trap '' XFSZ && " : "");
    EXPECT_EQ(r.status, 1) << c.shot;
    EXPECT_EQ(r.out, std::string(kestu_version_full()) + "  editor\n") << c.shot;
    EXPECT_EQ(r.err, "kestu_editor: cannot save shot " + c.shot + ": " + c.reason + "\n");
  }
  for (const auto& entry : fs::directory_iterator(t))
    EXPECT_NE(entry.path().filename().string().rfind("e.bmp", 0), 0u) << "no picture and no temporary file left";
}

// A reader that takes the start of the picture and leaves its pipe refuses
// the rest (Broken pipe): said in the editor's words, status 1, the version
// line kept, where SIGPIPE ended the editor with nothing said.
TEST_F(Program, AShotPipeWhoseReaderLeavesSaysBrokenPipe) {
  const fs::path fifo = t / "shot.bmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string cmd = "cd '" + t.string() + "' && (SDL_VIDEODRIVER=dummy XDG_DATA_HOME='" + t.string() +
                          "' timeout 60 '" KESTU_EDITOR_PROGRAM
                          "' --world W --frames 1 --shot shot.bmp >out.txt "
                          "2>err.txt & head -c 100000 shot.bmp >taken; wait $!)";
  const int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(edtest::readWhole(t / "out.txt"), std::string(kestu_version_full()) + "  editor\n");
  EXPECT_EQ(edtest::readWhole(t / "err.txt"), "kestu_editor: cannot save shot shot.bmp: Broken pipe\n");
  EXPECT_EQ(fs::file_size(t / "taken"), 100000u);
}

TEST_F(Program, PlayingWithTheMapShownEndsCleanly) {
  // Two rooms whose doors lead to each other, and one door to nowhere: the
  // map draws cards, slots and both kinds of link.
  auto a = edtest::plainRoom("a"), b = edtest::plainRoom("b");
  edtest::addDoor(*a, 1, "b", 1);
  edtest::addDoor(*b, 1, "a", 1).side = KESTU_DOOR_LEFT;
  edtest::addDoor(*b, 2, "nowhere", 1).side = KESTU_DOOR_RIGHT;
  edtest::writeFile((t / "W" / "a.room").string(), edtest::canonicalText(*a));
  edtest::writeFile((t / "W" / "b.room").string(), edtest::canonicalText(*b));
  Outcome r = run("--world W --show-map --play --frames 60");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Program, TheRoundTripCheckReportsRoomsNotInTheCanonicalForm) {
  const std::string a = edtest::canonicalText(*edtest::plainRoom("a")),
                    b = edtest::canonicalText(*edtest::plainRoom("b"));
  edtest::writeFile((t / "W" / "a.room").string(), a);
  edtest::writeFile((t / "W" / "b.room").string(), b + "   ");
  Outcome r = run("--check-roundtrip W");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestu_editor: W/b.room: does not round-trip (" + std::to_string(b.size() + 3) + " bytes in, " +
                       std::to_string(b.size()) + " out): not in the canonical form\n");
  EXPECT_EQ(r.out, "W: 2 rooms, 1 problems\n");

  Editor ed;
  ASSERT_TRUE(edLoadWorld(ed, (t / "W").string()));
  std::string error;
  ASSERT_TRUE(edSaveRoom(ed.world.rooms[1], error)) << error;
  r = run("--check-roundtrip W");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "W: 2 rooms, 0 problems\n");

  // The name inside differs from the file's: the room tool refuses the world.
  edtest::writeFile((t / "W" / "c.room").string(), a);
  r = run("--check-roundtrip W");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestu_editor: W/c.room: the room's name 'a' differs from its file name 'c'\n");
  EXPECT_EQ(r.out, "W: 3 rooms, 1 problems\n");

  // A world that cannot be read, or holds no room, proves nothing.
  fs::create_directories(t / "empty");
  const struct {
    const char* dir;
    const char* err;
  } unchecked[] = {
      {"nowhere", "kestu_editor: cannot read nowhere: No such file or directory\n"},
      {"W/a.room", "kestu_editor: cannot read W/a.room: Not a directory\n"},
      {"empty", "kestu_editor: empty: no *.room files\n"},
  };
  for (const auto& c : unchecked) {
    r = run(std::string("--check-roundtrip ") + c.dir);
    EXPECT_EQ(r.status, 1) << c.dir;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.dir;
  }
}

// The editor in this process, on the dummy video driver with a preference
// folder of its own; the environment comes back afterwards.
class InProcess : public ::testing::Test {
 protected:
  edtest::TempFolder t;
  void SetUp() override {
    keep("SDL_VIDEODRIVER", "dummy");
    keep("XDG_DATA_HOME", t.str());
    auto a = edtest::plainRoom("a"), b = edtest::plainRoom("b");
    fs::create_directories(t.path / "W");
    edtest::writeFile(t / "W/a.room", edtest::canonicalText(*a));
    edtest::writeFile(t / "W/b.room", edtest::canonicalText(*b));
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
  }
  // Runs the program with these arguments after its name; each frame is handed to eachFrame.
  int run(std::vector<std::string> args, const std::function<void(Editor&)>& eachFrame) {
    args.insert(args.begin(), "kestu_editor");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return edEditorMain(static_cast<int>(argv.size()), argv.data(), eachFrame);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved;
  void keep(const char* name, const std::string& value) {
    const char* was = std::getenv(name);
    saved.emplace_back(name, was ? was : "");
    setenv(name, value.c_str(), 1);
  }
};

// A signal ends the editor at the end of the frame it came in, without the
// unsaved-work dialog: an interactive run autosaves every modified room and
// says so in one line; an unattended one only ends.
TEST_F(InProcess, ASignalEndsTheEditorAndAutosavesTheModifiedRooms) {
  const std::string dir = t / "W";
  const std::string recover = " modified room(s) autosaved to " + dir + "/.autosave (File > Recover autosaves...)";
  const struct {
    int signal;
    std::vector<std::string> rooms;  // edited
    bool world;                      // the world's start edited too
    std::vector<std::string> args;
    std::string line;  // on standard error
  } cases[] = {
      {SIGTERM, {"a"}, false, {}, "signal 15: 1" + recover + "\n"},
      {SIGINT, {"a", "b"}, false, {}, "signal 2: 2" + recover + "\n"},
      {SIGHUP, {"b"}, true, {}, "signal 1: 1" + recover + "; the world file's changes are not saved\n"},
      {SIGHUP, {}, false, {}, "signal 1: nothing needed saving\n"},
      {SIGTERM, {}, true, {}, "signal 15: no room needed saving; the world file's changes are not saved\n"},
      {SIGTERM, {"a"}, false, {"--frames", "1000"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove_all(t.path / "W" / ".autosave");
    std::vector<std::string> args = {"--world", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    int frame = 0;
    std::vector<std::pair<std::string, std::string>> edited;  // room name, its text when the signal came
    ::testing::internal::CaptureStderr();
    const int status = run(args, [&](Editor& ed) {
      ++frame;
      if (frame == 2) {
        for (const std::string& name : c.rooms) {
          edSelectRoom(ed.world, ed.canvas, ed.view, edRoomIndexByName(ed.world, name));
          edSelectAll(ed.world, ed.canvas);
          edNudgeSelection(ed.world, ed.canvas, 1.0f, 0.0f);
        }
        if (c.world) edSetWorldStart(ed.world, "b", 0);
      }
      if (frame == 3) {
        for (const std::string& name : c.rooms) {
          edited.emplace_back(name, edtest::canonicalText(ed.world.rooms[edRoomIndexByName(ed.world, name)].doc.room));
        }
        kill(getpid(), c.signal);
      }
      if (frame == 60) ed.windows.quit = true;  // the signal was not seen: end rather than hang
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(frame, 3) << "the run ends with the frame the signal came in";
    EXPECT_EQ(err, c.line);
    const bool unattended = !c.args.empty();
    EXPECT_EQ(fs::exists(t.path / "W" / ".autosave"), !unattended && !c.rooms.empty());
    if (unattended) continue;
    for (const auto& [name, text] : edited) {
      EXPECT_EQ(edtest::readWhole(t / ("W/.autosave/" + name + ".room")), text) << name;
      EXPECT_EQ(edtest::readWhole(t / ("W/" + name + ".room")), edtest::canonicalText(*edtest::plainRoom(name)))
          << "the room file itself is left alone";
    }
  }
}

// What could not be autosaved is said on the same line, and the run fails.
TEST_F(InProcess, ARoomThatCannotBeAutosavedIsNamedAndEndsWith1) {
  edtest::writeFile(t / "W/.autosave", "a file where the folder would be");
  int frame = 0;
  ::testing::internal::CaptureStderr();
  const int status = run({"--world", t / "W"}, [&](Editor& ed) {
    if (++frame == 2) {
      edSelectAll(ed.world, ed.canvas);
      edNudgeSelection(ed.world, ed.canvas, 1.0f, 0.0f);
      kill(getpid(), SIGTERM);
    }
    if (frame == 60) ed.windows.quit = true;
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  const std::string head = "signal 15: 0 modified room(s) autosaved to " + t / "W" +
                           "/.autosave (File > Recover autosaves...); 1 room(s) could not be autosaved: " + t / "W" +
                           "/.autosave: not a folder\n";
  EXPECT_EQ(err.substr(0, head.size()), head) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// An unattended run with a shot to take ends without it: no success.
TEST_F(InProcess, ASignalBeforeTheShotEndsWith1) {
  const std::string shot = t / "e.bmp";
  int frame = 0;
  const int status = run({"--world", t / "W", "--frames", "1000", "--shot", shot}, [&](Editor&) {
    if (++frame == 2) kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(frame, 2);
  EXPECT_FALSE(fs::exists(shot));
}

// Keys pressed and let go between two frames (both events in one frame's
// batch) still act as shortcuts: M picks the measure tool, Esc stops play.
TEST_F(InProcess, AKeyTapShorterThanAFrameActs) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    SDL_Scancode key;
    bool (*done)(const Editor&);
  } cases[] = {
      {"M", {}, SDL_SCANCODE_M, [](const Editor& ed) { return ed.canvas.tool == kToolMeasure; }},
      {"Esc in play", {"--play"}, SDL_SCANCODE_ESCAPE, [](const Editor& ed) { return !ed.play.room; }},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--world", t / "W"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    bool before = true, after = false;
    int frame = 0;
    run(args, [&](Editor& ed) {
      if (++frame == 2) {
        before = c.done(ed);
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = c.key;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        SDL_PushEvent(&e);
      }
      if (frame == 4) {
        after = c.done(ed);
        ed.windows.quit = true;
      }
    });
    EXPECT_FALSE(before) << c.name;
    EXPECT_TRUE(after) << c.name;
  }
}

TEST(StartWorld, ARoomTheWorldLacksIsNamedInTheStatusLine) {
  edtest::TempFolder t;
  edtest::writeWorld(t, {edtest::plainRoom("a").get(), edtest::plainRoom("b").get()});
  const struct {
    std::string world, room;
    int current;
    std::string status;
    std::string unopened;
  } cases[] = {
      {t.str(), "b", 1, "", ""},
      {t.str(), "zz", 0, "no room zz in " + t.str(), "--room zz: no such room in " + t.str()},
      // The world's own message comes first.
      {t / "nowhere", "zz", -1, "cannot read " + t / "nowhere" + ": No such file or directory",
       "cannot read " + t / "nowhere" + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    Editor ed;
    const char* argv[] = {"kestu_editor", "--world", c.world.c_str(), "--room", c.room.c_str()};
    EXPECT_EQ(edOpenStartWorld(ed, edParseOptions(5, argv)), c.unopened) << c.room;
    EXPECT_EQ(ed.world.current, c.current) << c.room;
    EXPECT_EQ(ed.status, c.status) << c.room;
  }
  // A world file that does not load leaves the rooms open; its message has the status line.
  edtest::writeFile(t / "world.json", "{ oops");
  Editor ed;
  const std::string dir = t.str();
  const char* argv[] = {"kestu_editor", "--world", dir.c_str(), "--room", "zz"};
  EXPECT_EQ(edOpenStartWorld(ed, edParseOptions(5, argv)), "--room zz: no such room in " + dir);
  EXPECT_EQ(ed.status.rfind(t / "world.json:", 0), 0u) << ed.status;
}

// Autosaves newer than their rooms are named at start-up, where a user who
// never saw the signal's line looks; older ones are not.
TEST(StartWorld, AutosavesNewerThanTheirRoomsAreNamedInTheStatusLine) {
  const std::string recover = ": File > Recover autosaves...";
  const struct {
    std::vector<std::string> newer, older;  // rooms with an autosave newer or older than the room file
    const char* room;
    std::string status;
  } cases[] = {
      {{}, {}, "a", ""},
      {{}, {"a"}, "a", ""},
      {{"b"}, {"a"}, "a", "1 autosave newer than its room" + recover},
      {{"a", "b"}, {}, "a", "2 autosaves newer than their rooms" + recover},
      {{"a"}, {}, "zz", "no room zz in DIR; 1 autosave newer than its room" + recover},  // DIR: the world
  };
  for (const auto& c : cases) {
    edtest::TempFolder t;
    edtest::writeWorld(t, {edtest::plainRoom("a").get(), edtest::plainRoom("b").get()});
    fs::create_directories(t / ".autosave");
    const auto now = fs::file_time_type::clock::now();
    auto autosave = [&](const std::string& name, std::chrono::seconds roomAge, std::chrono::seconds saveAge) {
      const std::string save = t / (".autosave/" + name + ".room");
      edtest::writeFile(save, edtest::canonicalText(*edtest::plainRoom(name)));
      fs::last_write_time(t / (name + ".room"), now - roomAge);
      fs::last_write_time(save, now - saveAge);
    };
    for (const std::string& name : c.newer) autosave(name, std::chrono::seconds(60), std::chrono::seconds(1));
    for (const std::string& name : c.older) autosave(name, std::chrono::seconds(1), std::chrono::seconds(60));
    Editor ed;
    const std::string dir = t.str();
    const char* argv[] = {"kestu_editor", "--world", dir.c_str(), "--room", c.room};
    edOpenStartWorld(ed, edParseOptions(5, argv));
    std::string status = c.status;
    if (const size_t at = status.find("DIR"); at != std::string::npos) status.replace(at, 3, dir);
    EXPECT_EQ(ed.status, status) << c.newer.size() << " newer, " << c.older.size() << " older";
  }
}

}  // namespace
