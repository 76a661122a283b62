#include "client/startup/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/kestu_game.h"

namespace {

constexpr size_t kHostBytes = 255;
constexpr size_t kSceneBytes = 15;
constexpr float kZoomFloor = 5.0f;

// Removes every occurrence of the flag; true when there was one.
bool take_flag(std::vector<std::string>* args, const char* flag) {
  const auto end = std::remove(args->begin() + 1, args->end(), std::string(flag));
  const bool found = end != args->end();
  args->erase(end, args->end());
  return found;
}

void apply_pair(const std::string& name, const std::string& value, kestu_client_options* o) {
  const char* v = value.c_str();
  if (name == "--connect") {
    o->connect = true;
    kestu_client_address(v, &o->host, &o->port);
  } else if (name == "--character") {
    o->has_character = true;
    o->character = value;
  } else if (name == "--room") {
    o->room = static_cast<uint32_t>(std::atoi(v));
  } else if (name == "--scene") {
    o->scene = value.substr(0, std::min(value.find('\0'), kSceneBytes));
  } else if (name == "--n") {
    o->count = std::atoi(v);
    o->count_given = true;
  } else if (name == "--seed") {
    o->seed = std::strtoull(v, nullptr, 10);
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
}

}  // namespace

void kestu_client_address(const char* text, std::string* host, uint16_t* port) {
  std::string h(text, strnlen(text, kHostBytes));
  *port = KESTU_DEFAULT_PORT;
  const size_t colon = h.rfind(':');
  if (colon != std::string::npos && h.find(']', colon) == std::string::npos) {
    *port = static_cast<uint16_t>(std::strtoll(h.c_str() + colon + 1, nullptr, 10));
    h.resize(colon);
  }
  if (!h.empty() && h[0] == '[') h.erase(0, 1);
  const size_t bracket = h.find(']');
  if (bracket != std::string::npos) h.resize(bracket);
  *host = h;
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
    for (size_t i = 1; i + 1 < args.size(); i += 2) apply_pair(args[i], args[i + 1], options);
  }

  char text[300];
  std::snprintf(text, sizeof text, "%s:%u", options->host.c_str(), static_cast<unsigned>(options->port));
  options->server_text = text;
  char device[65];
  std::snprintf(device, sizeof device, "%s sdl client %s", "windows", kestu_version_short());
  options->device = device;
  return -1;
}
