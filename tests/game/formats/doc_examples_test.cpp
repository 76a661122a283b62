// The JSON examples of the guides in docs/ load as printed, through the
// readers the room tool uses (kestu_roomdesc_accept for rooms,
// kestu_worlddesc_parse for world files), so an example that a change of the
// format breaks fails here rather than in the hands of someone who copied it.
//
// A fenced block's info string says what the block holds:
//   ```json               a whole file: a room, or a world file when it has
//                         "kestu_world";
//   ```json SECTION       elements of one list of a room ("statics", "doors",
//                         "ropes", "zones", "mechanisms", ...), separated by
//                         commas as in a room file; they are loaded as the one
//                         list of the smallest room that holds them,
//                         {"kestu_room": 2, "SECTION": [...]}, so a fragment
//                         whose mechanisms name each other's signals is checked
//                         for its links as well;
//   ... refused: MESSAGE  either of the two, shown because it does not load:
//                         it must fail, and with that message.
// A block in another language (sh, text) is no example. A fence without a
// language is reported, so that an example cannot slip past unlabelled.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/formats/roomdesc_accept.h"
#include "game/formats/world_format.h"

namespace {

struct Block {
  int line = 0;          // of the opening fence, from 1
  std::string section;   // empty for a whole file
  bool refused = false;  // marked as one that does not load
  std::string message;   // what a refused block fails with
  std::string text;      // the lines between the fences, each with its line feed
};

struct Outcome {
  bool loaded;
  int line;  // in the guide; the fence's line when the reader names no place
  std::string message;
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Up to three spaces, then a run of at least three backticks; the run's
// length, or 0 for a line that is no fence.
size_t fenceRun(const std::string& line) {
  size_t at = line.find_first_not_of(' ');
  if (at > 3) return 0;  // npos too: a blank line
  size_t run = line.find_first_not_of('`', at);
  run = (run == std::string::npos ? line.size() : run) - at;
  return run >= 3 ? run : 0;
}

Outcome loadRoom(const Block& b) {
  const std::string text =
      b.section.empty() ? b.text : "{\"kestu_room\": 2, \"" + b.section + "\": [\n" + b.text + "]}";
  auto desc = std::make_unique<kestu_roomdesc>();
  kestu_roomdesc_refusal why{};
  if (kestu_roomdesc_accept(desc.get(), text.data(), text.size(), &why)) return {true, 0, ""};
  if (why.mechanism >= 0) return {false, b.line, "mechanism " + std::to_string(why.mechanism) + ": " + why.message};
  // A fragment's room opens on a line of its own before the block's first.
  const int at = b.section.empty() ? why.line : why.line - 1;
  return {false, at > 0 ? b.line + at : b.line, why.message};
}

Outcome loadWorld(const Block& b) {
  auto desc = std::make_unique<kestu_worlddesc>();
  int32_t line = 0;
  char message[128] = "";
  if (kestu_worlddesc_parse(desc.get(), b.text.data(), b.text.size(), &line, message, sizeof message) != 0)
    return {true, 0, ""};
  return {false, line > 0 ? b.line + line : b.line, message};
}

// Loads every example of a guide and returns its problems, each as
// "NAME:LINE: what is wrong"; adds to `kinds` what the examples were ("room",
// "world" or the section's name).
std::vector<std::string> checkGuide(const std::string& name, const std::string& markdown,
                                    std::set<std::string>* kinds) {
  std::vector<std::string> problems;
  auto report = [&](int line, const std::string& what) {
    problems.push_back(name + ":" + std::to_string(line) + ": " + what);
  };
  std::istringstream in(markdown);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t run = fenceRun(line);
    if (run == 0) continue;
    const std::string info = line.substr(line.find('`') + run);
    Block b;
    b.line = number;
    bool closed = false;
    while (!closed && std::getline(in, line)) {
      ++number;
      const size_t end = fenceRun(line);
      closed = end >= run && trim(line).size() == end;
      if (!closed) b.text += line + "\n";
    }
    if (!closed) {
      report(b.line, "the block has no closing fence");
      break;
    }
    std::istringstream words(info);
    std::string language, word;
    words >> language;
    if (language.empty()) {
      report(b.line, "a fenced block names its language: json for an example");
      continue;
    }
    if (language != "json") continue;
    if (words >> word && word != "refused:") {
      b.section = word;
      word.clear();
      words >> word;
    }
    if (word == "refused:") {
      b.refused = true;
      std::getline(words, b.message);
      b.message = trim(b.message);
    } else if (!word.empty()) {
      report(b.line, "the fence holds more than json, a section and \"refused: MESSAGE\"");
      continue;
    }

    const bool world = b.section.empty() && b.text.find("\"kestu_world\"") != std::string::npos;
    const Outcome got = world ? loadWorld(b) : loadRoom(b);
    kinds->insert(world ? "world" : b.section.empty() ? "room" : b.section);
    if (!b.refused && !got.loaded) report(got.line, "the example does not load: " + got.message);
    if (b.refused && got.loaded) report(b.line, "the example is marked refused but loads");
    if (b.refused && !got.loaded && got.message != b.message)
      report(got.line, "the example is refused with \"" + got.message + "\", not \"" + b.message + "\"");
  }
  return problems;
}

std::string readWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The guides of docs/; a page the README or a guide names must be among them.
const char* const kGuides[] = {"mechanics.md", "editor.md", "client.md", "loadbot.md", "testserver.md", "tools.md"};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST(DocumentExamples, EveryJsonBlockOfTheGuidesLoadsAsItsFenceSays) {
  std::set<std::string> kinds;
  for (const char* guide : kGuides) {
    const std::string text = readWhole(std::string(KESTU_DOCS_DIR) + "/" + guide);
    ASSERT_FALSE(text.empty()) << "cannot read docs/" << guide;
    for (const std::string& problem : checkGuide(std::string("docs/") + guide, text, &kinds)) ADD_FAILURE() << problem;
  }
  // Fewer kinds than the guides show would mean that the fences were misread,
  // not that every example loads.
  for (const char* kind : {"room", "world", "statics", "doors", "ropes", "zones", "mechanisms"})
    EXPECT_EQ(kinds.count(kind), 1u) << "no " << kind << " example found in the guides";
}

// A page the documents point to is there, and its examples are loaded above.
TEST(DocumentExamples, EveryPageTheDocumentsNameIsAGuideThatIsThere) {
  const std::set<std::string> guides(std::begin(kGuides), std::end(kGuides));
  std::vector<std::string> documents = {"../README.md"};
  documents.insert(documents.end(), std::begin(kGuides), std::end(kGuides));
  const std::regex named("docs/([A-Za-z0-9_-]+\\.md)");
  for (const std::string& document : documents) {
    const std::string text = readWhole(std::string(KESTU_DOCS_DIR) + "/" + document);
    ASSERT_FALSE(text.empty()) << "cannot read docs/" << document;
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
      const std::string page = (*it)[1];
      EXPECT_EQ(guides.count(page), 1u) << document << " names docs/" << page << ", which is no guide of this test";
      EXPECT_FALSE(readWhole(std::string(KESTU_DOCS_DIR) + "/" + page).empty())
          << document << " names docs/" << page << ", which cannot be read";
    }
  }
}

