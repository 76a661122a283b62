// The client's settings file: lines of "key = value" beside the program (or
// named by "--config") turned into command-line options placed ahead of the
// real ones, so that a later command-line option wins over a setting.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "game/foundation/option_number.h"

// The running program's folder with its trailing separator; the empty text
// when the path cannot be had or does not fit 1,023 bytes. Computed once.
const char* kestu_exe_dir();

// Where an argument came from, so that a bad value is named where the user wrote it.
struct kestu_arg_origin {
  std::string where;   // "" for the command line; "PATH:LINE: KEY =" for a setting, the key as written
  bool value = false;  // a setting's value: it belongs to the key before it, whatever it holds
};

// A null-ended argument list, the strings it points at and where each came from.
struct kestu_config_args {
  std::vector<std::string> strings;
  std::vector<kestu_arg_origin> origins;  // one for each string
  std::vector<char*> argv;                // strings' data, then null
};

// Options from one settings text, in line order, appended to out. Lines are
// taken in pieces of at most 1,023 bytes, as the file reader takes them (a
// longer line's tail keeps its line number). flags is a null-ended list of the
// keys that are flags. Returns the number of lines that named a key other
// than "config". With origins given, each string appended to out gets its
// origin there, named by path and line.
int kestu_config_lines(const char* text, size_t length, const char* const* flags, std::vector<std::string>* out,
                       const char* path = nullptr, std::vector<kestu_arg_origin>* origins = nullptr);

// Builds the program's argument list: argument 0, the settings as options,
// then the command line without every "--config PATH". The settings file is
// the last such PATH, else "<program>.conf" beside the program (silently
// skipped when missing, and read only when it is a regular file). argv holds
// argc texts, none null, as main receives them. Returns the new argument
// count, or -1 after a usage error, a "--config" without its value (the line
// ends or an option follows), or KESTU_CONFIG_UNREADABLE after "PROGRAM:
// cannot read PATH: REASON" for a named file that cannot be read.
inline constexpr int KESTU_CONFIG_UNREADABLE = -2;
int kestu_config_apply(const char* program, const char* const* flags, int argc, char** argv, const kestu_usage& usage,
                       kestu_config_args* out);
