// Counts heap allocations and frees made on the calling thread while a CountAllocations scope is
// alive, so a test can show that the audio thread allocates and frees nothing in steady state.
// The module bench arms one around each host block; its recorders store what they record inside
// a DoNotCountAllocations scope, which the counts leave out.
//
// How they are seen: in a build with AddressSanitizer through the sanitizer's allocation and free
// hooks (every malloc, calloc, realloc, free and operator new and delete; the sanitizer keeps its
// own operator new and its new/delete mismatch checks); in other builds by replacing the global
// operator new and delete of the test executable (operator new and delete only). The replacement
// lives in the same object as these scopes, so an executable that uses them links it. It is weak:
// a test program that replaces operator new and delete itself (tests/document/allocation_watch.cpp
// fails chosen allocations) keeps its own, and reports each allocation and free through
// NoteAllocation and NoteFree so that the scopes still count.
//
// The scopes also follow the bytes in blocks allocated and freed on the thread, as the sanitizer
// or malloc reports their sizes (not for a test program's own replacement), so that a test can
// bound the memory a piece of work holds at its peak (PeakBytes).
//
// The counts are per thread: allocations of other threads never count. Never allocates itself.
#pragma once

#include <cstdint>

namespace wvtest {

class CountAllocations {
 public:
  CountAllocations() noexcept;
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;

  // Allocations on this thread since the scope began (nested scopes see their own).
  std::int64_t Count() const noexcept;
  // Frees on this thread since the scope began.
  std::int64_t Frees() const noexcept;
  // The most that the bytes allocated on this thread since the scope began, less the bytes
  // freed, came to at any moment.
  std::int64_t PeakBytes() const noexcept;

 private:
  std::int64_t start_;
  std::int64_t free_start_;
  std::int64_t bytes_start_;
  std::int64_t outer_peak_;
};

// For a replacement of the global operator new and delete other than the counter's: call once for
// each allocation and each free it makes. In a build with AddressSanitizer these do nothing (the
// sanitizer's hooks see the allocation underneath).
void NoteAllocation() noexcept;
void NoteFree(const void* p) noexcept;

class DoNotCountAllocations {
 public:
  DoNotCountAllocations() noexcept;
  ~DoNotCountAllocations();
  DoNotCountAllocations(const DoNotCountAllocations&) = delete;
  DoNotCountAllocations& operator=(const DoNotCountAllocations&) = delete;
};

}  // namespace wvtest
