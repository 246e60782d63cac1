#include "platform/window/top_level.h"

#include "platform/window/core.h"
#include "platform/window/ui_lock.h"

namespace wv::win {

namespace {

bool ValidSize(SIZE size) {
  return size.cx >= 1 && size.cy >= 1 && size.cx <= 16384 && size.cy <= 16384;
}

}  // namespace

TopLevel::TopLevel() = default;

std::unique_ptr<TopLevel> TopLevel::OpenHeadless(HeadlessScreen& screen, POINT origin, SIZE size) {
  UiLock lock;
  if (!ValidSize(size)) return nullptr;
  std::unique_ptr<TopLevel> top(new TopLevel());
  top->core_ = std::make_unique<detail::Core>(top.get(), size);
  top->core_->SetBackend(detail::MakeHeadlessBackend(screen, *top->core_, origin));
  return top;
}

TopLevel::~TopLevel() {
  UiLock lock;
  core_.reset();
}

void TopLevel::Pump() {
  UiLock lock;
  core_->Pump();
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
