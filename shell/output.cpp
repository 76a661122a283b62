#include "shell/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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
  // A write refused earlier set the stream's error and dropped what it held,
  // so no reason is left to ask for: a pipe's is that its reader went.
  int error = !flushed ? errno : 0;
  if (error == 0) {
    struct stat out {};
    const bool pipe = fstat(STDOUT_FILENO, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
    error = pipe ? EPIPE : EIO;
  }
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(error));
  return 1;
}
