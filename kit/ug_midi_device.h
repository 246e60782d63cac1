// ug_midi_device: the base of the run-time modules that take MIDI bytes in and act on them one
// message at a time (the automator modules of the patch memory, "Controllers", "MIDI Filter", ...).
// Each UET_EVENT_MIDI event that reaches the module becomes one call of OnMidiData with the
// message's length and bytes, made while the module's clock stands at the message's sample time
// (so a type that sends MIDI on from there stamps it with `clock`). Between messages the module
// is off the run list: Open installs SleepProcess, and the next event posted puts it back.
//
// Nothing is tested or filtered here: running status is not expanded, SysEx is not separated from
// channel messages, and the stored MIDI channel is not consulted; all of that is the derived
// type's business. The base declares two pins ("Channel", bound to `midiChannel`, and "MIDI In",
// which binds no member: MIDI arrives as events); derived types keep or replace that list.
//
// The base is not a registered module type: only derived types are registered.
//
// Audio thread once open; short messages are delivered without allocating (the bytes travel
// inside the event), longer ones from the event's own copy.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/module_kit.h"

class ug_midi_device : public ug_base {
 public:
  enum PinId { kChannel = 0, kMidiIn = 1 };
  // The "Channel" list: All is -1, the items "1" to "16" are 0 to 15, the channel nibble of a
  // status byte.
  static constexpr char16_t kChannelList[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

  ug_midi_device() = default;

  // A plain ug_midi_device (the base is never registered; derived types make their own).
  std::unique_ptr<ug_base> Create() const override;
  std::u16string GetTypeName() const override { return u"ug_midi_device"; }
  void ListInterface(kit::PinList& pins) override;
  // SleepProcess, then ug_base::Open. A derived type that overrides Open calls this first.
  int Open() override;
  // UET_EVENT_MIDI becomes OnMidiData; every other event goes to ug_base.
  void HandleEvent(WavoricEvent* event) override;

  // One whole message, status byte first (a SysEx message arrives in one call); `bytes` is valid
  // during the call only. The base ignores it.
  virtual void OnMidiData(int length, const std::uint8_t* bytes) {}

  // -1 All, 0..15 MIDI channels 1..16.
  std::int16_t midiChannel = -1;
};
