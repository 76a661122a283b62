// Runs a tool's command line in this process and keeps what it printed, and
// gives each test a folder of its own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

using ToolMain = int (*)(int argc, const char* const* argv, FILE* out, FILE* err);

struct ToolOutput {
  int status;
  std::string out;
  std::string err;
};

// args[0] is the program name, as in argv.
ToolOutput RunTool(ToolMain run, const std::vector<std::string>& args);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes the file (binary) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The whole file, or "<missing>".
  std::string Read(const std::string& name) const;
  // Names in the folder, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
