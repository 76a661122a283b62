// The room tool's command line: picks the command and hands it its arguments.
#include "tools/roomtool/roomtool.h"

#include <cstring>

#include "game/foundation/version.h"
#include "tools/roomtool/roomtool_internal.h"

namespace {

constexpr const char* kUsage =
    "%s\nusage: kestu_roomtool check FILE... | format FILE... | dump FILE | world DIR | convert FILE... | bench "
    "FILE [--ticks N] [--players P] [--workers W] [--seed S] [--csv]\n";

int usage(FILE* err) {
  std::fprintf(err, kUsage, kestu_version_full());
  return 2;
}

}  // namespace

int kestu_roomtool_run(int argc, const char* const* argv, FILE* out, FILE* err) {
  if (argc < 3) return usage(err);
  const roomtool::Streams io{out, err};
  const char* command = argv[1];
  const char* const* args = argv + 2;
  int count = argc - 2;
  if (std::strcmp(command, "check") == 0) return roomtool::check(io, count, args);
  if (std::strcmp(command, "format") == 0) return roomtool::format(io, count, args);
  if (std::strcmp(command, "convert") == 0) return roomtool::convert(io, count, args);
  if (std::strcmp(command, "dump") == 0) return count == 1 ? roomtool::dump(io, args[0]) : usage(err);
  if (std::strcmp(command, "bench") == 0) return roomtool::bench(io, count, args);
  if (std::strcmp(command, "world") == 0) return count == 1 ? roomtool::world(io, args[0]) : usage(err);
  return usage(err);
}
