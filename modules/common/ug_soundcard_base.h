// The bases of modules that move audio between a design and a device or a file, shared by the
// host family's sound-card modules ("Sound In", "Sound Out": modules/host/ug_soundcard.h) and the
// files family's WAVE modules.
//
// - `ug_soundcard_in_base`: audio sources ("Sound In", the WAVE reader "Audio In").
// - `ug_soundcard_out_base`: audio sinks ("Sound Out", the WAVE writer "Audio Out"). It keeps the
//   fade state (gain, gain step, fade flag) of its derived outputs and WriteChunks, which hands
//   audio to a device in chunks of at most 40 samples under one gain ramp for every channel.
//
// No device is ever installed by the system (it has no sound-card driver); WriteChunks runs only
// where one has been given.
//
// Audio thread once open; WriteChunks never allocates (the scratch is the instance's own).
#pragma once

#include <array>

#include "engine/ug_base.h"

// A device that takes audio: `count` samples of each channel.
class IAudioDevice {
 public:
  virtual ~IAudioDevice() = default;
  virtual void Write(int count, float* const* channels) = 0;
};

class ug_soundcard_in_base : public ug_base {
 public:
  // Fills the outputs from the device's input; the derived source decides.
  virtual void FillInputBuffers() = 0;
};

class ug_soundcard_out_base : public ug_base {
 public:
  static constexpr int kMaxChannels = 12;
  static constexpr int kChunk = 40;

  virtual float GetElapsedSeconds() { return 0.0f; }
  virtual void StopOutput() {}
  virtual void StartOutput(int) {}

  // Writes `count` samples of every channel from sample `offset` of the input blocks to the
  // device: chunks of at most 40 samples, each scaled by the gain ramp (the gain moves by the
  // step after every sample, kept within 0 and 1; every channel starts from the same gain) and
  // followed by one device write. Nothing without a device.
  void WriteChunks(int offset, int count);

  // The device the output writes to (null: none, as in this system). Set-up.
  void SetDevice(IAudioDevice* device) { device_ = device; }

 protected:
  float gain_ = 0.0f;
  float gain_step_ = 0.0f;
  int fade_ = 0;
  std::array<float*, kMaxChannels> chunk_pointers_{};
  IAudioDevice* device_ = nullptr;
  std::array<float*, kMaxChannels> inputs_{};
  short channel_count_ = 0;

 private:
  std::array<std::array<float, kChunk>, kMaxChannels> scratch_{};
};
