#include "game/foundation/version.h"

#include <cstdio>

// KESTU_BUILD_COMMIT, _DATE and _TIME, written by the build.
#include "game/foundation/version_stamp.h"

namespace {

constexpr int kMajor = 0;
constexpr int kMinor = 2;
constexpr int kPatch = 0;
constexpr int kBuild = 458;

void formatNumber(char* buffer, size_t size) { std::snprintf(buffer, size, "%d.%d.%d", kMajor, kMinor, kPatch); }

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
    formatNumber(number, sizeof number);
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
    formatNumber(number, sizeof number);
    std::snprintf(text, sizeof text, "kestu %s build %d (%s, %s %s UTC)", number, kBuild, KESTU_BUILD_COMMIT,
                  KESTU_BUILD_DATE, KESTU_BUILD_TIME);
    return true;
  }();
  (void)formatted;
  return text;
}
