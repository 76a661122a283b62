// Tests of the JSON reader: nodes, numbers and literals, refusals with their offsets, nesting and access.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/foundation/json.h"

namespace {

// Lets unique_ptr release documents through kestu_json_free.
struct DocDeleter {
  void operator()(kestu_json_doc* doc) const { kestu_json_free(doc); }
};
using Doc = std::unique_ptr<kestu_json_doc, DocDeleter>;

// Keeps the text alive as long as the document that points into it.
struct Parsed {
  // Members are initialised in declaration order, so text is in place before parsing. Offset first
  // holds 999, a marker that shows whether the parser wrote it.
  explicit Parsed(std::string source)
      : text(std::move(source)), doc(kestu_json_parse(text.data(), text.size(), &offset)) {}
  // The nodes point into text, and a short string keeps its characters inside the object. Deleting
  // the copy constructor also suppresses the implicit move, so a Parsed is never relocated away
  // from its nodes' text.
  Parsed(const Parsed&) = delete;
  explicit operator bool() const { return doc != nullptr; }
  const kestu_json_doc* get() const { return doc.get(); }
  const kestu_json_doc* operator->() const { return doc.get(); }
  const kestu_json_value* root() const { return kestu_json_root(doc.get()); }
  std::string text;
  size_t offset = 999;
  Doc doc;
};

// Keys and values are not terminated in the source, so they are rebuilt from pointer and length.
std::string Text(const kestu_json_value* v) { return std::string(v->text, v->text_length); }
std::string Key(const kestu_json_value* v) { return std::string(v->key, v->key_length); }

// Wraps inner in depth pairs of brackets; for example, Nested(2, "1") is [[1]].
std::string Nested(int depth, const std::string& inner) {
  return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

TEST(JsonParse, BuildsNodesInDocumentOrderPointingIntoTheText) {
  std::string text = R"({"name": "hall", "size": [1.5, -2], "deep": {"on": true}, "none": null})";
  Parsed doc(text);
  ASSERT_TRUE(doc);
  const kestu_json_doc* d = doc.get();
  // The eight nodes are the root, its four members, the two elements of size and the one member of
  // deep. The node array starts with room for 64.
  ASSERT_EQ(d->count, 8);
  EXPECT_EQ(d->capacity, 64u);
  const kestu_json_value* root = kestu_json_root(d);
  ASSERT_EQ(root, &d->nodes[0]);
  EXPECT_EQ(root->kind, KESTU_JSON_OBJECT);
  EXPECT_EQ(root->text, doc.text.data());
  EXPECT_EQ(root->key, nullptr);
  EXPECT_EQ(root->child_count, 4);

  // Nodes are stored depth-first in document order, so each container's children follow it
  // directly.
  const uint8_t kinds[] = {KESTU_JSON_OBJECT, KESTU_JSON_STRING, KESTU_JSON_ARRAY,   KESTU_JSON_NUMBER,
                           KESTU_JSON_NUMBER, KESTU_JSON_OBJECT, KESTU_JSON_BOOLEAN, KESTU_JSON_NULL};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d->nodes[i].kind, kinds[i]) << i;

  const kestu_json_value* name = kestu_json_first(d, root);
  EXPECT_EQ(Key(name), "name");
  // A key points just past its opening quote, two bytes into the text, and a string's text
  // excludes its quotes.
  EXPECT_EQ(name->key, doc.text.data() + 2);
  EXPECT_EQ(Text(name), "hall");
  const kestu_json_value* size = kestu_json_next(d, name);
  EXPECT_EQ(Key(size), "size");
  EXPECT_EQ(*size->text, '[');
  EXPECT_EQ(size->child_count, 2);
  // A container's text points at its opening bracket with a length of 0.
  EXPECT_EQ(size->text_length, 0u);
  EXPECT_EQ(Text(kestu_json_at(d, size, 1)), "-2");
  EXPECT_EQ(kestu_json_at(d, size, 1)->key, nullptr);
  const kestu_json_value* on = kestu_json_member(d, kestu_json_member(d, root, "deep"), "on");
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->boolean, 1);
  const kestu_json_value* none = kestu_json_member(d, root, "none");
  EXPECT_EQ(kestu_json_next(d, none), nullptr);
  // A null node has no text at all, and the last member has no next sibling.
  EXPECT_EQ(none->text, nullptr);
}

TEST(JsonParse, EmptyContainersHaveNoChildren) {
  for (const char* text : {"[]", "{}", " [ ] ", "\t{\r\n}\n"}) {
    Parsed doc(text);
    ASSERT_TRUE(doc) << text;
    const kestu_json_value* root = doc.root();
    EXPECT_EQ(root->child_count, 0) << text;
    // An empty container marks its missing first child with -1.
    EXPECT_EQ(root->first_child, -1) << text;
    EXPECT_EQ(kestu_json_first(doc.get(), root), nullptr) << text;
    EXPECT_EQ(doc->count, 1) << text;
  }
}

