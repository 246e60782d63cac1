#include "tests/support/allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Plain thread-locals with constant initialisers: reading them needs no initialisation call, so
// they are safe inside the allocator.
thread_local int t_armed = 0;
thread_local int t_paused = 0;
thread_local std::int64_t t_count = 0;
thread_local std::int64_t t_free_count = 0;

void Note() noexcept {
  if (t_armed > 0 && t_paused == 0) ++t_count;
}

void NoteFree(const volatile void* p) noexcept {
  if (p != nullptr && t_armed > 0 && t_paused == 0) ++t_free_count;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void MallocHook(const volatile void*, std::size_t) { Note(); }
void FreeHook(const volatile void* p) { NoteFree(p); }

void InstallHook() noexcept {
  static const bool installed = [] {
    __sanitizer_install_malloc_and_free_hooks(&MallocHook, &FreeHook);
    return true;
  }();
  (void)installed;
}

}  // namespace

#else

namespace {

void* Allocate(std::size_t size) {
  Note();
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  Note();
  const auto alignment = static_cast<std::size_t>(align);
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (rounded == 0) rounded = alignment;
  if (void* p = std::aligned_alloc(alignment, rounded)) return p;
  throw std::bad_alloc();
}

void InstallHook() noexcept {}

void Free(void* p) noexcept {
  NoteFree(p);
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

CountAllocations::CountAllocations() noexcept : start_(t_count), free_start_(t_free_count) {
  InstallHook();
  ++t_armed;
}

CountAllocations::~CountAllocations() { --t_armed; }

std::int64_t CountAllocations::Count() const noexcept { return t_count - start_; }

std::int64_t CountAllocations::Frees() const noexcept { return t_free_count - free_start_; }

DoNotCountAllocations::DoNotCountAllocations() noexcept { ++t_paused; }

DoNotCountAllocations::~DoNotCountAllocations() { --t_paused; }

}  // namespace wvtest
