// ug_notesource: the base of the modules that turn a MIDI stream into voices ("Midi to CV", and
// "Drum Trigger" and the SoundFont player on top of it). A note source sits in a container whose
// voices it drives: the container clones it once per voice, and each voice's copy is that voice's
// note receiver.
//
// The division of the work:
// - the clone master (the instance in voice 0) alone reads MIDI: it filters by channel, decodes
//   each message and asks the container's voice list to start and stop notes of the message's
//   channel (with the mode word: a polyphony mode, or mono with a note priority), to hold them
//   with that channel's pedal (CC 64 and 69), to release that channel's voices (CC 123) or every
//   voice (a change of "Channel"), and to silence that channel's voices within milliseconds
//   whatever their release (CC 120, VoiceList::AllSoundOff); it runs each channel's registered
//   parameter number state machine (RPN 0 sets the channel's bend range) and keeps the 16-channel
//   bend table;
// - the voice list chooses the voice and sends the note back to that voice's copy as UET_NOTE_ON
//   / UET_NOTE_OFF (key in parm1, velocity in parm2, the note's channel in parm3), which NoteOn
//   and NoteOff receive;
// - pitch bend, channel pressure, the modulation wheel (CC 1 and 33), the channel volume (CC 7
//   and 39) and program change reach every copy directly, master first, each with its channel.
// Copies keep no MIDI wire of their own (a message would only wake them to be dropped). Each
// copy runs one sort step below the master, so it sees the note events the master caused at the
// present sample within the same sub-block.
//
// MIDI is per channel: every instance keeps each channel's bender, modulation, volume and
// pressure as the events bring them (ChannelControls, in time order), and a voice follows the
// channel of its note alone: its note starts at that channel's state (NoteControls) and the
// bends, pressure and controllers of other channels pass it by (OnPitchBend, OnAftertouch and
// OnChannelController are called for the note's channel only). Before its first note a copy
// follows the module's channel (channel 1 when it takes every channel). Reset All Controllers
// (CC 121) centres the channel's bender, zeroes its modulation and pressure, lifts its pedals and
// deselects its parameter number; its volume stays, as MIDI's practice has it.
//
// The bend table belongs to the master (the copies read it through a pointer taken at Open).
// RPN 0 sets the range of the message's channel (data entry MSB in semitones, LSB in cents) and
// notes when (range_order): a module with a bend range of its own ("Midi to CV") bends by the
// range RPN 0 set for the note's channel, until its own range is set again (RangeSetByMidi,
// ForgetRangesSetByMidi), so a range set on one channel never bends another channel's notes.
//
// Channel messages that are shorter than their status asks for, or whose data bytes carry the
// top bit, are dropped before decoding (they would otherwise read as keys, bends or pressures
// outside the MIDI range). SysEx and any message over 4 bytes is dropped.
//
// Audio thread once open; never allocates (the note events come from the receivers' pools).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/module_kit.h"

class VoiceList;

// The bend range of one MIDI channel (the master's table). The bender's position is each
// instance's own (ChannelControls), as of the sample its events reach it.
struct ChannelBend {
  float range = 2.0f;  // semitones (and cents, in hundredths), set by RPN 0
  // When RPN 0 last set `range`, counted by the note source from 1 (0: not since the module
  // opened, or since the module's own range was set again, ForgetRangesSetByMidi).
  std::uint32_t range_order = 0;
};

// What a voice follows of one MIDI channel, as its events bring it.
struct ChannelControls {
  float bend = 0.0f;       // the bender, -1 .. 8191/8192 (0 = centre)
  int modulation = 0;      // CC 1 (MSB) and 33 (LSB), MSB x 128 + LSB
  int volume = 127 * 128;  // CC 7 (MSB) and 39 (LSB): full until a controller sets it
  int pressure = 0;        // channel pressure, 0..127
};