TEST(JsonParse, NumbersStayAsWritten) {
  // Numbers keep their written text, and leading zeros such as 007 are accepted.
  for (const char* text : {"-0", "007", "1.50", "1E5", "-1.5e-3", "2e+08", "0"}) {
    Parsed doc(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(doc.root()->kind, KESTU_JSON_NUMBER);
    EXPECT_EQ(Text(doc.root()), text);
  }
}

TEST(JsonParse, LiteralsGiveTheirKinds) {
  Parsed doc("[true,false,null]");
  ASSERT_TRUE(doc);
  const kestu_json_value* root = doc.root();
  ASSERT_EQ(root->child_count, 3);
  const kestu_json_value* t = kestu_json_at(doc.get(), root, 0);
  const kestu_json_value* f = kestu_json_at(doc.get(), root, 1);
  const kestu_json_value* n = kestu_json_at(doc.get(), root, 2);
  EXPECT_EQ(t->kind, KESTU_JSON_BOOLEAN);
  EXPECT_EQ(t->boolean, 1);
  EXPECT_EQ(f->kind, KESTU_JSON_BOOLEAN);
  EXPECT_EQ(f->boolean, 0);
  EXPECT_EQ(n->kind, KESTU_JSON_NULL);
}

TEST(JsonParse, RefusesWithTheOffsetWhereTheScanStopped) {
  struct Case {
    std::string text;
    size_t offset;
    // Most cases expect the not-JSON problem; only the depth cases override it.
    kestu_json_problem problem = KESTU_JSON_NOT_JSON;
  } cases[] = {
      {"", 0},
      {"   ", 3},
      {"[1,]", 3},
      {"[,1]", 1},
      {"{\"a\" 1}", 5},
      {"[1 2]", 3},
      {"{\"a\":1,}", 7},
      {"{1:2}", 1},
      {"true1", 4},
      {"[1]x", 3},
      {"tru", 3},
      {"trux", 3},
      {"True", 0},
      {"nul", 3},
      {"-", 1},
      {"-x", 1},
      {"+1", 0},
      {".5", 0},
      {"1.", 2},
      {"1.x", 2},
      {"1e", 2},
      {"1e+", 3},
      {"1ex", 2},
      {"\"a\\b\"", 2},
      {"\"a\tb\"", 2},
      {"\"a\nb\"", 2},
      {"{\"k\\\":1}", 3},
      {"\"abc", 4},
      {"[1", 2},
      {"{", 1},
      {"{\"a\"", 4},
      {"{\"a\":", 5},
      {std::string("[\0]", 3), 1},
      {std::string("1 \0", 3), 2},
      {std::string("\"a\0\"", 4), 2},
      {Nested(34, ""), 33, KESTU_JSON_TOO_DEEP},
      {Nested(33, "1"), 33, KESTU_JSON_TOO_DEEP},
      {"[{\"a\":" + Nested(32, "") + "}]", 6 + 31, KESTU_JSON_TOO_DEEP},
      // Deep enough, then not JSON: the grammar's fault, not the depth's.
      {Nested(32, "x"), 32},
  };
  // The offset is where the scan stopped: the offending character, or the text length when input
  // ends early, as in "tru" at 3. Any backslash escape is refused at its backslash, as are raw
  // tabs, newlines and NUL bytes. Depth allows 33 levels, counting both the root and a scalar. So
  // 34 brackets fail at offset 33, and so does a 1 inside 33 brackets.
  for (const Case& c : cases) {
    Parsed doc(c.text);
    EXPECT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.offset, c.offset) << c.text;
    // The same refusal, with what stopped it.
    size_t offset = 999;
    // The problem starts at a value none of the cases expects, so a parser that never sets it
    // fails the check.
    kestu_json_problem problem = KESTU_JSON_NO_MEMORY;
    EXPECT_EQ(kestu_json_parse_problem(c.text.data(), c.text.size(), &offset, &problem), nullptr) << c.text;
    EXPECT_EQ(offset, c.offset) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
  // A null offset pointer is accepted.
  EXPECT_EQ(kestu_json_parse("[1,]", 4, nullptr), nullptr);
}

TEST(JsonParse, EveryCutOfADocumentEndsEarlyAtTheCut) {
  const std::string text = "{\"name\": \"hall\", \"on\": [true, false, null], \"x\": -1.5e-3, \"o\": {}}";
  ASSERT_TRUE(Parsed(text));
  ASSERT_TRUE(Parsed(text + " \t\r\n"));
  for (size_t cut = 0; cut < text.size(); ++cut) {
    Parsed doc(text.substr(0, cut));
    // Every cut ends early, so the reported offset must be the cut itself; a cut at 0 gives 0.
    EXPECT_FALSE(doc) << cut;
    EXPECT_EQ(doc.offset, cut);
  }
}

TEST(JsonParse, AcceptsNestingUpToThirtyTwoLevelsBelowTheRoot) {
  // 33 brackets is the deepest accepted, and a scalar inside 32 brackets also takes the 33rd
  // level.
  EXPECT_TRUE(Parsed(Nested(33, "")));
  EXPECT_TRUE(Parsed(Nested(32, "1")));
  Parsed doc("{\"a\":" + Nested(31, "{}") + "}");
  ASSERT_TRUE(doc);
  // The 33 nodes are the root object, the 31 arrays and the innermost empty object.
  EXPECT_EQ(doc->count, 33);
}

TEST(JsonParse, ReadsOnlyTheGivenLengthAndAcceptsTrailingSpace) {
  const char text[] = "[1]   garbage";
  // A length of 6 covers "[1]" and three spaces, so the trailing space is accepted and the garbage
  // after it is never read. A length of 2 leaves "[1", which is refused.
  Doc doc(kestu_json_parse(text, 6, nullptr));
  ASSERT_TRUE(doc);
  EXPECT_EQ(kestu_json_root(doc.get())->child_count, 1);
  Doc cut(kestu_json_parse(text, 2, nullptr));
  EXPECT_FALSE(cut);
}

TEST(JsonParse, GrowsTheNodeArrayByDoubling) {
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) text += std::to_string(i) + (i < 999 ? "," : "]");
  Parsed doc(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->count, 1001);
  // 1001 nodes need 1024 slots, reached from 64 by doubling four times.
  EXPECT_EQ(doc->capacity, 1024u);
  int expected = 0;
  // kestu_json_next walks the elements in order and returns null after the last.
  for (const kestu_json_value* v = kestu_json_first(doc.get(), doc.root()); v != nullptr;
       v = kestu_json_next(doc.get(), v)) {
    int64_t n;
    ASSERT_TRUE(kestu_json_i64(v, &n));
    EXPECT_EQ(n, expected++);
  }
  EXPECT_EQ(expected, 1000);
}

