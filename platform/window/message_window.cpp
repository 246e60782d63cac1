#include "platform/window/message_window.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/system_tables.h"
#include "platform/system/message_box.h"
#include "platform/window/core.h"
#include "platform/window/text_layout.h"
#include "platform/window/top_level.h"
#include "platform/window/window.h"

namespace wv::win {

struct MessageDisplay::List {
  struct Message {
    std::u16string text;
    std::u16string caption;
    std::uint64_t serial = 0;
    bool kept = false;  // put there by ShowKept
    unsigned style = kMbOk;
  };
  std::deque<Message> messages;  // under the notifier's mutex; the first one is shown
};

namespace message_window_cpp {
namespace {

using Message = MessageDisplay::List::Message;

// The notifier while displays exist. Never destroyed: the process-wide pointer may still name it.
class WindowNotifier final : public MessageNotifier {
 public:
  int Show(std::u16string_view text, std::u16string_view caption, unsigned style) override {
    MessageNotifier* previous = nullptr;
    {
      std::lock_guard lock(mutex_);
      if ((style & 0xF) == kMbOk && !lists_.empty() &&
          lists_.back()->messages.size() < kMaxWaitingMessages) {
        lists_.back()->messages.push_back(
            Message{std::u16string(text), std::u16string(caption), ++serial_, false, style});
        return kIdOk;
      }
      previous = PreviousLocked();
    }
    return previous->Show(text, caption, style);
  }

  void Register(const std::shared_ptr<MessageDisplay::List>& list) {
    std::lock_guard lock(mutex_);
    if (lists_.empty()) {
      MessageNotifier* before = SetMessageNotifier(this);
      // Installed already (put back by someone who had replaced it): the one before stays.
      if (before != this) {
        // Ours may sit below `before` (its previous, put back when it goes): what ours passes
        // on to then is kept for that moment.
        underneath_ = previous_;
        previous_ = before;
      }
    }
    lists_.push_back(list);
  }

  // Answers the messages not yet shown (all but the first) and the notifier they go to.
  std::vector<Message> Unregister(const MessageDisplay::List* list, MessageNotifier** previous) {
    std::lock_guard lock(mutex_);
    std::vector<Message> unseen;
    const auto found = std::find_if(lists_.begin(), lists_.end(),
                                    [list](const auto& entry) { return entry.get() == list; });
    if (found != lists_.end()) {
      std::deque<Message>& messages = (*found)->messages;
      if (!messages.empty()) unseen.assign(messages.begin() + 1, messages.end());
      messages.clear();
      lists_.erase(found);
    }
    *previous = PreviousLocked();
    // Stepping back only when still installed: a notifier installed meanwhile stays, and may
    // put ours back when it goes, so ours keeps passing on to the one before it. Once stepped
    // back, ours is again what it was below the one it hands back to, and never names that one
    // (which may end before ours is next installed).
    if (lists_.empty() && ReplaceMessageNotifier(this, previous_)) {
      previous_ = underneath_;
      underneath_ = nullptr;
    }
    return unseen;
  }

  std::mutex& mutex() { return mutex_; }
  std::uint64_t NextSerialLocked() { return ++serial_; }

 private:
  MessageNotifier* PreviousLocked() const {
    return previous_ != nullptr ? previous_ : &StandardErrorMessageNotifier();
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<MessageDisplay::List>> lists_;  // oldest first
  MessageNotifier* previous_ = nullptr;
  // What `previous_` was before the installation under way (ours below another notifier).
  MessageNotifier* underneath_ = nullptr;
  std::uint64_t serial_ = 0;
};

WindowNotifier& Notifier() {
  static WindowNotifier* notifier = new WindowNotifier();
  return *notifier;
}

constexpr int kWidth = 320;
constexpr int kPad = 8;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 22;
constexpr int kMaxLines = 16;

// Lines wider than `width` (a word without blanks: a path, an escaped run of line feeds) broken
// between characters, a surrogate pair kept whole, so no text runs off the box's edge.
std::vector<detail::TextLine> BreakWideLines(const gfx::DeviceContext& dc,
                                             std::vector<detail::TextLine> lines, int width) {
  std::vector<detail::TextLine> out;
  for (detail::TextLine& line : lines) {
    if (line.width <= width) {
      out.push_back(std::move(line));
      continue;
    }
    const std::u16string& text = line.text;
    std::size_t start = 0;
    int used = 0;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t size =
          text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() ? 2 : 1;
      const int w = dc.GetTextExtentPoint32(std::u16string_view(text).substr(i, size)).cx;
      if (used + w > width && i > start) {
        out.push_back({text.substr(start, i - start), used});
        start = i;
        used = 0;
      }
      used += w;
      i += size;
    }
    out.push_back({text.substr(start), used});
  }
  return out;
}

}  // namespace
}  // namespace message_window_cpp

class MessageDisplay::Box final : public Window {
 public:
  explicit Box(MessageDisplay& owner) : owner_(owner) {}
  ~Box() override { DestroyWindow(); }

