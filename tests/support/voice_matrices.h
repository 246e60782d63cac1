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

}  // namespace wvtest
