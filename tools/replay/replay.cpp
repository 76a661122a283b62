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

// What each option with values takes, for the one given without them.
const char* Needs(const char* option) {
  if (Is(option, "--hash-every")) return "needs a number from 0 to 2147483647";
  if (Is(option, "--dump-at")) return "needs a tick and a file";
  if (Is(option, "--perturb") || Is(option, "--snapshot-at")) return "needs a tick";
  if (Is(option, "--workers")) return "needs a number from 1 to 64";
  return nullptr;
}

// Fills the options and the path; 2 after printing a usage error, else 0.
int ParseArgs(int argc, const char* const* argv, kestu_replay_options* o, const char** path, FILE* err) {
  const kestu_usage usage{err, "kestu_replay", kUsage};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const int left = argc - 1 - i;  // arguments after this one
    bool read = true;
    if (Is(a, "--verify")) {
      o->verify = true;
    } else if (Is(a, "--quiet")) {
      o->quiet = true;
    } else if (Is(a, "--hash-every") && left >= 1) {
      read = Number(usage, a, argv[++i], 0, INT32_MAX, &o->hash_every);
    } else if (Is(a, "--dump-at") && left >= 2) {
      o->dump = true;
      read = kestu_usage_u64(usage, a, argv[++i], &o->dump_at);
      o->dump_path = argv[++i];
    } else if (Is(a, "--perturb") && left >= 1) {
      o->perturb = true;
      read = kestu_usage_u64(usage, a, argv[++i], &o->perturb_at);
    } else if (Is(a, "--snapshot-at") && left >= 1) {
      o->snapshot = true;
      read = kestu_usage_u64(usage, a, argv[++i], &o->snapshot_at);
    } else if (Is(a, "--workers") && left >= 1) {
      read = Number(usage, a, argv[++i], 1, kMostWorkers, &o->workers);
    } else if (const char* needs = Needs(a)) {
      return kestu_usage_error(usage, a, nullptr, "%s", needs);
    } else if (a[0] == '-' && a[1] != '\0') {
      return kestu_usage_error(usage, a, nullptr, "unknown option");
    } else if (*path != nullptr) {
      return kestu_usage_error(usage, a, nullptr, "a second log: the replay reads %s", *path);
    } else {
      *path = a;
    }
    if (!read) return 2;
  }
  if (*path == nullptr) {
    std::fputs(kUsage, err);
    return 2;
  }
  return 0;
}

}  // namespace

int kestu_replay_run(int argc, const char* const* argv, FILE* out, FILE* err) {
  // Asked for anywhere, before the log is opened.
  for (int i = 1; i < argc; ++i) {
    if (kestu_option_is_help(argv[i])) {
      std::fputs(kHelp, out);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--version")) {
      std::fprintf(out, "%s\n", kestu_version_full());
      return 0;
    }
  }
  kestu_replay_options options;
  const char* path = nullptr;
  if (int status = ParseArgs(argc, argv, &options, &path, err); status != 0) return status;
  plat_file_bytes log;
  if (plat_file_read(path, UINT64_MAX, PLAT_READ_REFUSE_ABOVE_LIMIT, kHeaderSlack, &log) != PLAT_READ_OK) {
    std::fprintf(err, "cannot read %s\n", path);
    return 1;
  }
  return kestu_replay_log(path, log.data.get(), log.size, &options, out, err);
}
