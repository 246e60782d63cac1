// EventProcessor: the time-ordered event queue of a run-time module (and of the engine), with its
// sample clock, its links in the engine's run list and its sort order.
//
// Contract: only the audio thread touches a queue (set-up code may, while the engine is stopped).
// Events come from a pool and go back to it: the pool of the processor's engine (every processor
// of one engine shares it, IWvAudioMaster::GetEventPool), or, for a processor without an engine
// that has one, a pool of its own. A pool grows and never shrinks, so once it has seen its
// largest backlog nothing allocates: for a shared pool the largest number of events pending on all
// the engine's processors at once (the burst of pin events at the engine's start, far more than any
// later block holds). Nothing here throws: when memory runs out an event is dropped and the post
// answers false.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/audio_master_interface.h"
#include "engine/dsp_msg_target.h"
#include "engine/sample_time.h"
#include "engine/wavoric_event.h"

// Free events, handed out and taken back one at a time. Grows by `block` events whenever it runs
// dry and never shrinks; it owns every event it made (queued ones too), so it is freed whole when
// its last user goes. Not thread-safe: one thread at a time (the engine's rule above).
class EventPool {
 public:
  explicit EventPool(int block);
  ~EventPool();
  EventPool(const EventPool&) = delete;
  EventPool& operator=(const EventPool&) = delete;

  // A free event (its fields as last left); null when memory ran out.
  WavoricEvent* Take() noexcept {
    if (free_ == nullptr && !Grow()) return nullptr;
    WavoricEvent* event = free_;
    free_ = event->next_;
    --freeCount_;
    return event;
  }
  void Give(WavoricEvent* event) noexcept {
    // A lent payload buffer comes back to the spares, the event's own buffer back to the event.
    if (!parked_.empty() && event->extra_ != nullptr && event->Capacity() >= spareBytes_) {
      spares_.push_back(event->extra_);
      event->extra_ = parked_.back();
      parked_.pop_back();
    }
    event->prev_ = nullptr;
    event->next_ = free_;
    free_ = event;
    ++freeCount_;
  }
  // Grows until `count` events are free. Set-up only; throws std::bad_alloc.
  void Reserve(int count);
  // Makes `count` payload buffers of `bytes` each now (set-up only; throws std::bad_alloc), so
  // that a payload larger than kOwnPayloadBytes that an event's own buffer cannot hold (a long
  // SysEx) borrows one instead of allocating on the audio thread; the event's own buffer waits
  // in the pool until the event comes back, and the spare with it. Past `count` such payloads
  // at once, or one larger than `bytes`, the event grows its own buffer (SetExtraData).
  void ReservePayloads(int count, std::size_t bytes);
  // The event's payload, in a spare buffer where the event's own is too small for it (see
  // ReservePayloads); false when memory ran out. Audio thread; never throws.
  bool SetPayload(WavoricEvent* event, const void* first, int first_size, const void* second,
                  int second_size) noexcept;
  // Payloads up to this size grow the event's own buffer: an event keeps its buffer, so these
  // allocate only the first time an event meets one larger than any before.
  static constexpr std::size_t kOwnPayloadBytes = 256;

 private:
  bool Grow() noexcept;

  WavoricEvent* free_ = nullptr;
  int freeCount_ = 0;
  int block_;
  std::vector<std::unique_ptr<WavoricEvent[]>> blocks_;
  // Payload buffers (WavoricEvent's form: the capacity in front) free to lend, and the buffers of
  // the events they are lent to; both have room for every spare, so neither grows. The pool
  // frees both.
  std::size_t spareBytes_ = 0;
  std::vector<std::uint8_t*> spares_;
  std::vector<std::uint8_t*> parked_;
};

class EventProcessor : public dsp_msg_target {
 public:
  explicit EventProcessor(IWvAudioMaster* master = nullptr);
  virtual ~EventProcessor();
  EventProcessor(const EventProcessor&) = delete;
  EventProcessor& operator=(const EventProcessor&) = delete;

  // Asks the engine to put the processor back on the run list (only while suspended) and clears
  // `suspended`.
  virtual void Resume();
  virtual void DoProcess(int buffer_offset, int sample_count) {}
  virtual void OnNotify(int code, int value) {}
  virtual void HandleEvent(WavoricEvent* event) {}

  // A free event from this processor's pool, filled with the given fields; null when memory ran
  // out. Hand it to AddEvent of this same processor.
  WavoricEvent* AllocateEvent(SampleTime time, int type, int parm1 = 0, int parm2 = 0,
                              int parm3 = 0, int parm4 = 0) noexcept;
  // The event's payload of more than 4 bytes, through the pool's spare buffers
  // (EventPool::SetPayload); false when memory ran out.
  bool SetEventPayload(WavoricEvent* event, const void* first, int first_size, const void* second,
                       int second_size) noexcept;
  // Inserts an event from AllocateEvent in time order; the processor owns it from here. Pin
  // events (100..102) for one pin at one time replace each other, the newest winning, and stay
  // ordered by pin index within their time stamp; other events of equal time keep arrival order.
  // With `resume`, a suspended processor that is not asleep is put back on the run list first.
  void AddEvent(WavoricEvent* event, bool resume) noexcept;
  // AllocateEvent then AddEvent; false when the event had to be dropped.
  bool PostEvent(SampleTime time, int type, int parm1 = 0, int parm2 = 0, int parm3 = 0,
                 int parm4 = 0, bool resume = true) noexcept;

