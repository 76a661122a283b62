#include "client/startup/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/kestu_game.h"

const char* const kestu_client_help =
    "usage: kestu_client [options]: plays a test scene offline, or online with --connect\n"
    "  --scene NAME            offline scene: pyramid, pile (default), mixed or tumbler\n"
    "  --n N                   the scene's size, 0 to 2147483647 (default: the scene's own; pyramid rows 24\n"
    "                          up to 61, pile 300 up to 1920, tumbler up to 1919, mixed up to 1870)\n"
    "  --seed N                the scene's seed, 0 to 18446744073709551615 (default 1)\n"
    "  --connect HOST[:PORT]   play online on this server, port 1 to 65535 (default 5019); IPv6 in brackets\n"
    "  --character NAME        with --connect: log in at once as NAME, no login screen\n"
    "  --create                a direct login creates the character\n"
    "  --vocation NAME         vocation of a character created by a direct login\n"
    "  --room N                room asked for when joining, 0 to 4294967295 (default 0)\n"
    "  --development-key TEXT  the development key's text, 54 printable characters (default: the built-in one)\n"
    "  --emulate L:J:LOSS[:EVERY:LEN]\n"
    "                          impair the datagrams: latency and jitter in ms, loss per 1000, blackouts of LEN\n"
    "                          ms every EVERY ms; 0 to 2147483647 each (default off; fewer than 3: off)\n"
    "  --zoom METRES           visible height, 0 to 10000, raised to at least 5 (default 30)\n"
    "  --touch 0|1             show the touch controls from the start; any other whole number is on (default 0)\n"
    "  --predict 0|1           client-side prediction; any other whole number is on (default 1)\n"
    "  --panel                 the character panel is open when a session starts\n"
    "  --menu                  the menu is open when a session starts\n"
    "  --shot FILE             save one picture as a BMP file and quit\n"
    "  --config FILE           settings file of KEY = VALUE lines (default kestu_client.conf beside the program)\n"
    "  --help, -h              this text\n"
    "  --version               the version line\n"
    "Options take a value and come in pairs; an unknown pair is passed over. Offline Esc quits; online Esc opens\n"
    "the game menu, whose LOGOUT leads to the login screen, where Esc quits. Status: 0 done, 1 a failure, 2 a\n"
    "usage error, 5 a floating-point environment that is not deterministic.\n";

const char* const kestu_client_usage =
    "usage: kestu_client [--scene NAME] [--n N] [--seed N] [--connect HOST[:PORT] [--character NAME]] [--zoom METRES]\n"
    "                    [--shot FILE] [--config FILE] [options]; --help lists every option\n";

namespace {

constexpr size_t kHostBytes = 255;
constexpr size_t kSceneBytes = 15;
constexpr float kZoomFloor = 5.0f;
// Beyond this height a character is below a pixel even on a 4K screen.
constexpr float kZoomMost = 10000.0f;
constexpr int64_t kLargestRoom = 4294967295;
constexpr int64_t kLargestCount = 2147483647;
// The emulator's five numbers: latency, jitter, loss, blackout period and length.
constexpr int kEmulateNumbers = 5;
constexpr int kLeastEmulateNumbers = 3;

// An argument and where it came from: "" for the command line, "PATH: KEY =" for a setting.
struct Arg {
  std::string text;
  std::string origin;
};

// Removes every occurrence of the flag; true when there was one.
bool take_flag(std::vector<Arg>* args, const char* flag) {
  const auto end = std::remove_if(args->begin() + 1, args->end(), [&](const Arg& a) { return a.text == flag; });
  const bool found = end != args->end();
  args->erase(end, args->end());
  return found;
}

// Takes one pair; false, with the reason on standard error, for a number
// that is not whole or not in its range. A setting's value is named by its
// file and key, which is where the user wrote it, and without the command
// line's usage.
bool apply_pair(const Arg& option, const Arg& value, kestu_client_options* o) {
  const std::string& name = option.text;
  const char* said = option.origin.empty() ? name.c_str() : option.origin.c_str();
  const kestu_usage usage = kestu_client_usage_on(stderr, option.origin.empty());
  const char* v = value.text.c_str();
  int64_t number = 0;
  if (name == "--connect") {
    if (!kestu_client_address(v, &o->host, &o->port)) {
      kestu_usage_error(usage, said, v, "the port must be a number from 1 to 65535");
      return false;
    }
    o->connect = true;
  } else if (name == "--character") {
    o->has_character = true;
    o->character = value.text;
  } else if (name == "--room") {
    if (!kestu_usage_int(usage, said, v, 0, kLargestRoom, &number)) return false;
    o->room = static_cast<uint32_t>(number);
  } else if (name == "--scene") {
    o->scene = value.text.substr(0, std::min(value.text.find('\0'), kSceneBytes));
  } else if (name == "--n") {
    // The scene's own largest count is checked once the scene is known.
    if (!kestu_usage_int(usage, said, v, 0, kLargestCount, &number)) return false;
    o->count = static_cast<int32_t>(number);
    o->count_given = true;
  } else if (name == "--seed") {
    if (!kestu_usage_u64(usage, said, v, &o->seed)) return false;
  } else if (name == "--touch") {
    // A switch: any whole number but 0 turns it on, as settings files have it.
    if (!kestu_usage_int(usage, said, v, -kLargestCount - 1, kLargestCount, &number)) return false;
    o->touch = number != 0;
  } else if (name == "--zoom") {
    float zoom;
    if (!kestu_usage_decimal(usage, said, v, 0.0f, kZoomMost, &zoom)) return false;
    o->zoom = std::max(kZoomFloor, zoom);
  } else if (name == "--shot") {
    o->shot = true;
    o->shot_path = value.text;
  } else if (name == "--predict") {
    if (!kestu_usage_int(usage, said, v, -kLargestCount - 1, kLargestCount, &number)) return false;
    o->predict = number != 0;
  } else if (name == "--emulate") {
    if (!kestu_client_emulation(v, &o->emulate, &o->impairment)) {
      kestu_usage_error(usage, said, v, "not a number from 0 to %lld", static_cast<long long>(kLargestCount));
      return false;
    }
  } else if (name == "--development-key") {
    o->development_key = value.text;
  }
  return true;
}

}  // namespace

