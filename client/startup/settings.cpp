#include "client/startup/settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "game/foundation/plural.h"

namespace {

// fgets with a 1,024-byte buffer: a longer line's tail is read as a line of its own.
constexpr size_t kPiece = 1023;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const char* begin, const char* end) {
  while (begin < end && is_blank(*begin)) ++begin;
  while (end > begin && is_trailing(end[-1])) --end;
  return std::string(begin, end);
}

bool is_flag(const char* const* flags, const std::string& key) {
  for (; flags && *flags; ++flags)
    if (key == *flags) return true;
  return false;
}

bool flag_on(const std::string& value) {
  return value.empty() || value == "true" || value == "1" || value == "yes" || value == "on";
}

// One line: false when it names no key (or "config"). Each string added to
// out gets "PATH:LINE: KEY =" in origins, when given, so that a bad value
// names the line it came from.
bool config_line(const char* line, size_t length, const char* const* flags, std::vector<std::string>* out,
                 const char* path, int number, std::vector<kestu_arg_origin>* origins) {
  // A NUL ends the line as it ends a C string.
  const char* nul = static_cast<const char*>(std::memchr(line, '\0', length));
  if (nul) length = static_cast<size_t>(nul - line);
  const char* hash = static_cast<const char*>(std::memchr(line, '#', length));
  if (hash) length = static_cast<size_t>(hash - line);
  const char* equals = static_cast<const char*>(std::memchr(line, '=', length));
  if (!equals) return false;
  const std::string written = trimmed(line, equals);
  std::string key = written;
  const std::string value = trimmed(equals + 1, line + length);
  for (char& c : key)
    if (c == '_') c = '-';
  if (key.empty() || key == "config") return false;
  const std::string where =
      origins ? std::string(path ? path : "") + ":" + std::to_string(number) + ": " + written + " =" : std::string();
  if (!is_flag(flags, key)) {
    out->push_back("--" + key);
    out->push_back(value);
    if (origins) origins->insert(origins->end(), {{where, false}, {where, true}});
  } else if (flag_on(value)) {
    out->push_back("--" + key);
    if (origins) origins->push_back({where, false});
  }
  return true;
}

// Empty when the file was read into text, else why it could not be.
std::string read_file(const char* path, plat_read_origin origin, std::string* text) {
  plat_file_bytes bytes;
  int error_number = 0;
  const plat_read_result read =
      plat_file_read(path, UINT64_MAX, PLAT_READ_REFUSE_ABOVE_LIMIT, 0, &bytes, origin, &error_number);
  if (read != PLAT_READ_OK) return plat_read_reason(read, error_number);
  text->append(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
  return {};
}

}  // namespace

const char* kestu_exe_dir() {
  static const std::string dir = plat_executable_folder();
  return dir.c_str();
}

int kestu_config_lines(const char* text, size_t length, const char* const* flags, std::vector<std::string>* out,
                       const char* path, std::vector<kestu_arg_origin>* origins) {
  int settings = 0;
  int number = 1;
  size_t at = 0;
  while (at < length) {
    size_t end = at;
    while (end < length && end - at < kPiece) {
      if (text[end++] == '\n') break;
    }
    if (config_line(text + at, end - at, flags, out, path, number, origins)) ++settings;
    if (text[end - 1] == '\n') ++number;
    at = end;
  }
  return settings;
}

int kestu_config_apply(const char* program, const char* const* flags, int argc, char** argv, const kestu_usage& usage,
                       kestu_config_args* out) {
  out->strings.clear();
  out->origins.clear();
  out->argv.clear();
  const char* named = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") != 0) continue;
    named = kestu_option_value(argc, argv, i);
    if (!named) {
      kestu_usage_missing(usage, "--config");
      return -1;
    }
    ++i;
  }

  out->strings.push_back(argc > 0 ? argv[0] : program);
  out->origins.emplace_back();
  const std::string path = named ? std::string(named) : std::string(kestu_exe_dir()) + program + ".conf";
  // A user may name a pipe; the file beside the program is read only when it is a regular file.
  const plat_read_origin origin = named ? PLAT_READ_NAMED_BY_USER : PLAT_READ_FOUND_IN_FOLDER;
  std::string text;
  const std::string unread = read_file(path.c_str(), origin, &text);
  if (unread.empty()) {
    const int settings =
        kestu_config_lines(text.data(), text.size(), flags, &out->strings, path.c_str(), &out->origins);
    std::printf("config: %d %s from %s\n", settings, kestu_plural(settings, "setting", "settings"), path.c_str());
  } else if (named) {
    // The file is what the user must mend, not the command line: no usage after it.
    std::fprintf(usage.err, "%s: cannot read %s: %s\n", usage.program, named, unread.c_str());
    return KESTU_CONFIG_UNREADABLE;
  }

  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0) {
      ++i;
      continue;
    }
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.StringChecker): no argument below argc is null, as in main
    out->strings.push_back(argv[i]);
  }
  out->origins.resize(out->strings.size());
  for (std::string& s : out->strings) out->argv.push_back(s.data());
  out->argv.push_back(nullptr);
  return static_cast<int>(out->strings.size());
}
