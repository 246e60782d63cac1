/*
 * Allocates zeroed sample blocks, edits them within size_ so that the slack past it stays
 * untouched, and hands out one static table of zeros.
 */
#include "engine/samp_block.h"

#include <algorithm>
#include <new>

namespace samp_block_cpp {
namespace {
// 4096 samples, a block longer than the engine's sub-blocks of usual host blocks, and the slack.
constexpr int kSharedZeroCount = 4096 + USampBlock::kSlack;
alignas(USampBlock::kAlignment) const float kSharedZeros[kSharedZeroCount] = {};
}  // namespace
}  // namespace samp_block_cpp

const float* SharedZeros(int count) noexcept {
  // Counts up to 4104 (4096 plus 8 of slack) get the table; a negative count gets null.
  return count >= 0 && count <= samp_block_cpp::kSharedZeroCount ? samp_block_cpp::kSharedZeros
                                                                 : nullptr;
}

USampBlock::USampBlock(int size) : size_(std::max(size, 0)) {
  const std::size_t count = static_cast<std::size_t>(size_) + kSlack;
  float* p =
      static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t(kAlignment)));
  // The raw allocation leaves the floats uninitialised, so the slack is zeroed here too.
  std::fill(p, p + count, 0.0f);
  samples_.reset(p);
}

void USampBlock::Fill(int start, int count, float value) {
  const int begin = std::clamp(start, 0, size_);
  // The end counts from the uncut start: Fill(-4, 10, v) on 32 samples gives begin 0 and end 6, so
  // samples 0 to 5 are written.
  const int end = std::clamp(start + std::max(count, 0), begin, size_);
  float* p = samples_.get();
  int i = begin;
  for (; i + 4 <= end; i += 4) {
    p[i] = value;
    p[i + 1] = value;
    p[i + 2] = value;
    p[i + 3] = value;
  }
  for (; i < end; ++i) p[i] = value;
}

void USampBlock::SetSample(int index, float value) {
  if (index >= 0 && index < size_) samples_[index] = value;
}

void USampBlock::SetAll(float value) { Fill(0, size_, value); }

void USampBlock::Add(const USampBlock& other) {
  const int n = std::min(size_, other.size_);
  float* p = samples_.get();
  const float* q = other.samples_.get();
  for (int i = 0; i < n; ++i) p[i] += q[i];
}
