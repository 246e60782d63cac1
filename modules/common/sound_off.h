// All Sound Off in the modules that end a voice's sound (the envelopes, the SoundFont player's
// voices): on UET_SOUND_OFF each fades from its present level to silence in kSoundOffSeconds,
// whatever its own release, so every voice is silent at once and without a click.
#pragma once

#include <algorithm>

#include "engine/float_to_int.h"

inline constexpr double kSoundOffSeconds = 0.005;

// The fade's length in samples at `sample_rate`, rounded, at least 1.
inline int SoundOffSamples(float sample_rate) noexcept {
  return std::max(TruncateSaturate32(kSoundOffSeconds * static_cast<double>(sample_rate) + 0.5), 1);
}
