/*
 * Keeps a native window of the display lined up with one of our windows. Create gets a frame and
 * an inner window from the backend, registers the object with the host's core, then calls Sync,
 * which works out the host's place and tells the backend only of changes. A null core_ means there
 * is nothing to place or destroy; Detach leaves the object so. Create and Follow hold the UI lock
 * while Sync takes it again, so it must be re-entrant.
 */
#include "platform/window/native_child.h"

#include <algorithm>
#include <vector>

#include "platform/window/core.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace native_child_cpp {
namespace {

// The ids of the native children alive, under the UI lock.
std::vector<std::uint64_t>& LiveIds() {
  static std::vector<std::uint64_t> ids;
  return ids;
}

}  // namespace
}  // namespace native_child_cpp

std::unique_ptr<NativeChild> NativeChild::Create(Window& host) {
  UiLock lock;
  detail::Node* node = detail::Core::NodeOf(&host);
  if (node == nullptr || !detail::Alive(node)) return nullptr;
  std::unique_ptr<NativeChild> child(new NativeChild());
  // core_ is still null here, so on failure the child's destructor returns without calling the
  // backend.
  if (!node->core->backend().CreateNativeChild(&child->frame_, &child->inner_)) return nullptr;
  child->core_ = node->core;
  child->host_ = &host;
  child->core_->AddNativeChild(child.get());
  native_child_cpp::LiveIds().push_back(child->inner_);
  child->Sync();
  return child;
}

NativeChild::~NativeChild() {
  UiLock lock;
  if (core_ == nullptr) return;
  core_->RemoveNativeChild(this);
  core_->backend().DestroyNativeChild(frame_, inner_);
  std::erase(native_child_cpp::LiveIds(), inner_);
}

// Takes no lock itself: the caller must hold the UI lock, which guards the id list.
void NativeChild::Detach() {
  std::erase(native_child_cpp::LiveIds(), inner_);
  core_ = nullptr;
  shown_ = false;
}

void NativeChild::Follow(Window& host) {
  UiLock lock;
  host_ = &host;
  Sync();
}

void NativeChild::Sync() {
  UiLock lock;
  if (core_ == nullptr) return;
  detail::Node* node = detail::Core::NodeOf(host_);
  bool shown = node != nullptr && detail::Alive(node) && node->core == core_;
  // While hidden, the last full rectangle is kept.
  RECT full = full_;
  RECT visible;
  if (shown) {
    for (const detail::Node* n = node; n != nullptr; n = n->parent)
      if (!n->visible) shown = false;
  }
  if (shown) {
    const POINT origin = detail::Core::OriginInTop(node);
    full = gfx::Offset(detail::ClientRect(node), origin.x, origin.y);
    visible = core_->VisibleClientInTop(node);
  }
  // placed_ lets the first call through: a host hidden at Create could otherwise match the initial
  // values, and the backend would not be told.
  if (placed_ && shown == shown_ && full == full_ && visible == visible_) return;
  placed_ = true;
  shown_ = shown;
  full_ = full;
  visible_ = visible;
  core_->backend().PlaceNativeChild(frame_, inner_, full_, visible_, shown_);
}

bool NativeChild::IsShown() const {
  UiLock lock;
  return shown_ && core_ != nullptr;
}

RECT NativeChild::RectInTop() const {
  UiLock lock;
  return full_;
}

RECT NativeChild::VisibleInTop() const {
  UiLock lock;
  return visible_;
}

bool NativeChild::IsLive(std::uint64_t id) {
  UiLock lock;
  return std::find(native_child_cpp::LiveIds().begin(), native_child_cpp::LiveIds().end(), id) !=
         native_child_cpp::LiveIds().end();
}

}  // namespace wv::win
