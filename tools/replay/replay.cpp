// The replay tool's command line and the whole-file read of the log.
#include "tools/replay/replay.h"

#include <cstring>

#include "tools/common/arg_number.h"
#include "tools/common/file_io.h"

namespace {

constexpr const char* kUsage =
    "usage: kestu_replay <log> [--verify] [--hash-every N] [--dump-at T file] [--perturb T] [--snapshot-at T] "
    "[--workers W]\n";
// Zero bytes after the log, so the header reader, which asks for 60 bytes to
// read its 56, accepts a log of the header alone.
constexpr size_t kHeaderSlack = 4;

bool Is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// Fills the options and the path; 2 after printing a usage error, else 0.
int ParseArgs(int argc, const char* const* argv, kestu_replay_options* o, const char** path, FILE* err) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const int left = argc - 1 - i;  // arguments after this one
    if (Is(a, "--verify")) {
      o->verify = true;
    } else if (Is(a, "--quiet")) {
      o->quiet = true;
    } else if (Is(a, "--hash-every") && left >= 1) {
      o->hash_every = kestu_arg_int(argv[++i]);
    } else if (Is(a, "--dump-at") && left >= 2) {
      o->dump = true;
      o->dump_at = kestu_arg_u64(argv[++i]);
      o->dump_path = argv[++i];
    } else if (Is(a, "--perturb") && left >= 1) {
      o->perturb = true;
      o->perturb_at = kestu_arg_u64(argv[++i]);
    } else if (Is(a, "--snapshot-at") && left >= 1) {
      o->snapshot = true;
      o->snapshot_at = kestu_arg_u64(argv[++i]);
    } else if (Is(a, "--workers") && left >= 1) {
      o->workers = kestu_arg_int(argv[++i]);
    } else if (*path == nullptr) {
      // An option without its values is a path too.
      *path = a;
    } else {
      std::fprintf(err, "unknown option %s\n", a);
      return 2;
    }
  }
  if (*path == nullptr) {
    std::fputs(kUsage, err);
    return 2;
  }
  return 0;
}

}  // namespace

int kestu_replay_run(int argc, const char* const* argv, FILE* out, FILE* err) {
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
