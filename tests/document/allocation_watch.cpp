/*
 * Puts a small header in front of every block from the non-aligned operator new, so that the
 * matching delete can tell how large the block was and which watch counted it. Allocate adds to
 * the shared atomic totals while a watch is active, and Free subtracts from them. AllocationWatch
 * holds no state of its own: it resets, arms and reads those totals, so a second live watch would
 * wipe the first one's counts.
 */
#include "tests/document/allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/allocation_counter.h"

namespace allocation_watch_cpp {
namespace {

std::atomic<bool> g_active{false};
std::atomic<std::uint64_t> g_generation{0};  // which watch counted an allocation
std::atomic<std::int64_t> g_in_use{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_fail_at{0};
std::atomic<bool> g_failed{false};

// In front of every block: its size and the watch that counted it (0: none), so that memory
// allocated before a watch started is never subtracted from what it counts.
struct Header {
  // Two 8-byte fields make 16 bytes, so the address behind the header stays 16-byte aligned when
  // malloc's is. Keep this in mind when adding a field.
  std::uint64_t size;
  std::uint64_t generation;
};

void* Allocate(std::size_t size, bool may_throw) {
  const bool active = g_active.load(std::memory_order_relaxed);
  if (active) {
    // The old value plus one numbers requests from 1, so a g_fail_at of 0 matches none. A request
    // failed here is counted, but adds no bytes.
    const std::size_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == g_fail_at.load(std::memory_order_relaxed)) {
      g_failed = true;
      if (may_throw) throw std::bad_alloc();
      return nullptr;
    }
  }
  // Uses malloc, since operator new would come back into this function.
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (header == nullptr) {
    if (may_throw) throw std::bad_alloc();
    return nullptr;
  }
  wvtest::NoteAllocation();
  header->size = size;
  header->generation = active ? g_generation.load(std::memory_order_relaxed) : 0;
  if (active) {
    const auto bytes = static_cast<std::int64_t>(size);
    const std::int64_t now = g_in_use.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads `peak`. If now is 150 and another thread has just stored 200, the
    // loop ends and 200 stays.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
  }
  return header + 1;
}

void Free(void* p) {
  if (p == nullptr) return;
  wvtest::NoteFree(p);
  Header* header = static_cast<Header*>(p) - 1;
  // A 100-byte block counted by watch 1 but freed under watch 2 is skipped; subtracting it would
  // take the new total to -100 and lower later peaks.
  if (header->generation != 0 && g_active.load(std::memory_order_relaxed) &&
      header->generation == g_generation.load(std::memory_order_relaxed)) {
    g_in_use.fetch_sub(static_cast<std::int64_t>(header->size), std::memory_order_relaxed);
  }
  std::free(header);
}

}  // namespace
}  // namespace allocation_watch_cpp

// Every non-aligned form, so that memory from one form is never freed by another's runtime
// version (the aligned forms stay the runtime's, among themselves).
void* operator new(std::size_t size) { return allocation_watch_cpp::Allocate(size, true); }
void* operator new[](std::size_t size) { return allocation_watch_cpp::Allocate(size, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocation_watch_cpp::Allocate(size, false);
  } catch (...) {
    // An exception leaving a noexcept function would end the program.
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocation_watch_cpp::Allocate(size, false);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { allocation_watch_cpp::Free(p); }
void operator delete[](void* p) noexcept { allocation_watch_cpp::Free(p); }
void operator delete(void* p, std::size_t) noexcept { allocation_watch_cpp::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { allocation_watch_cpp::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocation_watch_cpp::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocation_watch_cpp::Free(p); }

namespace wvtest {

AllocationWatch::AllocationWatch() {
  // A new number makes blocks of earlier watches stale. The first watch gets 1, which keeps 0 free
  // for uncounted blocks.
  ++allocation_watch_cpp::g_generation;
  allocation_watch_cpp::g_in_use = 0;
  allocation_watch_cpp::g_peak = 0;
  allocation_watch_cpp::g_count = 0;
  allocation_watch_cpp::g_fail_at = 0;
  allocation_watch_cpp::g_failed = false;
  // Set last, so that counting starts from cleared totals.
  allocation_watch_cpp::g_active = true;
}

AllocationWatch::~AllocationWatch() {
  // The totals stay as they are until the next watch resets them.
  allocation_watch_cpp::g_active = false;
  allocation_watch_cpp::g_fail_at = 0;
}

std::size_t AllocationWatch::peak_bytes() const {
  return static_cast<std::size_t>(allocation_watch_cpp::g_peak.load());
}
std::size_t AllocationWatch::allocations() const { return allocation_watch_cpp::g_count.load(); }
void AllocationWatch::FailAllocation(std::size_t n) { allocation_watch_cpp::g_fail_at = n; }
bool AllocationWatch::failed() const { return allocation_watch_cpp::g_failed.load(); }

}  // namespace wvtest
