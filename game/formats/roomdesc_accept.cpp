/*
 * Runs the room reader and then the link check, stopping at the first refusal. A reader refusal
 * leaves mechanism at -1, and a link refusal replaces the message with the check's own text.
 */
#include "game/formats/roomdesc_accept.h"

#include <cstdio>

#include "game/description/roomdesc_links.h"
#include "game/formats/roomdesc_read.h"

bool kestu_roomdesc_accept(kestu_roomdesc* desc, const char* text, size_t length, kestu_roomdesc_refusal* why) {
  why->line = 0;
  why->mechanism = -1;
  why->message[0] = '\0';
  if (kestu_roomdesc_parse(desc, text, length, &why->line, why->message, sizeof why->message) == 0) return false;
  if (const char* problem = kestu_roomdesc_check(desc, &why->mechanism)) {
    std::snprintf(why->message, sizeof why->message, "%s", problem);
    return false;
  }
  return true;
}
