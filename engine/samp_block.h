// USampBlock: one sub-block of audio, shared along wires (an output owns its block and every
// input wired to it reads the same one). The size is that of the engine the block belongs to,
// never a process-wide value.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <memory>

// Zeros that a module of any engine in the process may read where an input has no samples of its
// own: one table, never written, shared by every instance. `count` zeros (a block and the vector
// slack past it), or null when the table is shorter: the module then keeps zeros of its own.
const float* SharedZeros(int count) noexcept;

// Copies `count` samples of `in` to `out` (`out` may be `in`: the samples are mended in place), a
// sample that is not a number or lies beyond ±`bound` as 0 (a bound of the largest float lets
// every finite sample through); false when there was one. Four samples a step without a branch
// (SSE2). Audio thread; never allocates. Inline: it runs for every output of a hosted plug-in's
// 32-sample staged run.
inline bool CopyWithinBound(float* out, const float* in, int count, float bound) noexcept {
  const __m128 limit = _mm_set1_ps(bound);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 x = _mm_loadu_ps(in + i);
    const __m128 ok = _mm_cmple_ps(_mm_and_ps(x, magnitude), limit);  // false for NaN
    _mm_storeu_ps(out + i, _mm_and_ps(x, ok));
    all = _mm_and_ps(all, ok);
  }
  bool within = _mm_movemask_ps(all) == 0xF;
  for (; i < count; ++i) {
    const bool ok = std::fabs(in[i]) <= bound;  // false for NaN
    within = within && ok;
    out[i] = ok ? in[i] : 0.0f;
  }
  return within;
}

class USampBlock {
 public:
  // Vector code may run this many floats past the end.
  static constexpr int kSlack = 8;
  static constexpr std::size_t kAlignment = 64;  // a cache line: lane loads never split one

  // (size + kSlack) zeroed floats, 64-byte aligned. Set-up only: allocates.
  explicit USampBlock(int size);
  virtual ~USampBlock() = default;
  USampBlock(const USampBlock&) = delete;
  USampBlock& operator=(const USampBlock&) = delete;

  float* GetBlock() { return samples_.get(); }
  const float* GetBlock() const { return samples_.get(); }
  int GetSize() const { return size_; }

  // Audio thread; never allocate. Ranges outside the block are cut to it.
  void Fill(int start, int count, float value);
  void SetSample(int index, float value);
  void SetAll(float value);  // the first GetSize() samples, not the slack
  void Clear() { SetAll(0.0f); }
  void Add(const USampBlock& other);  // over the smaller of the two sizes

 private:
  struct AlignedDelete {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t(kAlignment)); }
  };
  std::unique_ptr<float[], AlignedDelete> samples_;
  int size_;
};