kestu_usage kestu_client_usage_on(FILE* err, bool command_line) {
  return {err, "kestu_client", command_line ? kestu_client_usage : nullptr};
}

bool kestu_client_address(const char* text, std::string* host, uint16_t* port) {
  std::string h(text, strnlen(text, kHostBytes));
  uint16_t named = KESTU_DEFAULT_PORT;
  const size_t colon = h.rfind(':');
  if (colon != std::string::npos && h.find(']', colon) == std::string::npos) {
    int64_t v;
    if (!kestu_number_int(h.c_str() + colon + 1, 1, 65535, &v)) return false;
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

bool kestu_client_emulation(const char* text, bool* on, kestu_impairment* impairment) {
  int64_t v[kEmulateNumbers] = {0, 0, 0, 0, 0};
  const int n = kestu_number_list(text, ':', 0, kLargestCount, v, kEmulateNumbers);
  if (n < 0) return false;
  *on = n >= kLeastEmulateNumbers;
  *impairment = {};
  if (*on) {
    *impairment = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                   static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4]), 1};
  }
  return true;
}

bool kestu_client_wants_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (kestu_option_is_help(argv[i])) return true;
  return false;
}

int kestu_client_options_read(int argc, char** argv, kestu_client_options* options,
                              const std::vector<std::string>* origins) {
  *options = kestu_client_options();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", kestu_version_full());
      return 0;
    }
  }
  std::printf("%s  client\n", kestu_version_full());

  std::vector<Arg> args;
  for (int i = 0; i < argc; ++i) {
    const bool known = origins != nullptr && static_cast<size_t>(i) < origins->size();
    args.push_back({argv[i], known ? (*origins)[static_cast<size_t>(i)] : std::string()});
  }
  if (args.empty()) args.push_back({"kestu_client", ""});
  options->create = take_flag(&args, "--create");
  options->panel = take_flag(&args, "--panel");
  options->menu = take_flag(&args, "--menu");

  if (args.size() >= 3) {
    const char* vocation = nullptr;
    std::vector<Arg> kept = {args[0]};
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i].text == "--vocation" && i + 1 < args.size()) {
        vocation = args[++i].text.c_str();
        continue;
      }
      kept.push_back(args[i]);
    }
    if (vocation) {
      const int parsed = kestu_vocation_parse(vocation);
      if (parsed < 0) {
        std::string names;
        for (int i = 0; i < KESTU_VOCATION_COUNT; ++i)
          names += std::string(i == 0 ? "" : ", ") + kestu_vocation_name(i);
        return kestu_usage_error(kestu_client_usage_on(stderr, true), "--vocation", vocation, "not a vocation (%s)",
                                 names.c_str());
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
