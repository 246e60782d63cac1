// Engine sample times and the mark of the audio thread.
//
// Sample times are signed 64-bit: a 32-bit clock wraps within hours at high sample rates, and a
// signed type leaves room for the "not yet" and "held" sentinels without colliding with a real
// time. Interfaces that carry 32 bits take the low 32 bits.
#pragma once

#include <cstdint>
#include <limits>

using SampleTime = std::int64_t;

// A time no engine reaches: a voice's release time while its key is held.
inline constexpr SampleTime kTimeHeld = std::numeric_limits<SampleTime>::max();

namespace wv {

// True on the thread that is inside a processing call of some engine. Hosts may process from a
// different thread each cycle, so the mark is a thread-local flag set for the length of the call,
// never a stored thread id. Any thread; never locks or allocates.
bool IsAudioThread() noexcept;

// Marks the current thread as the audio thread for its lifetime; nests.
class AudioThreadScope {
 public:
  AudioThreadScope() noexcept;
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;

 private:
  bool previous_;
};

}  // namespace wv
