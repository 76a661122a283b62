// A fuzz target with a known fault behind each seed in fuzz/check/seeds/: the
// fuzz step must fail on every one of them and show the report. Built only to
// check the step, never run by it.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

volatile int g_big = INT_MAX;
volatile bool g_spin = true;
void* volatile g_kept = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != 2 || data[0] != '!') return 0;
  switch (data[1]) {
    case 'u': {  // signed overflow: undefined behaviour that UBSan could let pass
      int sum = g_big + int(size);
      return sum == 0 ? 1 : 0;
    }
    case 'l': {  // a block nobody frees
      g_kept = malloc(64);
      g_kept = nullptr;
      return 0;
    }
    case 'h':  // never returns
      while (g_spin) {
      }
      return 0;
    case 'a': {  // reads a block after freeing it
      char* block = new char[8];
      memset(block, 1, 8);
      delete[] block;
      return block[size];  // NOLINT(clang-analyzer-cplusplus.NewDelete): the fault this seed is for
    }
    default:
      return 0;
  }
}