class ug_notesource : public ug_base {
 public:
  enum PinId { kMidiIn = 0, kChannel = 1 };
  static constexpr int kChannelCount = 16;
  // "All" and the 16 channels, stored as -1 and 0..15 (the status byte's channel nibble).
  static constexpr char16_t kChannelList[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

  ug_notesource();
  std::unique_ptr<ug_base> Create() const override;
  std::u16string GetTypeName() const override { return u"ug_notesource"; }

  // "MIDI In" and "Channel"; derived types call it first and append their own pins.
  void ListInterface(kit::PinList& pins) override;
  // The same two pins, "Channel" bound to `channel` (also for a type that is no note source).
  static void DeclareMidiInput(kit::PinList& pins, std::int16_t* channel);
  // A copy runs one sort step below its master and shares the master's bend table; the master
  // resets the table (every channel's range 2 semitones, none set by RPN 0). Every instance
  // resets its channels' controls (the bender centred) and follows the module's channel until
  // its first note.
  int Open() override;
  int Close() override;
  // Note events, bends, pressure and channel controllers to the operations below (those of a
  // channel other than the note's only kept); MIDI (clone master only) through the channel filter
  // to OnMidiMessage.
  void HandleEvent(WavoricEvent* event) override;
  // On the clone master, a new value of "Channel" stops every voice once (at the end of the
  // present sub-block) and calls OnChannelChange; the same value again does nothing.
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  // A copy keeps no MIDI wire: it takes its notes from the voice list and its bends, pressure and
  // program changes from the master, so a wire would only wake it to drop every message.
  void CloneConnections(ug_base* master_module, const CloneLookup& lookup) override;

  // What derived types override. ProcessSamples is called on every run of the process function
  // the note source installs (RunProcessSamples).
  virtual void ProcessSamples(int buffer_offset, int sample_count) {}
  virtual void OnChannelChange() {}
  virtual void OnBankSelect(int channel, int bank) {}
  virtual void NoteOff(int key, int velocity) {}
  virtual void NoteOn(int key, int velocity) { current_key_ = static_cast<std::int16_t>(key); }
  // The decoder, on the clone master, at the message's sample time. `message`: status in bits
  // 0-7, data 1 in bits 8-15, data 2 in bits 16-23.
  virtual void OnMidiMessage(SampleTime time, std::uint32_t message);
  // Channel pressure of the note's channel, or key pressure of the voice's own note.
  virtual void OnAftertouch(float pressure) {}
  virtual void OnPitchBend(float bend) {}
  // A controller of the note's channel (1: modulation, 7: volume), its 14-bit value.
  virtual void OnChannelController(int controller, int value) {}

  // The 16 entries of the bend table; null before Open.
  const ChannelBend* ChannelTable() const { return channel_table_; }
  // The MIDI channel (0..15) of the voice's note, the present one or the last; before the first
  // note, the module's channel (0 when it takes every channel).
  int NoteChannel() const { return note_channel_; }
  // The bend table's entry of the note's channel.
  const ChannelBend& NoteChannelEntry() const;
  // What this instance holds of `channel` (0..15), or of the note's channel.
  const ChannelControls& Controls(int channel) const;
  const ChannelControls& NoteControls() const { return controls_[note_channel_]; }
  // MIDI's channel volume as a gain: (value / 16256)^2, held to 1 (127 plays at full level,
  // 100 at -4.15 dB, 0 is silence).
  static float VolumeGain(int value);
  // A controller's 14-bit value as 0..1: value / 16256, held to 1.
  static float ControllerLevel(int value);
  // The entry of `channel` (0..15) when RPN 0 set its bend range, for a module that also has a
  // range of its own; null when RPN 0 set none there since the module opened or
  // ForgetRangesSetByMidi, or for a channel outside 0..15.
  const ChannelBend* RangeSetByMidi(int channel) const;
  // The range RPN 0 data entry gives: the MSB (bits 7-13) in semitones plus the LSB (bits 0-6)
  // in cents.
  static float RangeOfDataEntry(int data_entry);
  // The module's own range was set (a player's control, a program): it holds for every channel
  // until RPN 0 sets one again. Any instance of the clone chain may call it.
  void ForgetRangesSetByMidi();
  // The voice list of the container the module sits in; null outside one (after Open).
  VoiceList* GetVoiceList() const { return voice_list_; }
  std::int16_t CurrentKey() const { return current_key_; }

 protected:
  void RunProcessSamples(int buffer_offset, int sample_count) {
    ProcessSamples(buffer_offset, sample_count);
  }
  bool IsCloneMaster() const { return cloneMaster == this; }
  // The sample time at which the engine's present sub-block ends.
  SampleTime SubBlockEnd() const;

  VoiceList* voice_list_ = nullptr;
  ChannelBend* channel_table_ = nullptr;
  std::int16_t current_key_ = -1;
  std::int16_t midi_channel_ = -1;
  std::int16_t mono_note_priority_ = 0;
  std::int16_t polyphony_mode_ = 1;
  std::int16_t mono_mode_ = 0;
  std::int16_t retrigger_ = 0;
  std::int32_t last_channel_ = -1;

 private:
  // What the master decodes of one channel: the data entry value (MSB in bits 7-13, LSB in bits
  // 0-6), the selected registered parameter number (0 from the start, 0xFFFF after an NRPN
  // select, 0x3FFF after Reset All Controllers), and the 14-bit modulation and volume as the
  // controllers compose them (an MSB clears the LSB).
  struct ChannelDecoder {
    std::int16_t data_entry = 0;
    std::uint16_t parameter_number = 0;
    int modulation = 0;
    int volume = 127 * 128;
  };
  void ControlChange(SampleTime time, int channel, int controller, int value);
  // Reset All Controllers on `channel`.
  void ResetControllers(SampleTime time, int channel);
  // Posts the event to every instance of the clone chain, master first, at the master's clock.
  void PostToEveryInstance(int type, int parm1, int parm2, int parm3);
  std::array<ChannelBend, kChannelCount> own_table_{};
  std::array<ChannelDecoder, kChannelCount> decoders_{};
  std::array<ChannelControls, kChannelCount> controls_{};
  int note_channel_ = 0;
  std::uint32_t range_orders_ = 0;  // the master's count of ranges RPN 0 set
};
