#include "shell/output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

void kestu_output_ignore_broken_pipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int kestu_output_end(const char* program, int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!std::ferror(stdout) && flushed) return status;
  if (status != 0) return status;
  // A write refused earlier left the stream's error set and its buffer empty:
  // the reason is then the one a pipe gives, the only output that refuses
  // without a cause left to ask for.
  int error = !flushed ? errno : 0;
  if (error == 0) {
    struct stat out {};
    const bool pipe = fstat(STDOUT_FILENO, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
    error = pipe ? EPIPE : EIO;
  }
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(error));
  return 1;
}
