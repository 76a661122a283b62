// Version-1 text rooms: the plain-text form of a room, one element per line,
// that came before room descriptions. The room tool's "convert" reads them into
// a room description, which the description writer then stores in the current
// format. The form holds only the room's settings, statics, dynamic bodies,
// doors and ropes; everything else keeps the description's defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/description/roomdesc.h"

// True when the text has at least 10 bytes and begins with "kestu room"
// exactly (so a file that opens with a comment is not taken for one).
bool kestu_roomtext_v1_is(const char* text, size_t length);

// Reads `length` bytes of text (no terminator needed) into desc, starting from
// kestu_roomdesc_init(desc, "room"). Returns the length on success. On failure
// returns 0 with the first problem's line (1-based; 0 when no line is at
// fault) and message (cut to message_size); desc then holds what the lines
// before the problem gave, comments included. line and message may be null.
size_t kestu_roomtext_v1_parse(kestu_roomdesc* desc, const char* text, size_t length, int32_t* line, char* message,
                               size_t message_size);
