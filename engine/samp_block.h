// USampBlock: one sub-block of audio, shared along wires (an output owns its block and every
// input wired to it reads the same one). The size is that of the engine the block belongs to,
// never a process-wide value.
#pragma once

#include <cstddef>
#include <memory>

// Zeros that a module of any engine in the process may read where an input has no samples of its
// own: one table, never written, shared by every instance. `count` zeros (a block and the vector
// slack past it), or null when the table is shorter: the module then keeps zeros of its own.
const float* SharedZeros(int count) noexcept;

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
