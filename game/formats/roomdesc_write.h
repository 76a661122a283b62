// Writing room descriptions: the canonical "kestu_room": 2 text, one order of
// keys, one layout of lines, shortest float forms and every default left out.
// Reading the text gives the record back and writing that again gives the same
// bytes, which the editor's round-trip check relies on.
#pragma once

#include <cstddef>

#include "game/description/roomdesc.h"

// Writes desc into buffer without a terminator, so a text of N bytes fits a
// capacity of exactly N. Returns the bytes written, or 0 when the text does not
// fit (the buffer's content is then unspecified; nothing past capacity is
// touched). Values are written as they are; the reader judges them.
[[nodiscard]] size_t kestu_roomdesc_write(const kestu_roomdesc* desc, char* buffer, size_t capacity);
