// What the voice-group tests play and how they compare: a script of notes over a number of
// voices, and the first sample at which two voices' outputs differ in their bits.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/sample_time.h"

namespace wvtest {

struct VoiceNote {
  SampleTime on;
  SampleTime off;    // 0: held to the end
  SampleTime again;  // 0: not played again
};

// Every voice starts at its own sample (most inside host blocks), from the last voice to the
// first, so that the run list holds the voices in the reverse of their clone chain; every third
// voice is released 150 to 180 samples after its start, falls asleep and is played again (these in
// chain order); the others hold to the end. Up to 128 voices start before sample 900 and are
// released by sample 1100, 1500 samples before the first is played again (2607); the last plays
// again at 3489.
inline std::vector<VoiceNote> VoiceScript(int voices) {
  std::vector<VoiceNote> notes;
  const int step = std::min(29, 900 / std::max(voices, 1));
  for (int v = 0; v < voices; ++v) {
    VoiceNote n{5 + step * (voices - 1 - v), 0, 0};
    if (v % 3 == 1) {
      n.off = n.on + 150 + 5 * (v % 7);
      n.again = 2600 + 7 * v;
    }
    notes.push_back(n);
  }
  return notes;
}

// The key the voice tests play on voice `v` (voices of one script never share a key).
inline int VoiceKey(int v) { return (40 + v) % 128; }

// The first sample at which two outputs differ in their bits; -1 when none does.
inline int FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  // Equal runs are the rule: one comparison of the whole run, then sample by sample to place a
  // difference.
  if (common > 0 && std::memcmp(a.data(), b.data(), common * sizeof(float)) != 0) {
    for (std::size_t i = 0; i < common; ++i) {
      if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int>(i);
    }
  }
  return a.size() == b.size() ? -1 : static_cast<int>(common);
}

}  // namespace wvtest
