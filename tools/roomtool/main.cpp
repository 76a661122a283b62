// kestu_roomtool: checks, formats, dumps and converts room files, checks
// worlds and benchmarks rooms.
#include <cstdio>

#include "tools/roomtool/roomtool.h"

int main(int argc, char** argv) { return kestu_roomtool_run(argc, argv, stdout, stderr); }
