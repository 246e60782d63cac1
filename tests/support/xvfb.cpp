/*
 * Runs a private X server for tests and acts on it from outside: clipboard and key tools are
 * spawned as child processes with DISPLAY pointing at that server, while key listening and window
 * queries go through Xlib connections of their own. The server must have reported its display
 * number before the other parts can use it. Queries sync their connection first, so requests
 * already sent on it have been handled before the answer is read. X errors on these connections
 * end in one process-wide counter rather than ending the test process.
 */
#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace wvtest {

namespace xvfb_cpp {
namespace {

// Tries each colon-separated entry of PATH in turn. An empty entry leaves the bare program name,
// which means the current directory.
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all(path);
  std::size_t start = 0;
  // The bound includes the length itself so that an empty last entry is tried: for "/bin:" the
  // second round starts at 5, the size, and ends the loop with 6.
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::filesystem::path candidate =
        std::filesystem::path(all.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Ends a server: SIGTERM, then SIGKILL if it has not gone within two seconds. Xvfb can take the
// SIGTERM between looking for work and waiting for it, and then waits on until its next client
// wakes it, which never comes.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Zero means the child still runs; its process id (now reaped) or an error ends the wait.
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Shared by the whole process, as Xlib's error handler is, and not reset when a new HostWindow is
// made.
int g_host_errors = 0;

// Returning lets Xlib carry on after the failed request, where its default handler would exit the
// process.
int CountingHandler(Display*, XErrorEvent*) {
  ++g_host_errors;
  return 0;
}

Display* D(void* display) { return static_cast<Display*>(display); }

}  // namespace
}  // namespace xvfb_cpp

Xvfb::Xvfb(int width, int height, int depth) {
  if (!xvfb_cpp::OnPath("Xvfb")) {
    reason_ = "Xvfb is not installed (package xvfb)";
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    reason_ = "no pipe for -displayfd";
    return;
  }
  // Only the read end is closed on exec. The write end must survive into the server under the same
  // number, since -displayfd names it.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string fd = std::to_string(fds[1]);
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                   screen, "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, a server that exits early ends the pipe, and the read below
  // stops at once instead of waiting out the deadline.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    reason_ = "Xvfb could not be started";
    return;
  }
  // The server writes its display number and a line feed once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls in steps of 100 ms and takes one byte at a time up to the line feed: "99" and a line
  // feed give display ":99".
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    xvfb_cpp::Stop(pid);
    reason_ = "Xvfb did not report a display";
    return;
  }
  // Set only once a display was reported, so the destructor has nothing to stop after a failed
  // start.
  pid_ = pid;
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) xvfb_cpp::Stop(pid_);
}

std::string Xvfb::MissingXdoTool() {
  return xvfb_cpp::OnPath("xdotool") ? std::string() : "xdotool is not installed (package xdotool)";
}

std::string Xvfb::MissingXClip() {
  return xvfb_cpp::OnPath("xclip") ? std::string() : "xclip is not installed (package xclip)";
}

namespace xvfb_cpp {
namespace {

// Spawns `args` with DISPLAY set to `display`, its standard input and output the given
// descriptors (-1: unchanged).
pid_t SpawnOn(const std::string& display, std::vector<std::string> args, int in, int out) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  // The inherited DISPLAY is dropped from the copy; otherwise the environment would hold two
  // entries and a lookup could find the old one first.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env_strings.emplace_back(*e);
  env_strings.push_back("DISPLAY=" + display);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate does not inherit close-on-exec, so the child keeps its end of the pipe as
  // descriptor 0 or 1 while the O_CLOEXEC originals vanish.
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), env.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace
}  // namespace xvfb_cpp

// Returns xclip's exit status, or -1 when the pipe or the process could not be made or xclip did
// not exit normally.
int Xvfb::SetClipboard(const std::string& text) const {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  // xclip reads its input whole, then forks a server for the selection and exits.
  const pid_t pid =
      xvfb_cpp::SpawnOn(display_, {"xclip", "-selection", "clipboard", "-i"}, fds[0], -1);
  close(fds[0]);
  if (pid > 0) {
    const ssize_t written = write(fds[1], text.data(), text.size());
    (void)written;
  }
  // Closing the write end gives xclip the end of its input. It has to come before the wait, or
  // each process would wait for the other.
  close(fds[1]);
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the read without waiting for it, so the caller can go on handling its own events, which
// the transfer needs when the caller itself owns the clipboard. ClipboardReadDone is then called
// until it answers true.
bool Xvfb::StartClipboardRead() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  reader_ = xvfb_cpp::SpawnOn(display_, {"xclip", "-selection", "clipboard", "-o"}, -1, fds[1]);
  close(fds[1]);
  reader_fd_ = fds[0];
  // Lets ClipboardReadDone take what has arrived and return instead of blocking on an empty pipe.
  fcntl(reader_fd_, F_SETFL, O_NONBLOCK);
  read_.clear();
  return reader_ > 0;
}

