// "VST Input" (`ug_vst_in`): the host's input channels as audio signals of the design, and the
// "MIDI Out" pin through which the plug-in feeds the host's MIDI into the design. Plug 0 is the
// MIDI pin; plugs 1 to n are the wired copies of the auto-duplicating "Audio" pin, plug k + 1
// carrying host input k.
//
// While open the module is registered with the effect (IVstIoBridge, found through its engine);
// Close and the destructor clear that again. At the start of each host block the effect hands it
// the host's input pointers (SetHostBuffers); each sub-block then copies its share of every
// channel and advances that channel's pointer. A pin without a host channel (a null array or
// entry, or more pins than the channels reported to the host) streams silence. A sample of the
// host's that is not finite enters the design as 0 (one NaN would silence a filter after it for
// as long as its state takes to settle); the first after each Open is reported once, naming the
// input and the host as its source.
//
// Audio thread once open; Open sizes the pointer table, nothing allocates afterwards.
#pragma once

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"
#include "modules/host/host_channels.h"

class IVstIoBridge;

class ug_vst_in : public kit::Module<ug_vst_in> {
 public:
  enum PinId { kMidiOut = 0, kFirstAudio = 1 };
  static const kit::ModuleType kType;

  ug_vst_in() = default;
  ~ug_vst_in() override;
  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  int Close() override;

  // Host input k for plug k + 1, for at most `channel_count` channels (the count reported to the
  // host); `inputs` may be null. Audio thread, before the engine runs the block.
  void SetHostBuffers(const float* const* inputs, int channel_count) noexcept;
  void ProcessCopy(int buffer_offset, int sample_count);

  // The pin through which the host's MIDI enters the design.
  const midi_output& MidiOut() const { return midiOut_; }
  int ChannelCount() const { return channels_.Count(); }

 private:
  void Unregister() noexcept;
  // Input `channel` (from 0) carried a sample that is not finite: reported once per Open.
  void ReportNonFinite(int channel) noexcept;

  midi_output midiOut_;
  HostChannels<const float> channels_;
  IVstIoBridge* bridge_ = nullptr;
  bool nonFiniteReported_ = false;
};
