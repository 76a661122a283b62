#include "client/startup/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/startup/scene_count.h"
#include "game/kestu_game.h"
#include "net/keys.h"

const char* const kestu_client_help =
    "usage: kestu_client [options]: plays a test scene offline, or online with --connect\n"
    "  --scene NAME            offline scene: pyramid, pile (default), mixed or tumbler\n"
    "  --n N                   the scene's size: pyramid rows 0 to 61 (default 24), bodies of pile 0 to 1920,\n"
    "                          mixed 0 to 1870 and tumbler 0 to 1919 (default 300)\n"
    "  --seed N                the scene's seed, 0 to 18446744073709551615 (default 1)\n"
    "  --connect HOST[:PORT]   play online on this server, port 1 to 65535 (default 5019); IPv6 in brackets\n"
    "  --character NAME        with --connect: log in at once as NAME, no login screen\n"
    "  --create                a direct login creates the character\n"
    "  --vocation NAME         vocation of a character created by a direct login\n"
    "  --room N                room asked for when joining, 0 to 4294967295 (default 0)\n"
    "  --development-key TEXT  the development key's text, 54 printable characters (default: the built-in one)\n"
    "  --emulate L:J:LOSS[:EVERY:LEN]\n"
    "                          impair the datagrams: latency and jitter in ms, loss per 1000, blackouts of LEN\n"
    "                          ms every EVERY ms; three to five numbers, 0 to 2147483647 each, the loss at most\n"
    "                          1000 (default off)\n"
    "  --zoom METRES           visible height, 0 to 10000, raised to at least 5 (default 30)\n"
    "  --touch 0|1             show the touch controls from the start; any other whole number is on (default 0)\n"
    "  --predict 0|1           client-side prediction; any other whole number is on (default 1)\n"
    "  --panel                 the character panel is open when a session starts\n"
    "  --menu                  the menu is open when a session starts\n"
    "  --shot FILE             save one picture as a BMP file and quit; a run without a display (the dummy\n"
    "                          video driver) needs it\n"
    "  --config FILE           settings file of KEY = VALUE lines (default kestu_client.conf beside the program)\n"
    "  --help, -h              this text\n"
    "  --version               the version line\n"
    "An option the client does not know is passed over with its value. Offline Esc quits; online Esc opens\n"
    "the game menu, whose LOGOUT (CANCEL before a room) leads to the login screen, where Esc quits. Status: 0\n"
    "done, 1 a failure (a --shot that cannot be saved or a --config that cannot be read among them), 2 a usage\n"
    "error, 5 a floating-point environment that is not deterministic.\n";

const char* const kestu_client_usage =
    "usage: kestu_client [--scene NAME] [--n N] [--seed N] [--connect HOST[:PORT] [--character NAME]] [--zoom METRES]\n"
    "                    [--shot FILE] [--config FILE] [options]; --help lists every option\n";

