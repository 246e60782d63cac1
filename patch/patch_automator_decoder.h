// The MIDI decoding of "WV Patch Automator": one MIDI message at a time becomes automation events
// (automation id and normalised value, see automation_ids.h), program changes and voice releases
// for a target (the DSP-side patch manager). Notes become per-voice gate, pitch and velocity
// values; controllers 14-bit controller, RPN and NRPN values; bend, polyphonic pressure and one
// SysEx form their own ids. The channel is not filtered here.
//
// | message             | events, in order                                                     |
// | note-off (or on, 0) | 0x16000000+k v/127 (key-off velocity); 0x14000000+k 0.0 (gate off)    |
// | note-on             | 0x14000000+k 1.0; 0x07000000+k (k/12 - 0.75) * 0.1; 0x15000000+k v/127 |
// | poly key pressure   | 0x17000000+k v/127                                                    |
// | program change      | the program, when below the plug-in's number of programs              |
// | pitch bend          | 0x06000000 (k + 128 v) / 16383                                        |
// | controller          | see the source (14-bit pairs, RPN/NRPN data entry, all notes off)     |
// | all sound off (120) | every key as a note-off, then the all-sound-off call, then as CC 123  |
// | SysEx               | id 0x41: the data byte ahead of checksum and F7 / 255 as 0x05000000;  |
// |                     | universal real time 0A .. 78: releases the voice of the key           |
//
// SysEx is read only as far as it reaches: a rule needs 4 bytes (8 for the voice release) and
// shorter messages are ignored. So is a channel message that is too short, or whose data bytes
// carry the top bit.
//
// Data entry edits the 14-bit value of the selected parameter: the decoder remembers the last
// value of each parameter key that data entry has edited (so a lone MSB keeps the LSB it had), up
// to kRememberedKeys keys; a further key takes the slot of the key edited longest ago, whose value
// starts from 0 again if it comes back. A design uses a few such parameters, and each instance
// would otherwise keep a value for all 32769 keys (64 KB).
//
// Threads: construction is set-up; Decode runs on the audio thread and never allocates.
#pragma once

#include <array>
#include <cstdint>

#include "engine/sample_time.h"

class IPatchAutomationTarget {
 public:
  virtual ~IPatchAutomationTarget() = default;
  virtual void OnController(SampleTime time, int id, float value) = 0;
  virtual void OnProgramChange(SampleTime time, int program) = 0;
  // Releases the voice that plays the key at once.
  virtual void OnVoiceOff(SampleTime time, int key) = 0;
  // All Sound Off: every voice silent at once, whatever its release (after every key's note-off).
  virtual void OnAllSoundOff(SampleTime time) = 0;
};

class PatchAutomatorDecoder {
 public:
  static constexpr std::uint16_t kNone = 0xFFFF;
  static constexpr int kRememberedKeys = 64;

  // `program_count`: the plug-in's number of programs, fixed for the instance's life.
  explicit PatchAutomatorDecoder(int program_count);

  void Decode(SampleTime time, const std::uint8_t* bytes, int length,
              IPatchAutomationTarget& target);
  // Whether Decode makes the message a program change of the target (on any channel: the channel
  // is not filtered here).
  bool SelectsProgram(const std::uint8_t* bytes, int length) const;

  int GetProgramCount() const { return programCount_; }
  std::uint16_t SelectedRpn() const { return rpn_; }
  std::uint16_t SelectedNrpn() const { return nrpn_; }

 private:
  void Controller(SampleTime time, int c, int v, IPatchAutomationTarget& target);
  void Sysex(SampleTime time, const std::uint8_t* bytes, int length,
             IPatchAutomationTarget& target);
  // The data-entry memory slot of a parameter key (NRPN numbers, RPN numbers + 0x4000, kNone):
  // the key's own, else the slot edited longest ago, given to the key with the value 0.
  std::uint16_t& DataEntry(std::uint16_t key);

  struct RememberedEntry {
    bool used = false;
    std::uint16_t key = 0;
    std::uint16_t value = 0;   // 14 bits
    std::uint32_t edited = 0;  // the decoder's count of edits when this key was last edited
  };

  const int programCount_;
  std::array<std::uint16_t, 32> controllers_{};
  std::uint16_t rpn_ = kNone;
  std::uint16_t nrpn_ = kNone;
  std::array<RememberedEntry, kRememberedKeys> dataEntry_{};
  std::uint32_t edits_ = 0;
};
