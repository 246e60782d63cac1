#include "engine/wavoric_event.h"

#include <cstring>
#include <new>

bool WavoricEvent::SetExtraData(const void* first, int first_size, const void* second,
                                int second_size) noexcept {
  if (first_size < 0 || second_size < 0) return false;
  const std::size_t total = static_cast<std::size_t>(first_size) + second_size;
  try {
    if (extra_.size() < total) extra_.resize(total);
  } catch (const std::bad_alloc&) {
    extra_size_ = 0;
    return false;
  }
  if (first_size > 0 && first != nullptr) std::memcpy(extra_.data(), first, first_size);
  if (second_size > 0 && second != nullptr)
    std::memcpy(extra_.data() + first_size, second, second_size);
  extra_size_ = static_cast<int>(total);
  return true;
}

void WavoricEvent::Reset(SampleTime time, int type, int p1, int p2, int p3, int p4) noexcept {
  timeStamp = time;
  eventType = type;
  parm1 = p1;
  parm2 = p2;
  parm3 = p3;
  parm4 = p4;
  voice = nullptr;
  call = nullptr;
  spare = 0;
  extra_size_ = 0;
  prev_ = nullptr;
  next_ = nullptr;
}
