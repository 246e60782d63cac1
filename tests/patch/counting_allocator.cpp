/*
 * Replaces the program's global operator new and delete with versions built on malloc and free
 * that also keep the test counters. Each new form goes through Allocate, which updates the
 * counters whose switches are on before it takes the memory. The atomics let any thread allocate
 * while a test flips a switch or reads a result.
 */
#include "tests/patch/counting_allocator.h"

#include <cstdlib>
#include <new>

#include "engine/sample_time.h"
#include "platform/system/gui_lock.h"

namespace wvtest {

std::atomic<bool> audio_counting{false};
std::atomic<long> audio_allocations{0};
std::atomic<bool> largest_tracking{false};
std::atomic<std::size_t> largest_allocation{0};

}  // namespace wvtest

namespace counting_allocator_cpp {
namespace {

void* Allocate(std::size_t size) {
  if (wvtest::audio_counting.load(std::memory_order_relaxed) && wv::IsAudioThread()) {
    wvtest::audio_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (wvtest::largest_tracking.load(std::memory_order_relaxed)) {
    std::size_t seen = wvtest::largest_allocation.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once another thread has stored something
    // at least as large; the maximum never goes down.
    while (size > seen && !wvtest::largest_allocation.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which would be taken for exhaustion below, so zero bytes become
  // one.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace
}  // namespace counting_allocator_cpp

void* operator new(std::size_t size) { return counting_allocator_cpp::Allocate(size); }
void* operator new[](std::size_t size) { return counting_allocator_cpp::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // Allocate throws on exhaustion; an exception leaving this noexcept form would end the
    // program, so it becomes null.
    return counting_allocator_cpp::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counting_allocator_cpp::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
