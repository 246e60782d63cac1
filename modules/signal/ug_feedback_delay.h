// "Feedback Delay": delays "Audio In" by exactly one sub-block so that a design may close a loop.
// At run time it is two modules joined without a wire:
// - the input half (`ug_feedback_delay`, the registered type) takes "Audio In" and copies each
//   sub-block straight into its partner's "Audio Out" block; it has no wired output (its design
//   object redirects "Audio Out" and "Delay Time Out" to the output half), so it ends the loop;
// - the output half (`ug_feedback_delay_out`, made only by the input half for its design object)
//   has no wired input, so it starts the loop: the sort sees no cycle.
// Every reader of the output half's "Audio Out" runs before the input half in each sub-block
// (the input half's sort order is set below theirs at Open), so each reads what was copied one
// sub-block earlier: an impulse at block position p comes out at position p of the next
// sub-block. The output half's block is the delay line; the pair keeps no buffer of its own.
//
// States follow one sub-block late: a change on "Audio In" is relayed to the output half as
// UET_PARTNER_NOTIFY at its time plus one sub-block, where "Audio Out" takes that state. When the
// input holds, the input half copies one more sub-block and sleeps. The output half writes
// "Delay Time Out" (the sub-block length in ms / 10: 1 V per millisecond) for one sub-block after
// Open and then sleeps, waking only for the relayed states. "Audio Out" starts cleared, so a loop
// starts from silence.
//
// Polyphony and voice passes go through the pair as through one module; voice clones link to
// the clone of their partner in the same voice. A half without a partner (no design object joined
// it, or its partner was not cloned) copies nothing and sleeps.
//
// Audio thread once open; nothing here allocates after Open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/module_setup.h"
#include "kit/feedback_delay_half.h"
#include "kit/module_kit.h"
#include "kit/ug_midi_device.h"

class ug_feedback_delay_out;

class ug_feedback_delay : public kit::Module<ug_feedback_delay, ug_midi_device>,
                          public IFeedbackDelayHalf {
 public:
  enum PinId { kAudioIn = 0, kAudioOut = 1, kDelayTimeOut = 2 };
  static const kit::ModuleType kType;

  ug_feedback_delay() = default;
  ~ug_feedback_delay() override;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void CloneConnections(ug_base* master_module, const CloneLookup& lookup) override;
  void PropagatePolyDownstream(WorkList& next) override;
  void PropagateVoiceDownstream(int voice, WorkList& next) override;

  // IFeedbackDelayHalf. The partner must be a ug_feedback_delay_out (anything else unlinks).
  std::unique_ptr<ug_base> CreateOutputHalf() override;
  void SetPartner(ug_base* partner) override;
  ug_feedback_delay_out* Partner() const noexcept { return partner_; }

  // Process functions.
  // Also the held road, for one sub-block before the half sleeps (StartStaticHold).
  void CopyToPartner(int buffer_offset, int sample_count);

 private:
  // Puts this half's order below that of every module reading the partner's outputs.
  void RunAfterPartnerListeners() noexcept;

  ug_feedback_delay_out* partner_ = nullptr;
  float* audio_in_ = nullptr;
  float* audio_out_ = nullptr;
  float* delay_time_out_ = nullptr;
};

class ug_feedback_delay_out : public ug_base {
 public:
  enum PinId { kPlaceholder = 0, kAudioOut = 1, kDelayTimeOut = 2 };

  ug_feedback_delay_out();
  ~ug_feedback_delay_out() override;

  std::unique_ptr<ug_base> Create() const override;
  std::u16string GetTypeName() const override { return u"ug_feedback_delay_out"; }
  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  // UET_PARTNER_NOTIFY carries the input's state (parm1) one sub-block late to "Audio Out".
  void HandleEvent(WavoricEvent* event) override;
  void CloneConnections(ug_base* master_module, const CloneLookup& lookup) override;
  void PropagatePolyUpstream(WorkList& next) override;
  void PropagateVoiceUpstream(int voice, WorkList& next) override;

  ug_feedback_delay* Partner() const noexcept { return partner_; }
  void SetPartner(ug_feedback_delay* partner) noexcept { partner_ = partner; }
  // The "Audio Out" block the input half copies into; null before the pins exist.
  float* AudioOutBlock() const noexcept;

  // Held from the start: written for one sub-block, then the half sleeps (StaticHoldProcess).
  void WriteDelayTime(int buffer_offset, int sample_count);

 private:
  float* audio_out_ = nullptr;
  float* delay_time_out_ = nullptr;
  ug_feedback_delay* partner_ = nullptr;
  std::int16_t placeholder_ = 0;  // bound to the unnamed pin 0; never read
};
