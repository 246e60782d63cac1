// "Oscillator": a 32-bit phase accumulator reading band-limited tables (modules/signal/
// wavetable.h) for sine, saw, ramp, triangle and pulse, and a source of white and pink noise.
//
// - Pitch: 1 V per octave (5 V = 440 Hz) through the engine's pitch lookup, or 1 V per kHz.
// - Tables: the richest table of the waveform's bank that can play the increment, kept with a
//   semitone of hysteresis; a change of table cross-fades over 20 samples (ProcessTableFade). A
//   waveform change jumps to the richest table of the new bank and fades from there. A streaming
//   pitch takes another table at the first sample whose increment leaves the range of the one
//   in use, and a fade's end chooses again at once for its last sample's pitch.
// - "Phase Mod" x "PM Depth" (0.5 x 1.0 = half a cycle) shifts the phase read, one sample late;
//   while either streams the shift moves with every sample.
// - "Pulse Width": the pulse is the difference of two saw reads, so it is band-limited and free
//   of DC at every width.
// - "Sync": a rise above 0 resets the phase to where it would be at the zero crossing between
//   the samples (ProcessSync); with "Sync X-Fade (Anti Alias)" the next 4 samples fade from the
//   old phase to the new (ProcessSyncFade).
// - Noise: white from a linear congruential generator, pink from it through six one-pole
//   filters. Each oscillator has a sequence of its own (the n-th opened in an engine from the
//   seed n x 0x9E3779B9), one step per sample of the engine's clock.
// - Every fade carries its weight from run to run, and a voice taken again after it fell silent
//   starts afresh at its note's sample (StartFromRest): the output is the same at every host
//   block and whatever sub-block the engine put the voice to sleep in.
//
// One process function per waveform and per streaming state of "Pitch", the phase modulation
// ("Phase Mod" or "PM Depth") and "Pulse Width" (Generate), so the common case costs one
// interpolated read per sample; table fades and sync wrap it. The output streams from the start
// and the module never sleeps by itself.
//
// Voices computed together: the table generators whose phase modulation does not stream have a
// group form (GenerateLanes), clones side by side in SIMD lanes, each lane with its own clone's
// phase, increment, table and pulse offset. A streaming pitch is converted for each clone along its
// own samples, as Generate converts it, and the increments are transposed into lanes; a clone whose
// pitch leaves its table's range inside the run runs on its own (KeepsTableOver). Table fades,
// sync, phase modulation and noise run one clone at a time.
//
// Open builds the process-wide banks on first use and fills the engine's pitch lookup (set-up).
// Everything else runs on the audio thread and never allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/module_kit.h"
#include "modules/signal/oscillator_kernels.h"
#include "modules/signal/wavetable.h"

// The noise generator's state `steps` steps on from `seed`, in a number of operations that grows
// with the bits of `steps`.
std::uint32_t NoiseSkip(std::uint32_t seed, std::uint64_t steps) noexcept;

class ug_oscillator2 : public kit::Module<ug_oscillator2> {
 public:
  enum PinId {
    kPitch = 0,
    kPulseWidth = 1,
    kWaveform = 2,
    kAudioOut = 3,
    kSync = 4,
    kPhaseMod = 5,
    kFreqScale = 6,
    kPmDepth = 7,
    kSmoothPeaks = 8,
    kSyncXFade = 9,
  };
  enum Waveform : std::int16_t {
    kSine = 0,
    kSaw = 1,
    kRamp = 2,
    kTriangle = 3,
    kPulse = 4,
    kWhiteNoise = 5,
    kPinkNoise = 6,
  };
  static constexpr int kTableFadeSamples = 20;
  static constexpr int kSyncFadeSamples = 4;
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  // A voice taken again after it fell silent: at the note's sample the phase starts where OnStart
  // starts it, under the phase offset the module holds, with no fade left running and the pink
  // filters at rest, whatever the voice played before it slept (modules/common/voice_start.h).
  void Wake() override;
  void StartFromRest();
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // What the process functions and the state changes share.
  void OnStart();
  void ChooseProcess();
  void SelectWaveformBank();
  void SelectTable(std::uint32_t increment);
  std::uint32_t PitchToIncrement(float pitch) const noexcept;
  // The phase change a new held "Phase Mod" value makes: the previous offset less the new one,
  // which becomes the offset. A change of "PM Depth" alone does not move the phase.
  std::int32_t StepPmOffset(float pm, float depth) noexcept;
  void SyncReset(float pm, float depth, std::uint32_t new_phase) noexcept;

  // Process functions.
  enum class Family { kWave, kInverted, kPulse };
  enum class PitchMode { kHeld, kOctave, kKilohertz };
  template <Family kFamily, PitchMode kPitchMode, bool kPhaseMod, bool kWidthStreams>
  void Generate(int buffer_offset, int sample_count);
  // The group form of Generate<kFamily, kPitchMode, false, kWidthStreams>.
  template <Family kFamily, PitchMode kPitchMode, bool kWidthStreams>
  static void GenerateLanes(ug_base* const* clones, int count, int lane_width, int buffer_offset,
                            int sample_count);
  void ProcessWhiteNoise(int buffer_offset, int sample_count);
  void ProcessPinkNoise(int buffer_offset, int sample_count);
  void ProcessTableFade(int buffer_offset, int sample_count);
  void ProcessSyncFade(int buffer_offset, int sample_count);
  void ProcessSync(int buffer_offset, int sample_count);

  // For tests and benchmarks.
  const Uwavetable* CurrentTable() const { return current_table_; }
  const Uwavetable* TargetTable() const { return target_table_; }
  const OscillatorState& State() const { return state_; }
  std::uint32_t Increment() const { return increment_; }

 private:
  using Generator = void (ug_oscillator2::*)(int, int);
  // Samples of a streaming pitch converted at a time, ahead of the phase loop.
  static constexpr int kPitchChunk = 64;
  // The table selection and fade, which a sync fade's look at the old phase must leave as it
  // found them.
  struct Selection {
    const Uwavetable* current;
    const Uwavetable* target;
    const float* data;
    std::uint32_t keep_min;
    std::uint32_t keep_max;
    int fade_count;
    float fade_weight;
    Generator inner;
    ProcessSelection process;
  };
  Selection SaveSelection() const noexcept;
  void RestoreSelection(const Selection& saved) noexcept;
  Generator PickGenerator() const noexcept;
  // The group form of the generator PickGenerator picks; null while the phase modulates.
  GroupFunction PickGroupForm() const noexcept;
  // Whether the phase offset moves from sample to sample: "Phase Mod" or "PM Depth" streams (the
  // offset is their product).
  bool PhaseModulates() const noexcept { return PlugStreams(kPhaseMod) || PlugStreams(kPmDepth); }
  // The increments of `n` samples of a streaming pitch, in the order Generate converts them.
  template <PitchMode kPitchMode>
  void ConvertPitch(const float* pitch, std::uint32_t* steps, int n) const noexcept;
  // The first of `n` increments outside the range the table in use keeps; `n` when none is.
  int FirstStepOutsideKept(const std::uint32_t* steps, int n) const noexcept;
  // Whether the streaming pitch of `sample_count` samples from `buffer_offset` keeps the table in
  // use (a fade running keeps it too).
  template <PitchMode kPitchMode>
  bool KeepsTableOver(int buffer_offset, int sample_count) const noexcept;
  // The noise generator's state at the module's clock (skipped on from where it was left).
  std::uint32_t NoiseStateAtClock() noexcept;
  template <Family kFamily, PitchMode kPitchMode, bool kWidthStreams>
  struct Lanes;
  template <Family kFamily, PitchMode kPitchMode>
  static Generator PickFor(bool phase_mod, bool width_streams) noexcept;

  OscillatorState state_;
  std::uint32_t increment_ = 0;
  std::uint32_t keep_max_ = 0xFFFFFFFFu;
  std::uint32_t keep_min_ = 0xFFFFFFFFu;
  const Uwavetable* current_table_ = nullptr;
  const Uwavetable* target_table_ = nullptr;
  const WavetableBank* bank_ = nullptr;
  const float* table_data_ = nullptr;
  const std::int32_t* pitch_lookup_ = nullptr;
  float sample_rate_ = 0.0f;
  std::int16_t waveform_ = kSine;
  std::int16_t freq_scale_ = 0;
  bool smooth_peaks_ = true;
  bool sync_xfade_ = true;
  bool sync_low_ = false;
  float pink_[6] = {};
  float last_sync_sample_ = 0.0f;
  std::uint32_t pulse_offset_ = 0x80000000u;
  std::uint32_t sync_phase_difference_ = 0;
  int sync_fade_count_ = 0;
  int table_fade_count_ = 0;
  // The weight of the old signal before the next sample of each fade: 1 at its start, less 0.2
  // (a sync fade) or 1/21 (a table fade) a sample.
  float sync_fade_weight_ = 0.0f;
  float table_fade_weight_ = 0.0f;
  Generator inner_ = nullptr;
  Generator basic_ = nullptr;
  GroupFunction basic_group_ = nullptr;
  // The noise generator's state at the engine's sample noise_clock_.
  std::uint32_t noise_state_ = 0;
  SampleTime noise_clock_ = 0;
  ULookup_Integer own_pitch_lookup_;  // only when the engine has no shared tables

  float* pitch_ = nullptr;
  float* pulse_width_ = nullptr;
  float* sync_ = nullptr;
  float* phase_mod_ = nullptr;
  float* pm_depth_ = nullptr;
  float* out_ = nullptr;
  // What an input without a signal reads: zeros, as its current sample reads.
  std::vector<float> zeros_;  // for blocks longer than the process's shared zeros
};