namespace {

constexpr float kZoomFloor = 5.0f;
// Beyond this height a character is below a pixel even on a 4K screen.
constexpr float kZoomMost = 10000.0f;
constexpr int64_t kLargestRoom = 4294967295;
constexpr int64_t kLargestInt = 2147483647;

// The options that take a value; the flags are taken out before them.
constexpr const char* kValued[] = {"--connect", "--character", "--room",   "--scene",          "--n",
                                   "--seed",    "--touch",     "--zoom",   "--shot",           "--predict",
                                   "--emulate", "--vocation",  "--config", "--development-key"};

// An argument, where it came from and whether it is a setting's value.
struct Arg {
  std::string text;
  kestu_arg_origin origin;
};

bool known(const std::string& name) {
  for (const char* v : kValued)
    if (name == v) return true;
  return false;
}

// "--x" is an option; "--" alone and "-5" are not.
bool looks_like_option(const std::string& text) { return text.size() > 2 && text[0] == '-' && text[1] == '-'; }

// What an error calls the option: as typed, or the settings line it came from.
const char* said(const Arg& option) {
  return option.origin.where.empty() ? option.text.c_str() : option.origin.where.c_str();
}

kestu_usage usage_of(const Arg& option) { return kestu_client_usage_on(stderr, option.origin.where.empty()); }

// Removes every occurrence of the flag; true when there was one.
bool take_flag(std::vector<Arg>* args, const char* flag) {
  const auto end = std::remove_if(args->begin() + 1, args->end(), [&](const Arg& a) { return a.text == flag; });
  const bool found = end != args->end();
  args->erase(end, args->end());
  return found;
}

std::string scene_names() {
  std::string names;
  for (const kestu_scene_size& size : KESTU_SCENE_SIZES) names += std::string(names.empty() ? "" : ", ") + size.name;
  return names;
}

// The values checked once every option is read: "--n" against the scene's
// largest, and the vocation, of which the last one given counts.
struct Later {
  std::vector<std::pair<Arg, Arg>> counts;
  const Arg* vocation_option = nullptr;
  const Arg* vocation = nullptr;
};

// Takes one option and its value; false, with the reason on standard error,
// for a value that is not what the option takes.
bool apply(const Arg& option, const Arg& value, kestu_client_options* o, Later* later) {
  const std::string& name = option.text;
  const kestu_usage usage = usage_of(option);
  const char* v = value.text.c_str();
  int64_t number = 0;
  // A text that names nothing: no server, no character, no file to save.
  if (value.text.empty() && (name == "--connect" || name == "--character" || name == "--shot")) {
    kestu_usage_missing(usage, said(option));
    return false;
  }
  if (name == "--connect") {
    char host[KESTU_SERVER_HOST_MAX + 1];
    if (const char* wrong = kestu_server_address_split(v, host, sizeof host, &o->port)) {
      kestu_usage_error(usage, said(option), v, "%s", wrong);
      return false;
    }
    o->host = host;
    o->connect = true;
  } else if (name == "--character") {
    o->has_character = true;
    o->character = value.text;
  } else if (name == "--room") {
    if (!kestu_usage_int(usage, said(option), v, 0, kLargestRoom, &number)) return false;
    o->room = static_cast<uint32_t>(number);
  } else if (name == "--scene") {
    if (kestu_scene_largest_count(v) < 0) {
      kestu_usage_error(usage, said(option), v, "not a scene (%s)", scene_names().c_str());
      return false;
    }
    o->scene = value.text;
  } else if (name == "--n") {
    later->counts.emplace_back(option, value);
  } else if (name == "--seed") {
    if (!kestu_usage_u64(usage, said(option), v, &o->seed)) return false;
  } else if (name == "--touch") {
    // A switch: any whole number but 0 turns it on, as settings files have it.
    if (!kestu_usage_int(usage, said(option), v, -kLargestInt - 1, kLargestInt, &number)) return false;
    o->touch = number != 0;
  } else if (name == "--zoom") {
    float zoom;
    if (!kestu_usage_decimal(usage, said(option), v, 0.0f, kZoomMost, &zoom)) return false;
    o->zoom = std::max(kZoomFloor, zoom);
  } else if (name == "--shot") {
    o->shot = true;
    o->shot_path = value.text;
  } else if (name == "--predict") {
    if (!kestu_usage_int(usage, said(option), v, -kLargestInt - 1, kLargestInt, &number)) return false;
    o->predict = number != 0;
  } else if (name == "--emulate") {
    char why[128];
    if (!kestu_impairment_parse(v, &o->impairment, why, sizeof(why))) {
      kestu_usage_error(usage, said(option), v, "%s", why);
      return false;
    }
    o->emulate = true;
    o->impairment.seed = 1;
  } else if (name == "--vocation") {
    later->vocation_option = &option;
    later->vocation = &value;
  } else if (name == "--development-key") {
    const std::string problem = kestu_key_development_text_problem(v, value.text.size());
    if (!problem.empty()) {
      kestu_usage_error(usage, said(option), kestu_key_text_shown(v, value.text.size()).c_str(), "%s", problem.c_str());
      return false;
    }
    o->development_key = value.text;
  }
  // "--config" is the settings stage's, which takes it out before this reader runs.
  return true;
}

// The vocation and the scene's size, once the last of each is known.
bool apply_later(const Later& later, kestu_client_options* o) {
  if (later.vocation) {
    const int parsed = kestu_vocation_parse(later.vocation->text.c_str());
    if (parsed < 0) {
      std::string names;
      for (int i = 0; i < KESTU_VOCATION_COUNT; ++i) names += std::string(i == 0 ? "" : ", ") + kestu_vocation_name(i);
      kestu_usage_error(usage_of(*later.vocation_option), said(*later.vocation_option), later.vocation->text.c_str(),
                        "not a vocation (%s)", names.c_str());
      return false;
    }
    o->vocation = parsed;
  }
  const int32_t largest = kestu_scene_largest_count(o->scene.c_str());
  o->count = kestu_scene_default_count(o->scene.c_str());
  for (const auto& [option, value] : later.counts) {
    int64_t count;
    if (!kestu_number_int(value.text.c_str(), 0, largest, &count)) {
      kestu_usage_error(usage_of(option), said(option), value.text.c_str(),
                        "not a number from 0 to %d (the largest %s)", static_cast<int>(largest), o->scene.c_str());
      return false;
    }
    o->count = static_cast<int32_t>(count);
  }
  return true;
}

}  // namespace

kestu_usage kestu_client_usage_on(FILE* err, bool command_line) {
  return {err, "kestu_client", command_line ? kestu_client_usage : nullptr};
}

int kestu_client_options_read(int argc, char** argv, kestu_client_options* options,
                              const std::vector<kestu_arg_origin>* origins) {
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
    const bool given = origins != nullptr && static_cast<size_t>(i) < origins->size();
    args.push_back({argv[i], given ? (*origins)[static_cast<size_t>(i)] : kestu_arg_origin()});
  }
  if (args.empty()) args.push_back({"kestu_client", {}});
  options->create = take_flag(&args, "--create");
  options->panel = take_flag(&args, "--panel");
  options->menu = take_flag(&args, "--menu");

  Later later;
  for (size_t i = 1; i < args.size();) {
    const Arg& option = args[i];
    // A setting's value is its own whatever it holds; on the command line a
    // value cannot begin with "--", so "--shot --n 5" is a shot without a file.
    const bool valued = i + 1 < args.size() && (args[i + 1].origin.value || !looks_like_option(args[i + 1].text));
    if (!looks_like_option(option.text)) {
      ++i;  // a word no option owns
    } else if (!known(option.text)) {
      i += valued ? 2 : 1;
    } else if (!valued) {
      return kestu_usage_missing(usage_of(option), said(option));
    } else {
      if (!apply(option, args[i + 1], options, &later)) return 2;
      i += 2;
    }
  }
  if (!apply_later(later, options)) return 2;

  char text[300];
  std::snprintf(text, sizeof text, "%s:%u", options->host.c_str(), static_cast<unsigned>(options->port));
  options->server_text = text;
  char device[65];
  std::snprintf(device, sizeof device, "%s sdl client %s", "windows", kestu_version_short());
  options->device = device;
  return -1;
}
