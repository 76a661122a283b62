// The room tool's command line: picks the command and hands it its arguments.
#include "tools/roomtool/roomtool.h"

#include <cstdarg>
#include <cstring>

#include "game/foundation/option_number.h"
#include "game/foundation/version.h"
#include "tools/roomtool/roomtool_internal.h"

namespace {

// Printed after each usage error and alone when no command is given.
constexpr const char* kUsageLine =
    "usage: kestu_roomtool check FILE... | format FILE... | dump FILE | world DIR | convert FILE... | bench "
    "FILE [--ticks N] [--players P] [--workers W] [--seed S] [--csv]\n";

// Every command and option, one a line, with its range or default.
constexpr const char* kHelp =
    "usage: kestu_roomtool COMMAND ARGUMENTS\n"
    "  check FILE...        check room descriptions and room saves (*.save), one summary line each\n"
    "  format FILE...       rewrite each file in its canonical form, in place\n"
    "  dump FILE            print one file's canonical form\n"
    "  world DIR            check every *.room of a world, its doors and its world.json\n"
    "  convert FILE...      turn version-1 text rooms into room descriptions, in place\n"
    "  bench FILE [options] step a room with bot players and time each step:\n"
    "    --ticks N          ticks to step, 0 to 2147483647 (default 3600; 0 steps 1)\n"
    "    --players P        bot players to join, 0 to 2147483647 (default 0); at most 128 join\n"
    "    --workers W        physics workers, 1 to 64 (default 1)\n"
    "    --seed S           the bots' seed, 0 to 18446744073709551615 (default 1)\n"
    "    --csv              one comma-separated line instead of the text line\n"
    "  --help, -h           this text\n"
    "  --version            the version line\n"
    "Status: 0 done, 1 a file or a check failed, 2 a usage error.\n";

}  // namespace

// Bundles the error stream, program name and usage line that kestu_usage_error uses to report a
// problem.
kestu_usage roomtool::usageOn(FILE* err) { return {err, roomtool::kProgram, kUsageLine}; }

void roomtool::say(const Streams& io, const char* format, ...) {
  // No newline is added, so every format passed in carries its own.
  std::fprintf(io.err, "%s: ", kProgram);
  va_list args;
  va_start(args, format);
  std::vfprintf(io.err, format, args);
  va_end(args);
}

bool roomtool::sayIfEmpty(const Streams& io, const char* path, const plat_file_bytes& bytes) {
  if (bytes.size > 0) return false;
  say(io, "%s: empty\n", path);
  return true;
}

// Help is checked first, then --version, then the command, so the help text wins when both are
// given.
int kestu_roomtool_run(int argc, const char* const* argv, FILE* out, FILE* err) {
  // Asked for anywhere, before any file is opened; the readers only read.
  if (kestu_options_ask_help(argc, const_cast<char* const*>(argv))) {
    std::fputs(kHelp, out);
    return 0;
  }
  // --version is honoured in any position after the program name, even where a file name is
  // expected.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(out, "%s\n", kestu_version_full());
      return 0;
    }
  }
  // Without any argument the usage alone answers, as every tool's does.
  if (argc < 2) {
    std::fputs(kUsageLine, err);
    return 2;
  }
  const roomtool::Streams io{out, err};
  const kestu_usage wrong = roomtool::usageOn(err);
  const char* command = argv[1];
  const char* const* args = argv + 2;
  int count = argc - 2;
  // Commands taking many files and those taking one are sorted first, so a misspelt command is
  // reported before its arguments are looked at.
  const bool many =
      std::strcmp(command, "check") == 0 || std::strcmp(command, "format") == 0 || std::strcmp(command, "convert") == 0;
  const bool one =
      std::strcmp(command, "dump") == 0 || std::strcmp(command, "bench") == 0 || std::strcmp(command, "world") == 0;
  if (!many && !one) {
    return kestu_usage_error(wrong, command, nullptr,
                             roomtool::isOption(command) ? "unknown option" : "unknown command");
  }
  const char* what = std::strcmp(command, "world") == 0 ? "a folder" : "a file";
  if (count == 0) return kestu_usage_error(wrong, command, nullptr, "needs %s", what);
  // bench parses its own options, so it is handed off before the option refusal below.
  if (std::strcmp(command, "bench") == 0) return roomtool::bench(io, count, args);
  // Only bench takes options: anything else that looks like one is not a file
  // to read, and is refused before any file is.
  for (int i = 0; i < count; ++i) {
    if (roomtool::isOption(args[i])) return kestu_usage_error(wrong, args[i], nullptr, "unknown option");
  }
  if (std::strcmp(command, "check") == 0) return roomtool::check(io, count, args);
  if (std::strcmp(command, "format") == 0) return roomtool::format(io, count, args);
  if (std::strcmp(command, "convert") == 0) return roomtool::convert(io, count, args);
  // dump and world take exactly one argument; the first extra one is named in the error.
  if (count > 1) return kestu_usage_error(wrong, command, args[1], "takes one argument, %s", what);
  if (std::strcmp(command, "dump") == 0) return roomtool::dump(io, args[0]);
  // world is the only command left at this point.
  return roomtool::world(io, args[0]);
}
