/*
 * Keeps one value per patch, either packed end to end in a single block or each in its own buffer,
 * and a separate set of dirty bits beside them. Storing a value reports whether its bytes changed
 * but leaves the dirty bits alone, so the caller has to mark the patch itself. Resizing runs the
 * shared step first, which drops the bits past the new count, and then reshapes the values.
 */
#include "patch/patch_storage.h"

#include <algorithm>
#include <cstring>

int PatchStorageBase::ClampPatchCount(int count) { return std::clamp(count, 1, kMaxPatches); }

void PatchStorageBase::SetPatchCount(int count) {
  count = ClampPatchCount(count);
  // Clearing here on every resize means a patch that is cut off and later regained cannot come
  // back still marked.
  for (int p = count; p < kMaxPatches; ++p) dirty_.reset(static_cast<std::size_t>(p));
}

void PatchStorageBase::SetPatchDirty(int patch, bool dirty) {
  if (patch < 0 || patch >= GetPatchCount()) return;
  dirty_.set(static_cast<std::size_t>(patch), dirty);
}

bool PatchStorageBase::IsPatchDirty(int patch) const {
  return patch >= 0 && patch < kMaxPatches && dirty_.test(static_cast<std::size_t>(patch));
}

// ---------------------------------------------------------------------------------------------

PatchStorageFixedSize::PatchStorageFixedSize(int patch_count, int value_size)
    : size_(std::max(value_size, 0)),
      count_(ClampPatchCount(patch_count)),
      block_(static_cast<std::size_t>(count_) * static_cast<std::size_t>(size_), 0) {}

bool PatchStorageFixedSize::SetValue(const void* data, int size, int patch) {
  if (patch < 0 || patch >= count_ || size != size_ || (data == nullptr && size_ > 0)) return false;
  // Patch p starts at p * size_: with 4-byte values, patch 3 begins at byte 12.
  std::uint8_t* slot = block_.data() + static_cast<std::size_t>(patch) * size_;
  if (size_ == 0 || std::memcmp(slot, data, static_cast<std::size_t>(size_)) == 0) return false;
  std::memcpy(slot, data, static_cast<std::size_t>(size_));
  return true;
}

int PatchStorageFixedSize::GetSize(int patch) const {
  return patch >= 0 && patch < count_ ? size_ : 0;
}

// The pointer goes into the block itself, so growing the store invalidates it.
const std::uint8_t* PatchStorageFixedSize::GetData(int patch) const {
  if (patch < 0 || patch >= count_) return nullptr;
  return block_.data() + static_cast<std::size_t>(patch) * size_;
}

void PatchStorageFixedSize::SetPatchCount(int count) {
  PatchStorageBase::SetPatchCount(count);
  count = ClampPatchCount(count);
  if (count == count_) return;
  if (count > count_) {
    std::vector<std::uint8_t> grown(static_cast<std::size_t>(count) * size_);
    // The loop starts at 0, so patches that already had their own values lose them to patch 0's.
    // The old block stays intact as the source until the swap.
    for (int p = 0; p < count; ++p) {
      std::memcpy(grown.data() + static_cast<std::size_t>(p) * size_, block_.data(),
                  static_cast<std::size_t>(size_));
    }
    block_.swap(grown);
  } else {
    block_.resize(static_cast<std::size_t>(count) * size_);
  }
  count_ = count;
}

// ---------------------------------------------------------------------------------------------

PatchStorageVariableSize::PatchStorageVariableSize(int patch_count)
    : values_(static_cast<std::size_t>(ClampPatchCount(patch_count))) {}

bool PatchStorageVariableSize::SetValue(const void* data, int size, int patch) {
  if (patch < 0 || patch >= GetPatchCount() || size < 0 || (data == nullptr && size > 0)) {
    return false;
  }
  Value& v = values_[static_cast<std::size_t>(patch)];
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Worked out before the set flag is raised; otherwise a first empty value would match the empty
  // buffer and go unreported.
  const bool changed = !v.set || static_cast<int>(v.bytes.size()) != size ||
                       (size > 0 && std::memcmp(v.bytes.data(), bytes, size) != 0);
  v.set = true;
  if (changed) v.bytes.assign(bytes, bytes + size);
  return changed;
}

int PatchStorageVariableSize::GetSize(int patch) const {
  if (patch < 0 || patch >= GetPatchCount()) return 0;
  return static_cast<int>(values_[static_cast<std::size_t>(patch)].bytes.size());
}

const std::uint8_t* PatchStorageVariableSize::GetData(int patch) const {
  if (patch < 0 || patch >= GetPatchCount()) return nullptr;
  const auto& bytes = values_[static_cast<std::size_t>(patch)].bytes;
  return bytes.empty() ? nullptr : bytes.data();
}

bool PatchStorageVariableSize::HasValue(int patch) const {
  return patch >= 0 && patch < GetPatchCount() && values_[static_cast<std::size_t>(patch)].set;
}

void PatchStorageVariableSize::SetPatchCount(int count) {
  PatchStorageBase::SetPatchCount(count);
  count = ClampPatchCount(count);
  const int old = GetPatchCount();
  if (count == old) return;
  if (count < old) {
    values_.resize(static_cast<std::size_t>(count));
    return;
  }
  // A copy is needed because assign replaces the elements a reference would point into. The set
  // flag travels along, so an unset patch 0 leaves every patch unset.
  const Value first = values_.front();
  values_.assign(static_cast<std::size_t>(count), first);
}
