// The test server's own output (its event lines and closing lines). A reader
// of standard output that stops reading must not hold the server, so a line
// goes out only when the output takes it whole without waiting (or within the
// time the caller grants); otherwise it is dropped and counted.
#pragma once

#include <cstdint>
#include <string>

namespace testserver {

struct Console {
  int fd = 1;
  uint64_t dropped = 0;  // lines the output did not take
};

// Writes the line and a line feed when the output takes them within wait_ms
// (0: at once); false, counted, when it does not or refuses them.
bool console_write(Console* console, const std::string& line, int wait_ms = 0);

}  // namespace testserver
