// The replay tool: rebuilds a room from a tick log's header, steps it through
// every input record of the log and compares its state hash with each hash
// checkpoint, with hash lines, an entity dump, a perturbation and a snapshot
// round trip to chase a divergence. Results go to `out`, diagnostics to `err`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The program's name, with which its messages about files begin.
inline constexpr const char* KESTU_REPLAY_PROGRAM = "kestu_replay";

struct kestu_replay_options {
  bool verify = false;  // stop at the first checkpoint mismatch and fail
  bool quiet = false;   // no banner, perturbation, snapshot or end line
  int32_t hash_every = 0;
  bool dump = false;
  uint64_t dump_at = 0;
  const char* dump_path = nullptr;
  bool perturb = false;
  uint64_t perturb_at = 0;
  bool snapshot = false;
  uint64_t snapshot_at = 0;
  int32_t workers = 1;
};

// Replays a log already in memory. `bytes` holds `size` bytes of the log and
// at least 4 readable bytes after them (zeros), so a log of its header alone
// reads. Returns the exit status: 0 replayed (mismatches included unless
// verifying), 1 an error, a dump that could not be written or a snapshot
// round trip at a tick no record of the log has (the replay still goes to its
// end), or, when verifying, a mismatch.
int kestu_replay_log(const char* path, const uint8_t* bytes, size_t size, const kestu_replay_options* options,
                     FILE* out, FILE* err);

// kestu_replay LOG [options]: reads the whole log, makes sure that a dump's
// file can be written, and replays it; 1 when the log cannot be read or the
// dump's file not written, 2 on usage errors; 0 after "--help", "-h" (the
// usage on `out`) or "--version".
int kestu_replay_run(int argc, const char* const* argv, FILE* out, FILE* err);
