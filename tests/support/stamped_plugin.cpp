#include "tests/support/stamped_plugin.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "tools/designs/designs.h"

namespace wvtest {

namespace fs = std::filesystem;

StampFolder::StampFolder() {
  static std::atomic<int> made{0};
  path_ = fs::temp_directory_path() /
          ("wavoric-stamped-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
  fs::create_directories(path_);
}

StampFolder::~StampFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string StampFolder::Stamp(const std::vector<std::uint8_t>& design, const std::string& name,
                               std::string* error) {
  const fs::path source = path_ / (name + ".wvd");
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(design.data()),
             static_cast<std::streamsize>(design.size()));
  const fs::path plugin = path_ / (name + ".so");
  const std::string command = std::string(WAVORIC_PACK_PATH) + " " + WAVORIC_PLUGIN_PATH + " " +
                              source.string() + " -o " + plugin.string() + " 2>&1";
  std::string said;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *error = "cannot run " + command;
    return {};
  }
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  if (pclose(pipe) != 0) {
    *error = "wavoric-pack failed: " + said;
    return {};
  }
  return plugin.string();
}

std::string DefaultPlugin(std::string* error) {
  // Made once and kept until the process ends (the folder goes with the static object).
  static StampFolder folder;
  static std::string path;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    wvdesigns::RegisterDesignModules();
    path = folder.Stamp(wvdesigns::DefaultDesign(), "Wavoric", &failure);
  });
  if (path.empty()) *error = failure;
  return path;
}

}  // namespace wvtest
