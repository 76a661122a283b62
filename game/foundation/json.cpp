/*
 * Parses JSON text into a flat, growable array of nodes and offers read-only accessors over it. A
 * recursive descent through parseValue, parseObject and parseArray appends each value as a node
 * and links it to its container through first_child and next_sibling indices, -1 meaning none; the
 * root is always node 0. Keys, strings and numbers are not copied but point into the source text,
 * so that text must outlive the document. On failure the document is freed and the caller gets the
 * byte offset where the scan stopped and the problem that stopped it.
 */
#include "game/foundation/json.h"

#include <cstdlib>
#include <cstring>

#include "game/foundation/number_text.h"

namespace {

constexpr uint32_t kFirstCapacity = 64;
// Node indices are signed 32-bit; stop growing well before they could wrap.
constexpr uint32_t kMaxCapacity = 1u << 30;

struct Parser {
  const char* text;
  size_t length;
  size_t pos;
  kestu_json_doc* doc;
  kestu_json_problem problem = KESTU_JSON_NOT_JSON;  // what stopped the scan, once it has stopped
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipSpace(Parser& p) {
  while (p.pos < p.length && isSpace(p.text[p.pos])) ++p.pos;
}

// Fails with the scan left at `at`.
bool fail(Parser& p, size_t at) {
  p.pos = at;
  return false;
}

bool atEnd(const Parser& p) { return p.pos >= p.length; }

int32_t append(Parser& p, uint8_t kind, const char* key, uint32_t key_length) {
  kestu_json_doc* doc = p.doc;
  // Capacity doubles from 64 and stops at 2^30; growing moves the array, so node pointers taken
  // before an append may dangle while indices stay valid.
  if (uint32_t(doc->count) == doc->capacity) {
    uint32_t capacity = doc->capacity == 0 ? kFirstCapacity : doc->capacity * 2;
    if (capacity > kMaxCapacity) return -1;
    uint64_t bytes = uint64_t(capacity) * sizeof(kestu_json_value);
    void* grown = std::realloc(doc->nodes, size_t(bytes));
    if (grown == nullptr) return -1;
    doc->nodes = static_cast<kestu_json_value*>(grown);
    doc->capacity = capacity;
  }
  int32_t index = doc->count++;
  kestu_json_value& node = doc->nodes[index];
  // Zeroing leaves counts, text lengths and boolean at 0, so false and null values need nothing
  // more.
  node = {};
  node.kind = kind;
  node.key = key;
  node.key_length = key_length;
  node.first_child = -1;
  node.next_sibling = -1;
  return index;
}

// Scans a string whose opening quote is at p.pos; leaves p.pos behind the
// closing quote.
bool scanString(Parser& p, const char** start, uint32_t* length) {
  size_t open = p.pos;
  size_t i = open + 1;
  while (i < p.length && p.text[i] != '"') {
    unsigned char c = static_cast<unsigned char>(p.text[i]);
    // Backslashes and control characters are rejected, so every string is its raw bytes with no
    // escapes to decode; the error offset is the offending byte.
    if (c == '\\' || c < 0x20) return fail(p, i);
    ++i;
  }
  // An unterminated string fails at the end of the text.
  if (i >= p.length) return fail(p, p.length);
  // Node lengths are 32-bit; a longer string cannot be described.
  if (i - open - 1 > UINT32_MAX) return fail(p, open);
  *start = p.text + open + 1;
  *length = uint32_t(i - open - 1);
  p.pos = i + 1;
  return true;
}

bool scanDigits(Parser& p) {
  if (atEnd(p)) return fail(p, p.length);
  // A non-digit fails with the scan left on it, which becomes the error offset; "-x" and "1.e"
  // fail this way.
  if (!isDigit(p.text[p.pos])) return false;
  while (p.pos < p.length && isDigit(p.text[p.pos])) ++p.pos;
  return true;
}

bool scanNumber(Parser& p) {
  if (p.text[p.pos] == '-') ++p.pos;
  if (!scanDigits(p)) return false;
  if (p.pos < p.length && p.text[p.pos] == '.') {
    ++p.pos;
    if (!scanDigits(p)) return false;
  }
  if (p.pos < p.length && (p.text[p.pos] == 'e' || p.text[p.pos] == 'E')) {
    ++p.pos;
    if (p.pos < p.length && (p.text[p.pos] == '+' || p.text[p.pos] == '-')) ++p.pos;
    if (!scanDigits(p)) return false;
  }
  return true;
}

bool scanLiteral(Parser& p, const char* word) {
  for (; *word != '\0'; ++word, ++p.pos) {
    if (atEnd(p)) return fail(p, p.length);
    // A mismatch leaves the scan on the differing byte, so "trux" fails at the x.
    if (p.text[p.pos] != *word) return false;
  }
  return true;
}

bool parseValue(Parser& p, int depth, const char* key, uint32_t key_length, int32_t* index);

// Links child as the next child of container, after the previous one.
void link(kestu_json_doc* doc, int32_t container, int32_t* last, int32_t child) {
  if (*last < 0) {
    // Children are chained in source order, and child_count grows with each.
    doc->nodes[container].first_child = child;
  } else {
    doc->nodes[*last].next_sibling = child;
  }
  doc->nodes[container].child_count++;
  *last = child;
}

bool parseArray(Parser& p, int32_t node, int depth) {
  ++p.pos;
  skipSpace(p);
  if (atEnd(p)) return fail(p, p.length);
  if (p.text[p.pos] == ']') {
    ++p.pos;
    return true;
  }
  int32_t last = -1;
  for (;;) {
    int32_t child;
    if (!parseValue(p, depth + 1, nullptr, 0, &child)) return false;
    link(p.doc, node, &last, child);
    skipSpace(p);
    if (atEnd(p)) return fail(p, p.length);
    char c = p.text[p.pos];
    if (c == ']') {
      ++p.pos;
      return true;
    }
    if (c != ',') return false;
    ++p.pos;
  }
}

bool parseObject(Parser& p, int32_t node, int depth) {
  ++p.pos;
  skipSpace(p);
  if (atEnd(p)) return fail(p, p.length);
  if (p.text[p.pos] == '}') {
    ++p.pos;
    return true;
  }
  int32_t last = -1;
  for (;;) {
    skipSpace(p);
    if (atEnd(p)) return fail(p, p.length);
    if (p.text[p.pos] != '"') return false;
    const char* key;
    uint32_t key_length;
    if (!scanString(p, &key, &key_length)) return false;
    skipSpace(p);
    if (atEnd(p)) return fail(p, p.length);
    if (p.text[p.pos] != ':') return false;
    ++p.pos;
    int32_t child;
    if (!parseValue(p, depth + 1, key, key_length, &child)) return false;
    link(p.doc, node, &last, child);
    skipSpace(p);
    if (atEnd(p)) return fail(p, p.length);
    char c = p.text[p.pos];
    if (c == '}') {
      ++p.pos;
      return true;
    }
    if (c != ',') return false;
    ++p.pos;
  }
}

// On failure p.pos is the error offset.
bool parseValue(Parser& p, int depth, const char* key, uint32_t key_length, int32_t* index) {
  skipSpace(p);
  if (atEnd(p)) return fail(p, p.length);
  // The depth check comes before the node is appended, so nesting past KESTU_JSON_MAX_DEPTH fails
  // without allocating; the root is at depth 0.
  if (depth > KESTU_JSON_MAX_DEPTH) {
    p.problem = KESTU_JSON_TOO_DEEP;
    return false;
  }
  size_t start = p.pos;
  char c = p.text[start];
  uint8_t kind;
  if (c == '{') {
    kind = KESTU_JSON_OBJECT;
  } else if (c == '[') {
    kind = KESTU_JSON_ARRAY;
  } else if (c == '"') {
    kind = KESTU_JSON_STRING;
  } else if (c == '-' || isDigit(c)) {
    kind = KESTU_JSON_NUMBER;
  } else if (c == 't' || c == 'f') {
    kind = KESTU_JSON_BOOLEAN;
  } else if (c == 'n') {
    kind = KESTU_JSON_NULL;
  } else {
    // Any other first byte fails with the problem left as KESTU_JSON_NOT_JSON, the default for
    // every grammar error.
    return false;
  }

  int32_t node = append(p, kind, key, key_length);
  // Both a failed realloc and the capacity cap land here.
  if (node < 0) {
    p.problem = KESTU_JSON_NO_MEMORY;
    return false;
  }
  *index = node;
  kestu_json_value* nodes = p.doc->nodes;
  switch (kind) {
    case KESTU_JSON_OBJECT:
      // text is set before recursing because appends in the children may move the array and leave
      // the nodes pointer stale; containers record only where they start.
      nodes[node].text = p.text + start;
      return parseObject(p, node, depth);
    case KESTU_JSON_ARRAY:
      nodes[node].text = p.text + start;
      return parseArray(p, node, depth);
    case KESTU_JSON_STRING: {
      const char* s;
      uint32_t n;
      if (!scanString(p, &s, &n)) return false;
      nodes[node].text = s;
      nodes[node].text_length = n;
      return true;
    }
    case KESTU_JSON_NUMBER:
      // A number is kept as its source text; conversion waits for kestu_json_f32 or
      // kestu_json_i64.
      if (!scanNumber(p)) return false;
      if (p.pos - start > UINT32_MAX) return fail(p, start);
      nodes[node].text = p.text + start;
      nodes[node].text_length = uint32_t(p.pos - start);
      return true;
    case KESTU_JSON_BOOLEAN:
      if (c == 't') {
        if (!scanLiteral(p, "true")) return false;
        nodes[node].boolean = 1;
      } else if (!scanLiteral(p, "false")) {
        return false;
      }
      return true;
    default:
      return scanLiteral(p, "null");
  }
}

const kestu_json_value* nodeAt(const kestu_json_doc* doc, int32_t index) {
  // Index -1 and any index outside the array give null, which is how the iteration accessors end.
  if (doc == nullptr || index < 0 || index >= doc->count) return nullptr;
  return &doc->nodes[index];
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

kestu_json_doc* kestu_json_parse(const char* text, size_t length, size_t* error_offset) {
  return kestu_json_parse_problem(text, length, error_offset, nullptr);
}

kestu_json_doc* kestu_json_parse_problem(const char* text, size_t length, size_t* error_offset,
                                         kestu_json_problem* problem) {
  // calloc leaves count and capacity at 0 and nodes null, so the first append allocates the array.
  auto* doc = static_cast<kestu_json_doc*>(std::calloc(1, sizeof(kestu_json_doc)));
  if (doc == nullptr) {
    if (problem != nullptr) *problem = KESTU_JSON_NO_MEMORY;
    return nullptr;
  }
  Parser p{text, length, 0, doc};
  int32_t root;
  bool ok = parseValue(p, 0, nullptr, 0, &root);
  if (ok) {
    skipSpace(p);
    // Anything but whitespace after the root fails, with the offset on the first extra byte.
    ok = atEnd(p);
  }
  if (!ok) {
    kestu_json_free(doc);
    if (error_offset != nullptr) *error_offset = p.pos;
    if (problem != nullptr) *problem = p.problem;
    return nullptr;
  }
  return doc;
}

void kestu_json_free(kestu_json_doc* doc) {
  if (doc == nullptr) return;
  std::free(doc->nodes);
  std::free(doc);
}

const kestu_json_value* kestu_json_root(const kestu_json_doc* doc) { return nodeAt(doc, 0); }

const kestu_json_value* kestu_json_first(const kestu_json_doc* doc, const kestu_json_value* node) {
  return node == nullptr ? nullptr : nodeAt(doc, node->first_child);
}

const kestu_json_value* kestu_json_next(const kestu_json_doc* doc, const kestu_json_value* node) {
  return node == nullptr ? nullptr : nodeAt(doc, node->next_sibling);
}

const kestu_json_value* kestu_json_member(const kestu_json_doc* doc, const kestu_json_value* node, const char* key) {
  if (node == nullptr || node->kind != KESTU_JSON_OBJECT || key == nullptr) return nullptr;
  size_t n = std::strlen(key);
  // A linear scan: with repeated keys the first one wins, and keys are matched as raw bytes.
  for (const kestu_json_value* m = kestu_json_first(doc, node); m != nullptr; m = kestu_json_next(doc, m)) {
    if (m->key_length == n && std::memcmp(m->key, key, n) == 0) return m;
  }
  return nullptr;
}

const kestu_json_value* kestu_json_at(const kestu_json_doc* doc, const kestu_json_value* node, int32_t index) {
  if (node == nullptr || node->kind != KESTU_JSON_ARRAY || index < 0) return nullptr;
  const kestu_json_value* e = kestu_json_first(doc, node);
  // Walks index siblings, so reading every element this way costs quadratic time; an index past
  // the end gives null.
  for (int32_t i = 0; e != nullptr && i < index; ++i) e = kestu_json_next(doc, e);
  return e;
}

bool kestu_json_f32(const kestu_json_value* node, float* value) {
  if (node == nullptr || node->kind != KESTU_JSON_NUMBER) return false;
  return kestu_parse_float(node->text, node->text_length, value);
}

bool kestu_json_i64(const kestu_json_value* node, int64_t* value) {
  if (node == nullptr || node->kind != KESTU_JSON_NUMBER) return false;
  return kestu_parse_int(node->text, node->text_length, value);
}

bool kestu_json_bool(const kestu_json_value* node, uint8_t* value) {
  if (node == nullptr || node->kind != KESTU_JSON_BOOLEAN) return false;
  *value = node->boolean;
  return true;
}

bool kestu_json_u64_hex(const kestu_json_value* node, uint64_t* value) {
  if (node == nullptr || node->kind != KESTU_JSON_STRING) return false;
  // One to sixteen hex digits with no prefix, so the value cannot overflow: "ff" gives 255, while
  // "0x1" is rejected.
  if (node->text_length < 1 || node->text_length > 16) return false;
  uint64_t v = 0;
  for (uint32_t i = 0; i < node->text_length; ++i) {
    int d = hexDigit(node->text[i]);
    if (d < 0) return false;
    v = (v << 4) | uint64_t(d);
  }
  *value = v;
  return true;
}

bool kestu_json_string_is(const kestu_json_value* node, const char* text) {
  if (node == nullptr || node->kind != KESTU_JSON_STRING || text == nullptr) return false;
  size_t n = std::strlen(text);
  return node->text_length == n && std::memcmp(node->text, text, n) == 0;
}

bool kestu_json_string_copy(const kestu_json_value* node, char* buffer, size_t size) {
  if (node == nullptr || node->kind != KESTU_JSON_STRING || size == 0) return false;
  // Cuts silently and still returns true: "hello" into a buffer of size 4 gives "hel".
  size_t n = node->text_length < size - 1 ? node->text_length : size - 1;
  std::memcpy(buffer, node->text, n);
  buffer[n] = '\0';
  return true;
}
