#include "physics/simd_width.h"

#include <atomic>

#include "platform/platform.h"

namespace {
// 0 means not detected yet. Detection may race; both sides store the same value.
std::atomic<int> kp_simdWidth{0};

int DetectWidth() { return kpIsAVX2Available() ? 8 : 4; }
}  // namespace

bool kpIsAVX2Available() { return plat_cpu_has_avx2(); }

int kpGetSIMDWidth() {
  int width = kp_simdWidth.load(std::memory_order_relaxed);
  if (width != 0) return width;
  width = DetectWidth();
  kp_simdWidth.exchange(width, std::memory_order_relaxed);
  return width;
}

void kpSetSIMDWidth(int width) {
  // The solver divides contact counts by the width and runs the 4-lane code
  // for anything but 8, so a stray value such as -1 or 16 must not reach it.
  int stored = 4;
  if (width == 8) {
    stored = DetectWidth();
  } else if (width == 0) {
    stored = 0;
  }
  kp_simdWidth.exchange(stored, std::memory_order_relaxed);
}