bool Xvfb::ClipboardReadDone(std::string* text) {
  char buffer[4096];
  // Drained while xclip still runs, since a long text would otherwise fill the pipe and keep xclip
  // from ever exiting.
  for (;;) {
    const ssize_t n = reader_fd_ >= 0 ? read(reader_fd_, buffer, sizeof buffer) : 0;
    if (n <= 0) break;
    read_.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  if (reader_ > 0 && waitpid(reader_, &status, WNOHANG) == 0) return false;
  reader_ = -1;
  // Bytes written between the first drain and the exit are still in the pipe, so it is read once
  // more after the process has gone.
  for (;;) {
    const ssize_t n = reader_fd_ >= 0 ? read(reader_fd_, buffer, sizeof buffer) : 0;
    if (n <= 0) break;
    read_.append(buffer, static_cast<std::size_t>(n));
  }
  if (reader_fd_ >= 0) close(reader_fd_);
  reader_fd_ = -1;
  *text = read_;
  return true;
}

// Waits for xdotool to finish and returns its exit status, or -1 when it could not be started or
// did not exit normally.
int Xvfb::XdoTool(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its own environment: the same, with DISPLAY pointing here.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env_strings.emplace_back(*e);
  env_strings.push_back("DISPLAY=" + display_);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

KeysHeard::KeysHeard(const std::string& display, std::uint64_t window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  display_ = d;
  // Event masks are kept per client, so selecting keys here leaves the selection of the window's
  // own client as it is. The sync puts it in force before the constructor returns.
  XSelectInput(d, static_cast<::Window>(window), KeyPressMask | KeyReleaseMask);
  XSync(d, False);
}

KeysHeard::~KeysHeard() {
  if (display_ != nullptr) XCloseDisplay(xvfb_cpp::D(display_));
}

void KeysHeard::Read() {
  if (display_ == nullptr) return;
  Display* d = xvfb_cpp::D(display_);
  // The round trip brings in the key events the server had already sent, so XPending sees them.
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    // Index 0 is the key's unshifted symbol: Shift with the A key is stored as "a", and a count
    // for "A" does not find it.
    heard_.push_back({XLookupKeysym(&event.xkey, 0), event.type == KeyPress});
  }
}

int KeysHeard::Count(const char* key, bool press) {
  Read();
  const KeySym sym = XStringToKeysym(key);
  int count = 0;
  for (const Heard& h : heard_) count += h.keysym == sym && h.press == press;
  return count;
}

int KeysHeard::Presses(const char* key) { return Count(key, true); }
int KeysHeard::Releases(const char* key) { return Count(key, false); }

int KeysHeard::AllPresses() {
  Read();
  int count = 0;
  for (const Heard& h : heard_) count += h.press;
  return count;
}

void KeysHeard::Clear() {
  // Reads first so that events still waiting are dropped too, rather than turning up in the next
  // count.
  Read();
  heard_.clear();
}

HostWindow::HostWindow(const std::string& display, const wv::gfx::RECT& rect) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  display_ = d;
  // The host's own error handler: errors of the code under test must not reach it.
  XSetErrorHandler(xvfb_cpp::CountingHandler);
  const int screen = DefaultScreen(d);
  id_ = XCreateSimpleWindow(
      d, RootWindow(d, screen), rect.left, rect.top, static_cast<unsigned>(rect.Width()),
      static_cast<unsigned>(rect.Height()), 0, BlackPixel(d, screen), 0x808080);
  XMapWindow(d, id_);
  // Once this returns the server has created the window, so other connections can use its id.
  XSync(d, False);
}

HostWindow::~HostWindow() {
  if (display_ == nullptr) return;
  Destroy();
  XCloseDisplay(xvfb_cpp::D(display_));
}

// The server destroys the subwindows along with the window, also those made by other clients.
// Clearing the id makes a second call, such as the destructor's, do nothing.
void HostWindow::Destroy() {
  if (id_ == 0) return;
  XDestroyWindow(xvfb_cpp::D(display_), id_);
  XSync(xvfb_cpp::D(display_), False);
  id_ = 0;
}

