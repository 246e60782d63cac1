// Message boxes while an editor is open: the process-wide notifier (platform/system/message_box)
// shows messages in a small window of ours inside the editor's top-level.
//
// A `MessageDisplay` lives as long as its editor is open. While any exists, the notifier is ours:
// a plain message (OK only) joins the newest display's list and answers OK at once, whatever
// thread asks; nothing waits for the user, since no call may run a nested loop inside a host's
// call. A question (OK/Cancel, Yes/No) needs an answer at once and goes to the notifier that was
// installed before (standard error answers its first button). So do messages past the list's
// limit (kMaxWaitingMessages), and the unseen ones of a display that closes. When the last
// display goes, the previous notifier is put back unless another was installed meanwhile.
//
// The list is shown one message at a time: `Update`, called on the top-level's thread (the
// editor's, under its instance's GUI lock) before a pump, puts the first message in a window at
// the centre of the top-level, above the others; OK (a click, or Enter, Escape or the space bar
// once the window has the focus) takes it away and shows the next. A message of more lines than
// the window holds shows its first and last lines around a line "…": its end is never cut off.
//
// Messages given before the display opened (an instance's design load, kept by a
// wv::MessageKeeper) can be put first in the list (`ShowKept`); those not dismissed when the
// display goes are handed back (`TakeKept`), for the next display, instead of passed on.
//
// Threads: the list sits behind its own mutex, never held while calling out; the window is the
// top-level's, touched only by its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/system/message_box.h"

namespace wv::win {

class TopLevel;

inline constexpr std::size_t kMaxWaitingMessages = 32;

class MessageDisplay {
 public:
  explicit MessageDisplay(TopLevel& top);
  // Destroys the window; messages not yet shown go to the previous notifier.
  ~MessageDisplay();
  MessageDisplay(const MessageDisplay&) = delete;
  MessageDisplay& operator=(const MessageDisplay&) = delete;

  // Shows the first waiting message (making or raising the window), or nothing when none waits.
  void Update();
  // Puts `messages` first in the list, in their order, to be shown until OK dismisses each.
  void ShowKept(const std::vector<KeptMessage>& messages);
  // Takes out of the list the messages of ShowKept not dismissed yet (the one shown among them).
  std::vector<KeptMessage> TakeKept();

  // For tests: messages waiting (the one shown included), whether the window shows, the lines it
  // shows, and its rectangle and its OK button's in top-level coordinates (empty when not shown).
  std::size_t Waiting() const;
  std::vector<std::u16string> ShownLines() const;
  bool Showing() const;
  gfx::RECT WindowRect() const;
  gfx::RECT OkRect() const;

  struct List;
  class Box;

 private:
  // OK on the message `serial`: it goes, the next shows.
  void Dismiss(std::uint64_t serial);

  TopLevel& top_;
  std::shared_ptr<List> list_;
  std::unique_ptr<Box> box_;
};

}  // namespace wv::win
