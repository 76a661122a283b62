// Reading room descriptions ("kestu_room": 2). Every peer reads the same text
// into the same record, so what is accepted, the defaults left in place and the
// conversions (seconds to ticks, derived rope segments) are part of the
// agreement with the game server. The reader stops at the first failing check
// and reports that one problem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/description/roomdesc.h"

// Reads `length` bytes of text (no terminator needed) into desc, starting from
// kestu_roomdesc_init(desc, nullptr). Returns the length on success. On
// failure returns 0, writes the one message (cut to message_size) and the line
// of its place (1 plus the line feeds before it; 0 when it has none), and
// leaves desc partly filled: read into a scratch record and adopt it only on
// success. line and message may be null. Allocates only the JSON document.
[[nodiscard]] size_t kestu_roomdesc_parse(kestu_roomdesc* desc, const char* text, size_t length, int32_t* line,
                                          char* message, size_t message_size);
// The same without diagnostics.
[[nodiscard]] size_t kestu_roomdesc_read(kestu_roomdesc* desc, const char* text, size_t length);