std::vector<std::uint64_t> HostWindow::Children(std::uint64_t window) const {
  std::vector<std::uint64_t> out;
  if (display_ == nullptr || window == 0) return out;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  XSync(xvfb_cpp::D(display_), False);
  // Children come in stacking order, bottom first. A window that no longer exists gives an empty
  // list, and its error is counted by CountingHandler while that is installed.
  if (XQueryTree(xvfb_cpp::D(display_), window, &root, &parent, &children, &count) == 0) return out;
  for (unsigned i = 0; i < count; ++i) out.push_back(children[i]);
  if (children != nullptr) XFree(children);
  return out;
}

bool HostWindow::Query(std::uint64_t window, Attributes* out) const {
  if (display_ == nullptr) return false;
  XWindowAttributes a{};
  XSync(xvfb_cpp::D(display_), False);
  if (XGetWindowAttributes(xvfb_cpp::D(display_), window, &a) == 0) return false;
  // The position is relative to the parent, and right and bottom are exclusive: x 10 with width
  // 200 gives right 210.
  out->rect = wv::gfx::RECT{a.x, a.y, a.x + a.width, a.y + a.height};
  // IsViewable also requires every ancestor to be mapped; a mapped window inside an unmapped one
  // reports false.
  out->mapped = a.map_state == IsViewable;
  out->override_redirect = a.override_redirect != 0;
  return true;
}

std::vector<std::uint64_t> HostWindow::RootChildren() const {
  if (display_ == nullptr) return {};
  return Children(DefaultRootWindow(xvfb_cpp::D(display_)));
}

std::uint64_t HostWindow::TransientFor(std::uint64_t window) const {
  if (display_ == nullptr) return 0;
  XSync(xvfb_cpp::D(display_), False);
  ::Window owner = 0;
  if (XGetTransientForHint(xvfb_cpp::D(display_), window, &owner) == 0) return 0;
  return owner;
}

// Gives a list of atoms as their names separated by spaces and 8-bit data as its bytes; other
// formats give an empty string. The length of 1024 counts 32-bit units, so at most 4096 bytes of
// text are read.
std::string HostWindow::Property(std::uint64_t window, const char* name) const {
  if (display_ == nullptr) return {};
  XSync(xvfb_cpp::D(display_), False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(xvfb_cpp::D(display_), window,
                         XInternAtom(xvfb_cpp::D(display_), name, False), 0, 1024, False,
                         AnyPropertyType, &type, &format, &items, &after, &data) != Success ||
      data == nullptr)
    return {};
  std::string text;
  if (type == XA_ATOM && format == 32) {
    // Xlib hands out format 32 items as longs, also where a long has 64 bits, so they can be read
    // as Atom directly.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      char* atom_name = XGetAtomName(xvfb_cpp::D(display_), atoms[i]);
      if (atom_name != nullptr) {
        if (!text.empty()) text += ' ';
        text += atom_name;
        XFree(atom_name);
      }
    }
  } else if (format == 8) {
    text.assign(reinterpret_cast<const char*>(data), items);
  }
  XFree(data);
  return text;
}

// Popups here are viewable children of the root with override_redirect set; being direct children,
// their rectangles are in root coordinates.
std::vector<HostWindow::Attributes> HostWindow::Popups() const {
  std::vector<Attributes> out;
  if (display_ == nullptr) return out;
  for (std::uint64_t w : Children(DefaultRootWindow(xvfb_cpp::D(display_)))) {
    Attributes a;
    if (Query(w, &a) && a.mapped && a.override_redirect) out.push_back(a);
  }
  return out;
}

wv::gfx::Surface HostWindow::RootImage(const wv::gfx::RECT& rect) const {
  wv::gfx::Surface surface(rect.Width(), rect.Height());
  if (display_ == nullptr) return surface;
  XSync(xvfb_cpp::D(display_), False);
  XImage* image = XGetImage(xvfb_cpp::D(display_), DefaultRootWindow(xvfb_cpp::D(display_)),
                            rect.left, rect.top, static_cast<unsigned>(rect.Width()),
                            static_cast<unsigned>(rect.Height()), AllPlanes, ZPixmap);
  // A rectangle reaching outside the root makes the request fail, and the surface is returned as
  // it was constructed.
  if (image == nullptr) return surface;
  for (int y = 0; y < rect.Height(); ++y)
    for (int x = 0; x < rect.Width(); ++x)
      surface.Row(y)[x] = static_cast<wv::gfx::Pixel>(XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);
  return surface;
}

int HostWindow::HostErrors() { return xvfb_cpp::g_host_errors; }

// Counts the entries of /proc/self/fd, including the descriptor the iteration itself holds open.
// That extra one is in each result, so it cancels out when two counts are compared.
int OpenFileDescriptors() {
  int count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ignored);
       it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

}  // namespace wvtest
