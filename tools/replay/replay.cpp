// The replay tool's command line and the whole-file read of the log.
#include "tools/replay/replay.h"

#include <cstring>

#include "game/foundation/option_number.h"
#include "game/foundation/version.h"
#include "tools/common/file_io.h"

namespace {

constexpr const char* kUsage =
    "usage: kestu_replay <log> [--verify] [--hash-every N] [--dump-at T file] [--perturb T] [--snapshot-at T] "
    "[--workers W]\n";
// Every option, one a line, with its range or default.
constexpr const char* kHelp =
    "usage: kestu_replay LOG [options]: re-simulates a tick log and compares it with its hash checkpoints\n"
    "  --verify              stop at the first checkpoint mismatch and end with status 1\n"
    "  --quiet               no banner, perturbation, snapshot or end line\n"
    "  --hash-every N        print \"TICK HASH ENGINE\" at every tick that is a multiple of N, 0 to 2147483647\n"
    "                        (default 0: none)\n"
    "  --dump-at T FILE      write every entity to FILE at tick T, 0 to 18446744073709551615\n"
    "  --perturb T           nudge the first entity before the record of tick T, 0 to 18446744073709551615\n"
    "  --snapshot-at T       snapshot and restore the room before the record of tick T, 0 to 18446744073709551615;\n"
    "                        a tick the log does not hold ends with status 1\n"
    "  --workers W           physics workers, 1 to 64 (default 1)\n"
    "  --help, -h            this text\n"
    "  --version             the version line\n"
    "Status: 0 replayed (mismatches counted), 1 an error or, with --verify, a mismatch, 2 a usage error.\n";
// As many as the test server takes; the engine shares a step among at most 32.
constexpr int64_t kMostWorkers = 64;
// Zero bytes after the log, so the header reader, which asks for 60 bytes to
// read its 56, accepts a log of the header alone.
constexpr size_t kHeaderSlack = 4;

bool Is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// A number from low to high into an int32 field; false after naming it.
bool Number(const kestu_usage& usage, const char* option, const char* text, int64_t low, int64_t high, int32_t* field) {
  int64_t v;
  if (!kestu_usage_int(usage, option, text, low, high, &v)) return false;
  *field = int32_t(v);
  return true;
}

bool TakesValues(const char* a) {
  return Is(a, "--hash-every") || Is(a, "--dump-at") || Is(a, "--perturb") || Is(a, "--snapshot-at") ||
         Is(a, "--workers");
}

// Fills the options and the path; 2 after printing a usage error, else 0.
int ParseArgs(int argc, char* const* argv, kestu_replay_options* o, const char** path, FILE* err) {
  const kestu_usage usage{err, KESTU_REPLAY_PROGRAM, kUsage};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (Is(a, "--verify")) {
      o->verify = true;
      continue;
    }
    if (Is(a, "--quiet")) {
      o->quiet = true;
      continue;
    }
    if (TakesValues(a)) {
      // "--dump-at" takes a tick and a file, the others one value each.
      const bool dump = Is(a, "--dump-at");
      const char* value = kestu_option_value(argc, argv, i);
      const char* file = dump && value != nullptr ? kestu_option_value(argc, argv, i + 1) : nullptr;
      if (value == nullptr || (dump && file == nullptr)) return kestu_usage_missing(usage, a);
      i += dump ? 2 : 1;
      bool read;
      if (Is(a, "--hash-every")) {
        read = Number(usage, a, value, 0, INT32_MAX, &o->hash_every);
      } else if (Is(a, "--workers")) {
        read = Number(usage, a, value, 1, kMostWorkers, &o->workers);
      } else if (Is(a, "--perturb")) {
        o->perturb = true;
        read = kestu_usage_u64(usage, a, value, &o->perturb_at);
      } else if (Is(a, "--snapshot-at")) {
        o->snapshot = true;
        read = kestu_usage_u64(usage, a, value, &o->snapshot_at);
      } else {
        o->dump = true;
        o->dump_path = file;
        read = kestu_usage_u64(usage, a, value, &o->dump_at);
      }
      if (!read) return 2;
    } else if (a[0] == '-' && a[1] != '\0') {
      return kestu_usage_error(usage, a, nullptr, "unknown option");
    } else if (*path != nullptr) {
      return kestu_usage_error(usage, a, nullptr, "a second log: the replay reads %s", *path);
    } else {
      *path = a;
    }
  }
  if (*path == nullptr) {
    // Without any argument the usage alone answers, as every tool's does.
    if (argc < 2) {
      std::fputs(kUsage, err);
      return 2;
    }
    return kestu_usage_error(usage, "<log>", nullptr, "missing: the tick log to replay");
  }
  return 0;
}

}  // namespace

int kestu_replay_run(int argc, const char* const* argv, FILE* out, FILE* err) {
  // The option readers only read the arguments.
  char* const* args = const_cast<char* const*>(argv);
  // Asked for anywhere, before anything else is read or the log opened.
  if (kestu_options_ask_help(argc, args)) {
    std::fputs(kHelp, out);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--version")) {
      std::fprintf(out, "%s\n", kestu_version_full());
      return 0;
    }
  }
  kestu_replay_options options;
  const char* path = nullptr;
  if (int status = ParseArgs(argc, args, &options, &path, err); status != 0) return status;
  plat_file_bytes log;
  int error_number = 0;
  const plat_read_result read = plat_file_read(path, UINT64_MAX, PLAT_READ_REFUSE_ABOVE_LIMIT, kHeaderSlack, &log,
                                               PLAT_READ_NAMED_BY_USER, &error_number);
  if (read != PLAT_READ_OK) {
    kestu_file_say_unreadable(err, KESTU_REPLAY_PROGRAM, path, read, error_number);
    return 1;
  }
  // A dump that could not be written would be found out only after the
  // whole replay; it is asked now, leaving nothing behind.
  if (options.dump) {
    if (const int why = kestu_file_can_write(options.dump_path); why != 0) {
      kestu_file_say_unwritable(err, KESTU_REPLAY_PROGRAM, options.dump_path, why);
      return 1;
    }
  }
  return kestu_replay_log(path, log.data.get(), log.size, &options, out, err);
}
