#include "engine/run_list.h"

#include <algorithm>
#include <memory>

#include "engine/event_processor.h"

RunList::RunList() = default;

RunList::~RunList() = default;

void RunList::Insert(EventProcessor* processor, SampleTime now, SampleTime run_end) noexcept {
  if (Contains(processor)) return;
  EventProcessor* after = nullptr;  // the processor to link behind; null: at the head
  EventProcessor* at =
      (hint_ != nullptr && hint_->sortorder >= processor->sortorder) ? hint_ : head_;
  if (at != nullptr && at->sortorder >= processor->sortorder) {
    after = at;
    while (after->nextInRunList != nullptr &&
           after->nextInRunList->sortorder >= processor->sortorder) {
      after = after->nextInRunList;
    }
  }
  processor->prevInRunList = after;
  processor->nextInRunList = after != nullptr ? after->nextInRunList : head_;
  if (processor->nextInRunList != nullptr) processor->nextInRunList->prevInRunList = processor;
  (after != nullptr ? after->nextInRunList : head_) = processor;
  hint_ = processor;
  changed_ = true;
  processor->NoteGroupChange();

  // A predecessor run ahead by a group call has its clock at the end, but the walk has yet to
  // reach it, and so this processor too.
  const bool predecessor_done = after == nullptr || (after->clock >= run_end && !after->ranAhead);
  processor->AdvanceClockTo(predecessor_done ? run_end : now);
  // Joining just behind the one running, still at the present: it runs in this run.
  if (running_ && processor->nextInRunList == next_to_run_ && processor->clock == run_now_ &&
      run_end > now) {
    next_to_run_ = processor;
  }
}

bool RunList::Contains(const EventProcessor* processor) const noexcept {
  return processor->prevInRunList != nullptr || head_ == processor;
}

void RunList::Remove(EventProcessor* processor) noexcept {
  hint_ = nullptr;
  processor->ranAhead = false;
  if (!Contains(processor)) return;
  changed_ = true;
  processor->NoteGroupChange();
  if (next_to_run_ == processor) next_to_run_ = processor->nextInRunList;
  (processor->prevInRunList ? processor->prevInRunList->nextInRunList : head_) =
      processor->nextInRunList;
  if (processor->nextInRunList != nullptr) {
    processor->nextInRunList->prevInRunList = processor->prevInRunList;
  }
  processor->prevInRunList = processor->nextInRunList = nullptr;
}

void RunList::Clear() noexcept {
  while (head_ != nullptr) Remove(head_);
}

void RunList::FitOrderCopy() {
  int count = 0;
  for (EventProcessor* p = head_; p != nullptr && count < kMaxOrderCapacity; p = p->nextInRunList) {
    ++count;
  }
  const int capacity = std::clamp(count + count / 4, kMinOrderCapacity, kMaxOrderCapacity);
  if (capacity == orderCapacity_) return;
  order_ = std::make_unique<EventProcessor*[]>(static_cast<std::size_t>(capacity));
  orderCapacity_ = capacity;
  orderCount_ = 0;
  changed_ = true;
}

void RunList::CopyOrder() noexcept {
  orderCount_ = 0;
  for (EventProcessor* p = head_; p != nullptr && orderCount_ < orderCapacity_;
       p = p->nextInRunList) {
    order_[orderCount_++] = p;
  }
  changed_ = false;
}

void RunList::Run(int offset, int count, SampleTime now) noexcept {
  running_ = true;
  run_now_ = now;
  if (changed_) CopyOrder();
  next_to_run_ = head_;
  for (int at = 0; next_to_run_ != nullptr; ++at) {
    EventProcessor* processor = next_to_run_;
    next_to_run_ = processor->nextInRunList;
    // The next processor's links, read when this one is done: fetched while it runs; and, while
    // the copy of the order holds, the links and run fields of one a few places further on.
    if (next_to_run_ != nullptr) __builtin_prefetch(next_to_run_);
    if (!changed_ && at + kFetchAhead < orderCount_) {
      const char* ahead = reinterpret_cast<const char*>(order_[at + kFetchAhead]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    if (processor->ranAhead) {
      processor->ranAhead = false;  // a sibling's group call has run it for this run
      continue;
    }
    processor->DoProcess(offset, count);
  }
  running_ = false;
}