  // Lays the message out at the centre of a top-level of `area`, in a new window or the one
  // shown.
  void Present(const message_window_cpp::Message& message, SIZE area) {
    serial_ = message.serial;
    caption_ = message.caption;
    pressed_ = false;
    gfx::DeviceContext measure;
    measure.SelectObject(detail::MenuFont());
    line_height_ = measure.GetTextMetrics().height;
    const int width = std::max(1, std::min(message_window_cpp::kWidth, area.cx));
    const int text_width = std::max(1, width - 2 * message_window_cpp::kPad - 2);
    lines_ = message_window_cpp::BreakWideLines(
        measure, detail::WrapText(measure, message.text, text_width), text_width);
    const int caption_height = caption_.empty() ? 0 : line_height_ + 6;
    const int frame = 2 + caption_height + message_window_cpp::kPad + message_window_cpp::kPad +
                      message_window_cpp::kButtonHeight + message_window_cpp::kPad;
    // As many lines as the top-level has room for, at most kMaxLines (and two, a tiny top-level
    // cutting the box).
    const std::size_t fit = static_cast<std::size_t>(std::clamp(
        (area.cy - frame) / std::max(1, line_height_), 2, message_window_cpp::kMaxLines));
    if (lines_.size() > fit) {
      // The first and the last lines around "…": what a long message ends with (the last
      // arguments of a command, the file it names) stays in view.
      const std::size_t head = (fit - 1) / 2;
      const std::size_t tail = fit - 1 - head;
      std::vector<detail::TextLine> shortened(lines_.begin(), lines_.begin() + head);
      shortened.push_back(detail::TextLine{u"\u2026"});
      shortened.insert(shortened.end(), lines_.end() - tail, lines_.end());
      lines_ = std::move(shortened);
    }
    const int wanted = frame + static_cast<int>(lines_.size()) * line_height_;
    const int height = std::max(1, std::min(wanted, area.cy));
    const int x = std::max(0, (area.cx - width) / 2);
    const int y = std::max(0, (area.cy - height) / 2);
    ok_ =
        RECT{(width - message_window_cpp::kButtonWidth) / 2,
             height - 1 - message_window_cpp::kPad - message_window_cpp::kButtonHeight,
             (width + message_window_cpp::kButtonWidth) / 2, height - 1 - message_window_cpp::kPad};
    const RECT rect{x, y, x + width, y + height};
    if (!IsWindow()) {
      Create(owner_.top_, WS_VISIBLE, rect, gfx::Brush(gfx::GetSysColor(gfx::COLOR_BTNFACE)));
    } else {
      SetWindowPos(HWND_TOP, rect.left, rect.top, rect.Width(), rect.Height(), 0);
      InvalidateRect(nullptr, true);
    }
  }

  std::uint64_t serial() const { return serial_; }
  RECT ok() const { return ok_; }
  std::vector<std::u16string> lines() const {
    std::vector<std::u16string> texts;
    for (const detail::TextLine& line : lines_) texts.push_back(line.text);
    return texts;
  }

