// Whether a room text is one the game's tools take: it reads (the reader's
// first problem, with its line) and its mechanisms link (the link check's
// first problem, with its mechanism). The room tool's load, the editor's save
// and its round-trip check all ask this one question, so a room the editor
// saves is one the room tool and the server accept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/description/roomdesc.h"

struct kestu_roomdesc_refusal {
  int32_t line;       // the reader's line of its problem (0 when it has no place); 0 for a link problem
  int32_t mechanism;  // the mechanism of a link problem; -1 for a reader problem
  char message[128];  // the problem, as the reader or the link check words it
};

// Reads `length` bytes of text into desc (kestu_roomdesc_parse) and checks its
// links (kestu_roomdesc_check). True when both pass; otherwise false with why
// filled and desc not to be used.
[[nodiscard]] bool kestu_roomdesc_accept(kestu_roomdesc* desc, const char* text, size_t length,
                                         kestu_roomdesc_refusal* why);
