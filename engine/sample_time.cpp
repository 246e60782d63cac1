/*
 * Marks the current thread as audio for a scope's life; restoring the previous flag lets scopes
 * nest.
 */
#include "engine/sample_time.h"

namespace wv {
namespace {
thread_local bool t_audio_thread = false;
}  // namespace

bool IsAudioThread() noexcept { return t_audio_thread; }

AudioThreadScope::AudioThreadScope() noexcept : previous_(t_audio_thread) {
  t_audio_thread = true;
}

AudioThreadScope::~AudioThreadScope() { t_audio_thread = previous_; }

}  // namespace wv
