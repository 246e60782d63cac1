#include "engine/event_processor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace event_processor_cpp {
namespace {
// A processor's own pool grows by 10 events: room for the burst of pin events at the engine's
// start without much to spare, and for later backlogs (a module's calls to itself) without
// allocating on the audio thread.
constexpr int kOwnPoolBlock = 10;
}  // namespace
}  // namespace event_processor_cpp

EventPool::EventPool(int block) : block_(block > 0 ? block : 1) {}

// The blocks own every event, queued or free, with its buffer (a lent one too).
EventPool::~EventPool() {
  for (std::uint8_t* buffer : spares_) delete[] buffer;
  for (std::uint8_t* buffer : parked_) delete[] buffer;
}

bool EventPool::Grow() noexcept {
  try {
    blocks_.push_back(std::make_unique<WavoricEvent[]>(static_cast<std::size_t>(block_)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  WavoricEvent* block = blocks_.back().get();
  for (int i = 0; i < block_; ++i) Give(&block[i]);
  return true;
}

void EventPool::Reserve(int count) {
  while (freeCount_ < count) {
    if (!Grow()) throw std::bad_alloc();
  }
}

void EventPool::ReservePayloads(int count, std::size_t bytes) {
  const auto wanted = static_cast<std::size_t>(std::max(count, 0));
  for (std::uint8_t* buffer : spares_) delete[] buffer;
  spares_.clear();
  spares_.reserve(wanted);
  parked_.reserve(wanted);
  spareBytes_ = std::max(bytes, kOwnPayloadBytes + 1);
  while (spares_.size() < wanted) {
    auto* buffer = new std::uint8_t[WavoricEvent::kExtraHeader + spareBytes_];
    std::memcpy(buffer, &spareBytes_, WavoricEvent::kExtraHeader);
    spares_.push_back(buffer);
  }
}

bool EventPool::SetPayload(WavoricEvent* event, const void* first, int first_size,
                           const void* second, int second_size) noexcept {
  if (first_size >= 0 && second_size >= 0 && !spares_.empty() &&
      parked_.size() < parked_.capacity()) {
    const std::size_t total = static_cast<std::size_t>(first_size) + second_size;
    if (total > kOwnPayloadBytes && total <= spareBytes_ && total > event->Capacity()) {
      parked_.push_back(event->extra_);
      event->extra_ = spares_.back();
      spares_.pop_back();
    }
  }
  return event->SetExtraData(first, first_size, second, second_size);
}

EventProcessor::EventProcessor(IWvAudioMaster* engine) : master(engine) {}

// The events still queued go back to a pool that may outlive the processor (its engine's).
EventProcessor::~EventProcessor() {
  if (pool_ == nullptr) return;
  while (head_ != nullptr) {
    WavoricEvent* e = head_;
    head_ = e->next_;
    pool_->Give(e);
  }
}

EventPool* EventProcessor::ChoosePool() noexcept {
  try {
    if (master != nullptr) pool_ = master->GetEventPool();
    if (pool_ == nullptr) pool_ = std::make_shared<EventPool>(event_processor_cpp::kOwnPoolBlock);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return pool_.get();
}

void EventProcessor::Resume() {
  if (master != nullptr) master->ResumeProcessor(this);
  suspended = false;
}

void EventProcessor::ReserveEvents(int count) {
  EventPool* pool = Pool();
  if (pool == nullptr) throw std::bad_alloc();
  pool->Reserve(count);
}

bool EventProcessor::SetEventPayload(WavoricEvent* event, const void* first, int first_size,
                                     const void* second, int second_size) noexcept {
  EventPool* pool = Pool();
  if (pool == nullptr) return event->SetExtraData(first, first_size, second, second_size);
  return pool->SetPayload(event, first, first_size, second, second_size);
}

WavoricEvent* EventProcessor::AllocateEvent(SampleTime time, int type, int parm1, int parm2,
                                            int parm3, int parm4) noexcept {
  EventPool* pool = Pool();
  WavoricEvent* event = pool != nullptr ? pool->Take() : nullptr;
  if (event != nullptr) event->Reset(time, type, parm1, parm2, parm3, parm4);
  return event;
}

// Only an event from AllocateEvent reaches here, so the pool has been chosen.
void EventProcessor::RecycleEvent(WavoricEvent* event) noexcept { pool_->Give(event); }

void EventProcessor::Unlink(WavoricEvent* event) noexcept {
  if (event == lastAdded_) lastAdded_ = nullptr;
  (event->prev_ ? event->prev_->next_ : head_) = event->next_;
  (event->next_ ? event->next_->prev_ : tail_) = event->prev_;
  event->prev_ = event->next_ = nullptr;
}

void EventProcessor::InsertAfter(WavoricEvent* after, WavoricEvent* event) noexcept {
  event->prev_ = after;
  event->next_ = after ? after->next_ : head_;
  (event->next_ ? event->next_->prev_ : tail_) = event;
  (after ? after->next_ : head_) = event;
}

bool EventProcessor::PostEvent(SampleTime time, int type, int parm1, int parm2, int parm3,
                               int parm4, bool resume) noexcept {
  WavoricEvent* event = AllocateEvent(time, type, parm1, parm2, parm3, parm4);
  if (event == nullptr) return false;
  AddEvent(event, resume);
  return true;
}

// New events are nearly always the latest (the back). Others are looked for from three places at
// once, a step from each in turn: forward from the front (an event due soon, such as a module's
// call to itself a few samples on, among a host block's later events), back from the back, and
// from the event added before it, forward or back (a run of events in time order among later
// ones, or in reverse order). The first to reach the place ends the search, so an event costs
// the shortest of the three walks, never the whole queue for an event near its front.
WavoricEvent* EventProcessor::FindPlace(SampleTime time, std::uint64_t& steps) const noexcept {
  WavoricEvent* back = tail_;
  if (back == nullptr || back->timeStamp <= time) return back;
  WavoricEvent* front = head_;
  if (front->timeStamp > time) return nullptr;
  // From here head <= time < tail: the place is an event, and no walk leaves the queue.
  WavoricEvent* near = lastAdded_;
  const bool near_forward = near != nullptr && near->timeStamp <= time;
  for (;;) {
    ++steps;
    if (front->next_->timeStamp > time) return front;
    front = front->next_;
    back = back->prev_;
    if (back->timeStamp <= time) return back;
    if (near != nullptr) {
      if (near_forward) {
        if (near->next_->timeStamp > time) return near;
        near = near->next_;
      } else {
        near = near->prev_;
        if (near->timeStamp <= time) return near;
      }
    }
  }
}

void EventProcessor::AddEvent(WavoricEvent* event, bool resume) noexcept {
  if (suspended && resume && (flags & kAsleepFlag) == 0) Resume();
  NoteGroupChange();

  // The place is behind the last event stamped at or before the new one (FindPlace).
  const SampleTime time = event->timeStamp;
  std::uint64_t steps = 0;
  WavoricEvent* at = FindPlace(time, steps);
  lastAdded_ = event;
  if (at == nullptr || !IsPinEvent(event->eventType)) {
    insertionSteps_ += steps;
    InsertAfter(at, event);
    return;
  }
  // A pin event walks on over the events of its own time stamp to its place in pin order.
  for (; at != nullptr && at->timeStamp == time &&
         (!IsPinEvent(at->eventType) || at->parm1 > event->parm1);
       ++steps) {
    at = at->prev_;
  }
  insertionSteps_ += steps;
  InsertAfter(at, event);
  if (at != nullptr && at->timeStamp == time && IsPinEvent(at->eventType) &&
      at->parm1 == event->parm1) {
    Unlink(at);  // a set, a start and a stop of one pin at one time replace each other
    RecycleEvent(at);
  }
}

SampleTime EventProcessor::DueLimit() const noexcept {
  return master != nullptr ? master->GetSubBlockStart() : clock;
}

template <typename Match>
void EventProcessor::RemoveStale(Match match) noexcept {
  const SampleTime due = DueLimit();
  WavoricEvent* last_due = nullptr;
  for (WavoricEvent* e = head_; e != nullptr && e->timeStamp <= due; e = e->next_) last_due = e;
  bool kept = false;
  for (WavoricEvent* e = last_due; e != nullptr;) {
    WavoricEvent* previous = e->prev_;
    if (match(*e)) {
      if (kept) {
        NoteGroupChange();
        Unlink(e);
        RecycleEvent(e);
      } else {
        kept = true;
      }
    }
    e = previous;
  }
}

void EventProcessor::RemoveStalePinEvents(int pin_index) noexcept {
  RemoveStale([pin_index](const WavoricEvent& e) {
    return IsPinEvent(e.eventType) && e.parm1 == pin_index;
  });
}

void EventProcessor::RemoveStaleEvents(int event_type) noexcept {
  RemoveStale([event_type](const WavoricEvent& e) { return e.eventType == event_type; });
}

void EventProcessor::ClearEvents() noexcept {
  if (head_ != nullptr) NoteGroupChange();
  while (head_ != nullptr) {
    WavoricEvent* e = head_;
    Unlink(e);
    RecycleEvent(e);
  }
}

void EventProcessor::AdvanceClockTo(SampleTime time) noexcept {
  NoteGroupChange();
  for (WavoricEvent* e = head_; e != nullptr && e->timeStamp < time; e = e->next_) {
    e->timeStamp = time;
  }
  clock = time;
}

int EventProcessor::GetBlockPosition() const noexcept {
  const SampleTime start = master != nullptr ? master->GetSubBlockStart() : 0;
  return static_cast<int>(clock - start);
}

int EventProcessor::PendingEventCount() const noexcept {
  int count = 0;
  for (WavoricEvent* e = head_; e != nullptr; e = e->next_) ++count;
  return count;
}

WavoricEvent* EventProcessor::DetachDueEvents(SampleTime time) noexcept {
  if (head_ == nullptr || head_->timeStamp > time) return nullptr;
  NoteGroupChange();
  // Every event stamped at or before `time` leaves, the last one added among them.
  if (lastAdded_ != nullptr && lastAdded_->timeStamp <= time) lastAdded_ = nullptr;
  WavoricEvent* first = head_;
  WavoricEvent* last = head_;
  while (last->next_ != nullptr && last->next_->timeStamp <= time) last = last->next_;
  head_ = last->next_;
  (head_ ? head_->prev_ : tail_) = nullptr;
  last->next_ = nullptr;
  first->prev_ = nullptr;
  return first;
}