TEST(JsonAccess, MembersAndElementsAreFoundOrNull) {
  Parsed doc(R"({"k": 1, "kk": 2, "k": 3, "list": [10, 20]})");
  ASSERT_TRUE(doc);
  const kestu_json_doc* d = doc.get();
  const kestu_json_value* root = kestu_json_root(d);
  // Both copies of a duplicate key are kept as children, and member lookup stops at the first
  // match.
  EXPECT_EQ(root->child_count, 4);
  int64_t v = 0;
  ASSERT_TRUE(kestu_json_i64(kestu_json_member(d, root, "k"), &v));
  EXPECT_EQ(v, 1) << "the first of duplicate keys wins";
  ASSERT_TRUE(kestu_json_i64(kestu_json_member(d, root, "kk"), &v));
  EXPECT_EQ(v, 2);
  // An empty key matches no member.
  EXPECT_EQ(kestu_json_member(d, root, ""), nullptr);
  EXPECT_EQ(kestu_json_member(d, root, "missing"), nullptr);

  const kestu_json_value* list = kestu_json_member(d, root, "list");
  EXPECT_EQ(kestu_json_at(d, list, -1), nullptr);
  EXPECT_EQ(kestu_json_at(d, list, 2), nullptr);
  ASSERT_TRUE(kestu_json_i64(kestu_json_at(d, list, 1), &v));
  EXPECT_EQ(v, 20);
  EXPECT_EQ(kestu_json_at(d, root, 0), nullptr) << "an object is not an array";
  EXPECT_EQ(kestu_json_member(d, list, "k"), nullptr) << "an array is not an object";

  // A null node flows through every accessor, so lookups can be chained.
  float f = 5.0f;
  const kestu_json_value* nothing = kestu_json_member(d, nullptr, "k");
  EXPECT_EQ(nothing, nullptr);
  EXPECT_EQ(kestu_json_first(d, nothing), nullptr);
  EXPECT_EQ(kestu_json_next(d, nothing), nullptr);
  EXPECT_EQ(kestu_json_at(d, nothing, 0), nullptr);
  EXPECT_FALSE(kestu_json_f32(nothing, &f));
  // A failed conversion leaves the output as it was.
  EXPECT_EQ(f, 5.0f);
  EXPECT_EQ(kestu_json_root(nullptr), nullptr);
  kestu_json_free(nullptr);
}

