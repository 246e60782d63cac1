// The program the OS Command tests start: writes what it was given into the file named by its
// first argument (relative to its working folder), then renames it into place so a reader never
// sees half a file. Lines: "pid:<pid>", "cwd:<folder>", "fds:<open descriptors>", "fd<n>:<target>"
// for 0-2, then "arg:<argument>" for each argument after the first.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  // The descriptors first, before this program opens any of its own (the listing's own is left
  // out).
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd == own) continue;
      fds += (fds.empty() ? "" : ",") + std::to_string(fd);
    }
    closedir(dir);
  }
  std::string text = "pid:" + std::to_string(getpid()) + "\n";
  char cwd[4096] = {};
  if (getcwd(cwd, sizeof cwd) != nullptr) text += std::string("cwd:") + cwd + "\n";
  text += "fds:" + fds + "\n";
  for (int fd = 0; fd < 3; ++fd) {
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    text += "fd" + std::to_string(fd) + ":" + (n > 0 ? std::string(target, n) : "") + "\n";
  }
  for (int i = 2; i < argc; ++i) text += std::string("arg:") + argv[i] + "\n";
  const std::string temporary = std::string(argv[1]) + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return 1;
  std::fputs(text.c_str(), file);
  std::fclose(file);
  return std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
