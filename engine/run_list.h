// The engine's run list: the processors that need processing, in descending sort order (sources
// first). Linked through the processors' own links, so joining and leaving never allocate.
//
// Audio thread only once the engine runs. A processor that joins or leaves during a run takes
// effect at once for the processors behind the one running; a processor that joins behind the
// running one with its clock at the present still runs in this run, one that joins before it
// waits for the next run, so nobody skips or repeats samples.
#pragma once

#include <memory>

#include "engine/sample_time.h"

class EventProcessor;

class RunList {
 public:
  RunList();
  ~RunList();
  RunList(const RunList&) = delete;
  RunList& operator=(const RunList&) = delete;

  EventProcessor* Head() const { return head_; }

  // Inserts behind every processor whose order is greater or equal (equal orders run in the order
  // they joined), then brings the processor's clock to the present: to `run_end` when its
  // predecessor has already processed to `run_end` (or it has none), else to `now`.
  void Insert(EventProcessor* processor, SampleTime now, SampleTime run_end) noexcept;
  // Unlinks the processor when it is linked.
  void Remove(EventProcessor* processor) noexcept;
  bool Contains(const EventProcessor* processor) const noexcept;
  void Clear() noexcept;
  // Sizes the copy of the order (below) to the processors on the list now and a quarter more, at
  // least 64 and at most 4096. Set-up: allocates; the engine calls it once its graph has opened,
  // when every module it built is on the list.
  void FitOrderCopy();

  // Calls DoProcess(offset, count) on every processor from the head, following the links,
  // passing over those a group call has already run (`ranAhead`).
  void Run(int offset, int count, SampleTime now) noexcept;

 private:
  // The walk follows the links; this copy of the list's order, taken at the start of a run when
  // the list has changed, only lets it fetch processors a few places ahead (the links make each
  // fetch wait for the one before). A change during the run stops the fetching ahead until the
  // next run takes the copy again. Processors past the copy's capacity are not fetched ahead.
  static constexpr int kMinOrderCapacity = 64;
  static constexpr int kMaxOrderCapacity = 4096;
  static constexpr int kFetchAhead = 6;
  void CopyOrder() noexcept;
  std::unique_ptr<EventProcessor*[]> order_;
  int orderCapacity_ = 0;
  int orderCount_ = 0;
  bool changed_ = true;

  EventProcessor* head_ = nullptr;
  EventProcessor* hint_ = nullptr;
  // While Run walks: the processor that runs next and the present.
  bool running_ = false;
  EventProcessor* next_to_run_ = nullptr;
  SampleTime run_now_ = 0;
};
