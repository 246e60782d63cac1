/*
 * Every heap event ends in the Note functions, which change a set of thread-local totals only
 * while the thread is armed and not paused. Events arrive from sanitizer hooks in one build and
 * from replaced global operators in the other, chosen by the preprocessor. The totals run on and
 * are not reset when a scope begins: a scope copies them at its start and answers differences.
 * Scopes must therefore end on the thread that began them, innermost first.
 */
#include "tests/support/allocation_counter.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Plain thread-locals with constant initialisers: reading them needs no initialisation call, so
// they are safe inside the allocator.
thread_local int t_armed = 0;
// A depth rather than a flag, so that nested pauses resume counting only when the outermost one
// ends.
thread_local int t_paused = 0;
thread_local std::int64_t t_count = 0;
thread_local std::int64_t t_free_count = 0;
// Bytes allocated less bytes freed while counting, and the most that came to.
thread_local std::int64_t t_bytes = 0;
// Lowered to the current bytes when a scope begins and merged with the outer scope's peak when it
// ends.
thread_local std::int64_t t_peak_bytes = 0;

bool Counting() noexcept { return t_armed > 0 && t_paused == 0; }

void Note() noexcept {
  if (Counting()) ++t_count;
}

void NoteBytes(std::size_t size) noexcept {
  if (!Counting()) return;
  // May start below zero: freeing a block made before the scope subtracts bytes that were never
  // added.
  t_bytes += static_cast<std::int64_t>(size);
  t_peak_bytes = std::max(t_peak_bytes, t_bytes);
}

void NoteFree(const volatile void* p) noexcept {
  // Deleting a null pointer is legal and frees nothing, so it is not counted.
  if (p != nullptr && Counting()) ++t_free_count;
}

void NoteFreedBytes(std::size_t size) noexcept {
  if (Counting()) t_bytes -= static_cast<std::int64_t>(size);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace {

void MallocHook(const volatile void*, std::size_t size) {
  Note();
  NoteBytes(size);
}
// Called before the block is freed: its size is still known.
void FreeHook(const volatile void* p) {
  NoteFree(p);
  if (p != nullptr && Counting()) NoteFreedBytes(__sanitizer_get_allocated_size(p));
}

void InstallHook() noexcept {
  // The hooks serve the whole process, so a static local installs them once, even when threads
  // race to open the first scope; Counting then filters by thread.
  static const bool installed = [] {
    __sanitizer_install_malloc_and_free_hooks(&MallocHook, &FreeHook);
    return true;
  }();
  (void)installed;
}

}  // namespace

#else

namespace {

// Blocks are counted at their usable size, the same when allocated and when freed.
void* Allocate(std::size_t size) {
  // Noted before malloc is tried, so a failed attempt counts as an allocation but adds no bytes.
  Note();
  // operator new must not answer null for size 0, while malloc(0) may, which would look like a
  // failure here.
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) {
    NoteBytes(::malloc_usable_size(p));
    return p;
  }
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  Note();
  const auto alignment = static_cast<std::size_t>(align);
  // Rounds up to a multiple of the alignment, as aligned_alloc expects: size 20 at alignment 16
  // gives 35 / 16 * 16 = 32. Size 0 stays 0 and is raised to one full alignment below.
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (rounded == 0) rounded = alignment;
  if (void* p = std::aligned_alloc(alignment, rounded)) {
    NoteBytes(::malloc_usable_size(p));
    return p;
  }
  throw std::bad_alloc();
}

// The operators are put in place at link time, so nothing is left to do at run time.
void InstallHook() noexcept {}

void Free(void* p) noexcept {
  NoteFree(p);
  // The size must be asked before std::free, after which the block may no longer be looked at.
  if (p != nullptr && Counting()) NoteFreedBytes(::malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// Default visibility: calls from the C++ library itself (its out-of-line string and container
// code) must reach these, not only the executable's own. Weak: a test program's own replacement
// takes their place (and reports to NoteAllocation and NoteFree).
#define WV_EXPORTED __attribute__((visibility("default"), weak))

WV_EXPORTED void* operator new(std::size_t size) { return Allocate(size); }
WV_EXPORTED void* operator new[](std::size_t size) { return Allocate(size); }
WV_EXPORTED void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // This form reports failure by null, and an exception leaving a noexcept function would end the
  // program.
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
WV_EXPORTED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
WV_EXPORTED void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
WV_EXPORTED void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
WV_EXPORTED void operator delete(void* p) noexcept { Free(p); }
WV_EXPORTED void operator delete[](void* p) noexcept { Free(p); }
WV_EXPORTED void operator delete(void* p, std::size_t) noexcept { Free(p); }
WV_EXPORTED void operator delete[](void* p, std::size_t) noexcept { Free(p); }
// Memory from aligned_alloc is released by plain free, so the aligned forms need no path of their
// own.
WV_EXPORTED void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
WV_EXPORTED void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
WV_EXPORTED void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Free(p); }
WV_EXPORTED void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Free(p); }

#endif

namespace wvtest {

void NoteAllocation() noexcept {
#if !defined(__SANITIZE_ADDRESS__)
  ::Note();
#endif
}

void NoteFree(const void* p) noexcept {
#if !defined(__SANITIZE_ADDRESS__)
  ::NoteFree(p);
#else
  (void)p;
#endif
}

CountAllocations::CountAllocations() noexcept
    : start_(t_count), free_start_(t_free_count), bytes_start_(t_bytes), outer_peak_(t_peak_bytes) {
  InstallHook();
  // Example: the outer scope peaked at 100 and holds 0 now. The inner one saves 100, starts its
  // peak at 0 and reaches 50, so it answers 50; its destructor puts back max(50, 100) = 100.
  t_peak_bytes = t_bytes;
  // Armed last, so that work done by a first InstallHook is not counted.
  ++t_armed;
}

CountAllocations::~CountAllocations() {
  --t_armed;
  t_peak_bytes = std::max(t_peak_bytes, outer_peak_);
}

std::int64_t CountAllocations::PeakBytes() const noexcept { return t_peak_bytes - bytes_start_; }

std::int64_t CountAllocations::Count() const noexcept { return t_count - start_; }

std::int64_t CountAllocations::Frees() const noexcept { return t_free_count - free_start_; }

DoNotCountAllocations::DoNotCountAllocations() noexcept { ++t_paused; }

DoNotCountAllocations::~DoNotCountAllocations() { --t_paused; }

}  // namespace wvtest
