// The one JSON reader of every JSON file in the system. It takes the subset
// the system's writers produce (no escapes in strings, nesting at most 32
// levels below the root), parses a text of known length in one pass into a
// flat array of nodes that point into the caller's text, and converts numbers
// only when asked, through the system's own number conversion, so the same
// text gives the same floats on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

enum kestu_json_type : uint8_t {
  KESTU_JSON_NULL = 0,
  KESTU_JSON_BOOLEAN = 1,
  KESTU_JSON_NUMBER = 2,
  KESTU_JSON_STRING = 3,
  KESTU_JSON_ARRAY = 4,
  KESTU_JSON_OBJECT = 5,
};

// Deepest level below the root at which a value may stand.
inline constexpr int KESTU_JSON_MAX_DEPTH = 32;

// One node. Keys and texts are neither copied nor terminated: they point into
// the parsed text, which must outlive the document.
struct kestu_json_value {
  uint8_t kind;     // a kestu_json_type
  uint8_t boolean;  // 1 for true; 0 otherwise and for every other kind
  const char* key;  // member of an object: the key behind its quote; else null
  uint32_t key_length;
  const char* text;      // number: as written; string: behind the quote; container: its bracket
  uint32_t text_length;  // number and string only
  int32_t first_child;   // node index, -1 for none
  int32_t next_sibling;  // node index, -1 for none
  int32_t child_count;   // arrays and objects
};

// Nodes in document order: a container before its children, the root first.
struct kestu_json_doc {
  kestu_json_value* nodes;
  int32_t count;
  uint32_t capacity;
};

// ---- Parsing ----------------------------------------------------------------

// The document, or null. On a syntax error, a value nested too deep or a
// failed allocation, error_offset (when given) receives the byte offset where
// the scan stopped: the offending byte, the start of the value too deep, or
// the length when the text ends early. It is not written when the document
// record itself cannot be allocated.
[[nodiscard]] kestu_json_doc* kestu_json_parse(const char* text, size_t length, size_t* error_offset);
// Why a parse failed, for a reader that names it: nesting deeper than
// KESTU_JSON_MAX_DEPTH is told apart from text that is not JSON at all.
enum kestu_json_problem : uint8_t {
  KESTU_JSON_NOT_JSON = 0,   // a byte the grammar does not take there, or the text ends early
  KESTU_JSON_TOO_DEEP = 1,   // the value at the offset stands deeper than KESTU_JSON_MAX_DEPTH
  KESTU_JSON_NO_MEMORY = 2,  // the document or its node array could not be allocated
};
// kestu_json_parse that also says, on every failure, which problem stopped
// it (when `problem` is given; untouched on success).
[[nodiscard]] kestu_json_doc* kestu_json_parse_problem(const char* text, size_t length, size_t* error_offset,
                                                       kestu_json_problem* problem);
// Frees the nodes and the document; null is accepted.
void kestu_json_free(kestu_json_doc* doc);

// ---- Walking (a null document or node gives null) ----------------------------

const kestu_json_value* kestu_json_root(const kestu_json_doc* doc);
const kestu_json_value* kestu_json_first(const kestu_json_doc* doc, const kestu_json_value* node);
const kestu_json_value* kestu_json_next(const kestu_json_doc* doc, const kestu_json_value* node);
// The first member of an object with exactly this key.
const kestu_json_value* kestu_json_member(const kestu_json_doc* doc, const kestu_json_value* node, const char* key);
// Element index of an array, walking the sibling chain.
const kestu_json_value* kestu_json_at(const kestu_json_doc* doc, const kestu_json_value* node, int32_t index);

// ---- Values (false for a null node or another kind; output then untouched) ---

// A number that kestu_parse_float accepts.
[[nodiscard]] bool kestu_json_f32(const kestu_json_value* node, float* value);
// A number that kestu_parse_int accepts: no point, no exponent.
[[nodiscard]] bool kestu_json_i64(const kestu_json_value* node, int64_t* value);
[[nodiscard]] bool kestu_json_bool(const kestu_json_value* node, uint8_t* value);
// A string of 1 to 16 hexadecimal digits of either case, nothing else.
[[nodiscard]] bool kestu_json_u64_hex(const kestu_json_value* node, uint64_t* value);
bool kestu_json_string_is(const kestu_json_value* node, const char* text);
// Copies and terminates at most size - 1 bytes of a string; a longer string
// is cut. False for another kind or size 0.
bool kestu_json_string_copy(const kestu_json_value* node, char* buffer, size_t size);
