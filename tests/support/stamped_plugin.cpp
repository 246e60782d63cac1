/*
 * Builds plug-ins by writing design bytes to a folder and running the pack tool on them through a
 * shell, then offers the means to run programs on the result. Stamp reports failure by an empty
 * path and a text in error. DefaultPlugin stamps one design on its first call and hands the same
 * path to later callers. RunProgram and ReadText work on files alone and don't depend on a
 * StampFolder.
 */
#include "tests/support/stamped_plugin.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tools/designs/designs.h"

extern char** environ;

namespace wvtest {

namespace fs = std::filesystem;

StampFolder::StampFolder() {
  static std::atomic<int> made{0};
  path_ = fs::temp_directory_path() /
          ("wavoric-stamped-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
  fs::create_directories(path_);
}

StampFolder::~StampFolder() {
  // With an error_code, remove_all reports a failed removal without throwing, and an exception
  // leaving a destructor would end the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string StampFolder::Stamp(const std::vector<std::uint8_t>& design, const std::string& name,
                               std::string* error) {
  const fs::path source = path_ / (name + ".wvd");
  // The stream is a temporary, closed at the end of this statement, so the design is flushed to
  // disk before the tool opens it.
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(design.data()),
             static_cast<std::streamsize>(design.size()));
  const fs::path plugin = path_ / (name + ".so");
  const std::string command = std::string(WAVORIC_PACK_PATH) + " " + WAVORIC_PLUGIN_PATH + " " +
                              source.string() + " -o " + plugin.string() + " 2>&1";
  // popen captures standard output only; the 2>&1 in the command brings the tool's error text into
  // this string too.
  std::string said;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *error = "cannot run " + command;
    return {};
  }
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  // The loop above has read to the end of the pipe, so the tool is not cut off while still
  // writing.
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
  // Threads that arrive during the first call wait here for its result. A failure is kept as well:
  // path stays empty, stamping is not tried again, and each later call reports the same text.
  std::call_once(once, [] {
    wvdesigns::RegisterDesignModules();
    path = folder.Stamp(wvdesigns::DefaultDesign(), "Wavoric", &failure);
  });
  if (path.empty()) *error = failure;
  return path;
}

int RunProgram(std::vector<std::string> args, const fs::path& said,
               std::vector<std::string> environment, std::chrono::seconds limit) {
  // The pointers lead into the strings of args, taken by value so that they are writable and
  // outlive the spawn. argv[0] is used as a path with no PATH search, so args must not be empty.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                                  environment.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal has no exit code and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace wvtest
