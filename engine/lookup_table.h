// Shared lookup tables: curves, wave tables and interpolation kernels that many module instances
// read. A table is created once per name by the instance's LookupTableRegistry and shared by
// every module that asks for that name; a key (a sample rate, or -1 for tables that do not depend
// on it) tells the asking module whether the table must be filled again.
//
// Threads: tables are sized and filled while the engine is built (set-up thread); the audio
// thread only reads them. The registry locks its map, so two engines of one instance may ask at
// once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class LookupTable {
 public:
  virtual ~LookupTable() = default;
  int size = 0;
  bool initialised = false;
};

// A table of floats. Copies share the float buffer (shared ownership): it is freed once, by the
// last holder. Writing through one copy is seen by the others.
class ULookup : public LookupTable {
 public:
  // Replaces the data with n zeroed entries (n below 0 counts as 0). Allocates.
  void SetSize(int n);
  // Stores 0 for a value whose magnitude is below 1e-20 (no denormals in tables). An index
  // outside the table is ignored.
  void SetValue(int index, float value) noexcept;
  // The entry; 0 for an index outside the table.
  float GetValue(int index) const noexcept;
  // Linear interpolation at x, 512 steps per unit of x: p = 512 x, i = floor(p),
  // data[i] + (data[i + 1] - data[i]) (p - i). Negative x and NaN read entry 0, and x past the
  // last entry reads the last entry, so no read leaves the table. Audio thread; never allocates.
  // Inline and branch-free on the value (selects, no jumps), for per-sample loops; kit/lanes.h
  // has its lane form, kit::Interpolate.
  float GetInterpolated(float x) const noexcept {
    if (size <= 0) return 0.0f;
    const float* t = data_.get();
    const int top = size - 1;
    const float q = x > 0.0f ? 512.0f * x : 0.0f;  // NaN fails the comparison too
    const bool inside = q < static_cast<float>(top);
    // i = floor(q) inside the table; both reads stay in it also where the result is an end.
    const int i = static_cast<int>(inside ? q : static_cast<float>(top));
    const int j = i < top ? i + 1 : top;
    const float between = t[i] + (t[j] - t[i]) * (q - static_cast<float>(i));
    const float end = x > 0.0f ? t[top] : t[0];
    return x > 0.0f && inside ? between : end;
  }
  float* data() noexcept { return data_.get(); }
  const float* data() const noexcept { return data_.get(); }

 private:
  std::shared_ptr<float[]> data_;
};

class ULookup_Integer : public LookupTable {
 public:
  void SetSize(int n);
  void SetValue(int index, std::int32_t value) noexcept;  // ignored outside the table
  std::int32_t GetValue(int index) const noexcept;        // 0 outside the table
  std::int32_t* data() noexcept { return data_.get(); }

 private:
  std::shared_ptr<std::int32_t[]> data_;
};

// One table of a band-limited bank (modules/signal/wavetable.h): its samples and the phase
// increments it serves. A table owns its samples alone: it moves and never copies, so a bank
// that grows or is built never shares a buffer or frees one twice.
class Uwavetable : public LookupTable {
 public:
  Uwavetable() = default;
  Uwavetable(Uwavetable&&) noexcept = default;
  Uwavetable& operator=(Uwavetable&&) noexcept = default;

  // As ULookup: n zeroed entries; values below 1e-20 in magnitude stored as 0; indexes outside
  // the table ignored (0 when read).
  void SetSize(int n);
  void SetValue(int index, float value) noexcept;
  float GetValue(int index) const noexcept;
  float* data() noexcept { return data_.get(); }
  const float* data() const noexcept { return data_.get(); }

  // Phase increments (2^32 = one cycle per sample): the largest the table serves, the smallest
  // at which a fresh selection takes it, and the smallest at which a table in use is kept.
  std::uint32_t keep_min_increment = 0;
  std::uint32_t max_increment = 0;
  std::uint32_t min_increment = 0;

 private:
  std::unique_ptr<float[]> data_;
};

// One instance's tables, by name.
class LookupTableRegistry {
 public:
  // The table of that name, created empty when there is none. A table whose stored key differs
  // from `key` comes back with `initialised` cleared and the new key stored, so the caller fills
  // it again. Null when the name is taken by a table of the other kind. Set-up thread; locks.
  ULookup* GetSharedLookup(std::u16string_view name, int key);
  ULookup_Integer* GetSharedLookupInteger(std::u16string_view name, int key);
  std::size_t Count() const;

 private:
  template <typename Table>
  Table* GetShared(std::u16string_view name, int key);
  struct Entry {
    int key;
    std::unique_ptr<LookupTable> table;
  };
  mutable std::mutex mutex_;
  std::map<std::u16string, Entry, std::less<>> tables_;
};
