// Internal to the room and world readers: the frame both read a document in.
// The text is parsed, read by the format's own reader, and its first problem
// reported as a line and a message; the reader decides what is read and
// what is said.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/json.h"
#include "game/foundation/json_reader.h"

namespace document_read {

// The line of a place in the text: 1 plus the line feeds before it. A place
// at the very end still lies in the text ("" is line 1); none is line 0.
int32_t line_of(const char* text, size_t length, const char* place);

// Clears the line and message before a read.
void clear(int32_t* line, char* message, size_t message_size);
// Puts the reader's first problem, or `otherwise` when it recorded none, in
// the line and message.
void report(const char* text, size_t length, const kestu_json_reader& reader, const char* otherwise, int32_t* line,
            char* message, size_t message_size);

// Parses the text and has a Reader over it `read` it (read(reader) -> bool).
// Text that is no JSON gives `not_json` at the byte where parsing stopped.
// The text's length when read, else 0 with the problem reported.
template <typename Reader, typename Read>
size_t parse(const char* text, size_t length, const char* not_json, const char* otherwise, int32_t* line, char* message,
             size_t message_size, Read read) {
  clear(line, message, message_size);
  size_t offset = 0;
  kestu_json_doc* doc = kestu_json_parse(text, length, &offset);
  Reader reader{doc};
  bool ok = false;
  if (!doc) {
    reader.fail_at(not_json, text + (offset < length ? offset : length));
  } else {
    ok = read(reader);
  }
  kestu_json_free(doc);
  if (ok) return length;
  report(text, length, reader, otherwise, line, message, message_size);
  return 0;
}

}  // namespace document_read
