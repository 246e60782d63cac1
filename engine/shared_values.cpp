/*
 * Holds a sized byte value with deep copies, packs and scales 14-bit controller values, and turns
 * one choice-list string into a table of 128 controller names. Byte-value assignment funnels
 * through one setter, which reuses storage when the size is unchanged. The name table is
 * process-wide: a lookup triggers its one-time build, then reads it without a lock.
 */
#include "engine/shared_values.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/text/numbers.h"
#include "platform/text/wide_string.h"

MpBlob::MpBlob(const MpBlob& other) : size_(other.size_) {
  if (size_ > 0) {
    data_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size_));
    std::memcpy(data_.get(), other.data_.get(), static_cast<std::size_t>(size_));
  }
}

MpBlob& MpBlob::operator=(const MpBlob& other) {
  if (this != &other) SetValueRaw(other.size_, other.data_.get());
  return *this;
}

void MpBlob::SetValueRaw(int size, const void* bytes) {
  if (size < 0) size = 0;
  // A moved-from blob keeps its size but has no block, so a matching size alone doesn't prove
  // there is storage.
  if (size != size_ || !data_) {
    data_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
    size_ = size;
  }
  // With null bytes, a new block stays zeroed and a reused one keeps its old contents.
  if (size > 0 && bytes != nullptr) std::memcpy(data_.get(), bytes, static_cast<std::size_t>(size));
}

bool MpBlob::Equals(const void* bytes, int size) const {
  if (size != size_) return false;
  // Two empty values match whether or not either has a block, so this comes before the pointer
  // checks.
  if (size_ <= 0) return true;
  if (bytes == nullptr || !data_) return false;
  return std::memcmp(data_.get(), bytes, static_cast<std::size_t>(size_)) == 0;
}

// Keeps bits 7 to 13 and clears the rest. The lsb is added unmasked, so it must be 0..127: 8192
// with lsb 5 gives 8197.
void SetLsb7(std::uint16_t& value, int lsb) {
  value = static_cast<std::uint16_t>((value & 0x3F80) + lsb);
}

void SetMsb7(std::uint16_t& value, int msb) {
  value = static_cast<std::uint16_t>((msb * 128) | (value & 0x7F));
}

float Value14ToFloat(int value) {
  // 16256 is 127 * 128, so MSB 127 with LSB 0 gives exactly 1.0, and the full 16383 gives about
  // 1.008.
  return static_cast<float>(static_cast<std::int16_t>(value)) / 16256.0f;
}

bool IsVoiceAutomation(int automation_kind) { return automation_kind > 6; }

const char16_t* const kControllerEnumList =
    u"<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,"
    u"6 - Data Entry Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,"
    u"12 - Effect 1 Control,13 - Effect 2 Control,14,15,16 - General Purpose Slider,"
    u"17 - General Purpose Slider,18 - General Purpose Slider,19 - General Purpose Slider,20,21,22,"
    u"23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath LSB,35 - LSB,36 - Foot LSB,"
    u"37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,40 - Balance LSB,41,"
    u"42 - Pan LSB=42,43 - Expression LSB,44 - Effect 1 LSB,45 - Effect 2 LSB,46,47,"
    u"48 - General Purpose LSB=48,49 - General Purpose LSB,50 - General Purpose LSB,"
    u"51 - General Purpose LSB,52,53,54,55,56,57,58,59,60,61,62,63,64 - Hold Pedal=64,"
    u"65 - Portamento,66 - Sustenuto,67 - Soft pedal,68 - Legato,69 - Hold 2 Pedal,"
    u"70 - Sound Variation,71 - Sound Timbre,72 - Release Time,73 - Attack Time,"
    u"74 - Sound Brightness,75 - Sound Control,76 - Sound Control,77 - Sound Control,"
    u"78 - Sound Control,79 - Sound Control,80 - General Purpose button,"
    u"81 - General Purpose button,82 - General Purpose button,83 - General Purpose button,84,85,"
    u"86,87,88,89,90,91 - Effects Level,92 - Tremelo Level,93 - Chorus Level,94 - Celeste level,"
    u"95 - phaser level,96 - Data button Increment,97 - data button decrement,98,98/99 - NRPN,100,"
    u"100/101 - RPN,102=102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,"
    u"120 - All sound off,121 - All controllers off,122 - local keybord on/off,123 - All notes off,"
    u"124 - Omni Off,125 - Omni on,126 - Monophonic,127 - Polyphonic";

namespace shared_values_cpp {
namespace {

std::array<std::u16string, 128>& ControllerNames() {
  static std::array<std::u16string, 128> names;
  return names;
}

std::once_flag g_controller_names_once;

void FillControllerNames() {
  auto& names = ControllerNames();
  // Numbers go in first, so an entry the list doesn't reach still has a name.
  for (int i = 0; i < 128; ++i) names[i] = wv::FormatWide("%3d", i);
  const std::u16string_view list(kControllerEnumList);
  std::size_t start = 0;
  int n = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(u',', start);
    if (end == std::u16string_view::npos) end = list.size();
    std::u16string_view item = list.substr(start, end - start);
    const std::size_t equals = item.find(u'=');
    if (equals != std::u16string_view::npos && equals > 0) {
      n = wv::ParseInt(item.substr(equals + 1), 10).value;
      item = item.substr(0, equals);
    }
    if (n >= 0 && n < 128) names[static_cast<std::size_t>(n)] = wv::Trim(item);
    ++n;
    start = end + 1;
  }
}

}  // namespace
}  // namespace shared_values_cpp

void BuildControllerNames() {
  // Concurrent first callers wait here until the table is filled; if filling throws, the next call
  // tries again.
  std::call_once(shared_values_cpp::g_controller_names_once,
                 shared_values_cpp::FillControllerNames);
}

const std::u16string& GetControllerName(int controller) {
  static const std::u16string empty;
  // Rejected before the build, so the index below is within 0..127.
  if (controller < 0 || controller >= 128) return empty;
  BuildControllerNames();
  return shared_values_cpp::ControllerNames()[static_cast<std::size_t>(controller)];
}
