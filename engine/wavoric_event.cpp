/*
 * Keeps an event's larger payload in one owned buffer that survives Reset and is replaced only
 * when a payload exceeds the capacity stored in its header.
 */
#include "engine/wavoric_event.h"

#include <cstring>
#include <new>

WavoricEvent::~WavoricEvent() { delete[] extra_; }

bool WavoricEvent::SetExtraData(const void* first, int first_size, const void* second,
                                int second_size) noexcept {
  if (first_size < 0 || second_size < 0) return false;
  const std::size_t total = static_cast<std::size_t>(first_size) + second_size;
  std::size_t capacity = 0;
  if (extra_ != nullptr) std::memcpy(&capacity, extra_, kExtraHeader);
  if (capacity < total) {
    auto* bigger = new (std::nothrow) std::uint8_t[kExtraHeader + total];
    if (bigger == nullptr) {
      // The old buffer and its capacity stay, so a later payload that fits still succeeds.
      extra_size_ = 0;
      return false;
    }
    delete[] extra_;
    extra_ = bigger;
    // With an 8-byte header, a first payload of 12 bytes allocates 20 and records 12; a following
    // one of 10 reuses them.
    std::memcpy(extra_, &total, kExtraHeader);
  }
  std::uint8_t* payload = extra_ + kExtraHeader;
  if (first_size > 0 && first != nullptr) std::memcpy(payload, first, first_size);
  if (second_size > 0 && second != nullptr) std::memcpy(payload + first_size, second, second_size);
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
  call = nullptr;  // and the voice with it
  // ExtraData() now answers null, though the buffer is kept.
  extra_size_ = 0;
  prev_ = nullptr;
  next_ = nullptr;
}
