// The client's command line: flags anywhere, then options each followed by
// its value, read after the settings file has been turned into options
// (client/startup/settings.h). An unknown option is passed over with its
// value; a known one without its value is a usage error; a later value of the
// same option wins. Every value is checked before anything is opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/startup/settings.h"
#include "game/foundation/option_number.h"
#include "net/server_address.h"
#include "net/udp.h"

struct kestu_client_options {
  // ---- Flags ----
  bool create = false;  // a direct login creates the character
  bool panel = false;   // the character panel is open when a session starts
  bool menu = false;    // the menu is open when a session starts
  int vocation = 0;     // of a character created by a direct login

  // ---- Server ----
  bool connect = false;
  std::string host;  // at most 255 bytes, brackets removed (net/server_address.h)
  uint16_t port = KESTU_DEFAULT_PORT;
  bool has_character = false;
  std::string character;    // log in at once with this name
  uint32_t room = 0;        // asked for when joining
  std::string server_text;  // "host:port" as the login screen shows it
  std::string device;       // sent in every HELLO
  // The development key's text, which trusts servers that no list pins; empty: the built-in one.
  std::string development_key;

  // ---- Local room ----
  std::string scene = "pile";  // a scene of game/scene/sizes.h
  int32_t count = 300;         // scene bodies: "--n", else the scene's default; at most the scene's largest
  uint64_t seed = 1;

  // ---- Play ----
  bool touch = false;  // touch controls shown from the start
  float zoom = 30.0f;  // visible height in metres, at least 5
  bool shot = false;   // take one screenshot and quit
  std::string shot_path;
  bool predict = true;
  bool emulate = false;  // the impairment below is in effect
  kestu_impairment impairment = {};
};

// The full usage, every option a line, that "--help" and "-h" print.
extern const char* const kestu_client_help;
// The short usage written after a usage error on the command line.
extern const char* const kestu_client_usage;
// Where the client's usage errors go: "kestu_client: OPTION VALUE: WHAT",
// then the short usage for the command line, nothing after a setting's.
kestu_usage kestu_client_usage_on(FILE* err, bool command_line);

// Reads the options after the settings stage, so a setting is checked as an
// option is. Prints the version line for "--version" and the start line
// otherwise. Returns -1 to run on, else the exit status: 0 after "--version",
// 2 after a usage error: a known option without its value, an unknown
// vocation or scene, a number that is not whole or not in its range (the
// scene's largest for "--n"), or a development key that is not 54 printable
// characters. The error names the option, or the file, line and key when
// origins (one per argument, as kestu_config_args keeps them) says it came
// from the settings file.
int kestu_client_options_read(int argc, char** argv, kestu_client_options* options,
                              const std::vector<kestu_arg_origin>* origins = nullptr);