  // Posts UET_CALL_MEMBER at `time`, calling `function` on this processor when handled.
  template <typename Derived>
  bool ScheduleCall(SampleTime time, void (Derived::*function)()) noexcept {
    static_assert(std::is_base_of_v<EventProcessor, Derived>);
    WavoricEvent* event = AllocateEvent(time, UET_CALL_MEMBER);
    if (event == nullptr) return false;
    event->call = static_cast<EventCallback>(function);
    AddEvent(event, true);
    return true;
  }

  // Of the due events (stamped at or before the current sub-block start) for one pin, keeps only
  // the newest pin event; events not yet due are never touched.
  void RemoveStalePinEvents(int pin_index) noexcept;
  // The same, matching the event type instead of the pin.
  void RemoveStaleEvents(int event_type) noexcept;
  void ClearEvents() noexcept;
  // Restamps pending events stamped before `time` to `time`, then sets the clock to it.
  void AdvanceClockTo(SampleTime time) noexcept;
  // Index in the sample blocks of the next sample this processor produces.
  int GetBlockPosition() const noexcept;
  WavoricEvent* PeekFirstEvent() const noexcept { return head_; }
  bool HasPendingEvents() const noexcept { return head_ != nullptr; }
  int PendingEventCount() const noexcept;
  // Grows the pool until `count` events are free in it, so that as many can be posted without
  // allocating. Set-up only.
  void ReserveEvents(int count);
  // The pool this processor's events come from: its engine's when the engine has one, else its
  // own; chosen at the first event (or ReserveEvents) and kept. Null when memory ran out.
  EventPool* Pool() noexcept { return pool_ != nullptr ? pool_.get() : ChoosePool(); }
  // The queued events AddEvent has stepped over to find places, since construction (what
  // insertion costs, for tests and benchmarks).
  std::uint64_t InsertionSteps() const noexcept { return insertionSteps_; }

  // Fields the engine and the module base share.
  // The fields the run list's walk and the group calls read for every processor come first, so
  // that they share the object's first cache line.
  std::uint32_t flags = 0;
  int sortorder = -1;
  bool suspended = false;
  // Set while the processor has already been run for the present run by a group call of a
  // sibling clone, before the run list's walk reached it: the walk passes over it (and clears
  // the mark), and leaving the run list clears it.
  bool ranAhead = false;
  EventProcessor* prevInRunList = nullptr;
  EventProcessor* nextInRunList = nullptr;
  SampleTime clock = 0;  // the sample time up to which this processor has processed
  IWvAudioMaster* master = nullptr;
  // Counts the changes that can alter which clones of a chain run together in a group call:
  // joining or leaving the run list, events queued or taken off the queue, a new process
  // function. Clones of one chain count in their master's counter (ug_base), so that the groups
  // kept from one run to the next are formed again only when a member or a clone left out may
  // have changed; other processors count in their own.
  std::uint32_t* groupChanges = &ownGroupChanges_;
  void NoteGroupChange() noexcept { ++*groupChanges; }
  std::uint32_t* OwnGroupChanges() noexcept { return &ownGroupChanges_; }

 protected:
  // Takes every event stamped at or before `time` off the front of the queue, in order, as a
  // chain linked through the events (the caller hands each to RecycleEvent). Events added while
  // the chain is handled go to the queue, not to the chain.
  WavoricEvent* DetachDueEvents(SampleTime time) noexcept;
  static WavoricEvent* NextInChain(const WavoricEvent* event) noexcept { return event->next_; }
  // Links `event` in front of `next` in a chain of the caller's own (events taken off the queue
  // with DetachDueEvents and kept aside until they are recycled).
  static void SetNextInChain(WavoricEvent* event, WavoricEvent* next) noexcept {
    event->next_ = next;
  }
  // Puts `event` at the end of the chain from `first` to `last` (both null for an empty chain).
  static void AppendToChain(WavoricEvent*& first, WavoricEvent*& last,
                            WavoricEvent* event) noexcept {
    event->next_ = nullptr;
    if (last != nullptr) {
      last->next_ = event;
    } else {
      first = event;
    }
    last = event;
  }
  void RecycleEvent(WavoricEvent* event) noexcept;

 private:
  static constexpr std::uint32_t kAsleepFlag = 0x80;
  EventPool* ChoosePool() noexcept;
  // The last queued event stamped at or before `time` (null: none); counts its steps.
  WavoricEvent* FindPlace(SampleTime time, std::uint64_t& steps) const noexcept;
  void Unlink(WavoricEvent* event) noexcept;
  void InsertAfter(WavoricEvent* after, WavoricEvent* event) noexcept;  // after null: at front
  SampleTime DueLimit() const noexcept;
  template <typename Match>
  void RemoveStale(Match match) noexcept;

  std::uint32_t ownGroupChanges_ = 0;
  WavoricEvent* head_ = nullptr;
  WavoricEvent* tail_ = nullptr;
  // The event AddEvent placed last, while it is queued (null once it left): one of the places
  // the next one is looked for from when it does not belong at the back.
  WavoricEvent* lastAdded_ = nullptr;
  std::uint64_t insertionSteps_ = 0;
  std::shared_ptr<EventPool> pool_;
};