 protected:
  void OnPaint(gfx::DeviceContext& dc) override {
    const RECT client = GetClientRect();
    dc.SelectObject(gfx::Pen(1, gfx::GetSysColor(gfx::COLOR_WINDOWFRAME)));
    dc.SelectObject(gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
    dc.Rectangle(client.left, client.top, client.right, client.bottom);
    dc.SelectObject(detail::MenuFont());
    dc.SetBkMode(gfx::TRANSPARENT);
    int y = 1;
    if (!caption_.empty()) {
      const RECT strip{1, 1, client.right - 1, 1 + line_height_ + 6};
      dc.FillRect(strip, gfx::GetSysColorBrush(gfx::COLOR_ACTIVECAPTION));
      dc.SetTextColor(gfx::GetSysColor(gfx::COLOR_CAPTIONTEXT));
      dc.TextOut(message_window_cpp::kPad, 4, caption_);
      y = strip.bottom;
    }
    dc.SetTextColor(gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
    y += message_window_cpp::kPad;
    for (const detail::TextLine& line : lines_) {
      dc.TextOut(1 + message_window_cpp::kPad, y, line.text);
      y += line_height_;
    }
    dc.SelectObject(
        gfx::Pen(1, gfx::GetSysColor(pressed_ ? gfx::COLOR_WINDOWFRAME : gfx::COLOR_BTNSHADOW)));
    dc.SelectObject(gfx::GetSysColorBrush(pressed_ ? gfx::COLOR_BTNSHADOW : gfx::COLOR_BTNFACE));
    dc.Rectangle(ok_.left, ok_.top, ok_.right, ok_.bottom);
    const std::u16string label = u"OK";
    const SIZE extent = dc.GetTextExtentPoint32(label);
    dc.SetTextColor(gfx::GetSysColor(gfx::COLOR_BTNTEXT));
    dc.TextOut(ok_.left + (ok_.Width() - extent.cx) / 2, ok_.top + (ok_.Height() - extent.cy) / 2,
               label);
  }

  void OnLButtonDown(unsigned, POINT point) override {
    SetFocus();
    if (!ok_.Contains(point.x, point.y)) return;
    pressed_ = true;
    SetCapture();
    InvalidateRect(&ok_, false);
  }

  void OnLButtonUp(unsigned, POINT point) override {
    if (!pressed_) return;
    pressed_ = false;
    if (GetCapture() == this) ReleaseCapture();
    if (ok_.Contains(point.x, point.y)) {
      owner_.Dismiss(serial_);
    } else {
      InvalidateRect(&ok_, false);
    }
  }

  void OnKeyDown(unsigned key, unsigned, unsigned) override {
    if (key != VK_RETURN && key != VK_ESCAPE && key != VK_SPACE) return;
    MarkKeyUsed();
    owner_.Dismiss(serial_);
  }

 private:
  MessageDisplay& owner_;
  std::uint64_t serial_ = 0;
  std::u16string caption_;
  std::vector<detail::TextLine> lines_;
  int line_height_ = 0;
  RECT ok_;
  bool pressed_ = false;
};

MessageDisplay::MessageDisplay(TopLevel& top)
    : top_(top), list_(std::make_shared<List>()), box_(std::make_unique<Box>(*this)) {
  message_window_cpp::Notifier().Register(list_);
}

MessageDisplay::~MessageDisplay() {
  box_.reset();
  MessageNotifier* previous = nullptr;
  const std::vector<message_window_cpp::Message> unseen =
      message_window_cpp::Notifier().Unregister(list_.get(), &previous);
  for (const message_window_cpp::Message& message : unseen)
    previous->Show(message.text, message.caption, kMbOk);
}

void MessageDisplay::Update() {
  bool any = false;
  message_window_cpp::Message first;
  {
    std::lock_guard lock(message_window_cpp::Notifier().mutex());
    if (!list_->messages.empty()) {
      any = true;
      first = list_->messages.front();
    }
  }
  if (!any) {
    if (box_->IsWindow()) box_->DestroyWindow();
    return;
  }
  if (!box_->IsWindow() || box_->serial() != first.serial) box_->Present(first, top_.GetSize());
}

void MessageDisplay::ShowKept(const std::vector<KeptMessage>& messages) {
  std::lock_guard lock(message_window_cpp::Notifier().mutex());
  std::deque<message_window_cpp::Message> kept;
  for (const KeptMessage& message : messages) {
    kept.push_back(message_window_cpp::Message{message.text, message.caption,
                                               message_window_cpp::Notifier().NextSerialLocked(),
                                               true, message.style});
  }
  list_->messages.insert(list_->messages.begin(), kept.begin(), kept.end());
}

std::vector<KeptMessage> MessageDisplay::TakeKept() {
  std::lock_guard lock(message_window_cpp::Notifier().mutex());
  std::vector<KeptMessage> kept;
  std::deque<message_window_cpp::Message>& messages = list_->messages;
  for (auto it = messages.begin(); it != messages.end();) {
    if (!it->kept) {
      ++it;
      continue;
    }
    kept.push_back(KeptMessage{it->text, it->caption, it->style});
    it = messages.erase(it);
  }
  return kept;
}

void MessageDisplay::Dismiss(std::uint64_t serial) {
  {
    std::lock_guard lock(message_window_cpp::Notifier().mutex());
    if (!list_->messages.empty() && list_->messages.front().serial == serial)
      list_->messages.pop_front();
  }
  Update();
}

std::size_t MessageDisplay::Waiting() const {
  std::lock_guard lock(message_window_cpp::Notifier().mutex());
  return list_->messages.size();
}

bool MessageDisplay::Showing() const { return box_->IsWindow(); }

std::vector<std::u16string> MessageDisplay::ShownLines() const {
  return box_->IsWindow() ? box_->lines() : std::vector<std::u16string>{};
}

gfx::RECT MessageDisplay::WindowRect() const {
  return box_->IsWindow() ? box_->GetRectInParent() : gfx::RECT{};
}

gfx::RECT MessageDisplay::OkRect() const {
  if (!box_->IsWindow()) return {};
  const RECT window = box_->GetRectInParent();
  return gfx::Offset(box_->ok(), window.left, window.top);
}

}  // namespace wv::win
