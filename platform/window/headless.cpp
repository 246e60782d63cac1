/*
 * Replaces a display with plain memory: the screen turns simulated mouse and key input into calls
 * on the right Core and composes a picture on request. Backends and popups add themselves to its
 * lists, kept from back to front, and remove themselves on destruction, so the screen must outlive
 * them. Focus requests made while a mouse button event is handled are stored as fields and carried
 * out by FinishFocusChange afterwards, whereas Activate switches at once.
 */
#include "platform/window/headless.h"

#include <algorithm>
#include <utility>

#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "platform/window/core.h"
#include "platform/window/menu.h"
#include "platform/window/top_level.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace detail {

class HeadlessPopup : public PopupWindow {
 public:
  explicit HeadlessPopup(HeadlessScreen& screen) : screen_(screen) {}
  ~HeadlessPopup() override { std::erase(screen_.popups_, this); }

  void Show(const gfx::Surface& image, const RECT& screen) override {
    // A redraw of the same size copies into the kept image.
    if (image_.Width() != image.Width() || image_.Height() != image.Height())
      image_ = gfx::Surface(image.Width(), image.Height());
    gfx::DeviceContext to(&image_);
    gfx::DeviceContext from(const_cast<gfx::Surface*>(&image));
    to.BitBlt(0, 0, image.Width(), image.Height(), from, 0, 0);
    rect_ = screen;
    // Listed once, on the first Show; later calls keep the popup's place in the painting order.
    if (std::find(screen_.popups_.begin(), screen_.popups_.end(), this) == screen_.popups_.end())
      screen_.popups_.push_back(this);
  }

  const gfx::Surface& image() const { return image_; }
  const RECT& rect() const { return rect_; }

 private:
  HeadlessScreen& screen_;
  gfx::Surface image_;
  RECT rect_;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(HeadlessScreen& screen, Core& core, POINT origin)
      : screen_(screen), core_(core), origin_(origin) {
    screen_.tops_.push_back(this);
  }
  ~HeadlessBackend() override {
    std::erase(screen_.tops_, this);
    Core* core = &core_;
    // The screen keeps bare Core pointers; each one that names this Core is cleared, or a later
    // event would call into a destroyed object. No FocusChange is sent.
    if (screen_.grab_ == core) screen_.grab_ = nullptr;
    if (screen_.focused_ == core) screen_.focused_ = nullptr;
    if (screen_.pending_focus_ == core) screen_.pending_focus_ = nullptr;
    if (screen_.release_asked_ == core) screen_.release_asked_ = nullptr;
    if (screen_.under_pointer_ == core) screen_.under_pointer_ = nullptr;
  }

  POINT ScreenOrigin() override { return origin_; }
  RECT ScreenBounds() override { return RECT{0, 0, screen_.size_.cx, screen_.size_.cy}; }
  // The screen reads the image when it is looked at.
  void Present(const RECT&) override {}
  void Resize(SIZE) override {}
  void DrainEvents() override {}
  void Flush() override {}
  std::unique_ptr<PopupWindow> CreatePopup() override {
    return std::make_unique<HeadlessPopup>(screen_);
  }
  bool GrabPointer() override { return true; }
  void UngrabPointer() override {}
  void TakeInputFocus() override {
    // Recorded here and done later, as the Core may still be handling the event. Cancelling an
    // earlier release lets a focused Core that lets go and then asks again keep the keyboard
    // without a FocusChange.
    screen_.pending_focus_ = &core_;
    screen_.focus_asked_ = true;
    screen_.release_asked_ = nullptr;
  }
  // The host (whoever is not one of our top-levels) gets the keyboard once the event is done.
  void ReleaseInputFocus() override {
    if (screen_.focused_ == &core_) screen_.release_asked_ = &core_;
  }
  std::uint64_t NativeWindow() const override { return 0; }
  bool NativeAlive() const override { return true; }
  void SetCursor(Cursor cursor) override { screen_.cursor_ = cursor; }
  // The process's own text is the clipboard.
  void TakeClipboard() override {}
  bool FetchClipboard() override { return false; }
  // No display: stand-in ids, unique in the process; placement is the native child's record.
  bool CreateNativeChild(std::uint64_t* frame, std::uint64_t* inner) override {
    static std::uint64_t next = 0x7E000000;
    *frame = ++next;
    *inner = ++next;
    return true;
  }
  void PlaceNativeChild(std::uint64_t, std::uint64_t, const RECT&, const RECT&, bool) override {}
  void DestroyNativeChild(std::uint64_t, std::uint64_t) override {}

