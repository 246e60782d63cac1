// ug_soundfont_user: what the two SoundFont modules share. It turns a (channel, note, velocity)
// into the zone to play, finds its sample (and the partner of a stereo pair), places the sample
// positions the zone's generators select, steps through the sample in 8.24 fixed point with the
// loop rules, and reads the 16-bit data at a fractional position through the shared 8-tap
// windowed-sinc table.
//
// Bounds: every position is clamped into the bank's sample data, whose zeroed margin of 4
// samples at each end holds the taps reaching 3 before and 4 after a position; a sample is read
// only while its position is below the end. A loop whose end is not after its start plays
// unlooped. A partner counts only when its index is in range and it is the other side of the
// pair, with all its positions inside the data; else the zone plays mono.
//
// Audio thread after the module's Open; never allocates. The ROM flag is read by the panel.
#pragma once

#include <atomic>
#include <cstdint>

#include "modules/signal/soundfont_bank.h"

class ISoundFontDesign;

class ug_soundfont_user {
 public:
  static constexpr std::uint32_t kOne = 1u << 24;  // 1.0 in 8.24 fixed point
  // Increments stay below this, so fraction (below 2^24) + increment never wraps.
  static constexpr std::uint32_t kMaxIncrement = 0xFFFFFFFFu - kOne;

  ug_soundfont_user() = default;
  virtual ~ug_soundfont_user() = default;

  // Gives the bank held back to `design` (or releases it without one) and takes the design's
  // bank, with the reference it handed over; channel 10 then plays the percussion bank. No zone
  // plays afterwards.
  void AttachBank(ISoundFontDesign* design);
  // The design's current channel, taken only in 0..15 (else 0; 0 without a design).
  static int DesignChannel(const ISoundFontDesign* design);
  // A bank or program chosen for a channel ("Bank", "Patch", MIDI): the ROM flag of the clone
  // master `master` is cleared and the channel set on the bank held, if any. The module then
  // asks for a panel refresh.
  void SelectChannelBank(ug_soundfont_user* master, int channel, int bank_number);
  void SelectChannelProgram(ug_soundfont_user* master, int channel, int program);

  // Finds the zone of the note and places the positions. Zone null when none; for a ROM sample
  // the zone is set and the positions left as they were (the module checks IsRomSample first).
  void StartZone(int channel, int note, int velocity);
  bool IsRomSample() const {
    return sample != nullptr && (sample->type & SoundFontBank::kSampleRom) != 0;
  }
  // The value at `p` plus `fraction` (0.24 fixed point) of a sample; a full-scale sample reads
  // 0.25.
  float Interpolate(const std::int16_t* p, std::uint32_t fraction) const {
    const std::uint32_t row = fraction >> 19;
    const std::int64_t weight = fraction & 0x7FFFF;
    const float* a = interpolation_table + row * 8;
    const float* b = a + 8;
    float pa[8];
    float pb[8];
    for (int t = 0; t < 8; ++t) {
      const float v = static_cast<float>(p[t - 3]);
      pa[t] = a[t] * v;
      pb[t] = b[t] * v;
    }
    // Summed as a tree: three additions deep instead of a chain of eight. The two rows are then
    // blended by the low 19 bits of the fraction: ((2^19 - w) A + w B) x 2^-36.
    const float sum_a = ((pa[0] + pa[1]) + (pa[2] + pa[3])) + ((pa[4] + pa[5]) + (pa[6] + pa[7]));
    const float sum_b = ((pb[0] + pb[1]) + (pb[2] + pb[3])) + ((pb[4] + pb[5]) + (pb[6] + pb[7]));
    return static_cast<float>(
        (static_cast<double>((1 << 19) - weight) * sum_a + static_cast<double>(weight) * sum_b) *
        (1.0 / 68719476736.0));
  }

  // Sets the increment, held below kMaxIncrement, and starts the note so that the first Step
  // lands exactly on the start position with fraction 0.
  void SetIncrement(std::uint32_t value) {
    increment = value < kMaxIncrement ? value : kMaxIncrement;
  }
  void BeginNote() { fraction = 0u - increment; }

  // One output sample's step. `held`: the note is held (loop mode 3 loops only while it is).
  // Answers false when the sample has ended.
  bool Step(bool held) {
    fraction += increment;
    if (fraction > 0xFFFFFFu) {
      position += fraction >> 24;
      fraction &= 0xFFFFFFu;
    }
    if (position >= limit) {
      if (loop_mode == 1 || (loop_mode == 3 && held)) {
        const std::ptrdiff_t length = loop_end - loop_start;
        position = loop_start + (position - loop_end) % length;
      } else {
        limit = end;
        if (position >= end) return false;
      }
    }
    if (partner != nullptr) partner_position = position + partner_offset;
    return true;
  }

  int GetRomFlag() const { return rom_flag.load(std::memory_order_acquire); }
  // Stores the flag; answers whether it changed (the module then asks for a panel refresh).
  bool SetRomFlag(int value) {
    return rom_flag.exchange(value, std::memory_order_acq_rel) != value;
  }

  const Jzone* zone = nullptr;
  const SoundFontSample* sample = nullptr;
  const SoundFontSample* partner = nullptr;
  std::uint8_t loop_mode = 0;
  std::uint32_t increment = kOne;
  std::uint32_t fraction = 0;
  const std::int16_t* position = nullptr;
  const std::int16_t* partner_position = nullptr;
  const std::int16_t* loop_start = nullptr;
  const std::int16_t* loop_end = nullptr;
  const std::int16_t* end = nullptr;
  const std::int16_t* limit = nullptr;
  std::ptrdiff_t partner_offset = 0;
  SoundFontBank* bank = nullptr;
  const float* interpolation_table = nullptr;  // 33 rows of 8 taps
  std::atomic<int> rom_flag{0};
};
