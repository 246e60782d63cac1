// "Controllers": MIDI controller data as control voltages. Channel pressure drives "Aftertouch"
// (0 to 1), the pitch bender "Bender" (-1 to 8191/8192, 0 at the centre), and four control-change
// numbers chosen on the "Type" pins the four "Controller" outputs, each with 14 bits when its LSB
// partner (controller + 32, for controllers 0 to 31) is sent: value = MSB x 128 + LSB, output =
// value / 16256, so MSB 127 with LSB 0 reads 1.0 (10 V). A new MSB keeps the previous LSB and a
// new LSB the previous MSB. Several "Type" pins may name the same controller; all follow it. A
// "Type" of "<none>" (-1) matches nothing. "Channel" is stored but not tested: messages of every
// channel count.
//
// Every output glides linearly to its new value over (integer sample rate) / 60 samples (735 at
// 44.1 kHz, 800 at 48 kHz), through its smart_output; a value arriving mid-glide glides on from
// the present output. After the glides the outputs hold, are written for one more sub-block, and
// the module leaves the run list; a message wakes it at its own sample.
//
// Audio thread once open; never allocates.
#pragma once

#include <array>
#include <cstdint>

#include "engine/smart_output.h"
#include "kit/module_kit.h"
#include "kit/ug_midi_device.h"

class ug_midi_controllers : public kit::Module<ug_midi_controllers, ug_midi_device> {
 public:
  enum PinId {
    kMidiIn = 0,
    kChannel = 1,
    kType1 = 2,  // "Type" k is pin k + 1
    kAftertouch = 6,
    kBender = 7,
    kController1 = 8,  // "Controller" k is pin k + 7
  };
  static constexpr int kControllerCount = 4;
  static constexpr int kOutputCount = 6;  // "Aftertouch", "Bender", "Controller" 1 to 4
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void Wake() override;
  void OnMidiData(int length, const std::uint8_t* bytes) override;

  // Output `output` (0 "Aftertouch", 1 "Bender", 2.. the controllers) glides to `value` from
  // `time`; the module runs until every output holds again.
  void SetOutput(SampleTime time, int output, float value);
  void ProcessOutputs(int buffer_offset, int sample_count);

  // The glide length in samples: integer sample rate / 60, at least 1.
  int RampSamples() const { return ramp_samples_; }

 private:
  std::array<std::int16_t, kControllerCount> controller_numbers_{1, 2, 3, 4};
  std::array<std::int16_t, kControllerCount> controller_values_{};
  std::array<smart_output, kOutputCount> outputs_{
      smart_output{smart_output::kLinear, 1}, smart_output{smart_output::kLinear, 1},
      smart_output{smart_output::kLinear, 1}, smart_output{smart_output::kLinear, 1},
      smart_output{smart_output::kLinear, 1}, smart_output{smart_output::kLinear, 1}};
  int ramp_samples_ = 1;
};
