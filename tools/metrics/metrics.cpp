#include "tools/metrics/metrics.h"

namespace {

constexpr const char* kUsage = "usage: kestu_metrics FILE [FILE2]\n";

bool ReadRun(MetricsRun* run, const char* path) {
  kestu_metrics_reset(run, path);
  plat_file_reader file;
  return plat_file_open(&file, path) == PLAT_READ_OK && kestu_metrics_fold_file(run, &file);
}

}  // namespace

int kestu_metrics_run(int argc, const char* const* argv, FILE* out, FILE* err) {
  if (argc != 2 && argc != 3) {
    std::fputs(kUsage, err);
    return 2;
  }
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
  return 0;
}
