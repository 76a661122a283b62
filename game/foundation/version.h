// Version numbers and the version texts that every program but the metrics
// tool prints. The commit id and the UTC date and time are stamped by the
// build (cmake/VersionStamp.cmake): the first 7 hex digits of the commit
// built, "17efc4e" outside a git checkout, and the clock at the first build
// of that commit. Only the full text carries them.
#pragma once

#include <cstdint>

// The simulation's version: tick-log headers, room snapshots, room saves and
// the join handshake carry it, and peers refuse any other.
inline constexpr uint32_t KESTU_SIM_VERSION = 21;

int kestu_version_major();
int kestu_version_minor();
int kestu_version_patch();
int kestu_version_build();
const char* kestu_build_commit();

// "0.2.0 build 458"; formatted once, then the same buffer on every call.
const char* kestu_version_short();
// "kestu 0.2.0 build 458 (COMMIT, YYYY-MM-DD HH:MM:SS UTC)"; likewise.
const char* kestu_version_full();
