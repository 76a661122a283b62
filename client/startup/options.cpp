#include "client/startup/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/kestu_game.h"

namespace {

constexpr size_t kHostBytes = 255;
constexpr size_t kSceneBytes = 15;
constexpr float kZoomFloor = 5.0f;
constexpr int64_t kLargestRoom = 4294967295;
constexpr int64_t kLargestCount = 2147483647;

// A whole decimal number (an optional sign, then digits only) from low to high.
bool whole_number(const char* text, int64_t low, int64_t high, int64_t* out) {
  int64_t v;
  if (!kestu_parse_int(text, std::strlen(text), &v) || v < low || v > high) return false;
  *out = v;
  return true;
}

// Any unsigned 64-bit decimal: digits only, an optional plus before them.
bool whole_u64(const char* text, uint64_t* out) {
  const char* digits = text[0] == '+' ? text + 1 : text;
  if (!std::isdigit(static_cast<unsigned char>(digits[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(digits, &end, 10);
  if (*end != 0 || errno == ERANGE) return false;
  *out = v;
  return true;
}

// Removes every occurrence of the flag; true when there was one.
bool take_flag(std::vector<std::string>* args, const char* flag) {
  const auto end = std::remove(args->begin() + 1, args->end(), std::string(flag));
  const bool found = end != args->end();
  args->erase(end, args->end());
  return found;
}

// "OPTION VALUE: not a number from LOW to HIGH" on standard error; false.
bool not_a_number(const std::string& name, const char* value, int64_t low, int64_t high) {
  std::fprintf(stderr, "%s %s: not a number from %lld to %lld\n", name.c_str(), value, static_cast<long long>(low),
               static_cast<long long>(high));
  return false;
}

// Takes one pair; false, with the reason on standard error, for a number
// that is not whole or not in its range.
bool apply_pair(const std::string& name, const std::string& value, kestu_client_options* o) {
  const char* v = value.c_str();
  int64_t number = 0;
  if (name == "--connect") {
    if (!kestu_client_address(v, &o->host, &o->port)) {
      std::fprintf(stderr, "%s %s: the port must be a number from 1 to 65535\n", name.c_str(), v);
      return false;
    }
    o->connect = true;
  } else if (name == "--character") {
    o->has_character = true;
    o->character = value;
  } else if (name == "--room") {
    if (!whole_number(v, 0, kLargestRoom, &number)) return not_a_number(name, v, 0, kLargestRoom);
    o->room = static_cast<uint32_t>(number);
  } else if (name == "--scene") {
    o->scene = value.substr(0, std::min(value.find('\0'), kSceneBytes));
  } else if (name == "--n") {
    // The scene's own largest count is checked once the scene is known.
    if (!whole_number(v, 0, kLargestCount, &number)) return not_a_number(name, v, 0, kLargestCount);
    o->count = static_cast<int32_t>(number);
    o->count_given = true;
  } else if (name == "--seed") {
    if (!whole_u64(v, &o->seed)) {
      std::fprintf(stderr, "%s %s: not a number from 0 to %llu\n", name.c_str(), v,
                   static_cast<unsigned long long>(UINT64_MAX));
      return false;
    }
  } else if (name == "--touch") {
    o->touch = std::atoi(v) != 0;
  } else if (name == "--zoom") {
    o->zoom = std::max(kZoomFloor, static_cast<float>(std::atof(v)));
  } else if (name == "--shot") {
    o->shot = true;
    o->shot_path = value;
  } else if (name == "--predict") {
    o->predict = std::atoi(v) != 0;
  } else if (name == "--emulate") {
    o->emulate = kestu_client_emulation(v, &o->impairment);
  } else if (name == "--development-key") {
    o->development_key = value;
  }
  return true;
}

}  // namespace

bool kestu_client_address(const char* text, std::string* host, uint16_t* port) {
  std::string h(text, strnlen(text, kHostBytes));
  uint16_t named = KESTU_DEFAULT_PORT;
  const size_t colon = h.rfind(':');
  if (colon != std::string::npos && h.find(']', colon) == std::string::npos) {
    int64_t v;
    if (!whole_number(h.c_str() + colon + 1, 1, 65535, &v)) return false;
    named = static_cast<uint16_t>(v);
    h.resize(colon);
  }
  *port = named;
  if (!h.empty() && h[0] == '[') h.erase(0, 1);
  const size_t bracket = h.find(']');
  if (bracket != std::string::npos) h.resize(bracket);
  *host = h;
  return true;
}

bool kestu_client_emulation(const char* text, kestu_impairment* impairment) {
  int v[5] = {0, 0, 0, 0, 0};
  const int n = std::sscanf(text, "%d:%d:%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
  if (n < 3) {
    *impairment = {};
    return false;
  }
  *impairment = {v[0], v[1], v[2], v[3], v[4], 1};
  return true;
}

int kestu_client_options_read(int argc, char** argv, kestu_client_options* options) {
  *options = kestu_client_options();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", kestu_version_full());
      return 0;
    }
  }
  std::printf("%s  client\n", kestu_version_full());

  std::vector<std::string> args(argv, argv + argc);
  if (args.empty()) args.emplace_back("kestu_client");
  options->create = take_flag(&args, "--create");
  options->panel = take_flag(&args, "--panel");
  options->menu = take_flag(&args, "--menu");

  if (args.size() >= 3) {
    const char* vocation = nullptr;
    std::vector<std::string> kept = {args[0]};
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--vocation" && i + 1 < args.size()) {
        vocation = args[++i].c_str();
        continue;
      }
      kept.push_back(args[i]);
    }
    if (vocation) {
      const int parsed = kestu_vocation_parse(vocation);
      if (parsed < 0) {
        std::fprintf(stderr, "--vocation %s: unknown\n", vocation);
        return 2;
      }
      options->vocation = parsed;
    }
    args.swap(kept);
  }

  if (args.size() >= 3) {
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
      if (!apply_pair(args[i], args[i + 1], options)) return 2;
    }
  }

  char text[300];
  std::snprintf(text, sizeof text, "%s:%u", options->host.c_str(), static_cast<unsigned>(options->port));
  options->server_text = text;
  char device[65];
  std::snprintf(device, sizeof device, "%s sdl client %s", "windows", kestu_version_short());
  options->device = device;
  return -1;
}
