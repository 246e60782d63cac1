// A per-voice probe for note sources on the module bench: a VoiceTap wired to the outputs of a
// "Midi to CV" records, for each voice, every sample and every state announcement of "Gate",
// "Pitch", "Velocity", "Aftertouch", "Modulation" and "Volume". Its inputs are not linear, so the
// container makes it polyphonic and clones it into every voice; it never sleeps (it records a free
// voice's held outputs too) and feeds nothing, so it changes nothing about when a voice is freed.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "engine/interface_object.h"
#include "engine/ug_base.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_bench.h"

namespace wvtest {

class VoiceTap : public ug_base {
 public:
  enum Input {
    kGate = 0,
    kPitch = 1,
    kVelocity = 2,
    kAftertouch = 3,
    kModulation = 4,
    kVolume = 5,
    kInputs = 6
  };
  struct Log {
    std::array<std::vector<float>, kInputs> samples;
    std::array<std::vector<StateChange>, kInputs> states;
    // The sample at time t; NaN when the tap did not see it.
    float At(Input input, SampleTime t) const {
      const auto& s = samples[input];
      return t >= 0 && static_cast<std::size_t>(t) < s.size()
                 ? s[static_cast<std::size_t>(t)]
                 : std::numeric_limits<float>::quiet_NaN();
    }
  };
  using Logs = std::map<int, Log>;  // by voice number

  explicit VoiceTap(std::shared_ptr<Logs> logs) : logs_(std::move(logs)) {
    flags |= UGF_NEVER_SLEEP;
  }
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<VoiceTap>(logs_); }
  std::u16string GetTypeName() const override { return u"voice tap"; }

  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    for (const char16_t* name :
         {u"Gate", u"Pitch", u"Velocity", u"Aftertouch", u"Modulation", u"Volume"}) {
      pins.push_back(std::make_unique<InterfaceObject>(nullptr, VariableType::SampleBlockPointer,
                                                       name, DR_IN, DT_AUDIO, u"0", u"", 0));
    }
  }
  int Open() override {
    ug_base::Open();
    SetProcess(&VoiceTap::Record);
    return 0;
  }
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override {
    DoNotCountAllocations storage;
    if (wire != nullptr) (*logs_)[voiceNumber].states[wire->to->index].push_back({time, state});
  }
  void Record(int buffer_offset, int sample_count) {
    DoNotCountAllocations storage;
    Log& log = (*logs_)[voiceNumber];
    const auto start = static_cast<std::size_t>(clock);
    for (int k = 0; k < kInputs; ++k) {
      const float* in = GetPlug(k)->GetSamplePtr();
      auto& s = log.samples[k];
      if (s.size() < start + sample_count) {
        s.resize(start + sample_count, std::numeric_limits<float>::quiet_NaN());
      }
      for (int i = 0; i < sample_count; ++i) s[start + i] = in ? in[buffer_offset + i] : 0.0f;
    }
  }

 private:
  std::shared_ptr<Logs> logs_;
};

// A tap on the outputs of `source`, added to the bench's root.
inline VoiceTap* TapOutputs(ModuleBench& bench, ug_base* source,
                            const std::shared_ptr<VoiceTap::Logs>& logs) {
  auto* tap = bench.Add<VoiceTap>(logs);
  bench.Connect(source->GetPlug(ug_midi_to_cv::kGate), tap->GetPlug(VoiceTap::kGate));
  bench.Connect(source->GetPlug(ug_midi_to_cv::kPitch), tap->GetPlug(VoiceTap::kPitch));
  bench.Connect(source->GetPlug(ug_midi_to_cv::kVelocity), tap->GetPlug(VoiceTap::kVelocity));
  bench.Connect(source->GetPlug(ug_midi_to_cv::kAftertouch), tap->GetPlug(VoiceTap::kAftertouch));
  bench.Connect(source->GetPlug(ug_midi_to_cv::kModulation), tap->GetPlug(VoiceTap::kModulation));
  bench.Connect(source->GetPlug(ug_midi_to_cv::kVolume), tap->GetPlug(VoiceTap::kVolume));
  return tap;
}

// For every voice of `logs`, checks that "Pitch" is `gain` times "Gate" `delay` samples earlier
// (0 before): a tap whose "Pitch" reads something the voice's gate passed through. Answers the
// number of voices whose gate rose.
inline int CountVoicesEchoingGate(const VoiceTap::Logs& logs, int delay, float gain) {
  int played = 0;
  for (const auto& [voice, log] : logs) {
    const auto& gate = log.samples[VoiceTap::kGate];
    const auto& echo = log.samples[VoiceTap::kPitch];
    EXPECT_EQ(gate.size(), echo.size()) << "voice " << voice;
    bool rose = false;
    for (std::size_t t = 0; t < std::min(gate.size(), echo.size()); ++t) {
      const float earlier = t >= static_cast<std::size_t>(delay) ? gate[t - delay] : 0.0f;
      if (echo[t] != gain * earlier) {
        ADD_FAILURE() << "voice " << voice << " t " << t << ": " << echo[t] << ", expected "
                      << gain * earlier;
        break;
      }
      rose = rose || gate[t] > 0.0f;
    }
    played += rose ? 1 : 0;
  }
  return played;
}

// Four notes from sample 1000, each starting while the others sound and released in another
// order.
inline void PlayFourOverlappingNotes(Driver& midi) {
  for (int k = 0; k < 4; ++k) {
    const auto key = static_cast<std::uint8_t>(60 + k);
    midi.Send(1000 + 211 * k, {0x90, key, 100});
    midi.Send(2000 + 97 * k, {0x80, key, 0});
  }
}

// Unwired inputs take their declared defaults, as a design gives them.
inline void ApplyDeclaredDefaults(ug_base* module) {
  std::vector<std::unique_ptr<InterfaceObject>> declared;
  module->ListInterface(declared);
  for (std::size_t i = 0; i < declared.size(); ++i) {
    UPlug* plug = module->FindPlugById(static_cast<int>(i));
    if (plug != nullptr && plug->direction == DR_IN && plug->datatype != DT_MIDI &&
        !plug->IsConnected()) {
      plug->SetDefault(declared[i]->GetDefaultRef());
    }
  }
}

}  // namespace wvtest
