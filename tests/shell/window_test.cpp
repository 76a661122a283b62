// Tests of the window's life in the shell: a program's teardown paths may
// close it more than once (a failed start, then the stop), so closing must
// leave nothing to destroy twice. And of the programs' shots: a picture
// reaches its file whole or not at all, with the system's reason.
#include "shell/window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// A 64 x 48 window under the dummy driver.
class DummyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(kestu_sdl_start_video()) << kestu_sdl_error();
    const kestu_window_spec spec = {"test", 64, 48, false, false, false, true, false};
    ASSERT_TRUE(kestu_sdl_window(&spec, &window, &renderer)) << kestu_sdl_error();
  }
  void TearDown() override {
    kestu_sdl_window_close(&window, &renderer);
    kestu_sdl_stop();
  }
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
};

using WindowTest = DummyWindow;

TEST_F(WindowTest, ClosingTwiceAndEndingSdlAfterIsSafe) {
  int w = 0, h = 0;
  kestu_sdl_window_size(window, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  kestu_sdl_output_size(renderer, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  kestu_sdl_window_close(&window, &renderer);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(renderer, nullptr);
  kestu_sdl_window_close(&window, &renderer);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A pipe of the test's own stands for a device of the machine: both are written
// as they stand, and a rename over one would leave a regular file in its place.
TEST(ShotTest, APictureReachesItsFileWholeOrNotAtAll) {
  const fs::path t = fs::temp_directory_path() / ("kestu_shot_" + std::to_string(getpid()));
  fs::remove_all(t);
  fs::create_directories(t / "folder.bmp");
  ASSERT_EQ(mkfifo((t / "nobody.bmp").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((t / "leaves.bmp").c_str(), 0600), 0);
  kestu_pixels pixels;
  pixels.width = 3;
  pixels.height = 2;
  pixels.argb = {0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0, 0xffd0e0f0, 0xff000000};
  const size_t bmp_bytes = 122 + 3 * 2 * 4;  // a 32-bit BMP's headers, then the rows
  // Larger than a pipe holds, so that a reader that leaves is met mid-picture.
  kestu_pixels large;
  large.width = 256;
  large.height = 128;
  large.argb.assign(size_t(large.width) * size_t(large.height), 0xff102030);
  struct Case {
    const char* name;
    fs::path path;
    const char* before;          // the file's text before, or null for none
    bool read;                   // a FIFO made there, with a reader
    size_t write_limit;          // bytes the disk takes
    int error_number;            // 0: saved
    bool reader_leaves = false;  // a reader takes the large picture's start, then closes the pipe
  };
  const Case cases[] = {
      {"a new file", t / "new.bmp", nullptr, false, SIZE_MAX, 0},
      {"an older picture is replaced", t / "old.bmp", "an older picture", false, SIZE_MAX, 0},
      {"a full disk keeps the older picture", t / "kept.bmp", "an older picture", false, 100, ENOSPC},
      {"a missing folder", t / "missing" / "x.bmp", nullptr, false, SIZE_MAX, ENOENT},
      {"a folder", t / "folder.bmp", nullptr, false, SIZE_MAX, EISDIR},
      {"a pipe is written as it stands", t / "read.bmp", nullptr, true, SIZE_MAX, 0},
      {"a pipe that takes nothing more says why", t / "full.bmp", nullptr, true, 100, ENOSPC},
      {"a pipe nobody reads is not waited for", t / "nobody.bmp", nullptr, false, SIZE_MAX, ENXIO},
      {"a pipe whose reader leaves refuses the rest", t / "leaves.bmp", nullptr, false, SIZE_MAX, EPIPE, true},
  };
  // As the client and the editor do: a reader that leaves is a refused write, not the end of the process.
  signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) std::ofstream(c.path) << c.before;
    int reader = -1;
    if (c.read) {
      ASSERT_EQ(mkfifo(c.path.c_str(), 0600), 0);
      reader = open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    std::thread leaver;
    if (c.reader_leaves) {
      // Open before the writer comes, so it finds a reader; then 1000 bytes taken and gone.
      const int fd = open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(fd, 0);
      leaver = std::thread([fd] {
        char bytes[1000];
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 10000) == 1) (void)!read(fd, bytes, sizeof bytes);
        close(fd);
      });
    }
    plat_file_set_write_limit(c.write_limit);
    int error_number = -1;
    const bool saved = kestu_sdl_save_bmp(c.reader_leaves ? &large : &pixels, c.path.c_str(), &error_number);
    plat_file_set_write_limit(SIZE_MAX);
    if (leaver.joinable()) leaver.join();
    EXPECT_EQ(saved, c.error_number == 0);
    EXPECT_EQ(error_number, c.error_number);
    if (c.read) {
      std::string bytes(bmp_bytes + 1, '\0');
      const ssize_t n = read(reader, bytes.data(), bytes.size());
      close(reader);
      EXPECT_TRUE(fs::is_fifo(c.path)) << "never renamed over";
      EXPECT_EQ(n, ssize_t(c.error_number == 0 ? bmp_bytes : c.write_limit));
      EXPECT_EQ(bytes.substr(0, 2), "BM");
    } else if (c.reader_leaves) {
      EXPECT_TRUE(fs::is_fifo(c.path)) << "never renamed over";
    } else if (c.error_number == 0) {
      const std::string bytes = ReadAll(c.path);
      EXPECT_EQ(bytes.size(), bmp_bytes);
      EXPECT_EQ(bytes.substr(0, 2), "BM");
    } else if (c.before) {
      EXPECT_EQ(ReadAll(c.path), c.before);
    }
  }
  std::string left;
  for (const auto& entry : fs::directory_iterator(t)) left += entry.path().filename().string() + " ";
  signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(left.size(),
            std::string("folder.bmp full.bmp kept.bmp leaves.bmp new.bmp nobody.bmp old.bmp read.bmp ").size())
      << "no temporary file: " << left;
  fs::remove_all(t);
}

using ShotWindowTest = DummyWindow;

// The reason a program prints after "cannot save shot PATH: ".
TEST_F(ShotWindowTest, AShotThatCannotBeSavedSaysWhy) {
  const fs::path t = fs::temp_directory_path() / ("kestu_shot_reason_" + std::to_string(getpid()));
  fs::remove_all(t);
  fs::create_directories(t);
  EXPECT_EQ(kestu_sdl_save_shot(renderer, (t / "missing" / "x.bmp").c_str()), "No such file or directory");
  EXPECT_EQ(kestu_sdl_save_shot(renderer, (t / "x.bmp").c_str()), "");
  EXPECT_EQ(fs::file_size(t / "x.bmp"), 122u + 64u * 48u * 4u);
  fs::remove_all(t);
}

}  // namespace
