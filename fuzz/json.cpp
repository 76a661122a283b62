// Feeds arbitrary text to the JSON reader and walks whatever it accepts with
// every accessor, checking that the document's links stay inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/foundation/json.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Visits the node and then, through first and next, each of its children in turn. The node must
// lie inside the document's node array, and each non-empty text or key span must lie inside the
// input. The children counted must equal child_count.
void Walk(const kestu_json_doc* doc, const kestu_json_value* node, const char* text, size_t size) {
  Check(node >= doc->nodes && node < doc->nodes + doc->count);
  if (node->text_length > 0) Check(node->text >= text && node->text + node->text_length <= text + size);
  if (node->key_length > 0) Check(node->key >= text && node->key + node->key_length <= text + size);
  float f;
  int64_t i;
  uint8_t b;
  uint64_t h;
  // Only eight bytes, so any longer string runs into the copy's bound.
  char copy[8];
  (void)kestu_json_f32(node, &f);
  (void)kestu_json_i64(node, &i);
  (void)kestu_json_bool(node, &b);
  (void)kestu_json_u64_hex(node, &h);
  kestu_json_string_copy(node, copy, sizeof copy);
  kestu_json_string_is(node, "kestu_room");
  kestu_json_member(doc, node, "name");
  kestu_json_at(doc, node, 3);
  int32_t children = 0;
  for (const kestu_json_value* c = kestu_json_first(doc, node); c != nullptr; c = kestu_json_next(doc, c)) {
    Check(c > node);  // document order: children after their container
    Walk(doc, c, text, size);
    ++children;
  }
  Check(children == node->child_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  // Starts out of range, so a failed parse that never sets the offset also fails the check below.
  size_t offset = SIZE_MAX;
  kestu_json_doc* doc = kestu_json_parse(text, size, &offset);
  if (doc == nullptr) {
    Check(offset <= size);
    return 0;
  }
  Walk(doc, kestu_json_root(doc), text, size);
  // Freed only after the walk, since every node and span points into the document or the input.
  kestu_json_free(doc);
  return 0;
}