  // Takes the keyboard at once (a dialog shown or raised), and goes to the front.
  void Activate() override {
    std::erase(screen_.tops_, this);
    screen_.tops_.push_back(this);
    Core* old = screen_.focused_;
    if (old == &core_) return;
    // The new holder is set before either Core is told, and read again after the old one's
    // handler, which may itself have moved the focus.
    screen_.focused_ = &core_;
    if (old != nullptr) old->FocusChange(false);
    if (screen_.focused_ == &core_) core_.FocusChange(true);
  }

  Core& core() { return core_; }
  HeadlessScreen& screen() { return screen_; }
  POINT origin() const { return origin_; }
  // Reads the Core's present size, so Resize has nothing to record.
  RECT Bounds() const {
    return RECT{origin_.x, origin_.y, origin_.x + core_.size().cx, origin_.y + core_.size().cy};
  }

 private:
  HeadlessScreen& screen_;
  Core& core_;
  POINT origin_;
};

std::unique_ptr<Backend> MakeHeadlessBackend(HeadlessScreen& screen, Core& core, POINT origin) {
  return std::make_unique<HeadlessBackend>(screen, core, origin);
}

std::unique_ptr<Backend> MakeHeadlessDialogBackend(Backend& owner, Core& core) {
  auto* headless = dynamic_cast<HeadlessBackend*>(&owner);
  if (headless == nullptr) return nullptr;
  const RECT over = headless->Bounds();
  const SIZE size = core.size();
  const SIZE screen = headless->screen().Size();
  // Centred over the owner, then kept on the screen: an owner at left 700 and 100 wide with a
  // dialog 300 wide gives 600, which a screen 800 wide limits to 500. For a dialog larger than the
  // screen the inner max holds the upper bound at 0, since clamp needs it no lower than the lower
  // one.
  const POINT origin{
      std::clamp(over.left + (over.Width() - size.cx) / 2, 0, std::max(0, screen.cx - size.cx)),
      std::clamp(over.top + (over.Height() - size.cy) / 2, 0, std::max(0, screen.cy - size.cy))};
  return std::make_unique<HeadlessBackend>(headless->screen(), core, origin);
}

}  // namespace detail

HeadlessScreen::HeadlessScreen(SIZE size)
    : size_{std::clamp(size.cx, 1, 16384), std::clamp(size.cy, 1, 16384)} {}

HeadlessScreen::~HeadlessScreen() = default;

detail::Core* HeadlessScreen::CoreAt(POINT screen) const {
  for (auto it = tops_.rbegin(); it != tops_.rend(); ++it)
    if ((*it)->Bounds().Contains(screen.x, screen.y)) return &(*it)->core();
  return nullptr;
}

// A popup's grab comes first, then the Core that took the button press; the position decides when
// neither holds the pointer.
detail::Core* HeadlessScreen::PointerTarget(POINT screen) const {
  if (detail::Core* popup = detail::PointerGrabCore()) return popup;
  if (grab_ != nullptr) return grab_;
  return CoreAt(screen);
}

void HeadlessScreen::FinishFocusChange() {
  if (detail::Core* releasing = std::exchange(release_asked_, nullptr)) {
    if (focused_ == releasing) {
      focused_ = nullptr;
      releasing->FocusChange(false);
    }
  }
  if (!focus_asked_) return;
  focus_asked_ = false;
  detail::Core* next = pending_focus_;
  pending_focus_ = nullptr;
  // The pointer is null when the backend that asked was destroyed in the meantime; the focus then
  // stays where it is.
  if (next == focused_ || next == nullptr) return;
  detail::Core* old = focused_;
  focused_ = next;
  if (old != nullptr) old->FocusChange(false);
  if (focused_ == next) next->FocusChange(true);
}

void HeadlessScreen::MoveTo(POINT screen) {
  UiLock lock;
  detail::G().cursor = screen;
  detail::Core* target = PointerTarget(screen);
  detail::Core* under = CoreAt(screen);
  // During a grab the Core under the pointer and the one receiving the moves can differ, so
  // leaving is judged by position and not by target.
  if (under_pointer_ != nullptr && under_pointer_ != under) under_pointer_->PointerLeft();
  under_pointer_ = under;
  if (target != nullptr) target->PointerMove(screen);
}

void HeadlessScreen::Press(MouseButton button, POINT screen) {
  UiLock lock;
  detail::G().cursor = screen;
  detail::Core* target = PointerTarget(screen);
  buttons_ |= 1u << static_cast<unsigned>(button);
  if (target == nullptr) {
    // A click on the desktop: the keyboard leaves our top-levels.
    detail::SetKey(button == MouseButton::kLeft    ? VK_LBUTTON
                   : button == MouseButton::kRight ? VK_RBUTTON
                                                   : VK_MBUTTON,
                   true);
    Deactivate();
    return;
  }
  // The first press fixes where pointer events go until all buttons are up; a second button keeps
  // the same holder. A popup's grab takes precedence and leaves grab_ empty.
  if (grab_ == nullptr && detail::PointerGrabCore() == nullptr) grab_ = target;
  // Drops a request left from before this press, so that FinishFocusChange acts on those its
  // handlers make.
  focus_asked_ = false;
  target->Button(button, true, screen);
  FinishFocusChange();
}

