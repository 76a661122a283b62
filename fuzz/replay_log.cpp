// Feeds arbitrary bytes to the replay tool as a tick log: the header, the
// room it names, then every chunk, stepped, hashed, snapshotted and
// perturbed on the way. Scenes are kept small so each input replays quickly,
// and counts past what a room makes go through to be refused; the input's
// length bounds the records.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "game/foundation/tick_log.h"
#include "game/scene/sizes.h"
#include "tools/replay/replay.h"

namespace {

constexpr uint32_t kLargestScene = 64;

// A scene count that would replay slowly: above 64 and within the scene's
// largest, which the replay builds. The header's count is unsigned.
bool Slow(const kestu_log_header& header) {
  const uint32_t count = uint32_t(header.def.count);
  const int32_t largest = kestu_scene_largest_count(header.def.name);
  return count > kLargestScene && largest >= 0 && count <= uint32_t(largest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "w");
  // The replay reads its logs with four zero bytes after them.
  std::vector<uint8_t> log(data, data + size);
  log.resize(size + 4);
  kestu_log_header header;
  if (kestu_log_read_header(&header, log.data(), log.size()) != 0 && Slow(header)) return 0;
  kestu_replay_options options;
  options.hash_every = 7;
  options.perturb = true;
  options.perturb_at = 5;
  options.snapshot = true;
  options.snapshot_at = 3;
  const int status = kestu_replay_log("fuzz", log.data(), size, &options, sink, sink);
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
