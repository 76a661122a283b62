// Feeds arbitrary bytes to the metrics tool as a file read in two pieces,
// split where the first byte says: its line reader folds every line into a
// run's tables, bounded low here so that a short input goes past them, then
// the run is reported and compared with itself, so each figure any line can
// leave behind is also printed.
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
  run.limits = {64, 256};
  kestu_metrics_reset(&run, "fuzz");
  // Through the tool's own line reader, as a metrics file's pieces reach it.
  const size_t split = size > 0 ? data[0] * size / 256 : 0;
  const char* text = reinterpret_cast<const char*>(data);
  kestu_metrics_fold_bytes(&run, text, split);
  kestu_metrics_fold_bytes(&run, text + split, size - split);
  kestu_metrics_fold_end(&run);
  Check(run.pending == 0);
  Check(run.rooms.size() <= size_t(run.limits.rooms) && run.rooms.size() == run.room_index.size());
  Check(run.room_devices.size() <= size_t(run.limits.room_devices) &&
        run.room_devices.size() == run.room_device_index.size());
  Check(run.devices.size() <= run.room_devices.size() && run.devices.size() == run.device_index.size());
  for (const MetricsRoom& room : run.rooms) Check(room.name[sizeof room.name - 1] == '\0');
  for (const MetricsRoomDevice& pair : run.room_devices) {
    Check(pair.room >= 0 && size_t(pair.room) < run.rooms.size());
    Check(pair.device >= 0 && size_t(pair.device) < run.devices.size());
  }
  Check(run.left_out.first_room[sizeof run.left_out.first_room - 1] == '\0');
  Check(run.host.version[sizeof run.host.version - 1] == '\0');
  Check(run.loadbot.scenario[sizeof run.loadbot.scenario - 1] == '\0');
  kestu_metrics_report(&run, sink);
  kestu_metrics_compare(&run, &run, sink);
  return 0;
}
