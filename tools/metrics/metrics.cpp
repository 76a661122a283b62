#include "tools/metrics/metrics.h"

#include <cstring>
#include <string>

#include "game/foundation/option_number.h"
#include "game/foundation/plural.h"
#include "game/foundation/version.h"
#include "tools/common/file_io.h"

namespace {

constexpr const char* kProgram = "kestu_metrics";
constexpr const char* kUsage = "usage: kestu_metrics FILE [FILE2]\n";
constexpr const char* kHelp =
    "usage: kestu_metrics FILE [FILE2]: reports the \"host\", \"room\" and \"loadbot\" lines of a metrics file;\n"
    "given a second file, reports both and compares their key figures\n"
    "  --help, -h   this text\n"
    "  --version    the version line\n"
    "Status: 0 reported, 1 a file that cannot be read, holds no metrics line, a count out of range or more rooms\n"
    "or devices than a report holds, 2 a usage error.\n";

// False after saying why the file could not be read.
bool ReadRun(MetricsRun* run, const char* path, FILE* err) {
  kestu_metrics_reset(run, path);
  plat_file_reader file;
  int error_number = 0;
  plat_read_result result = plat_file_open(&file, path, PLAT_READ_NAMED_BY_USER, &error_number);
  if (result == PLAT_READ_OK && !kestu_metrics_fold_file(run, &file, &error_number)) result = PLAT_READ_CANNOT_READ;
  if (result == PLAT_READ_OK) return true;
  kestu_file_say_unreadable(err, kProgram, path, result, error_number);
  return false;
}

// A run the report cannot stand for: a file without a metrics line (a wrong
// path, or a server that never wrote one), one with a count out of range, or
// one whose tables left lines out. Says so after the program and the file
// (and the line of the first count out of range); true when it did.
bool SayFailed(const MetricsRun& run, FILE* err) {
  const std::string before = std::string(kProgram) + ": " + run.path + ": ";
  if (!kestu_metrics_has_lines(&run)) {
    std::fprintf(err, "%sno metrics lines found\n", before.c_str());
    return true;
  }
  const MetricsOutOfRange& range = run.out_of_range;
  if (range.lines > 0) {
    std::fprintf(err, "%s: %s:%lld: \"%s\": out of range", kProgram, run.path, (long long)range.first_line,
                 range.first_key);
    const int64_t more = range.lines - 1;
    if (more > 0) std::fprintf(err, " (and %lld more %s)", (long long)more, kestu_plural(more, "line", "lines"));
    std::fputc('\n', err);
  }
  kestu_metrics_say_left_out(&run, before.c_str(), err);
  return kestu_metrics_out_of_range(&run) || kestu_metrics_left_out(&run);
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
  const kestu_usage usage{err, kProgram, kUsage};
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') return kestu_usage_error(usage, argv[i], nullptr, "unknown option");
  }
  if (argc > 3) return kestu_usage_error(usage, argv[3], nullptr, "a third file: at most two are compared");
  // Both runs' tables live in static storage, not on the stack or the heap.
  static MetricsRun runs[2];
  const int files = argc - 1;
  // Both files are read whole before anything is printed.
  for (int i = 0; i < files; ++i) {
    if (!ReadRun(&runs[i], argv[1 + i], err)) return 1;
  }
  kestu_metrics_report(&runs[0], out);
  if (files == 2) {
    std::fputs("\n", out);
    kestu_metrics_report(&runs[1], out);
    kestu_metrics_compare(&runs[0], &runs[1], out);
  }
  int status = 0;
  for (int i = 0; i < files; ++i)
    if (SayFailed(runs[i], err)) status = 1;
  return status;
}
