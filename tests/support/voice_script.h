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

// Every voice starts at its own sample (most inside host blocks); every third voice is released,
// falls asleep and is played again; the others hold to the end.
inline std::vector<VoiceNote> VoiceScript(int voices) {
  std::vector<VoiceNote> notes;
  for (int v = 0; v < voices; ++v) {
    VoiceNote n{5 + 29 * v, 0, 0};
    if (v % 3 == 1) {
      n.off = 900 + 13 * v;
      n.again = 2600 + 7 * v;
    }
    notes.push_back(n);
  }
  return notes;
}

// The first sample at which two outputs differ in their bits; -1 when none does.
inline int FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

}  // namespace wvtest
