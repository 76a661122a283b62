#include "tools/metrics/metrics.h"

#include <cstring>

#include "game/foundation/option_number.h"
#include "game/foundation/version.h"

namespace {

constexpr const char* kUsage = "usage: kestu_metrics FILE [FILE2]\n";
constexpr const char* kHelp =
    "usage: kestu_metrics FILE [FILE2]: reports the \"host\", \"room\" and \"loadbot\" lines of a metrics file;\n"
    "given a second file, reports both and compares their key figures\n"
    "  --help, -h   this text\n"
    "  --version    the version line\n"
    "Status: 0 reported, 1 a file that cannot be read or holds no metrics line, 2 a usage error.\n";

bool ReadRun(MetricsRun* run, const char* path) {
  kestu_metrics_reset(run, path);
  plat_file_reader file;
  return plat_file_open(&file, path) == PLAT_READ_OK && kestu_metrics_fold_file(run, &file);
}

}  // namespace

int kestu_metrics_run(int argc, const char* const* argv, FILE* out, FILE* err) {
  // Asked for anywhere, before any file is opened; the reader only reads.
  if (kestu_options_ask_help(argc, const_cast<char* const*>(argv))) {
    std::fputs(kHelp, out);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(out, "%s\n", kestu_version_full());
      return 0;
    }
  }
  if (argc < 2) {
    std::fputs(kUsage, err);
    return 2;
  }
  const kestu_usage usage{err, "kestu_metrics", kUsage};
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') return kestu_usage_error(usage, argv[i], nullptr, "unknown option");
  }
  if (argc > 3) return kestu_usage_error(usage, argv[3], nullptr, "a third file: at most two are compared");
  // Both runs' tables live in static storage, not on the stack or the heap.
  static MetricsRun runs[2];
  const int files = argc - 1;
  // Both files are read whole before anything is printed.
  for (int i = 0; i < files; ++i) {
    if (!ReadRun(&runs[i], argv[1 + i])) {
      std::fprintf(err, "cannot read %s\n", argv[1 + i]);
      return 1;
    }
  }
  kestu_metrics_report(&runs[0], out);
  if (files == 2) {
    std::fputs("\n", out);
    kestu_metrics_report(&runs[1], out);
    kestu_metrics_compare(&runs[0], &runs[1], out);
  }
  // A file without a metrics line is not a report of a run: a wrong path or
  // a server that never wrote one.
  for (int i = 0; i < files; ++i)
    if (!kestu_metrics_has_lines(&runs[i])) return 1;
  return 0;
}
