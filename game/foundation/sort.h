// A stable merge sort over caller memory. Its order of comparisons is fixed,
// so every machine that sorts the same elements makes the same calls.
#pragma once

#include <cstddef>

// Negative when a sorts before b.
using kestu_sort_compare = int (*)(const void* a, const void* b, void* context);

// Sorts count elements of size bytes in place, keeping equal elements in the
// order they stood. scratch holds count * size bytes; nothing is allocated.
void kestu_sort_stable(void* base, size_t count, size_t size, kestu_sort_compare compare, void* context, void* scratch);
