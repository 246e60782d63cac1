// How much of the voice-count matrices (one patch played at many voice counts and host blocks, per
// clone and in lanes, compared bit for bit) this build plays.
#pragma once

namespace wvtest {

// The Release build (which CI runs too) plays every voice count at every host block. The sanitizer
// build, several times slower, plays the counts at the edges of lane groups (1, 3, 4, 5, 8, 9, 16,
// 17, 52, and 65 and 128 at the limits), every host block with some of them, and leaves out the
// counts that repeat a shape already played; its test names are a subset of the Release build's.
// clang 14 does not define __SANITIZE_ADDRESS__, and g++ 12 has no __has_feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kWholeVoiceMatrices = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kWholeVoiceMatrices = false;
#else
inline constexpr bool kWholeVoiceMatrices = true;
#endif
#else
inline constexpr bool kWholeVoiceMatrices = true;
#endif

// Whether this build plays `voices` at host blocks of `host_block`: every pair in the Release
// build; in the sanitizer build each count up to 16 at two neighbouring host blocks, taken in
// turn (so every block meets counts below, at and past a lane group's width), and 17, 52 (whole
// AVX2 groups, then a group of four), 65 and 128 at 512. 60 and 64 repeat the shapes of 52 and
// 128, and the large counts at other blocks those at 512.
inline bool PlayedInThisBuild(int voices, int host_block) {
  if (kWholeVoiceMatrices) return true;
  constexpr int kSmall[] = {1, 3, 4, 5, 8, 9, 16};
  constexpr int kBlocks[] = {1, 7, 64, 512};
  for (int i = 0; i < 7; ++i) {
    if (kSmall[i] == voices)
      return host_block == kBlocks[i % 4] || host_block == kBlocks[(i + 1) % 4];
  }
  return host_block == 512 && (voices == 17 || voices == 52 || voices == 65 || voices == 128);
}

}  // namespace wvtest
