// The keys the reference benchmarks strike: voice i of up to 128 on a key of its own, so that
// every voice sounds (a key struck again takes the voice that holds it). Voices 0 .. 63 play
// 36 + (5i mod 64), spread over five octaves; voices 64 .. 127 the keys left, 0 .. 35 and
// 100 .. 127.
#pragma once

inline int ReferenceKey(int voice) {
  if (voice < 64) return 36 + (5 * voice) % 64;
  const int k = voice - 64;
  return k < 36 ? k : k + 64;
}