TEST(JsonAccess, ValuesConvertOnlyFromTheirKind) {
  Parsed doc(R"({"f": 0.1, "i": 1.0, "e": 1e3, "b": false, "s": "0.5", "big": 99999999999999999999})");
  ASSERT_TRUE(doc);
  const kestu_json_doc* d = doc.get();
  const kestu_json_value* root = kestu_json_root(d);
  float f = 0;
  ASSERT_TRUE(kestu_json_f32(kestu_json_member(d, root, "f"), &f));
  // 0.1 converts to the float nearest it, the same value as the literal 0.1f.
  EXPECT_EQ(f, 0.1f);
  int64_t i = 77;
  // i64 takes only plain integer text: 1.0, 1e3 and a value beyond 64 bits are refused, and i
  // keeps 77.
  EXPECT_FALSE(kestu_json_i64(kestu_json_member(d, root, "i"), &i));
  EXPECT_FALSE(kestu_json_i64(kestu_json_member(d, root, "e"), &i));
  EXPECT_FALSE(kestu_json_i64(kestu_json_member(d, root, "big"), &i));
  EXPECT_EQ(i, 77);
  f = 9.0f;
  EXPECT_FALSE(kestu_json_f32(kestu_json_member(d, root, "s"), &f)) << "a string is not a number";
  // The float conversion refuses "big" too, and f keeps 9.
  EXPECT_FALSE(kestu_json_f32(kestu_json_member(d, root, "big"), &f));
  EXPECT_EQ(f, 9.0f);
  uint8_t b = 9;
  ASSERT_TRUE(kestu_json_bool(kestu_json_member(d, root, "b"), &b));
  EXPECT_EQ(b, 0);
  b = 9;
  // A number node does not convert to a boolean.
  EXPECT_FALSE(kestu_json_bool(kestu_json_member(d, root, "f"), &b));
  EXPECT_EQ(b, 9);
}

TEST(JsonAccess, HexStringsOfOneToSixteenDigits) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"\"7\"", true, 7},
      {"\"aBcD\"", true, 0xABCD},
      {"\"FFFFFFFFFFFFFFFF\"", true, UINT64_MAX},
      {"\"0123456789abcdef\"", true, 0x0123456789ABCDEFull},
      {"\"\"", false, 0},
      {"\"0x10\"", false, 0},
      {"\"-1\"", false, 0},
      {"\"+1\"", false, 0},
      {"\" 1\"", false, 0},
      {"\"g\"", false, 0},
      {"\"11111111111111111\"", false, 0},
      {"12", false, 0},
  };
  // Only a string of 1 to 16 hex digits, in either case, is taken. An empty string, a 0x prefix, a
  // sign, a space, another character, a 17th digit or a number node is refused and leaves v at 42.
  for (const Case& c : cases) {
    Parsed doc(c.text);
    ASSERT_TRUE(doc) << c.text;
    uint64_t v = 42;
    EXPECT_EQ(kestu_json_u64_hex(doc.root(), &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 42u) << c.text;
  }
}

TEST(JsonAccess, StringsCompareAndCopyByLength) {
  Parsed doc("[\"door\", \"\xC3\xA9t\xC3\xA9\", 4]");
  ASSERT_TRUE(doc);
  const kestu_json_doc* d = doc.get();
  const kestu_json_value* root = kestu_json_root(d);
  const kestu_json_value* door = kestu_json_at(d, root, 0);
  // Comparison uses the string's length, so neither a prefix nor a longer text matches. A number
  // node never matches, even with the same text.
  EXPECT_TRUE(kestu_json_string_is(door, "door"));
  EXPECT_FALSE(kestu_json_string_is(door, "doo"));
  EXPECT_FALSE(kestu_json_string_is(door, "doors"));
  EXPECT_FALSE(kestu_json_string_is(kestu_json_at(d, root, 2), "4"));
  // Bytes are compared as they stand, so multibyte UTF-8 matches itself.
  EXPECT_TRUE(kestu_json_string_is(kestu_json_at(d, root, 1), "\xC3\xA9t\xC3\xA9"));

  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_TRUE(kestu_json_string_copy(door, buf, sizeof buf));
  EXPECT_STREQ(buf, "door");
  // A short buffer truncates to its size minus 1 and still reports success. Only a size of 0
  // fails, leaving the buffer untouched, and a non-string node fails as well.
  EXPECT_TRUE(kestu_json_string_copy(door, buf, 3));
  EXPECT_STREQ(buf, "do");
  EXPECT_TRUE(kestu_json_string_copy(door, buf, 1));
  EXPECT_STREQ(buf, "");
  buf[0] = 'x';
  EXPECT_FALSE(kestu_json_string_copy(door, buf, 0));
  EXPECT_EQ(buf[0], 'x');
  EXPECT_FALSE(kestu_json_string_copy(kestu_json_at(d, root, 2), buf, sizeof buf));
}

}  // namespace
