// Counts what operator new hands out while a watch is alive (this test program replaces the
// global operator new and delete, in place of the allocation counter's replacement, and reports
// every allocation and free to that counter): the bytes in use, their peak, the number of
// allocations, and optionally one allocation that fails with std::bad_alloc. Deterministic: it
// counts requests, not what the system reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wvtest {

class AllocationWatch {
 public:
  // Starts counting from zero. One watch at a time.
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // The most bytes in use at once since the watch started, counting what was asked for (memory
  // allocated before it started and freed meanwhile is not subtracted).
  std::size_t peak_bytes() const;
  std::size_t allocations() const;
  // Allocation number `n` (counting from 1 since the watch started) throws std::bad_alloc;
  // 0 fails none.
  void FailAllocation(std::size_t n);
  // Whether the allocation chosen by FailAllocation has been failed.
  bool failed() const;
};

}  // namespace wvtest
