// "Soundfont Player" (`ug_sample_player2`): a polyphonic MIDI sound module over a SoundFont 2
// bank. It is a note source: the clone master decodes MIDI (only for channels the bank's channel
// table marks as on; system messages pass) and the voice container sends each voice's copy its
// note-on and note-off. Each copy plays one note: the zone the bank's channel index 0 selects for
// the key and velocity, read through the shared 8-tap interpolation, times a linear envelope
// built from the zone's generators 34 (attack), 36 (decay), 37 (sustain) and 38 (release).
//
// Envelope: attack 0 -> 1, decay to the sustain level, sustain held, release to 0; every segment
// a straight line taking its full time whatever level it starts from. Times in timecents are
// clamped to -12000..8000 (2^(tc / 1200) s, at least one sample); the sustain attenuation to
// 0..1000 cB, its level 1 - cB / 1000. A sustain level of 0 ends the note after the decay. The
// velocity only chooses the zone; no attenuation, filter, LFO or modulator is applied.
//
// Pitch: the zone's root key (generator 58, else the sample's), coarse (51), fine (52) and the
// sample's correction, the key offset scaled by scale tuning (56), and the bender of the note's
// MIDI channel times that channel's range (RPN 0), at the sample's rate against the engine's (the
// bends of other channels pass the note by).
//
// All Sound Off (UET_SOUND_OFF from the voice list) releases a sounding note from the level
// reached to 0 in 5 ms (sound_off.h), whatever the zone's release.
//
// At the end of a note (sample end, release end, sustain 0) the voice container forgets the
// voice's key; the outputs read 0 at once and announce ST_STOP a call later, then the copy
// sleeps. Zones live as long as the bank, so a program change while notes sound leaves every
// playing zone valid.
//
// The bank comes from the design object (ISoundFontDesign): code 9 stops every copy's note and
// has each take the bank anew; code 1 applies the panel's 16 channel settings. "Bank" and
// "Patch" (on the clone master) select on the design object's current channel.
//
// Audio thread once open; never allocates. The destructor releases the bank reference (set-up
// thread).
#pragma once

#include <cstdint>
#include <string>

#include "kit/module_kit.h"
#include "modules/common/ug_notesource.h"
#include "modules/files/soundfont_user.h"

class ISoundFontDesign;

class ug_sample_player2 : public kit::Module<ug_sample_player2, ug_notesource>,
                          public ug_soundfont_user {
 public:
  enum PinId {
    kMidiIn = 0,
    kLeftOut = 1,
    kRightOut = 2,
    kBank = 3,
    kPatch = 4,
    kPolyphony = 5,
    kPolyphonyReserve = 6,
    kFileName = 7,
  };
  enum EnvelopeState { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3, kIdle = 4 };
  static const kit::ModuleType kType;

  ug_sample_player2();
  ~ug_sample_player2() override;

  void ListInterface(kit::PinList& pins) override;
  // The file pins alone: "File Name" (a text input) and the two outputs.
  void ListFileInterface(kit::PinList& pins);
  int Open() override;
  void OnNotify(int code, int value) override;
  void HandleEvent(WavoricEvent* event) override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void OnBankProgramChange(int channel, int program) override;

  // ug_notesource.
  void OnBankSelect(int channel, int bank) override;
  void OnChannelChange() override;
  void NoteOn(int key, int velocity) override;
  void NoteOff(int key, int velocity) override;
  void OnMidiMessage(SampleTime time, std::uint32_t message) override;
  void OnPitchBend(float bend) override;
  // Every voice's note ends on UET_SOUND_OFF (SoundOff).
  bool EndsSoundOnSoundOff() const override { return true; }

  // Generator values as the envelope stores them: a time in timecents as a time voltage (tc
  // clamped to -12000..8000), a sustain attenuation in centibels as a level voltage (cB clamped
  // to 0..1000).
  static float TimecentsToVolts(int timecents);
  static float SustainToVolts(int centibels);

  int EnvelopeState() const { return envelope_state_; }
  float Level() const { return level_; }
  bool Sounding() const { return zone != nullptr; }

 private:
  ISoundFontDesign* Design() const;
  ug_sample_player2* Master() const { return static_cast<ug_sample_player2*>(cloneMaster); }
  void Attach() { AttachBank(Design(), SoundFontBank::kChannels); }
  void UpdateIncrement();
  void NextSegment();
  void StartSegment(float target, float time_volts);
  // UET_SOUND_OFF: the note falls from its level to 0 in kSoundOffSeconds, then ends.
  void SoundOff();
  // Ends the note now: the key is forgotten and the outputs stop on the next call.
  void EndNote();

  // Process functions.
  template <bool kStereo>
  void Read(int buffer_offset, int sample_count);
  void StopProcess(int buffer_offset, int sample_count);
  void Silence(int buffer_offset, int sample_count);
  void WriteZeros(int buffer_offset, int sample_count);

  SampleTime segment_end_ = -1;
  float* left_ = nullptr;
  float* right_ = nullptr;
  float level_ = 0.0f;
  float rate_ = 0.0f;
  float bend_ = 0.0f;
  float attack_ = 0.0f;
  float decay_ = 0.4f;
  float sustain_ = 0.8f;
  float release_ = 0.3f;
  int envelope_state_ = kIdle;
  std::int16_t bank_choice_ = 0;
  std::int16_t patch_choice_ = 0;
  // Read by the design side when the graph is built; one per instance.
  std::int32_t polyphony_ = 6;
  std::int32_t polyphony_reserve_ = 3;
  std::u16string file_name_;
  bool outputs_running_ = false;
  int silence_countdown_ = 0;
};
