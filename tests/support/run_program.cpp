/*
 * Starts a child program with posix_spawn, polls until it ends or its time is up, and turns the
 * outcome into one int. RunFolder gives the caller a place for the files involved. Both output
 * streams of the child go to one file, which ReadText can load once RunProgram has returned.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace wvtest {

namespace fs = std::filesystem;

RunFolder::RunFolder() {
  // The process id keeps parallel test processes apart and the counter keeps folders within one
  // process apart: the first two in process 4321 end in "-4321-0" and "-4321-1".
  static std::atomic<int> made{0};
  path_ = fs::temp_directory_path() /
          ("wavoric-programs-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
  fs::create_directories(path_);
}

RunFolder::~RunFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

int RunProgram(std::vector<std::string> args, const fs::path& said,
               std::vector<std::string> environment, std::chrono::seconds limit) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so descriptor 1 is already the file when it is
  // copied to 2.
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
      // SIGKILL does not reap the child; this blocking wait does, so no zombie is left.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace wvtest
