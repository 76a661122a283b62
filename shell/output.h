// The windowed programs' standard output and their pipes: a reader that goes
// away (`| head -1`, a FIFO named for a shot) refuses the write (EPIPE)
// rather than ending the program by SIGPIPE, and the program says so in its
// own words.
#pragma once

// Ignores SIGPIPE for the whole process; the load bot and the test server do the same.
void kestu_output_ignore_broken_pipe();

// At the program's end: flushes standard output and returns the exit status.
// When a line of it was refused and the status is 0, says "PROGRAM: cannot
// write standard output: REASON" on standard error and returns 1: the run
// did what it was asked but its output did not arrive. Any other status is
// kept, its own message having said why.
int kestu_output_end(const char* program, int status);
