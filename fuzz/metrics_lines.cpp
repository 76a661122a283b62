// Feeds arbitrary bytes to the metrics tool as a file read in two pieces,
// split where the first byte says: its line reader folds every line into a
// run's fixed tables, then the run is reported and compared with itself, so
// each figure any line can leave behind is also printed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/metrics/metrics.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MetricsRun run;
  static FILE* sink = std::fopen("/dev/null", "w");
  kestu_metrics_reset(&run, "fuzz");
  // Through the tool's own line reader, as a metrics file's pieces reach it.
  const size_t split = size > 0 ? data[0] * size / 256 : 0;
  const char* text = reinterpret_cast<const char*>(data);
  kestu_metrics_fold_bytes(&run, text, split);
  kestu_metrics_fold_bytes(&run, text + split, size - split);
  kestu_metrics_fold_end(&run);
  Check(run.pending == 0);
  Check(run.room_count >= 0 && run.room_count <= KESTU_METRICS_MAX_ROOMS);
  Check(run.room_device_count >= 0 && run.room_device_count <= KESTU_METRICS_MAX_ROOM_DEVICES);
  Check(run.device_count >= 0 && run.device_count <= KESTU_METRICS_MAX_DEVICES);
  for (int i = 0; i < run.room_count; ++i) Check(run.rooms[i].name[sizeof run.rooms[i].name - 1] == '\0');
  for (int i = 0; i < run.room_device_count; ++i) Check(run.room_devices[i].room < run.room_count);
  Check(run.host.version[sizeof run.host.version - 1] == '\0');
  Check(run.loadbot.scenario[sizeof run.loadbot.scenario - 1] == '\0');
  kestu_metrics_report(&run, sink);
  kestu_metrics_compare(&run, &run, sink);
  return 0;
}
