// A counting allocator local to the patch tests (the executable replaces the global operator
// new): it counts allocations made on the audio thread while `audio_counting` is on, and keeps
// the largest single allocation made on any thread while `largest_tracking` is on.
#pragma once

#include <atomic>
#include <cstddef>

namespace wvtest {

extern std::atomic<bool> audio_counting;
extern std::atomic<long> audio_allocations;
extern std::atomic<bool> largest_tracking;
extern std::atomic<std::size_t> largest_allocation;

// Tracks the largest allocation for the life of the scope.
class LargestAllocationScope {
 public:
  LargestAllocationScope() {
    largest_allocation = 0;
    largest_tracking = true;
  }
  ~LargestAllocationScope() { largest_tracking = false; }
  std::size_t Largest() const { return largest_allocation.load(); }
};

}  // namespace wvtest
