// Plug-ins made as a designer makes them: design bytes stamped into the built template plug-in by
// the wavoric-pack tool, in a temporary folder of their own; the default plug-in (the default
// design in the template), which tests load as a host would; and programs run on them as a user
// runs them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wvtest {

// A temporary folder, removed with everything in it when the object goes.
class StampFolder {
 public:
  StampFolder();
  ~StampFolder();
  StampFolder(const StampFolder&) = delete;
  StampFolder& operator=(const StampFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `design` as NAME.wvd and stamps it into a copy of the template as NAME.so; answers the
  // plug-in's path, or an empty string with what wavoric-pack said in `error`.
  std::string Stamp(const std::vector<std::uint8_t>& design, const std::string& name,
                    std::string* error);

 private:
  std::filesystem::path path_;
};

// The default plug-in's path: the default design stamped into the template, once per process.
// Empty, with the reason in `error`, when it cannot be made.
std::string DefaultPlugin(std::string* error);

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
