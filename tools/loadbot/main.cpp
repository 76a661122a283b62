// kestu_loadbot: puts load on a game server and ends with a verdict.
#include "tools/loadbot/loadbot.h"

int main(int argc, char** argv) {
  static loadbot::Scenario scenario;
  int status = loadbot::read_command_line(argc, argv, &scenario, stdout, stderr);
  if (status >= 0) return status;
  return loadbot::run_main(&scenario, stdout, stderr);
}