TEST(DocumentExamples, AnExampleThatDoesNotLoadAsMarkedIsReportedAtItsLine) {
  const std::string lever = "{\"kind\": \"lever\", \"id\": 1, \"pos\": [0, 0], \"half\": [0.1, 0.6]}";
  const std::string trapdoor = "{\"kind\": \"trapdoor\", \"pos\": [0, 0], \"half\": [1, 0.1]}";
  struct Case {
    const char* what;
    std::string markdown;
    std::string problems;
  };
  const Case cases[] = {
      {"fragments linked among themselves load",
       "Text.\n```json mechanisms\n" + lever +
           ",\n{\"kind\": \"gate\", \"trigger\": 1, \"pos\": [0, 0], \"half\": [1, 1], \"to\": [0, 2], \"speed\": 1}\n```\n",
       ""},
      {"a fragment is reported at its element's line", "```json mechanisms\n" + lever + ",\n" + trapdoor + "\n```\n",
       "g.md:3: the example does not load: a trapdoor needs a mass or a trigger\n"},
      {"a trigger that names no emitter of the block",
       "```json mechanisms\n{\"kind\": \"gate\", \"trigger\": 5, \"pos\": [0, 0], \"half\": [1, 1], \"to\": [0, 2], "
       "\"speed\": 1}\n```\n",
       "g.md:1: the example does not load: mechanism 0: trigger names no lever, plate, button or relay\n"},
      {"a whole room is reported at the line of its value",
       "# A room\n\n```json\n{\n  \"kestu_room\": 2,\n  \"gravity\": \"down\"\n}\n```\n",
       "g.md:6: the example does not load: gravity\n"},
      {"a world file is read as one", "```json\n{\n  \"kestu_world\": 1,\n  \"start\": \"hall\"\n}\n```\n",
       "g.md:4: the example does not load: start must be {\"room\": NAME, \"door\": ID}\n"},
      {"a refused block fails with its message",
       "```json mechanisms refused: a trapdoor needs a mass or a trigger\n" + trapdoor + "\n```\n", ""},
      {"a refused block that loads",
       "```json ropes refused: rope length must be within 0.5..200\n{\"pos\": [0, 5], \"length\": 2}\n```\n",
       "g.md:1: the example is marked refused but loads\n"},
      {"a refused block that fails for another reason",
       "```json refused: unknown key\n{\"kestu_room\": 2, \"limits\": {\"players\": -1}}\n```\n",
       "g.md:2: the example is refused with \"players\", not \"unknown key\"\n"},
      {"a fence without a language", "```\n{\"kestu_room\": 3}\n```\n",
       "g.md:1: a fenced block names its language: json for an example\n"},
      {"an unclosed fence", "```json ropes\n{\"pos\": [0, 5], \"length\": 2}\n",
       "g.md:1: the block has no closing fence\n"},
      {"other languages are no examples", "```sh\nkestu_roomtool check hall.room\n```\n", ""},
  };
  for (const Case& c : cases) {
    std::set<std::string> kinds;
    EXPECT_EQ(joined(checkGuide("g.md", c.markdown, &kinds)), c.problems) << c.what;
  }
}

}  // namespace
