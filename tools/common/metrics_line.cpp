/*
 * Builds one metrics line as a JSON object in a string. Each adder writes a comma when needed, the
 * quoted key and then its value. closers_ is a stack of the brackets still owed for nested objects
 * and arrays. first_ is set by every open and cleared after each member or close, and it decides
 * whether the next member needs a comma. finish closes whatever is still open and ends the line.
 */
#include "tools/common/metrics_line.h"

#include <cstdio>

MetricsLine::MetricsLine(MetricsKind kind) {
  line_ = "{";
  text(MetricsKey::kind, metrics_text(kind));
}

void MetricsLine::Key(MetricsKey key) {
  if (!first_) line_ += ',';
  first_ = false;
  line_ += '"';
  line_ += metrics_text(key);
  line_ += "\":";
}

void MetricsLine::Open(char bracket) {
  line_ += bracket;
  closers_ += bracket == '{' ? '}' : ']';
  first_ = true;
}

MetricsLine& MetricsLine::integer(MetricsKey key, long long value) {
  Key(key);
  line_ += std::to_string(value);
  return *this;
}

MetricsLine& MetricsLine::count(MetricsKey key, unsigned long long value) {
  Key(key);
  line_ += std::to_string(value);
  return *this;
}

MetricsLine& MetricsLine::fixed(MetricsKey key, double value, int decimals) {
  Key(key);
  // The longest double in "%.Nf" has 309 digits before the point.
  char number[400];
  const int n = std::snprintf(number, sizeof number, "%.*f", decimals, value);
  // snprintf returns the length it would have written, so a truncated result is capped at the
  // buffer size less its terminator.
  if (n > 0) line_.append(number, size_t(n) < sizeof number ? size_t(n) : sizeof number - 1);
  return *this;
}

MetricsLine& MetricsLine::truth(MetricsKey key, bool value) {
  Key(key);
  line_ += value ? "true" : "false";
  return *this;
}

MetricsLine& MetricsLine::text(MetricsKey key, const std::string& value) {
  Key(key);
  line_ += '"';
  for (char c : value) {
    // The byte is compared as unsigned, so bytes of 0x80 and above pass unchanged.
    line_ += c == '"' ? '\'' : c == '\\' ? '/' : static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  line_ += '"';
  return *this;
}

MetricsLine& MetricsLine::histogram(MetricsKey key, const kestu_hist& hist) {
  Key(key);
  line_ += '[';
  bool first = true;
  for (int b = 0; b < KESTU_HIST_BUCKETS; ++b) {
    // Empty buckets are skipped: counts of 3 in bucket 2 and 1 in bucket 5 give [[2,3],[5,1]], and
    // an empty histogram gives [].
    if (hist.counts[b] == 0) continue;
    line_ += first ? "[" : ",[";
    line_ += std::to_string(b) + "," + std::to_string(hist.counts[b]) + "]";
    first = false;
  }
  line_ += ']';
  return *this;
}

MetricsLine& MetricsLine::object(MetricsKey key) {
  Key(key);
  Open('{');
  return *this;
}

MetricsLine& MetricsLine::array(MetricsKey key) {
  Key(key);
  Open('[');
  return *this;
}

MetricsLine& MetricsLine::element() {
  // An element has no key, so it writes its own separating comma before opening.
  if (!first_) line_ += ',';
  Open('{');
  return *this;
}

MetricsLine& MetricsLine::close() {
  if (!closers_.empty()) {
    line_ += closers_.back();
    closers_.pop_back();
  }
  // The closed object or array counts as a member of its parent, so the next member gets a comma.
  first_ = false;
  return *this;
}

std::string MetricsLine::finish() {
  while (!closers_.empty()) close();
  // This brace closes the object the constructor opened, which is never pushed on closers_.
  line_ += "}\n";
  return line_;
}
