// The command line of the program kestu_testserver: its options turned into a
// server configuration and a run time, with a message that names the problem
// when an argument is wrong.
#pragma once

#include <cstdio>

#include "tests/testserver/testserver.h"

namespace testserver {

extern const char* const kUsage;

// Reads the arguments after the program name into config and seconds (0: no
// limit). Returns -1 to go on; otherwise the status to end with: 0 after
// "--help" or "-h" anywhere on the line, answered before anything else is
// read (the usage text on out), and after "--version" (the version line on
// out); 2 on a usage error (the problem and the usage text on err), an option
// followed by another option instead of its value included; 1 when the
// "--room" file cannot be read (the reason on err), is larger than the room
// tool takes or is empty.
int read_options(int argc, char** argv, Config* config, long* seconds, FILE* out, FILE* err);

}  // namespace testserver
