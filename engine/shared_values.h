// Small values several subsystems share: the byte-string value, logic levels with hysteresis,
// 14-bit controller values and the names of the 128 MIDI controllers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class MpBlob {
 public:
  MpBlob() = default;
  MpBlob(const MpBlob& other);
  MpBlob& operator=(const MpBlob& other);
  MpBlob(MpBlob&&) noexcept = default;
  MpBlob& operator=(MpBlob&&) noexcept = default;

  // A different size replaces the block (a block of size 0 included); the same size keeps it.
  // A negative size counts as 0.
  void SetValueRaw(int size, const void* bytes);
  int GetSize() const { return size_; }
  const std::uint8_t* GetData() const { return data_.get(); }
  std::uint8_t* GetData() { return data_.get(); }

  bool Equals(const void* bytes, int size) const;
  bool operator==(const MpBlob& other) const { return Equals(other.data_.get(), other.size_); }
  bool operator!=(const MpBlob& other) const { return !(*this == other); }

 private:
  int size_ = 0;
  std::unique_ptr<std::uint8_t[]> data_;
};

// Reads a voltage as a logic state with hysteresis: high above 1/3 (3.33 V), low below 1/6
// (1.67 V); a value exactly at a threshold, or NaN, changes nothing. Answers whether the state
// changed. Inline: logic modules apply it to every sample of every input.
inline bool UpdateLogicState(float value, bool& state) {
  constexpr float kLowThreshold = 1.0f / 6.0f;   // 0x3E2AAAAB
  constexpr float kHighThreshold = 1.0f / 3.0f;  // 0x3EAAAAAB
  const bool changed = state ? value < kLowThreshold : value > kHighThreshold;
  state = state != changed;
  return changed;
}

// 14-bit controller values: MSB * 128 + LSB in 16 bits.
void SetLsb7(std::uint16_t& value, int lsb);
void SetMsb7(std::uint16_t& value, int msb);
float Value14ToFloat(int value);
bool IsVoiceAutomation(int automation_kind);

// The controller choice list used by controller pins and controller maps.
extern const char16_t* const kControllerEnumList;

// Builds the 128 controller names once per process (thread-safe); later calls do nothing.
void BuildControllerNames();
// Entry `controller` of the names (built on first use); empty outside 0..127.
const std::u16string& GetControllerName(int controller);
