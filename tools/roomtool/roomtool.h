// The room tool: checks, formats, dumps and converts room files, checks a
// world directory for dangling doors and benchmarks a room with bot players.
// Results go to `out` and diagnostics to `err`; a command that works through
// several files goes on after a failing one.
#pragma once

#include <cstddef>
#include <cstdio>

// Room files larger than this are refused.
inline constexpr size_t KESTU_ROOMTOOL_FILE_LIMIT = 262144;

// Runs one command line (argv[0] is the program, argv[1] the command) and
// returns the exit status: 0 done, 1 a file or the command failed, 2 usage.
int kestu_roomtool_run(int argc, const char* const* argv, FILE* out, FILE* err);
