// An X server for tests: Xvfb on a free display, a host-like top-level window on it, the root
// window's image as a surface, and input through xdotool.
//
// Tests that need it skip with the reason (`Reason()`) when Xvfb or xdotool is missing or the
// server does not start. Uses its own X connections; none of them is the code under test's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

namespace wvtest {

class Xvfb {
 public:
  // Starts `Xvfb -displayfd` with one screen of width x height x depth on a display it picks.
  explicit Xvfb(int width = 1024, int height = 768, int depth = 24);
  // Stops the server.
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool Available() const { return pid_ > 0; }
  const std::string& Reason() const { return reason_; }
  // ":N".
  const std::string& Display() const { return display_; }

  // Runs xdotool with `args` on this display and waits for it; answers its exit status (-1 when
  // it could not run). MissingXdoTool answers why xdotool cannot run, empty when it can.
  int XdoTool(const std::vector<std::string>& args) const;
  static std::string MissingXdoTool();

  // The display's CLIPBOARD through xclip: SetClipboard gives it `text` (xclip keeps serving it in
  // the background until another client takes the selection) and answers xclip's status.
  // StartClipboardRead starts `xclip -o` without waiting, since our own window may be the owner
  // that must answer it: pump, and ask ClipboardReadDone until it answers true with the text
  // (false with an empty text while xclip still runs; true with "" when it failed).
  // MissingXClip answers why xclip cannot run, empty when it can.
  int SetClipboard(const std::string& text) const;
  bool StartClipboardRead();
  bool ClipboardReadDone(std::string* text);
  static std::string MissingXClip();

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string reason_;
  pid_t reader_ = -1;
  int reader_fd_ = -1;
  std::string read_;
};

// A plain top-level window on the root at `rect`, as a host's editor frame, on a connection of its
// own. Also answers questions about the server's windows.
class HostWindow {
 public:
  HostWindow(const std::string& display, const wv::gfx::RECT& rect);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  bool Valid() const { return id_ != 0; }
  std::uint64_t Id() const { return id_; }
  // Destroys the window now (as a host closing its frame first).
  void Destroy();

  std::vector<std::uint64_t> Children(std::uint64_t window) const;
  std::vector<std::uint64_t> Children() const { return Children(id_); }
  // A window's rectangle in its parent, whether it is mapped, and whether it is override-redirect;
  // false when it does not exist.
  struct Attributes {
    wv::gfx::RECT rect;
    bool mapped = false;
    bool override_redirect = false;
  };
  bool Query(std::uint64_t window, Attributes* out) const;
  // The root window's children (managed top-levels and popups), in stacking order.
  std::vector<std::uint64_t> RootChildren() const;
  // WM_TRANSIENT_FOR of `window` (0 when unset), and a property's bytes as text (UTF-8 names,
  // atom names for an ATOM property); empty when unset.
  std::uint64_t TransientFor(std::uint64_t window) const;
  std::string Property(std::uint64_t window, const char* name) const;
  // The mapped override-redirect windows on the root (menus and tooltips), in stacking order.
  std::vector<Attributes> Popups() const;

  // Pixels of the root window's area `rect` as 0x00RRGGBB.
  wv::gfx::Surface RootImage(const wv::gfx::RECT& rect) const;

  // How many X errors the process-wide handler this object installed has seen (errors of the
  // code under test must never reach it: they are the host's).
  static int HostErrors();

 private:
  void* display_ = nullptr;  // Display*
  std::uint64_t id_ = 0;
};

// The keys a host's window hears: a connection of its own selects key presses and releases on
// `window` (X gives them to every client that selects them), so it hears the keys X delivers
// there (the focus on that window, or the key propagated up from a window below it that does not
// take keys) and the keys a client sends there (XSendEvent, as a plug-in passes on a key it does
// not use). Keys are named as xdotool names them ("space", "Up", "F1").
class KeysHeard {
 public:
  KeysHeard(const std::string& display, std::uint64_t window);
  ~KeysHeard();
  KeysHeard(const KeysHeard&) = delete;
  KeysHeard& operator=(const KeysHeard&) = delete;

  bool Valid() const { return display_ != nullptr; }
  // The presses and releases of `key` heard so far (what arrived is read first).
  int Presses(const char* key);
  int Releases(const char* key);
  // All presses heard so far, of any key.
  int AllPresses();
  // Forgets what was heard (what arrived until now included).
  void Clear();

 private:
  void Read();
  int Count(const char* key, bool press);

  void* display_ = nullptr;  // Display*
  struct Heard {
    unsigned long keysym = 0;
    bool press = false;
  };
  std::vector<Heard> heard_;
};

// Open file descriptors of the process.
int OpenFileDescriptors();

}  // namespace wvtest
