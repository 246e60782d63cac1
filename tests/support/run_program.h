// Programs run as a user runs them, on plug-ins and files in a temporary folder: a host's
// scanner, the MIDI file writer, wavoric-render.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace wvtest {

// A temporary folder for the files a program reads and writes, removed with everything in it
// when the object goes.
class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `args` (the program's path first) with `environment` ("NAME=value" entries; empty: this
// process's), its standard output and error written to `said`. A program still running after
// `limit` is killed. Answers the exit code, or -1 when it could not start, was killed or did not
// exit normally.
int RunProgram(std::vector<std::string> args, const std::filesystem::path& said,
               std::vector<std::string> environment = {},
               std::chrono::seconds limit = std::chrono::seconds(120));

// A whole text file (empty when it cannot be read).
std::string ReadText(const std::filesystem::path& path);

}  // namespace wvtest
