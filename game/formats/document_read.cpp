/*
 * Turns a read failure into a line number and a message for the caller, with every output pointer
 * optional.
 */
#include "game/formats/document_read.h"

#include <cstdio>

namespace document_read {

int32_t line_of(const char* text, size_t length, const char* place) {
  if (!place || place < text || place > text + length) return 0;
  int32_t line = 1;
  for (const char* p = text; p < place; ++p) line += *p == '\n';
  return line;
}

void clear(int32_t* line, char* message, size_t message_size) {
  if (line) *line = 0;
  if (message && message_size > 0) message[0] = '\0';
}

void report(const char* text, size_t length, const kestu_json_reader& reader, const char* otherwise, int32_t* line,
            char* message, size_t message_size) {
  if (line) *line = line_of(text, length, reader.place);
  if (message && message_size > 0)
    std::snprintf(message, message_size, "%s", reader.message ? reader.message : otherwise);
}

}  // namespace document_read
