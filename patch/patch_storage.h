// Per-program value stores of patch parameters: one store per voice, holding one value per
// program ("patch"), 1 or 128 of them. PatchStorageFixedSize keeps values of one size in one
// block (int, float, bool, enum); PatchStorageVariableSize keeps texts and blobs, each in its own
// buffer. Every store carries one dirty bit per patch: set when the patch's value must still be
// reported to the panel side.
//
// Program indexes are 0..127: a patch count is clamped to 1..128, and a patch outside the count
// is refused by every operation (nothing is stored, nothing read).
//
// Threads: the stores belong to one parameter. Sizing (SetPatchCount, construction) is set-up and
// allocates. On the audio thread, SetValue of a fixed-size store never allocates; a variable-size
// store allocates only when a value grows beyond what its patch held before.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

class PatchStorageBase {
 public:
  static constexpr int kMaxPatches = 128;

  virtual ~PatchStorageBase() = default;
  // Stores a copy; answers whether the stored value changed. A patch outside the store, or a
  // value the store cannot hold, stores nothing and answers false.
  virtual bool SetValue(const void* data, int size, int patch) = 0;
  // The byte size / the bytes of the patch's value; 0 / null outside the store.
  virtual int GetSize(int patch) const = 0;
  virtual const std::uint8_t* GetData(int patch) const = 0;
  virtual int GetPatchCount() const = 0;
  // Resizes to `count` patches (clamped to 1..kMaxPatches). Bits of patches beyond the old count
  // start clear. Set-up.
  virtual void SetPatchCount(int count);

  void SetPatchDirty(int patch, bool dirty);
  bool IsPatchDirty(int patch) const;
  bool AnyDirty() const { return dirty_.any(); }

  static int ClampPatchCount(int count);

 private:
  std::bitset<kMaxPatches> dirty_;
};

class PatchStorageFixedSize final : public PatchStorageBase {
 public:
  // The block starts zeroed: it is copied to every patch when the store grows, before anything
  // may have written it.
  PatchStorageFixedSize(int patch_count, int value_size);

  // `size` must be the value size: any other size is refused, never read past.
  bool SetValue(const void* data, int size, int patch) override;
  int GetSize(int patch) const override;
  const std::uint8_t* GetData(int patch) const override;
  int GetPatchCount() const override { return count_; }
  // Equal count: nothing changes. Smaller: the first patches stay. Larger: every patch receives a
  // copy of patch 0's value.
  void SetPatchCount(int count) override;

  int GetValueSize() const { return size_; }

 private:
  int size_;
  int count_;
  std::vector<std::uint8_t> block_;
};

class PatchStorageVariableSize final : public PatchStorageBase {
 public:
  explicit PatchStorageVariableSize(int patch_count);

  // Changed when the patch held no value yet, or the size or the bytes differ. A negative size
  // or a null pointer with bytes is refused.
  bool SetValue(const void* data, int size, int patch) override;
  int GetSize(int patch) const override;
  // Null for an empty value.
  const std::uint8_t* GetData(int patch) const override;
  int GetPatchCount() const override { return static_cast<int>(values_.size()); }
  // As the fixed-size store: an equal count keeps every value, a smaller one the first patches,
  // a larger one gives every patch a copy of patch 0's value.
  void SetPatchCount(int count) override;

  bool HasValue(int patch) const;

 private:
  struct Value {
    bool set = false;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Value> values_;
};