void HeadlessScreen::Release(MouseButton button, POINT screen) {
  UiLock lock;
  detail::G().cursor = screen;
  // Looked up before the grab is dropped, so a drag that ends outside still delivers the release
  // to the Core that took the press. The grab lasts while any button is down: with left and right
  // pressed, releasing left leaves it in place.
  detail::Core* target = PointerTarget(screen);
  buttons_ &= ~(1u << static_cast<unsigned>(button));
  if (buttons_ == 0) grab_ = nullptr;
  if (target == nullptr) {
    detail::SetKey(button == MouseButton::kLeft    ? VK_LBUTTON
                   : button == MouseButton::kRight ? VK_RBUTTON
                                                   : VK_MBUTTON,
                   false);
    return;
  }
  target->Button(button, false, screen);
  FinishFocusChange();
}

void HeadlessScreen::Click(MouseButton button, POINT screen) {
  Press(button, screen);
  Release(button, screen);
}

void HeadlessScreen::Wheel(int notches, POINT screen) {
  UiLock lock;
  detail::G().cursor = screen;
  // WHEEL_DELTA is 120, so -2 notches arrive as -240.
  if (detail::Core* target = PointerTarget(screen)) target->Wheel(notches * WHEEL_DELTA, screen);
}

void HeadlessScreen::KeyDown(int virtual_key, char16_t ch) {
  UiLock lock;
  // An open menu takes the keys ahead of the focused Core.
  detail::Core* target = detail::MenuCore() != nullptr ? detail::MenuCore() : focused_;
  if (target == nullptr) {
    detail::SetKey(virtual_key, true);
    host_keys_.push_back({virtual_key, true});
    return;
  }
  // A true result passes the key on to the host's record; with no target at all, every key lands
  // there.
  if (target->Key(virtual_key, true, 0, ch)) host_keys_.push_back({virtual_key, true});
}

void HeadlessScreen::KeyUp(int virtual_key) {
  UiLock lock;
  detail::Core* target = detail::MenuCore() != nullptr ? detail::MenuCore() : focused_;
  if (target == nullptr) {
    detail::SetKey(virtual_key, false);
    host_keys_.push_back({virtual_key, false});
    return;
  }
  if (target->Key(virtual_key, false, 0, 0)) host_keys_.push_back({virtual_key, false});
}

// KeyUp looks up its target afresh, so when the key-down moves the focus or opens a menu, the
// key-up can go to another Core.
void HeadlessScreen::Key(int virtual_key, char16_t ch) {
  KeyDown(virtual_key, ch);
  KeyUp(virtual_key);
}

void HeadlessScreen::ClearHostKeys() {
  UiLock lock;
  host_keys_.clear();
}

void HeadlessScreen::Deactivate() {
  UiLock lock;
  detail::Core* old = focused_;
  // Cleared before the call, so the old holder's handler already finds the keyboard gone.
  focused_ = nullptr;
  if (old != nullptr) old->FocusChange(false);
}

void HeadlessScreen::Pump() {
  UiLock lock;
  // A copy, since pumping may add or remove entries in tops_. The search comes first in the loop's
  // condition so that a Core removed since the copy is not dereferenced.
  std::vector<detail::Core*> cores;
  for (detail::HeadlessBackend* top : tops_) cores.push_back(&top->core());
  // A dialog is pumped by its owner's pump.
  for (detail::Core* core : cores)
    if (std::any_of(tops_.begin(), tops_.end(), [&](auto* t) { return &t->core() == core; }) &&
        core->top()->Owner() == nullptr)
      core->top()->Pump();
}

gfx::Surface HeadlessScreen::Snapshot() const {
  UiLock lock;
  gfx::Surface screen(size_.cx, size_.cy);
  screen.Fill(gfx::ToPixel(gfx::GetSysColor(gfx::COLOR_BACKGROUND)));
  gfx::DeviceContext to(&screen);
  for (detail::HeadlessBackend* top : tops_) {
    const RECT r = top->Bounds();
    gfx::DeviceContext from(const_cast<gfx::Surface*>(&top->core().image()));
    to.BitBlt(r.left, r.top, r.Width(), r.Height(), from, 0, 0);
  }
  // Popups are painted after all the top-levels and cover them, whichever one opened them.
  for (detail::HeadlessPopup* popup : popups_) {
    const RECT& r = popup->rect();
    gfx::DeviceContext from(const_cast<gfx::Surface*>(&popup->image()));
    to.BitBlt(r.left, r.top, r.Width(), r.Height(), from, 0, 0);
  }
  return screen;
}

}  // namespace wv::win
