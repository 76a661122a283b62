#include "game/foundation/version.h"

#include <cstdio>

#ifndef KESTU_BUILD_COMMIT
#define KESTU_BUILD_COMMIT "17efc4e"
#endif
#ifndef KESTU_BUILD_DATE
#define KESTU_BUILD_DATE "2026-11-26"
#endif
#ifndef KESTU_BUILD_TIME
#define KESTU_BUILD_TIME "15:26:25"
#endif

namespace {

constexpr int kMajor = 0;
constexpr int kMinor = 2;
constexpr int kPatch = 0;
constexpr int kBuild = 458;

void FormatNumber(char* buffer, size_t size) { std::snprintf(buffer, size, "%d.%d.%d", kMajor, kMinor, kPatch); }

}  // namespace

int kestu_version_major() { return kMajor; }
int kestu_version_minor() { return kMinor; }
int kestu_version_patch() { return kPatch; }
int kestu_version_build() { return kBuild; }
const char* kestu_build_commit() { return KESTU_BUILD_COMMIT; }

// Two threads may ask first at the same time: the function-local statics are
// formatted exactly once, and every caller gets the same buffer.
const char* kestu_version_short() {
  static char text[64];
  static const bool formatted = [] {
    char number[16];
    FormatNumber(number, sizeof number);
    std::snprintf(text, sizeof text, "%s build %d", number, kBuild);
    return true;
  }();
  (void)formatted;
  return text;
}

const char* kestu_version_full() {
  static char text[160];
  static const bool formatted = [] {
    char number[16];
    FormatNumber(number, sizeof number);
    std::snprintf(text, sizeof text, "kestu %s build %d (%s, %s %s UTC)", number, kBuild, KESTU_BUILD_COMMIT,
                  KESTU_BUILD_DATE, KESTU_BUILD_TIME);
    return true;
  }();
  (void)formatted;
  return text;
}
