/*
 * Top-down merge sort: each range splits at count / 2, both halves are sorted recursively, then
 * merged into scratch and copied back over the range. The caller's scratch is shared down the
 * recursion, each call using count * size bytes from its own start, so the whole sort needs only
 * count * size bytes of scratch.
 */
#include "game/foundation/sort.h"

#include <cstdint>
#include <cstring>

namespace {

void SortRange(uint8_t* base, size_t count, size_t size, kestu_sort_compare compare, void* context, uint8_t* scratch) {
  if (count <= 1) return;
  size_t left_count = count / 2;
  size_t right_count = count - left_count;
  uint8_t* left = base;
  uint8_t* right = base + left_count * size;
  SortRange(left, left_count, size, compare, context, scratch);
  // The right half's scratch starts after the left half's share: for count 5, the left 2 use
  // scratch and the right 3 start at scratch + 2 * size. Both are done before this merge reuses
  // scratch from its start.
  SortRange(right, right_count, size, compare, context, scratch + left_count * size);

  // The right head is asked first and wins only when strictly before the left
  // head: that is what keeps equal elements in their order.
  uint8_t* out = scratch;
  size_t li = 0;
  size_t ri = 0;
  while (li < left_count && ri < right_count) {
    const uint8_t* l = left + li * size;
    const uint8_t* r = right + ri * size;
    if (compare(r, l, context) < 0) {
      std::memcpy(out, r, size);
      ++ri;
    } else {
      std::memcpy(out, l, size);
      ++li;
    }
    out += size;
  }
  // Only one side can have elements left; they are already in order and come after everything
  // merged.
  if (li < left_count) {
    std::memcpy(out, left + li * size, (left_count - li) * size);
    out += (left_count - li) * size;
  }
  if (ri < right_count) {
    std::memcpy(out, right + ri * size, (right_count - ri) * size);
  }
  // The merge cannot write into base while reading from it, hence the copy back.
  std::memcpy(base, scratch, count * size);
}

}  // namespace

void kestu_sort_stable(void* base, size_t count, size_t size, kestu_sort_compare compare, void* context,
                       void* scratch) {
  if (count <= 1) return;
  SortRange(static_cast<uint8_t*>(base), count, size, compare, context, static_cast<uint8_t*>(scratch));
}
