/*
 * Turns channel pressure, pitch bend and control changes into six ramped audio outputs. OnMidiData
 * decodes a message and hands SetOutput an output index and a scaled value; SetOutput installs
 * ProcessOutputs and starts a ramp of the length Open computed. ProcessOutputs then renders the
 * outputs until they are static and puts the module to sleep. Open has to come first, since it
 * ties outputs_ to the pins and clears the stored controller values.
 */
#include "modules/midi/ug_midi_controllers.h"

#include <algorithm>

#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/shared_values.h"

void ug_midi_controllers::ListInterface(kit::PinList& pins) {
  constexpr char16_t kTypeNotes[] =
      u"Choose which MIDI controller you want converted to a Voltage output";
  kit::Declare(
      pins,
      {
          kit::MidiIn(u"MIDI In").Default(u"0"),
          kit::EnumIn(u"Channel", &midiChannel, kChannelList,
                      IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
              .Default(u"-1")
              .Notes(u"MIDI Channel"),
          kit::EnumIn(u"Type", &controller_numbers_[0], kControllerEnumList, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"1")
              .Notes(kTypeNotes),
          kit::EnumIn(u"Type", &controller_numbers_[1], kControllerEnumList, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"2")
              .Notes(kTypeNotes),
          kit::EnumIn(u"Type", &controller_numbers_[2], kControllerEnumList, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"3")
              .Notes(kTypeNotes),
          kit::EnumIn(u"Type", &controller_numbers_[3], kControllerEnumList, IO_NON_LINEAR_AUDIO_IN)
              .Default(u"4")
              .Notes(kTypeNotes),
          kit::AudioOut(u"Aftertouch", nullptr),
          kit::AudioOut(u"Bender", nullptr),
          kit::AudioOut(u"Controller", nullptr),
          kit::AudioOut(u"Controller", nullptr),
          kit::AudioOut(u"Controller", nullptr),
          kit::AudioOut(u"Controller", nullptr),
      });
}

int ug_midi_controllers::Open() {
  ug_midi_device::Open();
  const int rate = master != nullptr ? TruncateSaturate32(master->GetSampleRate()) : 0;
  // A null master gives rate 0 and so a ramp of 1 sample; 96000 / 60 gives 1600.
  ramp_samples_ = std::max(rate / 60, 1);
  for (int i = 0; i < kOutputCount; ++i) {
    // The index follows pin order: outputs_[0] is pin 6 and outputs_[5] is pin 11, so the PinId
    // values and the declaration order must stay in step.
    UPlug* plug = FindPlugById(kAftertouch + i);
    if (plug != nullptr && plug->direction == DR_OUT && plug->datatype == DT_AUDIO) {
      outputs_[i].Init(plug);
    }
  }
  controller_values_.fill(0);
  SetProcess(&ug_midi_controllers::ProcessOutputs);
  return 0;
}

void ug_midi_controllers::Wake() {
  ug_base::Wake();
  for (smart_output& output : outputs_) output.RestartStaticFill();
}

void ug_midi_controllers::SetOutput(SampleTime time, int output, float value) {
  // Needed on each call: ProcessOutputs may have installed SleepProcess since the last one, and
  // the new ramp would then not be rendered.
  SetProcess(&ug_midi_controllers::ProcessOutputs);
  outputs_[output].SetValueRamped(time, value, ramp_samples_);
}

void ug_midi_controllers::OnMidiData(int length, const std::uint8_t* bytes) {
  const int status = bytes[0] & 0xF0;
  const int d1 = length > 1 ? bytes[1] : 0;  // missing data bytes read as 0
  const int d2 = length > 2 ? bytes[2] : 0;
  switch (status) {
    case 0xB0:
      for (int k = 0; k < kControllerCount; ++k) {
        const int number = controller_numbers_[k];
        // Without this skip, -1 + 32 = 31 would make an unset pin take controller 31 as its low
        // half.
        if (number < 0) continue;  // "<none>"
        int value = controller_values_[k];
        if (d1 == number) {
          // With a stored low half of 5, d2 = 100 gives 5 + 12800 = 12805, which goes out as about
          // 0.788.
          value = (value & 0x7F) + d2 * 128;
        } else if (d1 == number + 32 && d1 < 64) {
          value = (value & 0x3F80) + d2;
        } else {
          continue;
        }
        controller_values_[k] = static_cast<std::int16_t>(value);
        SetOutput(clock, 2 + k, static_cast<float>(controller_values_[k]) / 16256.0f);
      }
      break;
    case 0xD0:
      SetOutput(clock, 0, static_cast<float>(d1) / 127.0f);
      break;
    case 0xE0:
      // d2 = 96 with d1 = 0 gives 32 * 128 = 4096, so 0.5.
      SetOutput(clock, 1, static_cast<float>((d2 - 64) * 128 + d1) / 8192.0f);
      break;
    default:
      break;
  }
}

void ug_midi_controllers::ProcessOutputs(int buffer_offset, int sample_count) {
  bool all_static = true;
  for (int i = kOutputCount - 1; i >= 0; --i) {
    outputs_[i].Process(buffer_offset, sample_count, all_static);
  }
  if (all_static) SetProcess(&ug_base::SleepProcess);
}

// Registration.
const kit::ModuleType ug_midi_controllers::kType{
    .id = u"Controllers",
    .class_name = u"ug_midi_controllers",
    .name_string_id = 431,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW,
};
