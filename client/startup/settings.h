// The client's settings file: lines of "key = value" beside the program (or
// named by "--config") turned into command-line options placed ahead of the
// real ones, so that a later command-line option wins over a setting.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The running program's folder with its trailing separator; the empty text
// when the path cannot be had or does not fit 1,023 bytes. Computed once.
const char* kestu_exe_dir();

// A null-ended argument list and the strings it points at.
struct kestu_config_args {
  std::vector<std::string> strings;
  // Where each string came from: "" for the command line, "PATH: KEY =" for a setting.
  std::vector<std::string> origins;
  std::vector<char*> argv;  // strings' data, then null
};

// Options from one settings text, in line order, appended to out. Lines are
// taken in pieces of at most 1,023 bytes, as the file reader takes them.
// flags is a null-ended list of the keys that are flags. Returns the number
// of lines that named a key other than "config". With origins given, each
// string appended to out gets "PATH: KEY =" there, the key as written.
int kestu_config_lines(const char* text, size_t length, const char* const* flags, std::vector<std::string>* out,
                       const char* path = nullptr, std::vector<std::string>* origins = nullptr);

// Builds the program's argument list: argument 0, the settings as options,
// then the command line without every "--config PATH". The settings file is
// the last such PATH, else "<program>.conf" beside the program (silently
// skipped when missing). argv holds argc texts, none null, as main receives
// them. Returns the new argument count, or -1 after writing "cannot read
// config file PATH" when a named file cannot be read.
int kestu_config_apply(const char* program, const char* const* flags, int argc, char** argv, kestu_config_args* out);
