// "VST Output" (`ug_vst_out`): the design's audio into the host's output channels, the MIDI that
// reaches "MIDI In" gathered for the host, and the engine's periodic queue service. Plug 0 is the
// MIDI pin; plugs 1 to n are the wired copies of the auto-duplicating "Audio" pin, plug k + 1
// feeding host output k. Polyphony stops here (UGF_POLY_AGGREGATOR): all voices of a design meet
// in one "VST Output".
//
// While open the module is registered with the effect (IVstIoBridge, found through its engine);
// Close and the destructor clear that again. At the start of each host block the effect hands it
// the host's output pointers and whether the block adds into them (SetHostBuffers); each
// sub-block then writes its share of every channel, overwriting it or adding to it as that block
// says, and advances that channel's pointer. A sample that is not finite reaches the host as 0, so
// an unstable setting never sends NaN or infinity to the host (the host's own input and a hosted
// plug-in's output are made finite where they enter the design, by "VST Input" and "VST Plugin",
// and reported there); the first such sample after each Open is reported once, naming its output
// (ReportNonFinite, through the module's message road to the GUI side). Host outputs without a pin
// (more channels than pins) are not written by the module; pins without a host channel are not
// read.
//
// MIDI: every message that reaches "MIDI In", whatever its channel, is kept for the host as the
// queue's own event (no copy, no ring: a block keeps as many as reach the module, a full panic of
// 2048 note-offs at one sample as well as one note), in time order, stamped no earlier than the
// sample the module reached when it took it; whoever runs the blocks (the effect) visits them
// after each block and hands them back to the pool (ReleaseHostMidi). Messages the host cannot
// be given (ReportHostMidiLoss: a message of more than 4 bytes that is not SysEx) are counted and
// reported once per Open.
//
// Channel volume: the effect may hand the module MIDI's channel volume (SetChannelVolume, CC 7
// and 39 as a 14-bit value, for a design that asks for it): every output is scaled by the
// volume's gain, (value / 16256)^2 held to 1 (the recommended curve, 40 log10(CC 7 / 127) dB;
// 127 plays at the design's own level), reached from the present gain in a straight line over
// (integer sample rate) / 60 samples from the change's sample. At a gain of exactly 1 that is
// not moving the samples go out untouched. A new module starts at 1.
//
// Queue service: at Open and then once per service period (the largest whole number of
// sub-blocks in a hundredth of a second, never less than one sub-block) the module runs the
// engine's queue service, by a chain of UET_QUEUE_SERVICE events to itself.
//
// Audio thread once open; Open sizes the pointer tables, nothing allocates afterwards (the kept
// MIDI is the events the module's queue already holds).
#pragma once

#include <cstdint>

#include "kit/module_kit.h"
#include "kit/ug_midi_device.h"
#include "modules/host/host_channels.h"

class IVstIoBridge;

class ug_vst_out : public kit::Module<ug_vst_out, ug_midi_device> {
 public:
  enum PinId { kMidiIn = 0, kFirstAudio = 1 };
  static const kit::ModuleType kType;

  ug_vst_out();
  ~ug_vst_out() override;
  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  int Close() override;
  // Takes the run's MIDI off the queue for the host before the base loop runs.
  void DoProcess(int buffer_offset, int sample_count) override;
  void HandleEvent(WavoricEvent* event) override;

  // Host output k for plug k + 1, for at most `channel_count` channels (the count reported to
  // the host); `outputs` may be null. The block's samples are added to what the buffers hold
  // when `add` (the host's accumulating entry), else written over it. Audio thread, before the
  // engine runs the block.
  void SetHostBuffers(float* const* outputs, int channel_count, bool add = false) noexcept;
  // The engine's queue service, then the next service event one period on.
  void ServiceAndReschedule() noexcept;
  // The period from the engine's rate and sub-block, then ServiceAndReschedule.
  void RecalculateServicePeriod() noexcept;
  // The largest whole number of sub-blocks in a hundredth of a second at `sample_rate`, and at
  // least one sub-block.
  static int ComputeServicePeriod(float sample_rate, int sub_block) noexcept;

  // The channel volume becomes `value` (0..16383, MSB x 128 + LSB) at `time`, along the line or,
  // `at_once`, from that sample. Audio thread.
  void SetChannelVolume(SampleTime time, int value, bool at_once = false) noexcept;
  // The gain of a channel volume `value`: (value / 16256)^2, at most 1.
  static float ChannelVolumeGain(int value) noexcept;
  // The gain in force at the module's clock, and its target.
  float ChannelGain() const noexcept { return gain_; }
  float ChannelGainTarget() const noexcept { return gainTarget_; }

  void ProcessReplace(int buffer_offset, int sample_count);
  void ProcessAccumulate(int buffer_offset, int sample_count);

  // The MIDI kept for the host since the last ReleaseHostMidi, in time order: calls
  // `visit(time, bytes, length)` for each message (`bytes` valid until ReleaseHostMidi). Audio
  // thread.
  template <typename Visit>
  void VisitHostMidi(Visit&& visit) const {
    for (const WavoricEvent* e = keptFirst_; e != nullptr; e = NextInChain(e)) {
      const int length = e->parm2;
      visit(e->timeStamp,
            length <= 4 ? reinterpret_cast<const std::uint8_t*>(&e->parm3) : e->ExtraData(),
            length);
    }
  }
  bool HasHostMidi() const noexcept { return keptFirst_ != nullptr; }
  // Hands the kept MIDI back to the pool. Audio thread.
  void ReleaseHostMidi() noexcept;
  // `count` kept messages could not be given to the host: counted, and reported once per Open.
  void ReportHostMidiLoss(int count) noexcept;
  // Messages kept for the host that it could not be given, since the module was made.
  std::int64_t DroppedMidi() const { return droppedMidi_; }
  int ServicePeriod() const { return servicePeriod_; }
  int ChannelCount() const { return channels_.Count(); }

 private:
  void Unregister() noexcept;
  // Output `channel` (from 0) carried a sample that is not finite: reported once per Open.
  void ReportNonFinite(int channel) noexcept;
  // The plugs' samples into the host's channels, added to what they hold or written over it,
  // times the channel volume's gain.
  template <bool kAdd>
  void WriteChannels(int buffer_offset, int sample_count);
  // The event SetChannelVolume posts to the module itself (parm1 the value).
  static constexpr int kChannelVolumeEvent = UET_VST_CONTROLLER;
  // The channel volume's gain for `count` samples from `gain` (moving by `step` for `left` of
  // them, then landing on the target).
  struct GainRamp {
    float gain;
    float step;
    int left;
    float target;
    float Next() noexcept {
      if (left > 0) gain = --left == 0 ? target : gain + step;
      return gain;
    }
  };
  GainRamp Ramp() const noexcept { return {gain_, gainStep_, gainLeft_, gainTarget_}; }

  // The MIDI kept for the host: events of the queue chained in time order.
  WavoricEvent* keptFirst_ = nullptr;
  WavoricEvent* keptLast_ = nullptr;
  int servicePeriod_ = 0;
  HostChannels<float> channels_;
  IVstIoBridge* bridge_ = nullptr;
  bool adding_ = false;  // the present block adds into the host's buffers
  std::int64_t droppedMidi_ = 0;
  bool lossReported_ = false;
  bool nonFiniteReported_ = false;
  // The channel volume: the gain at the clock, its target, the step and samples left of the
  // line to it, and the line's length.
  float gain_ = 1.0f;
  float gainTarget_ = 1.0f;
  float gainStep_ = 0.0f;
  int gainLeft_ = 0;
  int gainRampSamples_ = 1;
};
