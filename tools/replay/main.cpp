// kestu_replay: re-simulates a tick log and compares its hash checkpoints.
#include <cstdio>

#include "tools/replay/replay.h"

int main(int argc, char** argv) { return kestu_replay_run(argc, argv, stdout, stderr); }
