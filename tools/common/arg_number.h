// Numbers on the tools' command lines, read the way C's conversions read
// them: leading digits count, anything after them is ignored, no digits give 0.
#pragma once

#include <cstdint>

// A signed decimal, held to the range of int32.
int32_t kestu_arg_int(const char* text);
// An unsigned 64-bit decimal (a leading minus wraps, as strtoull does).
uint64_t kestu_arg_u64(const char* text);
