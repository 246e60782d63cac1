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

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "modules/files/soundfont_bank.h"

class ISoundFontDesign;

class ug_soundfont_user {
 public:
  static constexpr std::uint32_t kOne = 1u << 24;  // 1.0 in 8.24 fixed point
  // Increments stay below this, so fraction (below 2^24) + increment never wraps.
  static constexpr std::uint32_t kMaxIncrement = 0xFFFFFFFFu - kOne;

  ug_soundfont_user() = default;
  virtual ~ug_soundfont_user() = default;

  // Gives the bank held back to `design` (or releases it without one) and takes the design's
  // bank, with the reference it handed over; channel 10 then plays the percussion bank, and the
  // first `channels` channels take the design's table (TakeChannelTable). No zone plays
  // afterwards.
  void AttachBank(ISoundFontDesign* design, int channels);
  // The design's channel table (its first `channels` channels) into the bank held, then the
  // design is told which table was taken. Nothing without a design.
  void TakeChannelTable(ISoundFontDesign* design, int channels);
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
  // The 8 tap weights for a fraction (0.24 fixed point): the table's two rows about it, blended
  // by the fraction's low 19 bits and scaled so that a full-scale sample reads 0.25. A stereo
  // pair reads both sides with one set.
  struct Taps {
    __m128 low;
    __m128 high;
  };
  Taps TapsAt(std::uint32_t fraction) const {
    const float* a = interpolation_table + (fraction >> 19) * 8;
    const __m128 blend = _mm_set1_ps(static_cast<float>(fraction & 0x7FFFF) * (1.0f / 524288.0f));
    const __m128 scale = _mm_set1_ps(1.0f / 131072.0f);
    const __m128 a_low = _mm_loadu_ps(a);
    const __m128 a_high = _mm_loadu_ps(a + 4);
    const __m128 b_low = _mm_loadu_ps(a + 8);
    const __m128 b_high = _mm_loadu_ps(a + 12);
    return {_mm_mul_ps(_mm_add_ps(a_low, _mm_mul_ps(_mm_sub_ps(b_low, a_low), blend)), scale),
            _mm_mul_ps(_mm_add_ps(a_high, _mm_mul_ps(_mm_sub_ps(b_high, a_high), blend)), scale)};
  }
  // The samples 3 before to 4 after `p` weighted by `taps`.
  static float ReadTaps(const std::int16_t* p, const Taps& taps) {
    __m128i raw;
    std::memcpy(&raw, p - 3, sizeof raw);
    const __m128 low = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
    const __m128 high = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16));
    __m128 sum = _mm_add_ps(_mm_mul_ps(low, taps.low), _mm_mul_ps(high, taps.high));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
  }
  // The value at `p` plus `fraction` (0.24 fixed point) of a sample; a full-scale sample reads
  // 0.25.
  float Interpolate(const std::int16_t* p, std::uint32_t fraction) const {
    return ReadTaps(p, TapsAt(fraction));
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

  // How many of the next `count` steps, none larger than `largest`, stay below the limit, so
  // that they need no loop or end check; 0 before a note's first step.
  int FreeSteps(int count, std::uint32_t largest) const {
    if (fraction > 0xFFFFFFu || position >= limit) return 0;
    if (largest == 0) return count;
    const std::uint64_t room = (static_cast<std::uint64_t>(limit - position) << 24) - fraction - 1;
    const std::uint64_t steps = room / largest;
    return steps < static_cast<std::uint64_t>(count) ? static_cast<int>(steps) : count;
  }

  // Steps and reads up to `count` samples, handing each to `out(i, value, partner_value)` (the
  // partner's value 0 without `kStereo`); answers how many were read before the sample ended
  // (`count` while it plays on). Between loop and end checks the steps run without them. With
  // `increments` (each at most kMaxIncrement) step i takes increments[i], else all the present one.
  template <bool kStereo, typename Out>
  int Run(int count, bool held, Out&& out, const std::uint32_t* increments = nullptr) {
    int i = 0;
    while (i < count) {
      std::uint32_t largest = increment;
      if (increments != nullptr) {
        largest = 0;
        for (int k = i; k < count; ++k) largest = std::max(largest, increments[k]);
      }
      const int free = FreeSteps(count - i, largest);
      if (free > 0) {
        const std::int16_t* at = position;
        std::uint32_t f = fraction;
        std::uint32_t step = increment;
        const std::ptrdiff_t offset = partner_offset;
        for (const int stop = i + free; i < stop; ++i) {
          if (increments != nullptr) step = increments[i];
          f += step;
          at += f >> 24;
          f &= 0xFFFFFFu;
          const Taps taps = TapsAt(f);
          out(i, ReadTaps(at, taps), kStereo ? ReadTaps(at + offset, taps) : 0.0f);
        }
        increment = step;
        position = at;
        fraction = f;
        if (partner != nullptr) partner_position = at + offset;
        continue;
      }
      if (increments != nullptr) increment = increments[i];
      if (!Step(held)) return i;
      const Taps taps = TapsAt(fraction);
      out(i, ReadTaps(position, taps), kStereo ? ReadTaps(partner_position, taps) : 0.0f);
      ++i;
    }
    return count;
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
