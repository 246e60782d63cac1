/*
 * Opens, pumps and closes a top-level and the dialogs over it, leaving window contents and size to
 * its Core and the native side to the Core's backend. An owner keeps its dialogs in dialogs_, and
 * its Pump runs them after its own core. A close asked for while a pump or handler may be running
 * is only noted in closing_; Pump carries it out once pumping_ and the depth in detail::G() are
 * both 0. The UI lock is recursive, so these calls may nest.
 */
#include "platform/window/top_level.h"

#include <algorithm>

#include "platform/window/core.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace top_level_cpp {
namespace {

// Both limits are included: 1 x 16384 passes, while 0 x 600 and 16385 x 10 are refused.
bool ValidSize(SIZE size) {
  return size.cx >= 1 && size.cy >= 1 && size.cx <= 16384 && size.cy <= 16384;
}

}  // namespace
}  // namespace top_level_cpp

TopLevel::TopLevel() = default;

std::unique_ptr<TopLevel> TopLevel::OpenHeadless(HeadlessScreen& screen, POINT origin, SIZE size) {
  UiLock lock;
  if (!top_level_cpp::ValidSize(size)) return nullptr;
  std::unique_ptr<TopLevel> top(new TopLevel());
  top->core_ = std::make_unique<detail::Core>(top.get(), size);
  // The core must exist before its backend, which is built with a reference to it.
  top->core_->SetBackend(detail::MakeHeadlessBackend(screen, *top->core_, origin));
  return top;
}

TopLevel::~TopLevel() {
  UiLock lock;
  // Dialogs first: on X11 they use this top-level's connection.
  while (!dialogs_.empty()) dialogs_.pop_back();
  // Reset here, not left to member destruction, which would run after the lock is released.
  core_.reset();
}

TopLevel* TopLevel::OpenDialog(SIZE size, std::u16string_view title) {
  UiLock lock;
  // A dialog cannot own dialogs, so ownership, and with it Pump's recursion, is one level deep.
  if (owner_ != nullptr || !top_level_cpp::ValidSize(size)) return nullptr;
  std::unique_ptr<TopLevel> dialog(new TopLevel());
  dialog->owner_ = this;
  dialog->core_ = std::make_unique<detail::Core>(dialog.get(), size);
  std::unique_ptr<detail::Backend> backend =
      core_->backend().NativeWindow() != 0
          ? detail::MakeX11DialogBackend(core_->backend(), *dialog->core_, title)
          : detail::MakeHeadlessDialogBackend(core_->backend(), *dialog->core_);
  if (backend == nullptr) {
    dialog->core_.reset();
    return nullptr;
  }
  dialog->core_->SetBackend(std::move(backend));
  dialogs_.push_back(std::move(dialog));
  // The pointer stays valid as dialogs_ grows, since only the unique_ptrs move; it ends when the
  // dialog is closed.
  return dialogs_.back().get();
}

void TopLevel::CloseDialog(TopLevel* dialog) {
  UiLock lock;
  const auto it =
      std::find_if(dialogs_.begin(), dialogs_.end(),
                   [&](const std::unique_ptr<TopLevel>& d) { return d.get() == dialog; });
  if (it == dialogs_.end()) return;
  if (pumping_ > 0 || detail::G().depth > 0) {
    if (std::find(closing_.begin(), closing_.end(), dialog) == closing_.end())
      closing_.push_back(dialog);
    return;
  }
  // Taken out of the list before it is destroyed, so code run by its destruction finds dialogs_
  // already without it. It is declared after the lock and therefore dies with the lock still held.
  std::unique_ptr<TopLevel> gone = std::move(*it);
  dialogs_.erase(it);
}

std::vector<TopLevel*> TopLevel::Dialogs() const {
  UiLock lock;
  std::vector<TopLevel*> all;
  for (const std::unique_ptr<TopLevel>& d : dialogs_) all.push_back(d.get());
  return all;
}

void TopLevel::SetKeyboardPolicy(KeyboardPolicy policy) {
  UiLock lock;
  if (owner_ == nullptr) core_->SetKeyboardPolicy(policy);
}

KeyboardPolicy TopLevel::GetKeyboardPolicy() const {
  UiLock lock;
  return core_->keyboard_policy();
}

void TopLevel::Activate() {
  UiLock lock;
  core_->backend().Activate();
}

void TopLevel::SetCloseHandler(std::function<void()> handler) {
  UiLock lock;
  core_->SetCloseHandler(std::move(handler));
}

void TopLevel::RequestClose() {
  UiLock lock;
  core_->CloseRequested();
}

void TopLevel::Pump() {
  UiLock lock;
  ++pumping_;
  core_->Pump();
  // A dialog's handler may open or close dialogs: walk a copy, asking before each.
  for (TopLevel* dialog : Dialogs()) {
    // Compares addresses only, so a pointer whose dialog is already gone is never dereferenced.
    const bool open =
        std::any_of(dialogs_.begin(), dialogs_.end(),
                    [&](const std::unique_ptr<TopLevel>& d) { return d.get() == dialog; });
    if (open && std::find(closing_.begin(), closing_.end(), dialog) == closing_.end())
      dialog->Pump();
  }
  --pumping_;
  if (pumping_ == 0 && detail::G().depth == 0) {
    std::vector<TopLevel*> closing;
    // Swapped out first because CloseDialog may append to closing_; with both counts at 0 it now
    // closes at once.
    closing.swap(closing_);
    for (TopLevel* dialog : closing) CloseDialog(dialog);
  }
}

SIZE TopLevel::GetSize() const {
  UiLock lock;
  return core_->size();
}

bool TopLevel::SetSize(SIZE size) {
  UiLock lock;
  return core_->SetSize(size);
}

std::uint64_t TopLevel::NativeWindow() const {
  UiLock lock;
  return core_->backend().NativeWindow();
}

bool TopLevel::IsNativeAlive() const {
  UiLock lock;
  return core_->backend().NativeAlive();
}

}  // namespace wv::win
