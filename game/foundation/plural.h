// Counts in the programs' words: a count printed before its noun takes the
// singular for one and the plural otherwise ("1 room", "0 rooms", "2 rooms"),
// one rule for every count a program prints. Both forms are written out, as
// irregular plurals ("body", "bodies") need, and stay literals at the call.
#pragma once

#include <cstdint>

// `one` when n is 1, else `many`.
constexpr const char* kestu_plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }
