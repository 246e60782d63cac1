// "Audio In" (`ug_wave_in`): plays a WAVE file (8 or 16-bit PCM or 32-bit float, mono or
// stereo; see WaveReader) into "Left Out" and "Right Out" at half scale (a full-scale sample
// gives 0.5), resampled by an 8-tap windowed sinc so that "Pitch Shift" (1 V per octave, 5 V the
// file's own speed) transposes it and a file of any rate plays at its own speed. Each rising edge
// of "Gate" restarts from the beginning; while the gate is held the "smpl" loop repeats. "Mode"
// (read at Open) chooses the file or the sound card, which this system does not have: its
// outputs then stream the cleared blocks. "Wave Player" is the file-only form.
//
// The file is opened through the engine's file service (disk first, then the design's embedded
// files) and read on the audio thread in blocks of 4096 floats; the first 8 frames of the buffer
// keep the last 8 of the previous fill, and a refill comes 4 frames before its end, so the taps
// (3 frames back, 4 ahead) stay inside. The phase is 8.24 fixed point; the step is limited to 128
// frames per sample so the phase never wraps and the taps keep within the margins.
//
// Audio thread once open. Loading a file allocates; playing never does.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kit/module_kit.h"
#include "modules/common/ug_soundcard_base.h"
#include "modules/files/wave_reader.h"

class ug_wave_in : public kit::Module<ug_wave_in, ug_soundcard_in_base> {
 public:
  enum PinId { kGate = 0, kPitch = 1, kLeft = 2, kRight = 3, kFileName = 4, kMode = 5 };
  enum Mode : std::int16_t { kFile = 0, kSoundcardIn = 1 };
  static constexpr int kBufferFloats = 4096;
  static constexpr std::uint32_t kMaxStep = 0x80000000u;  // 128 frames per sample
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void FillInputBuffers() override {}

  // The 8.24 step for a "Pitch Shift" sample: 2^((v - 0.5) x 10) / engine rate x 2^24 x file
  // rate, in floats, truncated; NaN and negative give 0, and it is limited to kMaxStep. The
  // power of two is a polynomial within one unit in the float's last place of the exact value
  // (whole octaves exact), no library call, so a streaming pitch costs a few operations a sample.
  std::uint32_t PitchStep(float v) const;
  // PitchStep of `count` samples, four at a time; the same bits as one at a time.
  void PitchSteps(const float* pitch, int count, std::uint32_t* steps) const;
  std::uint32_t step() const { return step_; }
  const WaveReader& reader() const { return reader_; }

 protected:
  // Pins shared with "Wave Player".
  kit::Pin GatePin(const char16_t* default_text);
  void DeclareFilePins(kit::PinList& pins, const char16_t* gate_default);

 private:
  using PlayRoutine = void (ug_wave_in::*)(int, int);

  // 0: loaded (or nothing to load), 1: refused, with its message shown.
  int LoadFile();
  void StartPlayback(SampleTime time);
  // Reads the next block (looping while the gate sample at `position` is high); true when the
  // data is used up.
  bool Refill(int position);
  void ApplyMode();
  void GatedProcess(int buffer_offset, int sample_count);
  template <int kChannels>
  void Play(int buffer_offset, int sample_count);
  // Plays samples `from` to `to` of the call (buffer_offset to end) at the stored step or at
  // `steps` (one a sample from `from`); false when the data ran out, the rest of the call then
  // silent and both outputs stopped.
  template <int kChannels, bool kStreamingPitch>
  bool Interpolate(int buffer_offset, int end, int from, int to, const std::uint32_t* steps);
  void SilenceTail(int buffer_offset, int sample_count);
  void StopOutputs(SampleTime time);

  std::u16string file_name_;
  std::int16_t mode_ = kFile;
  float* gate_ = nullptr;
  float* pitch_ = nullptr;
  float* left_ = nullptr;
  float* right_ = nullptr;
  bool gate_high_ = false;
  bool file_mode_ = false;
  WaveReader reader_;
  std::uint32_t step_ = 0;
  std::uint32_t phase_ = 0;
  int read_frame_ = 0;  // the frame of the buffer at the integer read position
  int refill_frame_ = 0;
  const float* table_ = nullptr;
  PlayRoutine play_ = &ug_wave_in::SilenceTail;
  int gate_state_ = 0;
  bool pitch_streams_ = false;
  std::u16string loaded_name_;
  std::u16string failed_name_;
  bool open_failure_shown_ = false;
  std::array<float, kBufferFloats> buffer_{};
};

// "Wave Player": "Audio In" without "Mode", always on a file; "Gate" defaults to 10 V, so an
// unconnected gate plays the file once from the start.
class ug_wave_player : public kit::Module<ug_wave_player, ug_wave_in> {
 public:
  static const kit::ModuleType kType;
  void ListInterface(kit::PinList& pins) override;
};
