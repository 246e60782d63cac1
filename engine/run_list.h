// The engine's run list: the processors that need processing, in descending sort order (sources
// first). Linked through the processors' own links, so joining and leaving never allocate.
//
// Audio thread only once the engine runs. A processor that joins or leaves during a run takes
// effect at once for the processors behind the one running; a processor that joins behind the
// running one with its clock at the present still runs in this run, one that joins before it
// waits for the next run, so nobody skips or repeats samples.
#pragma once

#include "engine/sample_time.h"

class EventProcessor;

class RunList {
 public:
  EventProcessor* Head() const { return head_; }

  // Inserts behind every processor whose order is greater or equal (equal orders run in the order
  // they joined), then brings the processor's clock to the present: to `run_end` when its
  // predecessor has already processed to `run_end` (or it has none), else to `now`.
  void Insert(EventProcessor* processor, SampleTime now, SampleTime run_end) noexcept;
  // Unlinks the processor when it is linked.
  void Remove(EventProcessor* processor) noexcept;
  bool Contains(const EventProcessor* processor) const noexcept;
  void Clear() noexcept;

  // Calls DoProcess(offset, count) on every processor from the head, following the links,
  // passing over those a group call has already run (`ranAhead`).
  void Run(int offset, int count, SampleTime now) noexcept;

 private:
  EventProcessor* head_ = nullptr;
  EventProcessor* hint_ = nullptr;
  // While Run walks: the processor that runs next and the present.
  bool running_ = false;
  EventProcessor* next_to_run_ = nullptr;
  SampleTime run_now_ = 0;
};
