// The kestu_testserver program as a child process on loopback: started with
// its switches, its port read from its first line, every later line kept for
// the test to look at, and stopped with SIGTERM (SIGKILL after a grace
// period) so that no run outlives its test. A test program that dies first,
// by a crash or SIGKILL, takes its servers with it: each gets SIGKILL when
// the thread that started it ends, so start and stop one on the same thread.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestu_test {

class TestServerProcess {
 public:
  explicit TestServerProcess(std::vector<std::string> args) {
    // Made before the fork: the child of a process with threads may only make
    // calls that take no lock until it runs the program.
    static std::string program = KESTU_TESTSERVER;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with the test program; one that died before this line was
      // reached has made init the parent already.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    reader_ = std::thread([this] { Read(); });
    std::string first;
    if (WaitFor("port ", 10000, &first)) port_ = uint16_t(std::stoi(first.substr(5)));
  }

  ~TestServerProcess() { Stop(); }

  uint16_t port() const { return port_; }

  // True when a line starting with prefix has appeared within timeout_ms.
  bool WaitFor(const std::string& prefix, int timeout_ms, std::string* line = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = [&] {
      for (const std::string& l : lines_) {
        if (l.rfind(prefix, 0) == 0) {
          if (line != nullptr) *line = l;
          return true;
        }
      }
      return closed_;
    };
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), found);
    for (const std::string& l : lines_) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  int Count(const std::string& prefix) {
    int n = 0;
    for (const std::string& l : Lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // The exit status (-1 when it did not exit normally).
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int raw = 0;
    for (int i = 0; i < 300 && waitpid(pid_, &raw, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &raw, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw, 0);
    }
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
    out_ = -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return status_;
  }

 private:
  // Plain reads, not a stdio stream: capturing the test's own output flushes
  // every stream, which must not wait on one blocked in a read.
  void Read() {
    char buffer[4096];
    std::string partial;
    for (;;) {
      ssize_t n = read(out_, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      partial.append(buffer, size_t(n));
      size_t end;
      while ((end = partial.find('\n')) != std::string::npos) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(partial.substr(0, end));
        partial.erase(0, end + 1);
        changed_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool closed_ = false;
  uint16_t port_ = 0;
  int status_ = -1;
};

}  // namespace kestu_test
