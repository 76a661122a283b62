// Internal to the load bot: where its lines go (standard output, standard
// error and the report) without ever holding the run. A regular file takes
// every line as it comes. Anything else (a pipe, a FIFO, a terminal) is
// written through a description of its own, opened never to wait, so a reader
// that stopped reading, or none at all, costs the run nothing: a line the
// output does not take at once is dropped and counted, and the end of a line
// it took only in part goes out before any other line. Only the run's closing
// lines wait, a little, and only for an output that has been taking lines.
// Writes are whole lines, one at a time, from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "tools/common/plural.h"

namespace loadbot {

struct Output {
  FILE* stream = nullptr;  // not owned: a console written as it is (a regular file, or one not opened anew)
  plat_append_file file;   // otherwise the output itself, opened anew
  bool synced = false;     // file is a regular file: each line reaches the disk before the run goes on
  std::string rest;        // the end of a line taken in part
  bool taking = true;      // the last line went out whole
  uint64_t lines = 0;      // lines given to it
  uint64_t dropped = 0;    // of those, lines it did not take
  std::mutex lock;         // the simulating thread writes warnings too
};

// How long a closing line may wait for an output that has been taking lines:
// a reader that is merely slow still gets the verdict.
constexpr int kClosingWaitMs = 2000;

enum OutputResult {
  kOutputTaken = 0,    // the line went out (its end may follow later)
  kOutputDropped = 1,  // not taken now: counted
  kOutputRefused = 2,  // the output refused it (errno says why; EPIPE: its reader left): counted
};

// A console (standard output or error, or a test's stream): a regular file
// is written through the stream itself; a pipe, FIFO or terminal is opened
// anew never to wait. A socket, or anything that cannot be opened so, is
// written through the stream as it is.
void output_console(Output* output, FILE* stream);
// A file the user named (the report): a regular file is appended to and
// synced a line at a time; anything else never waits. The outcome of
// plat_append_open: on PLAT_APPEND_NO_READER (a FIFO nobody reads yet) the
// output stays closed, and the caller may try again later.
plat_append_outcome output_open_file(Output* output, const char* path);
void output_close(Output* output);

// Writes one line, ending in '\n', without waiting: wait_ms > 0 lets a
// closing line wait that long for an output that took the line before it.
// A closed output drops the line.
OutputResult output_line(Output* output, const std::string& line, int wait_ms = 0);
// The line printf makes of the format, written at once.
OutputResult output_say(Output* output, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, waiting as a closing line may.
OutputResult output_close_line(Output* output, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where the clients' own warnings go (a refused send, a simulating client
// that failed): the run's standard error while one runs, else stderr.
void output_set_warnings(Output* output);
void output_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "1 room", "2 rooms": the count and the noun, by the tools' one rule.
template <typename Count>
std::string count_of(Count n, const char* one, const char* many) {
  return std::to_string(n) + " " + kestu_plural(static_cast<int64_t>(n), one, many);
}

}  // namespace loadbot
