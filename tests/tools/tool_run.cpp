/*
 * Test helpers that run a tool's entry function in this process, catching what it prints to its
 * output and error streams in memory. They also give each test a temporary folder, deleted with
 * its contents when the object is destroyed. ReadFile and WriteFile do the byte-exact file reads
 * and writes that both the folder and the tests use.
 */
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

ToolOutput RunTool(ToolMain run, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  // argv ends with a null pointer as a C main's does, while argc counts only the strings.
  argv.push_back(nullptr);
  char* out_text = nullptr;
  char* err_text = nullptr;
  size_t out_size = 0, err_size = 0;
  FILE* out = open_memstream(&out_text, &out_size);
  FILE* err = open_memstream(&err_text, &err_size);
  ToolOutput result;
  result.status = run(int(args.size()), argv.data(), out, err);
  // Closing the memory streams flushes them, and out_text and out_size are final only after
  // fclose, so the copies must come after it.
  std::fclose(out);
  std::fclose(err);
  result.out.assign(out_text, out_size);
  result.err.assign(err_text, err_size);
  // open_memstream allocated these buffers, so they are released with free.
  std::free(out_text);
  std::free(err_text);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestu_tools_XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern afterwards holds the path of the folder it made.
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string p = *this / name;
  WriteFile(p, bytes);
  return p;
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(*this / name); }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  // Sorting makes the result independent of the order the directory iterator yields.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  // ASSERT_TRUE here returns only from WriteFile, not from the calling test.
  ASSERT_TRUE(bool(f)) << path;
}
